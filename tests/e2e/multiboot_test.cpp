// Multiboot images end to end: /SIS splits an image into component files in image-build mode;
// /SIL and /SIC load and compare an image on the emulated adapters of both families.
#include "support/images.h"
#include "support/output.h"
#include "support/sim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Boot code of three driver images: the ipxe x86 ROM, a synthetic FCode image and the ipxe EFI
// image, chained.
std::string ThreeImageBootcode(uint16_t fcodeDid) {
    const std::string pxe = IpxeRom("pxe-e1000.rom");
    const std::vector<std::string> efi = SplitRom(IpxeRom("efi-e1000.rom"));
    if (pxe.empty() || efi.size() != 2)
        ADD_FAILURE() << "ipxe-qemu ROMs missing (scripts/setup installs them)";
    return MakeChain({pxe, MakeRomImage(1, fcodeDid, 4, 1, 2, 5), efi.size() == 2 ? efi[1] : std::string()});
}

TEST(MultibootSplit, EveryComponentToItsOwnFile) {
    ScratchDir dir;
    const std::string fw = MakeRiscFw(8, 1, 0, 0, 64, 32, 16);
    const std::string pep = MakePepFw(0x800, 1, 2, 3, 4);
    const std::string boot = ThreeImageBootcode(0x4F01);
    MbiSpec spec;
    spec.lists = {{0, {{0x1F5C, 0x4B01, 0xFFFF, 0xFFFF}}}};
    spec.components = {
        {0x01, fw + std::string(200, '\x5A')}, {0xD1, pep}, {0x07, boot}, {0x01, fw}, {0x99, "x"}};
    spec.components[0].version[0] = 8;
    spec.components[0].version[1] = 1;
    // The input lies in a folder whose name has a dot; the output folder is named after the
    // file alone and made in the current folder.
    std::filesystem::create_directories(dir.File("in.d"));
    dir.Write("in.d/image.mbi", BuildMbi(spec));
    RunResult r = RunTarn({"/TNR", "/SIS=" + dir.File("in.d/image.mbi")}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_TRUE(HasLine(lines, "FC RISC FW Code v8.1.0")) << r.out;
    EXPECT_TRUE(HasLine(lines, "PEP Firmware v1.2.3.4")) << r.out;
    EXPECT_TRUE(HasLine(lines, "(FC) Bios(3.X) v00.01 | Fcode v02.05 | Efi v00.00")) << r.out;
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
        size_t differ = 0;
        for (size_t k = 0; k < saved.size(); k++)
            differ += saved[k] != images[i][k];
        EXPECT_LE(differ, 2u) << kinds[i] << ": the last-image bit and the checksum byte only";
    }
    EXPECT_FALSE(dir.Exists("in/FC RISC FW Code.bin"));

    // Never into a folder that exists.
    r = RunTarn({"/TNR", "/SIS=" + dir.File("in.d/image.mbi")}, dir.path());
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Output directory: image already exists")) << r.out;
}

TEST(MultibootSplit, RefusedImages) {
    ScratchDir dir;
    MbiSpec spec;
    spec.signature = "XILT";
    dir.Write("bad.mbi", BuildMbi(spec));
    RunResult r = RunTarn({"/TNR", "/SIS=bad.mbi"}, dir.path());
    EXPECT_EQ(r.exitCode, 14);
    EXPECT_EQ(
        Body(r),
        (std::vector<std::string>{
            "", "Split Multi Boot Image into components ... [ERROR] Signature Match Failed (XILT)!",
            "[ERROR] Multiboot Image Layout Table verification failed",
            "[ERROR] Invalid MBI image file: bad.mbi", "Split Multi Boot Image into components Failed!!"}))
        << r.out;
    EXPECT_FALSE(dir.Exists("bad"));

    // Firmware whose segments reach past the component.
    MbiSpec cut;
    cut.components = {{0x01, MakeRiscFw(1, 0, 0).substr(0, 300)}};
    dir.Write("cut.mbi", BuildMbi(cut));
    r = RunTarn({"/TNR", "/SIS=cut.mbi"}, dir.path());
    EXPECT_EQ(r.exitCode, 13) << r.out;
    EXPECT_TRUE(HasLineEnding(
        r.out,
        "[ERROR] Invalid MBI image. Region [01h] FC RISC FW Code segments do not fit in size: 00012Ch"))
        << r.out;
    EXPECT_FALSE(dir.Exists("cut/FC RISC FW Code.bin"));
}

} // namespace
