// Port addresses end to end under the emulator: the /ADRS scheme, /PRN and the vital data file
// of /SVD.
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"
#include "support/vpd.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint32_t kFcVpd0 = 0x9C0000;
constexpr uint32_t kCnaBoardConfig = 0x370000;

// A VPD block with the identifier "X" and one keyword, PN = "AB".
std::string SmallVpd() {
    return VpdBlock("X", {{"PN", "AB"}});
}

class AddressE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
        sim.Dir().Write("nvram.dat", FixtureText("nvram/nvram.dat"));
    }
    Sim sim;
};

TEST_F(AddressE2eTest, SchemeFileGivesEachPortItsOffset) {
    SimAdapter& card = sim.AddTanner();
    sim.Dir().Write("scheme.txt", "WPN_OFFSETS 4\nWPN+0 WPN0+0\nWPN+1 WPN0+2\n");
    RunResult r = sim.Tarn({"ALL", "/TNR", "/ADRS=scheme.txt", "/NVL=nvram.dat", "/WPN=2100001122334454"});
    EXPECT_EQ(r.exitCode, 14) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] WWPN offset for port: 2 is not defined.")) << r.out;
    EXPECT_EQ(card.ReadFlash(kFcVpd0 + 512 + 20, 8), std::string("\x21\x00\x00\x11\x22\x33\x44\x54", 8));
    EXPECT_EQ(card.ReadFlash(kFcVpd0 + 1024 + 512 + 20, 8),
              std::string("\x21\x00\x00\x11\x22\x33\x44\x56", 8));
    EXPECT_EQ(CountCtl(sim.Trace(2), "2:"), 0u);

    // An entry beyond the table size is refused when the file is read, before any command.
    sim.Dir().Write("bad.txt", "WPN_OFFSETS 4\nWPN+4 WPN0+1\n");
    r = sim.Tarn({"0", "/TNR", "/ADRS=bad.txt", "/NVL=nvram.dat", "/WPN=2100001122334454"});
    EXPECT_EQ(r.exitCode, 14) << r.out;
    EXPECT_TRUE(HasLineEnding(
        r.out, "[ERROR] Invalid Mac/WWN Offsets File Directive: 'WPN+4 WPN0+1' (file: bad.txt)"))
        << r.out;
    EXPECT_TRUE(sim.Trace(0).empty());
}

TEST_F(AddressE2eTest, PrintShowsTheProgrammedAddresses) {
    SimAdapter& card = sim.AddVesna();
    card.WriteFlash(kCnaBoardConfig, CnaBoardConfigImage(std::string("\x00\x11\x22\x33\x44\x50", 6)));
    ASSERT_EQ(sim.Tarn({"1", "/VSN", "/NVL=nvram.dat"}).exitCode, 0);
    const RunResult r = sim.Tarn({"1", "/VSN", "/V", "/PRN"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto lines = Lines(r.out);
    EXPECT_TRUE(HasLine(lines, "     Port #1 addresses:  ")) << r.out;
    EXPECT_TRUE(HasLine(lines, "   FC WWPN #1 :  2100001122334451")) << r.out;
    EXPECT_TRUE(HasLine(lines, "   FC WWNN #1 :  2000001122334451")) << r.out;
    EXPECT_TRUE(HasLine(lines, "[WARNING] No valid FCoE NVRAM is detected.")) << r.out;
    // Port 1 owns the odd entries: base + 8 to base + 15.
    EXPECT_TRUE(HasLine(lines, "[INFO]  MAC-1  : 00:11:22:33:44:58")) << r.out;
    EXPECT_TRUE(HasLine(lines, "[INFO]  MAC-15 : 00:11:22:33:44:5F")) << r.out;
    EXPECT_EQ(Count(r.out, "MAC-"), 8u);

    card.WriteFlash(kCnaBoardConfig, std::string(20480, '\xFF'));
    const RunResult erased = sim.Tarn({"1", "/VSN", "/PRN"});
    EXPECT_EQ(erased.exitCode, 0) << erased.out;
    EXPECT_TRUE(HasLine(Lines(erased.out), "[WARNING] No valid CNA Board Config is detected")) << erased.out;
}

TEST_F(AddressE2eTest, VitalDataFileOfA47xxCardWithoutVpd) {
    sim.AddTanner();
    ASSERT_EQ(sim.Tarn({"0", "/TNR", "/NVL=nvram.dat", "/WPN=2100001122334454"}).exitCode, 0);
    RunResult r = sim.Tarn({"0", "/TNR", "/SVD=vital.txt"});
    ASSERT_EQ(r.exitCode, 0) << "only the kinds the layout has are tried\n" << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[WARNING] No valid VPD data is found")) << r.out;
    EXPECT_EQ(sim.Dir().Read("vital.txt"), "WWN1 2100001122334454\r\n");

    // The file reads back as a scanned text file: the same base for the next load.
    r = sim.Tarn({"1", "/TNR", "/SCN=vital.txt", "/NVL=nvram.dat"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "WWPN #1: 2100001122334455")) << r.out;
}

TEST_F(AddressE2eTest, VitalDataFileOfACnaCard) {
    SimAdapter& card = sim.AddVesna();
    card.WriteFlash(kCnaBoardConfig, CnaBoardConfigImage(std::string("\x00\x11\x22\x33\x44\x50", 6)));
    card.WriteFlash(kFcVpd0, SmallVpd());
    ASSERT_EQ(sim.Tarn({"0", "/VSN", "/NVL=nvram.dat"}).exitCode, 0);
    const RunResult r = sim.Tarn({"0", "/VSN", "/SVD=vital.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string vital = sim.Dir().Read("vital.txt");
    EXPECT_EQ(vital.rfind("MAC1 001122334450\r\nWWN1 2100001122334450\r\nPN ", 0), 0u) << vital;
    EXPECT_EQ(Count(vital, "\r\n"), 3u) << "the VPD keywords up to RV";

    // Only port 0 writes the file; port 2 runs the command (one per flash part) and writes nothing.
    const RunResult other = sim.Tarn({"2", "/VSN", "/SVD=port2.txt"});
    EXPECT_EQ(other.exitCode, 0) << other.out;
    EXPECT_FALSE(sim.Dir().Exists("port2.txt"));
}

} // namespace
