// What a run says is what the flash holds, end to end under the emulator: /VFY catches a sector
// the flash stored with a wrong bit, a signal ends a flash write between sectors with the failure
// lines, a wrong command line fails before anything is written, and /FWR refuses a dump that is
// not laid out for the card's family.
#include "support/images.h"
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFlashSize = 0x1000000;
constexpr uint32_t kSector = 0x10000;

class WriteSafetyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    Sim sim;
};

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> NonEmptyLines(const std::string& out) {
    std::vector<std::string> lines;
    for (const auto& l : Lines(out))
        if (!l.empty()) lines.push_back(l);
    return lines;
}

// Each writer through the one write path: the commit that the emulator stores with bit 0 of one
// byte inverted is found on read-back, with that byte's flash address; without /VFY the same run
// reports success over the wrong bit, and on a sound flash /VFY passes.
TEST_F(WriteSafetyTest, VerifyNamesTheFirstWrongAddressOfEveryWriter) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string flipCommit; // "K OFFSET" of fault_flip_bit
        uint32_t address;       // the flipped byte
        const char* progress;   // the command's progress text
    };
    const std::vector<Case> cases = {
        {"whole flash", {"/TNR", "/FWR=dump.bin"}, "200 ABCD", 0xC7ABCD, "Loading the entire flash"},
        {"region", {"/TNR", "/FWL=fw.bin"}, "3 10", 0x920010, "Loading FC Firmware"},
        {"NVRAM",
         {"0", "/TNR", "/NVL=nvram.dat", "/WPN=2100001122334454"},
         "1 234",
         0x9C0234,
         "Loading FC NVRAM for port 0"},
    };
    sim.Dir().Write("dump.bin", WithFamilyFlt(Pattern(kFlashSize, 9), eAdapter_Tanner));
    sim.Dir().Write("fw.bin", MakeRiscFw(1, 2, 3, 0, 0x400, 0x200, 0x40));
    sim.Dir().Write("nvram.dat", FixtureText("nvram/nvram.dat"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim run;
        SimAdapter& card = run.AddTanner();
        card.Fault("flip_bit", c.flipCommit);
        for (const char* f : {"dump.bin", "fw.bin", "nvram.dat"})
            run.Dir().Write(f, sim.Dir().Read(f));
        if (std::string(c.name) != "whole flash") {
            const RunResult unverified = run.Tarn(c.args);
            EXPECT_EQ(unverified.exitCode, 0) << "the wrong bit goes unseen without /VFY\n" << unverified.out;
        }

        std::vector<std::string> args = c.args;
        args.push_back("/VFY");
        const RunResult r = run.Tarn(args);
        EXPECT_EQ(r.exitCode, 12) << r.out;
        char error[120];
        const unsigned char readBack = static_cast<unsigned char>(card.ReadFlash(c.address, 1)[0]);
        snprintf(error, sizeof error,
                 "[ERROR] Flash verify failed at address %08X: written %02X, read back %02X", c.address,
                 readBack ^ 1, readBack);
        // after the command's progress text (and what the command printed on the way)
        const auto lines = NonEmptyLines(r.out);
        ASSERT_GE(lines.size(), 2u) << r.out;
        const std::string& failure = lines[lines.size() - 2];
        EXPECT_EQ(failure.substr(failure.size() - std::min(failure.size(), strlen(error))), error) << r.out;
        EXPECT_TRUE(Contains(r.out, std::string("\n") + c.progress + " ... ")) << r.out;
        EXPECT_EQ(lines.back(), std::string(c.progress) + " Failed!!");
    }

    // a sound flash: every sector read back once, the run succeeds
    SimAdapter& card = sim.AddTanner();
    const RunResult r = sim.Tarn({"/TNR", "/VFY", "/FWR=dump.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "Loading the entire flash Successful.")) << r.out;
    EXPECT_TRUE(card.ReadFlash() == sim.Dir().Read("dump.bin"));
    const auto trace = sim.Trace(0);
    EXPECT_EQ(CountCtl(trace, "2:"), 256u);
    EXPECT_EQ(CountCtl(trace, "1:"), 256u) << "one read-back per committed sector";
}

// SIGINT, SIGTERM or SIGHUP in the middle of /FWR: the sector in hand is committed, then the
// command fails with the error line naming the signal, its "Failed!!" line and exit code 128 +
// the signal's number; the flash holds the new sectors up to there and the old ones after, and
// the trace has no write window without its commit.
TEST_F(WriteSafetyTest, InterruptedLoadEndsBetweenSectorsAndSaysHowFarItCame) {
    const struct {
        const char* name;
        int code;
    } signals[] = {{"INT", 130}, {"TERM", 143}, {"HUP", 129}};
    const std::string image = WithFamilyFlt(Pattern(kFlashSize, 4), eAdapter_Tanner);
    for (const auto& sig : signals) {
        SCOPED_TRACE(sig.name);
        Sim run;
        SimAdapter& card = run.AddTanner(0, 1);
        run.Dir().Write("dump.bin", image);
        run.WriteConfig();
        const std::string script =
            std::string(TarnsimBinary()) + " run sim.conf -- " + TarnBinary() +
            " /TNR /FWR=dump.bin >out.txt 2>&1 & p=$!; i=0; "
            "while n=$(grep -c 'ctl 3:0:0' trace.log 2>/dev/null); "
            "[ \"${n:-0}\" -lt 20 ] && [ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done; "
            "kill -" +
            std::string(sig.name) + " $p; wait $p; echo $?";
        const RunResult r = RunProgram({"/bin/sh", "-c", script}, run.Dir().path());
        EXPECT_EQ(r.out, std::to_string(sig.code) + "\n") << r.err;
        const std::string out = run.Dir().Read("out.txt");

        const auto trace = run.Trace(0);
        const size_t written = CountCtl(trace, "3:");
        EXPECT_GE(written, 20u);
        EXPECT_LT(written, 256u) << "the signal came in the middle of the load";
        EXPECT_EQ(CountCtl(trace, "2:"), written) << "every write window was committed";
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace[trace.size() - 2], "ctl 3:0:0");
        EXPECT_EQ(trace.back(), "ctl 0:0:0");

        const auto lines = NonEmptyLines(out);
        ASSERT_GE(lines.size(), 2u) << out;
        EXPECT_EQ(lines[lines.size() - 2], "Loading the entire flash ... [ERROR] Interrupted by SIG" +
                                               std::string(sig.name) + ": " + std::to_string(written) +
                                               " of 256 sectors written")
            << out;
        EXPECT_EQ(lines.back(), "Loading the entire flash Failed!!");
        const uint32_t n = static_cast<uint32_t>(written) * kSector;
        EXPECT_TRUE(card.ReadFlash(0, n) == image.substr(0, n));
        EXPECT_TRUE(card.ReadFlash(n, kFlashSize - n) == std::string(kFlashSize - n, '\xFF'));
    }
}

// A line with two commands (or a command of the other family, or one without its parameter)
// fails before the first command touches the flash or a file.
TEST_F(WriteSafetyTest, WrongCommandLineWritesNothing) {
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* error;
    };
    const std::vector<Case> cases = {
        {{"/TNR", "/NVL=nvram.dat", "/EFE=wipeentire"},
         3,
         "[ERROR] Option: /EFE=wipeentire. Only one excecutable option per run is allowed."},
        {{"/TNR", "/EFD=saved.bin", "/NVL=nvram.dat"},
         3,
         "[ERROR] Option: /NVL=nvram.dat. Only one excecutable option per run is allowed."},
        {{"/TNR", "/OPT=x", "/EFE=wipeentire", "/CFL=brd.dat"},
         11,
         "[ERROR] Invalid adapter type for option: '/CFL=brd.dat'"},
        {{"/TNR", "/OPT=x", "/EFD=saved.bin", "/NVS"}, 3, "[ERROR] Missing parameter in option[4]: /NVS"},
    };
    SimAdapter& card = sim.AddTanner();
    card.WriteFlash(0x9C0000, Pattern(kSector, 6));
    const std::string before = card.ReadFlash(0x9C0000, kSector);
    sim.Dir().Write("nvram.dat", FixtureText("nvram/nvram.dat"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const RunResult r = sim.Tarn(c.args);
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_TRUE(HasLine(Lines(r.out), c.error)) << r.out;
        EXPECT_TRUE(sim.Trace().empty()) << "no port was touched";
        EXPECT_FALSE(sim.Dir().Exists("saved.bin"));
        EXPECT_TRUE(card.ReadFlash(0x9C0000, kSector) == before);
        EXPECT_TRUE(card.ReadFlash(0, 0x100) == std::string(0x100, '\xFF'));
    }
}

// A whole-flash dump must carry the layout table of the card's family: a 47xx dump on a 64xx card
// (same size) and a dump without a table are refused before anything is written; /OVR writes the
// dump anyway, and /FCM warns and still compares.
TEST_F(WriteSafetyTest, DumpOfAnotherFamilyIsRefusedUnlessOverridden) {
    SimAdapter& card = sim.AddVesna();
    const std::string golden47 = WithFamilyFlt(Pattern(kFlashSize, 7), eAdapter_Tanner);
    sim.Dir().Write("golden47.bin", golden47);
    sim.Dir().Write("bare.bin", Pattern(kFlashSize, 8));
    const struct {
        const char* file;
        const char* problem;
    } refused[] = {
        {"golden47.bin",
         "Flash image file: golden47.bin has a flash layout table that 42xx/64xx adapters do not use"},
        {"bare.bin", "Flash image file: bare.bin has no flash layout table"},
    };
    for (const auto& c : refused) {
        const RunResult r = sim.Tarn({"0", "/VSN", std::string("/FWR=") + c.file});
        EXPECT_EQ(r.exitCode, 14) << r.out;
        EXPECT_TRUE(
            HasLineEnding(r.out, std::string("[ERROR] ") + c.problem + "; use /OVR to write it anyway"))
            << r.out;
        EXPECT_TRUE(HasLine(Lines(r.out), "Loading the entire flash Failed!!")) << r.out;
        EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
    }
    EXPECT_TRUE(card.ReadFlash() == std::string(kFlashSize, '\xFF'));

    RunResult r = sim.Tarn({"0", "/VSN", "/OVR", "/FWR=golden47.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "[WARNING] " + std::string(refused[0].problem) + "; written anyway (/OVR)"))
        << r.out;
    EXPECT_TRUE(card.ReadFlash() == golden47);

    r = sim.Tarn({"0", "/VSN", "/FCM=golden47.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "[WARNING] " + std::string(refused[0].problem) + "\n")) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "Comparing the entire flash Successful.")) << r.out;

    // the family's own dump goes through without a word
    const std::string golden64 = WithFamilyFlt(Pattern(kFlashSize, 7), eAdapter_Vesna);
    sim.Dir().Write("golden64.bin", golden64);
    r = sim.Tarn({"0", "/VSN", "/FWR=golden64.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_FALSE(Contains(r.out, "WARNING")) << r.out;
    EXPECT_TRUE(card.ReadFlash() == golden64);
}

} // namespace
