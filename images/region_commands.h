// Load, save, compare and erase commands of the firmware, boot-code and binary image regions.
//
// Every command works on one flash region located through the family's layout table. The commands
// of one region share one row of a table (region, file test, signature, erase-first, size cap,
// confirmation word of the erase); four generic operations do the work:
//   load     read the file (at most the size cap), run every test of the row, then write it at the
//            region's start: over the old contents, or, erase-first, as the whole region with
//            0xFF after the file, so that nothing of the old image remains
//   save     write the region (at most the size cap) into the file
//   compare  read and test the file as the load does, compare it with the flash over its length
//   erase    check the confirmation word, if the row has one, then fill the region with 0xFF
// The option table names each command as the operation's instance for its row: /BLL is
// RegionLoad<eRow_BootLoader>, and the usage takes an erase's confirmation word from the row.
#pragma once

#include "base/enum_table.h"
#include "flash/flt.h"
#include "images/firmware_file.h"

#include <cstddef>
#include <cstdint>

// What a load or compare tests in the file before using it.
enum class EImageTest : uint8_t {
    None,         // plain binary, taken as it is
    BinaryImage,  // 32-byte header: signature and position by region (FindBinaryImageKind)
    RiscFirmware, // RISC firmware segments
    PepFirmware,  // PEP image signature, length and sum
    Bootcode,     // PCI expansion-ROM chain, patched for the adapter before it is written
};

enum ERegionRow : uint8_t {
    eRow_FcFirmware,
    eRow_FcoeFirmware,
    eRow_MpiFirmware,
    eRow_PepFirmware,
    eRow_PepSoftRom,
    eRow_MiniDump,
    eRow_CrbInit,
    eRow_BootLoader,
    eRow_Raravoz,
    eRow_ResetSequence,
    eRow_NicFirmware,
    eRow_SoftRom,
    eRow_FcBootcode,
    eRow_FcoeBootcode,
    eRow_IscsiBootcode,
    eRow_NicBootcode,
    eRow_IscsiFwControlBlock,
    eRow_Count
};

struct RegionRow {
    ERegionRow row;
    uint8_t region;       // on the 64xx/42xx families, and on the 47xx family unless tannerRegion is set
    uint8_t tannerRegion; // the 47xx family's region when it differs, else 0
    EImageTest test;
    uint32_t signature;  // of PEP images (binary images take theirs from their kind)
    bool eraseFirst;     // the load leaves 0xFF from the file's end to the region's end
    uint32_t sizeCap;    // bytes read, saved and compared at most; 0: the region's size
    const char* confirm; // the erase's confirmation word (an interlock against accidents), or null
};

// clang-format off
inline constexpr RegionRow kRegionRows[] = {
    //  row                    region                       47xx region         test                       signature              erase  cap     confirmation
    {eRow_FcFirmware,          eRegion_FcFw,                0,                  EImageTest::RiscFirmware,  0,                     true,  0,      nullptr},
    {eRow_FcoeFirmware,        eRegion_FcoeFw,              0,                  EImageTest::RiscFirmware,  0,                     true,  0,      nullptr},
    {eRow_MpiFirmware,         eRegion_MpiFw,               0,                  EImageTest::RiscFirmware,  0,                     true,  0,      "mgmtwipe"},
    {eRow_PepFirmware,         eRegion_PepFw,               0,                  EImageTest::PepFirmware,   kPepFirmwareSignature, true,  0,      "pcifwpurge"},
    {eRow_PepSoftRom,          eRegion_PepSoftRom,          0,                  EImageTest::PepFirmware,   kPepSoftRomSignature,  true,  0,      nullptr},
    {eRow_MiniDump,            eRegion_MiniDumpTemplate,    0,                  EImageTest::BinaryImage,   0,                     false, 0,      nullptr},
    {eRow_CrbInit,             eRegion_CrbInit,             0,                  EImageTest::BinaryImage,   0,                     false, 0,      "suhvjzvnvlht"},
    {eRow_BootLoader,          eRegion_BootLoader,          0,                  EImageTest::BinaryImage,   0,                     false, 0,      nullptr},
    {eRow_Raravoz,             eRegion_Raravoz,             0,                  EImageTest::BinaryImage,   0,                     false, 0,      nullptr},
    {eRow_ResetSequence,       eRegion_ResetSequence,       0,                  EImageTest::BinaryImage,   0,                     false, 0x4000, nullptr},
    {eRow_NicFirmware,         eRegion_NicFw,               0,                  EImageTest::BinaryImage,   0,                     true,  0,      nullptr},
    {eRow_SoftRom,             eRegion_SoftRom,             eRegion_PepSoftRom, EImageTest::None,          0,                     false, 0,      "optwipeok"},
    {eRow_FcBootcode,          eRegion_FcBootcode,          0,                  EImageTest::Bootcode,      0,                     true,  0,      nullptr},
    {eRow_FcoeBootcode,        eRegion_FcoeBootcode,        0,                  EImageTest::Bootcode,      0,                     true,  0,      nullptr},
    {eRow_IscsiBootcode,       eRegion_IscsiBootcode,       0,                  EImageTest::Bootcode,      0,                     true,  0,      nullptr},
    {eRow_NicBootcode,         eRegion_NicBootcode,         0,                  EImageTest::Bootcode,      0,                     true,  0,      nullptr},
    {eRow_IscsiFwControlBlock, eRegion_IscsiFwControlBlock, 0,                  EImageTest::None,          0,                     false, 0,      "cfgblkzap"},
};
// clang-format on

static_assert(RowsFollowEnum(kRegionRows, &RegionRow::row, eRow_Count),
              "kRegionRows has one row per ERegionRow, in order");

// The operations over a row.
void LoadRegion(ERegionRow r);
void SaveRegion(ERegionRow r);
void CompareRegion(ERegionRow r);
void EraseRegion(ERegionRow r);

// The commands, one instance per row.
template <ERegionRow R> void RegionLoad() {
    LoadRegion(R);
}
template <ERegionRow R> void RegionSave() {
    SaveRegion(R);
}
template <ERegionRow R> void RegionCompare() {
    CompareRegion(R);
}
template <ERegionRow R> void RegionErase() {
    EraseRegion(R);
}
