// Multiboot images: the layout table and its card-type lists read, the card type of a port found,
// then every component meant for it checked (region entry checksum, firmware segments, PEP and
// binary images, boot-code chains fitted to the port) and its version printed, as a load does
// before it writes anything; then the split into component files, and the free readers of the
// layout table over the raw bytes.
// Covers: images/multiboot.cpp images/component.cpp
#include "base/file.h"
#include "base/options.h"
#include "base/vendor_ids.h"
#include "config/nvram.h"
#include "flash/flt.h"
#include "fuzz_input.h"
#include "images/multiboot.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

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
    // The split's output folder is named after the image and made in the working folder.
    static const bool inFolder = chdir(fuzz::Folder().c_str()) == 0;
    if (!inFolder) abort();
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
    // The split (/SIS): every component of the image saved into the image's output folder, which
    // is emptied first.
    fuzz::Run([&] {
        CMultibootImage mbi(path.c_str(), 0x1000000, port.family);
        std::error_code ignored;
        std::filesystem::remove_all(mbi.OutputDir(), ignored);
        MakeSubDirectory(mbi.OutputDir().c_str());
        mbi.SaveImageComponents();
    });
    // The layout table's free readers over the same bytes: every card-type list and region entry
    // the table claims (or the first 300 of each), each bounded by the buffer.
    const char* img = reinterpret_cast<const char*>(data + 1);
    const auto imgSize = static_cast<uint32_t>(size - 1);
    const unsigned lists = GetNumOfCardTypeList(img, imgSize);
    for (unsigned i = 0; i <= lists && i < 300; i++)
        GetCardTypeListByIndex(img, imgSize, i);
    ILT_Region_t region;
    for (unsigned i = 0; i < 300 && GetRegionByIndex(img, imgSize, i, region); i++) {
    }
    return 0;
}
