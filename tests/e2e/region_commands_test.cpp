// Region commands end to end: load, save, compare and erase of the firmware, boot-code and binary
// image regions. Each case checks the exact bytes of the region, that nothing around it changed,
// and that a refused file writes nothing (no write window in the trace).
#include "support/images.h"
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Regions of the 64xx/42xx layout (v) and of the 47xx layout (t) used here.
constexpr uint32_t kVCrbInit = 0x000000, kCrbInitSize = 0x4000;
// The reset-sequence region is 0x10000 bytes in the round-trip table, yet its save and load cover
// only the first 0x4000 bytes, as ResetSequenceWorksOnItsFirst16KiB checks.
constexpr uint32_t kVResetSeq = 0x4F0000;
constexpr uint32_t kVNicFw = 0x100000, kNicFwSize = 0x200000;
constexpr uint32_t kVSoftRom = 0x9B0000, kSoftRomSize = 0x10000;
// PEP firmware and PEP SoftROM regions on the 47xx layout share this size, so a single constant
// gives the erased tail of both.
constexpr uint32_t kTPepFw = 0x020000, kPepSize = 0x20000;
constexpr uint32_t kTPepSoftRom = 0x080000;
// The failing-segments test loads this region on a 64xx card, while the round trip loads it on the
// 47xx card.
constexpr uint32_t kFcFw = 0x900000, kFcFwSize = 0x80000; // both layouts
constexpr uint32_t kVFcoeFw = 0x880000;
constexpr uint32_t kTMpiFw = 0x010000, kMpiFwSize = 0x10000;
constexpr uint32_t kTFcBootcode = 0x800000, kTFcBootcodeSize = 0x80000;
// The boot-code test writes a 512-byte NVRAM here so that /BFL has a port image to copy into the
// BIOS image it fits.
constexpr uint32_t kTNvramPort0 = 0x9C0200; // FC NVRAM of port 0 on the 47xx layout

// These are the signature words that MakeBinaryImage stamps. A CRB init load given a
// reset-sequence image ("another signature") is refused with 14.
constexpr uint32_t kCrbInitSig = 0x40400000, kResetSeqSig = 0x40400004, kNicFwSig = 0x40400003;
// AsSoftRom swaps the first value for the second. The PEP refusal messages print them as the found
// and the expected signature.
constexpr uint32_t kPepFwSig = 0x4B414D41, kPepSoftRomSig = 0x47414E49;

class RegionCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    // A card whose whole flash holds a pattern, so that any stray write shows.
    SimAdapter& Card(bool tanner) {
        // tanner selects the card that is addressed with /TNR; otherwise the card addressed with
        // /VSN is added.
        SimAdapter& card = tanner ? sim.AddTanner() : sim.AddVesna();
        // Pattern seed 9. The round-trip and erase tests give the second card seed 10 themselves,
        // so the two cards' bytes differ.
        card.WriteFlash(0, Pattern(card.FlashSize(), 9));
        return card;
    }
    RunResult Run(bool tanner, std::vector<std::string> args) {
        // Every run addresses port 0, which is why NoWrites reads only Trace(0).
        args.insert(args.begin(), {"0", tanner ? "/TNR" : "/VSN"});
        return sim.Tarn(args);
    }
    // Counts the control entries of port 0's trace that start with "2:", the write windows the
    // header refers to. The trace covers only the latest run: after the /CIL load writes, NoWrites
    // still holds for the save that follows it.
    bool NoWrites() const { return CountCtl(sim.Trace(0), "2:") == 0; }
    Sim sim;
};

// A PEP image made a SoftROM image: its signature and checksum word.
std::string AsSoftRom(std::string image) {
    // Only the first word changes. This alone would break the image's sum, which the loader
    // rejects as in the "sum not 0" case.
    image.replace(0, 4, Le32(kPepSoftRomSig));
    // The word at offset 8 is sealed again over the whole image, so the SoftROM copy passes the
    // same sum test as the firmware it came from.
    Seal32(image, 8, 0, image.size());
    return image;
}

// The flash as it was with `bytes` at `at`.
std::string With(std::string flash, uint32_t at, const std::string& bytes) {
    // The flash keeps its size while at + bytes.size() stays within it, so the result can be
    // compared with a whole ReadFlash() and any write outside the range shows.
    flash.replace(at, bytes.size(), bytes);
    return flash;
}

