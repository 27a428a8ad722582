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
// A refused file never reaches the flash: every test runs before the first write.
#include "app/handlers.h"

#include "base/console.h"
#include "base/family.h"
#include "base/file.h"
#include "base/names.h"
#include "base/options.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "flash/whole_flash.h"
#include "images/component.h"
#include "images/firmware_file.h"
#include "images/optrom.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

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
constexpr RegionRow s_RegionRows[] = {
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

constexpr bool RowsInOrder() {
    if (std::size(s_RegionRows) != eRow_Count) return false;
    for (size_t i = 0; i < std::size(s_RegionRows); i++)
        if (s_RegionRows[i].row != i) return false;
    return true;
}
static_assert(RowsInOrder(), "s_RegionRows has one row per ERegionRow, in order");

// Where a row's commands work on the current adapter.
struct RegionPlace {
    uint8_t code;
    uint32_t offset;
    uint32_t size;  // the whole region
    uint32_t bytes; // what a save writes and a file may hold: the region, or less by the cap
};

// The row's region on the current family. A row that names its region per family (the soft ROM:
// 0x03, or the PEP SoftROM on 47xx) has none on a family without one of those layouts: 0.
uint8_t RegionCode(const RegionRow& row) {
    if (row.tannerRegion == 0) return row.region;
    const SFamily& family = CurrentFamily();
    if (family.card47xx) return row.tannerRegion;
    return family.cna ? row.region : 0;
}

RegionPlace Locate(const RegionRow& row) {
    RegionPlace place{};
    place.code = RegionCode(row);
    place.offset = g_flt.GetRegionOffset(place.code);
    place.size = g_flt.GetRegionSize(place.code);
    place.bytes = row.sizeCap != 0 ? std::min(row.sizeCap, place.size) : place.size;
    return place;
}

// Reads the parameter's file, at most place.bytes of it, and runs the row's tests.
std::unique_ptr<CBinaryFile> ReadImageFile(const RegionRow& row, const RegionPlace& place) {
    const char* fileName = GetInpFileName();
    const CInputFileScope scope(fileName);
    switch (row.test) {
    case EImageTest::RiscFirmware: {
        auto file = std::make_unique<CRiscFirmwareFile>(place.code);
        file->Read(fileName, place.bytes);
        return file;
    }
    case EImageTest::PepFirmware: {
        auto file = std::make_unique<CPepFwBinaryFile>(row.signature, place.code);
        file->Read(fileName, place.bytes);
        return file;
    }
    case EImageTest::BinaryImage: {
        const BinaryImageKind* kind = FindBinaryImageKind(place.code);
        if (kind == nullptr) ThrowErr(99, "Unknown binary region:  %s", GetRegionName(place.code));
        auto file = std::make_unique<CBinaryImageFile>();
        file->ReadCapped(fileName, place.bytes);
        if (kind->headerFirst)
            file->CheckStartPciHeader(kind->signature);
        else
            file->CheckPciHeader(kind->signature);
        return file;
    }
    case EImageTest::None:
    case EImageTest::Bootcode:
        break;
    }
    auto file = std::make_unique<CImageFile>();
    file->ReadCapped(fileName, place.bytes);
    file->CheckNotCut();
    return file;
}

// Writes the file's bytes at the region's start; erase-first, as a whole region image with 0xFF
// after the file, in one pass over the region's sectors.
void WriteImage(const RegionRow& row, const RegionPlace& place, const char* data, uint32_t size) {
    if (!row.eraseFirst) {
        g_FlashMgr->Write(data, place.offset, size);
        return;
    }
    CBuffer image(place.size);
    image.Set(static_cast<char>(0xFF));
    memcpy(image, data, size);
    g_FlashMgr->Write(image, place.offset, place.size);
}

// Boot code is fitted to the port before it is written: its first image gets the port's device id
// and, when it is x86 code, the NVRAM copy, the texts and its checksum byte. Then the whole region
// is written, 0xFF after the file. A file that does not start with a whole ROM image is refused
// before anything is written.
void WriteBootcode(const RegionPlace& place, CBinaryFile& file) {
    CPciHeader first(file.buffer, file.sizeRead, 0);
    if (!first.Fits()) ThrowErr(14, "Image file: %s - File Validation failed.", file.FileName());
    ILT_Region_t entry{};
    entry.regionType = place.code;
    entry.sizeLo = static_cast<uint16_t>(file.sizeRead);
    entry.sizeHi = static_cast<uint16_t>(file.sizeRead >> 16);
    CBootcodeImg image(file.buffer, GetBootcodeProtType(place.code), entry, file.sizeRead,
                       options.adapterType, CurrentPortBootTarget());
    image.UpdatePciHeader(first);
    if (first.IsBIOS()) {
        image.UpdateBiosImage(first);
        first.SetChecksum();
    }
    image.FlashRegion();
}

void LoadRegion(ERegionRow r) {
    const RegionRow& row = s_RegionRows[r];
    const RegionPlace place = Locate(row);
    const std::unique_ptr<CBinaryFile> file = ReadImageFile(row, place);
    if (row.test == EImageTest::Bootcode)
        WriteBootcode(place, *file);
    else
        WriteImage(row, place, file->buffer, file->sizeRead);
}

void SaveRegion(ERegionRow r) {
    const RegionPlace place = Locate(s_RegionRows[r]);
    CFile out(g_param, "wb");
    CFlashBuffer flash(place.offset, place.bytes);
    out.FileWrite(flash, place.bytes);
    out.Close();
}

void CompareRegion(ERegionRow r) {
    const RegionRow& row = s_RegionRows[r];
    const RegionPlace place = Locate(row);
    const std::unique_ptr<CBinaryFile> file = ReadImageFile(row, place);
    CFlashBuffer flash(place.offset, file->sizeRead);
    FlashAndFileCompare(flash, file->buffer, file->sizeRead, place.offset);
}

void EraseRegion(ERegionRow r) {
    const RegionRow& row = s_RegionRows[r];
    if (row.confirm != nullptr) CheckPasswordParameter(row.confirm);
    if (RegionCode(row) == 0) return; // nothing of that kind on this family
    const RegionPlace place = Locate(row);
    EraseFlashArea(place.offset, place.size);
}

} // namespace

