// The adapter emulator itself: its files, the control protocol from the driver's side, every
// refusal, every injected fault and the clean end of a run. Driven with shell tools under tarnsim:
// `dd` makes one write(2) per block and reports the system error text of a failed write or open.
#include "support/sim.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace {

// Shell helpers for host 0 (H0) and host 1 (H1):
//   ctl TEXT [HOST]    writes printf(TEXT) to optrom_ctl, prints "TEXT: ok" or "TEXT: <error text>"
//   put FILE BS [HOST] writes FILE to optrom in blocks of BS bytes, prints "put FILE: ok|<error>"
//   get N [HOST]       reads up to N bytes of optrom, prints their number
const char *kShellHelpers = R"(
D0=/sys/class/scsi_host/host0/device; D1=/sys/class/scsi_host/host1/device
ctl() { d=${2:-0}; eval "f=\$D$d/optrom_ctl"
  if r=$(printf "$1" | dd of="$f" bs=1k status=none 2>&1); then r=ok; fi; printf '%s: %s\n' "$1" "${r##*: }"; }
put() { d=${3:-0}; eval "f=\$D$d/optrom"
  if r=$(dd if="$1" of="$f" bs="$2" status=none 2>&1); then r=ok; fi; printf 'put %s: %s\n' "$1" "${r##*: }"; }
get() { d=${2:-0}; eval "f=\$D$d/optrom"; head -c "$1" "$f" | wc -c; }
)";

std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>((i * 7 + seed * 31 + (i >> 8)) & 0xFF);
    return s;
}

class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    // Runs a shell script (after the helpers) under the emulator.
    RunResult Shell(const std::string &script) {
        return sim.Run({"sh", "-c", std::string(kShellHelpers) + script});
    }
    // Two hosts (0 and 1) on one 47xx card.
    SimAdapter &Card() { return sim.AddTanner(0, 2); }

    Sim sim;
};

TEST_F(SimTest, ServesTheTextFilesOfEveryHost) {
    SimAdapter &card = sim.AddTanner(3, 2);
    card.FlashPart(0x20, 0xBA18);
    SimPort &odd = card.AddPort(1023, 0x4702);
    odd.isp = 0x4707;
    odd.vid = 0x1234;
    odd.rev = 2;
    odd.pciSynopsis = "prt:09 whatever the driver says";
    RunResult r =
        sim.Run({"sh", "-c",
                 "ls /sys/class/scsi_host /sys/class/scsi_host/host3 /sys/class/scsi_host/host3/device;"
                 "cd /sys/class/scsi_host; cat host3/isp_name host4/device/pci_synopsis host4/model_name "
                 "host4/model_desc host1023/isp_name host1023/device/pci_synopsis host1023/model_name"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                "/sys/class/scsi_host:",
                                "host1023",
                                "host3",
                                "host4",
                                "",
                                "/sys/class/scsi_host/host3:",
                                "device",
                                "isp_name",
                                "model_desc",
                                "model_name",
                                "",
                                "/sys/class/scsi_host/host3/device:",
                                "optrom",
                                "optrom_ctl",
                                "pci_synopsis",
                                "ISP4701",
                                "prt:01 slt:03 fun:01 id(1F5C,4701) ssid(1F5C,0100) rev:01 part(20,BA18)",
                                "VT4701-Q",
                                "Veltro quad-port 32Gb Fibre Channel adapter",
                                "ISP4707",
                                "prt:09 whatever the driver says",
                                ""}));
}

TEST_F(SimTest, SynopsisDefaultsFollowThePortPosition) {
    SimAdapter &card = sim.AddAdapter("r4r");
    card.AddPort(7, 0x6101);
    card.AddPort(8, 0x6101).ssvid = 0x1028;
    RunResult r = sim.Run({"cat", SysfsPath(7, "device/pci_synopsis"), SysfsPath(8, "device/pci_synopsis")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                "prt:00 slt:00 fun:00 id(1F5C,6101) ssid(1F5C,0000) rev:01 part(C2,2017)",
                                "prt:01 slt:00 fun:01 id(1F5C,6101) ssid(1028,0000) rev:01 part(C2,2017)"}));
}

