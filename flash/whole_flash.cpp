#include "flash/whole_flash.h"

#include "base/checksum.h"
#include "base/console.h"

void FlashAndFileCompare(const char *flash, const char *file, unsigned size, unsigned address) {
    if (!FlashMemCmp(flash, file, size, address)) ThrowErr(5, "Flash compare failed!");
}
