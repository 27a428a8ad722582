// Multiboot images end to end: /SIS splits an image into component files in image-build mode;
// /SIL and /SIC load and compare an image on the emulated adapters of both families.
#include "support/images.h"
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"
#include "support/vpd.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Boot code of three driver images: the ipxe x86 ROM, a synthetic FCode image and the ipxe EFI
// image, chained.
std::string ThreeImageBootcode(uint16_t fcodeDid) {
    // The checks below treat an empty result as an ipxe ROM that is not installed; the EFI ROM
    // must split into exactly two images, and only the second one goes into the chain.
    const std::string pxe = IpxeRom("pxe-e1000.rom");
    const std::vector<std::string> efi = SplitRom(IpxeRom("efi-e1000.rom"));
    // A missing ROM is reported as a test failure, but the chain is still built, and the EFI slot
    // falls back to an empty string so that efi[1] is never read out of range.
    if (pxe.empty() || efi.size() != 2)
        ADD_FAILURE() << "ipxe-qemu ROMs missing (scripts/setup installs them)";
    // The middle image is the FCode image, and it takes fcodeDid as its device id; the split test
    // passes 0x4F01.
    return MakeChain({pxe, MakeRomImage(1, fcodeDid, 4, 1, 2, 5), efi.size() == 2 ? efi[1] : std::string()});
}

