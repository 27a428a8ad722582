// The NVRAM commands end to end under the emulator: /NVL, /FNL, /NVU, /NVS, /FNS, /NVC, /FNC with
// the port addresses they write and the refusals that leave the flash alone.
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kFcVpd0 = 0x9C0000;   // region 0x14 in every layout
constexpr uint32_t kFcoeVpd0 = 0x9D0000; // region 0xA9 of the 64xx/42xx layout
constexpr uint32_t kBoardConfig = 0x370000;

uint32_t NvramAt(uint32_t vpd0, unsigned port) {
    return vpd0 + port * 1024 + 512;
}

std::string Bytes(std::initializer_list<int> b) {
    std::string s;
    for (int v : b)
        s += static_cast<char>(v);
    return s;
}

// The block the fixture describes, as the reader builds it: each vital field is checked on its own.
class NvramE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
        fixture = FixtureText("nvram/nvram.dat");
        ASSERT_FALSE(fixture.empty());
        sim.Dir().Write("nvram.dat", fixture);
    }
    // The fixture with one line's value replaced.
    std::string With(const std::string& title, const std::string& value) const {
        std::string t = fixture;
        const size_t at = t.find(title);
        const size_t eq = t.find("= ", at);
        t.replace(eq + 2, t.find('\n', eq) - eq - 2, value);
        return t;
    }
    // Changes bytes of a port's block in flash and reseals it.
    void Patch(SimAdapter& card, uint32_t block, uint32_t at, const std::string& bytes) {
        std::string nv = card.ReadFlash(block, 512);
        nv.replace(at, bytes.size(), bytes);
        Seal32(nv, 508, 0, 512);
        card.WriteFlash(block, nv);
    }
    Sim sim;
    std::string fixture;
};

TEST_F(NvramE2eTest, LoadWritesEachPortsBlockWithItsAddressesAndNothingElse) {
    SimAdapter& card = sim.AddTanner();
    card.WriteFlash(0x9C0000, Pattern(0x10000, 3));
    const std::string before = card.ReadFlash();
    // A checksum in the file, even a wrong one, is replaced.
    sim.Dir().Write("nvram.dat", With("Checksum", "305419896"));

    const RunResult r = sim.Tarn({"ALL", "/TNR", "/NVL=nvram.dat", "/WPN=2100001122334454"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "WWPN #3: 2100001122334457")) << r.out;
    EXPECT_TRUE(HasLine(Lines(r.out), "WWNN #3: 2000001122334457")) << r.out;
    std::string after = card.ReadFlash();
    for (unsigned p = 0; p < 4; p++) {
        const std::string nv = after.substr(NvramAt(kFcVpd0, p), 512);
        EXPECT_EQ(nv.substr(0, 4), "ISP ");
        EXPECT_EQ(Sum32(nv), 0u) << p;
        EXPECT_EQ(nv.substr(20, 16), Bytes({0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x54 + int(p), 0x20, 0, 0,
                                            0x11, 0x22, 0x33, 0x44, 0x54 + int(p)}));
        EXPECT_EQ(nv.substr(480, 9), std::string("VT4701-Q\0", 9));
        after.replace(NvramAt(kFcVpd0, p), 512, before.substr(NvramAt(kFcVpd0, p), 512));
    }
    EXPECT_TRUE(after == before) << "only the four blocks changed";
    for (int host = 0; host < 4; host++)
        EXPECT_EQ(CountCtl(sim.Trace(host), "2:"), 1u) << "one sector write per port";
}

TEST_F(NvramE2eTest, HpBoardsStepTheWwpnByTwoAndTheScannedBaseIsUsed) {
    SimAdapter& card = sim.AddTanner();
    sim.Dir().Write("scan.txt", "WWN1 5001000011223340\n");
    // The fixture's subsystem vendor is not HP's: refused unless /OVR.
    RunResult r = sim.Tarn({"0", "/TNR", "/HPB", "/NVL=nvram.dat", "/SCN=scan.txt"});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_TRUE(HasLineEnding(
        r.out,
        "[ERROR] Board OEM: HP does not match the SSVID (0x1F5C) of the NVRAM dat file (file: nvram.dat)"))
        << r.out;
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);

    r = sim.Tarn({"ALL", "/TNR", "/HPB", "/OVR", "/NVL=nvram.dat", "/SCN=scan.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    for (unsigned p = 0; p < 4; p++) {
        const std::string names = card.ReadFlash(NvramAt(kFcVpd0, p) + 20, 16);
        EXPECT_EQ(names, Bytes({0x50, 1, 0, 0, 0x11, 0x22, 0x33, 0x40 + 2 * int(p), 0x50, 1, 0, 0, 0x11, 0x22,
                                0x33, 0x41 + 2 * int(p)}))
            << p;
    }
}

