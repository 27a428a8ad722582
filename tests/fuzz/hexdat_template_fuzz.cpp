// Dat templates: a binary table written back to text through a template file.
// Covers: base/hexdat.cpp
#include "base/hexdat.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static char table[0x1000];
    for (size_t i = 0; i < sizeof table; i++)
        table[i] = static_cast<char>(i * 37 + 11);
    const unsigned tableSize = 1u + data[0] * 16u;
    const std::string tmpl = fuzz::WriteFile("template.dat", data + 1, size - 1);
    const std::string out = fuzz::Path("saved.dat");
    fuzz::Run([&] {
        CHexDatTemplateFile writer(tmpl.c_str());
        writer.WriteFromTemplate(table, tableSize, out.c_str());
    });
    return 0;
}
