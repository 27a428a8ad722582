// Structures read back from a card: a damaged or foreign flash holds anything. The input is the
// content of one region (the rest of the flash erased), read by the readers the commands use:
// the layout table, the descriptor record, a port's NVRAM, the board configurations (FC and CNA,
// with the MACs taken from it) and the version report over firmware and boot code regions. The
// flash is the flash manager's image (the program's image-build mode, written and read through the
// manager), in the family the first byte picks.
// Covers: flash/flt_file.cpp flash/fdt.cpp config/nvram.cpp config/board_config.cpp images/version_report.cpp
#include "base/options.h"
#include "config/addresses.h"
#include "config/board_config.h"
#include "config/nvram.h"
#include "flash/adapter.h"
#include "flash/fdt.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "fuzz_input.h"
#include "identity/address.h"
#include "images/version_report.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

struct Structure {
    uint8_t region;
    void (*read)();
};

void ReadFlt() {
    CFltTableFile table(kFltImageSize);
    table.ReadFromFlash();
    table.Printout();
    CFltEntry entry;
    for (unsigned code = 0; code < 0x100; code += 0x1B)
        CFltTable::SearchRegionInFLT(table.m_flt_table, table.m_flt_size, static_cast<uint8_t>(code), &entry);
}

void ReadFdt() {
    CFlashDescriptor fdt;
    fdt.ReadFromFlash();
    fdt.DefinitionText(false);
}

void ReadNvram() {
    const CNvram nvram(is_FC, 0);
    if (nvram.IsValid() != IsNvramBlockValid(nvram.Buffer())) abort();
    nvram.PrintWWN();
    unsigned char wwpn[8];
    GetWWPNfromNVRAM(0, wwpn);
}

void ReadBoardConfig() {
    IsFcBoardCfgValid();
}

void ReadCnaBoardConfig() {
    if (!IsCNABoardCfgValid()) return;
    unsigned char mac[6];
    for (unsigned k = 0; k < 20; k++)
        GetMACfromBoardConfig(mac, k);
}

// The version report reads every firmware and boot code region.
void ReadVersions() {
    PrintFirmwareVersions();
}

const Structure kStructures[] = {
    {eRegion_Flt, ReadFlt},
    {eRegion_FlashDescriptor, ReadFdt},
    {eRegion_FcVpd0, ReadNvram},
    {eRegion_FcBoardConfig, ReadBoardConfig},
    {eRegion_BoardConfig, ReadCnaBoardConfig},
    {eRegion_FcFw, ReadVersions},
    {eRegion_FcBootcode, ReadVersions},
    {eRegion_PepFw, ReadVersions},
};
constexpr size_t kStructureCount = sizeof kStructures / sizeof kStructures[0];

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Structure& s = kStructures[(data[0] >> 1) % kStructureCount];
    options = COptions();
    options.adapterType = (data[0] & 1) ? eAdapter_Vesna : eAdapter_Tanner;
    options.img_build_mode = true;
    static const bool ready = [] {
        g_FlashMgr = new CFlashManager();
        return true;
    }();
    if (!ready) abort();
    if (!g_flt.SetEmbeddedTable(options.adapterType)) abort();
    // The bytes of the last pass go back to erased, so every pass starts from the same flash.
    static uint32_t lastAt = 0, lastSize = 0;
    if (lastSize != 0) EraseFlashArea(lastAt, lastSize);
    lastSize = 0;
    fuzz::Run([&] {
        // A region absent from the family's layout is refused by the lookup.
        uint32_t at = 0, room = 0;
        if (s.region == eRegion_FcVpd0) {
            at = GetNvramOffset(is_FC, 0);
            room = kNvramSize;
        } else {
            at = g_flt.GetRegionOffset(s.region);
            room = g_flt.GetRegionSize(s.region);
        }
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(size - 1, room));
        g_FlashMgr->Write(reinterpret_cast<const char*>(data + 1), at, n);
        lastAt = at;
        lastSize = n;
        s.read();
    });
    return 0;
}
