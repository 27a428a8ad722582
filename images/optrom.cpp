#include "images/optrom.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/family.h"
#include "base/file.h"
#include "base/names.h"
#include "base/vendor_ids.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// ---- One image of a chain ---------------------------------------------------------------------

CPciHeader::CPciHeader(char* chain, uint32_t size, uint32_t offset) {
    Locate(chain, size, offset);
}

bool CPciHeader::Locate(char* chainStart, uint32_t chainSize, uint32_t at) {
    *this = CPciHeader();
    chain = chainStart;
    size = chainSize;
    offset = at;
    if (ReadRecord(chain, size, offset, rom) && rom.HasSignature() &&
        ReadRecord(chain, size, static_cast<uint64_t>(offset) + rom.dataoffset, data) &&
        data.HasSignature()) {
        isValid = true;
        isLast = (data.indicator & 0x80) != 0;
        isPCI = IsDriverImage(&data) && data.codetype <= 3;
        DebPrt(800, "          ( CPciHeader OK. isPCI: %d  isLast: %d  ImgLength: 0x%06X )", isPCI, isLast,
               DataSize());
        return true;
    }
    rom = {};
    data = {};
    DebPrt(800, "          ( CPciHeader IS INVALID )");
    return false;
}

bool CPciHeader::Fits() const {
    if (!isValid || DataSize() == 0 || DataSize() > Room()) return false;
    return !IsBIOS() || (ImgSize() != 0 && ImgSize() <= DataSize());
}

bool CPciHeader::GetNext(CPciHeader& next) const {
    if (!isValid || isLast || DataSize() == 0) return false;
    const uint64_t at = static_cast<uint64_t>(offset) + DataSize();
    if (at >= size) return false;
    next.Locate(chain, size, static_cast<uint32_t>(at));
    return true;
}

void CPciHeader::SetDID(uint16_t did) {
    data.did = did;
    WriteRecord(chain, size, static_cast<uint64_t>(offset) + rom.dataoffset, data);
}

void CPciHeader::SetLast() {
    data.indicator = static_cast<uint8_t>(data.indicator | 0x80);
    isLast = true;
    WriteRecord(chain, size, static_cast<uint64_t>(offset) + rom.dataoffset, data);
}

void CPciHeader::SetChecksumByte(uint8_t value) {
    const uint32_t n = ImgSize();
    if (n == 0 || n > Room()) return;
    Image()[n - 1] = static_cast<char>(value);
}

void CPciHeader::SetChecksum() {
    const uint32_t n = ImgSize();
    if (n == 0 || n > Room()) return;
    Image()[n - 1] = 0;
    SetChecksumByte(static_cast<uint8_t>(0x100 - CalcChksum8(Image(), n)));
}

// ---- The chain --------------------------------------------------------------------------------

namespace {
// An image that is not a PCI image is only stepped over: never patched nor checksummed, so its
// initialisation size plays no part; its length must still be sound to reach the next one.
bool Walkable(const CPciHeader& image) {
    if (image.isPCI) return image.Fits();
    return image.DataSize() != 0 && image.DataSize() <= image.Room();
}
} // namespace

std::vector<CPciHeader> WalkPciChain(char* chain, uint32_t size, EPciChainEnd* end) {
    std::vector<CPciHeader> images;
    EPciChainEnd how = PciChain_NotFound;
    CPciHeader image(chain, size, 0);
    // Every step moves forward by a non-zero image length, so the walk ends.
    while (image.isValid) {
        if (!Walkable(image)) {
            how = PciChain_Broken;
            break;
        }
        images.push_back(image);
        if (image.isLast) {
            how = image.isPCI ? PciChain_Last : PciChain_NotFound;
            break;
        }
        CPciHeader next;
        if (!image.GetNext(next)) break;
        image = next;
    }
    if (how == PciChain_Broken)
        DebPrt(800, "          ( CPciHeader at 0x%06X: length 0x%06X does not fit in 0x%06X )",
               image.Offset(), image.DataSize(), image.Room());
    if (end != nullptr) *end = how;
    return images;
}