TEST_F(SimTest, CreatesErasedFlashOfTheFamilySizeAndKeepsAnExistingOne) {
    SimAdapter &big = sim.AddAdapter("vesna");
    big.AddPort(0, 0x6401);
    SimAdapter &mid = sim.AddAdapter("r4r");
    mid.AddPort(1, 0x6101);
    SimAdapter &small = sim.AddAdapter("m8");
    small.AddPort(2, 0x4101);
    sim.Dir().Write("card1.bin", std::string(0x800000, 'A'));
    ASSERT_EQ(sim.Run({"true"}).exitCode, 0);
    EXPECT_EQ(sim.Dir().Read("card0.bin"), std::string(0x1000000, '\xFF'));
    EXPECT_EQ(sim.Dir().Read("card1.bin"), std::string(0x800000, 'A'));
    EXPECT_EQ(sim.Dir().Read("card2.bin"), std::string(0x200000, '\xFF'));
}

TEST_F(SimTest, ReadWindowDeliversFlashBytesUntilIdle) {
    SimAdapter &card = Card();
    std::string data = Pattern(0x10000, 1);
    card.WriteFlash(0x7F0000, data);
    card.WriteFlash(0xFFFFF0, Pattern(0x10, 2));
    RunResult r = Shell(R"(
ctl '1:7F0000:10000\0'; head -c 65536 $D0/optrom > a.bin; get 70000   # a second open reads the window again
ctl '0:0:0\0'; get 100                                                # idle: nothing
ctl '1:7f0010:20\0'; get 100                                          # lower case, a window of 32 bytes
ctl '0:0:0\n'; ctl '1:FFFFF0:10'; head -c 16 $D0/optrom > b.bin; ctl '0:0:0'
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"1:7F0000:10000\\0: ok", "65536", "0:0:0\\0: ok", "0",
                                                      "1:7f0010:20\\0: ok", "32", "0:0:0\\n: ok",
                                                      "1:FFFFF0:10: ok", "0:0:0: ok"}));
    EXPECT_EQ(sim.Dir().Read("a.bin"), data);
    EXPECT_EQ(sim.Dir().Read("b.bin"), Pattern(0x10, 2));
}

TEST_F(SimTest, WriteWindowAssemblesPiecesAndCommitsToTheSharedFlash) {
    SimAdapter &card = Card();
    std::string two = Pattern(0x20000, 3);
    sim.Dir().Write("two.bin", two);
    sim.Dir().Write("one.bin", two.substr(0, 0x10000));
    RunResult r = Shell(R"(
ctl '0:0:0\0'; ctl '2:30000:20000\0'; put two.bin 4096; ctl '3:0:0\0'; ctl '0:0:0\0'
ctl '2:FF0000:10000\0'; put one.bin 65536; ctl '0:0:0\0'       # dropped: no commit
ctl '1:30000:20000\0' 1; head -c 131072 $D1/optrom > back.bin    # the other host sees the same flash
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"0:0:0\\0: ok", "2:30000:20000\\0: ok", "put two.bin: ok",
                                        "3:0:0\\0: ok", "0:0:0\\0: ok", "2:FF0000:10000\\0: ok",
                                        "put one.bin: ok", "0:0:0\\0: ok", "1:30000:20000\\0: ok"}));
    EXPECT_EQ(card.ReadFlash(0x30000, 0x20000), two);
    EXPECT_EQ(sim.Dir().Read("back.bin"), two);
    EXPECT_EQ(card.ReadFlash(0x20000, 0x10000), std::string(0x10000, '\xFF'));
    EXPECT_EQ(card.ReadFlash(0xFF0000, 0x10000), std::string(0x10000, '\xFF'));
}

