// The adapter emulator itself: its files, the control protocol from the driver's side, every
// refusal, every injected fault and the clean end of a run. Driven with shell tools under tarnsim:
// `dd` makes one write(2) per block and reports the system error text of a failed write or open.
#include "support/sim.h"
#include "support/tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Shell helpers for host 0 and host 1 (data folders D0, D1):
//   ctl TEXT [HOST]    writes printf(TEXT) to optrom_ctl, prints "TEXT: ok" or "TEXT: <error text>"
//   put FILE BS [HOST] writes FILE to optrom in blocks of BS bytes, prints "put FILE: ok|<error>"
//   get N [HOST]       reads up to N bytes of optrom, prints their number
const char* kShellHelpers = R"(
D0=/sys/class/scsi_host/host0/device; D1=/sys/class/scsi_host/host1/device
ctl() { d=${2:-0}; eval "f=\$D$d/optrom_ctl"
  if r=$(printf "$1" | dd of="$f" bs=1k status=none 2>&1); then r=ok; fi; printf '%s: %s\n' "$1" "${r##*: }"; }
put() { d=${3:-0}; eval "f=\$D$d/optrom"
  if r=$(dd if="$1" of="$f" bs="$2" status=none 2>&1); then r=ok; fi; printf 'put %s: %s\n' "$1" "${r##*: }"; }
get() { d=${2:-0}; eval "f=\$D$d/optrom"; head -c "$1" "$f" | wc -c; }
)";

// Byte strings compared without printing megabytes: the first difference is reported.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
    // Equal strings pass at once; only a mismatch pays for the scan below.
    if (actual == expected) return ::testing::AssertionSuccess();
    // After the loop, i is the length of the common prefix. When one string is a prefix of the
    // other, i is the shorter size, so a 0x8000-byte result against 0x10000 expected bytes reports
    // offset 0x8000.
    size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i])
        i++;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at offset 0x" << std::hex << i;
}

// Deterministic bytes that depend only on offset and seed, so Pattern(0x10000, s) equals the first
// 0x10000 bytes of Pattern(0x20000, s). The i >> 8 term keeps 256-byte blocks from repeating: for
// seed 1, offset 0 gives 0x1F and offset 0x100 gives 0x20, since 0x100 * 7 alone wraps to 0.
std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; i++)
        s[i] = static_cast<char>((i * 7 + seed * 31 + (i >> 8)) & 0xFF);
    return s;
}

// Every test builds its adapters on its own Sim, which starts the emulator only when a run is
// made.
class SimTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    // Runs a shell script (after the helpers) under the emulator.
    RunResult Shell(const std::string& script) {
        // The helper functions are prepended so that scripts can call ctl, put and get directly.
        return sim.Run({"sh", "-c", std::string(kShellHelpers) + script});
    }
    // Two hosts (0 and 1) on one 47xx card.
    SimAdapter& Card() { return sim.AddTanner(0, 2); }

    Sim sim;
};

// Hosts 3 and 4 are on the 47xx card and host 1023 is added to it. The directory list comes out
// sorted by name, so host1023 precedes host3. Host 1023's isp value gives ISP4B07 instead of its
// did, and its own pciSynopsis text replaces the composed line verbatim. The final empty line is
// host 1023's model_name, which was never set.
TEST_F(SimTest, ServesTheTextFilesOfEveryHost) {
    SimAdapter& card = sim.AddTanner(3, 2);
    card.FlashPart(0x20, 0xBA18);
    SimPort& odd = card.AddPort(1023, 0x4B02);
    odd.isp = 0x4B07;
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
                                "ISP4B01",
                                "prt:01 slt:03 fun:01 id(1F5C,4B01) ssid(1F5C,0100) rev:01 part(20,BA18)",
                                "VT4B01-Q",
                                "Veltro quad-port 32Gb Fibre Channel adapter",
                                "ISP4B07",
                                "prt:09 whatever the driver says",
                                ""}));
}

// The synopsis fields come from the port's position on its card (prt and fun 00, 01), the card's
// slot and the family's flash part (C2,2017 for r4r, 01,0214 for m8). A port's ssvid replaces 1F5C
// in ssid only. The unslotted m8 card is the second adapter and so gets slt 01.
TEST_F(SimTest, SynopsisDefaultsFollowThePortPosition) {
    SimAdapter& card = sim.AddAdapter("r4r");
    card.AddPort(7, 0x6101);
    card.AddPort(8, 0x6101).ssvid = 0x1028;
    // Each adapter is a card in a slot of its own: by default its position, else its slt, which
    // a port's own slt overrides.
    sim.AddAdapter("m8").AddPort(9, 0x4101);
    SimAdapter& slotted = sim.AddAdapter("m8").Slot(0x0A);
    slotted.AddPort(10, 0x4101);
    slotted.AddPort(11, 0x4101).slt = 0x0B;
    RunResult r = sim.Run({"cat", SysfsPath(7, "device/pci_synopsis"), SysfsPath(8, "device/pci_synopsis"),
                           SysfsPath(9, "device/pci_synopsis"), SysfsPath(10, "device/pci_synopsis"),
                           SysfsPath(11, "device/pci_synopsis")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                "prt:00 slt:00 fun:00 id(1F5C,6101) ssid(1F5C,0000) rev:01 part(C2,2017)",
                                "prt:01 slt:00 fun:01 id(1F5C,6101) ssid(1028,0000) rev:01 part(C2,2017)",
                                "prt:00 slt:01 fun:00 id(1F5C,4101) ssid(1F5C,0000) rev:01 part(01,0214)",
                                "prt:00 slt:0A fun:00 id(1F5C,4101) ssid(1F5C,0000) rev:01 part(01,0214)",
                                "prt:01 slt:0B fun:01 id(1F5C,4101) ssid(1F5C,0000) rev:01 part(01,0214)"}));
}