bool ValidateAllPciHeaders(char* chain, uint32_t size) {
    EPciChainEnd end = PciChain_NotFound;
    const std::vector<CPciHeader> images = WalkPciChain(chain, size, &end);
    for (const CPciHeader& image : images)
        if (!image.isPCI)
            DebPrt(800, "          ( *** CPciHeader Invalid. isPCI: %d  isLast: %d  ImgLength: 0x%06X )",
                   image.isPCI, image.isLast, image.DataSize());
    if (end == PciChain_Last) return true;
    if (end == PciChain_Broken) {
        const uint32_t at = images.empty() ? 0 : images.back().Offset() + images.back().DataSize();
        PrtErr("PCI image at offset 0x%06X has an invalid length or does not fit in 0x%06X bytes", at, size);
    }
    PrtErr("Last PCI Image not found");
    return false;
}

bool IsDriverImage(const Pci_Data_t* data) {
    return data->did < 1 || data->did > 3;
}

const char* GetBiosComponentName(unsigned short codetype) {
    switch (codetype) {
    case 0:
    case 2:
        return "BIOS";
    case 1:
        return "FCode";
    case 3:
        return "EFI";
    default:
        return "UNKNOWN";
    }
}

bool GetPciImageVersion(const CPciHeader& image, uint8_t* pcidatarev, uint8_t* major, uint8_t* minor,
                        uint8_t* codetype) {
    *pcidatarev = image.data.pcidatarev;
    *major = image.data.revisionlevel[1];
    *minor = image.data.revisionlevel[0];
    *codetype = image.data.codetype;
    DebPrt(40, " Pci Image  codetype: %02Xh  Version: %02Xh.%02Xh  pcirev: %02Xh", *codetype, *major, *minor,
           *pcidatarev);
    if (*codetype >= 4) {
        DebPrt(40, " *** Invalid PCI Image codetype : %02Xh ", *codetype);
        return false;
    }
    return true;
}

std::string PciImageVersionText(const CPciHeader& image, EComponentProtocolType protocol) {
    uint8_t rev = 0, major = 0, minor = 0, codetype = 0;
    if (!GetPciImageVersion(image, &rev, &major, &minor, &codetype)) return "";
    // The text forms: the major version's high nibble, a 0 (Pxe and Fcode only), its low nibble
    // and the minor version in hex.
    char hi[4], lo[4], mn[4];
    snprintf(hi, sizeof hi, "%01X", major >> 4);
    snprintf(lo, sizeof lo, "%01X", major & 0xF);
    snprintf(mn, sizeof mn, "%02X", minor);
    char text[64] = "";
    const bool nic = protocol == is_NIC;
    switch (codetype) {
    case 0:
        if (nic)
            snprintf(text, sizeof text, rev > 1 ? "Pxe(3.X) v%s.%s.%s.%s" : "Pxe(2.1) v%s.%s.%s.%s", hi, "0",
                     lo, mn);
        else
            snprintf(text, sizeof text, rev > 1 ? "Bios(3.X) v%02d.%02d" : "Bios(2.1) v%02d.%02d", major,
                     minor);
        break;
    case 1:
        if (nic)
            snprintf(text, sizeof text, "Fcode v%s.%s.%s.%s", hi, "0", lo, mn);
        else
            snprintf(text, sizeof text, "Fcode v%02d.%02d", major, minor);
        break;
    case 3:
        if (nic || protocol == is_SCSI)
            snprintf(text, sizeof text, "Efi v%s.%s.%s", hi, lo, mn);
        else
            snprintf(text, sizeof text, "Efi v%02d.%02d", major, minor);
        break;
    default: // code type 2 carries no version
        break;
    }
    return text;
}

std::string BiosVersionsText(char* chain, uint32_t size, EComponentProtocolType protocol, const char* label) {
    DebPrt(40, "PrintBiosVersions:  %s ", label);
    std::string line;
    for (const CPciHeader& image : WalkPciChain(chain, size)) {
        if (!image.isPCI) continue;
        if (line.empty()) line = std::string(label) + " ";
        line += PciImageVersionText(image, protocol);
        if (!image.isLast) line += " | ";
    }
    return line;
}

void PrintBiosVersions(char* chain, uint32_t size, EComponentProtocolType protocol, const char* label,
                       ERecordNote note) {
    const std::string line = BiosVersionsText(chain, size, protocol, label);
    if (line.empty()) return;
    Prt("%s", line.c_str());
    RecordNote(note, line);
}

bool FindAndSetNvram(char* image, unsigned int size, const char* nvram) {
    const size_t keyLen = strlen(nvram_key);
    const char* begin = image;
    const char* end = image + size;
    const char* marker = std::search(begin, end, nvram_key, nvram_key + keyLen);
    if (marker == end) return false;
    const uint64_t at = static_cast<uint64_t>(marker - begin) + 2; // the copy starts at "ISP "
    if (size < kNvramSize || at > size - kNvramSize) return false;
    memcpy(image + at, nvram, kNvramSize);
    return true;
}

