// The flash manager against the emulator, driven by flashprobe: which sectors a read or write
// touches and in what order (the emulator's trace), what lands in the flash, and how every
// failure of the device ends the operation.
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kSector = 0x10000;

// The read ("1:") and write ("2:") windows a trace opened, in order.
std::vector<std::string> Windows(const std::vector<std::string>& trace) {
    std::vector<std::string> out;
    for (const auto& l : trace)
        if (l.rfind("ctl 1:", 0) == 0 || l.rfind("ctl 2:", 0) == 0) out.push_back(l.substr(4));
    return out;
}

const std::vector<std::string> kSectorRead10000 = {"ctl 0:0:0", "ctl 1:10000:10000", "read 10000 10000",
                                                   "ctl 0:0:0"};
const std::vector<std::string> kSectorWrite10000 = {"ctl 0:0:0", "ctl 2:10000:10000", "write 10000 10000",
                                                    "ctl 3:0:0", "ctl 0:0:0"};

class FlashManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
        card = &sim.AddTanner(0, 1);
        before = Pattern(0x40000, 5);
        card->WriteFlash(0, before);
    }
    RunResult Probe(std::vector<std::string> args) {
        args.insert(args.begin(), FLASHPROBE_BIN);
        return sim.Run(args);
    }
    std::string Data(const std::string& name, const std::string& bytes) {
        sim.Dir().Write(name, bytes);
        return sim.Dir().File(name);
    }
    Sim sim;
    SimAdapter* card = nullptr;
    std::string before; // the flash's first 256 KiB before the run
};

