// The flash layout table (FLT): region code -> begin address and size within the flash.
//
// Binary format (in flash, in the embedded tables and in .BIN files), little-endian:
//   header, 8 bytes: version(16) length(16) checksum(16) reserved(16)
//     length   = 16 * n - 8, n being the number of entries including the End entry
//     checksum = makes the 16-bit sum of the first length + 16 bytes zero
//   then n entries of 16 bytes: region_code(8) reserved_1(8) attribute(8) reserved_2(8)
//     size(32) begin_address(32) end_address(32)
// The list ends with an "All Regions" entry (0xFF, the whole flash) and the End entry (all zero).
//
// The program carries one table per supported family; the family's table is selected once at
// adapter initialisation and locates every region from then on. The table stored in the
// adapter's own flash (region 0x1C) is only loaded, saved, printed and compared.
#pragma once

#include "base/hexdat.h"
#include "base/types.h"

#include <cstddef>
#include <cstdint>

// Region codes used by the commands. GetRegionName knows the names of all codes.
enum ERegionCode : uint8_t {
    eRegion_End = 0x00,
    eRegion_FcFw = 0x01,
    eRegion_FcFwSecondary = 0x02,
    eRegion_SoftRom = 0x03,
    eRegion_FcBootcode = 0x07,
    eRegion_FcBootcodeSecondary = 0x09,
    eRegion_FwPreloadArea = 0x13,
    eRegion_FcVpd0 = 0x14, // first FC VPD/NVRAM slot; the per-port slots follow it
    eRegion_FlashDescriptor = 0x1A,
    eRegion_Flt = 0x1C,
    eRegion_NicBootcode = 0x2E,
    eRegion_IscsiBootcode = 0x4F,
    eRegion_IscsiParams = 0x65,
    eRegion_PepFw66 = 0x66,       // PEP firmware of the 47xx layout (no name of its own)
    eRegion_TrunkingPepFw = 0x67, // "Trunking PEP  Firmware"
    eRegion_IscsiFwControlBlock = 0x69,
    eRegion_IscsiFactDefaults = 0x6F,
    eRegion_CrbInit = 0x70,
    eRegion_BoardConfig = 0x71, // CNA board configuration
    eRegion_BootLoader = 0x72,
    eRegion_Raravoz = 0x73,
    eRegion_EPortParams = 0x76,
    eRegion_UserInfo = 0x80,
    eRegion_NicVpd = 0x81, // one NIC VPD for the card
    eRegion_DefaultConfig = 0x91,
    eRegion_ActiveConfig = 0x93,
    eRegion_IscsiParamsBackup = 0x94,
    eRegion_ImageStatusPrimary = 0x95,
    eRegion_ImageStatusSecondary = 0x96,
    eRegion_NicFw = 0x97,
    eRegion_FcoeBootcode = 0xA2,
    eRegion_MiniDumpTemplate = 0xA3,
    eRegion_FcoeFw = 0xA4,
    eRegion_FcPreloadJumpArea = 0xA5, // firmware jump table of the 64xx/42xx layouts
    eRegion_FeatureConfig = 0xA6,
    eRegion_FcoeVpd0 = 0xA9, // first FCoE VPD/NVRAM slot; the per-port slots follow it
    eRegion_ResetSequence = 0xB1,
    eRegion_FcBoardConfig = 0xBA,
    eRegion_MainJumpTable = 0xCE, // firmware jump table of the 47xx layout
    eRegion_PepBoardConfig = 0xCF,
    eRegion_PepFw = 0xD1,
    eRegion_PepSoftRom = 0xD2,
    eRegion_MpiFw = 0xD3,
    eRegion_MpiFwSecondary = 0xF0,
    eRegion_PepFwSecondary = 0xF1,
    eRegion_AllRegions = 0xFF,
};

