// On-media records of firmware images: the multiboot image layout table (ILT) and its card-type
// lists, the RISC firmware segment headers, the PEP firmware header, the binary image header and
// the PCI expansion-ROM headers.
//
// Every record is a packed struct whose size and field offsets are checked at compile time. Fields
// hold the bytes as stored: the ILT, PEP, binary and PCI records are little-endian (the host order,
// checked below); the RISC firmware words are big-endian be32_t words, read only through get().
//
// Records are read out of a file or flash buffer only through ReadRecord(), which refuses a record
// that does not lie wholly inside the buffer; patched records go back through WriteRecord().
#pragma once

#include "base/media_record.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <strings.h>

static_assert(std::endian::native == std::endian::little, "little-endian records are read in host order");

#pragma pack(push, 1)

// ---- Multiboot image: header, region entries, timestamp, card-type lists -------------------

struct ILT_Header_t {
    char signature[4]; // "KFIM" or "KILT", any case
    uint16_t tableVersion;
    uint16_t tableLength;
    uint16_t tableChecksum;
    uint16_t numOfEntries; // region entries + 1 (the timestamp entry)
    uint8_t cardListExists;
    uint8_t versionMajor;
    uint8_t versionMinor;
    uint8_t versionSubMinor;
    uint8_t reserved[16];

    // "KFIM" or "KILT", in any case.
    bool HasSignature() const {
        return strncasecmp(signature, "KFIM", 4) == 0 || strncasecmp(signature, "KILT", 4) == 0;
    }
};
static_assert(sizeof(ILT_Header_t) == 32);
static_assert(offsetof(ILT_Header_t, tableVersion) == 4 && offsetof(ILT_Header_t, tableLength) == 6 &&
              offsetof(ILT_Header_t, tableChecksum) == 8 && offsetof(ILT_Header_t, numOfEntries) == 10 &&
              offsetof(ILT_Header_t, cardListExists) == 12 && offsetof(ILT_Header_t, versionMajor) == 13 &&
              offsetof(ILT_Header_t, versionSubMinor) == 15 && offsetof(ILT_Header_t, reserved) == 16);

struct ILT_Region_t {
    uint16_t regionType; // flash region code
    uint8_t regionVerLen;
    uint8_t regionVerMajor;
    uint8_t regionVerMinor;
    uint8_t regionVerUpdate;
    uint16_t offsetLo; // offset in the file: offsetHi * 65536 + offsetLo
    uint16_t offsetHi;
    uint16_t sizeLo; // size in bytes: sizeHi * 65536 + sizeLo
    uint16_t sizeHi;
    uint16_t swapModeCardType; // card-type mask, low 15 bits; 0 = every card type
    uint8_t ChipRev;           // hardware revision; 0 = every revision
    uint8_t reserved_1;
    uint16_t checksum; // 16-bit word sum of the component, two's complement
    uint8_t reserved_2[12];

    uint32_t Offset() const { return static_cast<uint32_t>(offsetHi) << 16 | offsetLo; }
    uint32_t Size() const { return static_cast<uint32_t>(sizeHi) << 16 | sizeLo; }
};
static_assert(sizeof(ILT_Region_t) == 32);
static_assert(offsetof(ILT_Region_t, regionVerLen) == 2 && offsetof(ILT_Region_t, regionVerMajor) == 3 &&
              offsetof(ILT_Region_t, regionVerUpdate) == 5 && offsetof(ILT_Region_t, offsetLo) == 6 &&
              offsetof(ILT_Region_t, offsetHi) == 8 && offsetof(ILT_Region_t, sizeLo) == 10 &&
              offsetof(ILT_Region_t, sizeHi) == 12 && offsetof(ILT_Region_t, swapModeCardType) == 14 &&
              offsetof(ILT_Region_t, ChipRev) == 16 && offsetof(ILT_Region_t, checksum) == 18 &&
              offsetof(ILT_Region_t, reserved_2) == 20);

