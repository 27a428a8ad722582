// The progress bar: its text for a width, when it is redrawn, how it leaves the screen, and the
// flash manager's reports of long reads and writes.
#include "base/options.h"
#include "base/progress.h"
#include "flash/flash_manager.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kMiB = 0x100000;

TEST(ProgressLine, FitsTheWidth) {
    const struct {
        uint64_t done, total, elapsedMs;
        unsigned columns;
        const char* line;
    } cases[] = {
        {4 * kMiB, 16 * kMiB, 2000, 80,
         "Reading flash [########                         ]  25%  4.0/16.0 MiB  2.0 MiB/s"},
        // wide terminals get a bar of 40 at most
        {16 * kMiB, 16 * kMiB, 8000, 200,
         "Reading flash [########################################] 100%  16.0/16.0 MiB  2.0 MiB/s"},
        // no time passed yet: no rate
        {0, 16 * kMiB, 0, 80,
         "Reading flash [                                 ]   0%  0.0/16.0 MiB  -.- MiB/s"},
        // the narrowest bar is 10; narrower, the bar goes, then the text is cut one short of the width
        {kMiB, 2 * kMiB, 1000, 56, "Reading flash [#####     ]  50%  1.0/2.0 MiB  1.0 MiB/s"},
        {kMiB, 2 * kMiB, 1000, 55, "Reading flash  50%  1.0/2.0 MiB  1.0 MiB/s"},
        {kMiB, 2 * kMiB, 1000, 20, "Reading flash  50% "},
        // more done than the total counts as all of it
        {3 * kMiB, 2 * kMiB, 1000, 50, "Reading flash 100%  2.0/2.0 MiB  2.0 MiB/s"},
    };
    for (const auto& c : cases) {
        const std::string line = FormatProgressLine("Reading flash", c.done, c.total, c.elapsedMs, c.columns);
        EXPECT_EQ(line, c.line) << c.columns;
        EXPECT_LT(line.size(), c.columns);
    }
}

uint64_t s_now = 0;
unsigned s_column = 0;
uint64_t FakeClock() {
    return s_now;
}
unsigned FakeColumn() {
    return s_column;
}

// A bar drawing into memory, 60 columns wide, on the fake clock.
class TerminalBar : public ::testing::Test {
protected:
    void SetUp() override {
        s_now = 1000;
        s_column = 0;
        out = open_memstream(&buf, &len);
        ASSERT_NE(out, nullptr);
    }
    void TearDown() override {
        fclose(out);
        free(buf);
    }
    // What was written since the last call.
    std::string Taken() {
        fflush(out);
        std::string all(buf, len);
        std::string fresh = all.substr(seen);
        seen = all.size();
        return fresh;
    }
    // A redraw, after `before` (a line end when the bar takes a line of its own).
    static std::string Bar(uint64_t done, uint64_t elapsedMs, const char* before = "") {
        std::string bar(before);
        bar += '\r';
        bar += FormatProgressLine("Writing flash", done, 4 * kMiB, elapsedMs, 60);
        return bar + "\033[K";
    }
    FILE* out = nullptr;
    char* buf = nullptr;
    size_t len = 0;
    size_t seen = 0;
};

TEST_F(TerminalBar, RedrawsAtMostTenTimesASecondAndErasesItselfAtTheEnd) {
    CTerminalProgress bar(out, 60, FakeClock, FakeColumn);
    ASSERT_TRUE(bar.Start("Writing flash", 4 * kMiB));
    EXPECT_EQ(Taken(), Bar(0, 0));
    EXPECT_FALSE(bar.Start("Reading flash", kMiB)) << "one operation at a time";

    s_now += 50;
    bar.Update(kMiB);
    EXPECT_EQ(Taken(), "") << "too soon for a redraw";
    s_now += 50;
    bar.Update(2 * kMiB);
    EXPECT_EQ(Taken(), Bar(2 * kMiB, 100));
    s_now += 10;
    bar.Update(4 * kMiB);
    EXPECT_EQ(Taken(), Bar(4 * kMiB, 110)) << "the end is always shown";

    bar.Finish();
    EXPECT_EQ(Taken(), "\r\033[K");
    bar.Finish();
    EXPECT_EQ(Taken(), "") << "nothing left to erase";
    EXPECT_TRUE(bar.Start("Writing flash", 4 * kMiB)) << "the next operation may start";
}

