// scripts/factory-flow, the README's factory flow, run end to end on an emulated quad-port 47xx
// card from erased flash: every step succeeds in the documented order, and the board carries what
// the steps wrote.
#include "support/images.h"
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A 47xx board configuration table: signature, version, a checksum word the load fills in, the
// length in words, and the signature again at the end.
std::string TannerTable(uint32_t sig, uint32_t words, unsigned seed) {
    std::string t =
        Le32(sig) + std::string("\x01\x02\x03\x04", 4) + Le32(0) + Le32(words) + std::string(48, '\0');
    t += Pattern(4 * words - 68, seed) + Le32(sig);
    return t;
}

// Firmware only: what fits every 47xx board of the default OEM.
std::string Multiboot() {
    MbiLayout layout;
    layout.lists = {{0, {{0x1F5C, 0x4B01, 0xFFFF, 0xFFFF}}}};
    layout.components = {{0x01, MakeRiscFw(8, 1, 0, 0, 0x400, 0x200, 0x40)},
                         {0xD3, MakeRiscFw(2, 0, 0, 0, 0x100, 0x80)},
                         {0xD1, MakePepFw(0x1000, 1, 2, 3, 4)}};
    layout.components[0].version[0] = 8;
    layout.components[0].version[1] = 1;
    layout.components[1].version[0] = 2;
    return BuildMbi(layout);
}

TEST(FactoryFlow, RunsGreenOnAnErasedCard) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& card = sim.AddTanner();
    const ScratchDir& dir = sim.Dir();
    dir.Write("pepcfg.dat", HexDatFromBytes(TannerTable(0x5F4C545F, 64, 8)));
    dir.Write("fcbrdcfg.dat",
              HexDatFromBytes(TannerTable(0x27464243, 1152, 2) + TannerTable(0x27534C55, 300, 3)));
    dir.Write("nvram.dat", FixtureText("nvram/nvram.dat"));
    dir.Write("vpd.txt", "Product Name  [I] <\"ID\"> = \"VT4701 Quad Port FC\"\n"
                         "Part Number   [R] <\"PN\"> = \"VT4701-Q\"\n"
                         "Serial Number [R] <\"SN\"> = *:10\n");
    dir.Write("scanned.txt",
              "WWN1 21000024FF8E1230\nSN VT24A00123\nTI2C 0a1b\nCSSN 11S49Y7949ZJ15CI5CJ001\n");
    dir.Write("mbi4700.bin", Multiboot());
    std::string fru = FixtureText("fru/ipmi.fru"); // a template of the board maker of the card (/KVB)
    fru.replace(fru.find("\"IBM\""), 5, "\"KVG\"");
    // the customer label fields belong to that customer's templates: fixed values here
    const size_t date = fru.find("<CSDT> [3]  = $TIME");
    fru.replace(date, 19, "<DATA> [3]  = 000000");
    const size_t serial = fru.find("<CSSN> [22] = $CSSN");
    fru.replace(serial, 19, "<CHAR> [22] = \"VT24A00123VT24A00123XY\"");
    dir.Write("fru.tpl", fru);

    const RunResult r = sim.Run({"env", std::string("TARN=") + TarnBinary(), "sh",
                                 std::string(SourceDir()) + "/scripts/factory-flow"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(HasLine(Lines(r.out), "factory-flow: the board is done")) << r.out;
    EXPECT_EQ(Count(r.out, "Failed!!"), 0u) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "WWPN #3: 21000024FF8E1233")) << r.out;
    EXPECT_TRUE(dir.Exists("vital.txt"));
    ASSERT_TRUE(dir.Exists("golden.bin"));
    EXPECT_TRUE(dir.Read("golden.bin") == card.ReadFlash());
    EXPECT_NE(card.ReadFlash(0x9C0000, 0x10000), std::string(0x10000, '\xFF')) << "VPD and NVRAM written";
}

} // namespace
