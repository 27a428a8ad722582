// Flash descriptor table dat files: read into the 128-byte record, then shown as definition text.
// A populated record saved as a dat file reads back into the same 128 bytes (the save writes the
// record's signature as the constant 'KVID', so records with it).
// Covers: flash/fdt.cpp
#include "flash/fdt.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <cstring>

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
        if (fdt.flash_size == 0 || memcmp(fdt.CFlashDescriptor::signature, "KVID", 4) != 0) return;
        const std::string saved = fuzz::Path("saved.dat");
        fdt.SaveToDat(saved.c_str());
        CFlashDescriptorFile again;
        again.ReadData(saved.c_str());
        if (memcmp(again.Bytes(), fdt.Bytes(), kFdtSize) != 0) abort();
    });
    return 0;
}
