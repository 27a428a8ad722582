// Input files that describe nothing, or hold what no text file holds, are refused before the
// flash is touched; a save either puts the whole file in place or leaves the earlier one as it was.
#include "support/images.h"
#include "support/output.h"
#include "support/run.h"
#include "support/sim.h"
#include "support/tables.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Sums the control-trace entries with the prefix "2:" for hosts 0 through 3; every test here
// requires the total to be 0 after a refused input.
size_t Writes(const Sim& sim) {
    size_t n = 0;
    for (int host = 0; host < 4; host++)
        n += CountCtl(sim.Trace(host), "2:");
    return n;
}

// The scratch folder's names that are neither the emulator's files nor `kept`: what a save left.
std::vector<std::string> Leftovers(const Sim& sim, const std::vector<std::string>& kept) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(sim.Dir().path())) {
        const std::string name = e.path().filename().string();
        // The emulator's own files are sim.conf, trace.log and any name starting with "card";
        // rfind with position 0 is a prefix test.
        bool known = name == "sim.conf" || name == "trace.log" || name.rfind("card", 0) == 0;
        for (const std::string& k : kept)
            known = known || name == k;
        // Any other name, such as a temporary file left behind by a failed save, is returned.
        if (!known) out.push_back(name);
    }
    return out;
}

TEST(FileSafetyTest, InputsThatDescribeNothingOrHoldANulByteAreRefusedBeforeAnyWrite) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& card = sim.AddVesna(0);
    // Puts 0x40000 pattern bytes at 0x10000, so the comparison at the end would catch a write over
    // them.
    card.WriteFlash(0x10000, Pattern(0x40000, 5));
    // The last case names this directory as its image, so opening it must fail.
    ASSERT_EQ(mkdir(sim.Dir().File("folder.mbi").c_str(), 0755), 0);
    struct Case {
        const char* what;
        std::string arg;  // the command, its file "in"
        std::string text; // the file's bytes (none written for a path of its own)
        int code;
        std::string error;
    };
    // Built as a std::string because a zero byte inside a literal would end the const char*
    // conversion; concatenating strings keeps the byte.
    const std::string nul(1, '\0');
    // Lines and columns count from 1. "Data0 [0-FFFFFFFFh] = 4" is 23 characters on the file's
    // second line, so the NUL is at column 24. Likewise "A [0-FFh] = 1" is 13 characters and
    // "OEMVI 0102" is 10, giving columns 14 and 11.
    const Case cases[] = {
        {"empty table", "/CFL=in", "", 13, "Invalid data size in file: in"},
        {"comments only", "/CFL=in", "; board configuration\n\n   ; none\n", 13,
         "Invalid data size in file: in"},
        {"the null device", "/CFL=/dev/null", "", 13, "Invalid data size in file: /dev/null"},
        {"NUL in the last line", "/CFL=in", "; c\nData0 [0-FFFFFFFFh] = 4" + nul + "8514409", 8,
         "File: in(2) holds a NUL byte at column 24"},
        {"NUL in an earlier line", "/FBL=in", "A [0-FFh] = 1" + nul + "\nB [0-FFh] = 2\n", 8,
         "File: in(1) holds a NUL byte at column 14"},
        {"empty SoftROM", "/SRL=in", "", 13, "File: in is empty"},
        {"empty SoftROM compared", "/SRC=in", "", 13, "File: in is empty"},
        {"empty firmware", "/FWL=in", "", 13, "File: in is empty"},
        {"empty additional input", "/IDT=in", "; nothing\n", 13, "File: in holds no entry"},
        {"NUL in scanned text", "/IDT=in", "OEMVI 0102" + nul + "030405060708\n", 8,
         "File: in(1) holds a NUL byte at column 11"},
        {"a folder as the image", "/SIL=folder.mbi", "", 7,
         "*** File: folder.mbi can not be opened: Is a directory"},
    };
    const std::string before = card.ReadFlash();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the arguments naming the file "in" rewrite it; /dev/null and folder.mbi are used as
        // they are.
        if (c.arg.find("=in") != std::string::npos) sim.Dir().Write("in", c.text);
        const RunResult r = sim.Tarn({"0", "/VSN", c.arg});
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] " + c.error)) << r.out;
        // Checked after every case, so the first case that writes is the one that fails.
        EXPECT_EQ(Writes(sim), 0u);
    }
    // EXPECT_TRUE with == keeps a failure from printing both whole flash images.
    EXPECT_TRUE(card.ReadFlash() == before);
}