// A process looking itself up in /proc by its process id (as the leak checker of the sanitizer
// builds does) finds its own entry, not that of a host process with the same number.
TEST_F(SimTest, CommandSeesItsOwnProcessesInProc) {
    // $$ is the shell's process id as seen under the emulator, so the status read back must be
    // that shell's own.
    sim.AddTanner();
    RunResult r = sim.Run({"sh", "-c", "grep '^Name:' /proc/$$/status"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Name:\tsh\n");
}

// Flash files are named after the adapter's position (card0.bin, ...) and are made by starting any
// command. Each new file is erased to 0xFF in its family's size (16 MiB vesna, 8 MiB r4r, 2 MiB
// m8). The existing card1.bin of 'A' bytes is left as it was.
TEST_F(SimTest, CreatesErasedFlashOfTheFamilySizeAndKeepsAnExistingOne) {
    SimAdapter& big = sim.AddAdapter("vesna");
    big.AddPort(0, 0x6401);
    SimAdapter& mid = sim.AddAdapter("r4r");
    mid.AddPort(1, 0x6101);
    SimAdapter& small = sim.AddAdapter("m8");
    small.AddPort(2, 0x4101);
    sim.Dir().Write("card1.bin", std::string(0x800000, 'A'));
    ASSERT_EQ(sim.Run({"true"}).exitCode, 0);
    EXPECT_TRUE(SameBytes(sim.Dir().Read("card0.bin"), std::string(0x1000000, '\xFF')));
    EXPECT_TRUE(SameBytes(sim.Dir().Read("card1.bin"), std::string(0x800000, 'A')));
    EXPECT_TRUE(SameBytes(sim.Dir().Read("card2.bin"), std::string(0x200000, '\xFF')));
}

// The ctl helper echoes its argument through %s, so the expected lines show "\0" as typed, while
// the write itself goes through printf and sends a NUL. The window caps reads, so asking 70000
// bytes yields 65536. Closing and reopening optrom rereads the same window until 0:0:0. Hex is
// accepted in either case, and the terminator may be \0, \n or none. FFFFF0 plus 0x10 ends exactly
// at the end of the flash.
TEST_F(SimTest, ReadWindowDeliversFlashBytesUntilIdle) {
    SimAdapter& card = Card();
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
    EXPECT_TRUE(SameBytes(sim.Dir().Read("a.bin"), data));
    EXPECT_TRUE(SameBytes(sim.Dir().Read("b.bin"), Pattern(0x10, 2)));
}

// Sixteen 4096-byte writes fill the 0x20000 window at 0x30000, and only 3:0:0 stores it. The
// window at FF0000 goes idle without a commit and leaves the flash erased. Host 1 reads back what
// host 0 committed because both ports share the card's flash. The sector at 0x20000, below the
// window, stays erased.
TEST_F(SimTest, WriteWindowAssemblesPiecesAndCommitsToTheSharedFlash) {
    SimAdapter& card = Card();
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
    EXPECT_TRUE(SameBytes(card.ReadFlash(0x30000, 0x20000), two));
    EXPECT_TRUE(SameBytes(sim.Dir().Read("back.bin"), two));
    EXPECT_TRUE(SameBytes(card.ReadFlash(0x20000, 0x10000), std::string(0x10000, '\xFF')));
    EXPECT_TRUE(SameBytes(card.ReadFlash(0xFF0000, 0x10000), std::string(0x10000, '\xFF')));
}

// Pieces in any order, overlapping (the later bytes win): a commit waits for the last gap to be
// filled, and a piece that closes a gap joins the parts on both sides.
TEST_F(SimTest, WriteWindowPiecesInAnyOrderCommitOnlyWithoutGaps) {
    // The window at 0x40000 holds eight 16 KiB pieces. a gives pieces 6-7 and then 0-1, and b then
    // gives 1-2, overwriting piece 1. The commit is refused while pieces 3-5 are missing; a's
    // pieces 3-5 close that gap and the second commit succeeds. The result is a's piece 0, b's
    // pieces 1-2 and a's pieces 3-7, matching the expected byte ranges 0-0x4000, 0x4000-0xC000 and
    // 0xC000 on.
    SimAdapter& card = Card();
    std::string a = Pattern(0x20000, 6), b = Pattern(0x20000, 7);
    sim.Dir().Write("a.bin", a);
    sim.Dir().Write("b.bin", b);
    RunResult r = Shell(R"(
piece() { dd if="$1" of=$D0/optrom bs=16k skip="$2" seek="$2" count="$3" conv=notrunc status=none && echo piece; }
ctl '2:40000:20000\0'; piece a.bin 6 2; piece a.bin 0 2; piece b.bin 1 2; ctl '3:0:0\0'
piece a.bin 3 3; ctl '3:0:0\0'; ctl '0:0:0\0'
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"2:40000:20000\\0: ok", "piece", "piece", "piece",
                                                      "3:0:0\\0: Invalid argument", "piece", "3:0:0\\0: ok",
                                                      "0:0:0\\0: ok"}));
    EXPECT_TRUE(SameBytes(card.ReadFlash(0x40000, 0x20000),
                          a.substr(0, 0x4000) + b.substr(0x4000, 0x8000) + a.substr(0xC000)));
}

// Trace lines give the offset and length in hex without terminators. The 0x10000 file written in
// 32 KiB blocks appears as two writes (10000 8000 and 18000 8000), and the 256-byte read as "read
// 10000 100". Refused commands are traced with EINVAL, and the space in "1:2 3" is shown as \x20.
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
    // Trace(host) holds that host's lines without the "hostN " prefix.
    EXPECT_EQ(sim.Trace(1).front(), "ctl 1:10000:100");
}

