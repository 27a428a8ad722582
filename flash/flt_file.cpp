#include "base/checksum.h"
#include "base/console.h"
#include "base/file.h"
#include "base/hex.h"
#include "base/options.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "flash/whole_flash.h"

#include <algorithm>
#include <cstring>

namespace {

// First lines of a saved FLT dat file; %s is the family text.
constexpr const char* s_datHeadFirst =
    ";Document number: NE32618xx-xx File name: NE32xxxx.DAT                   \n"
    ";Document Description: FLT DATA for %s       \n";

uint32_t SumUnits(const char* p, unsigned count, ECheckSumSize size) {
    switch (size) {
    case nCHECKSUM8:
        return CalcChksum8(p, count);
    case nCHECKSUM16:
        return CalcChksum16(p, count);
    case nCHECKSUM32:
        return CalcChksum32(p, count);
    }
    ThrowErr(eExit_Internal, "Invalid Checksum Size: %d", static_cast<int>(size));
}

} // namespace

void VerifyFlashChecksum(unsigned short region, unsigned start, unsigned end, ECheckSumSize size) {
    if (size == 0) ThrowErr(eExit_Internal, "Invalid Checksum Size: %d", 0);
    const unsigned count = (end - start + 1) / size;
    const uint8_t code = static_cast<uint8_t>(region);
    CFlashBuffer data(g_flt.GetRegionOffset(code), g_flt.GetRegionSize(code));
    const char* name = GetRegionName(region);
    if (start > end || end >= data.size)
        ThrowErr(eExit_Internal, "Invalid %s checksum offsets. Start: %08X  End: %08X", name, start, end);
    const uint32_t sum = SumUnits(data + start, count, size);
    if (sum != 0) {
        DebPrt(1, "Invalid %s checksum (calculated value: %08X) ", name, sum);
        ThrowErr(eExit_Checksum, "Invalid %s checksum", name);
    }
}

CFltTableFile::CFltTableFile(unsigned int size) : CHexDatFile(0, DatType_FLT) {
    buffer.Alloc(size);
    buffer.Set(0);
}

void CFltTableFile::ReadFromFlash() {
    uint32_t size = g_flt.GetRegionSize(eRegion_Flt);
    const uint32_t offset = g_flt.GetRegionOffset(eRegion_Flt);
    if (size > buffer.size) size = buffer.size;
    g_FlashMgr->Read(buffer, offset, size);
    m_flt_table = buffer;
    m_flt_size = size;
    const CFltHeader h = Header();
    sizeRead = static_cast<uint32_t>(h.length) + 16;
    DebPrt(99, "CFltTableFile::ReadFromFlash()  checksum: 0x%04Xh  sizeRead: %06Xh", h.checksum, sizeRead);
    if (!IsFltValid()) ThrowErr(eExit_Checksum, "FLT checksum in flash is invalid");
}

void CFltTableFile::ReadData(const char* fileName) {
    const CInputFileScope scope(fileName);
    CHexDatFile::ReadData(fileName);
    // A file without a single entry (empty, comments only, a header alone) is no table: loaded,
    // it would replace the adapter's table by one that locates nothing.
    if (DataSize() < kFltHeaderSize + kFltEntrySize)
        ThrowErr(eExit_InputFormat, "Invalid data size in file: %s", fileName);
    m_flt_table = buffer;
    m_flt_size = buffer.size;
    // The checksum covers length + 16 bytes: a length that reaches past the table is refused
    // rather than summed over memory that is not the table's.
    if (static_cast<uint32_t>(Header().length) + 16 > buffer.size)
        ThrowErr(eExit_Validation, "Invalid input Data file: %s", fileName);
    UpdateFltChecksum(buffer, buffer.size);
}

void CFltTableFile::SaveToDat(const char* fileName) {
    if (!IsFltValid()) ThrowErr(eExit_Checksum, "FLT is invalid");
    const CFltHeader h = Header();
    if (h.length == 0 || h.length == 0xFFFF) ThrowErr(eExit_FlashContents, "FLT is not populated");
    Open(fileName, "w");
    Say(s_datHeadFirst, GetAdapterFamilyId(options.adapterType));
    PutRevisionHistory();
    PutNumFieldHex("Version             ", 16, h.version, true);
    PutNumFieldHex("Length              ", 16, h.length, true);
    PutNumFieldHex("Checksum            ", 16, h.checksum, true);
    PutNumFieldHex("Reserved            ", 16, h.reserved, true);
    // Every entry the checksum reaches into, also one it covers only in part (a length that is
    // not 8 short of whole entries), so that the file reads back into the same table.
    const uint32_t last = (h.length + kFltHeaderSize - 1) / kFltEntrySize;
    for (uint32_t i = 0; i <= last && kFltHeaderSize + (i + 1) * kFltEntrySize <= m_flt_size; i++) {
        const CFltEntry e = Entry(i);
        Say("\n;   %s \n\n", GetRegionName(e.region_code));
        PutNumFieldHex("Region Code             ", 8, e.region_code, true);
        PutNumFieldHex("Reserved                ", 8, e.reserved_1, true);
        PutNumFieldHex("Attribute               ", 8, e.attribute, true);
        PutNumFieldHex("Reserved                ", 8, e.reserved_2, true);
        PutNumFieldHex("Region Length           ", 32, e.size, true);
        PutNumFieldHex("Begin Address           ", 32, e.begin_address, true);
        PutNumFieldHex("End Address             ", 32, e.end_address, true);
    }
    Close();
}

void Option_LoadFltTable() {
    const uint32_t size = g_flt.GetRegionSize(eRegion_Flt);
    CFltTableFile flt(size);
    flt.ReadData(GetInpFileName());
    // The fields of the file and the 8 zero bytes after them (an empty End entry when the file
    // stops short of one), and at least the length + 16 bytes the checksum covers (zeros where the
    // file's fields stop short of its length), so the table in flash holds its checksum; never
    // more than the region.
    uint32_t n = std::max(flt.DataSize() + 8, static_cast<uint32_t>(flt.Header().length) + 16);
    if (n > size) n = size;
    g_FlashMgr->Write(flt.buffer, g_flt.GetRegionOffset(eRegion_Flt), n);
}

void Option_SaveFltTable() {
    CFltTableFile flt(g_flt.GetRegionSize(eRegion_Flt));
    flt.ReadFromFlash();
    const char* name = GetOptionalFileName();
    if (name == nullptr) {
        flt.Printout();
        return;
    }
    switch (GetFileExtensionType(name)) {
    case 1:
        flt.SaveToDat(name);
        break;
    case 3:
        flt.SaveToBin(name);
        break;
    default:
        ThrowErr(eExit_FileOpen, "Unknown type of file: %s (allowed types .DAT or .BIN)", name);
    }
}

void Option_CompareFltTable() {
    const uint32_t size = g_flt.GetRegionSize(eRegion_Flt);
    CFltTableFile file(size);
    file.ReadData(GetInpFileName());
    CFltTableFile flash(size);
    flash.ReadFromFlash();
    FlashAndFileCompare(flash.buffer, file.buffer, file.DataSize(), g_flt.GetRegionOffset(eRegion_Flt));
}