// Splits an image with five components: FC firmware followed by 200 bytes of 0x5A, PEP firmware, a
// three-image boot chain, a second FC firmware and an unknown region 0x99.
TEST(MultibootSplit, EveryComponentToItsOwnFile) {
    ScratchDir dir;
    const std::string fw = MakeRiscFw(8, 1, 0, 0, 64, 32, 16);
    const std::string pep = MakePepFw(0x800, 1, 2, 3, 4);
    const std::string boot = ThreeImageBootcode(0x4F01);
    MbiLayout layout;
    layout.lists = {{0, {{0x1F5C, 0x4B01, 0xFFFF, 0xFFFF}}}};
    layout.components = {
        {0x01, fw + std::string(200, '\x5A')}, {0xD1, pep}, {0x07, boot}, {0x01, fw}, {0x99, "x"}};
    layout.components[0].version[0] = 8;
    layout.components[0].version[1] = 1;
    // The input lies in a folder whose name has a dot; the output folder is named after the
    // file alone and made in the current folder.
    std::filesystem::create_directories(dir.File("in.d"));
    dir.Write("in.d/image.mbi", BuildMbi(layout));
    RunResult r = RunTarn({"/TNR", "/SIS=" + dir.File("in.d/image.mbi")}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_TRUE(HasLine(lines, "FC RISC FW Code v8.1.0")) << r.out;
    EXPECT_TRUE(HasLine(lines, "PEP Firmware v1.2.3.4")) << r.out;
    EXPECT_TRUE(HasLine(lines, "(FC) Bios(3.X) v00.01 | Fcode v02.05 | Efi v00.00")) << r.out;
    // The unknown region logs an error line, yet the split still exits 0, as asserted above.
    EXPECT_TRUE(HasLine(lines, "[ERROR] Unrecognized Image Type [99] ")) << r.out;

    // FC firmware as far as its three parts go; a second entry of the region gets ".2".
    EXPECT_EQ(dir.Read("image/FC RISC FW Code.bin"), fw);
    EXPECT_EQ(dir.Read("image/FC RISC FW Code.bin.2"), fw);
    EXPECT_EQ(dir.Read("image/PEP Firmware.bin"), pep);
    // Each boot image alone is a valid ROM with its own bytes.
    const std::vector<std::string> images = SplitRom(boot);
    ASSERT_EQ(images.size(), 3u);
    const char* kinds[] = {"BIOS", "FCode", "EFI"};
    for (size_t i = 0; i < 3; i++) {
        const std::string saved = dir.Read(std::string("image/FC Bootcode - ") + kinds[i] + ".bin");
        EXPECT_EQ(RomProblem(saved), "") << kinds[i];
        ASSERT_EQ(saved.size(), images[i].size()) << kinds[i];
        // Counting differing bytes, instead of comparing whole strings, lets the split change what
        // a lone ROM needs. The sizes are asserted first, so images[i][k] stays in range.
        size_t differ = 0;
        for (size_t k = 0; k < saved.size(); k++)
            differ += saved[k] != images[i][k];
        EXPECT_LE(differ, 2u) << kinds[i] << ": the last-image bit and the checksum byte only";
    }
    // A folder named 'in' would come from cutting the path at the dot in 'in.d'. Its absence shows
    // that the name is taken from the file name alone.
    EXPECT_FALSE(dir.Exists("in/FC RISC FW Code.bin"));

    // Never into a folder that exists.
    r = RunTarn({"/TNR", "/SIS=" + dir.File("in.d/image.mbi")}, dir.path());
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Output directory: image already exists")) << r.out;
}

// Covers a failed signature and a component too short for its firmware. Neither may leave an
// output folder behind.
TEST(MultibootSplit, RefusedImages) {
    ScratchDir dir;
    MbiLayout layout;
    // Only the signature differs from the defaults, and the expected output names the signature
    // failure first.
    layout.signature = "XILT";
    dir.Write("bad.mbi", BuildMbi(layout));
    RunResult r = RunTarn({"/TNR", "/SIS=bad.mbi"}, dir.path());
    EXPECT_EQ(r.exitCode, 14);
    // The full line list fixes the order of the messages: signature, layout table, file, then the
    // overall "Failed!!" line.
    EXPECT_EQ(
        Body(r),
        (std::vector<std::string>{
            "", "Split Multi Boot Image into components ... [ERROR] Signature Match Failed (XILT)!",
            "[ERROR] Multiboot Image Layout Table verification failed",
            "[ERROR] Invalid MBI image file: bad.mbi", "Split Multi Boot Image into components Failed!!"}))
        << r.out;
    // No folder named after bad.mbi may remain after the refusal.
    EXPECT_FALSE(dir.Exists("bad"));

    // Firmware whose segments reach past the component, after a component that splits well: the
    // split leaves no folder, whole or half-made, so that it can run again.
    MbiLayout cut;
    // The PEP component is whole, so the split handles it before the cut FC firmware fails. The
    // cut length is 300 bytes, which is 00012Ch, the size printed in the error.
    cut.components = {{0xD1, MakePepFw(0x800, 1, 2, 3, 4)}, {0x01, MakeRiscFw(1, 0, 0).substr(0, 300)}};
    dir.Write("cut.mbi", BuildMbi(cut));
    r = RunTarn({"/TNR", "/SIS=cut.mbi"}, dir.path());
    // Exit code 13 marks this size failure, while the signature failure above exits with 14.
    EXPECT_EQ(r.exitCode, 13) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Invalid MBI image. Region [01h] FC RISC FW Code segments do "
                                     "not fit in size: 00012Ch (file: cut.mbi)"))
        << r.out;
    EXPECT_FALSE(dir.Exists("cut"));
    // Listing the whole folder, rather than only checking for 'cut', catches any other file or
    // folder the failed split might leave.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"bad.mbi", "cut.mbi"}));
}

} // namespace

