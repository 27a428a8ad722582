// The CNA table commands against the emulator: each load writes its table's extent with its
// checksums, refuses a bad file before any write, and its save and compare round-trip.
#include "support/output.h"
#include "support/sim.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Regions of the 64xx/42xx layout.
constexpr uint32_t kJumpTable = 0x00F000;
// Each constant is the flash offset where a test writes, reads back or compares one table; they
// are listed out of address order.
constexpr uint32_t kFeatureConfig = 0x030000;
constexpr uint32_t kDefaultConfig = 0x37F000;
constexpr uint32_t kEport = 0x390000;
constexpr uint32_t kOemVersionRecord = 0x391000;
constexpr uint32_t kUserInfo = 0x3E8000;
constexpr uint32_t kIfcb = 0x410000;
constexpr uint32_t kIscsiFactoryDefaults = 0x4B0000;
constexpr uint32_t kActiveConfig = 0x4E0000;
constexpr uint32_t kBoardConfig = 0x370000;
constexpr uint32_t kIscsiParams = 0x3A0000;
// Only the first 2048 bytes here are written by the iSCSI parameter load; the rest of this
// 0x1000-byte region is expected to keep its old contents.
constexpr uint32_t kIscsiParamsBackup = 0x4B8000;
constexpr uint32_t kFirmwareArea = 0x980000;
constexpr uint32_t kPort0FcNvram = 0x9C0200;
// Regions of the 47xx layout.
constexpr uint32_t kTannerJumpTable = 0x000000;
constexpr uint32_t kTannerFirmwareArea = 0x060000;

// Reads four bytes little-endian: the loop starts at the highest byte and shifts each one up, so
// bytes 78 56 34 12 give 0x12345678. The caller keeps at + 4 within s.
uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

