// Multiboot images: the layout table and its card-type lists read, the card type of a port found,
// then every component meant for it checked (region entry checksum, firmware segments, PEP and
// binary images, boot-code chains fitted to the port) and its version printed, as a load does
// before it writes anything.
// Covers: images/multiboot.cpp images/component.cpp
#include "base/options.h"
#include "base/vendor_ids.h"
#include "config/nvram.h"
#include "flash/flt.h"
#include "fuzz_input.h"
#include "images/multiboot.h"

#include <cstdlib>
#include <cstring>

namespace {
// The ports an image is checked against, one per family: PCI ids, hardware revision and the
// subsystem ids of the port's NVRAM.
struct Port {
    EAdapterType family;
    uint16_t did;
    uint16_t ssvid, ssdid;
};
const Port kPorts[] = {
    {eAdapter_Tanner, 0x4B01, 0x1F5C, 0x0100},
    {eAdapter_Vesna, 0x6401, 0x1F5C, 0x0200},
    {eAdapter_TannerOnVesna, 0x4721, 0x1F5C, 0x0300},
};

// A valid NVRAM block with the port's subsystem ids, as the boot code is fitted with.
const char* Nvram(const Port& port) {
    static char block[kNvramSize];
    memset(block, 0, sizeof block);
    memcpy(block, "ISP ", 4);
    NVRAM_t* nv = reinterpret_cast<NVRAM_t*>(block);
    nv->Hardware.ssvid = port.ssvid;
    nv->Hardware.ssdid = port.ssdid;
    memcpy(nv->Adapter.model, "VT-FUZZ", 7);
    UpdateNvramChecksum(block);
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const Port& port = kPorts[data[0] % 3];
    options.adapterType = port.family;
    if (!g_flt.SetEmbeddedTable(port.family)) abort();
    const std::string path = fuzz::WriteFile("image.mbi", data + 1, size - 1);
    const char* nvram = Nvram(port);
    fuzz::Run([&] {
        CMultibootImage mbi(path.c_str(), 0x1000000, port.family);
        CMultibootImage::Target target;
        target.vid = kVeltroPciVendorId;
        target.did = port.did;
        target.hwRev = static_cast<uint8_t>(data[0] >> 4);
        target.boot.adapterDid = port.did;
        target.boot.readNvram = [nvram](EComponentProtocolType, char* out) {
            memcpy(out, nvram, kNvramSize);
            return true;
        };
        mbi.ValidateForAdapter(target, port.ssdid, port.ssvid);
    });
    return 0;
}