namespace {

// Flash addresses of the regions used here, from the families' layouts.
constexpr uint32_t kFcFw = 0x900000, kFcFwSize = 0x80000;       // 0x01, both families
constexpr uint32_t kFcBoot47 = 0x800000, kBootSize47 = 0x80000; // 0x07 on 47xx
constexpr uint32_t kPep47 = 0x020000, kPepSize47 = 0x20000;     // 0xD1 on 47xx
constexpr uint32_t kMpi47 = 0x010000;                           // 0xD3 on 47xx
// The tests put a port's NVRAM 512 bytes after that port's FC VPD; for example, port 3's VPD is at
// 0x9C0C00.
constexpr uint32_t kFcVpd = 0x9C0000;                           // 0x14, port p at + p * 0x400
constexpr uint32_t kFcoeFw = 0x880000;                          // 0xA4 on 64xx
// kCrbSize is both the region size and the address of the next region, where the Vesna test plants
// text that must survive the load.
constexpr uint32_t kCrbInit = 0x000000, kCrbSize = 0x4000;      // 0x70 on 64xx
constexpr uint32_t kFcoeBoot = 0x080000, kNicBoot = 0x040000;   // 0xA2, 0x2E on 64xx
constexpr uint32_t kNicVpd = 0x3E8C00;                          // 0x81 on 64xx
// The FCoE NVRAM of port 0 is written at kFcoeVpd + 512, and port 1's VPD at kFcoeVpd + 0x400.
constexpr uint32_t kFcoeVpd = 0x9D0000;                         // 0xA9 on 64xx, port p at + p * 0x400

// The x86 ipxe image with an NVRAM marker placed in it.
std::string MarkedPxe() {
    // The load tests expect the port's 512-byte NVRAM at offset 0x3002 of boot code built from
    // this ROM. The iSCSI check expects those bytes to match this marked ROM unchanged.
    std::string pxe = IpxeRom("pxe-e1000.rom");
    // A ROM of 0x3000 bytes or fewer, including an empty one, is returned unmarked.
    if (pxe.size() > 0x3000) memcpy(pxe.data() + 0x3000, "MEISP ", 6);
    return pxe;
}

// The 8-bit sum of an x86 image's checksummed bytes.
uint8_t Sum8(const std::string& s, size_t at, size_t n) {
    // The sum wraps modulo 256, so bytes 0x80 and 0x80 sum to 0. A checksummed x86 image sums to 0
    // over its length.
    uint8_t sum = 0;
    for (size_t i = 0; i < n; i++)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(s[at + i]));
    return sum;
}

// Built once at static initialisation. TannerImage uses it as the FC component, and the load test
// compares the FC region with it.
const std::string kFw = MakeRiscFw(8, 1, 0, 0, 0x400, 0x200, 0x40); // with the third part of 47xx

// A 47xx card of hardware revision 1 whose port 0 has a valid NVRAM and FC VPD.
SimAdapter& TannerCard(Sim& sim) {
    SimAdapter& card = sim.AddTanner(0, 2);
    for (SimPort& p : card.Ports())
        p.rev = 1;
    // This NVRAM has subsystem vendor 1F5C and subsystem id 0100, the pair the image's lists and
    // the "other board" error message refer to.
    card.WriteFlash(kFcVpd + 512, MakeNvramBlock(0x1F5C, 0x0100));
    // This is port 0's VPD; the load writes the image version into it.
    card.WriteFlash(kFcVpd, VpdBlock("Veltro 47xx", {{"PN", "VT4B01-Q"}, {"SN", "S123"}}));
    return card;
}

// The 47xx image: FC firmware and boot code for card type 1, PEP firmware for all, MPI firmware
// for chip revision 2 only.
MbiLayout TannerImage() {
    MbiLayout layout;
    // List 0 carries 0xFFFF subsystem fields, and setting one of them to 0x0101 makes the card
    // incompatible. The list numbered 1 names this card's subsystem, and changing it leaves no
    // card type.
    layout.lists = {{0, {{0x1F5C, 0x4B01, 0xFFFF, 0xFFFF}}}, {1, {{0x1F5C, 0x4B01, 0x1F5C, 0x0100}}}};
    // The third field is the card type (0x0001 for FC firmware and boot code). The MPI entry's
    // extra 2 is the chip revision, which the revision-1 ports do not have, so its region stays
    // erased.
    layout.components = {
        {0x01, kFw, 0x0001},
        {0xD1, MakePepFw(0x1000, 1, 2, 3, 4)},
        {0x07, MakeChain({MarkedPxe(), MakeRomImage(1, 0x4F01, 4), SplitRom(IpxeRom("efi-e1000.rom"))[1]}),
         0x0001},
        {0xD3, MakeRiscFw(2, 0, 0), 0, 2}};
    layout.components[0].version[0] = 8;
    layout.components[0].version[1] = 1;
    layout.components[3].version[0] = 2;
    return layout;
}

