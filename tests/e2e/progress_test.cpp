// The progress bar of long flash work, on a pseudo-terminal: drawn on standard error only when
// that is a terminal and the run is not quiet, never touching standard output, and gone from the
// screen when the work ends. Each whole-flash run costs about 3 s of protocol pauses.
#include "support/images.h"
#include "support/output.h"
#include "support/sim.h"
#include "support/terminal.h"
#include "support/tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Trimmed(std::vector<std::string> lines) {
    for (auto& line : lines)
        line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

// The percentages of the bar's redraws, in order.
std::vector<int> Percentages(const std::string& terminal) {
    std::vector<int> found;
    for (size_t at = terminal.find('%'); at != std::string::npos; at = terminal.find('%', at + 1)) {
        size_t from = at;
        while (from > 0 && terminal[from - 1] >= '0' && terminal[from - 1] <= '9')
            from--;
        if (from < at) found.push_back(atoi(terminal.substr(from, at - from).c_str()));
    }
    return found;
}

class ProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
        card = &sim.AddTanner();
    }
    TerminalRun OnTerminal(const std::vector<std::string>& argv, bool stdoutToo) {
        return RunOnTerminal(SimCommand(sim, argv), sim.Dir().path(), stdoutToo);
    }
    std::vector<std::string> Tarn(std::vector<std::string> args) {
        args.insert(args.begin(), TarnBinary());
        return args;
    }
    Sim sim;
    SimAdapter* card = nullptr;
};

TEST_F(ProgressTest, TerminalGetsTheBarWhileStandardOutputStaysTheSame) {
    card->WriteFlash(0x123456, "some data");
    const RunResult piped = sim.Tarn({"0", "/TNR", "/EFD=dump.bin"});
    ASSERT_EQ(piped.exitCode, 0) << piped.out;
    EXPECT_EQ(piped.err, "") << "no bar when standard error is not a terminal";

    const TerminalRun t = OnTerminal(Tarn({"0", "/TNR", "/EFD=dump.bin"}), false);
    ASSERT_EQ(t.exitCode, 0) << t.out;
    EXPECT_EQ(t.out, piped.out) << "standard output is byte for byte the same";
    EXPECT_TRUE(sim.Dir().Read("dump.bin") == card->ReadFlash());

    const std::string& bar = t.terminal;
    EXPECT_EQ(bar.rfind("\rReading flash [", 0), 0u) << bar.substr(0, 200);
    EXPECT_NE(bar.find("  0%  0.0/16.0 MiB  "), std::string::npos);
    EXPECT_NE(bar.find("100%  16.0/16.0 MiB  "), std::string::npos);
    EXPECT_NE(bar.find(" MiB/s\033[K"), std::string::npos);
    EXPECT_EQ(bar.substr(bar.size() - 4), "\r\033[K") << "the bar is erased at the end";
    EXPECT_TRUE(Screen(bar).empty());
    const std::vector<int> pct = Percentages(bar);
    ASSERT_GE(pct.size(), 5u) << "redrawn as the work goes on";
    for (size_t i = 1; i < pct.size(); i++)
        EXPECT_LE(pct[i - 1], pct[i]);
}

// With standard output on the same terminal, the bar goes below the command's progress text and
// leaves the screen showing exactly the console's lines, also when the work fails half-way.
TEST_F(ProgressTest, SharedTerminalEndsShowingOnlyTheConsoleLines) {
    sim.Dir().Write("image.bin", WithFamilyFlt(Pattern(0x1000000, 3), eAdapter_Tanner));
    const struct {
        std::vector<std::string> args;
        const char* fault;
        int exitCode;
        const char* bar;
    } cases[] = {
        {{"0", "/TNR", "/FWR=image.bin"}, nullptr, 0, "\rWriting flash ["},
        {{"0", "/TNR", "/EFD=dump.bin"}, "20", 11, "\rReading flash ["},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        if (c.fault) card->Fault("short_read", c.fault);
        const RunResult piped = sim.Tarn(c.args);
        ASSERT_EQ(piped.exitCode, c.exitCode) << piped.out;
        const TerminalRun t = OnTerminal(Tarn(c.args), true);
        ASSERT_EQ(t.exitCode, c.exitCode) << t.terminal;
        EXPECT_NE(t.terminal.find(c.bar), std::string::npos) << "a bar was drawn";
        EXPECT_NE(t.terminal.find("\033[A"), std::string::npos) << "below the open line of text";
        EXPECT_EQ(Trimmed(Screen(t.terminal)), Trimmed(Lines(piped.out)));
    }
    EXPECT_TRUE(card->ReadFlash() == sim.Dir().Read("image.bin"));
}