TEST_F(NvramE2eTest, RefusalsWriteNothing) {
    SimAdapter& card = sim.AddTanner();
    std::string shortFile = fixture;
    shortFile.replace(shortFile.find("Checksum"), 8, "; gone  ");
    shortFile += "Last [0-16777215] = 0\n";
    sim.Dir().Write("short.dat", shortFile);
    sim.Dir().Write("over.dat", fixture + "Extra [0-255] = 1\n");
    sim.Dir().Write("dell.dat", With("Subsystem Vendor ID", "4136"));
    sim.Dir().Write("otherid.dat", With("Subsystem Device ID", "257"));
    const std::string before = card.ReadFlash(0x9C0000, 0x10000);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string error;
    } cases[] = {
        {{"0", "/TNR", "/NVL=short.dat", "/WPN=2100001122334454"},
         13,
         "Invalid data size: 511 in file: short.dat"},
        {{"0", "/TNR", "/NVL=over.dat", "/WPN=2100001122334454"}, 8, "File: over.dat(296) Parsing error"},
        {{"0", "/TNR", "/HPB", "/NVL=dell.dat", "/WPN=2100001122334454"},
         3,
         "Board OEM: HP does not match the SSVID (0x1028) of the NVRAM dat file (file: dell.dat)"},
        {{"0", "/TNR", "/NVL=missing.dat", "/WPN=2100001122334454"},
         7,
         "*** File: missing.dat can not be opened: No such file or directory"},
        {{"0", "/TNR", "/NVU=nvram.dat"}, 12, "Nvram in flash is not valid."},
        {{"0", "/TNR", "/NVC=nvram.dat"}, 12, "Nvram in flash is not valid."},
        {{"0", "/TNR", "/FNL=nvram.dat"}, 11, "Invalid adapter type for option: '/FNL=nvram.dat'"},
    };
    for (const Case& c : cases) {
        const RunResult r = sim.Tarn(c.args);
        EXPECT_EQ(r.exitCode, c.code) << c.args[2] << "\n" << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] " + c.error)) << r.out;
        EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u) << c.args[2];
    }
    EXPECT_TRUE(card.ReadFlash(0x9C0000, 0x10000) == before);

    // With a valid block in flash, the subsystem ids must match, /OVR or not.
    ASSERT_EQ(sim.Tarn({"0", "/TNR", "/NVL=nvram.dat", "/WPN=2100001122334454"}).exitCode, 0);
    const std::string loaded = card.ReadFlash(0x9C0000, 0x10000);
    for (const char* cmd : {"/NVU=otherid.dat", "/NVC=otherid.dat"}) {
        const RunResult r = sim.Tarn({"0", "/TNR", "/OVR", cmd});
        EXPECT_EQ(r.exitCode, 14) << r.out;
        EXPECT_TRUE(HasLineEnding(
            r.out,
            "[ERROR] SSVID:1F5C or SSDID:0101 in file do not match the FC NVRAM data in flash [1F5C,0100]. "
            "(file: otherid.dat)"))
            << r.out;
        EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
    }
    EXPECT_TRUE(card.ReadFlash(0x9C0000, 0x10000) == loaded);
}

