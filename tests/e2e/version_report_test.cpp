// The version report /PRV and the image status areas (/ISI, /ISC) end to end: one line per image
// found in flash, silence for erased regions, warnings for damaged status areas, and no write.
#include "support/images.h"
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kFcNvramPort0 = 0x9C0200;    // both layouts
constexpr uint32_t kVFcoeNvramPort0 = 0x9D0200; // 64xx
constexpr uint32_t kTStatusPrimary = 0x0C0000, kTStatusSecondary = 0x0D0000;
constexpr uint32_t kVPreload = 0x980000;

// A valid NVRAM block of a Veltro board.
std::string NvramBlock() {
    std::string n(512, '\0');
    n.replace(0, 4, "ISP ");
    n.replace(480, 12, "VT-VERSIONS ");
    n.replace(504, 4, Le16(0x1F5C) + Le16(0x0100));
    Seal32(n, 508, 0, n.size());
    return n;
}

// A component whose region entry carries the RISC firmware's version, as the loader demands.
MbiComponent RiscComponent(uint16_t region, uint8_t major, uint8_t minor, uint8_t sub, uint32_t mask,
                           uint32_t words1, uint32_t words2, uint32_t words3 = 0) {
    MbiComponent c(region, MakeRiscFw(major, minor, sub, mask, words1, words2, words3));
    c.version[0] = major;
    c.version[1] = minor;
    c.version[2] = sub;
    return c;
}

class VersionReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    // Loads the multiboot image into port 0's card.
    void Load(const std::string& family, const MbiLayout& layout) {
        sim.Dir().Write("card.mbi", BuildMbi(layout));
        const RunResult r = sim.Tarn({"0", family, "/SIL=card.mbi"});
        ASSERT_EQ(r.exitCode, 0) << r.out;
    }
    // The report's lines after the adapter line, checking that nothing was written.
    std::vector<std::string> Report(const std::vector<std::string>& args) {
        const RunResult r = sim.Tarn(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
        EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u) << "the report writes nothing";
        std::vector<std::string> lines = Body(r);
        while (!lines.empty() && lines.front().rfind("  FW versions for adapter:  Index #0(0): ", 0) != 0)
            lines.erase(lines.begin());
        EXPECT_FALSE(lines.empty()) << r.out;
        if (!lines.empty()) lines.erase(lines.begin());
        return lines;
    }
    Sim sim;
};

TEST_F(VersionReportTest, ReportsEveryImageOfA47xxCardAndNothingForErasedRegions) {
    SimAdapter& card = sim.AddTanner();
    card.WriteFlash(kFcNvramPort0, NvramBlock());
    MbiLayout layout;
    layout.lists = {{0, {{0x1F5C, 0x4B01, 0xFFFF, 0xFFFF}}}};
    layout.components = {
        RiscComponent(0x01, 9, 1, 4, 32, 0x400, 0x200, 0x40),
        RiscComponent(0xD3, 2, 0, 1, 0x10000008, 0x100, 0x80),
        {0xD1, MakePepFw(0x1000, 4, 3, 2, 1)},
        {0x66, MakePepFw(0x1000, 7, 0, 0, 9)},
        {0x07, MakeChain({MakeRomImage(0, 0x4B01, 8, 1, 3, 22), MakeRomImage(3, 0x4B01, 4, 3, 1, 5)})},
    };
    Load("/TNR", layout);
    ASSERT_EQ(sim.Tarn({"0", "/TNR", "/ISI"}).exitCode, 0);

    // The PEP SoftROM and the secondary images stay erased and print nothing.
    EXPECT_EQ(Report({"0", "/TNR", "/PRV"}), (std::vector<std::string>{
                                                 "FC RISC FW Code  v9.1.4",
                                                 "MPI FW  v2.0.1",
                                                 "PEP Firmware  v4.3.2.1",
                                                 "Region: 0x66  v7.0.0.9",
                                                 "(FC) Bios(2.1) v03.22 | Efi v01.05",
                                                 "Image Status generation: 1",
                                                 "   Secondary Image Status generation: 0",
                                             }));
}

