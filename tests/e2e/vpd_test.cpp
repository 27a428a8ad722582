// The VPD commands against the emulator: /VPL, /VPS, /VPC, /VPP for the FC VPD of each port and
// /EVL, /EVS, /EVP for the NIC VPD of a 64xx card; and a real PCI client decoding what /VPL wrote.
#include "support/output.h"
#include "support/sim.h"
#include "support/vpd.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFcVpd = 0x9C0000;  // region 0x14 of the 47xx layout; port N at + N * 0x400
constexpr uint32_t kNicVpd = 0x3E8C00; // region 0x81 of the 64xx layout
constexpr uint32_t kSector = 0x10000;

const char* kVpdText = "; board identity\n"
                       "Product Name  [I] <\"ID\"> = \"VT4701 Quad Port FC\"\n"
                       "Part Number   [R] <\"PN\"> = \"VT4701-Q\"\n"
                       "EC Level      [R] <\"EC\"> = \"B2\"\n"
                       "Serial Number [R] <\"SN\"> = *:10\n"
                       "Reserved      [R] <\"V1\"> = .4\n"
                       "Spare         [X] <\"V2\"> = %\n";

std::string Expected(const std::string& serial) {
    return VpdBlock("VT4701 Quad Port FC",
                    {{"PN", "VT4701-Q"}, {"EC", "B2"}, {"SN", serial}, {"V1", std::string(4, ' ')}});
}

class VpdCommands : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim not built";
        sim.Dir().Write("vpd.txt", kVpdText);
        sim.Dir().Write("scan.txt", "SN ks00000017\n");
    }
    Sim sim;
};

} // namespace

