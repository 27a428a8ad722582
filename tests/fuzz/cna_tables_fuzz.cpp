// CNA table dat files with a layout of their own: the eport table (four entries), the default
// and active configurations (used entries first), the feature configuration and the user
// information, each read into a table of its size with its checksums filled in; and the 64xx
// firmware preload table checked against a port's subsystem ids. A table a reader accepts sums
// to zero wherever it stores a checksum.
// Covers: config/cna_tables_readers.cpp config/hexdat_fwa.cpp
#include "base/checksum.h"
#include "base/hex.h"
#include "base/options.h"
#include "config/cna_tables.h"
#include "fuzz_input.h"

#include <cstdlib>

namespace {
// The units of width `size` over `len` bytes of a table sum to zero.
bool Sealed(const char* p, unsigned len, unsigned size) {
    uint32_t sum = 0;
    for (unsigned i = 0; i + size <= len; i += size)
        sum += size == 2 ? LEndian2(p + i) : LEndian4(p + i);
    return (size == 2 ? sum & 0xFFFF : sum) == 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned kind = data[0] % 6;
    options.override = (data[0] & 0x80) != 0;
    const std::string path = fuzz::WriteFile("table.dat", data + 1, size - 1);
    fuzz::Run([&] {
        switch (kind) {
        case 0: {
            CEportConfigDatFile file;
            file.Read(path.c_str(), kEportTableSize);
            for (unsigned e = 0; e < 4; e++)
                if (!Sealed(file.Buffer() + e * sizeof(Eport_Config_Entry), sizeof(Eport_Config_Entry), 4))
                    abort();
            break;
        }
        case 1:
        case 2: {
            CConfigurationDatFile file(kind == 1 ? DatType_Default_Cfg : DatType_Active_Cfg);
            file.Read(path.c_str(), kConfigTableSize);
            for (unsigned at = 0; at < kConfigTableSize; at += sizeof(Config_Entry)) {
                const char* entry = file.Buffer() + at;
                if (LEndian4(entry) != kSignature_Config) break;
                if (!Sealed(entry, sizeof(Config_Entry), 2)) abort();
            }
            break;
        }
        case 3: {
            CFeatureConfigDatFile file;
            file.Read(path.c_str(), sizeof(Feature_Config_Table));
            if (!Sealed(file.Buffer(), sizeof(Feature_Config_Table), 4)) abort();
            break;
        }
        case 4: {
            CUserInfoDatFile file;
            file.Read(path.c_str(), sizeof(User_Info_t));
            if (!Sealed(file.Buffer(), sizeof(User_Info_t), 4)) abort();
            break;
        }
        default: {
            CHexDatFile file(0, DatType_FWA_Area);
            file.Read(path.c_str(), sizeof(FWA_t));
            CheckVesnaFwaTable(file.Buffer(), file.DataSize(), path.c_str(), options.override, 0x1F5C,
                               0x0200);
            if (!Sealed(file.Buffer(), sizeof(FWA_t), 4)) abort();
            break;
        }
        }
    });
    options.override = false;
    return 0;
}
