// The printers: what each prints under the run options, and the hex dump layouts.
#include "base/console.h"
#include "base/options.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Every test starts and ends with default options.
class Printers : public ::testing::Test {
protected:
    void SetUp() override {
        // the title is printed once per process; get it out of the way of the captures
        CaptureStdout();
        // The title is swallowed here so that it never shows up in a test's captured output.
        PrintTitle(true);
        GetCapturedStdout();
        options = COptions();
    }
    void TearDown() override { options = COptions(); }
};

// Returns everything fn writes to stdout.
template <typename Fn> std::string Output(Fn&& fn) {
    CaptureStdout();
    fn();
    return GetCapturedStdout();
}

TEST_F(Printers, LevelsOfOutput) {
    // Prt adds a newline and say does not; PrtInfo is silent until verbose is set.
    EXPECT_EQ(Output([] { Prt("a %d", 1); }), "a 1\n");
    EXPECT_EQ(Output([] { say("b"); }), "b");
    EXPECT_EQ(Output([] { PrtInfo("i"); }), "");
    EXPECT_EQ(Output([] { PrtWarn("w %s", "x"); }), "[WARNING] w x\n");
    EXPECT_EQ(Output([] { PrtErr("e"); }), "[ERROR] e\n");

    options.verbose = true;
    EXPECT_EQ(Output([] { PrtInfo("i %d", 2); }), "[INFO] i 2\n");

    // Quiet silences every printer except PrtErr, the hex dump included.
    options.quiet = true;
    EXPECT_EQ(Output([] {
                  Prt("a");
                  say("b");
                  PrtInfo("i");
                  PrtWarn("w");
                  sayhex("\x01", 1);
              }),
              "");
    EXPECT_EQ(Output([] { PrtErr("e"); }), "[ERROR] e\n");
}

TEST_F(Printers, DebugLinesFromTheirLevelUp) {
    for (unsigned level : {39u, 40u, 9999u}) {
        options.DebugLvl = level;
        // A debug line prints when DebugLvl is at least its level: 39 is silent, while 40 and 9999
        // print.
        EXPECT_EQ(Output([] { DebPrt(40, "op %X", 0x10); }), level >= 40 ? "  [DBG] op 10\n" : "") << level;
    }
    options.quiet = true; // debug lines do not depend on quiet
    EXPECT_EQ(Output([] { DebPrt(40, "q"); }), "  [DBG] q\n");
}

TEST_F(Printers, HexDumpLayouts) {
    char data[40];
    for (int i = 0; i < 40; i++)
        data[i] = static_cast<char>(i == 39 ? 0xFF : i);
    EXPECT_EQ(Output([&] { sayhex(data + 10, 3); }), "0A0B0C");
    // Short data is spaced after the title; exactly 16 bytes are run together.
    EXPECT_EQ(Output([&] { say_hex_data("T:", data, 3); }), "T:  00 01 02");
    EXPECT_EQ(Output([&] { say_hex_data("T:", data, 16); }), "T: 000102030405060708090A0B0C0D0E0F");
    // Past 16 bytes each row starts with a 5-digit hex offset and holds 32 bytes in two groups of
    // 16.
    EXPECT_EQ(Output([&] { say_hex_data("Big", data, 40); }),
              "Big \n00000: 000102030405060708090A0B0C0D0E0F 101112131415161718191A1B1C1D1E1F"
              "\n00020: 20212223242526FF\n");
}

TEST_F(Printers, PutFullStringWritesExactlyOrUpToNul) {
    char buf[16] = {};
    FILE* f = fmemopen(buf, sizeof buf, "w");
    ASSERT_NE(f, nullptr);
    // With the flag false, writing stops at the NUL or at the length: "ab" here and "xy" next.
    PutFullString(f, "ab\0cd", 5, false);
    PutFullString(f, "xyz", 2, false);
    // With the flag true, all 5 bytes are written, NUL included, which gives 2+2+5 = 9 bytes.
    PutFullString(f, "ab\0cd", 5, true);
    const long written = ftell(f);
    fclose(f);
    EXPECT_EQ(written, 9);
    EXPECT_EQ(std::string(buf, 9), std::string("abxyab\0cd", 9));
}

} // namespace