TEST_F(VpdCommands, LoadLandsAtThePortAndSavePrintCompareReadItBack) {
    SimAdapter& card = sim.AddTanner();
    const std::string before = Pattern(kSector, 3);
    card.WriteFlash(kFcVpd, before);

    RunResult r = sim.Tarn({"2", "/TNR", "/SCN=scan.txt", "/VPL=vpd.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_GE(LineEndingWith(Lines(r.out), "Serial Number: KS00000017"), 0) << r.out;
    EXPECT_EQ(CountCtl(sim.Trace(2), "2:"), 1u);
    std::string after = before;
    after.replace(2 * 0x400, 512, Expected("KS00000017"));
    EXPECT_EQ(card.ReadFlash(kFcVpd, kSector), after); // nothing else in the sector changed

    // /VPP is quiet: no progress or success line, only the listing.
    r = sim.Tarn({"2", "/TNR", "/VPP"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string block = Expected("KS00000017");
    const uint8_t rv = static_cast<uint8_t>(block[block.find("RV") + 3]);
    char rvLine[16];
    snprintf(rvLine, sizeof rvLine, " \"RV\"  %02Xh ", rv);
    const std::vector<std::string> listing = {"  FC VPD for port: 2",
                                              " 0x82  \"VT4701 Quad Port FC\" ",
                                              " 0x90",
                                              " \"PN\"  \"VT4701-Q\" ",
                                              " \"EC\"  \"B2\" ",
                                              " \"SN\"  \"KS00000017\" ",
                                              " \"V1\"  \"    \" ",
                                              rvLine,
                                              " 0x78"};
    EXPECT_EQ(Body(r), listing) << r.out;

    // The saved file is the flash block; the 47xx family names it without a port suffix.
    r = sim.Tarn({"2", "/TNR", "/VPS=saved.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sim.Dir().Read("saved.bin"), Expected("KS00000017"));
    EXPECT_EQ(Count(r.out, "[WARNING]"), 0u) << r.out;

    // The serial number accepted for port 2 is not asked for again within the run, and the
    // compare takes it from the scanned file here.
    r = sim.Tarn({"2", "/TNR", "/SCN=scan.txt", "/VPC=vpd.txt"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(CountCtl(sim.Trace(2), "2:"), 0u);
}

TEST_F(VpdCommands, CompareFailsOnAnyDifferenceByKeyword) {
    SimAdapter& card = sim.AddTanner();
    struct Case {
        VpdKeywords flash;
        int code;
    } cases[] = {
        // Same keywords in another order: the checksum and every value agree.
        {{{"SN", "KS00000017"}, {"V1", "    "}, {"PN", "VT4701-Q"}, {"EC", "B2"}}, 0},
        {{{"PN", "VT4701-Q"}, {"EC", "B2"}, {"SN", "KS00000017"}, {"V1", "    "}, {"V2", "\xFF"}}, 5},
        {{{"PN", "VT4701-Q"}, {"EC", "B3"}, {"SN", "KS00000017"}, {"V1", "    "}}, 5},
        {{{"PN", "VT4701-Q"}, {"SN", "KS00000017"}, {"V1", "    "}}, 5},
    };
    for (const auto& c : cases) {
        card.WriteFlash(kFcVpd, VpdBlock("VT4701 Quad Port FC", c.flash));
        const RunResult r = sim.Tarn({"0", "/TNR", "/SCN=scan.txt", "/VPC=vpd.txt"});
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_EQ(HasLine(Lines(r.out), "[ERROR] FC VPD from File and flash mismatch"), c.code == 5) << r.out;
    }
}

TEST_F(VpdCommands, TextFileErrorsWriteNothing) {
    SimAdapter& card = sim.AddTanner();
    const std::string before = card.ReadFlash(kFcVpd, 0x1000);
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"Part [R] <\"PN\"> = \"1\"\n",
         "[ERROR] VPD File: bad.txt(1) Product identifier has not yet been specified"},
        {"Id [I] <\"ID\"> = \"x\"\nPart [R] <\"PN\"> = \"1\"\nSN [R] <\"SN\"> = *:4\n",
         "[ERROR] VPD File: bad.txt(3)  Invalid input value 'SN' : 'KS00000017' "},
        {"Id [I] <\"ID\"> = \"x\"\nPart [R] <\"PN\"> = .FF\nMore [R] <\"V1\"> = .FF\n",
         "[ERROR] VPD data not valid (file: bad.txt)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sim.Dir().Write("bad.txt", c.text);
        const RunResult r = sim.Tarn({"0", "/TNR", "/SCN=scan.txt", "/VPL=bad.txt"});
        EXPECT_EQ(r.exitCode, 14) << r.out;
        EXPECT_TRUE(LineEndingWith(Lines(r.out), c.error) >= 0) << r.out;
        EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
    }
    EXPECT_EQ(card.ReadFlash(kFcVpd, 0x1000), before);
}

TEST_F(VpdCommands, RefusedBlocksCreateNoFile) {
    SimAdapter& card = sim.AddTanner();
    std::string writable = VpdBlock("VT4701", {{"PN", "1"}});
    writable.replace(writable.find('\x78', 3), 8, std::string("\x91\x04\x00V9\x01x\x78", 8));
    std::string longRv = VpdBlock("VT4701", {{"PN", "1"}});
    // "RV" with two bytes: readable, but it cannot be packed again.
    longRv.replace(longRv.find("RV"), 5, std::string("RV\x02\x00\x00", 5));
    longRv[10] = static_cast<char>(longRv[10] + 1); // the area grows by one byte
    longRv[longRv.find("RV") + 5] = '\x78';
    struct Case {
        std::string block;
        const char* error;
    } cases[] = {
        {std::string(512, '\xFF'), "[ERROR] FC VPD data invalid. First byte: 0xFF "},
        {writable, "[ERROR] VPD Tag \"RV\" is not the last "},
        {longRv, "[ERROR] VPD data invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        card.WriteFlash(kFcVpd + 0x400, c.block);
        const RunResult r = sim.Tarn({"1", "/TNR", "/VPS=out.bin"});
        EXPECT_EQ(r.exitCode, 14) << r.out;
        EXPECT_TRUE(LineEndingWith(Lines(r.out), c.error) >= 0) << r.out;
        EXPECT_FALSE(sim.Dir().Exists("out.bin"));
    }
}

TEST_F(VpdCommands, WrongStoredChecksumIsWarnedAboutButSaved) {
    SimAdapter& card = sim.AddTanner();
    const std::string good = VpdBlock("VT4701", {{"PN", "1"}});
    std::string bad = good;
    bad[bad.find("RV") + 3] ^= 0x5A;
    card.WriteFlash(kFcVpd, bad);
    const std::string warning =
        "[WARNING] FC VPD checksum in flash is invalid: region 14h (FC VPD Port 0), port 0";

    RunResult r = sim.Tarn({"0", "/TNR", "/VPS=out.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(LineEndingWith(Lines(r.out), warning) >= 0) << r.out;
    EXPECT_EQ(sim.Dir().Read("out.bin"), good);

    r = sim.Tarn({"0", "/TNR", "/VPP"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLine(Lines(r.out), warning)) << r.out;
}

TEST_F(VpdCommands, EveryPortOfARunSharesOneScannedAnswer) {
    SimAdapter& card = sim.AddTanner();
    // No scanned file: the serial number is asked for once, on the first port.
    const RunResult r = sim.Tarn({"ALL", "/TNR", "/VPL=vpd.txt"}, "ks0000001\nks00000099\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Count(r.err, "Scan Serial Number (Format: ): "), 2u) << r.err; // one refused, one accepted
    for (uint32_t port = 0; port < 4; port++)
        EXPECT_EQ(card.ReadFlash(kFcVpd + port * 0x400, 512), Expected("KS00000099")) << port;
}

TEST_F(VpdCommands, NicVpdIsOnePerCardOnTheCnaFamilyOnly) {
    SimAdapter& cna = sim.AddVesna();
    RunResult r = sim.Tarn({"0", "/VSN", "/SCN=scan.txt", "/EVL=vpd.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(cna.ReadFlash(kNicVpd, 512), Expected("KS00000017"));

    // Port suffix of the 64xx family; a NIC VPD that prints with the port number.
    r = sim.Tarn({"0", "/VSN", "/EVS=nic.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sim.Dir().Read("nic.bin.1"), Expected("KS00000017"));
    r = sim.Tarn({"0", "/VSN", "/EVP"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Body(r).at(0), "  NIC VPD for port: 0") << r.out;

    sim.AddTanner(8);
    r = sim.Tarn({"0", "/TNR", "/EVL=vpd.txt"});
    EXPECT_EQ(r.exitCode, 11) << r.out;
    EXPECT_TRUE(LineEndingWith(Lines(r.out), "[ERROR] Invalid adapter type for option: '/EVL=vpd.txt'") >= 0)
        << r.out;
}

// A PCI client reads the block that /VPL wrote as the VPD of a device: a sysfs tree of our own
// with one Fibre Channel function whose configuration space lists a VPD capability.
TEST_F(VpdCommands, PciClientDecodesTheBlock) {
    SimAdapter& card = sim.AddTanner();
    RunResult r = sim.Tarn({"0", "/TNR", "/SCN=scan.txt", "/VPL=vpd.txt"});
    ASSERT_EQ(r.exitCode, 0) << r.out;

    const std::string dev = "pci/devices/0000:03:00.0";
    std::filesystem::create_directories(sim.Dir().File(dev));
    std::string config(256, '\0');
    config.replace(0, 4, "\x5C\x1F\x01\x47"); // vendor 1F5C, device 4701
    config[0x06] = 0x10;                      // status: capability list present
    config[0x0A] = 0x04;                      // class 0C04 (Fibre Channel)
    config[0x0B] = 0x0C;
    config[0x34] = 0x40; // first capability
    config[0x40] = 0x03; // VPD capability, last in the list
    sim.Dir().Write(dev + "/config", config);
    sim.Dir().Write(dev + "/vendor", "0x1f5c\n");
    sim.Dir().Write(dev + "/device", "0x4701\n");
    sim.Dir().Write(dev + "/class", "0x0c0400\n");
    sim.Dir().Write(dev + "/irq", "0\n");
    std::string resources;
    for (int i = 0; i < 7; i++)
        resources += "0x0000000000000000 0x0000000000000000 0x0000000000000000\n";
    sim.Dir().Write(dev + "/resource", resources);
    sim.Dir().Write(dev + "/vpd", card.ReadFlash(kFcVpd, 512));

    r = RunProgram(
        {"/bin/sh", "-c", "exec lspci -A linux-sysfs -O sysfs.path=\"$1\" -vv", "sh", sim.Dir().File("pci")});
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    const std::vector<std::string> expected = {
        "\t\tProduct Name: VT4701 Quad Port FC",
        "\t\tRead-only fields:",
        "\t\t\t[PN] Part number: VT4701-Q",
        "\t\t\t[EC] Engineering changes: B2",
        "\t\t\t[SN] Serial number: KS00000017",
        "\t\t\t[V1] Vendor specific:     ",
        "\t\t\t[RV] Reserved: checksum good, 0 byte(s) reserved",
        "\t\tEnd",
    };
    const auto lines = Lines(r.out);
    const auto first = std::find(lines.begin(), lines.end(), expected[0]);
    ASSERT_NE(first, lines.end()) << r.out;
    ASSERT_GE(static_cast<size_t>(lines.end() - first), expected.size()) << r.out;
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<long>(expected.size())), expected) << r.out;
}