struct ILT_Timestamp_t {
    uint16_t regionType;
    uint8_t regionVerLen;
    uint8_t regionVerMajor;
    uint8_t regionVerMinor;
    uint8_t regionVerSubMinor;
    uint16_t dateYear;
    uint8_t dateMonth;
    uint8_t dateDay;
    uint8_t timeHour;
    uint8_t timeMin;
    uint8_t funSource;
    uint8_t originatorID;
    uint16_t reserved0;
    uint32_t reserved1[4];
};
static_assert(sizeof(ILT_Timestamp_t) == 32);
static_assert(offsetof(ILT_Timestamp_t, dateYear) == 6 && offsetof(ILT_Timestamp_t, timeMin) == 11 &&
              offsetof(ILT_Timestamp_t, originatorID) == 13 && offsetof(ILT_Timestamp_t, reserved1) == 16);

struct ILT_CardType_Header_t {
    uint16_t noCardTypeList; // number of lists that follow
    uint16_t reserved0;
    uint32_t reserved1;
};
static_assert(sizeof(ILT_CardType_Header_t) == 8);
static_assert(offsetof(ILT_CardType_Header_t, reserved1) == 4);

struct ILT_CardTypeList_t {
    uint16_t listForCardType; // 0: the compatibility list
    uint16_t noEntriesInList;
    uint32_t reserved;
};
static_assert(sizeof(ILT_CardTypeList_t) == 8);
static_assert(offsetof(ILT_CardTypeList_t, noEntriesInList) == 2 &&
              offsetof(ILT_CardTypeList_t, reserved) == 4);

struct ILT_CardTypeList_Entry_t {
    uint16_t vendorID;
    uint16_t deviceID;
    uint16_t subSystemVID; // 0xFFFF matches any
    uint16_t subSystemDID; // 0xFFFF matches any
};
static_assert(sizeof(ILT_CardTypeList_Entry_t) == 8);
static_assert(offsetof(ILT_CardTypeList_Entry_t, deviceID) == 2 &&
              offsetof(ILT_CardTypeList_Entry_t, subSystemVID) == 4 &&
              offsetof(ILT_CardTypeList_Entry_t, subSystemDID) == 6);

// ---- RISC firmware (FC, FCoE, MPI): big-endian 32-bit words --------------------------------

// First segment header. `length` counts the segment's 32-bit words, header included.
struct Fw_Header_t {
    // A RISC image starts with the bytes 05 01 F0: the top three bytes of the first preamble word.
    static constexpr uint32_t kPreambleMark = 0x0501F0;
    be32_t preamble[2];
    be32_t start;
    be32_t length;
    be32_t revision[3]; // major, minor, sub-minor
    be32_t attribute;
    be32_t supported; // image mask
    be32_t reserved;
    char notice[36];
    char name[38];
    be32_t postamble;

    bool HasPreambleMark() const { return preamble[0].get() >> 8 == kPreambleMark; }
};
static_assert(sizeof(Fw_Header_t) == 118);
static_assert(offsetof(Fw_Header_t, start) == 8 && offsetof(Fw_Header_t, length) == 12 &&
              offsetof(Fw_Header_t, revision) == 16 && offsetof(Fw_Header_t, attribute) == 28 &&
              offsetof(Fw_Header_t, supported) == 32 && offsetof(Fw_Header_t, reserved) == 36 &&
              offsetof(Fw_Header_t, notice) == 40 && offsetof(Fw_Header_t, name) == 76 &&
              offsetof(Fw_Header_t, postamble) == 114);

// Second segment header, at byte 4 * first length.
struct Fw_Header2_t {
    be32_t preamble[2];
    be32_t start;
    be32_t length;
};
static_assert(sizeof(Fw_Header2_t) == 16);
static_assert(offsetof(Fw_Header2_t, start) == 8 && offsetof(Fw_Header2_t, length) == 12);

// Third part of 47xx FC firmware, after the second segment; no checksum of its own.
struct Fw_Header3_t {
    be32_t preamble[2];
    be32_t length;
};
static_assert(sizeof(Fw_Header3_t) == 12);
static_assert(offsetof(Fw_Header3_t, length) == 8);

// ---- PEP firmware header (little-endian) ----------------------------------------------------