class MultibootE2e : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also skips the test body, so no test runs against an unbuilt
        // simulator.
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    Sim sim;
};

// A 47xx FC board configuration data table of `words` words, sealed as it lies in flash.
std::string SealedFcBoardTable(uint32_t signature, uint32_t words) {
    // A 64-byte header (signature, four 0x01 bytes, a zero checksum field, the word count and 48
    // zeros) is followed by filler and the signature again, giving 4 * words bytes; for example,
    // 1152 words give 4608 bytes. The word count must be at least 17, or the filler length 4 *
    // words - 68 goes negative.
    std::string t = Le32(signature) + std::string(4, '\x01') + Le32(0) + Le32(words) + std::string(48, '\0') +
                    std::string(4 * words - 68, '\x5A') + Le32(signature);
    // The checksum field was zero while the table was summed, so storing the negated sum there
    // brings the table's sum to zero.
    t.replace(8, 4, Le32(0u - Sum32(t)));
    return t;
}

TEST_F(MultibootE2e, TannerLoadWarnsOnlyWhenTheFcBoardConfigInFlashIsInvalid) {
    constexpr uint32_t kFcBoardConfig = 0x9D0000; // region 0xBA
    // The second table starts at byte 4608, which is 1152 * 4; that is why badSecond flips a bit
    // at 4608 + 100.
    const std::string valid = SealedFcBoardTable(0x27464243, 1152) + SealedFcBoardTable(0x27534C55, 300);
    std::string badSecond = valid;
    badSecond[4608 + 100] ^= 1; // the second table no longer sums to zero
    std::string shortFirst = valid;
    shortFirst.replace(12, 4, Le32(15)); // a first length shorter than the header
    const struct {
        const char* name;
        const std::string& table;
        bool warns;
    } cases[] = {{"both tables valid", valid, false},
                 {"second table's sum broken", badSecond, true},
                 {"first length shorter than the header", shortFirst, true}};
    for (const auto& c : cases) {
        // Each case gets a fresh simulator, so one case's flash writes never carry into the next.
        Sim one;
        SimAdapter& card = TannerCard(one);
        // Port 3 gets a VPD as well, as in the load test below.
        card.WriteFlash(kFcVpd + 3 * 0x400, VpdBlock("Veltro 47xx", {{"PN", "VT4B01-Q"}}));
        card.WriteFlash(kFcBoardConfig, c.table);
        one.Dir().Write("fc.mbi", BuildMbi(TannerImage()));
        const RunResult r = one.Tarn({"0", "/TNR", "/SIL=fc.mbi"});
        EXPECT_EQ(r.exitCode, 0) << c.name << "\n" << r.out;
        // Every case must load; only whether the warning appears differs from case to case.
        EXPECT_EQ(r.out.find("[WARNING] FC Brd Config in flash is not valid") != std::string::npos, c.warns)
            << c.name << "\n"
            << r.out;
    }
}