// Every load of the family table writes exactly its region (erase-first loads: 0xFF after the
// file), its save writes the region back, and its compare holds until one byte of the file's range
// changes in flash.
TEST_F(RegionCommandsTest, EveryLoadWritesItsOwnRegionAndSavesAndComparesRoundTrip) {
    struct Case {
        bool tanner;
        const char *load, *save, *compare; // save: null when the region has no save command
        uint32_t offset, size, saved;      // saved: bytes a save writes
        std::string file;
        // Erase-first loads wipe the whole region before writing, so the bytes after the file read
        // 0xFF; other loads leave the old pattern there.
        bool eraseFirst;
    };
    const Case cases[] = {
        {true, "/FWL", nullptr, "/FWC", kFcFw, kFcFwSize, 0, MakeRiscFw(1, 2, 3, 0, 0x400, 0x200, 0x40),
         true},
        {false, "/FFL", nullptr, "/FFC", kVFcoeFw, 0x80000, 0, MakeRiscFw(4, 5, 6, 16, 0x400, 0x200), true},
        {true, "/MPL", nullptr, "/MPC", kTMpiFw, kMpiFwSize, 0, MakeRiscFw(7, 8, 9, 8, 0x100, 0x80), true},
        {true, "/PFL", nullptr, "/PFC", kTPepFw, kPepSize, 0, MakePepFw(0x1000, 1, 2, 3, 4), true},
        {true, "/POL", nullptr, "/POC", kTPepSoftRom, kPepSize, 0, AsSoftRom(MakePepFw(0x800, 5, 6, 7, 8)),
         true},
        {false, "/MTL", "/MTS", "/MTC", 0x520000, 0x20000, 0x20000,
         MakeBinaryImage(0x40400005, 0x1000, false), false},
        {false, "/CIL", "/CIS", "/CIC", kVCrbInit, kCrbInitSize, kCrbInitSize,
         MakeBinaryImage(kCrbInitSig, 0x1000, false), false},
        {false, "/BLL", "/BLS", "/BLC", 0x010000, 0x20000, 0x20000,
         MakeBinaryImage(0x40400002, 0x1000, false), false},
        {false, "/RSL", "/RSS", "/RSC", kVResetSeq, 0x10000, 0x4000,
         MakeBinaryImage(kResetSeqSig, 0x1000, false), false},
        {false, "/NFL", "/NFS", "/NFC", kVNicFw, kNicFwSize, kNicFwSize,
         MakeBinaryImage(kNicFwSig, 0x1000, true), true},
        {false, "/SRL", "/SRS", "/SRC", kVSoftRom, kSoftRomSize, kSoftRomSize, Pattern(0x1235, 40), false},
    };
    SimAdapter& tanner = Card(true);
    // This card is added directly and its flash is filled below, since Card fills only with seed
    // 9.
    SimAdapter& vesna = sim.AddVesna(8);
    vesna.WriteFlash(0, Pattern(vesna.FlashSize(), 10));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.load);
        SimAdapter& card = c.tanner ? tanner : vesna;
        // Taken fresh for each case, so earlier cases' writes, including their flipped bytes, are
        // part of the baseline.
        const std::string before = card.ReadFlash();
        sim.Dir().Write("image.bin", c.file);
        RunResult r = Run(c.tanner, {std::string(c.load) + "=image.bin"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // For example, /CIL writes a 0x1000-byte file into a 0x4000 region and is not erase-first,
        // so the tail is the old 0x3000 bytes at 0x1000. /NFL's tail is 0x1FF000 bytes of 0xFF.
        const std::string tail = c.eraseFirst
                                     ? std::string(c.size - c.file.size(), '\xFF')
                                     : before.substr(c.offset + c.file.size(), c.size - c.file.size());
        // Comparing the whole flash proves that nothing outside offset..offset+size moved.
        EXPECT_TRUE(card.ReadFlash() == With(before, c.offset, c.file + tail));
        if (c.save != nullptr) {
            r = Run(c.tanner, {std::string(c.save) + "=saved.bin"});
            ASSERT_EQ(r.exitCode, 0) << r.out;
            // Uses c.saved, not c.size: /RSS writes back only 0x4000 bytes of its 0x10000 region.
            EXPECT_TRUE(sim.Dir().Read("saved.bin") == card.ReadFlash(c.offset, c.saved));
        }
        // The untouched flash must compare equal before the byte below is changed.
        r = Run(c.tanner, {std::string(c.compare) + "=image.bin"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // The complement of the file's last byte always differs from it. It sits at the very end
        // of the file's range, so the compare must reach the range's last byte to catch it.
        card.WriteFlash(c.offset + static_cast<uint32_t>(c.file.size()) - 1,
                        std::string(1, static_cast<char>(~c.file.back())));
        r = Run(c.tanner, {std::string(c.compare) + "=image.bin"});
        // 5 is the compare-failure code, and exactly one mismatch line must name the changed byte.
        EXPECT_EQ(r.exitCode, 5) << r.out;
        EXPECT_EQ(MismatchLines(r.out).size(), 1u) << r.out;
    }
}

TEST_F(RegionCommandsTest, CrbInitLoadsOverTheRegionSavesAndCompares) {
    SimAdapter& card = Card(false);
    const std::string before = card.ReadFlash();
    // Half the region, 0x2000 bytes, matching the "sizeRead=0x2000" debug line below.
    const std::string image = MakeBinaryImage(kCrbInitSig, kCrbInitSize / 2, false);
    sim.Dir().Write("crb.bin", image);

    // The debug option is what makes the [DBG] lines appear: the reader asks for the region's
    // 0x4000 bytes and gets the file's 0x2000.
    RunResult r = Run(false, {"/DBG=2700", "/CIL=crb.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "Loading CRBinit Successful.")) << r.out;
    EXPECT_TRUE(HasLine(Lines(r.out), "  [DBG] CBinaryFile::Read() file=crb.bin  size=0x4000")) << r.out;
    EXPECT_TRUE(HasLine(Lines(r.out), "  [DBG] CBinaryFile::Read() sizeRead=0x2000")) << r.out;
    // CRB init is not erase-first, so With over before keeps the pattern in 0x2000..0x3FFF.
    EXPECT_TRUE(card.ReadFlash() == With(before, kVCrbInit, image))
        << "the file at the region's start, the second half of the region as it was, nothing else";

    r = Run(false, {"/CIS=saved.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(sim.Dir().Read("saved.bin") == card.ReadFlash(kVCrbInit, kCrbInitSize)) << "the whole region";
    EXPECT_TRUE(NoWrites());

    r = Run(false, {"/CIC=crb.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(NoWrites());

    // Changes the byte at 0x123 to 0x5A. The expected line prints the flash byte in lower case as
    // "5a" and the address as eight upper-case hex digits, "00000123".
    card.WriteFlash(kVCrbInit + 0x123, "\x5A");
    r = Run(false, {"/CIC=crb.bin"});
    EXPECT_EQ(r.exitCode, 5) << r.out;
    char line[80];
    snprintf(line, sizeof line, "Data Mismatch at ADDRESS: %08X  FLASH: 5a FILE: %02x", kVCrbInit + 0x123,
             static_cast<uint8_t>(image[0x123]));
    EXPECT_EQ(MismatchLines(r.out), std::vector<std::string>{line});
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Flash compare failed!")) << r.out;
}

TEST_F(RegionCommandsTest, BinaryImageTestsRefuseBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::string file;
        int code;
        const char* message;
        bool overridable;
    };
    const std::string good = MakeBinaryImage(kCrbInitSig, 0x1000, false);
    std::string shortLength = good;
    // In a 0x1000-byte image the 32-byte trailer starts at 0xFE0. Its length word at 0xFEC is set
    // to 0xFD0, 16 short of the 0xFE0 bytes before the trailer.
    shortLength.replace(good.size() - 32 + 12, 4, Le32(good.size() - 32 - 16));
    // The last word grows by 16 to offset the 16 the length word lost, so the sum still holds and
    // only the length test fails (14 rather than the checksum's 6).
    shortLength.replace(good.size() - 4, 4, Le32(GetLe32(shortLength, good.size() - 4) + 16));
    std::string badSum = good;
    // One flipped bit leaves the length and signature sound, so only the sum test fails, with code
    // 6.
    badSum[5] ^= 1;
    const std::string otherKind = MakeBinaryImage(kResetSeqSig, 0x1000, false);
    // 0x4004 bytes exceed the 0x4000 region. /OVR does not let this through.
    const std::string tooLong = MakeBinaryImage(kCrbInitSig, kCrbInitSize + 4, false);
    // The last 28 bytes are fewer than the 32-byte trailer, so no header can be read.
    const std::string tiny = good.substr(good.size() - 28);
    const Case cases[] = {
        {"length 16 short", shortLength, 14, "[ERROR] Image file: crb.bin - File Validation failed.", true},
        {"sum not 0", badSum, 6, "[ERROR] Image file: crb.bin - Checksum validation failed.", true},
        {"another signature", otherKind, 14, "[ERROR] Image file: crb.bin - File Validation failed.", true},
        {"over the region", tooLong, 14, "[ERROR] Image file: crb.bin - File Validation failed.", false},
        {"shorter than a header", tiny, 14, "[ERROR] Image file: crb.bin - File Validation failed.", false},
    };
    SimAdapter& card = Card(false);
    const std::string before = card.ReadFlash();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.Dir().Write("crb.bin", c.file);
        // The load and the compare must refuse alike, with the same code and line and no write
        // window.
        for (const char* command : {"/CIL=crb.bin", "/CIC=crb.bin"}) {
            const RunResult r = Run(false, {command});
            EXPECT_EQ(r.exitCode, c.code) << r.out;
            EXPECT_TRUE(HasLineEnding(r.out, c.message)) << r.out;
            EXPECT_TRUE(NoWrites());
        }
        EXPECT_TRUE(card.ReadFlash() == before);
    }
    // The override lets a file through its header and sum tests, as it is.
    for (const Case& c : cases) {
        if (!c.overridable) continue;
        SCOPED_TRACE(std::string(c.what) + " with /OVR");
        sim.Dir().Write("crb.bin", c.file);
        const RunResult r = Run(false, {"/OVR", "/CIL=crb.bin"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_TRUE(card.ReadFlash() == With(before, kVCrbInit, c.file));
    }
}

TEST_F(RegionCommandsTest, ResetSequenceWorksOnItsFirst16KiB) {
    SimAdapter& card = Card(false);
    // The save covers the first 0x4000 bytes of the 0x10000 region, as c.saved does in the round
    // trip.
    RunResult r = Run(false, {"/RSS=rs.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(sim.Dir().Read("rs.bin") == card.ReadFlash(kVResetSeq, 0x4000)) << "exactly 16384 bytes";

    const std::string before = card.ReadFlash();
    // At 0x4004 bytes, cutting the file to 16 KiB drops the end of its trailer, so the length test
    // fails with 14 and the region stays unerased.
    sim.Dir().Write("big.bin", MakeBinaryImage(kResetSeqSig, 0x4004, false));
    r = Run(false, {"/RSL=big.bin"});
    EXPECT_EQ(r.exitCode, 14) << "a file over 16 KiB is cut and fails its length test\n" << r.out;
    EXPECT_TRUE(NoWrites());

    const std::string image = MakeBinaryImage(kResetSeqSig, 0x4000, false);
    sim.Dir().Write("rs.bin", image);
    r = Run(false, {"/RSL=rs.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(card.ReadFlash() == With(before, kVResetSeq, image));
    r = Run(false, {"/RSC=rs.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST_F(RegionCommandsTest, NicFirmwareHasItsHeaderFirstAndErasesTheRestOfItsRegion) {
    SimAdapter& card = Card(false);
    const std::string before = card.ReadFlash();
    // A trailer-form image (false) lacks the leading header that NIC firmware needs. It is refused
    // before the erase that a NIC load starts with.
    sim.Dir().Write("trailer.bin", MakeBinaryImage(kNicFwSig, 0x8000, false));
    RunResult r = Run(false, {"/NFL=trailer.bin"});
    EXPECT_EQ(r.exitCode, 14) << r.out;
    EXPECT_TRUE(NoWrites()) << "the region is not erased for a refused file";

    const std::string image = MakeBinaryImage(kNicFwSig, 0x8000, true);
    sim.Dir().Write("nic.bin", image);
    r = Run(false, {"/NFL=nic.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // 0x8000 bytes of image followed by 0x1F8000 bytes of 0xFF fill the 0x200000 region.
    const std::string region = image + std::string(kNicFwSize - image.size(), '\xFF');
    EXPECT_TRUE(card.ReadFlash() == With(before, kVNicFw, region));

    r = Run(false, {"/NFS=saved.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The save returns the whole region, erased tail included, not just the loaded file.
    EXPECT_TRUE(sim.Dir().Read("saved.bin") == region);
    r = Run(false, {"/NFC=nic.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

TEST_F(RegionCommandsTest, SoftRomIsPlainBinaryButMustFitItsRegion) {
    SimAdapter& card = Card(false);
    const std::string before = card.ReadFlash();
    const std::string rom = Pattern(0x3001, 11); // any length, no header
    sim.Dir().Write("rom.bin", rom);
    RunResult r = Run(false, {"/SRL=rom.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // SoftROM is not erase-first, so the region past 0x3001 bytes keeps the pattern.
    EXPECT_TRUE(card.ReadFlash() == With(before, kVSoftRom, rom));
    r = Run(false, {"/SRC=rom.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    r = Run(false, {"/SRS=saved.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(sim.Dir().Read("saved.bin") == card.ReadFlash(kVSoftRom, kSoftRomSize));

    // A file that cannot fit is refused, not cut to the region's size.
    const std::string loaded = card.ReadFlash();
    sim.Dir().Write("big.bin", Pattern(kSoftRomSize + 1, 12));
    r = Run(false, {"/SRL=big.bin"});
    // 13 marks a size refusal, unlike 14 for failed validation. The message prints both sizes in
    // hex.
    EXPECT_EQ(r.exitCode, 13) << r.out;
    EXPECT_TRUE(
        HasLineEnding(r.out, "[ERROR] Image file: big.bin - size 0x10001 exceeds the region size 0x10000"))
        << r.out;
    EXPECT_TRUE(NoWrites());
    EXPECT_TRUE(card.ReadFlash() == loaded);
}

TEST_F(RegionCommandsTest, PepImagesAreTestedThenWrittenOverTheErasedRegion) {
    SimAdapter& card = Card(true);
    const std::string before = card.ReadFlash();
    // A 0x8000-byte image in the 0x20000 region, so 0x18000 bytes of 0xFF follow it after the
    // load.
    const std::string fw = MakePepFw(0x8000, 4, 3, 2, 1);
    sim.Dir().Write("pep.bin", fw);
    RunResult r = Run(true, {"/PFL=pep.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(card.ReadFlash() == With(before, kTPepFw, fw + std::string(kPepSize - fw.size(), '\xFF')));
    r = Run(true, {"/PFC=pep.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;

    const std::string rom = AsSoftRom(MakePepFw(0x1000, 1, 0, 0, 7));
    sim.Dir().Write("softrom.bin", rom);
    r = Run(true, {"/POL=softrom.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(card.ReadFlash(kTPepSoftRom, kPepSize) == rom + std::string(kPepSize - rom.size(), '\xFF'));

    struct Case {
        const char* what;
        const char* command;
        std::string file;
        const char* message;
    };
    // The header claims 0x20000 bytes (131072) but the file holds 131076. The four zero bytes
    // change no sum, so only the size test fails.
    std::string overlong = MakePepFw(0x20000, 1, 2, 3, 4) + std::string(4, '\0');
    std::string badSum = fw;
    badSum[200] ^= 1;
    // Sum32 of the damaged file is the value the refusal quotes as eight hex digits.
    const uint32_t sum = Sum32(badSum);
    char sumMessage[80];
    snprintf(sumMessage, sizeof sumMessage, "[ERROR] PEP OP FW checksum is invalid: %08X  (file: bad.bin)",
             sum);
    const Case cases[] = {
        {"SoftROM image as firmware", "/PFL=bad.bin", rom,
         "[ERROR] PEP FW signature 0x47414E49 is invalid, expected 0x4B414D41. (file: bad.bin)"},
        {"firmware image as SoftROM", "/POL=bad.bin", fw,
         "[ERROR] PEP FW signature 0x4B414D41 is invalid, expected 0x47414E49. (file: bad.bin)"},
        {"0x8000 words in 0x20004 bytes", "/PFL=bad.bin", overlong,
         "[ERROR] PEP OP FW size in header: 131072 is different from file size: 131076 (file: bad.bin)"},
        {"sum not 0", "/PFL=bad.bin", badSum, sumMessage},
        {"sum not 0, even with the override", "/PFC=bad.bin", badSum, sumMessage},
    };
    const std::string loaded = card.ReadFlash();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.Dir().Write("bad.bin", c.file);
        // Every case runs with /OVR, so the PEP signature, size and sum tests hold even under the
        // override, for the compare as well as the load.
        r = Run(true, {"/OVR", c.command});
        EXPECT_EQ(r.exitCode, 14) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, c.message)) << r.out;
        EXPECT_TRUE(NoWrites());
    }
    EXPECT_TRUE(card.ReadFlash() == loaded);
}

TEST_F(RegionCommandsTest, FirmwareLoadErasesItsRegionAndCompareCoversTheFile) {
    SimAdapter& card = Card(true);
    const std::string before = card.ReadFlash();
    // The segment lengths are in 32-bit words, so the first segment spans 0x20000 bytes and the
    // second begins there.
    const std::string fw = MakeRiscFw(9, 1, 4, 0, 0x8000, 0x6000, 0, 0x100); // half the region
    sim.Dir().Write("fw.bin", fw);
    RunResult r = Run(true, {"/VRB", "/FWL=fw.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The version 9.1.4 comes from the first three MakeRiscFw arguments and is shown because of
    // /VRB.
    EXPECT_TRUE(HasLineEnding(r.out, "[INFO] FC RISC FW Code  Version: 9.1.4")) << r.out;
    const std::string region = fw + std::string(kFcFwSize - fw.size(), '\xFF');
    EXPECT_TRUE(card.ReadFlash() == With(before, kFcFw, region));

    // The compare covers the file's length only: the region's other bytes do not matter.
    card.WriteFlash(kFcFw + kFcFwSize - 0x10, "after the image");
    r = Run(true, {"/FWC=fw.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // 0x8000 * 4 + 0x40 lands 0x40 bytes into the second segment, inside the file, so it is the
    // single mismatch.
    card.WriteFlash(kFcFw + 0x8000 * 4 + 0x40, "X");
    r = Run(true, {"/FWC=fw.bin"});
    EXPECT_EQ(r.exitCode, 5) << r.out;
    EXPECT_EQ(MismatchLines(r.out).size(), 1u) << r.out;

    sim.Dir().Write("mpi.bin", MakeRiscFw(2, 0, 1, 0x10000008, 0x800, 0x400));
    r = Run(true, {"/MPL=mpi.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // 0x800 + 0x400 words are 0x3000 bytes. The rest of the 0x10000 MPI region must read 0xFF
    // after the erase-first load.
    EXPECT_TRUE(card.ReadFlash(kTMpiFw, kMpiFwSize).substr(0, 0x3000) == sim.Dir().Read("mpi.bin"));
    EXPECT_TRUE(card.ReadFlash(kTMpiFw + 0x3000, kMpiFwSize - 0x3000) ==
                std::string(kMpiFwSize - 0x3000, '\xFF'));
}

TEST_F(RegionCommandsTest, FirmwareFileThatFailsItsSegmentsLeavesTheRegionAsItWas) {
    struct Case {
        const char* what;
        std::string file;
        const char* line; // the validator's error line, or null
    };
    // Segments of 0x400 and 0x200 words, so the second segment's header starts at byte 0x1000 and
    // its length word sits at 0x100C.
    const std::string good = MakeRiscFw(8, 2, 0, 0, 0x400, 0x200);
    std::string firstSum = good, secondSum = good, longSecond = good, mask = good;
    firstSum[0x200] ^= 1;
    secondSum[0x1000 + 0x200] ^= 1;
    longSecond.replace(0x1000 + 12, 4, std::string("\x00\x00\x02\x01", 4)); // one word past the file
    // Puts an unknown value in the mask word at byte 32. The validator's line prints it as
    // 10000010h.
    mask.replace(32, 4, std::string("\x10\x00\x00\x10", 4));
    const Case cases[] = {
        {"text file", std::string(500, 'x'), nullptr},
        {"first segment sum", firstSum, "[ERROR] FC RISC FW Code checksum is invalid"},
        {"second segment sum", secondSum, "[ERROR] FC RISC FW Code checksum is invalid"},
        {"second segment past the file", longSecond, nullptr},
        {"unknown image mask", mask, "[ERROR] FC RISC FW Code is not supported by image mask: 10000010h"},
        {"larger than the region", MakeRiscFw(8, 2, 0, 0, 0x400, 0x200, 0, kFcFwSize), nullptr},
    };
    SimAdapter& card = Card(false);
    const std::string before = card.ReadFlash();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.Dir().Write("fw.bin", c.file);
        // /OVR is given, yet segment validation still refuses, so the override does not cover
        // these checks.
        const RunResult r = Run(false, {"/OVR", "/FWL=fw.bin"});
        // Only the last file exceeds kFcFwSize (0x80000). The size check answers it with 13 and a
        // message naming 0x81800 before the content is looked at.
        const bool tooLarge = c.file.size() > kFcFwSize;
        EXPECT_EQ(r.exitCode, tooLarge ? 13 : 14) << r.out;
        const std::string refusal =
            tooLarge ? "[ERROR] Image file: fw.bin - size 0x81800 exceeds the region size 0x80000"
                     : "[ERROR] Image file: fw.bin - File Validation failed.";
        EXPECT_TRUE(HasLineEnding(r.out, refusal)) << r.out;
        if (c.line != nullptr) {
            EXPECT_TRUE(HasLineEnding(r.out, c.line)) << r.out;
        }
        // The load is erase-first, so a write window here would mean the region was erased for a
        // refused file.
        EXPECT_TRUE(NoWrites()) << "nothing erased";
    }
    EXPECT_TRUE(card.ReadFlash() == before);

    sim.Dir().Write("fw.bin", good);
    // The same good image loads into the FCoE region of this card, which shows that the refusals
    // above came from the damage alone.
    const RunResult r = Run(false, {"/FFL=fw.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(card.ReadFlash(kVFcoeFw, good.size()) == good);
}

TEST_F(RegionCommandsTest, FcBootCodeIsFittedToThePortThenWrittenOverTheWholeRegion) {
    SimAdapter& card = Card(true);
    // A valid FC NVRAM for port 0: "ISP ", subsystem vendor id at 504, model name at 480, sum 0.
    std::string nvram = Pattern(512, 30);
    nvram.replace(0, 4, "ISP ");
    nvram.replace(480, 12, "VT4701-QUAD!");
    // The subsystem vendor id is stored little-endian at 504, and the fitted BIOS gets the same
    // two bytes at 32.
    nvram[504] = 0x3C;
    nvram[505] = 0x10;
    // Seals the word at 508 so that the NVRAM's sum is 0, which is what makes this NVRAM valid.
    Seal32(nvram, 508, 0, nvram.size());
    card.WriteFlash(kTNvramPort0, nvram);

    std::string chain = MakeChain({MakeRomImage(0, 0x1234, 8), MakeRomImage(3, 0x1234, 4)});
    // The NVRAM that /BFL copies later starts at 0x302, over this marker's "ISP " part, so the two
    // leading bytes of the marker stay.
    chain.replace(0x300, 6, "MEISP ");
    const std::string bios = chain.substr(0, 0x1000), efi = chain.substr(0x1000);
    sim.Dir().Write("boot.bin", bios + efi);
    const std::string before = card.ReadFlash();

    RunResult r = Run(true, {"/VRB", "/BFL=boot.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLine(Lines(r.out), "Flashing FC Bootcode")) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[INFO] NVRAM in FC BIOS Image is updated.")) << r.out;

    // These are the fields /BFL fits from port 0: the device id 4B01 little-endian at 0x66, its
    // text at 9, the vendor id at 32, the model name at 68, and the 512-byte NVRAM at 0x302.
    std::string expected = bios;
    expected[0x66] = 0x01; // the port's device id, 4B01
    expected[0x67] = 0x4B;
    expected.replace(9, 6, std::string("4B01 \0", 6));
    expected[32] = 0x3C;
    expected[33] = 0x10;
    expected.replace(68, 12, "VT4701-QUAD!");
    expected.replace(0x302, 512, nvram);
    const std::string region = card.ReadFlash(kTFcBootcode, kTFcBootcodeSize);
    uint8_t sum = 0;
    // The bytes of the fitted image must add up to 0 modulo 256.
    for (size_t i = 0; i < bios.size(); i++)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(region[i]));
    EXPECT_EQ(sum, 0) << "the x86 image's checksum byte is set again";
    // The checksum byte is the image's last byte. The test takes it from flash rather than
    // computing it, since the sum check above already proved it.
    expected[bios.size() - 1] = region[bios.size() - 1];
    EXPECT_TRUE(region.substr(0, bios.size()) == expected);
    // The second image keeps its own device id 0x1234: only the first image is fitted.
    EXPECT_TRUE(region.substr(bios.size(), efi.size()) == efi) << "only the first image is fitted";
    EXPECT_TRUE(region.substr(bios.size() + efi.size()) ==
                std::string(kTFcBootcodeSize - bios.size() - efi.size(), '\xFF'));
    EXPECT_TRUE(card.ReadFlash() == With(before, kTFcBootcode, region)) << "nothing outside the region";

    r = Run(true, {"/BFS=saved.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(sim.Dir().Read("saved.bin") == region);

    // A file that does not begin with a whole ROM image, or that cannot fit, is refused.
    const std::string shortImage = MakeRomImage(0, 0x4B01, 8).substr(0, 0xE00);
    for (const std::string& file : {std::string(0x800, 'x'), shortImage}) {
        sim.Dir().Write("bad.bin", file);
        r = Run(true, {"/BFL=bad.bin"});
        EXPECT_EQ(r.exitCode, 14) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Image file: bad.bin - File Validation failed.")) << r.out;
        EXPECT_TRUE(NoWrites());
    }
    // The bytes padded after bios and efi push the file past the 0x80000 region, giving 13. The
    // region still holds the earlier load.
    sim.Dir().Write("bad.bin", bios + efi + std::string(kTFcBootcodeSize, '\0'));
    r = Run(true, {"/BFL=bad.bin"});
    EXPECT_EQ(r.exitCode, 13) << r.out;
    EXPECT_TRUE(NoWrites());
    EXPECT_TRUE(card.ReadFlash(kTFcBootcode, kTFcBootcodeSize) == region);
}

TEST_F(RegionCommandsTest, EraseFillsExactlyItsRegionAfterTheConfirmationWord) {
    struct Case {
        bool tanner;
        const char* key;
        const char* word; // null: the command takes no parameter
        uint32_t offset, size;
    };
    // The same key can cover different regions per family. /BFE spans 0x80000 on the 47xx and
    // 0x40000 on the 64xx. /SRE erases the PEP SoftROM at 0x80000 on the 47xx but the soft ROM at
    // 0x9B0000 on the 64xx.
    const Case cases[] = {
        {true, "/BFE", nullptr, 0x800000, 0x80000},        {false, "/BFE", nullptr, 0x800000, 0x40000},
        {false, "/BSE", nullptr, 0x080000, 0x40000},       {false, "/IBE", nullptr, 0x0C0000, 0x40000},
        {false, "/PBE", nullptr, 0x040000, 0x40000},       {false, "/BLE", nullptr, 0x010000, 0x20000},
        {false, "/CIE", "suhvjzvnvlht", 0x000000, 0x4000}, {false, "/FCE", "cfgblkzap", 0x410000, 0x10000},
        {true, "/MPE", "mgmtwipe", 0x010000, 0x10000},     {true, "/PFE", "pcifwpurge", 0x020000, 0x20000},
        {true, "/SRE", "optwipeok", 0x080000, 0x20000},    {false, "/SRE", "optwipeok", 0x9B0000, 0x10000},
    };
    SimAdapter& tanner = Card(true);
    SimAdapter& vesna = sim.AddVesna(8);
    vesna.WriteFlash(0, Pattern(vesna.FlashSize(), 10));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + (c.tanner ? " on 47xx" : " on 64xx"));
        SimAdapter& card = c.tanner ? tanner : vesna;
        const std::vector<std::string> port = {"0", c.tanner ? "/TNR" : "/VSN"};
        const std::string before = card.ReadFlash();
        if (c.word != nullptr) {
            const std::string word = c.word;
            // The wrong words are the word without its first letter, the word with an extra
            // letter, and the word with its first letter made upper case (ASCII minus 32). The
            // word is matched exactly and case-sensitively, and every word here starts with a
            // lower-case letter.
            for (const std::string& wrong :
                 {word.substr(1), word + "x",
                  std::string(1, static_cast<char>(word[0] - 32)) + word.substr(1)}) {
                std::vector<std::string> args = port;
                args.push_back(std::string(c.key) + "=" + wrong);
                const RunResult r = sim.Tarn(args);
                // 99 is the password refusal. The line quotes the whole argument, and the flash
                // must stay as it was.
                EXPECT_EQ(r.exitCode, 99) << r.out;
                EXPECT_TRUE(HasLineEnding(r.out, "Invalid option password: " + args.back())) << r.out;
                EXPECT_TRUE(card.ReadFlash() == before);
            }
        }
        std::vector<std::string> args = port;
        args.push_back(c.word != nullptr ? std::string(c.key) + "=" + c.word : std::string(c.key));
        const RunResult r = sim.Tarn(args);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // The region becomes all 0xFF and nothing else changes from before.
        EXPECT_TRUE(card.ReadFlash() == With(before, c.offset, std::string(c.size, '\xFF')));
    }
}

// Without an adapter there is no soft ROM of either kind: the word is still checked, then nothing
// is erased.
TEST(RegionCommandsNoAdapterTest, SoftRomEraseChecksItsWordThenDoesNothing) {
    // /NOA runs with no card. The confirmation word is still checked and the success line printed,
    // though nothing is erased.
    RunResult r = RunTarn({"/NOA", "/SRE=optwipeok"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "Erasing Soft ROM (PEP SoftROM for 47xx) Successful.")) << r.out;
    r = RunTarn({"/NOA", "/SRE=optwipe"});
    EXPECT_EQ(r.exitCode, 99) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "Invalid option password: /SRE=optwipe")) << r.out;
}

} // namespace
