// /FRU compiles FRU templates into EEPROM images: without an adapter (/NOA), and with one, whose
// NVRAM names, board configuration MACs and multiboot version the template reads and checks.
#include "support/output.h"
#include "support/run.h"
#include "support/sim.h"
#include "support/tables.h"
#include "support/timezone.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Dates in the templates are local time; tarn and ipmi-fru run in UTC.
class FruCommand : public ::testing::Test {
protected:
    CUtcZone m_utc;
};

std::string Fixture(const std::string& name) {
    return std::string(SourceDir()) + "/tests/fixtures/fru/" + name;
}

// The image bytes of a hex output file, checking that line i holds offset i in `digits` hex
// digits; the last line (offset = size) is the checksum of all bytes.
std::string HexFileBytes(const std::string& text, int digits) {
    std::string bytes;
    unsigned expected = 0;
    for (const auto& line : Lines(text)) {
        unsigned offset = 0, value = 0;
        char form[16];
        snprintf(form, sizeof form, "%%%dX %%2X", digits);
        EXPECT_EQ(line.size(), static_cast<size_t>(digits) + 3) << line;
        EXPECT_EQ(sscanf(line.c_str(), form, &offset, &value), 2) << line;
        EXPECT_EQ(offset, expected++) << line;
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

uint8_t Sum8(const std::string& s) {
    uint8_t sum = 0;
    for (const char c : s)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    return sum;
}

std::string IpmiFru() {
    for (const char* p : {"/usr/sbin/ipmi-fru", "/usr/bin/ipmi-fru", "/sbin/ipmi-fru"})
        if (access(p, X_OK) == 0) return p;
    return "";
}

// A valid FC NVRAM block with the given port name: "ISP ", the name at bytes 20 to 27, and the
// 128 words summing to zero.
std::string NvramBlock(const std::string& portname) {
    std::string block(512, '\0');
    memcpy(block.data(), "ISP ", 4);
    block.replace(20, 8, portname);
    Seal32(block, 508, 0, block.size());
    return block;
}

std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

constexpr uint32_t kFcNvramPort0 = 0x9C0200;    // FC NVRAM of port p: + p * 1024
constexpr uint32_t kMultibootRecord = 0x97FFC0; // last 64 bytes of the firmware region

} // namespace

TEST_F(FruCommand, IpmiImageIsReadByARealFruDecoder) {
    const std::string decoder = IpmiFru();
    ASSERT_FALSE(decoder.empty()) << "ipmi-fru (Debian package freeipmi-tools) is not installed";
    ScratchDir dir;
    dir.Write("scan.txt", "TI2C 0a1b\nCSSN 11S49Y7949ZJ15CI5CJ001\n");
    const RunResult r = RunTarn(
        {"/NOA", "/MLB", "/SCN=scan.txt", "/OPT=b", "/VRB", "/FRU=" + Fixture("ipmi.fru")}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto lines = Lines(r.out);
    EXPECT_TRUE(HasLineEnding(r.out, "[INFO] Elapsed minutes since 01/01/1996: 15759360 (F07800h)")) << r.out;
    EXPECT_TRUE(
        HasLine(lines, "[INFO]  Mfg time: Thu Dec 18 00:00:00 2025  -  Base time: Mon Jan  1 00:00:00 1996"))
        << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "Output file '1VPD0A1B.A0' of size 256 generated from template " +
                                         Fixture("ipmi.fru")))
        << r.out;
    // The raw image is the hex file's bytes.
    const std::string hex = HexFileBytes(dir.Read("1VPD0A1B.A0"), 4);
    ASSERT_EQ(hex.size(), 257u);
    EXPECT_EQ(dir.Read("1VPD0A1B.BIN"), hex.substr(0, 256));
    EXPECT_EQ(Sum8(hex), 0);

    const RunResult d = RunProgram({decoder, "--fru-file=" + dir.File("1VPD0A1B.BIN")}, dir.path());
    ASSERT_EQ(d.exitCode, 0) << d.out << d.err;
    const std::vector<std::string> expected = {
        "FRU Inventory From File: " + dir.File("1VPD0A1B.BIN"),
        "",
        "  FRU Board Manufacturing Date/Time: 12/18/25 - 00:00:00",
        "  FRU Board Manufacturer: Veltro",
        "  FRU Board Product Name: TarnCard",
        "  FRU Board Serial Number: SN12345678",
        "  FRU Board Part Number: PN-00042",
        "",
        "  FRU Product Manufacturer Name: Veltro",
        "  FRU Product Name: TarnCard",
        "  FRU Product Part/Model Number: TN-4701",
        "  FRU Product Version: 1.02",
        "  FRU Product Serial Number: 11S49Y7949ZJ15CI5CJ001",
    };
    EXPECT_EQ(Lines(d.out), expected) << d.out << d.err;
    EXPECT_EQ(d.err, "");
}

