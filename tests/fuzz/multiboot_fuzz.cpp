// Multiboot images: the layout table and its card-type lists read, the card type of a port found,
// then every component meant for it checked (region entry checksum, firmware segments, PEP and
// binary images, boot-code chains fitted to the port) and its version printed, as a load does
// before it writes anything; then the split into component files, and the free readers of the
// layout table over the raw bytes.
// Property of the split: every file it writes holds the bytes of its component in the image. A
// component is saved as it lies in the image, from the start of its region entry (FC firmware
// only as far as its segments go). Boot code is saved one driver image a file, each made to stand
// alone: the last-image bit of its PCI data set, and the 8-bit sum of an x86 image made right by
// its last byte (zeroed in NIC boot code); those two bytes are the only ones that may differ from
// the image's.
// Covers: images/multiboot.cpp images/component.cpp
#include "base/file.h"
#include "base/options.h"
#include "base/vendor_ids.h"
#include "config/nvram.h"
#include "flash/flt.h"
#include "fuzz_input.h"
#include "images/multiboot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {
// The bytes of a file of the split.
std::string ReadAll(const std::filesystem::path& path) {
    std::string bytes;
    if (FILE* f = fopen(path.c_str(), "rb")) {
        char chunk[4096];
        for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;)
            bytes.append(chunk, n);
        fclose(f);
    }
    return bytes;
}

// Whether a boot-code file is the driver image at `at` of the component, made to stand alone.
bool IsStandAloneImage(const std::string& file, const char* component, size_t room) {
    if (file.size() > room || file.size() < 0x1A) return false;
    const size_t pcir = static_cast<uint8_t>(file[0x18]) | static_cast<uint8_t>(file[0x19]) << 8;
    const size_t indicator = pcir + 0x15;
    const size_t sumByte = static_cast<size_t>(static_cast<uint8_t>(file[2])) * 512 - 1;
    if (indicator >= file.size() || !(static_cast<uint8_t>(file[indicator]) & 0x80)) return false;
    for (size_t i = 0; i < file.size(); i++) {
        if (file[i] == component[i] || i == sumByte) continue;
        if (i == indicator &&
            (static_cast<uint8_t>(file[i]) & 0x7F) == (static_cast<uint8_t>(component[i]) & 0x7F))
            continue;
        return false;
    }
    return true;
}

// Every file of the split's folder against the region entries of the image it came from.
void CheckSplit(const std::string& folder, const char* img, uint32_t size) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string name = entry.path().filename();
        const std::string file = ReadAll(entry.path());
        // "<region>.bin" or "<region> - <kind>.bin", with ".<n>" after a name already taken.
        const size_t bin = name.rfind(".bin");
        if (bin == std::string::npos) abort();
        name.resize(bin);
        const size_t dash = name.rfind(" - ");
        const bool boot = dash != std::string::npos;
        if (boot) name.resize(dash);
        bool found = false;
        ILT_Region_t region;
        for (unsigned i = 0; !found && i < 300 && GetRegionByIndex(img, size, i, region); i++) {
            if (name != GetRegionName(region.regionType) || region.Offset() > size) continue;
            const char* component = img + region.Offset();
            const size_t room = std::min<size_t>(region.Size(), size - region.Offset());
            if (!boot) {
                found = file.size() <= room && memcmp(file.data(), component, file.size()) == 0;
                continue;
            }
            for (size_t at = 0; !found && at < room; at += 512)
                found = IsStandAloneImage(file, component + at, room - at);
        }
        if (!found) abort();
    }
}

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
    std::string folder;
    fuzz::Run([&] {
        CMultibootImage mbi(path.c_str(), 0x1000000, port.family);
        folder = mbi.OutputDir();
        std::error_code ignored;
        std::filesystem::remove_all(mbi.OutputDir(), ignored);
        MakeSubDirectory(mbi.OutputDir().c_str());
        mbi.SaveImageComponents();
    });
    if (!folder.empty())
        CheckSplit(folder, reinterpret_cast<const char*>(data + 1), static_cast<uint32_t>(size - 1));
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