// Loads the 47xx image, checks each region, the fitted boot code and the VPDs, then compares the
// flash clean and with one changed byte.
TEST_F(MultibootE2e, TannerLoadThenCompare) {
    SimAdapter& card = TannerCard(sim);
    card.WriteFlash(kFcVpd + 3 * 0x400, VpdBlock("Veltro 47xx", {{"PN", "VT4B01-Q"}})); // port 3
    const MbiLayout layout = TannerImage();
    const std::string& fw = kFw;
    sim.Dir().Write("fc.mbi", BuildMbi(layout));
    RunResult r = sim.Tarn({"0", "/TNR", "/V", "/SIL=fc.mbi"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    // No FC board configuration was written, so the load warns and still succeeds.
    EXPECT_TRUE(HasLineEnding(
        r.out,
        "[WARNING] FC Brd Config in flash is not valid. Flash FC Brd Config before flashing the Multiboot"))
        << r.out;
    EXPECT_TRUE(HasLine(lines, "[INFO] NVRAM in FC BIOS Image is updated.")) << r.out;
    // The line ending in "Successful." must be found at the last index, so nothing is printed
    // after it.
    EXPECT_EQ(LineEndingWith(lines, "Successful."), static_cast<int>(lines.size()) - 1) << r.out;

    // Each region: the component, then 0xFF; the MPI firmware (chip revision 2) left alone.
    EXPECT_TRUE(card.ReadFlash(kFcFw, kFcFwSize) == fw + std::string(kFcFwSize - fw.size(), '\xFF'));
    const std::string pep = layout.components[1].bytes;
    EXPECT_TRUE(card.ReadFlash(kPep47, kPepSize47) == pep + std::string(kPepSize47 - pep.size(), '\xFF'));
    EXPECT_TRUE(card.ReadFlash(kMpi47, 0x10000) == std::string(0x10000, '\xFF'));
    // The boot code fitted to the port: device ids, NVRAM copy, checksum; the FCode image as it was.
    const std::string boot = card.ReadFlash(kFcBoot47, kBootSize47);
    const std::string& chain = layout.components[2].bytes;
    EXPECT_TRUE(boot.substr(chain.size()) == std::string(kBootSize47 - chain.size(), '\xFF'));
    // These offsets assume the installed x86 ROM is 75264 bytes long and the FCode image 2048
    // bytes, so the EFI image starts at 77312.
    const uint32_t fcode = 75264, efi = fcode + 2048;
    // The x86 and EFI images take the adapter's device id 0x4B01, while the FCode image keeps
    // 0x4F01.
    EXPECT_EQ(RomData(boot, 0).did, 0x4B01);
    // After the changes, the x86 image's checksum is fixed, so its bytes sum to 0 modulo 256.
    EXPECT_EQ(Sum8(boot, 0, fcode), 0);
    // The 512 bytes at 0x3002 must equal the NVRAM block that TannerCard wrote for port 0.
    EXPECT_TRUE(boot.substr(0x3002, 512) == MakeNvramBlock(0x1F5C, 0x0100));
    EXPECT_TRUE(boot.substr(fcode, 2048) == chain.substr(fcode, 2048));
    EXPECT_EQ(RomData(boot, efi).did, 0x4B01);
    const std::vector<std::string> written = SplitRom(boot);
    ASSERT_EQ(written.size(), 3u);
    for (const std::string& image : written)
        EXPECT_EQ(RomProblem(image, false), "");
    // The image version in the port's VPD.
    const std::string vpd = card.ReadFlash(kFcVpd, 512);
    // The version is expected as the bytes 'V9', a length of 6, and the text "031005".
    EXPECT_NE(vpd.find(std::string("V9\x06") + "031005"), std::string::npos);
    // The sum runs from byte 0 up to the first 0x78 byte found at least three bytes past "RV", and
    // it must be zero.
    EXPECT_EQ(Sum8(vpd, 0, vpd.find('\x78', 3 + vpd.find("RV"))), 0) << "VPD checksum";
    EXPECT_EQ(card.ReadFlash(kFcVpd + 0x400, 512), std::string(512, '\xFF')) << "port 1 has no VPD";
    EXPECT_NE(card.ReadFlash(kFcVpd + 3 * 0x400, 512).find(std::string("V9\x06") + "031005"),
              std::string::npos)
        << "the VPD of the card's fourth port";

    r = sim.Tarn({"0", "/TNR", "/SIC=fc.mbi"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // As in the FRU test, a zero count of "2:" entries in adapter 0's trace means the compare
    // wrote nothing.
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);

    // One changed byte inside the firmware must give exactly one mismatch line and exit code 5.
    card.WriteFlash(kFcFw + 0x100, "\x01");
    r = sim.Tarn({"0", "/TNR", "/SIC=fc.mbi"});
    EXPECT_EQ(r.exitCode, 5) << r.out;
    EXPECT_EQ(MismatchLines(r.out).size(), 1u) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Flash Comparing for FC RISC FW Code failed")) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Could not compare all Images.")) << r.out;
}

// Each case changes the image or the card before the load. The load must fail with the case's code
// and message and leave every byte of flash as it was.
TEST_F(MultibootE2e, RefusalsWriteNothing) {
    struct Case {
        const char* what;
        std::function<void(MbiLayout&, SimAdapter&)> change;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {"invalid component", [](MbiLayout& s, SimAdapter&) { s.components[1].bytes[200] ^= 1; }, 14,
         "Could not Validate all Images. (file: fc.mbi)"},
        {"component checksum", [](MbiLayout& s, SimAdapter&) { s.components[1].checksum = 1; }, 14,
         "Invalid MBI image. Region [D1h] PEP Firmware checksum is invalid. (file: fc.mbi)"},
        {"FCode of another device",
         [](MbiLayout& s, SimAdapter&) {
             // The chain is rebuilt from a 0x4B01 image and an FCode image of device 0x4F02, which
             // the load checks against the adapter's 0x4B01.
             s.components[2].bytes = MakeChain({MakeRomImage(0, 0x4B01, 2), MakeRomImage(1, 0x4F02, 2)});
         },
         4, "FCode DID: 0x4F02 does not match  adapter DID: 0x4B01h (file: fc.mbi)"},
        {"erased NVRAM",
         [](MbiLayout&, SimAdapter& c) { c.WriteFlash(kFcVpd + 512, std::string(512, '\xFF')); }, 12,
         "Unable to read SSDID/SSVID from Nvram."},
        {"other board", [](MbiLayout& s, SimAdapter&) { s.lists[0].entries[0].subSystemDID = 0x0101; }, 12,
         "Multiboot Image not compatible with this adapter. DID:4B01 VID:1F5C SSDID:0100 SSVID:1F5C (file: "
         "fc.mbi)"},
        {"no card type", [](MbiLayout& s, SimAdapter&) { s.lists[1].entries[0].subSystemDID = 0x0101; }, 12,
         "Failed to dertermine Card Type. (file: fc.mbi)"},
        {"component past the file",
         [](MbiLayout& s, SimAdapter&) {
             // Offset 0x1000 plus size 0x100000 reaches past the end of the built file, and the
             // message prints both values as six hex digits.
             s.components[1].offset = 0x1000;
             s.components[1].size = 0x100000;
         },
         13, "Invalid MBI image. Region [D1h] offset: 001000h  size: 100000h  too large (file: fc.mbi)"},
        {"a 64xx kind on 47xx", [](MbiLayout& s, SimAdapter&) { s.components[1].region = 0xA4; }, 14,
         "Could not Validate all Images. (file: fc.mbi)"},
    };
    for (const Case& c : cases) {
        Sim sim;
        SimAdapter& card = TannerCard(sim);
        MbiLayout layout = TannerImage();
        c.change(layout, card);
        // Flash is captured after the case's change, so an erased NVRAM counts as the starting
        // state and not as a write by the tool.
        const std::string before = card.ReadFlash();
        sim.Dir().Write("fc.mbi", BuildMbi(layout));
        const RunResult r = sim.Tarn({"0", "/TNR", "/SIL=fc.mbi"});
        EXPECT_EQ(r.exitCode, c.code) << c.what << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, std::string("[ERROR] ") + c.message)) << c.what << r.out;
        EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u) << c.what;
        EXPECT_TRUE(card.ReadFlash() == before) << c.what;
    }
}