// Stores the low `bytes` bytes of v little-endian, in place, so s must already be long enough.
// With bytes 2, 0x7777 becomes 77 77 and any higher bits of v are dropped.
void Put(std::string& s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// Sum of the little-endian units of width `bytes` in s[at, at + len).
uint32_t Sum(const std::string& s, size_t at, size_t len, int bytes) {
    // Additions wrap modulo 2^32. For 16-bit units the result is cut to 16 bits only at the end,
    // which equals summing modulo 2^16 throughout. len must be a multiple of bytes so the last
    // unit ends at at + len.
    uint32_t sum = 0;
    for (size_t i = 0; i < len; i += bytes) {
        uint32_t v = 0;
        for (int k = bytes - 1; k >= 0; k--)
            v = v << 8 | static_cast<uint8_t>(s[at + i + k]);
        sum += v;
    }
    return bytes == 2 ? sum & 0xFFFF : sum;
}

// Sets the field at `field` so that the units of s[at, at + len) sum to zero.
void Seal(std::string& s, size_t at, size_t len, size_t field, int bytes) {
    // The field is zeroed first so its old value takes no part in the sum; the negated sum then
    // makes the total wrap to zero. With 4-byte units summing to 0x00000010, the field gets
    // 0xFFFFFFF0. The field must lie inside the sealed range.
    Put(s, field, 0, bytes);
    Put(s, field, 0u - Sum(s, at, len, bytes), bytes);
}

// A dat file of 32-bit fields describing `bytes` (a multiple of 4 long).
std::string WordsDat(const std::string& bytes) {
    // Each line names the word by its index and gives its little-endian value in upper-case hex
    // without leading zeros, so bytes 01 00 00 00 give "= 1". Saved files are compared against
    // this exact text, so header, spacing and number format must match the save commands.
    std::string t = "; generated table\n\n";
    char line[64];
    for (size_t i = 0; i < bytes.size(); i += 4) {
        // The longest line, an eight-digit value at a four-digit index, is 36 characters and fits
        // the 64-byte buffer.
        snprintf(line, sizeof line, "Word%04zu   [0-FFFFFFFFh] = %X\n", i / 4, Get32(bytes, i));
        t += line;
    }
    return t;
}

// The same in the NVRAM dialect: 16-bit decimal fields.
std::string HalfwordsDat(const std::string& bytes) {
    // Unlike WordsDat, there is no blank line after the header. Each value is two bytes joined
    // little-endian and printed in decimal, so bytes 34 12 give "= 4660". bytes must have an even
    // size.
    std::string t = "; generated table\n";
    char line[64];
    for (size_t i = 0; i < bytes.size(); i += 2) {
        snprintf(line, sizeof line, "Half%04zu   [0-65535] = %u\n", i / 2,
                 static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
        t += line;
    }
    return t;
}

// A table of `size` bytes of varied contents starting with `signature`.
std::string Table(uint32_t size, uint32_t signature, unsigned seed) {
    // Only the first four bytes are fixed. The tests rebuild tables from the same size and seed
    // and expect the same bytes.
    std::string t = Pattern(size, seed);
    Put(t, 0, signature, 4);
    return t;
}

// A Tanner data table of `size` bytes: header with signature and length, trailing signature.
std::string TannerTable(uint32_t size, uint32_t signature, unsigned seed) {
    // Bytes 8..11 are zeroed as the checksum word the test seals later. Bytes 12..15 hold the
    // length in 32-bit words, so 256 bytes give 64 and 0x6000 give 0x1800.
    std::string t = Table(size, signature, seed);
    Put(t, 8, 0, 4);
    Put(t, 12, size / 4, 4);
    Put(t, size - 4, signature, 4);
    return t;
}

std::string EportTable() {
    // Four 1024-byte entries, each opening with the signature and a stale checksum. The load
    // reports each stale checksum as found and replaces it. Bytes 28..30 of the first entry are
    // the version the load prints as 2.5.9.
    std::string t = Pattern(4096, 3);
    for (size_t e = 0; e < 4096; e += 1024) {
        Put(t, e, 0x58424344, 4);
        Put(t, e + 4, 0x1234, 4); // a checksum already in the file is replaced
    }
    t[28] = 2, t[29] = 5, t[30] = 9;
    return t;
}

std::string SealedEport() {
    // Each entry is sealed on its own: the word at entry + 4 makes that entry's 256 words sum to
    // zero. These are the bytes the load is expected to write.
    std::string t = EportTable();
    for (size_t e = 0; e < 4096; e += 1024)
        Seal(t, e, 1024, e + 4, 4);
    return t;
}

// `signed_` entries with the signature, then zeros up to `size` bytes.
std::string ConfigTable(unsigned signed_, uint32_t size, unsigned seed) {
    // Entry e occupies bytes 256*e to 256*e + 255, and entries from `signed_` on stay zero.
    // ConfigTable(3, 4096, 10) therefore has three signed entries and thirteen zero ones. Each
    // entry gets its own seed so the entries differ.
    std::string t(size, '\0');
    for (unsigned e = 0; e < signed_; e++) {
        std::string entry = Table(256, 0xFADEFADE, seed + e);
        t.replace(256 * e, 256, entry);
    }
    return t;
}

std::string SealedConfig(std::string t, unsigned signed_) {
    // Only signed entries get a checksum: a 16-bit one in bytes 254..255 that brings the entry's
    // 128 halfwords to zero. Zero entries are left untouched.
    for (unsigned e = 0; e < signed_; e++)
        Seal(t, 256 * e, 256, 256 * e + 254, 2);
    return t;
}

std::string FeatureTable() {
    // Bytes 16..19 hold 1, 2, 3, 4, which the load prints last byte first as version 4.3.2.1.
    std::string t = Table(256, 0x47434647, 5);
    t[16] = 1, t[17] = 2, t[18] = 3, t[19] = 4;
    return t;
}

std::string SealedFeature() {
    // The checksum is the last word, at bytes 252..255.
    std::string t = FeatureTable();
    Seal(t, 0, 256, 252, 4);
    return t;
}

std::string UserInfoTable() {
    // Word 1 (bytes 4..7) is cleared because it is the checksum word that SealedUserInfo fills.
    std::string t = Table(256, 0x5A5A5A5A, 6);
    Put(t, 4, 0, 4);
    return t;
}

std::string SealedUserInfo() {
    std::string t = UserInfoTable();
    Seal(t, 0, 256, 4, 4);
    return t;
}

std::string JumpTable() {
    return Table(256, 0x464A5400, 7);
}

std::string SealedJumpTable() {
    std::string t = JumpTable();
    Seal(t, 0, 256, 252, 4);
    return t;
}

// iSCSI factory defaults with valid signature and checksum, as they would be in flash.
std::string SealedFactoryDefaults() {
    // The IFCB test copies two 1536-byte blocks out of this table, from 32 and from 1568. There
    // the contents matter, not only the checksum in word 1.
    std::string t = Table(6176, 0x5555AAAA, 8);
    Seal(t, 0, 6176, 4, 4);
    return t;
}

// A valid CNA board configuration whose MAC entries 4 and 5 hold 00:11:22:33:44:55 and
// 0A:0B:0C:0D:0E:0F (stored last byte first).
std::string BoardConfig() {
    // The MAC table starts at byte 1024 with eight bytes per entry, so entry 4 is at 1056 and
    // entry 5 at 1064. Each MAC is followed by two zero bytes. The whole 20480 bytes are sealed
    // through the word at 28.
    std::string t = Pattern(20480, 11);
    Put(t, 0, 0x43424583, 4);
    t.replace(1024 + 8 * 4, 8, std::string("\x55\x44\x33\x22\x11\x00\0\0", 8));
    t.replace(1024 + 8 * 5, 8, std::string("\x0F\x0E\x0D\x0C\x0B\x0A\0\0", 8));
    Seal(t, 0, 20480, 28, 4);
    return t;
}

// A valid NVRAM block with the board's subsystem ids.
std::string Nvram(uint16_t ssvid, uint16_t ssdid) {
    // The subsystem vendor and device ids sit at 504 and 506. The checksum word at 508 makes the
    // block's 128 words sum to zero.
    std::string t = Pattern(512, 12);
    t.replace(0, 4, "ISP ");
    Put(t, 504, ssvid, 2);
    Put(t, 506, ssdid, 2);
    Seal(t, 0, 512, 508, 4);
    return t;
}

// Bytes 4..7 hold 4, 3, 2, 1, which the load reports as v01.02.03.04. The ids sit at 10744 and
// 10746. The word at 10748 is left zero for the load to seal.
std::string Fwa(uint16_t vendorID, uint16_t deviceID) {
    std::string t = Table(10752, 0xCABA8030, 13);
    t[4] = 4, t[5] = 3, t[6] = 2, t[7] = 1;
    Put(t, 10744, vendorID, 2);
    Put(t, 10746, deviceID, 2);
    Put(t, 10748, 0, 4);
    return t;
}

// Each expected iSCSI name is this prefix, the port's MAC in lower-case hex, and a suffix naming
// the board entry, with "s" for the second block of a port.
const std::string kIqnPrefix = "iqn.2003-09.com.veltro:isp6424.";

class CnaTablesTest : public ::testing::Test {
protected:
    // Tests skip rather than fail when the simulator is not built. Otherwise each test starts with
    // one Vesna card, whose flash it reaches through `card`.
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
        card = &sim.AddVesna();
    }
    // Commands run against port "0" with /VSN and /VRB. Tests needing other words, such as ALL or
    // /OVR, call sim.Tarn directly.
    RunResult Tarn(const std::string& command) { return sim.Tarn({"0", "/VSN", "/VRB", command}); }
    void Write(const std::string& name, const std::string& text) { sim.Dir().Write(name, text); }

    Sim sim;
    SimAdapter* card = nullptr;
};

// templateName is the file the save command takes its layout from. The test writes a zero template
// of `compared` bytes under that name before saving.
struct RoundTripCase {
    std::string load, save, compare, templateName;
    uint32_t offset;
    std::string file;     // the table the dat file describes
    std::string expected; // the bytes the load writes
    uint32_t compared;    // bytes the compare covers
};

TEST_F(CnaTablesTest, LoadWritesTheTableSaveAndCompareRoundTrip) {
    const RoundTripCase cases[] = {
        {"/FJL", "/FJS", "/FJC", "fjt.dat", kJumpTable, JumpTable(), SealedJumpTable(), 256},
        {"/ECL", "/ECS", "/ECC", "eportcfg.dat", kEport, EportTable(), SealedEport(), 4096},
        // three used entries and zeros: three checksums
        {"/LDC", "/SDC", "/CDC", "dconfig.dat", kDefaultConfig, ConfigTable(3, 4096, 10),
         SealedConfig(ConfigTable(3, 4096, 10), 3), 4096},
        // a file of two entries: the load writes the whole table, the compare the file's bytes
        {"/LAC", "/SAC", "/CAC", "aconfig.dat", kActiveConfig, ConfigTable(2, 512, 20),
         SealedConfig(ConfigTable(2, 4096, 20), 2), 512},
        {"/FCL", "/FCS", "/FCC", "fct.dat", kFeatureConfig, FeatureTable(), SealedFeature(), 256},
        {"/UIL", "/UIS", "/UIC", "userinfo.dat", kUserInfo, UserInfoTable(), SealedUserInfo(), 256},
    };
    // For each table the test loads it between guard bytes, saves through a template, compares
    // both files, then flips one byte and expects exactly one mismatch.
    for (const RoundTripCase& c : cases) {
        SCOPED_TRACE(c.load);
        // size is the extent the load writes, which can exceed the file: for /LAC a 512-byte file
        // yields a 4096-byte write with zeros past the file.
        const uint32_t size = static_cast<uint32_t>(c.expected.size());
        // Neighbouring bytes hold a pattern that must survive the load.
        const std::string around = Pattern(size + 0x200, 1);
        // The pattern starts 0x100 bytes before the table and ends 0x100 after it, so the two
        // checks below show the load wrote exactly [offset, offset + size).
        card->WriteFlash(c.offset - 0x100, around);
        Write("table.dat", WordsDat(c.file));
        RunResult r = Tarn(c.load + "=table.dat");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(card->ReadFlash(c.offset, size), c.expected);
        EXPECT_EQ(card->ReadFlash(c.offset - 0x100, 0x100), around.substr(0, 0x100));
        EXPECT_EQ(card->ReadFlash(c.offset + size, 0x100), around.substr(0x100 + size));

        // The save fills this template with flash values and covers only `compared` bytes, so the
        // saved text matches that prefix of the table.
        Write(c.templateName, WordsDat(std::string(c.compared, '\0')));
        r = Tarn(c.save + "=saved.dat");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(sim.Dir().Read("saved.dat"), WordsDat(c.expected.substr(0, c.compared)));
        r = Tarn(c.compare + "=saved.dat");
        EXPECT_EQ(r.exitCode, 0) << r.out;
        // table.dat still holds unsealed checksum fields, yet it compares equal to the sealed
        // flash, as the saved file does.
        r = Tarn(c.compare + "=table.dat");
        EXPECT_EQ(r.exitCode, 0) << r.out;

        // A changed byte is reported at its flash address.
        const uint32_t at = c.compared - 5;
        // XOR with 0x5A always changes the byte. For the jump table, compared is 256, so at is 251
        // and the reported address is 0x00F0FB.
        card->WriteFlash(c.offset + at, std::string(1, static_cast<char>(c.expected[at] ^ 0x5A)));
        r = Tarn(c.compare + "=table.dat");
        // Exit code 5 marks a failed compare here and in the IFCB and iSCSI tests.
        EXPECT_EQ(r.exitCode, 5) << r.out;
        char line[96];
        snprintf(line, sizeof line, "Data Mismatch at ADDRESS: %08X  FLASH: %02x FILE: %02x", c.offset + at,
                 static_cast<uint8_t>(c.expected[at] ^ 0x5A), static_cast<uint8_t>(c.expected[at]));
        EXPECT_EQ(MismatchLines(r.out), std::vector<std::string>{line}) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Flash compare failed!")) << r.out;
    }
}

TEST_F(CnaTablesTest, ReadersReportVersionsAndChecksumsFoundInTheFile) {
    Write("eport.dat", WordsDat(EportTable()));
    RunResult r = Tarn("/ECL=eport.dat");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Count(r.out, "[INFO] File already contains a checksum.\n"), 4u) << r.out;
    EXPECT_EQ(Count(r.out, "[INFO] Eport Config Table version : 2.5.9\n"), 1u) << r.out;

    // An already sealed file carries a correct checksum, so flash ends up equal to the file.
    Write("fct.dat", WordsDat(SealedFeature()));
    r = Tarn("/FCL=fct.dat");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Count(r.out, "[INFO] File already contains a checksum.\n"), 1u) << r.out;
    EXPECT_EQ(Count(r.out, "[INFO] Feature Config Table version : 4.3.2.1\n"), 1u) << r.out;
    EXPECT_EQ(card->ReadFlash(kFeatureConfig, 256), SealedFeature());
}

