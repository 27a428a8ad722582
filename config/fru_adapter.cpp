// The /FRU command: a template compiled with the run's adapter as its source of NVRAM names,
// board configuration MACs and the multiboot version. Without an adapter (/NOA) those reads
// answer "not valid" and no flash is touched.
#include "identity/fru.h"

#include "base/options.h"
#include "config/addresses.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "identity/address.h"

#include <cstring>

namespace {
class CFruRunAdapter : public CFruAdapterData {
public:
    bool HasAdapter() const override { return IsAdapterUsed() && g_FlashMgr; }
    void BaseMAC(unsigned char out[6]) override { GetBaseMAC(out); }
    bool NvramWWPN(unsigned port, unsigned char out[8]) override {
        return HasAdapter() && GetWWPNfromNVRAM(port, out);
    }
    bool BoardConfigMAC(unsigned index, unsigned char out[6]) override {
        return HasAdapter() && GetMACfromBoardConfig(out, index);
    }
    bool ReadMultibootVersion(IBM_MBI_Version_t& record) override {
        if (!HasAdapter()) return false;
        const uint32_t size = g_flt.GetRegionSize(eRegion_FcFw);
        if (size < sizeof record) return false;
        const CFlashBuffer tail(g_flt.GetRegionOffset(eRegion_FcFw) + size - sizeof record, sizeof record);
        memcpy(&record, tail, sizeof record);
        return true;
    }
    time_t Now() const override { return time(nullptr); }
};
} // namespace

void ParseFruTemplate(const char* fileName) {
    CFruRunAdapter adapter;
    CI2cTemplateFile fru(adapter);
    fru.Parse(fileName);
}

void Option_ParseFruTemplate() {
    ParseFruTemplate(GetInpFileName());
}