// clang-format off
void Option_LoadFcFirmware() { LoadRegion(eRow_FcFirmware); }
void Option_CompareFcFirmware() { CompareRegion(eRow_FcFirmware); }
void Option_LoadFcoeFirmware() { LoadRegion(eRow_FcoeFirmware); }
void Option_CompareFcoeFirmware() { CompareRegion(eRow_FcoeFirmware); }
void Option_LoadMpiFirmware() { LoadRegion(eRow_MpiFirmware); }
void Option_CompareMpiFirmware() { CompareRegion(eRow_MpiFirmware); }
void Option_LoadPepFirmware() { LoadRegion(eRow_PepFirmware); }
void Option_ComparePepFirmware() { CompareRegion(eRow_PepFirmware); }
void Option_LoadPepSoftRom() { LoadRegion(eRow_PepSoftRom); }
void Option_ComparePepSoftRom() { CompareRegion(eRow_PepSoftRom); }
void Option_LoadMiniDump() { LoadRegion(eRow_MiniDump); }
void Option_SaveMiniDump() { SaveRegion(eRow_MiniDump); }
void Option_CompareMiniDump() { CompareRegion(eRow_MiniDump); }
void Option_LoadCRBinit() { LoadRegion(eRow_CrbInit); }
void Option_SaveCRBinit() { SaveRegion(eRow_CrbInit); }
void Option_CompareCRBinit() { CompareRegion(eRow_CrbInit); }
void Option_LoadBootloader() { LoadRegion(eRow_BootLoader); }
void Option_SaveBootloader() { SaveRegion(eRow_BootLoader); }
void Option_CompareBootloader() { CompareRegion(eRow_BootLoader); }
void Option_LoadRaravoz() { LoadRegion(eRow_Raravoz); }
void Option_SaveRaravoz() { SaveRegion(eRow_Raravoz); }
void Option_CompareRaravoz() { CompareRegion(eRow_Raravoz); }
void Option_LoadResetSequence() { LoadRegion(eRow_ResetSequence); }
void Option_SaveResetSequence() { SaveRegion(eRow_ResetSequence); }
void Option_CompareResetSequence() { CompareRegion(eRow_ResetSequence); }
void Option_LoadNicFirmware() { LoadRegion(eRow_NicFirmware); }
void Option_SaveNicFirmware() { SaveRegion(eRow_NicFirmware); }
void Option_CompareNicFirmware() { CompareRegion(eRow_NicFirmware); }
void Option_LoadSoftROMFirmware() { LoadRegion(eRow_SoftRom); }
void Option_SaveSoftROMFirmware() { SaveRegion(eRow_SoftRom); }
void Option_CompareSoftROMFirmware() { CompareRegion(eRow_SoftRom); }
void Option_LoadFcBios() { LoadRegion(eRow_FcBootcode); }
void Option_SaveFcBios() { SaveRegion(eRow_FcBootcode); }

void Option_EraseFcBios() { EraseRegion(eRow_FcBootcode); }
void Option_EraseFcoeBios() { EraseRegion(eRow_FcoeBootcode); }
void Option_EraseIscsBios() { EraseRegion(eRow_IscsiBootcode); }
void Option_ErasePxeBoot() { EraseRegion(eRow_NicBootcode); }
void Option_EraseBootloader() { EraseRegion(eRow_BootLoader); }
void Option_EraseCrbInit() { EraseRegion(eRow_CrbInit); }
void Option_EraseIFCB() { EraseRegion(eRow_IscsiFwControlBlock); }
void Option_EraseMpiFirmware() { EraseRegion(eRow_MpiFirmware); }
void Option_ErasePepFirmware() { EraseRegion(eRow_PepFirmware); }
void Option_EraseSoftRom() { EraseRegion(eRow_SoftRom); }
// clang-format on