TEST(FileSafetyTest, AFailedSaveKeepsTheEarlierFileAndLeavesNoTemporaryFile) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& tanner = sim.AddTanner(0, 1);
    SimAdapter& vesna = sim.AddVesna(4);
    // Fills the first 0x100000 bytes of the Vesna flash.
    vesna.WriteFlash(0, Pattern(0x100000, 3));
    const std::string fixture = FixtureText("nvram/nvram.dat");
    ASSERT_FALSE(fixture.empty());
    sim.Dir().Write("nvram.dat", fixture);
    // Puts the NVRAM block in the Tanner flash so that the /NVS case has something to save; if
    // this load fails, the test stops here.
    ASSERT_EQ(sim.Tarn({"0", "/TNR", "/NVL=nvram.dat", "/WPN=2100001122334454"}).exitCode, 0);
    // A template whose last line breaks off the save after all the lines before it were written.
    sim.Dir().Write("fcnvram.dat", fixture + "broken\n");
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string error;
    } cases[] = {
        {{"0", "/VSN", "/CIS=prev.bin"},
         11,
         "Read flash error. Offset:00000000  Size:00004000  read:00002000"},
        {{"0", "/VSN", "/EFD=prev.bin"},
         11,
         "Read flash error. Offset:00000000  Size:00010000  read:00008000"},
        {{"0", "/TNR", "/NVS=prev.bin"}, 14, "Line is not an assignment:  broken"},
    };
    // The fault is set on the Vesna only, and only after the NVRAM load, so that load succeeds and
    // the /NVS case on the Tanner reaches the template's broken line instead. A short read returns
    // half of what was asked: 0x4000 gives 0x2000, and 0x10000 gives 0x8000.
    vesna.Fault("short_read", "1");
    const std::string earlier = "the earlier file\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[2]);
        // prev.bin is rewritten before each case, so each failed save is checked against a fresh
        // earlier file.
        sim.Dir().Write("prev.bin", earlier);
        const RunResult r = sim.Tarn(c.args);
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_NE(r.out.find("[ERROR] " + c.error), std::string::npos) << r.out;
        EXPECT_EQ(sim.Dir().Read("prev.bin"), earlier);
        // Besides the three inputs and the emulator's own files, nothing else may remain, such as
        // a temporary file.
        EXPECT_EQ(Leftovers(sim, {"prev.bin", "nvram.dat", "fcnvram.dat"}), std::vector<std::string>{});
    }
    (void)tanner;
}