// Reads a checked-in file whole in binary mode, so line endings are kept. A missing file gives an
// empty string, which the caller asserts against.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(SourceDir()) + "/tests/fixtures/cna/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(CnaTablesTest, FactoryTemplatesServeAsInputAndTemplate) {
    const struct {
        std::string name, load, save, compare;
        uint32_t offset;
        // Byte offset of the checksum word. It locates the one line where the save differs from
        // the template.
        size_t checksum;
    } cases[] = {
        {"fct.dat", "/FCL", "/FCS", "/FCC", kFeatureConfig, 252},
        {"userinfo.dat", "/UIL", "/UIS", "/UIC", kUserInfo, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = Fixture(c.name);
        ASSERT_FALSE(text.empty());
        Write(c.name, text);
        RunResult r = Tarn(c.load + "=" + c.name);
        ASSERT_EQ(r.exitCode, 0) << r.out;
        const std::string table = card->ReadFlash(c.offset, 256);
        // Whatever the fixture's checksum line held, the load seals the table so its words sum to
        // zero.
        EXPECT_EQ(Sum(table, 0, 256, 4), 0u);
        r = Tarn(c.save + "=saved.dat");
        ASSERT_EQ(r.exitCode, 0) << r.out;
        // The saved file is the template with the table's values: only the checksum line differs.
        char checksum[32];
        // The value is searched for only after the first "Checksum ", so the same value on an
        // earlier line cannot be matched. If "Checksum " is absent, both finds give npos and the
        // assert fails.
        snprintf(checksum, sizeof checksum, "= %X\n", Get32(table, c.checksum));
        std::string saved = sim.Dir().Read("saved.dat");
        const size_t at = saved.find(checksum, saved.find("Checksum "));
        ASSERT_NE(at, std::string::npos) << saved;
        saved.replace(at, strlen(checksum), "= 0\n");
        EXPECT_EQ(saved, text);
        r = Tarn(c.compare + "=saved.dat");
        EXPECT_EQ(r.exitCode, 0) << r.out;
    }
    // Read after both cases; the user-info load writes only at kUserInfo.
    EXPECT_EQ(card->ReadFlash(kFeatureConfig + 16, 4), std::string("\0\2\0\1", 4));
}