// Two cards driven at the same time by two shell loops, each writing sectors to its own card and
// reading them back. Every card keeps its flash, its protocol state and its trace: the card's own
// trace holds exactly its sequence, and the run's trace, shared by both, the same lines per host.
TEST_F(SimTest, TwoCardsServedAtOnceKeepTheirFlashAndTraces) {
    // OwnTrace gives each card a trace of its own beside the shared one. Sectors 1 to 24 are
    // written, so sector 0 stays erased, which is checked below. The seeds c * 100 + i differ for
    // every card and sector.
    SimAdapter* cards[2] = {&sim.AddTanner(0, 1).OwnTrace(), &sim.AddTanner(1, 1).OwnTrace()};
    const int kSectors = 24;
    for (int c = 0; c < 2; c++)
        for (int i = 1; i <= kSectors; i++)
            sim.Dir().Write("s" + std::to_string(c) + "_" + std::to_string(i) + ".bin",
                            Pattern(0x10000, static_cast<unsigned>(c * 100 + i)));
    // Each pass writes a sector at i * 0x10000, then reads it back through a read window and
    // compares it with cmp. Only a mismatch prints a line, so the output holds the helper's lines
    // and any "differs".
    RunResult r = Shell(R"(
loop() { c=$1
  for i in $(seq 1 )" + std::to_string(kSectors) +
                        R"(); do
    s=$(printf '%X' $((i * 65536)))
    ctl '0:0:0\0' $c; ctl "2:$s:10000\0" $c; put s${c}_$i.bin 65536 $c; ctl '3:0:0\0' $c; ctl '0:0:0\0' $c
    ctl "1:$s:10000\0" $c
    eval "d=\$D$c"
    dd if="$d/optrom" bs=65536 count=1 status=none | cmp -s - s${c}_$i.bin || echo "card $c sector $i differs"
  done
  ctl '0:0:0\0' $c
}
loop 0 > out0.txt & loop 1 > out1.txt & wait
cat out0.txt out1.txt
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.find("differs"), std::string::npos) << r.out;
    // This proves that card 1's loop reached its last sector, so both loops ran to the end.
    EXPECT_NE(r.out.find("put s1_24.bin: ok"), std::string::npos) << r.out;
    for (int c = 0; c < 2; c++) {
        std::vector<std::string> expected;
        std::string flash = cards[c]->ReadFlash();
        for (int i = 1; i <= kSectors; i++) {
            char hex[16];
            // %X matches the shell's printf '%X': upper-case hex without leading zeros, e.g.
            // sector 16 is 100000.
            snprintf(hex, sizeof hex, "%X", i * 0x10000);
            const std::string s = hex, h = "host" + std::to_string(c) + " ";
            // The seven trace lines of one pass, in the order the loop issues them.
            const std::vector<std::string> sequence = {
                "ctl 0:0:0", "ctl 2:" + s + ":10000", "write " + s + " 10000", "ctl 3:0:0",
                "ctl 0:0:0", "ctl 1:" + s + ":10000", "read " + s + " 10000"};
            for (const std::string& line : sequence)
                expected.push_back(h + line);
            EXPECT_TRUE(SameBytes(flash.substr(static_cast<size_t>(i) * 0x10000, 0x10000),
                                  Pattern(0x10000, static_cast<unsigned>(c * 100 + i))))
                << "card " << c << " sector " << i;
        }
        // The idle command the loop sends after its last sector.
        expected.push_back("host" + std::to_string(c) + " ctl 0:0:0");
        EXPECT_EQ(cards[c]->Trace(), expected) << "card " << c;
        // The shared trace filtered by host drops the prefix, so it is restored before comparing
        // with the card's own trace.
        std::vector<std::string> shared;
        for (const auto& line : sim.Trace(c))
            shared.push_back("host" + std::to_string(c) + " " + line);
        EXPECT_EQ(shared, expected) << "card " << c;
        EXPECT_TRUE(SameBytes(flash.substr(0, 0x10000), std::string(0x10000, '\xFF')));
    }
    // Each card logs 7 lines per sector plus the final idle: 2 * (7 * 24 + 1) = 338 lines in the
    // shared trace.
    EXPECT_EQ(sim.Trace().size(), 2 * (7 * kSectors + 1u));
}

// Two tarn processes writing the whole flash of two cards at the same time: both flashes end up
// holding the image, and each card's trace is exactly one card's whole-flash write, sector after
// sector, with nothing of the other card in it.
TEST_F(SimTest, TwoProgramsWriteTwoCardsAtOnce) {
    // Each tarn run selects one port, and therefore one card, and loads the same image into the
    // whole flash.
    SimAdapter* cards[2] = {&sim.AddTanner(0, 1).OwnTrace(), &sim.AddTanner(1, 1).OwnTrace()};
    const std::string image = WithFamilyFlt(Pattern(cards[0]->FlashSize(), 9), eAdapter_Tanner);
    sim.Dir().Write("image.bin", image);
    const std::string tarn = TarnBinary();
    // wait $a && wait $b makes the script fail if either run fails.
    RunResult r = sim.Run({"sh", "-c",
                           tarn + " 0 /TNR /S /FWR=image.bin > out0.txt & a=$!; " + tarn +
                               " 1 /TNR /S /FWR=image.bin > out1.txt & b=$!; wait $a && wait $b"});
    // On failure, both programs' outputs are printed to show which card went wrong.
    ASSERT_EQ(r.exitCode, 0) << sim.Dir().Read("out0.txt") << sim.Dir().Read("out1.txt");
    for (int c = 0; c < 2; c++) {
        EXPECT_TRUE(SameBytes(cards[c]->ReadFlash(), image)) << "card " << c;
        std::vector<std::string> expected;
        const std::string h = "host" + std::to_string(c) + " ";
        // The expected trace writes every 64 KiB sector once, in rising order, each in five steps:
        // idle, open a write window, one whole-sector write, commit, idle.
        for (uint32_t offset = 0; offset < cards[c]->FlashSize(); offset += 0x10000) {
            char hex[16];
            snprintf(hex, sizeof hex, "%X", offset);
            const std::string s = hex;
            for (const std::string& line : std::vector<std::string>{
                     "ctl 0:0:0", "ctl 2:" + s + ":10000", "write " + s + " 10000", "ctl 3:0:0", "ctl 0:0:0"})
                expected.push_back(h + line);
        }
        EXPECT_EQ(cards[c]->Trace(), expected) << "card " << c;
    }
}