TEST(FileSafetyTest, ASaveReplacesALinksTargetAndWritesADeviceDirectly) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& card = sim.AddTanner(0, 1);
    card.WriteFlash(0, Pattern(card.FlashSize(), 9));
    sim.Dir().Write("target.bin", "old");
    // A relative link that resolves to target.bin in the same folder.
    ASSERT_EQ(symlink("target.bin", sim.Dir().File("link.bin").c_str()), 0);
    // A mode that umask would not give by default, so keeping it proves that the save carried it
    // over.
    ASSERT_EQ(chmod(sim.Dir().File("target.bin").c_str(), 0640), 0);

    RunResult r = sim.Tarn({"0", "/TNR", "/EFD=link.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    struct stat st {};
    // lstat does not follow the link, so it reports the link itself and not its target.
    ASSERT_EQ(lstat(sim.Dir().File("link.bin").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
    // The dump reached the target through the link.
    EXPECT_TRUE(sim.Dir().Read("target.bin") == card.ReadFlash());
    // stat follows the link to the replaced target.
    ASSERT_EQ(stat(sim.Dir().File("target.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file keeps its permissions";

    // /dev/null is a device, so the save writes to it in place; the leftover check shows that no
    // temporary file was made in the folder.
    r = sim.Tarn({"0", "/TNR", "/EFD=/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Leftovers(sim, {"target.bin", "link.bin"}), std::vector<std::string>{});
}

// A tmpfs mounted inside the emulator's own mount namespace: too small for the dump.
TEST(FileSafetyTest, ASaveToAFullFilesystemSaysSoAndKeepsTheEarlierFile) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& card = sim.AddTanner(0, 1);
    card.WriteFlash(0, Pattern(0x10000, 1));
    // "$0" is the binary passed after the script. Exit 99 marks a failed mount, apart from the
    // tool's own codes. The echo lines report the exit code, the file's content and the folder's
    // listing on stdout for the checks below.
    const std::string script = "mkdir -p small && mount -t tmpfs -o size=256k tmpfs small || exit 99\n"
                               "printf 'earlier' > small/d.bin\n"
                               "\"$0\" 0 /TNR /EFD=small/d.bin\n"
                               "echo \"rc=$?\"\n"
                               "echo \"content=$(cat small/d.bin)\"\n"
                               "echo \"files=$(ls -A small | tr '\\n' ' ')\"\n";
    const RunResult r = sim.Run({"sh", "-c", script, TarnBinary()});
    ASSERT_NE(r.exitCode, 99) << "tmpfs not mounted: " << r.out << r.err;
    // The lack of space may show up while writing or while flushing, so either message passes.
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] File: small/d.bin FileWrite error: No space left on device") ||
                HasLineEnding(r.out, "[ERROR] File: small/d.bin flush error: No space left on device"))
        << r.out;
    // A failed save exits with 8.
    EXPECT_TRUE(HasLine(Lines(r.out), "rc=8")) << r.out;
    EXPECT_TRUE(HasLine(Lines(r.out), "content=earlier")) << r.out;
    // `ls -A` piped through tr gives "d.bin " with a trailing space: only the earlier file
    // remains, and no temporary file.
    EXPECT_TRUE(HasLine(Lines(r.out), "files=d.bin ")) << r.out;
}

// The image is refused by its size alone: strace shows that no more than a few bytes of it are read.
TEST(FileSafetyTest, AFourGibibyteFileIsRefusedWithoutBeingRead) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& card = sim.AddVesna(0);
    struct Case {
        std::string arg;
        off_t size;
        int code;
        std::string error;
    } cases[] = {
        {"/SIL=big.bin", (off_t{1} << 32) + 294400, 13, "Invalid MBI image size 4295261696 bytes: big.bin"},
        {"/FWL=big.bin", off_t{1} << 32, 13,
         "Image file: big.bin - size 0x100000000 exceeds the region size"},
    };
    const std::string before = card.ReadFlash();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arg);
        const std::string path = sim.Dir().File("big.bin");
        sim.Dir().Write("big.bin", std::string(512, '\x5A'));
        // Writing 512 bytes and then truncating extends the file to its full size with zero bytes,
        // as a hole that needs no real disk space.
        ASSERT_EQ(truncate(path.c_str(), c.size), 0);
        // The leak checker of a sanitized build cannot run under ptrace: it is turned off there.
        const RunResult r =
            sim.Run({"sh", "-c",
                     "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" exec strace -f "
                     "-y -e trace=openat,read,pread64 -o reads.log \"$@\"",
                     "sh", TarnBinary(), "0", "/VSN", c.arg});
        EXPECT_EQ(r.exitCode, c.code) << r.out << r.err;
        EXPECT_NE(r.out.find("[ERROR] " + c.error), std::string::npos) << r.out;
        EXPECT_EQ(Writes(sim), 0u);
        uint64_t bytes = 0;
        bool opened = false;
        for (const std::string& line : Lines(sim.Dir().Read("reads.log"))) {
            const bool open =
                line.find("openat(") != std::string::npos && line.find("\"big.bin\"") != std::string::npos;
            opened = opened || open;
            // "pread64(" also contains "read(", so both calls are counted; a line without the
            // file's descriptor path is skipped.
            if (line.find("read(") == std::string::npos || line.find("big.bin>") == std::string::npos)
                continue;
            const size_t eq = line.rfind("= ");
            // The byte count is strace's return value, the text after the last "= ".
            if (eq != std::string::npos) bytes += std::stoull(line.substr(eq + 2));
        }
        EXPECT_TRUE(opened) << "strace saw the file opened";
        EXPECT_LT(bytes, uint64_t{1} << 20) << "bytes read of the file";
        // The file is removed so the next case writes and truncates it anew.
        unlink(path.c_str());
    }
    EXPECT_TRUE(card.ReadFlash() == before);
}

} // namespace

// Every reader's refusal names the file it refuses: appended as " (file: NAME)" where the message
// does not name it already, and never twice. Nothing is written to the flash.
TEST(FileSafetyTest, EveryRefusalOfAnInputFileNamesTheFile) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& tanner = sim.AddTanner(0, 1);
    SimAdapter& vesna = sim.AddVesna(4);
    MbiLayout mbi; // for a card type of no such card
    mbi.components = {{0x01, MakeRiscFw(1, 0, 0)}};
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string file; // written with `text`
        std::string text;
        int code;
        std::string error;
    };
    // The board's NVRAM in flash, and a file of another board's.
    const std::string nvram = FixtureText("nvram/nvram.dat");
    ASSERT_FALSE(nvram.empty());
    sim.Dir().Write("nvram.dat", nvram);
    // Loads the board's NVRAM into the Tanner flash, so the NVRAM update case has a block to
    // compare its file with.
    ASSERT_EQ(sim.Tarn({"0", "/TNR", "/NVL=nvram.dat", "/WPN=2100001122334454"}).exitCode, 0);
    std::string otherBoard = nvram;
    const std::string ssvid = "= 8028";
    ASSERT_NE(otherBoard.find(ssvid), std::string::npos);
    // The fixture's values are decimal: 8028 is 0x1F5C and 4660 is 0x1234, which matches the SSVID
    // in the expected message.
    otherBoard.replace(otherBoard.find(ssvid), ssvid.size(), "= 4660");
    // clang-format off
    const Case cases[] = {
        {"hex dat table", {"0", "/VSN", "/ECL=eport.dat"}, "eport.dat", "A [0-FFh] = 1\n", 14,
         "Invalid Eport Data size:  (file: eport.dat)"},
        {"board configuration dat", {"0", "/VSN", "/FBL=fcbrd.dat"}, "fcbrd.dat", "A [0-FFFFFFFFh] = 1\n", 14,
         "Invalid FC Board Config signature (file: fcbrd.dat)"},
        {"hex dat line", {"0", "/VSN", "/FBL=fcbrd.dat"}, "fcbrd.dat", "A [0-FFh] = 1\nB = \n", 8,
         "File: fcbrd.dat(2) Parsing error"},
        {"NVRAM dat", {"0", "/TNR", "/NVU=other.dat"}, "other.dat", otherBoard, 14,
         "SSVID:1234 or SSDID:0100 in file do not match the FC NVRAM data in flash [1F5C,0100]. (file: other.dat)"},
        {"scanned text", {"0", "/VSN", "/SCN=scan.txt", "/PRN"}, "scan.txt", "; tags\nOEMVI\n", 13,
         "Scanned text line 2. Format error. (file: scan.txt)"},
        {"additional input", {"0", "/VSN", "/IDT=oem.txt"}, "oem.txt", "OEMVI 01\nOEMVI 02\n", 13,
         "Scanned text line 2. Repeated opcode: OEMVI (file: oem.txt)"},
        {"address scheme", {"0", "/TNR", "/ADRS=adrs.txt", "/PRN"}, "adrs.txt", "WPN_OFFSETS 4\nWPN+4 WPN0+1\n", 14,
         "Invalid Mac/WWN Offsets File Directive: 'WPN+4 WPN0+1' (file: adrs.txt)"},
        {"VPD text", {"0", "/TNR", "/VPL=vpd.txt"}, "vpd.txt", "PN 4 = abcd\n", 14,
         "VPD File: vpd.txt(1) parsing error after component 1"},
        {"FRU template", {"/NOA", "/FRU=t.fru"}, "t.fru", "BOGUS\n", 14, "I2C File: t.fru(1) parsing error"},
        {"multiboot image", {"0", "/TNR", "/SIL=image.mbi"}, "image.mbi", BuildMbi(mbi), 12,
         "Multiboot Image not compatible with this adapter. DID:4B01 VID:1F5C SSDID:0100 SSVID:1F5C (file: image.mbi)"},
        {"firmware file", {"0", "/TNR", "/PFL=pep.bin"}, "pep.bin", std::string(256, '\0'), 14,
         "PEP FW signature 0x00000000 is invalid, expected 0x4B414D41. (file: pep.bin)"},
        {"option ROM", {"0", "/TNR", "/BFL=rom.bin"}, "rom.bin", std::string(512, '\x11'), 14,
         "Image file: rom.bin - File Validation failed."},
        {"layout table dat", {"0", "/TNR", "/FLL=flt.dat"}, "flt.dat", "A [0-FFh] = 1\n", 13,
         "Invalid data size in file: flt.dat"},
    };
    // clang-format on
    const std::string tannerBefore = tanner.ReadFlash(), vesnaBefore = vesna.ReadFlash();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes its own input file just before its run.
        sim.Dir().Write(c.file, c.text);
        const RunResult r = sim.Tarn(c.args);
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] " + c.error)) << r.out;
        const std::vector<std::string> lines = Lines(r.out);
        // A negative index means no line ended with the error, which the check before has already
        // reported.
        const int at = LineEndingWith(lines, c.error);
        if (at >= 0) {
            // The name appears exactly once on the line, whether the message named the file
            // itself, as "File: fcbrd.dat(2)" does, or the " (file: NAME)" suffix was added.
            EXPECT_EQ(Count(lines[static_cast<size_t>(at)], c.file), 1u) << r.out;
        }
        EXPECT_EQ(Writes(sim), 0u);
    }
    EXPECT_TRUE(tanner.ReadFlash() == tannerBefore);
    EXPECT_TRUE(vesna.ReadFlash() == vesnaBefore);
}

