// Board configuration dat files: the CNA table (then its MACs numbered and sealed), the FC table
// of the 64xx layout (signatures, serdes size, two checksums) and the FC table of the 47xx layout
// (two data tables), each read into a buffer of its region's size and then checked as the table
// in flash is: a table a reader accepts must be valid there.
// Covers: config/board_config.cpp
#include "config/board_config.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned kind = data[0] % 3;
    const std::string path = fuzz::WriteFile("brdcfg.dat", data + 1, size - 1);
    fuzz::Run([&] {
        switch (kind) {
        case 0: {
            CCNABoardConfigDatFile file;
            file.Read(path.c_str(), kCnaBoardConfigSize);
            const unsigned char base[6] = {0x00, 0xA0, 0xB1, 0xC2, 0xD3, 0xE0};
            file.AssignMacsAndSeal(base, static_cast<int>(data[0] / 3 % 3) - 1);
            if (file.Config()->Sum() != 0) abort(); // sealed
            file.Config()->IsValid();
            break;
        }
        case 1: {
            CVesnaFcBoardConfigDatFile file;
            file.Read(path.c_str(), 0x3000);
            // A table the reader accepts is valid as the flash check sees it.
            if (!reinterpret_cast<const CVesnaFcBoardConfig*>(static_cast<char*>(file.Buffer()))->IsValid())
                abort();
            break;
        }
        default: {
            CTannerFcBoardConfigDatFile file;
            file.Read(path.c_str(), 0x20000);
            if (!reinterpret_cast<const CTannerFcBoardConfig*>(static_cast<char*>(file.Buffer()))->IsValid())
                abort();
            break;
        }
        }
    });
    return 0;
}
