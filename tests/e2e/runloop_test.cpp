// The per-port run loop together with discovery: which ports the port word selects, flash-wide
// commands on one port per flash, run-once commands, per-port file names, and the first failure
// ending the run.
#include "support/output.h"
#include "support/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The ports the loop visited, from its debug lines "Adapter(i)  port:..".
std::vector<int> VisitedPorts(const RunResult& r) {
    std::vector<int> out;
    for (const auto& l : Lines(r.out))
        if (l.rfind("  [DBG] Adapter(", 0) == 0) out.push_back(std::stoi(l.substr(16)));
    return out;
}

class RunLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    Sim sim;
};

TEST_F(RunLoopTest, IndexBeyondThePortCountFailsWithCode2) {
    sim.AddTanner(0, 4);
    for (const char* word : {"9", "010", "5"}) {
        RunResult r = sim.Tarn({word, "/TNR", "/LST"});
        EXPECT_EQ(r.exitCode, 2) << r.out;
        EXPECT_EQ(Body(r), (std::vector<std::string>{"[ERROR] Adapter index: " + std::string(word) +
                                                     "  is bigger than maximum: 4"}));
    }
}

TEST_F(RunLoopTest, IndexEqualToThePortCountRunsNothing) {
    sim.AddTanner(0, 4);
    RunResult r = sim.Tarn({"4", "/TNR", "/LST"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    std::vector<std::string> body = Body(r);
    ASSERT_EQ(body.size(), 6u) << r.out; // the list of 4 ports between
    EXPECT_EQ(body.front(), "   Adapter List:");
    EXPECT_EQ(body.back(), kHintLine);
}

TEST_F(RunLoopTest, PortWordSelectsThePorts) {
    SimAdapter& card = sim.AddTanner(0, 4);
    card.Ports()[2].modelName = "VT4701-Q-0123456789-ABCDEFGH"; // longer than the 24 kept
    struct {
        std::vector<std::string> word;
        std::vector<int> ports;
    } cases[] = {
        {{"ALL"}, {0, 1, 2, 3}}, {{"all"}, {0, 1, 2, 3}}, {{}, {0, 1, 2, 3}}, {{"2"}, {2}}, {{"0x3"}, {3}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.word;
        args.insert(args.end(), {"/TNR", "/LST", "/DBG=10"});
        RunResult r = sim.Tarn(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(VisitedPorts(r), c.ports) << r.out;
        // /LST runs once, on the first selected port, without progress lines.
        EXPECT_EQ(Count(r.out, "   Adapter List:\n"), 1u) << r.out;
        EXPECT_EQ(Count(r.out, "Successful."), 0u) << r.out;
    }
    RunResult r = sim.Tarn({"2", "/TNR", "/LST", "/DBG=10"});
    EXPECT_NE(r.out.find(
                  "  [DBG] Adapter(2)  port:2  VID:1F5C  DID:4B01  fun:2  model:VT4701-Q-0123456789-ABCD \n"),
              std::string::npos)
        << r.out;
}

// The flash part is announced once per run, before the first command, with its model name when
// the part is known.
TEST_F(RunLoopTest, FlashPartIsShownOncePerRun) {
    sim.AddTanner(0, 2);
    sim.AddTanner(2, 2).FlashPart(0x12, 0x3456);
    struct {
        const char* word;
        std::string line;
    } cases[] = {{"ALL", "[INFO] Flash device: W25Q128  [EF,4018]"},
                 {"2", "[INFO] Flash device: ?  [12,3456]"}};
    for (const auto& c : cases) {
        RunResult r = sim.Tarn({c.word, "/TNR", "/VRB", "/LST"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        std::vector<std::string> body = Body(r);
        ASSERT_GE(body.size(), 2u) << r.out;
        EXPECT_EQ(body[0], c.line);
        EXPECT_EQ(body[1], "   Adapter List:");
        EXPECT_EQ(Count(r.out, "Flash device:"), 1u) << r.out;
    }
}

TEST_F(RunLoopTest, FlashWideCommandsRunOncePerFlash) {
    sim.AddVesna(0);
    sim.AddTanner(4, 4);
    struct {
        std::vector<std::string> args;
        int runs;
        std::vector<int> skipped;
    } cases[] = {
        {{"ALL", "/VSN", "/VRB", "/FDS"}, 1, {1, 2, 3}}, // port 2 is on the card of port 0
        {{"ALL", "/TNR", "/VRB", "/FDS"}, 1, {1, 2, 3}},
    };
    for (const auto& c : cases) {
        RunResult r = sim.Tarn(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(Count(r.out, "Saving Flash Descriptor table Successful.\n"), static_cast<size_t>(c.runs))
            << r.out;
        for (int port : c.skipped)
            EXPECT_EQ(Count(r.out, "[INFO] Saving Flash Descriptor table is skipped on port " +
                                       std::to_string(port) + "\n"),
                      1u)
                << r.out;
        EXPECT_EQ(Count(r.out, "is skipped on port"), c.skipped.size()) << r.out;
    }

    // Only skipped ports selected: nothing was executed.
    for (std::vector<std::string> args : {std::vector<std::string>{"1", "/VSN", "/VRB", "/FDS=fdt.bin"},
                                          std::vector<std::string>{"2", "/TNR", "/VRB", "/FDS=fdt.bin"}}) {
        RunResult r = sim.Tarn(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        std::vector<std::string> body = Body(r);
        ASSERT_GE(body.size(), 3u);
        EXPECT_NE(body[0].find("is skipped on port"), std::string::npos) << r.out;
        EXPECT_EQ(body[1], "   Adapter List:");
        EXPECT_EQ(body.back(), kHintLine);
    }
}

// File names: ".N" (port number + 1) for the per-port output rows on every family but 47xx, and
// for every command's file in quad mode. The dumps move the whole flash, about 3 s each.
TEST_F(RunLoopTest, PerPortFileNames) {
    sim.AddVesna(0);
    sim.AddTanner(4, 2);
    RunResult r = sim.Tarn({"2", "/VSN", "/EFD=dump.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(sim.Dir().Exists("dump.bin.3"));
    EXPECT_FALSE(sim.Dir().Exists("dump.bin"));

    r = sim.Tarn({"/TNR", "/EFD=dump.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(sim.Dir().Exists("dump.bin"));
    EXPECT_FALSE(sim.Dir().Exists("dump.bin.1"));

    // Quad mode: every command's parameter, also an input file's name.
    for (const char* family : {"/QUD", "/VSN"}) {
        r = sim.Tarn({"2", family, "/FWR=image.bin"});
        EXPECT_EQ(r.exitCode, 7) << r.out;
        const std::string name = family == std::string("/QUD") ? "image.bin.3" : "image.bin";
        EXPECT_NE(r.out.find(" " + name + " "), std::string::npos) << r.out;
    }
}

TEST_F(RunLoopTest, FirstFailureEndsTheRun) {
    SimAdapter& card = sim.AddVesna(0);
    card.Fault("refuse_open", "optrom_ctl");
    RunResult r = sim.Tarn({"ALL", "/VSN", "/FDS=fdt.bin"});
    EXPECT_EQ(r.exitCode, 7) << r.out;
    std::vector<std::string> body = Body(r);
    ASSERT_GE(body.size(), 2u) << r.out;
    // the error line follows the progress text on its line
    EXPECT_EQ(body[body.size() - 2],
              "Saving Flash Descriptor table ... [ERROR] File: " + SysfsPath(0, "device/optrom_ctl") +
                  " not opened: Permission denied");
    EXPECT_EQ(body.back(), "Saving Flash Descriptor table Failed!!");
    EXPECT_EQ(Count(r.out, "Saving Flash Descriptor table ... "), 1u) << r.out;
    for (const auto& l : sim.Trace())
        EXPECT_EQ(l.rfind("host0 ", 0), 0u) << l;
}

} // namespace