// Every refusal of the protocol, in sequences that start from idle. A refused command changes
// nothing: the command after it sees the state before it.
TEST_F(SimTest, RefusesEveryMalformedOrMisplacedRequest) {
    // The expected lines run in the same order as the commands. A command must be one digit 0-3, a
    // colon, hex without 0x or sign, a colon, hex, and at most one trailing \0 with nothing after
    // it. 0 and 3 take only 0:0. Read windows need a nonzero length inside the 16 MiB flash
    // (FFFFFF plus 2 passes the end). Write windows need a sector-aligned start and a length made
    // of whole 0x10000 sectors. Each state accepts only its own next steps.
    Card();
    sim.Dir().Write("one.bin", Pattern(0x10000, 5));
    sim.Dir().Write("half.bin", Pattern(0x8000, 5));
    sim.Dir().Write("two.bin", Pattern(0x20000, 5));
    RunResult r = Shell(R"(
for c in '\0' '4:0:0' '1:0' '1:0:10:5' '1:0x0:10' '1:0:1g' '1: 0:10' '1:0:10 ' ' 1:0:10' '1:100000000:10' \
         '0:0:1' '0:1:0' '3:1:0' '3:0:1' '1:0:10\0x' '10:0:10' '1;0;10' '1:0:-1'; do ctl "$c"; done
ctl '1:0:0'; ctl '1:FFFFFF:2'; ctl '1:1000000:1'; ctl '1:FFFFFFFF:2'; ctl '2:1000000:10000'; ctl '2:0:1010000'
ctl '2:8000:10000'; ctl '2:0:8000'; ctl '2:0:0'; ctl '2:0:18000'
ctl '3:0:0'; put one.bin 65536; get 10
ctl '1:0:10'; ctl '1:0:10'; ctl '2:0:10000'; ctl '3:0:0'; put one.bin 65536; ctl '0:0:0'
ctl '2:0:10000'; get 10; ctl '1:0:10'; ctl '2:0:10000'; put half.bin 4096; ctl '3:0:0'; ctl '0:0:0'
ctl '2:0:10000'; put two.bin 65536; ctl '3:0:0'; ctl '2:0:10000'; ctl '1:0:10'; ctl '3:0:0'; put one.bin 65536
ctl '0:0:0'; ctl '1:FFFFF0:10'
)");
    // put two.bin fills the window with its first 64 KiB block and fails on the second, yet the
    // filled window still commits. After that commit, only 0:0:0 is accepted.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string inval = "Invalid argument";
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{
                  // malformed
                  "\\0: " + inval, "4:0:0: " + inval, "1:0: " + inval, "1:0:10:5: " + inval,
                  "1:0x0:10: " + inval, "1:0:1g: " + inval, "1: 0:10: " + inval, "1:0:10 : " + inval,
                  " 1:0:10: " + inval, "1:100000000:10: " + inval, "0:0:1: " + inval, "0:1:0: " + inval,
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
    EXPECT_TRUE(SameBytes(sim.Dir().Read("card0.bin").substr(0, 0x20000),
                          Pattern(0x20000, 5).substr(0, 0x10000) + std::string(0x10000, '\xFF')));
}

// Counted faults count over all hosts of the adapter.
TEST_F(SimTest, ShortReadCutsTheCountedReadWindowInHalf) {
    // Fault "2" hits the second read window opened on the card, which here is host 1's. Each of
    // its reads yields half, 32768 of 65536, and a second open of it yields half again. The third
    // window is whole.
    Card().Fault("short_read", "2");
    RunResult r = Shell(R"(
ctl '1:0:10000'; get 65536; ctl '0:0:0'; ctl '1:0:10000' 1; get 65536 1; get 65536 1; ctl '0:0:0' 1
ctl '1:0:10000'; get 65536; ctl '0:0:0'
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"1:0:10000: ok", "65536", "0:0:0: ok", "1:0:10000: ok", "32768",
                                        "32768", "0:0:0: ok", "1:0:10000: ok", "65536", "0:0:0: ok"}));
    // With "all", every window is cut: the 7-byte window at 0x10 yields 3 bytes, 7 halved and
    // rounded down.
    SimAdapter& every = sim.AddAdapter("tanner").Fault("short_read", "all");
    every.AddPort(5, 0x4B01);
    r = sim.Run({"sh", "-c",
                 "printf '1:10:7' > " + SysfsPath(5, "device/optrom_ctl") + "; head -c 99 " +
                     SysfsPath(5, "device/optrom") + " | wc -c"});
    EXPECT_EQ(r.out, "3\n");
}