TEST_F(FruCommand, HexFileOfALargeImageAndAPromptedCode) {
    ScratchDir dir;
    dir.Write("big.fru",
              "t <TYPE> [0] = \"5\"\na <ADDR> [0] = \"5\"\no <OFFS> [0] = 00FFFE\nd <DATA> [2] = ABCD\n");
    // The code typed at the prompt in lower case names the file in upper case.
    const RunResult r = RunTarn({"/NOA", "/FRU=big.fru"}, dir.path(), "ab12\n");
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(
        HasLineEnding(r.out, "Output file '5VPDAB12. 5' of size 65536 generated from template big.fru"))
        << r.out;
    const std::string bytes = HexFileBytes(dir.Read("5VPDAB12. 5"), 5);
    ASSERT_EQ(bytes.size(), 65537u);
    EXPECT_EQ(bytes.substr(0xFFFE), Bytes({0xAB, 0xCD, 0x88}));
    EXPECT_FALSE(dir.Exists("5VPDAB12.BIN"));
}

TEST_F(FruCommand, FailuresLeaveNoOutputFile) {
    ScratchDir dir;
    dir.Write("scan.txt", "TI2C 12AB\n");
    dir.Write("circular.fru",
              "t <TYPE> [0] = \"1\"\na <CKSM> [1] = $0000 $0001\nb <CKSM> [1] = $0000 $0001\n");
    dir.Write("good.fru", "t <TYPE> [0] = \"1\"\na <ADDR> [0] = \"A0\"\n");
    RunResult r = RunTarn({"/NOA", "/SCN=scan.txt", "/FRU=circular.fru"}, dir.path());
    EXPECT_EQ(r.exitCode, 14);
    auto lines = Lines(r.out);
    EXPECT_TRUE(
        HasLineEnding(r.out, "[ERROR] I2C File: 'circular.fru' Circular checksum dependancies detected."))
        << r.out;
    EXPECT_TRUE(HasLine(lines, "Parse FRU VPD Template Failed!!")) << r.out;
    EXPECT_FALSE(dir.Exists("1VPD12AB.A0"));

    // The raw image cannot be written (a folder has its name): the hex file goes too.
    ASSERT_EQ(mkdir(dir.File("1VPD12AB.BIN").c_str(), 0755), 0);
    r = RunTarn({"/NOA", "/SCN=scan.txt", "/OPT=b", "/FRU=good.fru"}, dir.path());
    EXPECT_EQ(r.exitCode, 7) << r.out;
    EXPECT_FALSE(dir.Exists("1VPD12AB.A0"));

    // A template without a TYPE line has no image to write.
    dir.Write("untyped.fru", "o <OEMT> [0] = \"KVG\"\n; no type\n");
    r = RunTarn({"/NOA", "/SCN=scan.txt", "/FRU=untyped.fru"}, dir.path());
    EXPECT_EQ(r.exitCode, 14) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] I2C File: untyped.fru(2) FRU Type is not yet defined"))
        << r.out;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.is_regular_file() &&
                     entry.path().filename().string().find("VPD") != std::string::npos)
            << entry.path();

    r = RunTarn({"/NOA", "/SCN=scan.txt", "/FRU=missing.fru"}, dir.path());
    EXPECT_EQ(r.exitCode, 7) << r.out;
}

TEST_F(FruCommand, UuidFromTheWorkingFolder) {
    ScratchDir dir;
    dir.Write("scan.txt", "TI2C 0001\n");
    dir.Write("u.fru", "t <TYPE> [0] = \"1\"\nu <UUID> [16] = $UUID\n");
    dir.Write("uuid.txt", "  00112233-4455-6677-8899-aabbccddeeff \n");
    RunResult r = RunTarn({"/NOA", "/SCN=scan.txt", "/FRU=u.fru"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(HexFileBytes(dir.Read("1VPD0001. 0"), 4).substr(0, 16),
              Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE,
                     0xFF}));

    dir.Write("uuid.txt", "00112233-4455-6677-8899-aabbccddee\n");
    r = RunTarn({"/NOA", "/SCN=scan.txt", "/FRU=u.fru"}, dir.path());
    EXPECT_EQ(r.exitCode, 14);
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] I2C File: u.fru(2) File 'uuid.txt' has invalid UUID value: "
                                     "'00112233-4455-6677-8899-aabbccddee'  errc: -1"))
        << r.out;
}

