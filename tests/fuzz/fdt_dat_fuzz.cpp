// Flash descriptor table dat files: read into the 128-byte record, then shown as definition text.
// A populated record saved as a dat file reads back into the same 128 bytes (the save writes the
// record's signature as the constant 'KVID', so records with it).
// The commands then run over the in-memory flash: a file that loads (/FDL=file) compares equal
// with the flash it wrote (/FDC=file); the record saved as binary (/FDS) is the 128 bytes of the
// flash, and one saved as a dat file compares equal (with the signature 'KVID'); the definition
// text is saved and shown, and the record the program builds for the flash part the file names
// is built.
// Covers: flash/fdt.cpp
#include "flash/fdt.h"
#include "flash_image.h"
#include "fuzz_input.h"

#include <cstdio>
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

    fuzz::UseFlashImage(eAdapter_Tanner);
    EraseFlashArea(g_flt.GetRegionOffset(kFdtRegion), kFdtSize);
    const std::string file = "=" + path, dat = "=" + fuzz::Path("flash.dat"),
                      bin = "=" + fuzz::Path("flash.bin"), def = "=" + fuzz::Path("flash.def");
    fuzz::Run([&] {
        g_param = file.c_str();
        Option_LoadFdtTable();
        fuzz::MustPass(Option_CompareFdtTable);
        CFlashDescriptor flash;
        flash.ReadFromFlash();
        g_param = bin.c_str();
        Option_SaveFdtTable();
        char saved[kFdtSize + 1];
        FILE* f = fopen(bin.c_str() + 1, "rb");
        if (f == nullptr || fread(saved, 1, sizeof saved, f) != kFdtSize ||
            memcmp(saved, flash.Bytes(), kFdtSize) != 0)
            abort();
        fclose(f);
        g_param = def.c_str();
        Option_SaveFdtTable();
        g_param = "";
        Option_SaveFdtTable();
        g_param = dat.c_str();
        Option_SaveFdtTable();
        if (memcmp(flash.signature, "KVID", 4) == 0) fuzz::MustPass(Option_CompareFdtTable);
    });
    fuzz::Run([&] {
        CFlashDescriptorFile fdt;
        fdt.ReadData(path.c_str());
        GetFlashPartModel(static_cast<char>(fdt.flash_manuf), fdt.flash_did);
        const CFlashDescriptor built(static_cast<char>(fdt.flash_manuf), fdt.flash_did);
        built.DefinitionText(false);
    });
    return 0;
}