// The image rebuilt from its split parts, loaded onto a second card, must give the same flash,
// byte for byte, as loading the original image.
TEST_F(MultibootE2e, SplitPartsRebuildTheSameFlash) {
    SimAdapter& whole = TannerCard(sim);
    const MbiLayout layout = TannerImage();
    sim.Dir().Write("fc.mbi", BuildMbi(layout));
    ASSERT_EQ(sim.Tarn({"0", "/TNR", "/SIL=fc.mbi"}).exitCode, 0);

    // The split runs without an adapter, in the simulator's folder, so the parts land in folder
    // 'fc', named after fc.mbi.
    const RunResult split = RunTarn({"/TNR", "/SIS=fc.mbi"}, sim.Dir().path());
    ASSERT_EQ(split.exitCode, 0) << split.out;
    const auto part = [&](const std::string& name) { return sim.Dir().Read("fc/" + name + ".bin"); };
    MbiLayout again = layout;
    again.components[0].bytes = part("FC RISC FW Code");
    again.components[1].bytes = part("PEP Firmware");
    // The three boot images are chained again in their original order.
    again.components[2].bytes =
        MakeChain({part("FC Bootcode - BIOS"), part("FC Bootcode - FCode"), part("FC Bootcode - EFI")});
    again.components[3].bytes = part("MPI FW");
    sim.Dir().Write("again.mbi", BuildMbi(again));

    Sim other;
    SimAdapter& parts = TannerCard(other);
    other.Dir().Write("again.mbi", sim.Dir().Read("again.mbi"));
    // A separate simulator gives a second card that starts with the same flash as the first.
    ASSERT_EQ(other.Tarn({"0", "/TNR", "/SIL=again.mbi"}).exitCode, 0);
    EXPECT_TRUE(parts.ReadFlash() == whole.ReadFlash());
}