TEST_F(SimTest, ControlWriteFaultFailsWithEioAndCarriesNothingOut) {
    // The third control write on the card, counting both hosts, is host 1's 0:0:0, and it fails
    // with EIO. Because it took no effect, host 1's read window remains, and 2:0:10000 is refused
    // until a later 0:0:0 goes through.
    Card().Fault("ctl_eio", "3");
    RunResult r = Shell(R"(
ctl '0:0:0'; ctl '1:0:10' 1; ctl '0:0:0' 1; ctl '2:0:10000' 1; ctl '0:0:0' 1; ctl '2:0:10000' 1
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"0:0:0: ok", "1:0:10: ok", "0:0:0: Input/output error",
                                        "2:0:10000: Invalid argument", "0:0:0: ok", "2:0:10000: ok"}));
    EXPECT_EQ(sim.Trace(1)[1], "ctl 0:0:0 EIO");
}

// Counted by kind: the second commit and the third idle command of the adapter, whichever host.
TEST_F(SimTest, ControlKindFaultFailsTheCountedCommandOfItsKind) {
    // Fault returns the adapter, so several faults can be chained. "3 2" fails the second commit
    // and "0 3" the third idle command, whichever host sends them; host 0's commit and two idles
    // count toward both. After the failed idle, a repeated 0:0:0 succeeds, and host 0 goes on
    // normally.
    SimAdapter& card = Card().Fault("ctl_kind_eio", "3 2").Fault("ctl_kind_eio", "0 3");
    sim.Dir().Write("one.bin", Pattern(0x10000, 6));
    RunResult r = Shell(R"(
ctl '0:0:0'; ctl '2:0:10000'; put one.bin 65536; ctl '3:0:0'; ctl '0:0:0'
ctl '2:10000:10000' 1; put one.bin 65536 1; ctl '3:0:0' 1; ctl '0:0:0' 1; ctl '0:0:0' 1
ctl '1:0:10'; ctl '0:0:0'
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out), (std::vector<std::string>{
                                "0:0:0: ok", "2:0:10000: ok", "put one.bin: ok", "3:0:0: ok", "0:0:0: ok",
                                "2:10000:10000: ok", "put one.bin: ok", "3:0:0: Input/output error",
                                "0:0:0: Input/output error", "0:0:0: ok", "1:0:10: ok", "0:0:0: ok"}));
    // The failed commands are traced with EIO, the same as refused ones carry EINVAL.
    EXPECT_EQ(sim.Trace(1), (std::vector<std::string>{"ctl 2:10000:10000", "write 10000 10000",
                                                      "ctl 3:0:0 EIO", "ctl 0:0:0 EIO", "ctl 0:0:0"}));
    // The failed commit wrote nothing.
    EXPECT_TRUE(SameBytes(card.ReadFlash(0, 0x20000), Pattern(0x10000, 6) + std::string(0x10000, '\xFF')));
}

TEST_F(SimTest, DataWriteFaultFailsTheCountedWriteWindow) {
    // The second data write on the card is host 1's put, and it fails. Its window is left
    // incomplete, so the commit is refused and 0:0:0 drops it. The third window on host 0 works
    // again, so sector 1 stays erased between the two stored sectors.
    SimAdapter& card = Card().Fault("write_eio", "2");
    sim.Dir().Write("one.bin", Pattern(0x10000, 6));
    RunResult r = Shell(R"(
ctl '2:0:10000'; put one.bin 65536; ctl '3:0:0'; ctl '0:0:0'
ctl '2:10000:10000' 1; put one.bin 65536 1; ctl '3:0:0' 1; ctl '0:0:0' 1
ctl '2:20000:10000'; put one.bin 65536; ctl '3:0:0'; ctl '0:0:0'
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"2:0:10000: ok", "put one.bin: ok", "3:0:0: ok", "0:0:0: ok",
                                        "2:10000:10000: ok", "put one.bin: Input/output error",
                                        "3:0:0: Invalid argument", "0:0:0: ok", "2:20000:10000: ok",
                                        "put one.bin: ok", "3:0:0: ok", "0:0:0: ok"}));
    EXPECT_TRUE(SameBytes(card.ReadFlash(0, 0x30000),
                          Pattern(0x10000, 6) + std::string(0x10000, '\xFF') + Pattern(0x10000, 6)));
    EXPECT_EQ(sim.Trace(1)[1], "write 10000 10000 EIO");
}

TEST_F(SimTest, RefusedOpensFailWithPermissionDenied) {
    // Opens are counted per file name over both hosts. "optrom 2" refuses the second optrom open
    // (host 1's get, which prints 0), "optrom_ctl 4" the fourth control open (host 1's last ctl),
    // and a bare name refuses every open of that file. The refused get does not disturb host 0's
    // window, so its next get still reads 16 bytes.
    Card()
        .Fault("refuse_open", "optrom 2")
        .Fault("refuse_open", "optrom_ctl 4")
        .Fault("refuse_open", "isp_name");
    RunResult r = Shell(R"(
ctl '1:0:10'; get 16; get 16 1; get 16; ctl '0:0:0'; ctl '0:0:0'; ctl '0:0:0' 1
cat /sys/class/scsi_host/host1/isp_name 2>&1 | sed 's/.*: //'; cat /sys/class/scsi_host/host0/model_name
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"1:0:10: ok", "16", "0", "16", "0:0:0: ok", "0:0:0: ok",
                                        "0:0:0: Permission denied", "Permission denied", "VT4B01-Q"}));
    // host 1's trace holds only its refused opens, each as "open FILE EACCES".
    EXPECT_EQ(sim.Trace(1), (std::vector<std::string>{"open optrom EACCES", "open optrom_ctl EACCES",
                                                      "open isp_name EACCES"}));
}

