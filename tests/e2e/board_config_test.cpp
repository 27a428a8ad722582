// The board configuration commands end to end under the emulator: FC (/FBL /FBS /FBC) on both
// layouts, PEP (/PCL /PCS /PCC) and CNA (/CFL /CFU /CFS /CFC).
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Flash offsets of the board configuration regions on the emulated cards. The tests read and write
// the regions through these offsets directly, so they can see every byte the tool changed.
constexpr uint32_t kTannerFcBoardConfig = 0x9D0000; // region 0xBA, 0x20000 bytes
constexpr uint32_t kVesnaFcBoardConfig = 0x9E0000;  // region 0xBA, 0x3000 bytes
constexpr uint32_t kPepBoardConfig = 0x040000;      // region 0xCF of the 47xx layout, 0x20000 bytes
constexpr uint32_t kCnaBoardConfig = 0x370000;      // region 0x71, 0x5000 bytes

// Builds a table of exactly `words` 32-bit words. The 64-byte header holds the signature, four
// version bytes, a zero word at offset 8 (the checksum field that the PEP test later spoils), the
// word count and 48 zero bytes. After it come filler bytes and the signature again as the last
// word. For 1152 words that is 64 + 4540 + 4 = 4608 bytes, the span that is summed after the load.
std::string TannerTable(uint32_t sig, uint32_t words, unsigned seed) {
    std::string t =
        Le32(sig) + std::string("\x01\x02\x03\x04", 4) + Le32(0) + Le32(words) + std::string(48, '\0');
    t += Pattern(4 * words - 68, seed) + Le32(sig);
    return t;
}

std::string VesnaFcTable() {
    // One function, two entries of two words: a serdes block of 16 + 276 bytes.
    std::string t = Le32(0x42434647) + "\x01\x02\x03\x04" + Le16(0x1F5C) + Le16(0x200) + Le32(0);
    t += Pattern(2048 - 16, 5);
    t += std::string("KFCS\x01\x02", 6) + Le16(0xFFFF) + Le16(1) + Le16(1) + Le16(0x200) + Le16(0x1F5C) +
         Le32(0);
    t += Pattern(292 - 20, 6);
    return t;
}

// Skips every test when the emulator binary is absent. Each test gets a fresh Sim with its own
// directory and cards.
class BoardConfigE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    Sim sim;
};