struct RefusedCase {
    std::string command;
    std::string file;
    int code;
    std::string error;
};

TEST_F(CnaTablesTest, RefusedLoadsLeaveTheFlashUntouched) {
    std::string eportSig = EportTable();
    // Only the third entry's signature is off, so the check must cover every entry, not just the
    // first.
    Put(eportSig, 2048, 0x58424345, 4);
    // Four bytes short of a full table.
    std::string featureShort = FeatureTable().substr(0, 252);
    std::string userSig = UserInfoTable();
    // Clearing byte 3 changes the signature's most significant byte.
    userSig[3] = 0;
    std::string fdSig = SealedFactoryDefaults();
    // The signature's lowest byte changes while the checksum is left as it was.
    fdSig[0] = 0;
    const RefusedCase cases[] = {
        // the size is checked before any signature
        {"/ECL", Pattern(3072, 1), 14, "Invalid Eport Data size:  (file: bad.dat)"},
        {"/ECL", eportSig, 14, "Invalid Eport Config signature (file: bad.dat)"},
        {"/LDC", ConfigTable(0, 4096, 1), 14, "Invalid Config data signature from file: bad.dat"},
        {"/FCL", Table(256, 0x47434646, 1), 14, "Invalid Feature Config data signature from file: bad.dat"},
        {"/FCL", featureShort, 14, "Unable to read all  Feature Config Data from file bad.dat."},
        {"/UIL", userSig, 14, "Invalid User Info data signature from file: bad.dat"},
        {"/UIL", UserInfoTable().substr(0, 128), 14, "Unable to read all User Info Data from file bad.dat."},
        {"/FJL", Table(256, 0x504B474E, 1), 14, "Invalid input Data file: bad.dat"},
        {"/FJL", JumpTable().substr(0, 200), 14, "Invalid input Data file: bad.dat"},
        {"/IDL", fdSig, 14, "Invalid input Data file: bad.dat"},
    };
    // One snapshot of the whole flash, checked after all ten refusals.
    const std::string before = card->ReadFlash();
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.command + " " + c.error);
        Write("bad.dat", WordsDat(c.file));
        RunResult r = Tarn(c.command + "=bad.dat");
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] " + c.error)) << r.out;
        // A refused load must leave no "2:" entries in the simulator trace, besides leaving the
        // flash unchanged.
        EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
    }
    EXPECT_TRUE(card->ReadFlash() == before);
}