// A cell that keeps the wrong bit: the counted commit succeeds and is traced as any other, and
// the flash holds its window with bit 0 of one byte inverted; the other commits are exact.
TEST_F(SimTest, FlipBitStoresOneCommitWithOneWrongBit) {
    // "2 1234" picks the second commit and offset 0x1234 inside its window. Each pass starts with
    // 0:0:0 because after a commit only idle is accepted. The three commits write sectors 0, 1 and
    // 2, so only sector 1 differs from the file, by bit 0 of its byte 0x1234.
    SimAdapter& card = Card().Fault("flip_bit", "2 1234");
    sim.Dir().Write("one.bin", Pattern(0x10000, 7));
    RunResult r = Shell(R"(
for s in 0 1 2; do ctl '0:0:0' 1; ctl "2:${s}0000:10000" 1; put one.bin 65536 1; ctl '3:0:0' 1; done
echo done
)");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("done"), std::string::npos);
    std::string flipped = Pattern(0x10000, 7);
    flipped[0x1234] = static_cast<char>(flipped[0x1234] ^ 1);
    EXPECT_TRUE(SameBytes(card.ReadFlash(0, 0x30000), Pattern(0x10000, 7) + flipped + Pattern(0x10000, 7)));
    const std::vector<std::string> t = sim.Trace(1);
    EXPECT_EQ(std::count(t.begin(), t.end(), "ctl 3:0:0"), 3);
}

// The power cut ends the process that issued the counted commit (here the dd of the helper, so the
// script sees its pipeline killed) and the adapter answers nothing more; other processes go on.
TEST_F(SimTest, PowerCutKillsTheCommitsIssuerAfterTheCountedCommit) {
    // The first commit stores sector 0. The second is sent by a bare dd, which is killed by
    // SIGKILL and returns 137 (128 + 9), yet sector 1 is stored. The next control write gets EIO,
    // and sector 2 stays erased. The trace ends with that commit followed by "power-cut".
    SimAdapter& card = Card().Fault("power_cut", "2");
    sim.Dir().Write("one.bin", Pattern(0x10000, 7));
    sim.Dir().Write("two.bin", Pattern(0x10000, 8));
    RunResult r = Shell(R"(
ctl '0:0:0' 1; ctl '2:00000:10000' 1; put one.bin 65536 1; ctl '3:0:0' 1
ctl '0:0:0' 1; ctl '2:10000:10000' 1; put one.bin 65536 1
printf '3:0:0' | dd of="$D1/optrom_ctl" status=none; echo "issuer ended with $?"
ctl '0:0:0' 1
echo still running
)");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("issuer ended with 137\n0:0:0: Input/output error\nstill running"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(SameBytes(card.ReadFlash(0, 0x30000),
                          Pattern(0x10000, 7) + Pattern(0x10000, 7) + std::string(0x10000, '\xFF')));
    std::vector<std::string> t = sim.Trace(1);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(t[t.size() - 2], "ctl 3:0:0");
    EXPECT_EQ(t.back(), "power-cut");
}

// The faults hit both hosts of the card. A missing file vanishes from the listings (model_desc,
// optrom_ctl). An unreadable file is listed but fails its read with EIO. A malformed isp_name
// reads "ISP?", and a malformed pci_synopsis stops after id(...). On the other card, malformed
// model files are empty while its isp_name is intact.
TEST_F(SimTest, TextFileFaultsMissingUnreadableMalformed) {
    SimAdapter& card = Card();
    card.Fault("missing", "model_desc").Fault("missing", "optrom_ctl").Fault("unreadable", "model_name");
    card.Fault("malformed", "isp_name").Fault("malformed", "pci_synopsis");
    SimAdapter& other =
        sim.AddAdapter("tanner").Fault("malformed", "model_name").Fault("malformed", "model_desc");
    other.AddPort(9, 0x4B01).modelName = "VT4701-Q";
    RunResult r = Shell(R"(
cd /sys/class/scsi_host; ls host1 host1/device; cat host1/model_name 2>&1 | sed 's/.*: //'
cat host0/isp_name host1/device/pci_synopsis; wc -c < host9/model_name; wc -c < host9/model_desc; cat host9/isp_name
)");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Lines(r.out),
              (std::vector<std::string>{"host1:", "device", "isp_name", "model_name", "",
                                        "host1/device:", "optrom", "pci_synopsis", "Input/output error",
                                        "ISP?", "prt:01 slt:03 fun:01 id(1F5C,4B01)", "0", "0", "ISP4B01"}));
}

// How a run starts and ends.
TEST_F(SimTest, ReturnsTheCommandsExitCode) {
    // tarnsim passes the command's exit status through: a signal death gives 128 + the signal, a
    // command that cannot be found 127 with a tarnsim message, and one that cannot be executed
    // (/dev/null) 126. The second argument to Run is the command's stdin, and stdout and stderr
    // stay separate.
    Card();
    EXPECT_EQ(sim.Run({"sh", "-c", "exit 7"}).exitCode, 7);
    EXPECT_EQ(sim.Run({"sh", "-c", "kill -SEGV $$"}).exitCode, 128 + SIGSEGV);
    RunResult r = sim.Run({"no-such-command-here"});
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_NE(r.err.find("tarnsim: cannot run no-such-command-here"), std::string::npos) << r.err;
    EXPECT_EQ(sim.Run({"/dev/null"}).exitCode, 126);
    r = sim.Run({"sh", "-c", "read a; echo got $a; echo err >&2"}, "input\n");
    EXPECT_EQ(r.out, "got input\n");
    EXPECT_EQ(r.err, "err\n");
}