TEST_F(SimTest, TraceRecordsEveryCommandAndTransfer) {
    Card();
    sim.Dir().Write("one.bin", Pattern(0x10000, 4));
    RunResult r = Shell(R"(
ctl '0:0:0\0'; ctl '2:10000:10000\0'; put one.bin 32768; ctl '3:0:0\0'; ctl '0:0:0\0'
ctl '1:10000:100\0' 1; get 256 1 >/dev/null; ctl '3:0:0\0' 1; ctl '1:2 3\0' 1; ctl '0:0:0' 1
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(sim.Trace(), (std::vector<std::string>{
                               "host0 ctl 0:0:0", "host0 ctl 2:10000:10000", "host0 write 10000 8000",
                               "host0 write 18000 8000", "host0 ctl 3:0:0", "host0 ctl 0:0:0",
                               "host1 ctl 1:10000:100", "host1 read 10000 100", "host1 ctl 3:0:0 EINVAL",
                               "host1 ctl 1:2\\x203 EINVAL", "host1 ctl 0:0:0"}));
    EXPECT_EQ(sim.Trace(1).front(), "ctl 1:10000:100");
}

// Every refusal of the protocol, in sequences that start from idle. A refused command changes
// nothing: the command after it sees the state before it.
TEST_F(SimTest, RefusesEveryMalformedOrMisplacedRequest) {
    Card();
    sim.Dir().Write("one.bin", Pattern(0x10000, 5));
    sim.Dir().Write("half.bin", Pattern(0x8000, 5));
    sim.Dir().Write("two.bin", Pattern(0x20000, 5));
    RunResult r = Shell(R"(
for c in '\0' '4:0:0' '1:0' '1:0:10:5' '1:0x0:10' '1:0:1g' '1: 0:10' '1:0:10 ' ' 1:0:10' '1:123456789:1' \
         '0:0:1' '0:1:0' '3:1:0' '3:0:1' '1:0:10\0x' '10:0:10' '1;0;10' '1:0:-1'; do ctl "$c"; done
ctl '1:0:0'; ctl '1:FFFFFF:2'; ctl '1:1000000:1'; ctl '1:FFFFFFFF:2'; ctl '2:1000000:10000'; ctl '2:0:1010000'
ctl '2:8000:10000'; ctl '2:0:8000'; ctl '2:0:0'; ctl '2:0:18000'
ctl '3:0:0'; put one.bin 65536; get 10
ctl '1:0:10'; ctl '1:0:10'; ctl '2:0:10000'; ctl '3:0:0'; put one.bin 65536; ctl '0:0:0'
ctl '2:0:10000'; get 10; ctl '1:0:10'; ctl '2:0:10000'; put half.bin 4096; ctl '3:0:0'; ctl '0:0:0'
ctl '2:0:10000'; put two.bin 65536; ctl '3:0:0'; ctl '2:0:10000'; ctl '1:0:10'; ctl '3:0:0'; put one.bin 65536
ctl '0:0:0'; ctl '1:FFFFF0:10'
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string inval = "Invalid argument";
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{
                  // malformed
                  "\\0: " + inval, "4:0:0: " + inval, "1:0: " + inval, "1:0:10:5: " + inval,
                  "1:0x0:10: " + inval, "1:0:1g: " + inval, "1: 0:10: " + inval, "1:0:10 : " + inval,
                  " 1:0:10: " + inval, "1:123456789:1: " + inval, "0:0:1: " + inval, "0:1:0: " + inval,
                  "3:1:0: " + inval, "3:0:1: " + inval, "1:0:10\\0x: " + inval, "10:0:10: " + inval,
                  "1;0;10: " + inval, "1:0:-1: " + inval,
                  // ranges: empty or beyond the 16 MiB flash; write windows of whole sectors only
                  "1:0:0: " + inval, "1:FFFFFF:2: " + inval, "1:1000000:1: " + inval,
                  "1:FFFFFFFF:2: " + inval, "2:1000000:10000: " + inval, "2:0:1010000: " + inval,
                  "2:8000:10000: " + inval, "2:0:8000: " + inval, "2:0:0: " + inval, "2:0:18000: " + inval,
                  // idle: no commit, no data write, no data
                  "3:0:0: " + inval, "put one.bin: " + inval, "0",
                  // in a read window: no second start, no commit, no data write
                  "1:0:10: ok", "1:0:10: " + inval, "2:0:10000: " + inval, "3:0:0: " + inval,
                  "put one.bin: " + inval, "0:0:0: ok",
                  // in a write window: no data to read, no new start, no commit before all is written
                  "2:0:10000: ok", "0", "1:0:10: " + inval, "2:0:10000: " + inval, "put half.bin: ok",
                  "3:0:0: " + inval, "0:0:0: ok",
                  // writing beyond the window; after a commit only 0:0:0
                  "2:0:10000: ok", "put two.bin: " + inval, "3:0:0: ok", "2:0:10000: " + inval,
                  "1:0:10: " + inval, "3:0:0: " + inval, "put one.bin: " + inval,
                  // and the state is sound afterwards
                  "0:0:0: ok", "1:FFFFF0:10: ok"}));
    // Only the one complete window was committed: the first half of two.bin at sector 0.
    EXPECT_EQ(sim.Dir().Read("card0.bin").substr(0, 0x20000),
              Pattern(0x20000, 5).substr(0, 0x10000) + std::string(0x10000, '\xFF'));
}

} // namespace