// On-media records (host order is little-endian, checked in flt.cpp).
struct CFltHeader {
    uint16_t version;
    uint16_t length;
    uint16_t checksum;
    uint16_t reserved;
};
static_assert(sizeof(CFltHeader) == 8);
static_assert(offsetof(CFltHeader, length) == 2 && offsetof(CFltHeader, checksum) == 4 &&
              offsetof(CFltHeader, reserved) == 6);

struct CFltEntry {
    uint8_t region_code;
    uint8_t reserved_1;
    uint8_t attribute;
    uint8_t reserved_2;
    uint32_t size;
    uint32_t begin_address;
    uint32_t end_address;
};
static_assert(sizeof(CFltEntry) == 16);
static_assert(offsetof(CFltEntry, attribute) == 2 && offsetof(CFltEntry, size) == 4 &&
              offsetof(CFltEntry, begin_address) == 8 && offsetof(CFltEntry, end_address) == 12);

inline constexpr uint32_t kFltHeaderSize = sizeof(CFltHeader);
inline constexpr uint32_t kFltEntrySize = sizeof(CFltEntry);
// Every embedded table is selected as a full region image of this size (zero after the End).
inline constexpr uint32_t kFltImageSize = 0x1000;

class CFltTable {
public:
    CFltTable() = default;
    virtual ~CFltTable() = default;

    // Selects the family's embedded table and fills in its checksum. False (pointer unchanged)
    // for a family without a table.
    bool SetEmbeddedTable(EAdapterType type);

    // Begin address and size of a region; a code absent from the table fails with code 4,
    // "Invalid region code: %02X for the adapter". Without a table: code 99.
    uint32_t GetRegionOffset(uint8_t region) const;
    uint32_t GetRegionSize(uint8_t region) const;

    // The entry of the first row with the code, or nullptr (with an error line for a table of
    // version 2 or more). The walk never leaves the `tableSize` bytes at flt_header.
    static bool SearchRegionInFLT(const char* flt_header, uint32_t tableSize, uint8_t region,
                                  CFltEntry* entry);

    // The 16-bit sum over (length + 16) / 2 words is 0 and that span fits in the table.
    bool IsFltValid() const;
    // Prints the header and every entry up to and including End; code 6 when invalid.
    void Printout() const;
    // Writes the FLT region's size of bytes from the table; code 6 when invalid.
    void SaveToBin(const char* fileName) const;

    CFltHeader Header() const;
    CFltEntry Entry(uint32_t index) const;

    // First byte of the table image (not owned), and how many bytes may be read there.
    char* m_flt_table = nullptr;
    uint32_t m_flt_size = 0;
};

extern CFltTable g_flt;

// Makes the 16-bit word sum over (length + 16) / 2 words zero; the span must fit in size.
void UpdateFltChecksum(char* table, uint32_t size);

// Display name of a region; other codes give "Region: 0x%02X" in a static buffer that the next
// such call overwrites.
const char* GetRegionName(unsigned short code);

// Reads the region through g_flt and checks that units of `size` bytes from start to end
// (offsets within the region, inclusive) sum to zero: code 6, "Invalid %s checksum".
void VerifyFlashChecksum(unsigned short region, unsigned start, unsigned end, ECheckSumSize size);

// An FLT read from flash or from a dat file into a buffer of the FLT region's size.
class CFltTableFile : public CFltTable, public CHexDatFile {
public:
    explicit CFltTableFile(unsigned int size);
    ~CFltTableFile() override = default;

    // The whole FLT region of the flash; code 6 when its checksum does not hold.
    void ReadFromFlash();
    // Reads the dat file into the buffer and recomputes the checksum (the file's is ignored). A
    // file that holds less than the header and one entry fails with code 13.
    void ReadData(const char* fileName);
    // Writes the table as an FLT dat file that reads back into the same bytes.
    void SaveToDat(const char* fileName);
};

// Commands /FLL, /FLS, /FLC.
void Option_LoadFltTable();
void Option_SaveFltTable();
void Option_CompareFltTable();