TEST_F(TerminalBar, StepsAsideForConsoleTextAndComesBackBelowIt) {
    CTerminalProgress bar(out, 60, FakeClock, FakeColumn);
    bar.Start("Writing flash", 4 * kMiB);
    Taken();
    bar.Hide();
    EXPECT_EQ(Taken(), "\r\033[K");

    // The console left the cursor after 33 characters: the bar takes the line below, and hiding
    // it puts the cursor back where the text ended.
    s_column = 33;
    s_now += 1;
    bar.Update(kMiB);
    EXPECT_EQ(Taken(), Bar(kMiB, 1, "\n")) << "redrawn at once after hiding";
    s_now += 200;
    bar.Update(2 * kMiB);
    EXPECT_EQ(Taken(), Bar(2 * kMiB, 201)) << "still below the text";
    bar.Hide();
    EXPECT_EQ(Taken(), "\r\033[K\033[A\033[33C");

    s_column = 0;
    s_now += 1;
    bar.Update(3 * kMiB);
    EXPECT_EQ(Taken(), Bar(3 * kMiB, 202)) << "at a line start the bar takes that line";
}

// Records what a reporter is told.
class Recorder : public CProgress {
public:
    bool Start(const char* what, uint64_t total) override {
        if (running) return false;
        running = true;
        events.push_back(std::string("start ") + what + " " + std::to_string(total));
        return true;
    }
    void Update(uint64_t done) override { events.push_back(std::to_string(done)); }
    void Finish() override {
        running = false;
        events.push_back("finish");
    }
    bool running = false;
    std::vector<std::string> events;
};

TEST(ProgressScope, FinishesWhenTheWorkFailsAndLeavesABusyReporterAlone) {
    Recorder rec;
    try {
        CProgressScope scope(rec, "Reading flash", 300);
        scope.Advance(100);
        CProgressScope inner(rec, "Reading flash", 50); // nested work: not shown on its own
        inner.Advance(50);
        throw std::runtime_error("failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(rec.events, (std::vector<std::string>{"start Reading flash 300", "100", "finish"}));
}

TEST(FlashManagerProgress, OnlyRequestsOfMoreThanOneMiBAreReported) {
    const COptions saved = options;
    options.adapterType = eAdapter_Tanner;
    options.img_build_mode = true;
    CFlashManager mgr;
    Recorder rec;
    mgr.progress = &rec;

    std::string data(kMiB + 0x100, '\x5A');
    mgr.Write(data.data(), 0x8000, kMiB); // exactly 1 MiB: not reported
    mgr.Read(data.data(), 0, kMiB);
    EXPECT_TRUE(rec.events.empty());

    // A write that starts and ends inside sectors reports the bytes of every sector it touches.
    mgr.Write(data.data(), 0x8000, kMiB + 0x100);
    const std::vector<std::string> expected = [] {
        std::vector<std::string> e{"start Writing flash 1048832"};
        uint64_t done = 0x8000; // the first sector takes its last half
        e.push_back(std::to_string(done));
        for (int s = 0; s < 15; s++)
            e.push_back(std::to_string(done += 0x10000));
        e.push_back(std::to_string(done += 0x8100)); // the rest lies in the last sector
        e.push_back("finish");
        return e;
    }();
    EXPECT_EQ(rec.events, expected);

    rec.events.clear();
    mgr.Read(data.data(), 0x10, kMiB + 1);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"start Reading flash 1048577", "1048577", "finish"}));
    options = saved;
}

} // namespace