// Every bad configuration ends with exit code 125 and a "tarnsim: sim.conf:N:" message. N is the
// line of the offending key, or of the section header when a section lacks a key, and 0 when the
// whole file lacks a [port] section.
TEST_F(SimTest, RefusesBadConfigurationsWithTheLine) {
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {"[adapter a]\nfamily = tanner\nflash = a.bin\n", "sim.conf:0: no [port] section"},
        {"[port 1]\ndid = 4B01\n", "sim.conf:1: a [port] section needs an [adapter] section above it"},
        {"[adapter a]\nfamily = kramer\n", "sim.conf:2: unknown family 'kramer'"},
        {"[adapter a]\nflash = a.bin\n[port 1]\ndid = 4B01\n", "sim.conf:1: adapter 'a' has no family"},
        {"[adapter a]\nfamily = m8\nflash = a.bin\n[port 1]\n", "sim.conf:4: port of host 1 has no did"},
        {"[adapter a]\nfamily = m8\nflash = a.bin\n[port 1]\ndid = 47G1\n",
         "sim.conf:5: did must be a hex number"},
        {"[adapter a]\nfamily = m8\nflash = a.bin\n[port 1]\ndid = 1\n[port 1]\n",
         "sim.conf:6: host 1 defined twice"},
        {"[adapter a]\nfamily = m8\nfamily = m8\n", "sim.conf:3: key 'family' given twice"},
        {"[adapter a]\nfault_short_read = 0\n", "sim.conf:2: expected a count from 1 or 'all'"},
        {"[adapter a]\nfault_malformed = optrom\n", "sim.conf:2: only text files"},
        {"[adapter a]\nfault_ctl_kind_eio = 4 1\n", "sim.conf:2: fault_ctl_kind_eio takes a command digit"},
        {"[adapter a]\nfault_ctl_kind_eio = 3\n", "sim.conf:2: fault_ctl_kind_eio takes a command digit"},
        {"[adapter a]\nfault_refuse_open = flash\n", "sim.conf:2: fault_refuse_open takes a file name"},
        {"[adapter a]\nfault_power_cut = 0\n",
         "sim.conf:2: fault_power_cut needs a number of commits from 1"},
        {"[adapter a]\nfault_flip_bit = 1 10000\n",
         "sim.conf:2: fault_flip_bit: the offset must be hex below 10000"},
        {"[adapter a]\nfault_flip_bit = 1 2 3\n",
         "sim.conf:2: fault_flip_bit takes a count and an optional hex offset"},
        {"[adapter a]\nfault_flip_bit = 0\n", "sim.conf:2: expected a count from 1 or 'all'"},
        {"[adapter a]\nfamily = m8\nflash = a.bin\n[adapter b]\nfamily = m8\nflash = ./a.bin\n[port 1]\ndid "
         "= 1\n",
         "sim.conf:4: adapter 'b' uses the flash file of another adapter"},
        {"trace = t\n[port]\n", "sim.conf:2: section header must be"},
        {"[adapter a]\nbogus = 1\n", "sim.conf:2: unknown adapter key 'bogus'"},
        {"[adapter a]\nslt = 100\n", "sim.conf:2: slt must be a hex number up to FF"},
        {"[adapter a]\nfamily = m8\nflash = a.bin\n[port 1]\ndid = 1\nisp_text = x\n",
         "sim.conf:6: unknown port key 'isp_text'"},
        {"[adapter a]\nfamily = m8\nflash = a.bin\n[port 1]\ndid = 1\n", ""}, // a flash of the wrong size
    };
    // Only the last case gets as far as the flash file, whose 9 bytes miss m8's 2097152
    // (0x200000).
    sim.Dir().Write("a.bin", "too small");
    for (const auto& c : cases) {
        sim.Dir().Write("sim.conf", c.text);
        // The command runs in the test folder, so the relative sim.conf and a.bin are found there.
        RunResult r = RunProgram({TarnsimBinary(), "run", "sim.conf", "--", "true"}, sim.Dir().path());
        EXPECT_EQ(r.exitCode, 125) << c.text;
        std::string expected =
            "tarnsim: " + (c.message.empty() ? "flash file " + sim.Dir().File("a.bin") +
                                                   " has 9 bytes, the family's flash has 2097152"
                                             : c.message);
        // Only the start of stderr is compared, so text after the message does not matter.
        EXPECT_EQ(r.err.compare(0, expected.size(), expected), 0) << r.err;
    }
    // Without the "--" separator, only the usage line is printed, with exit code 125.
    RunResult r = RunProgram({TarnsimBinary(), "run", "sim.conf", "true"});
    EXPECT_EQ(r.exitCode, 125);
    EXPECT_NE(r.err.find("usage: tarnsim run CONFIG -- COMMAND"), std::string::npos);
}

// The config lies in sub/, so "f.bin" becomes sub/f.bin and "../t.log" becomes t.log in the test
// folder. The trace file gets one line per traced command, with its host prefix.
TEST_F(SimTest, RelativePathsResolveAgainstTheConfigFolder) {
    sim.Dir().Write("sub/x", "");
    std::string conf = "trace = ../t.log\n[adapter a]\nfamily = m8\nflash = f.bin\n[port 2]\ndid = 4101\n";
    std::filesystem::create_directories(sim.Dir().File("sub"));
    sim.Dir().Write("sub/my.conf", conf);
    RunResult r = RunProgram({TarnsimBinary(), "run", sim.Dir().File("sub/my.conf"), "--", "sh", "-c",
                              "printf '1:0:1' > " + SysfsPath(2, "device/optrom_ctl")});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(sim.Dir().Exists("sub/f.bin"));
    EXPECT_EQ(sim.Dir().Read("t.log"), "host2 ctl 1:0:1\n");
}

