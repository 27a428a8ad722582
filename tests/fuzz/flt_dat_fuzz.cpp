// Flash layout table dat files: read into a region image, then checked, printed and searched as
// the table commands do. A table saved as a dat file must read back into the same table.
// The commands themselves then run over the in-memory flash: a file that loads (/FLL) compares
// equal with the flash it wrote (/FLC), and the table saved from the flash as a dat file (/FLS,
// refused for a table of length 0) compares equal too; the binary save and the printout run as
// well.
// Covers: flash/flt_file.cpp
#include "base/options.h"
#include "flash/flt.h"
#include "flash_image.h"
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

    fuzz::UseFlashImage(eAdapter_Tanner);
    EraseFlashArea(g_flt.GetRegionOffset(eRegion_Flt), g_flt.GetRegionSize(eRegion_Flt));
    const std::string saved = "=" + fuzz::Path("flash.dat"), bin = "=" + fuzz::Path("flash.bin");
    fuzz::Run([&] {
        g_param = path.c_str();
        Option_LoadFltTable();
        fuzz::MustPass(Option_CompareFltTable);
        g_param = bin.c_str();
        Option_SaveFltTable();
        g_param = "";
        Option_SaveFltTable();
        // A table of length 0 (or 0xFFFF) is not saved as a dat file.
        g_param = saved.c_str();
        Option_SaveFltTable();
        g_param = saved.c_str() + 1;
        fuzz::MustPass(Option_CompareFltTable);
    });
    return 0;
}
