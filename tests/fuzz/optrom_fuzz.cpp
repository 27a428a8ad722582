// Option-ROM chains: the walk over the images, the check that a chain ends with a last image,
// the version line, then the chain fitted to a port (device ids, the NVRAM copy, device-id text,
// subsystem vendor id and model name, checksums) as boot code is before it is written.
// Covers: images/optrom.cpp
#include "config/nvram.h"
#include "fuzz_input.h"
#include "images/optrom.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
const EAdapterType kFamilies[] = {eAdapter_Tanner, eAdapter_Vesna, eAdapter_TannerOnVesna};
const EComponentProtocolType kBootTypes[] = {is_FC, is_FCoE, is_SCSI, is_NIC};

uint8_t Sum8(const char* p, uint32_t n) {
    uint8_t sum = 0;
    for (uint32_t i = 0; i < n; i++)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(p[i]));
    return sum;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const EAdapterType family = kFamilies[data[0] % 3];
    const EComponentProtocolType bootType = kBootTypes[(data[0] >> 2) % 4];
    std::vector<char> chain(data + 1, data + size);
    const uint32_t n = static_cast<uint32_t>(chain.size());
    static char nvram[kNvramSize];
    static const bool ready = [] {
        memcpy(nvram, "ISP ", 4);
        UpdateNvramChecksum(nvram);
        return true;
    }();
    if (!ready) abort();
    fuzz::Run([&] {
        EPciChainEnd end;
        WalkPciChain(chain.data(), n, &end);
        ValidateAllPciHeaders(chain.data(), n);
        BiosVersionsText(chain.data(), n, bootType, "(FC)");
        CBootPatch patch;
        patch.family = family;
        patch.bootType = bootType;
        patch.adapterDid = family == eAdapter_Tanner ? 0x4B01 : 0x6401;
        patch.nvram = nvram;
        patch.nvramValid = (data[0] & 0x40) != 0;
        PatchBootcodeChain(chain.data(), n, patch);
        // Every x86 image of the fitted chain sums to zero over its checksummed bytes.
        for (const CPciHeader& image : WalkPciChain(chain.data(), n))
            if (image.isPCI && image.IsBIOS() && image.Fits() && Sum8(image.Image(), image.ImgSize()) != 0)
                abort();
    });
    return 0;
}