// A multiboot load writes its components one region at a time (none over 1 MiB here) and shows
// them as one bar over the 1.125 MiB of regions meant for the card.
TEST_F(ProgressTest, MultibootLoadShowsOneBarOverItsComponents) {
    card->WriteFlash(0x9C0000 + 512, MakeNvramBlock(0x1F5C, 0x0100)); // port 0's FC NVRAM
    MbiLayout layout;
    layout.lists = {{0, {{0x1F5C, 0x4B01, 0xFFFF, 0xFFFF}}}, {1, {{0x1F5C, 0x4B01, 0x1F5C, 0x0100}}}};
    layout.components = {{0x01, MakeRiscFw(8, 1, 0)}, // 512 KiB region each
                         {0x07, MakeChain({MakeRomImage(0, 0x4B01, 4)})},
                         {0xD1, MakePepFw(0x1000, 1, 2, 3, 4)}}; // 128 KiB region
    layout.components[0].version[0] = 8;
    layout.components[0].version[1] = 1;
    sim.Dir().Write("image.mbi", BuildMbi(layout));
    const std::vector<std::string> args = {"0", "/TNR", "/SIL=image.mbi"};
    const RunResult piped = sim.Tarn(args);
    ASSERT_EQ(piped.exitCode, 0) << piped.out;
    EXPECT_EQ(piped.err, "");

    const TerminalRun t = OnTerminal(Tarn(args), false);
    ASSERT_EQ(t.exitCode, 0) << t.out;
    EXPECT_EQ(t.out, piped.out) << "standard output is byte for byte the same";
    const std::string& bar = t.terminal;
    EXPECT_EQ(bar.rfind("\rWriting flash [", 0), 0u) << bar;
    EXPECT_NE(bar.find("  0%  0.0/1.1 MiB  "), std::string::npos) << bar;
    EXPECT_NE(bar.find("100%  1.1/1.1 MiB  "), std::string::npos) << bar;
    EXPECT_EQ(bar.find("Reading flash"), std::string::npos) << "the parts show no bar of their own";
    EXPECT_EQ(bar.substr(bar.size() - 4), "\r\033[K") << "the bar is erased at the end";
}

TEST_F(ProgressTest, OnlyLongWorkOfALoudRunDrawsABar) {
    const std::string probe = FLASHPROBE_BIN;
    const std::string out = sim.Dir().File("out.bin");
    card->Fault("short_read", "20"); // the 20th read window fails: a long read ends early
    const struct {
        std::vector<std::string> argv;
        bool bar;
    } cases[] = {
        {{probe, "read", "0", "0x100000", out}, false}, // 1 MiB is not long
        {{probe, "read", "0", "0x110000", out}, true},
        {Tarn({"0", "/TNR", "/SLT", "/EFD=dump.bin"}), false},
        {Tarn({"0", "/TNR", "/OPT=s", "/EFD=dump.bin"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argv[1] + " " + c.argv.back());
        const TerminalRun t = OnTerminal(c.argv, false);
        if (c.bar) {
            EXPECT_EQ(t.terminal.rfind("\rReading flash [", 0), 0u) << t.terminal;
            EXPECT_EQ(t.terminal.substr(t.terminal.size() - 4), "\r\033[K");
        } else {
            EXPECT_EQ(t.terminal, "");
        }
    }
}

} // namespace
