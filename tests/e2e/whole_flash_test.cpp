// Whole-flash commands end to end under the emulator: /EFD, /FWR, /FCM and /EFE. Every run moves
// the whole 16 MiB flash through the protocol's pauses (about 3 s), so each case here proves
// something of its own.
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// 0x1000000 bytes is 16 MiB, which splits into 256 sectors of 0x10000 bytes each; that is where
// every count of 256 below comes from.
constexpr uint32_t kFlashSize = 0x1000000;

class WholeFlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    // A 47xx card whose flash holds some data at its first and last bytes.
    SimAdapter& CardWithData() {
        SimAdapter& card = sim.AddTanner();
        // The data sits at the first byte, in the middle and in the last 0x100 bytes, so a dump
        // that lost bytes at either end or slipped an offset would differ.
        card.WriteFlash(0, Pattern(0x200, 1));
        card.WriteFlash(0x7F1234, "factory data");
        card.WriteFlash(kFlashSize - 0x100, Pattern(0x100, 2));
        return card;
    }
    Sim sim;
};

TEST_F(WholeFlashTest, SavedDumpIsTheFlashAndComparesEqual) {
    SimAdapter& card = CardWithData();
    RunResult r = sim.Tarn({"0", "/TNR", "/EFD=dump.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "Saving the entire flash dump Successful.")) << r.out;
    ASSERT_TRUE(sim.Dir().Exists("dump.bin"));
    EXPECT_TRUE(sim.Dir().Read("dump.bin") == card.ReadFlash()) << "the dump is the raw flash image";
    const auto trace = sim.Trace(0);
    // The trace shows one "1:" read for each of the 256 sectors and no "2:" commit, so saving a
    // dump only reads.
    EXPECT_EQ(CountCtl(trace, "1:"), 256u);
    EXPECT_EQ(CountCtl(trace, "2:"), 0u);

    // This compares against the dump just saved, so every byte must match and no mismatch line may
    // appear.
    r = sim.Tarn({"0", "/TNR", "/FCM=dump.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "Comparing the entire flash Successful.")) << r.out;
    EXPECT_TRUE(MismatchLines(r.out).empty());
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u) << "a compare writes nothing";
}

TEST_F(WholeFlashTest, CompareShowsTwentyMismatchesThenFails) {
    SimAdapter& card = CardWithData();
    std::string dump = card.ReadFlash();
    std::vector<uint32_t> changed;
    // The 25 addresses rise by 0x9A01 from 0x3000 and end at 0x3000 + 24 * 0x9A01 = 0xEA018, well
    // inside the flash. Since they ascend, the 20 reported lines are changed[0] to changed[19],
    // and the last five are never printed.
    for (uint32_t k = 0; k < 25; k++) {
        const uint32_t at = 0x3000 + k * 0x9A01;
        // Inverting every bit means each chosen byte surely differs from the flash, whatever the
        // pattern held.
        dump[at] = static_cast<char>(~dump[at]);
        changed.push_back(at);
    }
    sim.Dir().Write("dump.bin", dump);

    const RunResult r = sim.Tarn({"0", "/TNR", "/FCM=dump.bin"});
    EXPECT_EQ(r.exitCode, 5) << r.out;
    const auto lines = Lines(r.out);
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Flash compare failed!")) << r.out;
    const auto mismatches = MismatchLines(r.out);
    ASSERT_EQ(mismatches.size(), 20u) << r.out;
    for (size_t i = 0; i < mismatches.size(); i++) {
        char expected[80];
        // The file holds the inverted byte, so the flash byte to expect is ~file. For example, a
        // flash byte of 0x3C is 0xC3 in the file.
        const unsigned char file = static_cast<unsigned char>(dump[changed[i]]);
        snprintf(expected, sizeof expected, "Data Mismatch at ADDRESS: %08X  FLASH: %02x FILE: %02x",
                 changed[i], static_cast<unsigned char>(~file), file);
        EXPECT_EQ(mismatches[i], expected);
    }
}

TEST_F(WholeFlashTest, LoadWritesEverySectorFromTheDump) {
    SimAdapter& card = CardWithData();
    // The Tanner layout table is added so the family check on /FWR accepts the dump; a bare
    // pattern would be refused.
    const std::string dump = WithFamilyFlt(Pattern(kFlashSize, 5), eAdapter_Tanner);
    sim.Dir().Write("dump.bin", dump);
    const RunResult r = sim.Tarn({"0", "/TNR", "/FWR=dump.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(card.ReadFlash() == dump) << "nothing of the old flash survives a load";
    const auto trace = sim.Trace(0);
    EXPECT_EQ(CountCtl(trace, "2:"), 256u);
    // The dump covers whole sectors, so each sector is written straight from the file with no read
    // first.
    EXPECT_EQ(CountCtl(trace, "1:"), 0u) << "whole sectors need no read before the write";
}

TEST_F(WholeFlashTest, DumpOfAnotherSizeIsRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* command;
        int delta;
    };
    // The file is one byte short or one byte long. Only the short case is tried for /FCM.
    const Case cases[] = {{"/FWR", -1}, {"/FWR", +1}, {"/FCM", -1}};
    SimAdapter& card = CardWithData();
    const std::string before = card.ReadFlash();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + (c.delta < 0 ? " short" : " long"));
        // The file is all zeros, so only its size can cause the refusal.
        sim.Dir().Write("bad.bin", std::string(kFlashSize + c.delta, '\0'));
        const RunResult r = sim.Tarn({"0", "/TNR", std::string(c.command) + "=bad.bin"});
        EXPECT_EQ(r.exitCode, 11) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Invalid flash image file: bad.bin")) << r.out;
        EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
        EXPECT_TRUE(card.ReadFlash() == before);
    }
}

TEST_F(WholeFlashTest, EraseNeedsTheExactConfirmationWord) {
    SimAdapter& card = CardWithData();
    const std::string before = card.ReadFlash();
    // Each word differs from "wipeentire" only by case, a missing letter, a trailing space or
    // being empty. Each fails with exit code 99 and an empty trace.
    for (const std::string word : {"WipeEntire", "WIPEENTIRE", "wipeentir", "wipeentire ", ""}) {
        SCOPED_TRACE("word '" + word + "'");
        const RunResult r = sim.Tarn({"0", "/TNR", "/EFE=" + word});
        EXPECT_EQ(r.exitCode, 99) << r.out;
        EXPECT_NE(r.out.find("Invalid option password: /EFE=" + word + "\n"), std::string::npos) << r.out;
        EXPECT_TRUE(sim.Trace(0).empty()) << "the word is checked before the flash is touched";
    }
    EXPECT_TRUE(card.ReadFlash() == before);

    const RunResult r = sim.Tarn({"0", "/TNR", "/EFE=wipeentire"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(card.ReadFlash() == std::string(kFlashSize, '\xFF'));
    // Erasing commits all 256 sectors, leaving every byte at 0xFF.
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 256u);
}

TEST_F(WholeFlashTest, DumpNameGetsThePortNumberOnThe64xxFamily) {
    SimAdapter& card = sim.AddVesna();
    card.WriteFlash(0x9C0000, "port data");
    // Index 2 is the card's port 2 (an even port, so the flash-wide command runs there).
    const RunResult r = sim.Tarn({"2", "/VSN", "/EFD=dump.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(sim.Dir().Exists("dump.bin"));
    ASSERT_TRUE(sim.Dir().Exists("dump.bin.3"));
    EXPECT_TRUE(sim.Dir().Read("dump.bin.3") == card.ReadFlash());
}

} // namespace
