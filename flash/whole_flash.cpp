#include "flash/whole_flash.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/file.h"
#include "base/options.h"
#include "flash/flash_manager.h"

namespace {

// Confirmation word of /EFE (an interlock against accidents, compared case-sensitively).
constexpr const char* kEraseFlashWord = "wipeentire";

// Reads the dump file `name` into buf, which holds `size` bytes. The file must be exactly as
// long as the flash; anything else fails with code 11 before the caller touches the flash.
void ReadFlashDumpFile(const char* name, CBuffer& buf, uint32_t size) {
    CFile file(name, "rb");
    if (file.FileSize() != size || file.FileRead(buf, size) != size)
        ThrowErr(11, "Invalid flash image file: %s", name);
    // A file that grew since its size was taken must not pass for a dump either.
    char extra = 0;
    if (file.FileRead(&extra, 1) != 0) ThrowErr(11, "Invalid flash image file: %s", name);
}

} // namespace

void FlashAndFileCompare(const char* flash, const char* file, unsigned size, unsigned address) {
    if (!FlashMemCmp(flash, file, size, address)) ThrowErr(5, "Flash compare failed!");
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
    g_FlashMgr->Write(image, 0, size);
}

void Option_CompareFlashDump() {
    const uint32_t size = g_FlashMgr->TotalSize();
    CFlashBuffer flash(0, size);
    CBuffer image(size);
    ReadFlashDumpFile(g_param, image, size);
    FlashAndFileCompare(flash, image, size, 0);
}

void Option_EraseFlash() {
    CheckPasswordParameter(kEraseFlashWord);
    const uint32_t size = g_FlashMgr->TotalSize();
    CBuffer erased(size);
    erased.Set(static_cast<char>(0xFF));
    g_FlashMgr->Write(erased, 0, size);
}
