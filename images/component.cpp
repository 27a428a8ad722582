#include "images/component.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/family.h"
#include "base/file.h"
#include "base/hex.h"
#include "base/record.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "images/multiboot.h"
#include "images/optrom.h"

#include <cstring>

// ---- Format checks ----------------------------------------------------------------------------

namespace {

// Sum of `words` big-endian 32-bit words (any alignment).
uint32_t BigEndianSum(const char* p, uint32_t words) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < words; i++)
        sum += BEndian4(p + 4 * static_cast<size_t>(i));
    return sum;
}

struct RiscSegments {
    uint32_t len1 = 0; // in 32-bit words
    uint32_t len2 = 0;
};

// The lengths of the two checksummed segments, each non-zero and inside the image.
bool GetRiscSegments(const char* image, uint32_t size, RiscSegments& seg) {
    Fw_Header_t h1;
    Fw_Header2_t h2;
    if (!ReadRecord(image, size, 0, h1)) return false;
    seg.len1 = h1.length.get();
    if (seg.len1 == 0 || !RangeFits(size, 0, 4ull * seg.len1)) return false;
    if (!ReadRecord(image, size, 4ull * seg.len1, h2)) return false;
    seg.len2 = h2.length.get();
    return seg.len2 != 0 && RangeFits(size, 4ull * seg.len1, 4ull * seg.len2);
}

} // namespace

bool IsSupportedRiscFwMask(uint32_t mask) {
    static constexpr uint32_t s_masks[] = {0, 8, 16, 32, 64, 0x10000008};
    for (uint32_t m : s_masks)
        if (m == mask) return true;
    return false;
}

bool GetRiscFwRevision(const char* image, uint32_t size, uint32_t revision[3]) {
    Fw_Header_t h;
    if (!ReadRecord(image, size, 0, h)) return false;
    for (int i = 0; i < 3; i++)
        revision[i] = h.revision[i].get();
    return true;
}

bool CheckRiscFwSegments(const char* image, uint32_t size, const char* name) {
    Fw_Header_t h;
    if (!ReadRecord(image, size, 0, h)) {
        PrtErr("%s image of %u bytes is shorter than its header", name, size);
        return false;
    }
    const uint32_t mask = h.supported.get();
    if (!IsSupportedRiscFwMask(mask)) {
        PrtErr("%s is not supported by image mask: %08Xh", name, mask);
        return false;
    }
    RiscSegments seg;
    if (!GetRiscSegments(image, size, seg)) {
        PrtErr("%s segment lengths 0x%X, 0x%X words do not fit in 0x%06X bytes", name, seg.len1, seg.len2,
               size);
        return false;
    }
    if (BigEndianSum(image, seg.len1) != 0 ||
        BigEndianSum(image + 4 * static_cast<size_t>(seg.len1), seg.len2) != 0) {
        PrtErr("%s checksum is invalid", name);
        return false;
    }
    return true;
}

uint32_t RiscFwSegmentsSize(const char* image, uint32_t size, bool withThirdPart) {
    RiscSegments seg;
    if (!GetRiscSegments(image, size, seg)) return 0;
    uint64_t total = 4ull * seg.len1 + 4ull * seg.len2;
    if (withThirdPart) {
        Fw_Header3_t h3;
        if (!ReadRecord(image, size, total, h3)) return 0;
        total += 4ull * h3.length.get();
        if (total > size) return 0;
    }
    return static_cast<uint32_t>(total);
}

bool CheckPepFwImage(const char* image, uint32_t size, const char* name) {
    CPepFWHeader h;
    if (!ReadRecord(image, size, 0, h)) {
        PrtErr("%s image of %u bytes is shorter than its header", name, size);
        return false;
    }
    if (4ull * h.PEP_length != size) {
        PrtErr("%s size in header: %06Xh is different from region size: %06Xh", name,
               static_cast<unsigned>(4ull * h.PEP_length), size);
        return false;
    }
    if (CalcChksum32(image, size / 4) != 0) {
        PrtErr("%s checksum is invalid", name);
        return false;
    }
    return true;
}

namespace {
constexpr BinaryImageKind s_binaryKinds[] = {
    {0x70, 0x40400000, false}, // CRB init
    {0x73, 0x40400001, false}, // Raravoz
    {0x72, 0x40400002, false}, // boot loader
    {0x97, 0x40400003, true},  // NIC firmware
    {0xB1, 0x40400004, false}, // reset sequence
    {0xA3, 0x40400005, false}, // minidump template
};
} // namespace

const BinaryImageKind* FindBinaryImageKind(uint16_t region) {
    for (const BinaryImageKind& k : s_binaryKinds)
        if (k.region == region) return &k;
    return nullptr;
}

bool GetBinaryHeader(const char* image, uint32_t size, bool headerFirst, BinaryPciHeader_t& header) {
    if (size < sizeof header) return false;
    return ReadRecord(image, size, headerFirst ? 0 : size - sizeof header, header);
}

