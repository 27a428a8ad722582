// The four generic operations over a row of the region table (images/region_commands.h).
// A refused file never reaches the flash: every test runs before the first write.
#include "images/region_commands.h"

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
        if (kind == nullptr)
            ThrowErr(eExit_Internal, "Unknown binary region:  %s", GetRegionName(place.code));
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
    if (!first.Fits())
        ThrowErr(eExit_Validation, "Image file: %s - File Validation failed.", file.FileName());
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

} // namespace

void LoadRegion(ERegionRow r) {
    const RegionRow& row = kRegionRows[r];
    const RegionPlace place = Locate(row);
    const std::unique_ptr<CBinaryFile> file = ReadImageFile(row, place);
    if (row.test == EImageTest::Bootcode)
        WriteBootcode(place, *file);
    else
        WriteImage(row, place, file->buffer, file->sizeRead);
}

void SaveRegion(ERegionRow r) {
    const RegionPlace place = Locate(kRegionRows[r]);
    CFile out(g_param, "wb");
    CFlashBuffer flash(place.offset, place.bytes);
    out.FileWrite(flash, place.bytes);
    out.Close();
}

void CompareRegion(ERegionRow r) {
    const RegionRow& row = kRegionRows[r];
    const RegionPlace place = Locate(row);
    const std::unique_ptr<CBinaryFile> file = ReadImageFile(row, place);
    CFlashBuffer flash(place.offset, file->sizeRead);
    FlashAndFileCompare(flash, file->buffer, file->sizeRead, place.offset);
}

void EraseRegion(ERegionRow r) {
    const RegionRow& row = kRegionRows[r];
    if (row.confirm != nullptr) CheckPasswordParameter(row.confirm);
    if (RegionCode(row) == 0) return; // nothing of that kind on this family
    const RegionPlace place = Locate(row);
    EraseFlashArea(place.offset, place.size);
}
