// Building firmware image fixtures from the declared records: multiboot images with their layout
// table and card-type lists, RISC and PEP firmware, binary images, and PCI option-ROM chains
// (synthetic images or the PCI expansion ROMs of Debian's ipxe-qemu package).
#pragma once

#include "images/records.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// ---- Firmware kinds --------------------------------------------------------------------------

// RISC firmware: a first segment of `words1` words (header with version and mask), a second of
// `words2` words, each summing to zero as big-endian words; with `words3`, a third part after
// them (47xx FC firmware). `tail` bytes of filler follow.
std::string MakeRiscFw(uint32_t major, uint32_t minor, uint32_t sub, uint32_t mask = 0, uint32_t words1 = 64,
                       uint32_t words2 = 32, uint32_t words3 = 0, uint32_t tail = 0);
// PEP firmware of `bytes` bytes (a multiple of 4), version bytes 76..79, word sum zero.
std::string MakePepFw(uint32_t bytes, uint8_t major, uint8_t minor, uint8_t sub, uint8_t build);
// Binary image of `bytes` bytes with its header first or last, version, word sum zero.
std::string MakeBinaryImage(uint32_t signature, uint32_t bytes, bool headerFirst, uint8_t major = 1,
                            uint8_t minor = 2, uint8_t sub = 3);

// ---- Option ROMs -----------------------------------------------------------------------------

// The ROM file of the ipxe-qemu package (e.g. "pxe-e1000.rom"); empty when not installed.
std::string IpxeRom(const std::string& name);
// A synthetic ROM image: 0x55AA header, PCIR at 0x40, `units` x 512 bytes, the checksum of an
// x86 image (code type 0 or 2) over its whole length.
std::string MakeRomImage(uint8_t codetype, uint16_t did, uint16_t units = 2, uint8_t pcidatarev = 3,
                         uint8_t major = 1, uint8_t minor = 0, uint16_t vid = 0x1F5C);
// The images of a ROM file one by one, as they lie in the file.
std::vector<std::string> SplitRom(const std::string& rom);
// Images back to back: the last-image bit set on the last only, x86 checksums made right.
std::string MakeChain(const std::vector<std::string>& images);
// PCI data structure of the image at `offset` of a chain.
Pci_Data_t RomData(const std::string& chain, uint32_t offset = 0);
// Changes an image's PCI data structure in place (the x86 checksum is made right again).
void SetRomData(std::string& chain, uint32_t offset, const Pci_Data_t& data);
// 8-bit sum of the image's first (ROM header byte 2 x 512) bytes.
uint8_t RomChecksum(const std::string& chain, uint32_t offset = 0);
// The image is a valid PCI ROM: 0x55AA, "PCIR", image length equal to its size, for x86 code a
// zero checksum, and when it stands alone the last-image bit. Empty when valid, else the reason.
std::string RomProblem(const std::string& image, bool alone = true);

// A valid 512-byte NVRAM block ("ISP ", words summing to zero) with the board's subsystem ids and
// the model name "VT-MULTIBOOT".
std::string MakeNvramBlock(uint16_t ssvid, uint16_t ssdid);

// ---- Multiboot images ------------------------------------------------------------------------

struct MbiComponent {
    MbiComponent(uint16_t r, std::string b, uint16_t mask = 0, uint8_t rev = 0)
        : region(r), bytes(std::move(b)), cardMask(mask), chipRev(rev) {}
    uint16_t region = 0;
    std::string bytes;
    uint16_t cardMask = 0; // swapModeCardType
    uint8_t chipRev = 0;
    uint8_t version[3] = {0, 0, 0};
    std::optional<uint16_t> checksum;     // default: the right one
    std::optional<uint32_t> offset, size; // default: where the bytes are placed
};

struct MbiCardList {
    uint16_t cardType = 0;
    std::vector<ILT_CardTypeList_Entry_t> entries;
};

struct MbiLayout {
    std::string signature = "KILT";
    uint16_t tableVersion = 3;
    uint8_t version[3] = {3, 10, 5};
    uint8_t cardListExists = 1;
    std::optional<uint16_t> numOfEntries; // default: components + 1
    std::vector<MbiCardList> lists;
    std::vector<MbiComponent> components;
    uint32_t minSize = 512; // padded with 0xFF up to this size
};

// 16-bit word sum of the bytes, two's complement (the region entry's checksum).
uint16_t IltChecksum(const std::string& bytes);
std::string BuildMbi(const MbiLayout& layout);
