// Flash layout table dat files: read into a region image, then checked, printed and searched as
// the table commands do. A table saved as a dat file must read back into the same table.
// Covers: flash/flt_file.cpp
#include "base/options.h"
#include "flash/flt.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    options.adapterType = eAdapter_Tanner;
    const std::string path = fuzz::WriteFile("flt.dat", data, size);
    const std::string out = fuzz::Path("saved.dat");
    fuzz::Run([&] {
        CFltTableFile table(kFltImageSize);
        table.ReadData(path.c_str());
        if (!table.IsFltValid()) return;
        table.Printout();
        CFltEntry entry;
        for (unsigned code = 0; code < 0x100; code += 0x1B)
            CFltTable::SearchRegionInFLT(table.m_flt_table, table.m_flt_size, static_cast<uint8_t>(code),
                                         &entry);
        table.SaveToDat(out.c_str());
        CFltTableFile again(kFltImageSize);
        again.ReadData(out.c_str());
        // The table is its header and the entries its length counts (the span of its checksum);
        // bytes a file held after them are no part of it and are not saved.
        const uint32_t span = table.Header().length + 16u;
        if (again.m_flt_size != table.m_flt_size || memcmp(again.m_flt_table, table.m_flt_table, span) != 0)
            abort();
    });
    return 0;
}