// A flash error is the adapter's, not the file's: it names no input file, whether the reader was
// still reading its file (a FRU template that takes the multiboot version from the flash) or had
// read it (an NVRAM update reads the file, then the block in flash).
TEST(FileSafetyTest, AFlashErrorWhileOrAfterAFileIsReadNamesNoFile) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& card = sim.AddTanner(0, 1);
    const std::string nvram = FixtureText("nvram/nvram.dat");
    ASSERT_FALSE(nvram.empty());
    sim.Dir().Write("nvram.dat", nvram);
    ASSERT_EQ(sim.Tarn({"0", "/TNR", "/NVL=nvram.dat", "/WPN=2100001122334454"}).exitCode, 0);
    sim.Dir().Write("scan.txt", "TI2C 4701\n");
    // The second line of the template takes its value from $MBV, so reading the template needs a
    // flash read.
    sim.Dir().Write("v.fru", "t <TYPE> [0] = \"1\"\nv <VERS> [36] = $MBV\n");
    // The fault is set after the NVRAM load, so that load succeeds. Each error shows half the
    // requested size read: 0x40 gives 0x20, and 0x200 gives 0x100.
    card.Fault("short_read", "1");
    const struct {
        std::vector<std::string> args;
        std::string error; // the whole message: nothing appended
    } runs[] = {
        {{"0", "/TNR", "/SCN=scan.txt", "/FRU=v.fru"},
         "Read flash error. Offset:0097FFC0  Size:00000040  read:00000020"},
        {{"0", "/TNR", "/NVU=nvram.dat"}, "Read flash error. Offset:009C0200  Size:00000200  read:00000100"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.args.back());
        const RunResult r = sim.Tarn(run.args);
        EXPECT_EQ(r.exitCode, 11) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] " + run.error)) << r.out;
        // "(file:" appears nowhere in the output, not only on the error line.
        EXPECT_EQ(Count(r.out, "(file:"), 0u) << r.out;
        EXPECT_EQ(Writes(sim), 0u);
    }
}
