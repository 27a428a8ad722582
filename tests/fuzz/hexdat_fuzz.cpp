// Hex dat files: the generic reader and the family readers (Tanner data header, Vesna signature)
// over a table of a size and signature taken from the input's first bytes. A file the generic
// reader takes must write back through itself as template into a file that reads to the same
// bytes (what a save through a template and a load of the saved file do). A checksum set over
// the table (8-, 16- or 32-bit, at its first bytes, over its whole units) passes its test; the
// flash reader of Tanner tables (a board configuration read back) runs over the input's bytes
// and over a Tanner table as a load seals it.
// Covers: base/hexdat.cpp
#include "base/hexdat.h"
#include "base/options.h"
#include "flash_image.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t kind = data[0] % 3;
    const unsigned tableSize = 1u + data[1] * 16u; // 1 .. 4081 bytes
    const std::string path = fuzz::WriteFile("table.dat", data + 2, size - 2);
    fuzz::Run([&] {
        // The family readers as the table commands make them, by the run's adapter family.
        std::unique_ptr<CDatFile> reader;
        options.adapterType = kind == 1 ? eAdapter_Tanner : eAdapter_Vesna;
        if (kind == 0)
            reader = std::make_unique<CHexDatFile>(0, DatType_Unknown);
        else
            reader.reset(CreateHexDatFileHandler(kind == 1 ? kSignature_FJT_Tanner : kSignature_FJT_Vesna,
                                                 DatType_FJT));
        reader->Read(path.c_str(), tableSize);
        const bool valid = reader->IsValid();
        if (kind != 0) reader->UpdateChecksum();
        if (kind == 1 && valid) VerifyTannerFlashData(reader->Buffer(), tableSize, kSignature_FJT_Tanner);
    });
    VerifyTannerFlashData(reinterpret_cast<const char*>(data + 2), static_cast<unsigned>(size - 2),
                          kSignature_FJT_Tanner);
    fuzz::Run([&] {
        CHexDatFile table(0, DatType_Unknown);
        table.Read(path.c_str(), tableSize);
        for (const ECheckSumSize width : {nCHECKSUM8, nCHECKSUM16, nCHECKSUM32}) {
            const unsigned units = tableSize / width;
            if (units == 0) continue;
            fuzz::MustPass([&] {
                table.UpdateChecksum(0, 0, units * width - 1, width, false);
                table.TestChecksum(0, 0, units * width - 1, width);
            });
        }
    });
    fuzz::Run([&] {
        CHexDatFile table(0, DatType_Unknown);
        table.Read(path.c_str(), tableSize);
        const std::string saved = fuzz::Path("saved.dat");
        CHexDatTemplateFile writer(path.c_str());
        writer.WriteFromTemplate(table.Buffer(), tableSize, saved.c_str());
        CHexDatFile again(0, DatType_Unknown);
        again.Read(saved.c_str(), tableSize);
        if (again.DataSize() != table.DataSize() || memcmp(again.Buffer(), table.Buffer(), tableSize) != 0)
            abort();
    });
    return 0;
}