TEST_F(CnaTablesTest, TannerJumpAndPreloadTablesCarryTheDataHeader) {
    // A separate simulator holding a Tanner card; the fixture's card is not used here.
    Sim tanner;
    SimAdapter& card47 = tanner.AddTanner();
    std::string jump = TannerTable(256, 0x504B474E, 3);
    std::string preload = TannerTable(0x6000, 0x57415045, 4);
    // fjt.dat is the zero template for the jump-table save; fwatmpl.dat serves the preload save.
    tanner.Dir().Write("fjt.dat", WordsDat(std::string(256, '\0')));
    tanner.Dir().Write("jump.dat", WordsDat(jump));
    tanner.Dir().Write("fwa.dat", WordsDat(preload));
    tanner.Dir().Write("fwatmpl.dat", WordsDat(std::string(0x6000, '\0')));
    // The files were written before sealing, so they carry a zero word at 8. The sealed copies are
    // what the loads must write.
    Seal(jump, 0, 256, 8, 4);
    Seal(preload, 0, 0x6000, 8, 4);

    RunResult r = tanner.Tarn({"0", "/TNR", "/FJL=jump.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(card47.ReadFlash(kTannerJumpTable, 256), jump);
    r = tanner.Tarn({"0", "/TNR", "/FAL=fwa.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(card47.ReadFlash(kTannerFirmwareArea, 0x6000), preload);
    // Flash past the preload table stays erased, so the load writes only 0x6000 bytes.
    EXPECT_EQ(card47.ReadFlash(kTannerFirmwareArea + 0x6000, 0x100), std::string(0x100, '\xFF'));

    // The preload table is saved into FWAREA.SAV through the template the parameter names.
    r = tanner.Tarn({"0", "/TNR", "/FAS=fwatmpl.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The template named by /FAS is only read, never overwritten.
    EXPECT_EQ(tanner.Dir().Read("fwatmpl.dat"), WordsDat(std::string(0x6000, '\0')));
    EXPECT_EQ(tanner.Dir().Read("FWAREA.SAV"), WordsDat(preload));
    for (const char* compare : {"/FAC=FWAREA.SAV", "/FJC=jump.dat"}) {
        r = tanner.Tarn({"0", "/TNR", compare});
        EXPECT_EQ(r.exitCode, 0) << compare << "\n" << r.out;
    }
    r = tanner.Tarn({"0", "/TNR", "/FJS=saved.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(tanner.Dir().Read("saved.dat"), WordsDat(jump));
}

TEST_F(CnaTablesTest, IfcbIsBuiltFromValidFactoryDefaultsOnly) {
    const std::string fd = SealedFactoryDefaults();
    card->WriteFlash(kIscsiFactoryDefaults, fd);
    // The IFCB starts with varied contents, so everything outside the two copied blocks reading
    // 0xFF shows that /IFC erases the whole region.
    card->WriteFlash(kIfcb, Pattern(0x10000, 9));
    RunResult r = Tarn("/IFC");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::string ifcb(0x10000, '\xFF');
    // The first block goes to the start of the IFCB and the second to 0x8000.
    ifcb.replace(0, 1536, fd.substr(32, 1536));
    ifcb.replace(0x8000, 1536, fd.substr(1568, 1536));
    EXPECT_TRUE(card->ReadFlash(kIfcb, 0x10000) == ifcb);
    r = Tarn("/IFV");
    EXPECT_EQ(r.exitCode, 0) << r.out;

    // The address is 0x410000 + 0x8000 + 1535 = 0x4185FF, the last byte of the second block.
    card->WriteFlash(kIfcb + 0x8000 + 1535, "\x01");
    r = Tarn("/IFV");
    EXPECT_EQ(r.exitCode, 5) << r.out;
    char line[96];
    snprintf(line, sizeof line, "Data Mismatch at ADDRESS: %08X  FLASH: 01 FILE: %02x", kIfcb + 0x8000 + 1535,
             static_cast<uint8_t>(fd[1568 + 1535]));
    EXPECT_EQ(MismatchLines(r.out), std::vector<std::string>{line}) << r.out;

    // Corrupt defaults (a changed byte, or erased) never replace the IFCB.
    for (const std::string& bad : {fd.substr(0, 100) + "\x01" + fd.substr(101), std::string(6176, '\xFF')}) {
        card->WriteFlash(kIscsiFactoryDefaults, bad);
        card->WriteFlash(kIfcb, ifcb);
        r = Tarn("/IFC");
        // Exit code 12 is also used when the board configuration or NVRAM is missing. Bad input
        // files give 14.
        EXPECT_EQ(r.exitCode, 12) << r.out;
        EXPECT_NE(r.out.find("[ERROR] Invalid iSCSI Factory Defaults in flash."), std::string::npos) << r.out;
        EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
        EXPECT_TRUE(card->ReadFlash(kIfcb, 0x10000) == ifcb);
    }
}

TEST_F(CnaTablesTest, AdditionalInputWritesTheOemVersionRecord) {
    // The tag in any case; the command runs once for the card (its first function).
    Write("idt.txt", "oem_flash_version_info 0123456789abcdef\n");
    // With ALL the command still writes the record once, which the single info line shows.
    RunResult r = sim.Tarn({"ALL", "/VSN", "/VRB", "/IDT=idt.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Count(r.out, "[INFO]  OEM version info '0123456789abcdef' : 0x0123456789ABCDEF \n"), 1u)
        << r.out;
    // The 16 hex digits become eight bytes in reading order, and the next eight bytes stay erased.
    EXPECT_EQ(card->ReadFlash(kOemVersionRecord, 8), std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8));
    EXPECT_EQ(card->ReadFlash(kOemVersionRecord + 8, 8), std::string(8, '\xFF'));

    // Fifteen digits, seventeen digits and a non-hex G are each refused with code 14.
    for (const char* value : {"0123456789ABCDE", "0123456789ABCDEF0", "0123456789ABCDEG"}) {
        Write("idt.txt", std::string("OEM_FLASH_VERSION_INFO ") + value + "\n");
        r = Tarn("/IDT=idt.txt");
        EXPECT_EQ(r.exitCode, 14) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, std::string("[ERROR] Invalid OEM version info: '") + value +
                                             "'  (must be 16 hex characters) (file: idt.txt)"))
            << r.out;
    }

    // Records are written as they are checked, in the list's tag order: a wrong tag that sorts
    // after the record's fails once the record is written.
    Write("idt.txt", "ZZ_OTHER 1\nOEM_FLASH_VERSION_INFO 1122334455667788\n");
    r = Tarn("/IDT=idt.txt");
    EXPECT_EQ(r.exitCode, 14) << r.out;
    EXPECT_TRUE(
        HasLineEnding(r.out, "[ERROR] Incorrect Additional Input opcode: 'ZZ_OTHER'. (file: idt.txt)"))
        << r.out;
    // The record holds the new value although the run failed, because it was written before the
    // unknown tag was reached.
    EXPECT_EQ(card->ReadFlash(kOemVersionRecord, 8), std::string("\x11\x22\x33\x44\x55\x66\x77\x88", 8));
}

TEST_F(CnaTablesTest, IscsiParametersGetTheBoardMacsInBothCopies) {
    std::string file = Pattern(2048, 14);
    // The last halfword is the checksum, so the load reports one found checksum and replaces it.
    Put(file, 2046, 0x7777, 2);
    Write("ip.dat", HalfwordsDat(file));
    Write("iptmplt.dat", HalfwordsDat(std::string(2048, '\0')));

    // Without a valid board configuration nothing is written.
    RunResult r = Tarn("/IPL=ip.dat");
    EXPECT_EQ(r.exitCode, 12) << r.out;
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);

    card->WriteFlash(kBoardConfig, BoardConfig());
    // Only the first 2048 bytes of this 0x1000-byte pattern may change.
    card->WriteFlash(kIscsiParamsBackup, Pattern(0x1000, 15));
    r = Tarn("/IPL=ip.dat");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Count(r.out, "[INFO] File already contains a checksum.\n"), 1u) << r.out;
    std::string expected = file;
    // Port one takes board entry 4's MAC at 464, and port two takes entry 5's at 1488 = 464 +
    // 1024. Both are stored in reading order, unlike in the board table.
    expected.replace(464, 6, "\x00\x11\x22\x33\x44\x55", 6);
    expected.replace(1488, 6, "\x0A\x0B\x0C\x0D\x0E\x0F", 6);
    // This table is sealed with a 16-bit checksum in its last halfword.
    Seal(expected, 0, 2048, 2046, 2);
    EXPECT_EQ(card->ReadFlash(kIscsiParams, 2048), expected);
    EXPECT_EQ(card->ReadFlash(kIscsiParamsBackup, 2048), expected);
    EXPECT_EQ(card->ReadFlash(kIscsiParamsBackup + 2048, 0x800), Pattern(0x1000, 15).substr(2048));

    r = Tarn("/IPS=saved.dat");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = Tarn("/IPC=saved.dat");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The backup copy is compared too.
    card->WriteFlash(kIscsiParamsBackup + 10, std::string(1, static_cast<char>(expected[10] ^ 1)));
    r = Tarn("/IPC=ip.dat");
    EXPECT_EQ(r.exitCode, 5) << r.out;
    const auto mismatches = MismatchLines(r.out);
    ASSERT_EQ(mismatches.size(), 1u) << r.out;
    // 0x4B8000 + 10 = 0x4B800A, so the single mismatch comes from the backup copy.
    EXPECT_EQ(mismatches[0].substr(0, 35), "Data Mismatch at ADDRESS: 004B800A ");

    Write("short.dat", HalfwordsDat(file.substr(0, 1024)));
    r = Tarn("/IPL=short.dat");
    // A file of half the length is refused with 13, not the 14 given for bad contents.
    EXPECT_EQ(r.exitCode, 13) << r.out;
}

TEST_F(CnaTablesTest, FactoryDefaultsGetTheIscsiNamesOfPortsOneAndTwo) {
    card->WriteFlash(kBoardConfig, BoardConfig());
    std::string file = Table(6176, 0x5555AAAA, 16);
    Write("fd.dat", WordsDat(file));
    RunResult r = Tarn("/IDL=fd.dat");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const struct {
        unsigned block;
        std::string name, line;
    } names[] = {
        {0, kIqnPrefix + "001122334455.4", "[INFO] IQN Port 1 : " + kIqnPrefix + "001122334455.4 "},
        {1, kIqnPrefix + "001122334455.4s", "[INFO] IQN Port 1 : " + kIqnPrefix + "001122334455.4s (sec)"},
        {2, kIqnPrefix + "0a0b0c0d0e0f.5", "[INFO] IQN Port 2 : " + kIqnPrefix + "0a0b0c0d0e0f.5 "},
        {3, kIqnPrefix + "0a0b0c0d0e0f.5s", "[INFO] IQN Port 2 : " + kIqnPrefix + "0a0b0c0d0e0f.5s (sec)"},
    };
    std::string expected = file;
    // Each of the four blocks is 768 bytes, starting at 32. Its name field starts 256 bytes in and
    // is 224 bytes, zero-padded, so block 2's name is at 32 + 1536 + 256 = 1824.
    for (const auto& n : names) {
        EXPECT_TRUE(HasLineEnding(r.out, n.line)) << n.line << "\n" << r.out;
        std::string field = n.name + std::string(224 - n.name.size(), '\0');
        expected.replace(32 + 768 * n.block + 256, 224, field);
    }
    Seal(expected, 0, 6176, 4, 4);
    EXPECT_EQ(card->ReadFlash(kIscsiFactoryDefaults, 6176), expected);

    Write("iscsifd.dat", WordsDat(std::string(6176, '\0')));
    r = Tarn("/IDS=saved.dat");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sim.Dir().Read("saved.dat"), WordsDat(expected));
    r = Tarn("/IDC=saved.dat");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // The IFCB takes the new names.
    r = Tarn("/IFC");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The first IFCB block is copied from offset 32 of the defaults, so the first name lands at
    // IFCB + 256.
    EXPECT_EQ(card->ReadFlash(kIfcb + 256, 224), expected.substr(32 + 256, 224));
}

TEST_F(CnaTablesTest, PreloadTableMustSuitTheBoardNvram) {
    // There is no NVRAM on the board yet, so the load is refused with 12 before any write.
    Write("fwa.dat", WordsDat(Fwa(0, 0x0200)));
    RunResult r = Tarn("/FAL=fwa.dat");
    EXPECT_EQ(r.exitCode, 12) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "Flash a valid NVRAM before flashing the Firmware Area.")) << r.out;
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);

    card->WriteFlash(kPort0FcNvram, Nvram(0x1F5C, 0x0300));
    // The NVRAM's subsystem device id is 0x0300 while the file's is 0x0200, so this load is
    // refused with 14.
    Write("other.dat", WordsDat(Fwa(0xFFFF, 0x0200)));
    r = Tarn("/FAL=other.dat");
    EXPECT_EQ(r.exitCode, 14) << r.out;
    EXPECT_TRUE(HasLineEnding(
        r.out, "[ERROR] Invalid Subsystem Device ID. File(0200) vs Nvram(0300) (file: other.dat)"))
        << r.out;
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);

    card->WriteFlash(kPort0FcNvram, Nvram(0x1F5C, 0x0200));
    r = Tarn("/FAL=fwa.dat");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[INFO] FwArea File Version v01.02.03.04")) << r.out;
    std::string expected = Fwa(0, 0x0200);
    // The load seals the table through the word at 10748.
    Seal(expected, 0, 10752, 10748, 4);
    EXPECT_EQ(card->ReadFlash(kFirmwareArea, 10752), expected);

    Write("fwtmpl.dat", WordsDat(std::string(10752, '\0')));
    r = Tarn("/FAS=fwtmpl.dat");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sim.Dir().Read("FWAREA.SAV"), WordsDat(expected));
    r = Tarn("/FAC=FWAREA.SAV");
    EXPECT_EQ(r.exitCode, 0) << r.out;

    // With /OVR a board without NVRAM takes the table.
    card->WriteFlash(kPort0FcNvram, std::string(512, '\xFF'));
    r = sim.Tarn({"0", "/VSN", "/VRB", "/OVR", "/FAL=other.dat"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[INFO] Invalid NVRAM found on the board.")) << r.out;
}

} // namespace
