// The sysfs text lines of a host: isp_name ("ISP" and the device id) and the PCI synopsis, the
// input's first line and the rest, read as discovery reads them, then the adapter line printed.
// A whole line that reads must print, in its own format, a line that reads to the same fields.
// Covers: flash/adapter.cpp
#include "base/options.h"
#include "flash/adapter.h"
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool SameFields(const CPciAdapter& a, const CPciAdapter& b) {
    return a.portno == b.portno && a.busno == b.busno && a.devno == b.devno && a.vid == b.vid &&
           a.did == b.did && a.ssvid == b.ssvid && a.ssdid == b.ssdid && a.hwType == b.hwType &&
           a.flash_mfg_id == b.flash_mfg_id && a.flash_did == b.flash_did;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const size_t eol = text.find('\n');
    // The program reads at most 255 characters of a line, without a NUL.
    std::string isp = text.substr(0, eol), synopsis = eol == std::string::npos ? "" : text.substr(eol + 1);
    isp = isp.substr(0, std::min(isp.find('\0'), size_t{255}));
    synopsis = synopsis.substr(0, std::min(synopsis.find('\0'), size_t{255}));

    unsigned short id = 0;
    if (ParseIspName(isp.c_str(), &id)) {
        char line[16];
        snprintf(line, sizeof line, "ISP%04X", id);
        unsigned short again = 0;
        if (!ParseIspName(line, &again) || again != id) abort();
    }

    options.adapterType = static_cast<EAdapterType>(data[0] % 8 == 0 ? eAdapter_Tanner : eAdapter_Vesna);
    CPciAdapter adapter;
    if (ParsePciSynopsis(synopsis.c_str(), adapter) != 10) return 0;
    adapter.PrintAdapterInfo(true);
    char line[160];
    snprintf(line, sizeof line,
             "prt:%02d slt:%02X fun:%02X id(%04X,%04X) ssid(%04X,%04X) rev:%02X part(%02X,%04X)",
             static_cast<signed char>(adapter.portno), adapter.busno, adapter.devno, adapter.vid, adapter.did,
             adapter.ssvid, adapter.ssdid, adapter.hwType, adapter.flash_mfg_id, adapter.flash_did);
    CPciAdapter again;
    if (ParsePciSynopsis(line, again) != 10 || !SameFields(adapter, again)) abort();
    return 0;
}