TEST_F(VersionReportTest, ReportsTheBinaryImagesAndEveryBootCodeFormOfA64xxCard) {
    SimAdapter& card = sim.AddVesna();
    card.WriteFlash(kFcNvramPort0, NvramBlock());
    card.WriteFlash(kVFcoeNvramPort0, NvramBlock());
    MbiLayout layout;
    layout.lists = {{0, {{0x1F5C, 0x6401, 0xFFFF, 0xFFFF}}}};
    layout.components = {
        RiscComponent(0xA4, 8, 2, 0, 16, 0x400, 0x200),
        {0x97, MakeBinaryImage(0x40400003, 0x2000, true, 5, 6, 7)},
        // A trailing header is read at the region's end: this image fills its region.
        {0x70, MakeBinaryImage(0x40400000, 0x4000, false, 1, 0, 2)},
        // Boot code in every code type; NIC and iSCSI EFI versions are shown as text.
        {0xA2, MakeChain({MakeRomImage(0, 0x6402, 4, 3, 4, 10), MakeRomImage(1, 0x6402, 4, 3, 2, 1),
                          MakeRomImage(3, 0x6402, 4, 3, 6, 7)})},
        {0x2E,
         MakeChain({MakeRomImage(0, 0x6403, 4, 3, 0x31, 0x05), MakeRomImage(0, 0x6403, 4, 1, 0x12, 0x34),
                    MakeRomImage(1, 0x6403, 4, 3, 0x45, 0x06), MakeRomImage(3, 0x6403, 4, 3, 0x21, 0x07)})},
        {0x4F, MakeChain({MakeRomImage(3, 0x6404, 4, 3, 0x13, 0x02)})},
    };
    Load("/VSN", layout);
    // The firmware preload area is no multiboot component: its header leads, its version is in
    // bytes 7, 6 and 5.
    std::string preload = MakeBinaryImage(0xCABA8030, 0x400, true, 0, 0, 0);
    preload[5] = 3;
    preload[6] = 2;
    preload[7] = 1;
    card.WriteFlash(kVPreload, preload);

    EXPECT_EQ(Report({"0", "/VSN", "/PRV"}),
              (std::vector<std::string>{
                  "FCoE RISC FW Code  v8.2.0",
                  "NIC Firmware  v5.6.7 ",
                  "(FCoE) Bios(3.X) v04.10 | Fcode v02.01 | Efi v06.07",
                  "(Nic) Pxe(3.X) v3.0.1.05 | Pxe(2.1) v1.0.2.34 | Fcode v4.0.5.06 | Efi v2.1.07",
                  "(iSCSI) Efi v1.3.02",
                  "CRBINIT  v1.0.2 ",
                  "Firmware Area  v1.2.3 ",
              }));
}

TEST_F(VersionReportTest, DamagedStatusAreasAreWarnedAboutAndFailTheCheck) {
    SimAdapter& card = sim.AddTanner();
    RunResult r = sim.Tarn({"0", "/TNR", "/ISI"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "Initializing Image Status Areas Successful.")) << r.out;
    // Exactly 16 bytes at the start of each area; the rest of the regions stays erased.
    const std::string primary = card.ReadFlash(kTStatusPrimary, 0x10000);
    EXPECT_EQ(primary.substr(0, 16), std::string("\x01\x01\x00\x01\x00\x00\x00\x00", 8) +
                                         std::string("\x21\x04\x31\x04", 4) + "\xDE\xFA\xCE\xFA");
    EXPECT_TRUE(primary.substr(16) == std::string(0x10000 - 16, '\xFF'));
    const std::string secondary = card.ReadFlash(kTStatusSecondary, 16);
    EXPECT_EQ(Sum32(secondary), 0u);
    EXPECT_EQ(secondary.substr(0, 5), std::string("\x00\x00\x00\x01\x00", 5));

    r = sim.Tarn({"0", "/TNR", "/ISC"});
    EXPECT_EQ(r.exitCode, 0) << r.out;

    // Generation 5 without a new checksum; the secondary area erased.
    card.WriteFlash(kTStatusPrimary + 1, std::string("\x05", 1));
    card.WriteFlash(kTStatusSecondary, std::string(16, '\xFF'));
    EXPECT_EQ(Report({"0", "/TNR", "/PRV"}),
              (std::vector<std::string>{
                  "[WARNING] Image Status has invalid checksum [04310421]  ",
                  "Image Status generation: 5",
                  "[WARNING] Secondary Image Status has invalid signature [FFFFFFFF]",
              }));
    r = sim.Tarn({"0", "/TNR", "/ISC"});
    EXPECT_EQ(r.exitCode, 6) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Invalid Image Status (Primary) checksum")) << r.out;

    card.WriteFlash(kTStatusPrimary + 1, std::string("\x01", 1));
    r = sim.Tarn({"0", "/TNR", "/ISC"});
    EXPECT_EQ(r.exitCode, 6) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Invalid Image Status  (Secondary) checksum")) << r.out;
}

} // namespace