bool CheckBinaryImage(const char* image, uint32_t size, uint16_t region, const char* name) {
    const BinaryImageKind* kind = FindBinaryImageKind(region);
    if (kind == nullptr) {
        PrtErr("Unknown binary region:  %s", name);
        return false;
    }
    BinaryPciHeader_t h;
    if (!GetBinaryHeader(image, size, kind->headerFirst, h) || h.signature != kind->signature) {
        PrtErr("%s image signature invalid", name);
        return false;
    }
    if (CalcChksum32(image, size / 4) != 0) {
        PrtErr("%s image checksum failed", name);
        return false;
    }
    DebPrt(40, "%s version %d.%d.%d ", name, h.version[0], h.version[1], h.version[2]);
    return true;
}

// ---- The component base -----------------------------------------------------------------------

namespace {
[[noreturn]] void ThrowTooLarge(const ILT_Region_t& region, uint32_t offset, uint32_t size) {
    ThrowErr(eExit_InputFormat, "Invalid MBI image. Region [%02Xh] offset: %06Xh  size: %06Xh  too large",
             region.regionType, offset, size);
}
} // namespace

CMbiComponent::CMbiComponent(CMultibootImage* image, const ILT_Region_t& entry, EAdapterType fam)
    : mbi(image), region(entry), rgn_offset(entry.Offset()), rgn_size(entry.Size()), family(fam) {
    DebPrt(40, "CMbiComponent. Region [%02Xh] MBI offset: %06Xh  size: %06Xh  --- %s", region.regionType,
           rgn_offset, rgn_size, Name());
    const uint32_t flashRegionSize = g_flt.GetRegionSize(static_cast<uint8_t>(region.regionType));
    if (!RangeFits(mbi->img_size, rgn_offset, rgn_size) || rgn_size > flashRegionSize)
        ThrowTooLarge(region, rgn_offset, rgn_size);
    // An empty component would only erase its region.
    if (rgn_size == 0)
        ThrowErr(eExit_InputFormat, "Invalid MBI image. Region [%02Xh] offset: %06Xh  size: %06Xh  is empty",
                 region.regionType, rgn_offset, rgn_size);
    buffer = mbi->img + rgn_offset;
}

CMbiComponent::CMbiComponent(char* data, const ILT_Region_t& entry, uint32_t size, EAdapterType fam)
    : region(entry), buffer(data), rgn_offset(0), rgn_size(size), family(fam) {
    if (rgn_size > g_flt.GetRegionSize(static_cast<uint8_t>(region.regionType)))
        ThrowTooLarge(region, rgn_offset, rgn_size);
}

const char* CMbiComponent::Name() const {
    return GetRegionName(region.regionType);
}

void CMbiComponent::TestChecksum() {
    const uint16_t calc = static_cast<uint16_t>(0x10000 - CalcChksum16(buffer, rgn_size / 2));
    if (calc == region.checksum) return;
    DebPrt(10, "CMbiComponent::TestChecksum()  Calc_Chksum: 0x%4X  ILT_Chksum: %04X", calc, region.checksum);
    ThrowErr(eExit_Validation, "Invalid MBI image. Region [%02Xh] %s checksum is invalid.", region.regionType,
             Name());
}

void CMbiComponent::FlashRegion() {
    Prt("Flashing %s", Name());
    const uint8_t code = static_cast<uint8_t>(region.regionType);
    const uint32_t size = g_flt.GetRegionSize(code);
    CBuffer image(size);
    image.Set(static_cast<char>(0xFF));
    memcpy(image, buffer, rgn_size);
    g_FlashMgr->Write(image, g_flt.GetRegionOffset(code), size);
}

bool CMbiComponent::Compare() {
    Prt("Comparing %s in flash", Name());
    const uint8_t code = static_cast<uint8_t>(region.regionType);
    const uint32_t offset = g_flt.GetRegionOffset(code);
    CFlashBuffer flash(offset, g_flt.GetRegionSize(code));
    if (FlashMemCmp(flash, buffer, rgn_size, offset)) return true;
    PrtErr("Flash Comparing for %s failed", Name());
    return false;
}

std::string CMbiComponent::OutputFileName(const char* suffix) const {
    std::string name =
        "./" + (mbi != nullptr ? mbi->SaveDir() : std::string(".")) + "/" + Name() + suffix + ".bin";
    MakeUniqueFilename(name);
    return name;
}

uint32_t CMbiComponent::SavedSize() const {
    return rgn_size;
}

void CMbiComponent::SaveToFile() {
    DebPrt(40, "Saving %s to file", Name());
    const std::string name = OutputFileName("");
    WriteMemoryToFile(buffer, SavedSize(), name.c_str());
}

// ---- RISC firmware ----------------------------------------------------------------------------

bool CRiscFirmwareImg::Validate() {
    DebPrt(40, "Validating RISC FW image: %s", Name());
    uint32_t rev[3];
    if (!GetRiscFwRevision(buffer, rgn_size, rev)) {
        PrtErr("%s image of %u bytes is shorter than its header", Name(), rgn_size);
        return false;
    }
    if (region.regionVerMajor != rev[0] || region.regionVerMinor != rev[1] ||
        region.regionVerUpdate != rev[2]) {
        PrtErr("%s ILT version %d.%d.%d is not consistent with image v%d.%d.%d", Name(),
               region.regionVerMajor, region.regionVerMinor, region.regionVerUpdate, rev[0], rev[1], rev[2]);
        return false;
    }
    return CheckRiscFwSegments(buffer, rgn_size, Name());
}