TEST_F(FruCommand, AdapterNvramAndMultibootVersion) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& card = sim.AddTanner();
    const std::string wwpn0 = Bytes({0x21, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x50});
    const std::string wwpn1 = Bytes({0x21, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x51});
    card.WriteFlash(kFcNvramPort0, NvramBlock(wwpn0));
    card.WriteFlash(kFcNvramPort0 + 1024, NvramBlock(wwpn1));
    std::string record(64, '\0');
    memcpy(record.data(), "KMBV", 4);
    memcpy(record.data() + 16, "MBI 3.10.07", 11);
    card.WriteFlash(kMultibootRecord, record);
    const std::string before = card.ReadFlash();
    sim.Dir().Write("scan.txt", "TI2C 4701\n");
    sim.Dir().Write("a.fru", "t <TYPE> [0] = \"1\"\n"
                             "p0 <WWN0> [8] = $WWN\n"
                             "p1 <WWN1> [8] = $WWN0+1\n"
                             "v <VERS> [36] = $MBV\n");
    RunResult r = sim.Tarn({"0", "/TNR", "/SCN=scan.txt", "/FRU=a.fru"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string image = HexFileBytes(sim.Dir().Read("1VPD4701. 0"), 4);
    EXPECT_EQ(image.substr(0, 52), wwpn0 + wwpn1 + "MBI 3.10.07" + std::string(25, '\0'));
    // The NVRAM and version reads went to the flash; nothing was written.
    EXPECT_GT(CountCtl(sim.Trace(0), "1:"), 0u);
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);

    // A name that differs from the port's NVRAM is refused, unless /IGN.
    sim.Dir().Write("b.fru", "t <TYPE> [0] = \"1\"\np1 <WWN1> [8] = $WWN0+2\n");
    r = sim.Tarn({"0", "/TNR", "/SCN=scan.txt", "/FRU=b.fru"});
    EXPECT_EQ(r.exitCode, 14);
    EXPECT_TRUE(HasLineEnding(r.out,
                              "[ERROR] I2C File: b.fru(2) Entered WWPN1 (2100001122334452) doesn't match "
                              "WWPN (2100001122334451) in Nvram"))
        << r.out;
    r = sim.Tarn({"0", "/TNR", "/IGN", "/SCN=scan.txt", "/FRU=b.fru"});
    EXPECT_EQ(r.exitCode, 0) << r.out;

    // Without an adapter the same NVRAM reads answer "not valid", and no flash is touched.
    r = sim.Tarn({"/NOA", "/SCN=scan.txt", "/FRU=a.fru"});
    EXPECT_EQ(r.exitCode, 14);
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] I2C File: a.fru(2) Invalid WWN0 value: '$WWN' ")) << r.out;
    EXPECT_TRUE(sim.Trace().empty());
    // MAC entries come from the scanned labels instead of a board configuration.
    sim.Dir().Write("scan.txt", "TI2C 4701\nMAC1 001122334440\nMAC3 0011223344A2\n");
    sim.Dir().Write("c.fru", "t <TYPE> [0] = \"1\"\nb <MAC0> [6] = $MAC0+1\ne <MAC2> [6] = $MAC2\n");
    r = sim.Tarn({"/NOA", "/SCN=scan.txt", "/FRU=c.fru"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(HexFileBytes(sim.Dir().Read("1VPD4701. 0"), 4).substr(0, 12),
              Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x41, 0x00, 0x11, 0x22, 0x33, 0x44, 0xA2}));
    EXPECT_TRUE(sim.Trace().empty());
    EXPECT_EQ(card.ReadFlash(), before);
}

TEST_F(FruCommand, BoardConfigurationMacs) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& card = sim.AddVesna();
    // A valid CNA board configuration numbered from 00:11:22:33:44:40 (entry 3 ends in 0x49).
    const std::string cfg = CnaBoardConfigImage(Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x40}));
    card.WriteFlash(0x370000, cfg);
    sim.Dir().Write("m.fru", "t <TYPE> [0] = \"1\"\nb <MAC0> [6] = $MAC0+1\ne <MAC3> [6] = $MAC3\n");

    // The base MAC scanned from the label must be the board's first MAC.
    sim.Dir().Write("scan.txt", "TI2C 6402\nMAC1 001122334440\n");
    RunResult r = sim.Tarn({"0", "/VSN", "/SCN=scan.txt", "/FRU=m.fru"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(HexFileBytes(sim.Dir().Read("1VPD6402. 0"), 4).substr(0, 12),
              Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x41, 0x00, 0x11, 0x22, 0x33, 0x44, 0x49}));

    sim.Dir().Write("scan.txt", "TI2C 6402\nMAC1 001122334450\n");
    r = sim.Tarn({"0", "/VSN", "/SCN=scan.txt", "/FRU=m.fru"});
    EXPECT_EQ(r.exitCode, 14);
    EXPECT_TRUE(HasLineEnding(r.out,
                              "[ERROR] I2C File: m.fru(2) Entered MAC0 addr (001122334450) doesn't match MAC "
                              "addr (001122334440) in Board Config"))
        << r.out;
}
