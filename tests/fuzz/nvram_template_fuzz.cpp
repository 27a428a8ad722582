// NVRAM templates: a 512-byte block written back to text through a template in the NVRAM dialect,
// and the text written read back.
// Covers: config/nvram.cpp
#include "config/nvram.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static char block[kNvramSize];
    for (size_t i = 0; i < sizeof block; i++)
        block[i] = static_cast<char>(i * 37 + 11);
    const std::string tmpl = fuzz::WriteFile("template.dat", data, size);
    const std::string out = fuzz::Path("saved.dat");
    fuzz::Run([&] {
        CNvramTemplateDatFile writer(tmpl.c_str());
        writer.WriteFromTemplate(block, out.c_str(), kNvramSize);
        CNvramDatFile saved(DatType_FC_NVRAM);
        saved.Read(out.c_str(), kNvramSize);
    });
    return 0;
}