void CRiscFirmwareImg::PrintVersion() {
    uint32_t rev[3];
    if (!GetRiscFwRevision(buffer, rgn_size, rev)) return;
    Prt("%s v%d.%d.%d", Name(), rev[0], rev[1], rev[2]);
    RecordNotef(eRecNote_VersionFile, "%s v%d.%d.%d", Name(), rev[0], rev[1], rev[2]);
}

void CRiscFirmwareImg::WriteToFlash() {
    DebPrt(40, "Flashing RISC FW image: %s", Name());
    FlashRegion();
}

uint32_t CRiscFirmwareImg::SavedSize() const {
    if (region.regionType != eRegion_FcFw) return rgn_size;
    // FC firmware is saved as far as its own segments go, without what follows them.
    const uint32_t n = RiscFwSegmentsSize(buffer, rgn_size, Family(family).card47xx);
    if (n == 0)
        ThrowErr(eExit_InputFormat, "Invalid MBI image. Region [%02Xh] %s segments do not fit in size: %06Xh",
                 region.regionType, Name(), rgn_size);
    return n;
}

// ---- PEP firmware -----------------------------------------------------------------------------

bool CPepFirmwareImg::Validate() {
    DebPrt(40, "Validating PEP FW image: %s", Name());
    return CheckPepFwImage(buffer, rgn_size, Name());
}

void CPepFirmwareImg::PrintVersion() {
    CPepFWHeader h;
    if (!ReadRecord(buffer, rgn_size, 0, h)) return;
    const uint8_t* v = h.image_version;
    Prt("%s v%d.%d.%d.%d", Name(), v[3], v[2], v[1], v[0]);
    RecordNotef(eRecNote_VersionFile, "%s v%d.%d.%d.%d", Name(), v[3], v[2], v[1], v[0]);
}

void CPepFirmwareImg::WriteToFlash() {
    DebPrt(40, "Flashing PEP FW image: %s", Name());
    FlashRegion();
}

// ---- Binary images ----------------------------------------------------------------------------

bool CBinaryImg::Validate() {
    DebPrt(40, "Validating Binary image: %s", Name());
    return CheckBinaryImage(buffer, rgn_size, region.regionType, Name());
}

void CBinaryImg::PrintVersion() {
    const BinaryImageKind* kind = FindBinaryImageKind(region.regionType);
    BinaryPciHeader_t h;
    if (kind == nullptr || !GetBinaryHeader(buffer, rgn_size, kind->headerFirst, h)) return;
    Prt("%s version %d.%d.%d ", Name(), h.version[0], h.version[1], h.version[2]);
    RecordNotef(eRecNote_VersionFile, "%s v%d.%d.%d", Name(), h.version[0], h.version[1], h.version[2]);
}

void CBinaryImg::WriteToFlash() {
    DebPrt(40, "CBinaryImg::WriteToFlash  Flashing %s", Name());
    FlashRegion();
}

// ---- Choosing the class -----------------------------------------------------------------------

namespace {

enum class EKind { Risc, Pep, Boot, Binary };

struct ComponentRow {
    uint16_t region;
    EKind kind;
    bool cnaOnly; // only on the 64xx/42xx and 47xx-on-42xx families
};

constexpr ComponentRow s_componentKinds[] = {
    {0x01, EKind::Risc, false},  {0xD3, EKind::Risc, false},  {0xA4, EKind::Risc, true},
    {0xD1, EKind::Pep, false},   {0xD2, EKind::Pep, false},   {0x66, EKind::Pep, false},
    {0x07, EKind::Boot, false},  {0x2E, EKind::Boot, true},   {0x4F, EKind::Boot, true},
    {0xA2, EKind::Boot, true},   {0x70, EKind::Binary, true}, {0x72, EKind::Binary, true},
    {0x73, EKind::Binary, true}, {0x97, EKind::Binary, true}, {0xA3, EKind::Binary, true},
    {0xB1, EKind::Binary, true},
};

} // namespace

CMbiComponent* CreateImgComponent(CMultibootImage* mbi, const ILT_Region_t& region, EAdapterType family,
                                  const CBootTarget& target) {
    const bool cna = Family(family).cna;
    for (const ComponentRow& row : s_componentKinds) {
        if (row.region != region.regionType || (row.cnaOnly && !cna)) continue;
        switch (row.kind) {
        case EKind::Risc:
            return new CRiscFirmwareImg(mbi, region, family);
        case EKind::Pep:
            return new CPepFirmwareImg(mbi, region, family);
        case EKind::Boot:
            return new CBootcodeImg(mbi, region, family, target);
        case EKind::Binary:
            return new CBinaryImg(mbi, region, family);
        }
    }
    PrtErr("Unrecognized Image Type [%02X] ", region.regionType);
    return nullptr;
}