// Loads a 64xx image with FCoE firmware, CRB init, and FCoE, NIC and iSCSI boot code, checks the
// flash, then compares it.
TEST_F(MultibootE2e, VesnaLoadThenCompare) {
    SimAdapter& card = sim.AddVesna();
    card.WriteFlash(kFcVpd + 512, MakeNvramBlock(0x1F5C, 0x0200));
    card.WriteFlash(kFcoeVpd + 512, MakeNvramBlock(0x1F5C, 0x0200)); // FCoE NVRAM of port 0
    card.WriteFlash(kFcVpd, VpdBlock("Veltro 64xx", {{"PN", "VC6402-D"}}));
    card.WriteFlash(kNicVpd, VpdBlock("Veltro 64xx NIC", {{"PN", "VC6402-D"}}));
    card.WriteFlash(kFcoeVpd + 0x400, VpdBlock("Veltro 64xx FCoE", {{"PN", "VC6402-D"}})); // port 1
    // This text sits just past the CRB region and must survive the load, showing that the CRB
    // write stops at kCrbSize.
    card.WriteFlash(kCrbSize, "next region");
    const std::string pxe = MarkedPxe();
    const std::string efi = SplitRom(IpxeRom("efi-e1000.rom"))[1];
    const std::string fcoeFw = MakeRiscFw(9, 2, 1, 16, 0x200, 0x100);
    const std::string crb = MakeBinaryImage(0x40400000, 0x1000, false);
    MbiLayout layout;
    // List 0 passes any subsystem of device 6401. List 3 names subsystem 1F5C:0200, the pair in
    // the NVRAM written above.
    layout.lists = {{0, {{0x1F5C, 0x6401, 0xFFFF, 0xFFFF}}}, {3, {{0x1F5C, 0x6401, 0x1F5C, 0x0200}}}};
    // Only region 0x4F receives the marked x86 ROM alone, and the flash at 0x0C0000 is later
    // checked as iSCSI code built from it.
    layout.components = {{0xA4, fcoeFw},
                         {0x70, crb},
                         {0xA2, MakeChain({pxe, efi})},
                         {0x2E, MakeChain({IpxeRom("pxe-e1000.rom")})},
                         {0x4F, MakeChain({pxe})}};
    layout.components[0].version[0] = 9;
    layout.components[0].version[1] = 2;
    layout.components[0].version[2] = 1;
    sim.Dir().Write("cna.mbi", BuildMbi(layout));
    RunResult r = sim.Tarn({"0", "/VSN", "/SIL=cna.mbi"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(
        r.out,
        "[WARNING] CNA Brd Config in flash is not valid. Flash CNA Brd Config before flashing the Multiboot"))
        << r.out;
    EXPECT_TRUE(HasLine(Lines(r.out), "(Nic) Pxe(3.X) v0.0.0.01")) << r.out;

    EXPECT_TRUE(card.ReadFlash(kFcoeFw, fcoeFw.size()) == fcoeFw);
    EXPECT_TRUE(card.ReadFlash(kCrbInit, kCrbSize) == crb + std::string(kCrbSize - crb.size(), '\xFF'));
    EXPECT_EQ(card.ReadFlash(kCrbSize, 11), "next region");
    // FCoE boot code: fixed device id, NVRAM copy; NIC boot code as it was; iSCSI: id and text.
    const std::string fcoe = card.ReadFlash(kFcoeBoot, 2 * 75264);
    // Both FCoE images take device id 0x6402, whatever their ids were in the chain.
    EXPECT_EQ(RomData(fcoe, 0).did, 0x6402);
    EXPECT_EQ(RomData(fcoe, 75264).did, 0x6402);
    EXPECT_TRUE(fcoe.substr(0x3002, 512) == MakeNvramBlock(0x1F5C, 0x0200));
    // The NIC boot code is the unmarked ROM, written unchanged.
    EXPECT_TRUE(card.ReadFlash(kNicBoot, 75264) == layout.components[3].bytes);
    const std::string iscsi = card.ReadFlash(0x0C0000, 75264);
    EXPECT_EQ(RomData(iscsi, 0).did, 0x6404);
    // Bytes 9 to 14 of the iSCSI image must read "6404 " followed by a zero byte.
    EXPECT_EQ(iscsi.substr(9, 6), std::string("6404 \0", 6));
    EXPECT_TRUE(iscsi.substr(0x3002, 512) == pxe.substr(0x3002, 512)) << "no NVRAM copy in iSCSI boot code";
    EXPECT_EQ(RomProblem(iscsi), "");
    for (const std::string& image : SplitRom(fcoe))
        EXPECT_EQ(RomProblem(image, false), "");
    // The version in every valid VPD; the erased FCoE VPD stays erased.
    EXPECT_NE(card.ReadFlash(kFcVpd, 512)
                  .find("V9\x06"
                        "031005"),
              std::string::npos);
    EXPECT_NE(card.ReadFlash(kNicVpd, 512)
                  .find("V9\x06"
                        "031005"),
              std::string::npos);
    EXPECT_NE(card.ReadFlash(kFcoeVpd + 0x400, 512)
                  .find("V9\x06"
                        "031005"),
              std::string::npos);
    EXPECT_EQ(card.ReadFlash(kFcoeVpd, 512), std::string(512, '\xFF'));

    r = sim.Tarn({"0", "/VSN", "/SIC=cna.mbi"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
}

// The image is refused before any write for three reasons: an unsupported device id, a file too
// short, and a bad table version.
TEST_F(MultibootE2e, VesnaRefusals) {
    SimAdapter& card = sim.AddAdapter("vesna");
    card.AddPort(0, 0x6400).prt = 0; // the management function has no NVRAM of its own
    card.WriteFlash(kFcVpd + 512, MakeNvramBlock(0x1F5C, 0x0200));
    MbiLayout layout;
    layout.lists = {{0, {{0x1F5C, 0x6400, 0xFFFF, 0xFFFF}}}};
    layout.components = {{0x70, MakeBinaryImage(0x40400000, 0x1000, false)}};
    const std::string good = BuildMbi(layout);
    // The version changes only after `good` is built, so only the third case carries table version
    // 7.
    layout.tableVersion = 7;
    struct Case {
        std::string image;
        int code;
        const char* message;
    };
    // The first case fails on device id 6400 itself, while the second cuts the image to 511 bytes.
    const Case cases[] = {
        {good, 4, "Device DID:6400 is not supported for Multiboot flashing"},
        {good.substr(0, 511), 13, "Invalid MBI image size 511 bytes: cna.mbi"},
        {BuildMbi(layout), 14, "Invalid MBI image file: cna.mbi"},
    };
    for (const Case& c : cases) {
        sim.Dir().Write("cna.mbi", c.image);
        const RunResult r = sim.Tarn({"0", "/VSN", "/SIL=cna.mbi"});
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, std::string("[ERROR] ") + c.message)) << r.out;
        // Whatever the refusal, adapter 0's trace must show no "2:" entries.
        EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
    }
}

} // namespace
