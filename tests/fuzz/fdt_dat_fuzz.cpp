// Flash descriptor table dat files: read into the 128-byte record, then shown as definition text.
// Covers: flash/fdt.cpp
#include "flash/fdt.h"
#include "fuzz_input.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The record's region is found through the family's layout table.
    static const bool table = g_flt.SetEmbeddedTable(eAdapter_Tanner);
    if (!table) abort();
    const std::string path = fuzz::WriteFile("fdt.dat", data, size);
    fuzz::Run([&] {
        CFlashDescriptorFile fdt;
        fdt.ReadData(path.c_str());
        fdt.DefinitionText(true);
        fdt.DefinitionText(false);
    });
    return 0;
}