TEST_F(FlashManagerTest, OneByteAtSectorEndRewritesThatWholeSector) {
    RunResult r = Probe({"write", "0x1FFFF", Data("one", "\x5A")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    std::vector<std::string> expected = kSectorRead10000;
    expected.insert(expected.end(), kSectorWrite10000.begin(), kSectorWrite10000.end());
    EXPECT_EQ(sim.Trace(0), expected);

    std::string after = before;
    after[0x1FFFF] = 0x5A;
    EXPECT_EQ(card->ReadFlash(0, 0x40000), after);
}

TEST_F(FlashManagerTest, UnalignedWriteReadsOnlyThePartialSectors) {
    const std::string data = Pattern(0x20000, 77);
    RunResult r = Probe({"write", "0x8000", Data("data", data)});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    EXPECT_EQ(Windows(sim.Trace(0)), (std::vector<std::string>{"1:0:10000", "2:0:10000", "2:10000:10000",
                                                               "1:20000:10000", "2:20000:10000"}));
    std::string after = before;
    after.replace(0x8000, data.size(), data);
    EXPECT_EQ(card->ReadFlash(0, 0x40000), after);
}

TEST_F(FlashManagerTest, ReadGoesInChunksOf64KiB) {
    RunResult r = Probe({"read", "0", "0x18000", sim.Dir().File("out")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(sim.Trace(0),
              (std::vector<std::string>{"ctl 0:0:0", "ctl 1:0:10000", "read 0 10000", "ctl 0:0:0",
                                        "ctl 0:0:0", "ctl 1:10000:8000", "read 10000 8000", "ctl 0:0:0"}));
    EXPECT_EQ(sim.Dir().Read("out"), before.substr(0, 0x18000));

    // A flash buffer holds the same copy of the range.
    r = Probe({"buffer", "0x7FF0", "0x20", sim.Dir().File("buf")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(sim.Dir().Read("buf"), before.substr(0x7FF0, 0x20));
}

TEST_F(FlashManagerTest, EraseWritesFFOverExactlyTheRange) {
    RunResult r = Probe({"erase", "0x1FF00", "0x234"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string after = before;
    after.replace(0x1FF00, 0x234, std::string(0x234, '\xFF'));
    EXPECT_EQ(card->ReadFlash(0, 0x40000), after);
    EXPECT_EQ(Windows(sim.Trace(0)),
              (std::vector<std::string>{"1:10000:10000", "2:10000:10000", "1:20000:10000", "2:20000:10000"}));

    // Any byte value, over a whole sector: no read is needed.
    r = Probe({"fill", "0x30000", "0x10000", "0x3C"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(card->ReadFlash(0x30000, kSector), std::string(kSector, '\x3C'));
    EXPECT_EQ(Windows(sim.Trace(0)), (std::vector<std::string>{"2:30000:10000"}));
}

TEST_F(FlashManagerTest, NoWriteModeReadsButChangesNothing) {
    RunResult r =
        Probe({"-w", "write", "0x8000", Data("data", Pattern(0x20000, 9)), "erase", "0", "0x40000"});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(card->ReadFlash(0, 0x40000), before);
    EXPECT_EQ(Windows(sim.Trace(0)), (std::vector<std::string>{"1:0:10000", "1:20000:10000"}));
    for (const auto& l : sim.Trace(0))
        EXPECT_TRUE(l.rfind("write", 0) != 0 && l != "ctl 3:0:0") << l;
}

TEST_F(FlashManagerTest, ImageBuildModeWorksOnAnErasedImageInMemory) {
    ScratchDir dir;
    dir.Write("one", "\x5A");
    RunResult r = RunProgram({FLASHPROBE_BIN, "-i", "write", "0x1FFFF", dir.File("one"), "read", "0x10000",
                              "0x10001", dir.File("out")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    std::string expected(0x10001, '\xFF');
    expected[0xFFFF] = 0x5A;
    EXPECT_EQ(dir.Read("out"), expected);
}

// Failures: each ends the operation with its code and message, after sending nothing further.
struct FailureCase {
    const char* name;
    const char* fault;
    const char* value;
    std::vector<std::string> probe; // operation
    int code;
    std::string message; // {ctl} and {data} stand for the port's sysfs paths
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

std::string Expand(std::string text) {
    for (auto [key, file] : {std::pair{"{ctl}", "device/optrom_ctl"}, std::pair{"{data}", "device/optrom"}})
        for (size_t at; (at = text.find(key)) != std::string::npos;)
            text.replace(at, std::string(key).size(), SysfsPath(0, file));
    return text;
}

class FlashManagerFailureTest : public FlashManagerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FlashManagerFailureTest, EndsWithCodeAndMessage) {
    const FailureCase& c = GetParam();
    card->Fault(c.fault, c.value);
    std::vector<std::string> args = c.probe;
    if (args[0] == "write")
        args.push_back(Data("data", Pattern(0x30000, 3)));
    else if (args[0] == "read")
        args.push_back(sim.Dir().File("out"));
    RunResult r = Probe(args);
    EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
    EXPECT_EQ(Lines(r.out).back(), "[ERROR] " + Expand(c.message)) << r.out;
    // A short read is noticed only after the chunk's read window is closed: the driver is idle.
    if (c.code == 11) {
        EXPECT_EQ(sim.Trace(0).back(), "ctl 0:0:0");
    }
    // Nothing a failed write touched after the fault is in the flash.
    if (args[0] == "write") {
        EXPECT_EQ(card->ReadFlash(0, 0x40000), before);
    }
}

const std::string kEio = "Input/output error";

INSTANTIATE_TEST_SUITE_P(
    Faults, FlashManagerFailureTest,
    ::testing::Values(
        FailureCase{"ControlOpenRefused",
                    "refuse_open",
                    "optrom_ctl",
                    {"read", "0", "0x100"},
                    7,
                    "File: {ctl} not opened: Permission denied"},
        FailureCase{"DataOpenRefused",
                    "refuse_open",
                    "optrom",
                    {"read", "0", "0x100"},
                    7,
                    "File: {data} not opened: Permission denied"},
        // control writes: 1 "0:0:0" (unchecked), 2 "1:0:100" or "2:0:10000", 3 "3:0:0", ...
        FailureCase{"ReadStartEio",
                    "ctl_eio",
                    "2",
                    {"read", "0", "0x100"},
                    8,
                    "File: {ctl} FileWrite error: " + kEio},
        FailureCase{"CommitEio", "ctl_eio", "3", {"write", "0"}, 8, "File: {ctl} FileWrite error: " + kEio},
        FailureCase{
            "DataWindowEio", "write_eio", "1", {"write", "0"}, 8, "File: {data} FileWrite error: " + kEio},
        FailureCase{"ShortFirstChunk",
                    "short_read",
                    "1",
                    {"read", "0", "0x18000"},
                    11,
                    "Read flash error. Offset:00000000  Size:00010000  read:00008000"},
        FailureCase{"ShortSecondChunk",
                    "short_read",
                    "2",
                    {"read", "0", "0x18000"},
                    11,
                    "Read flash error. Offset:00010000  Size:00008000  read:00004000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlashManagerTest, UncheckedIdleCommandIgnoresItsError) {
    card->Fault("ctl_eio", "1");
    RunResult r = Probe({"read", "0", "0x100", sim.Dir().File("out")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(sim.Trace(0).front(), "ctl 0:0:0 EIO");
    EXPECT_EQ(sim.Dir().Read("out"), before.substr(0, 0x100));
}

// A fault in the middle of a multi-sector write ends it: the sectors before stay written, the
// failing one and those after it are untouched, and no further command reaches the device.
TEST_F(FlashManagerTest, FaultMidWriteKeepsEarlierSectorsAndStops) {
    const std::string data = Pattern(0x30000, 3);
    struct {
        const char* fault;
        const char* value;
        std::string message;
    } cases[] = {
        {"write_eio", "2", "File: {data} FileWrite error: " + kEio},
        {"ctl_eio", "7", "File: {ctl} FileWrite error: " + kEio}, // the commit of the second sector
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Sim one;
        SimAdapter& a = one.AddTanner(0, 1);
        a.WriteFlash(0, before);
        a.Fault(c.fault, c.value);
        one.Dir().Write("data", data);
        RunResult r = one.Run({FLASHPROBE_BIN, "write", "0", one.Dir().File("data")});
        EXPECT_EQ(r.exitCode, 8) << r.out;
        EXPECT_EQ(Lines(r.out).back(), "[ERROR] " + Expand(c.message));
        EXPECT_EQ(a.ReadFlash(0, 0x40000), data.substr(0, kSector) + before.substr(kSector));
        EXPECT_FALSE(HasLine(one.Trace(0), "ctl 2:20000:10000"));
    }
}

TEST_F(FlashManagerTest, PowerCutMidWriteNeverReportsSuccess) {
    const std::string data = Pattern(0x30000, 3);
    card->Fault("power_cut", "2");
    RunResult r = Probe({"write", "0", Data("data", data)});
    EXPECT_EQ(r.exitCode, 137) << r.out;
    EXPECT_EQ(card->ReadFlash(0, 0x40000), data.substr(0, 2 * kSector) + before.substr(2 * kSector));
    EXPECT_EQ(sim.Trace(0).back(), "power-cut");
}

} // namespace

namespace {

// The same through a command of the program: a whole-flash load that fails at its fifth sector
// ends with the failure (or the killed process), never with "Successful.".
TEST(FlashManagerCommandTest, FailedLoadIsNeverReportedAsSuccess) {
    struct {
        const char* fault;
        const char* value;
        int code;
        uint32_t written; // sectors in the flash afterwards
        std::string error;
    } cases[] = {
        {"write_eio", "5", 8, 4, "File: {data} FileWrite error: Input/output error"},
        {"ctl_eio", "19", 8, 4, "File: {ctl} FileWrite error: Input/output error"}, // commit of sector 5
        {"power_cut", "5", 137, 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Sim sim;
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
        SimAdapter& card = sim.AddTanner(0, 1);
        card.Fault(c.fault, c.value);
        const std::string image = WithFamilyFlt(Pattern(card.FlashSize(), 11), eAdapter_Tanner);
        sim.Dir().Write("image.bin", image);
        RunResult r = sim.Tarn({"/TNR", "/FWR=image.bin"});
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_EQ(r.out.find("Successful."), std::string::npos) << r.out;
        if (!c.error.empty()) {
            std::vector<std::string> lines = Lines(r.out);
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[lines.size() - 2], "Loading the entire flash ... [ERROR] " + Expand(c.error));
            EXPECT_EQ(lines.back(), "Loading the entire flash Failed!!");
        }
        const uint32_t n = c.written * kSector;
        EXPECT_TRUE(card.ReadFlash(0, n) == image.substr(0, n));
        EXPECT_TRUE(card.ReadFlash(n, kSector) == std::string(kSector, '\xFF'));
    }
}

// /OPT=w: a load command reads what it needs (here the partial sector of the descriptor table),
// reports success and leaves the adapter's flash as it was: no write window, no data, no commit.
TEST(FlashManagerCommandTest, NoWriteLoadReadsButWritesNothing) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& card = sim.AddTanner(0, 1);
    const std::string before = Pattern(0x40000, 21);
    card.WriteFlash(0x3E0000, before);

    RunResult r = sim.Tarn({"0", "/TNR", "/OPT=w", "/FDL"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "Successful.")) << r.out;
    const std::vector<std::string> trace = sim.Trace(0);
    EXPECT_TRUE(HasLine(trace, "ctl 1:3F0000:10000")) << "the sector around the table is read";
    EXPECT_EQ(CountCtl(trace, "2:"), 0u);
    for (const auto& l : trace)
        EXPECT_TRUE(l.rfind("write", 0) != 0 && l != "ctl 3:0:0") << l;
    EXPECT_TRUE(card.ReadFlash(0x3E0000, 0x40000) == before);
}

} // namespace