// The region is prefilled with a pattern so that any byte the load leaves alone stays visible. The
// file holds two tables back to back, of 4608 and 1200 bytes.
TEST_F(BoardConfigE2eTest, TannerFcLoadWritesTheRegionOnceThenSavesAndCompares) {
    SimAdapter& card = sim.AddTanner();
    card.WriteFlash(kTannerFcBoardConfig, Pattern(0x20000, 1));
    const std::string table = TannerTable(0x27464243, 1152, 2) + TannerTable(0x27534C55, 300, 3);
    const std::string dat = HexDatFromBytes(table);
    sim.Dir().Write("fbc.dat", dat);
    sim.Dir().Write("fcbrdcfg.dat", dat);

    RunResult r = sim.Tarn({"0", "/TNR", "/FBL=fbc.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string region = card.ReadFlash(kTannerFcBoardConfig, 0x20000);
    // A zero 32-bit sum over each table shows that the tool wrote a checksum of its own into each
    // header.
    EXPECT_EQ(Sum32(region.substr(0, 4608)), 0u);
    EXPECT_EQ(Sum32(region.substr(4608, 1200)), 0u);
    // From byte 16 on, the first table must match the file exactly. The first 16 bytes hold the
    // checksum and may differ.
    EXPECT_EQ(region.substr(16, 4608 - 16), table.substr(16, 4608 - 16));
    // Everything after the 5808 bytes of the two tables must read as erased flash.
    EXPECT_TRUE(region.substr(table.size()) == std::string(0x20000 - table.size(), '\xFF'))
        << "the rest erased";
    // Two "2:" entries in port 0's trace of this run.
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 2u) << "each sector of the region written once";

    r = sim.Tarn({"0", "/TNR", "/FBC=fbc.dat"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    r = sim.Tarn({"0", "/TNR", "/FBS=saved.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    r = sim.Tarn({"0", "/TNR", "/FBC=saved.dat"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // Changing one byte at offset 100, inside the first table, must make the compare fail with
    // code 5.
    card.WriteFlash(kTannerFcBoardConfig + 100, "x");
    r = sim.Tarn({"0", "/TNR", "/FBC=fbc.dat"});
    EXPECT_EQ(r.exitCode, 5) << r.out;
}

TEST_F(BoardConfigE2eTest, VesnaFcLoadSaveCompare) {
    SimAdapter& card = sim.AddVesna();
    const std::string table = VesnaFcTable();
    sim.Dir().Write("fbc.dat", HexDatFromBytes(table));
    // /V makes the tool print the versions taken from the table header and from the serdes header.
    RunResult r = sim.Tarn({"0", "/VSN", "/V", "/FBL=fbc.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[INFO] FC Board Config Table Version: 1.2.3.4")) << r.out;
    EXPECT_TRUE(HasLine(Lines(r.out), "[INFO] FC Serdes Version: 2.1")) << r.out;
    const std::string region = card.ReadFlash(kVesnaFcBoardConfig, 0x3000);
    // Both checksums are rewritten: the 2048-byte table and the 292-byte serdes block each sum to
    // zero. From byte 2340 on, the region is erased.
    EXPECT_EQ(Sum32(region.substr(0, 2048)), 0u);
    EXPECT_EQ(Sum32(region.substr(2048, 292)), 0u);
    EXPECT_TRUE(region.substr(2340) == std::string(0x3000 - 2340, '\xFF'));
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 1u);

    sim.Dir().Write("fcbrdcfg.dat", HexDatFromBytes(table));
    ASSERT_EQ(sim.Tarn({"0", "/VSN", "/FBS=saved.dat"}).exitCode, 0);
    r = sim.Tarn({"0", "/VSN", "/FBC=saved.dat"});
    EXPECT_EQ(r.exitCode, 0) << r.out;

    // A serdes block that does not match its header: refused before anything is written.
    sim.Dir().Write("bad.dat", HexDatFromBytes(table.substr(0, table.size() - 4)));
    r = sim.Tarn({"0", "/VSN", "/FBL=bad.dat"});
    EXPECT_EQ(r.exitCode, 14) << r.out;
    EXPECT_TRUE(
        HasLineEnding(r.out, "[ERROR] Invalid FC Serdes length. File:(288) vs Comp:(292) (file: bad.dat)"))
        << r.out;
    // The trace counts only the latest run: it showed one "2:" entry after the load and must show
    // none here. The flash must equal the region as it was before this run.
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
    EXPECT_TRUE(card.ReadFlash(kVesnaFcBoardConfig, 0x3000) == region);
}

// The PEP table is 64 words, or 256 bytes. Only those bytes may change; the prefilled pattern must
// survive in the rest of the 0x20000-byte region.
TEST_F(BoardConfigE2eTest, PepLoadWritesTheTableOnlyAndChecksTheHeader) {
    SimAdapter& card = sim.AddTanner();
    card.WriteFlash(kPepBoardConfig, Pattern(0x20000, 7));
    std::string table = TannerTable(0x5F4C545F, 64, 8);
    sim.Dir().Write("pep.dat", HexDatFromBytes(table));
    RunResult r = sim.Tarn({"0", "/TNR", "/PCL=pep.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string region = card.ReadFlash(kPepBoardConfig, 0x20000);
    EXPECT_EQ(Sum32(region.substr(0, 256)), 0u);
    EXPECT_EQ(region.substr(256), Pattern(0x20000, 7).substr(256)) << "the rest of the region is kept";
    EXPECT_EQ(sim.Tarn({"0", "/TNR", "/PCC=pep.dat"}).exitCode, 0);
    sim.Dir().Write("pepcfg.dat", HexDatFromBytes(table));
    ASSERT_EQ(sim.Tarn({"0", "/TNR", "/PCS=saved.dat"}).exitCode, 0);
    EXPECT_EQ(sim.Tarn({"0", "/TNR", "/PCC=saved.dat"}).exitCode, 0);

    // A wrong checksum in the file: refused, or replaced with /OVR.
    table.replace(8, 4, Le32(0x1234));
    sim.Dir().Write("sum.dat", HexDatFromBytes(table));
    r = sim.Tarn({"0", "/TNR", "/PCL=sum.dat"});
    EXPECT_EQ(r.exitCode, 14) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Invalid Data header in file: sum.dat")) << r.out;
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
    // With /OVR the tool replaces the checksum with its own. The rest of the table is unchanged,
    // so the flash ends up identical to the earlier good load.
    r = sim.Tarn({"0", "/TNR", "/OVR", "/PCL=sum.dat"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(card.ReadFlash(kPepBoardConfig, 0x20000) == region);

    // The CNA load is an option of the other family, so a 47xx card answers with code 11.
    r = sim.Tarn({"0", "/TNR", "/CFL=pep.dat"});
    EXPECT_EQ(r.exitCode, 11) << "no CNA board configuration on 47xx boards\n" << r.out;
}

TEST_F(BoardConfigE2eTest, CnaLoadNumbersTheMacsAndUpdateKeepsThem) {
    SimAdapter& card = sim.AddVesna();
    // A file with MACs and a checksum of its own: both replaced.
    std::string table = CnaBoardConfigImage(std::string("\xAA\xBB\xCC\xDD\xEE\x00", 6));
    table.replace(28, 4, Le32(0x55));
    sim.Dir().Write("brd.dat", HexDatFromBytes(table));

    RunResult r = sim.Tarn({"0", "/VSN", "/V", "/CFL=brd.dat", "/MAC=0011223344F0"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The MACs are numbered up from the /MAC base: 0xF0 + 15 gives the last byte FF for MAC-15.
    EXPECT_TRUE(HasLine(Lines(r.out), "[INFO]  MAC-15 : 00:11:22:33:44:FF")) << r.out;
    const std::string expected = CnaBoardConfigImage(std::string("\x00\x11\x22\x33\x44\xF0", 6));
    EXPECT_TRUE(card.ReadFlash(kCnaBoardConfig, 20480) == expected);
    EXPECT_EQ(sim.Tarn({"0", "/VSN", "/CFC=brd.dat", "/MAC=0011223344F0"}).exitCode, 0);
    // The compare builds its expected MACs from the /MAC base given, not from flash, so the base
    // 0xE0 fails with code 5.
    r = sim.Tarn({"0", "/VSN", "/CFC=brd.dat", "/MAC=0011223344E0"});
    EXPECT_EQ(r.exitCode, 5) << "the compare expects the MACs of the base given\n" << r.out;

    sim.Dir().Write("brdcfg.dat", HexDatFromBytes(table));
    ASSERT_EQ(sim.Tarn({"0", "/VSN", "/CFS=saved.dat"}).exitCode, 0);
    EXPECT_EQ(sim.Tarn({"0", "/VSN", "/CFC=saved.dat", "/MAC=0011223344F0"}).exitCode, 0);

    // Update: the MACs stay those in flash; the subsystem ids must match unless /OVR.
    std::string other = CnaBoardConfigImage(std::string("\x01\x02\x03\x04\x05\x00", 6), 0x03001F5C);
    sim.Dir().Write("other.dat", HexDatFromBytes(other));
    r = sim.Tarn({"0", "/VSN", "/CFU=other.dat"});
    EXPECT_EQ(r.exitCode, 14) << r.out;
    EXPECT_TRUE(HasLineEnding(
        r.out, "[ERROR] SSID mismatch. Incorrect Brd Config for this adapter (file: other.dat)"))
        << r.out;
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
    r = sim.Tarn({"0", "/VSN", "/OVR", "/CFU=other.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string updated = card.ReadFlash(kCnaBoardConfig, 20480);
    // After the forced update, the 128 MAC bytes at offset 1024 are still the ones already in
    // flash. The word at 6144 comes from the file, and the region's checksum is recomputed so it
    // sums to zero.
    EXPECT_EQ(updated.substr(1024, 128), expected.substr(1024, 128));
    EXPECT_EQ(updated.substr(6144, 4), Le32(0x03001F5C));
    EXPECT_EQ(Sum32(updated), 0u);

    // An erased table is not valid, although its signature and sum alone would pass as zeros.
    for (char fill : {'\xFF', '\0'}) {
        card.WriteFlash(kCnaBoardConfig, std::string(20480, fill));
        r = sim.Tarn({"0", "/VSN", "/CFU=other.dat"});
        EXPECT_EQ(r.exitCode, 12) << r.out;
        EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
    }
}

// Builds three one-port cards in slots 5, 6 and 7, each with port number 0 and a board image whose
// base MAC ends in 00.
TEST_F(BoardConfigE2eTest, QuadPortModeNumbersTwoMacsPerListedPort) {
    // Three single-port cards: in quad-port mode the n-th listed port gets base + 2n and + 2n + 1.
    SimAdapter* cards[3];
    for (int i = 0; i < 3; i++) {
        cards[i] = &sim.AddAdapter("vesna");
        SimPort& p = cards[i]->AddPort(i, 0x6401);
        p.prt = 0;
        p.slt = 5 + i;
        cards[i]->WriteFlash(kCnaBoardConfig,
                             CnaBoardConfigImage(std::string("\x0A\x0B\x0C\x0D\x0E\x00", 6)));
    }
    // Quad-port mode names every file per port.
    sim.Dir().Write("brd.dat.1",
                    HexDatFromBytes(CnaBoardConfigImage(std::string("\x0A\x0B\x0C\x0D\x0E\x00", 6))));
    // The run ends with code 4 because a third card is too many for quad-port mode. The first two
    // cards are still written.
    const RunResult r = sim.Tarn({"ALL", "/QUD", "/CFL=brd.dat", "/MAC=0011223344A0"});
    EXPECT_EQ(r.exitCode, 4) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Too many adapters for Quad Port mode")) << r.out;
    // MAC entries are 8 bytes each, with the six address bytes stored in reverse order. The second
    // listed port (n = 1) gets base 0xA0 + 2 = A2 and + 3 = A3.
    const std::string second = cards[1]->ReadFlash(kCnaBoardConfig + 1024, 24);
    EXPECT_EQ(second.substr(0, 8), std::string("\xA2\x44\x33\x22\x11\x00\0\0", 8));
    EXPECT_EQ(second.substr(8, 8), std::string("\xA3\x44\x33\x22\x11\x00\0\0", 8));
    // The third entry keeps the file's value, 0A:0B:0C:0D:0E:01.
    EXPECT_EQ(second.substr(16, 8), std::string("\x01\x0E\x0D\x0C\x0B\x0A\0\0", 8))
        << "the file's entry kept";
    EXPECT_EQ(cards[0]->ReadFlash(kCnaBoardConfig + 1024, 1), "\xA0");
    // The third card is refused, so its trace has no "2:" entries.
    EXPECT_EQ(CountCtl(sim.Trace(2), "2:"), 0u);
}

} // namespace