struct CPepFWHeader {
    uint32_t PEP_signature;
    uint8_t PEP_version[4];
    uint32_t PEP_checksum; // makes the 32-bit word sum of the whole image zero
    uint32_t PEP_length;   // image length in 32-bit words
    uint32_t board_id;
    uint32_t reserved[11];
    uint8_t image_checksum[4];
    uint8_t image_prod_signature[4];
    uint8_t image_type_signature[4];
    uint8_t image_version[4]; // byte 3 most significant
    uint8_t image_load_addr[4];
    uint8_t image_seg_end_addr[4];
    uint8_t start_exec_addr[4];
    uint8_t data_seg_start_addr[4];
    uint8_t data_seg_end_addr[4];
    uint8_t data_seg_buf_addr[4];
};
static_assert(sizeof(CPepFWHeader) == 104);
static_assert(offsetof(CPepFWHeader, PEP_checksum) == 8 && offsetof(CPepFWHeader, PEP_length) == 12 &&
              offsetof(CPepFWHeader, board_id) == 16 && offsetof(CPepFWHeader, reserved) == 20 &&
              offsetof(CPepFWHeader, image_checksum) == 64 && offsetof(CPepFWHeader, image_version) == 76 &&
              offsetof(CPepFWHeader, data_seg_buf_addr) == 100);

// ---- Binary image header (last 32 bytes of the image; first 32 for NIC firmware) -------------

struct BinaryPciHeader_t {
    uint32_t signature;
    uint8_t version[4]; // major, minor, sub-minor, -
    uint32_t attributes;
    uint32_t length; // image length without this header
    uint32_t resvd1;
    uint32_t resvd2;
    uint32_t resvd3;
    uint32_t checksum; // makes the 32-bit word sum of the whole image zero
};
static_assert(sizeof(BinaryPciHeader_t) == 32);
static_assert(offsetof(BinaryPciHeader_t, version) == 4 && offsetof(BinaryPciHeader_t, attributes) == 8 &&
              offsetof(BinaryPciHeader_t, length) == 12 && offsetof(BinaryPciHeader_t, resvd3) == 24 &&
              offsetof(BinaryPciHeader_t, checksum) == 28);

// ---- PCI expansion ROM ------------------------------------------------------------------------

// ROM header at the start of every image of a chain.
struct Pci_Header_t {
    uint8_t signature[2]; // 0x55, 0xAA
    uint8_t reserved[22]; // [0]: initialisation size in 512-byte units (the checksummed size)
    uint16_t dataoffset;  // offset of the PCI data structure from the image start
    uint8_t pad[6];

    bool HasSignature() const { return signature[0] == 0x55 && signature[1] == 0xAA; }
};
static_assert(sizeof(Pci_Header_t) == 32);
static_assert(offsetof(Pci_Header_t, reserved) == 2 && offsetof(Pci_Header_t, dataoffset) == 24 &&
              offsetof(Pci_Header_t, pad) == 26);

// PCI data structure ("PCIR") at dataoffset.
struct Pci_Data_t {
    char signature[4]; // "PCIR"
    uint16_t vid;
    uint16_t did; // 1, 2, 3: not a driver image
    uint16_t reserved0;
    uint16_t pcidatalen;
    uint8_t pcidatarev; // above 1: a 3.x ROM
    uint8_t classcode[3];
    uint16_t imagelength;     // in 512-byte units; the next image starts there
    uint8_t revisionlevel[2]; // [0] minor, [1] major version
    uint8_t codetype;         // 0 x86 BIOS, 1 FCode, 2 (as BIOS), 3 EFI
    uint8_t indicator;        // bit 7: last image of the chain
    uint16_t reserved1;
    uint8_t pad[8];

    bool HasSignature() const { return memcmp(signature, "PCIR", 4) == 0; }
};
static_assert(sizeof(Pci_Data_t) == 32);
static_assert(offsetof(Pci_Data_t, vid) == 4 && offsetof(Pci_Data_t, did) == 6 &&
              offsetof(Pci_Data_t, pcidatalen) == 10 && offsetof(Pci_Data_t, pcidatarev) == 12 &&
              offsetof(Pci_Data_t, classcode) == 13 && offsetof(Pci_Data_t, imagelength) == 16 &&
              offsetof(Pci_Data_t, revisionlevel) == 18 && offsetof(Pci_Data_t, codetype) == 20 &&
              offsetof(Pci_Data_t, indicator) == 21 && offsetof(Pci_Data_t, pad) == 24);

#pragma pack(pop)