// Processes whose command line contains `text`, waiting up to two seconds for them to go.
std::vector<std::string> ProcessesWith(const std::string& text) {
    // /proc is polled up to 40 times at 50 ms intervals, i.e. two seconds. cmdline separates
    // arguments with NUL bytes, and a match anywhere in it counts. An entry that cannot be opened
    // reads as empty and never matches.
    std::vector<std::string> found;
    for (int attempt = 0; attempt < 40; attempt++) {
        found.clear();
        if (DIR* d = opendir("/proc")) {
            while (dirent* e = readdir(d)) {
                std::ifstream f(std::string("/proc/") + e->d_name + "/cmdline", std::ios::binary);
                std::stringstream ss;
                ss << f.rdbuf();
                std::string cmd = ss.str();
                if (cmd.find(text) != std::string::npos) found.push_back(std::string(e->d_name) + ": " + cmd);
            }
            closedir(d);
        }
        // The search ends as soon as nothing matches; otherwise the processes get another 50 ms to
        // exit.
        if (found.empty()) break;
        usleep(50000);
    }
    // Leftovers of a failed check carry this test's unique marker: end them by their ids.
    for (const auto& p : found)
        kill(std::stoi(p), SIGKILL);
    return found;
}

// A sleep duration that no other process on the machine uses: it marks the processes of one test.
std::string UniqueSeconds(int whole) {
    // Appending this process's id as a fraction gives a duration that sleep accepts and that is
    // unique among concurrent test runs, e.g. pid 4321 gives "271.4321".
    return std::to_string(whole) + "." + std::to_string(getpid());
}

// The mount table as this test process sees it, outside the emulator.
std::string HostMounts() {
    std::ifstream f("/proc/self/mountinfo");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST_F(SimTest, CrashingCommandLeavesNoProcessOrMountBehind) {
    // The emulator's view must not reach the host. Whether the host itself has
    // /sys/class/scsi_host is recorded first, so the test can check that it is unchanged
    // afterwards.
    Card();
    bool hadScsiHost = std::filesystem::exists("/sys/class/scsi_host");
    std::string marker = UniqueSeconds(271);
    // The shell starts a background sleep, opens a read window and then kills itself with SIGSEGV.
    // The sleep would otherwise outlive it.
    RunResult r =
        Shell("sleep " + marker + " >/dev/null 2>&1 & printf '1:0:10' > $D0/optrom_ctl; kill -SEGV $$");
    EXPECT_EQ(r.exitCode, 128 + SIGSEGV);
    // Neither the sleep nor any process whose command line names the test folder may remain after
    // the run.
    EXPECT_EQ(ProcessesWith(marker), std::vector<std::string>{});
    EXPECT_EQ(ProcessesWith(sim.Dir().path()), std::vector<std::string>{});
    EXPECT_EQ(HostMounts().find("fuse.tarnsim"), std::string::npos);
    EXPECT_EQ(std::filesystem::exists("/sys/class/scsi_host"), hadScsiHost);
    // The command issued before the crash is still traced.
    EXPECT_EQ(sim.Trace(), std::vector<std::string>{"host0 ctl 1:0:10"});
}

// tarnsim killed from outside: a signal it can handle is passed on to the command, SIGKILL takes
// the command down with it.
TEST_F(SimTest, KilledEmulatorEndsTheCommandCleanly) {
    Card();
    // The script below starts tarnsim by hand with the sim.conf written here.
    sim.WriteConfig();
    for (const char* sig : {"TERM", "KILL"}) {
        // A different marker per signal keeps the first round's processes from being found in the
        // second.
        std::string marker = UniqueSeconds(sig[0] == 'T' ? 60 : 61);
        // The "started" file lets the kill land only after the command is running. It is removed
        // so the next round waits for a fresh one.
        std::string script =
            std::string(TarnsimBinary()) + " run sim.conf -- sh -c 'touch started; exec sleep " + marker +
            " >/dev/null 2>&1' >/dev/null 2>&1 & p=$!; while [ ! -e started ]; do sleep 0.02; done; kill -" +
            sig + " $p; wait $p; echo $?; rm started";
        RunResult r = RunProgram({"/bin/sh", "-c", script}, sim.Dir().path());
        // The exit status of tarnsim itself: 143 is 128 + SIGTERM, and 137 is 128 + SIGKILL.
        EXPECT_EQ(r.out, sig[0] == 'T' ? "143\n" : "137\n") << sig << r.err;
        EXPECT_EQ(ProcessesWith(marker), std::vector<std::string>{}) << sig;
        EXPECT_EQ(ProcessesWith(sim.Dir().path()), std::vector<std::string>{}) << sig;
    }
    EXPECT_EQ(HostMounts().find("fuse.tarnsim"), std::string::npos);
}

TEST_F(SimTest, ClearErrorWithoutFuse) {
    Card();
    sim.WriteConfig();
    // A private /dev without the FUSE device.
    RunResult r = RunProgram(
        {"/usr/bin/unshare", "-m", "sh", "-c",
         "mount -t tmpfs none /dev && exec " + std::string(TarnsimBinary()) + " run sim.conf -- true"},
        sim.Dir().path());
    // If the namespace cannot be made here, unshare names itself in its error, and the test is
    // skipped instead of failing.
    if (r.exitCode != 125 && r.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "cannot make a private /dev here: " << r.err;
    EXPECT_EQ(r.exitCode, 125);
    EXPECT_EQ(r.err, "tarnsim: /dev/fuse is not usable (No such file or directory); the emulator needs FUSE "
                     "(package fuse3, device /dev/fuse)\n");
}

} // namespace