TEST_F(NvramE2eTest, UpdateKeepsTheVitalFieldsAndMasks) {
    SimAdapter& card = sim.AddTanner();
    ASSERT_EQ(sim.Tarn({"1", "/TNR", "/NVL=nvram.dat", "/WPN=2100001122334454"}).exitCode, 0);
    const uint32_t block = NvramAt(kFcVpd0, 1);
    // Flash: every byte of the block from byte 8 on set, so that kept and replaced bits differ.
    std::string nv = card.ReadFlash(block, 512);
    for (size_t i = 8; i < 504; i++)
        nv[i] = static_cast<char>(0xFF);
    card.WriteFlash(block, nv);
    Patch(card, block, 0, "ISP ");

    RunResult r = sim.Tarn({"1", "/TNR", "/NVU=nvram.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string got = card.ReadFlash(block, 512);
    EXPECT_EQ(Sum32(got), 0u);
    const std::string ff(32, '\xFF');
    struct Field {
        unsigned at;
        std::string value;
    } fields[] = {
        {12, Le16(2048)},                 // maximum frame length: from the file
        {20, ff.substr(0, 16)},           // port and node name: kept
        {44, Le16(0x4000 | 0x80 | 0x02)}, // options1: only bit 14 kept (set in both)
        {48, Le16(16)},                   // options2: from the file
        {64, ff.substr(0, 6)},            // MAC: kept
        {96, ff.substr(0, 16)},           // OEM data: kept
        {256, Le16(0x80CE)},     // host options: bits of 0x80CE from flash, the rest from the file (2)
        {258, ff.substr(0, 18)}, // host unused, alternate names: kept
        {276, ff.substr(0, 10) + Le16(0)}, // boot target 0: port name and LUN kept, reserved from the file
        {312, ff.substr(0, 10) + Le16(0)}, // boot target 3
        {324, "\xFF\xF8"},                 // EFI parameters kept; unused1 only bits 0xF8
        {328, "\x05"},                     // reset delay: from the file
        {332, ff.substr(0, 2)},            // boot id number: kept
        {336, Le16(256)},                  // max LUNs: from the file
        {344, Bytes({0xFF, 0})},           // FCode parameters kept, its unused byte from the file
        {352,
         ff.substr(0, 8) + std::string(8, '\0')}, // driver and BIOS versions kept; EFI and FW from the file
        {384, ff.substr(0, 22) + std::string(10, '\0')},          // Misc3 group 0: first 22 bytes kept
        {416, ff},                                                // group 1 kept
        {448, ff.substr(0, 16) + std::string(16, '\0')},          // group 2: first 16 bytes kept
        {480, ff.substr(0, 16) + ff.substr(0, 4)},                // model, feature mask kept
        {500, std::string(4, '\0') + Le16(0x1F5C) + Le16(0x100)}, // firmware signature/offset from the file
    };
    for (const Field& f : fields)
        EXPECT_EQ(got.substr(f.at, f.value.size()), f.value) << "offset " << f.at;
}

TEST_F(NvramE2eTest, SaveThenCompareAndVitalDifferencesNeverMismatch) {
    SimAdapter& card = sim.AddTanner();
    ASSERT_EQ(sim.Tarn({"2", "/TNR", "/NVL=nvram.dat", "/WPN=2100001122334454"}).exitCode, 0);
    RunResult r = sim.Tarn({"2", "/TNR", "/NVS=saved.dat"});
    EXPECT_EQ(r.exitCode, 7) << "no template in the folder\n" << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] *** File: fcnvram.dat can not be opened: No such file or directory")) << r.out;

    sim.Dir().Write("fcnvram.dat", fixture);
    r = sim.Tarn({"2", "/TNR", "/NVS=saved.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string saved = sim.Dir().Read("saved.dat");
    EXPECT_NE(saved.find("Port Name 8                       [0-255] = 86\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Model Name                        [\"16 Characters\"] = \"VT4701-Q\"\n"),
              std::string::npos);

    // Other port name, boot target and versions in flash: still equal.
    const uint32_t block = NvramAt(kFcVpd0, 2);
    Patch(card, block, 20, Bytes({0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x99}));
    Patch(card, block, 276, "BOOTTARG");
    Patch(card, block, 352, "DRVRBIOS");
    for (const char* file : {"/NVC=saved.dat", "/NVC=nvram.dat"}) {
        r = sim.Tarn({"2", "/TNR", file});
        EXPECT_EQ(r.exitCode, 0) << file << "\n" << r.out;
    }
    // A setting the file owns differs: reported at its flash address.
    Patch(card, block, 14, Le16(32));
    r = sim.Tarn({"2", "/TNR", "/NVC=saved.dat"});
    EXPECT_EQ(r.exitCode, 5) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Flash compare failed!"));
    const std::vector<std::string> mismatches = MismatchLines(r.out);
    ASSERT_GE(mismatches.size(), 2u) << r.out; // the setting and the checksum
    EXPECT_EQ(mismatches[0], "Data Mismatch at ADDRESS: 009C0A0E  FLASH: 20 FILE: 10");
}

TEST_F(NvramE2eTest, FcoeNvramTakesMacAndWwpnFromTheBoardConfiguration) {
    SimAdapter& card = sim.AddVesna();
    card.WriteFlash(kBoardConfig, CnaBoardConfigImage(Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x50})));
    sim.Dir().Write("fcoenvr.dat", fixture);
    RunResult r = sim.Tarn({"ALL", "/VSN", "/V", "/FNL=nvram.dat"});
    // The FC functions come first in the list: their FCoE NVRAM is written too (ports 0, 1).
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "MAC FCoE #3: 001122334459")) << r.out;
    for (unsigned p = 0; p < 4; p++) {
        const std::string nv = card.ReadFlash(NvramAt(kFcoeVpd0, p), 512);
        EXPECT_EQ(Sum32(nv), 0u);
        EXPECT_EQ(nv.substr(20, 8), Bytes({0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x50 + int(p)})) << p;
        EXPECT_EQ(nv.substr(64, 6), Bytes({0, 0x11, 0x22, 0x33, 0x44, p % 2 ? 0x59 : 0x51})) << p;
    }
    r = sim.Tarn({"3", "/VSN", "/FNS=saved.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = sim.Tarn({"3", "/VSN", "/FNC=saved.dat.4"});
    EXPECT_EQ(r.exitCode, 0) << "the saved file carries the port number\n" << r.out;

    // Without a valid board configuration there is no base address.
    card.WriteFlash(kBoardConfig, std::string(20480, '\xFF'));
    r = sim.Tarn({"2", "/VSN", "/FNL=nvram.dat"});
    EXPECT_EQ(r.exitCode, 12) << r.out;
    EXPECT_EQ(CountCtl(sim.Trace(2), "2:"), 0u);
}

} // namespace