uint16_t GetFixedBootcodeDid(EComponentProtocolType protocol) {
    switch (protocol) {
    case is_FC:
        return kVesnaFcBootcodeDid;
    case is_FCoE:
        return kVesnaFcoeBootcodeDid;
    case is_SCSI:
        return kVesnaIscsiBootcodeDid;
    default:
        ThrowErr(eExit_Internal, "Invalid Bootcode type: %u ", static_cast<unsigned>(protocol));
    }
}

// ---- Patching a chain for one port ----------------------------------------------------------

namespace {

// Device id that boot code of this protocol carries on this adapter.
uint16_t BootcodeDid(const CBootPatch& patch) {
    return Family(patch.family).cna ? GetFixedBootcodeDid(patch.bootType) : patch.adapterDid;
}

// Places inside an x86 image that carry the adapter's identity.
constexpr uint32_t kDidTextAt = 9; // "%04X " and a zero byte
constexpr uint32_t kDidTextSize = 6;
constexpr uint32_t kSsvidAt = 32; // subsystem vendor id, 2 bytes
constexpr uint32_t kModelAt = 68; // model name, 12 bytes
constexpr uint32_t kModelSize = 12;
constexpr uint32_t kNvramSsvidAt = 504; // in the NVRAM block
constexpr uint32_t kNvramModelAt = 480;

} // namespace

void PatchPciHeader(CPciHeader& image, const CBootPatch& patch) {
    DebPrt(40, " UpdatePciHeader.");
    if (!image.isValid) {
        PrtErr("Failed to recognize PCI header");
        return;
    }
    if (Family(patch.family).cna && patch.bootType == is_NIC) {
        DebPrt(40, " PCI header not updated. Bootcode type %d", static_cast<int>(patch.bootType));
        return;
    }
    image.SetDID(BootcodeDid(patch));
}

void PatchBiosImage(CPciHeader& image, const CBootPatch& patch) {
    const char* kind = GetProtocolTypeStr(patch.bootType);
    if (patch.bootType == is_NIC) {
        DebPrt(40, "Updating %s BIOS Image is skipped.", kind);
        return;
    }
    DebPrt(40, "Updating  %s BIOS Image", kind);
    if (!image.isValid || !image.Fits()) {
        PrtErr("Failed to recognize PCI header");
        return;
    }
    char* bytes = image.Image();
    const bool nvramOk = patch.nvram != nullptr && patch.nvramValid;
    if (patch.bootType == is_FC || patch.bootType == is_FCoE) {
        if (!nvramOk)
            PrtWarn("NVRAM in flash is invalid, bootcode patch skipped.");
        else if (FindAndSetNvram(bytes, image.ImgSize(), patch.nvram))
            PrtInfo("NVRAM in %s BIOS Image is updated.", kind);
        else
            PrtWarn("Unable to find NVRAM in %s BIOS Image, bootcode patch skipped.", kind);
    } else if (!nvramOk) {
        PrtWarn("NVRAM in flash is invalid, bootcode patch skipped.");
    }
    char text[kDidTextSize + 1];
    snprintf(text, sizeof text, "%04X ", BootcodeDid(patch));
    memcpy(bytes + kDidTextAt, text, kDidTextSize); // the five characters and their zero byte
    // The subsystem vendor id and model name come from the NVRAM: an erased or corrupt block
    // would write 0xFF over the image, so those bytes stay as they are without a valid one.
    if (!nvramOk) return;
    memcpy(bytes + kSsvidAt, patch.nvram + kNvramSsvidAt, 2);
    memcpy(bytes + kModelAt, patch.nvram + kNvramModelAt, kModelSize);
}

namespace {
// 47xx FCode images are not patched: they must already be built for this device, up to bit 10.
void CheckFcodeDid(const CPciHeader& image, const CBootPatch& patch) {
    if (Family(patch.family).card47xx && image.IsFcode() && (image.DID() & 0xFBFF) != patch.adapterDid)
        ThrowErr(eExit_Adapter, "FCode DID: 0x%04X does not match  adapter DID: 0x%04Xh", image.DID(),
                 patch.adapterDid);
}
} // namespace

