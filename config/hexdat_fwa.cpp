#include "base/console.h"
#include "config/hexdat.h"

// The Vesna firmware-preload table has a layout of its own (areas of firmware words) and is
// read by the preload-table commands; until that reader exists, reading fails honestly.
void CVesnaFWADatFile::Read(const char*, unsigned) {
    ErrorNotImplemented();
}
