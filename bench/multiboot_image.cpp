// Writes the inputs of multiboot.bench: a full 47xx multiboot image (FC and MPI firmware, three
// PEP images and a boot-code chain of the ipxe-qemu ROMs, the x86 one with a place for the port's
// NVRAM; the firmware fills its regions) and the card's flash file (erased, with a valid NVRAM and
// FC VPD on port 0). scripts/demo uses the image alone.
//
//   multiboot_image IMAGE [FLASH]
#include "support/images.h"
#include "support/vpd.h"

#include <cstdio>
#include <fstream>

namespace {
bool WriteFile(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        fprintf(stderr, "usage: %s IMAGE [FLASH]\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> efi = SplitRom(IpxeRom("efi-e1000.rom"));
    std::string pxe = IpxeRom("pxe-e1000.rom");
    if (pxe.size() < 0x4000 || efi.size() != 2) {
        fprintf(stderr, "the ipxe-qemu ROMs are missing\n");
        return 1;
    }
    pxe.replace(0x3000, 6, "MEISP "); // where the port's NVRAM copy goes
    MbiLayout layout;
    layout.lists = {{0, {{0x1F5C, 0x4B01, 0xFFFF, 0xFFFF}}}};
    layout.components = {{0x01, MakeRiscFw(8, 1, 0, 0, 0x10000, 0xC000, 0x4000)}, // the whole 512 KiB region
                         {0xD3, MakeRiscFw(2, 0, 0, 0, 0x2000, 0x2000)},
                         {0xD1, MakePepFw(0x20000, 1, 2, 3, 4)},
                         {0xD2, MakePepFw(0x20000, 1, 2, 3, 5)},
                         {0x66, MakePepFw(0x20000, 1, 2, 3, 6)},
                         {0x07, MakeChain({pxe, efi[1]})}};
    layout.components[0].version[0] = 8;
    layout.components[0].version[1] = 1;
    layout.components[1].version[0] = 2;
    std::string flash(0x1000000, '\xFF');
    flash.replace(0x9C0000, 512, VpdBlock("Veltro 47xx", {{"PN", "VT4B01-Q"}}));
    flash.replace(0x9C0200, 512, MakeNvramBlock(0x1F5C, 0x0100));
    if (!WriteFile(argv[1], BuildMbi(layout)) || (argc == 3 && !WriteFile(argv[2], flash))) {
        perror("write");
        return 1;
    }
    return 0;
}