void PatchBootcodeChain(char* chain, uint32_t size, const CBootPatch& patch) {
    for (CPciHeader& image : WalkPciChain(chain, size)) {
        if (!image.isPCI) continue;
        if (Family(patch.family).card47xx && image.IsFcode()) {
            CheckFcodeDid(image, patch);
            continue;
        }
        PatchPciHeader(image, patch);
        if (image.IsBIOS()) {
            PatchBiosImage(image, patch);
            image.SetChecksum();
        }
    }
}

// ---- The boot-code component ------------------------------------------------------------------

CBootcodeImg::CBootcodeImg(CMultibootImage* mbi, const ILT_Region_t& region, EAdapterType family,
                           CBootTarget port)
    : CMbiComponent(mbi, region, family), bootType(GetBootcodeProtType(region.regionType)),
      target(std::move(port)) {}

CBootcodeImg::CBootcodeImg(char* buffer, EComponentProtocolType type, const ILT_Region_t& region,
                           unsigned int size, EAdapterType family, CBootTarget port)
    : CMbiComponent(buffer, region, size, family), bootType(type), target(std::move(port)) {
    DebPrt(40, " %s CBootcodeImg::CBootcodeImg  Region: %s  size: 0x%06X", GetProtocolTypeStr(type), Name(),
           size);
}

CBootPatch CBootcodeImg::Patch(bool withNvram) {
    CBootPatch patch;
    patch.family = family;
    patch.bootType = bootType;
    patch.adapterDid = target.adapterDid;
    // NIC boot code carries no NVRAM data; it has no NVRAM of its own to read.
    if (withNvram && bootType != is_NIC && target.readNvram) {
        patch.nvramValid = target.readNvram(bootType, m_nvram);
        patch.nvram = m_nvram;
    }
    return patch;
}

bool CBootcodeImg::Validate() {
    DebPrt(40, "Validating %s Bootcode image", GetProtocolTypeStr(bootType));
    EPciChainEnd end = PciChain_NotFound;
    ValidateAllPciHeaders(buffer, rgn_size);
    const std::vector<CPciHeader> images = WalkPciChain(buffer, rgn_size, &end);
    // A chain without a last image is still written as it is; one whose image lengths reach past
    // the component is refused, as the patch and the save could not walk it.
    if (end == PciChain_Broken) return false;
    // A 47xx FCode image for another device is refused here, before anything is written.
    const CBootPatch patch = Patch(false);
    for (const CPciHeader& image : images)
        if (image.isPCI) CheckFcodeDid(image, patch);
    return true;
}

void CBootcodeImg::PrintVersion() {
    PrintBiosVersions(buffer, rgn_size, bootType, GetBootcodeTypeStr(region.regionType));
}

void CBootcodeImg::UpdateAllPciHeaders() {
    DebPrt(40, "Update All Pci Headers in %s Bootcode image", GetProtocolTypeStr(bootType));
    PatchBootcodeChain(buffer, rgn_size, Patch(true));
}

void CBootcodeImg::UpdatePciHeader(CPciHeader& image) {
    PatchPciHeader(image, Patch(false));
}

void CBootcodeImg::UpdateBiosImage(CPciHeader& image) {
    PatchBiosImage(image, Patch(true));
}

void CBootcodeImg::WriteToFlash() {
    DebPrt(40, "Flashing %s Bootcode image", GetProtocolTypeStr(bootType));
    UpdateAllPciHeaders();
    FlashRegion();
}

bool CBootcodeImg::Compare() {
    DebPrt(40, "Comparing %s Bootcode image", GetProtocolTypeStr(bootType));
    UpdateAllPciHeaders();
    return CMbiComponent::Compare();
}

void CBootcodeImg::SaveToFile() {
    DebPrt(40, "Saving %s Bootcode image", GetProtocolTypeStr(bootType));
    for (const CPciHeader& image : WalkPciChain(buffer, rgn_size)) {
        if (!IsDriverImage(&image.data)) continue;
        const char* kind = GetBiosComponentName(image.data.codetype);
        DebPrt(40, " CBootcodeImg::SaveToFile() : codetype %02Xh -- %s", image.data.codetype, kind);
        const std::string name = OutputFileName((std::string(" - ") + kind).c_str());
        // Each image stands alone: flagged last and, for x86 code, checksummed again. The copy
        // keeps the image file's bytes apart from the chain, which other entries may share.
        CBuffer copy(image.DataSize());
        memcpy(copy, image.Image(), image.DataSize());
        CPciHeader alone(copy, copy.Size(), 0);
        alone.SetLast();
        if (alone.IsBIOS()) alone.SetChecksum();
        WriteMemoryToFile(copy, copy.Size(), name.c_str());
    }
}
