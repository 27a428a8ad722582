#include "flash/whole_flash.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/file.h"
#include "base/options.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Reads the dump file `name` into buf, which holds `size` bytes. The file must be exactly as
// long as the flash; anything else fails with code 11 before the caller touches the flash.
void ReadFlashDumpFile(const char* name, CBuffer& buf, uint32_t size) {
    CFile file(name, "rb");
    if (file.FileSize() != size || file.FileRead(buf, size) != size)
        ThrowErr(eExit_FamilyOrFlashRead, "Invalid flash image file: %s", name);
    // A file that grew since its size was taken must not pass for a dump either.
    char extra = 0;
    if (file.FileRead(&extra, 1) != 0)
        ThrowErr(eExit_FamilyOrFlashRead, "Invalid flash image file: %s", name);
}

// A dump of another family's card has the same size as this card's flash but not its layout:
// written, it leaves a card that no longer boots. The dump's own flash layout table, at the
// place the card's family keeps it, tells: it must be a valid table whose entries (region,
// begin, size) are those of the family's table. Empty when it is; else what is wrong with it.
std::string DumpLayoutProblem(const char* name, const char* image, uint32_t size) {
    const uint32_t at = g_flt.GetRegionOffset(eRegion_Flt);
    CFltTable dump;
    dump.m_flt_table = const_cast<char*>(image) + at;
    dump.m_flt_size = at < size ? std::min(g_flt.GetRegionSize(eRegion_Flt), size - at) : 0;
    const CFltHeader theirs = dump.Header();
    const CFltHeader mine = g_flt.Header();
    char text[400];
    if (dump.m_flt_size == 0 || theirs.version >= 2 || theirs.length < 8 || (theirs.length + 8) % 16 != 0 ||
        !dump.IsFltValid()) {
        snprintf(text, sizeof text, "Flash image file: %s has no flash layout table", name);
        return text;
    }
    bool same = theirs.length == mine.length;
    for (uint32_t i = 0; same && i < (mine.length + 8u) / kFltEntrySize; i++) {
        const CFltEntry a = dump.Entry(i);
        const CFltEntry b = g_flt.Entry(i);
        same = a.region_code == b.region_code && a.begin_address == b.begin_address && a.size == b.size;
    }
    if (same) return "";
    snprintf(text, sizeof text, "Flash image file: %s has a flash layout table that %s adapters do not use",
             name, GetAdapterFamilyId(options.adapterType));
    return text;
}

} // namespace

void FlashAndFileCompare(const char* flash, const char* file, unsigned size, unsigned address) {
    if (!FlashMemCmp(flash, file, size, address)) ThrowErr(eExit_Compare, "Flash compare failed!");
}

void Option_SaveFlashDump() {
    const uint32_t size = g_FlashMgr->TotalSize();
    CFlashBuffer flash(0, size);
    WriteMemoryToFile(flash, size, g_param);
}

void Option_LoadFlashDump() {
    const uint32_t size = g_FlashMgr->TotalSize();
    CBuffer image(size);
    ReadFlashDumpFile(g_param, image, size);
    const std::string problem = DumpLayoutProblem(g_param, image, size);
    if (!problem.empty() && !options.override)
        ThrowErr(eExit_Validation, "%s; use /OVR to write it anyway", problem.c_str());
    if (!problem.empty()) PrtWarn("%s; written anyway (/OVR)", problem.c_str());
    g_FlashMgr->Write(image, 0, size);
}

void Option_CompareFlashDump() {
    const uint32_t size = g_FlashMgr->TotalSize();
    CFlashBuffer flash(0, size);
    CBuffer image(size);
    ReadFlashDumpFile(g_param, image, size);
    const std::string problem = DumpLayoutProblem(g_param, image, size);
    if (!problem.empty()) PrtWarn("%s", problem.c_str());
    FlashAndFileCompare(flash, image, size, 0);
}

void Option_EraseFlash() {
    CheckPasswordParameter(kEraseFlashWord);
    const uint32_t size = g_FlashMgr->TotalSize();
    CBuffer erased(size);
    erased.Set(static_cast<char>(0xFF));
    g_FlashMgr->Write(erased, 0, size);
}
