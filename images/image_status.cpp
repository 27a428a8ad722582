/*
 * Builds, writes and reports the 16-byte image status areas, each placed at the start of its
 * primary or secondary status region. MakeImageStatus fills the fields and the checksum, and
 * FlashImageStatus writes one area. PrintImageStatusVersion reads one area back and checks its
 * signature and word sum. The two options initialise or verify both areas.
 */
#include "images/image_status.h"

#include "base/checksum.h"
#include "base/console.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "images/records.h"

#include <bit>

// The struct is written and read as raw bytes, so host order must be the little-endian order of
// the layout.
static_assert(std::endian::native == std::endian::little, "image status areas are read in host order");

namespace {

uint8_t StatusRegion(bool primary) {
    return primary ? eRegion_ImageStatusPrimary : eRegion_ImageStatusSecondary;
}

uint32_t WordSum(const ImageStatus_t& status) {
    return CalcChksum32(reinterpret_cast<const char*>(&status), sizeof status / 4);
}

} // namespace

ImageStatus_t MakeImageStatus(uint16_t generation, bool mask) {
    ImageStatus_t status{};
    status.mask = mask ? 1 : 0;
    status.generation = generation;
    status.version_major = 1;
    status.version_minor = 0;
    status.signature = kImageStatusSignature;
    // Checksum is still 0 from value-initialisation, so WordSum covers only the other three words.
    // Its negation makes all four words sum to 0 mod 2^32; for example, a sum of 0x10 gives
    // 0xFFFFFFF0.
    status.checksum = 0u - WordSum(status);
    return status;
}

void FlashImageStatus(bool primary, unsigned short generation, bool mask) {
    const ImageStatus_t status = MakeImageStatus(generation, mask);
    const uint8_t region = StatusRegion(primary);
    g_FlashMgr->Write(reinterpret_cast<const char*>(&status), g_flt.GetRegionOffset(region), sizeof status);
}

void PrintImageStatusVersion(bool primary) {
    const uint8_t region = StatusRegion(primary);
    const CFlashBuffer area(g_flt.GetRegionOffset(region), sizeof(ImageStatus_t));
    ImageStatus_t status{};
    ReadRecord(area, area.size, 0, status);
    if (status.signature != kImageStatusSignature) {
        PrtWarn("%sImage Status has invalid signature [%08X]", primary ? "" : "Secondary ", status.signature);
        return;
    }
    // A bad sum is only warned about; the generation is still printed after it.
    if (WordSum(status) != 0)
        PrtWarn("%sImage Status has invalid checksum [%08X]  ", primary ? "" : "Secondary ", status.checksum);
    Prt("%sImage Status generation: %d", primary ? "" : "   Secondary ", status.generation);
}

void Option_InitImageStatusAreas() {
    // The primary area gets generation 1 and mask 1, and the secondary area gets generation 0 and
    // mask 0.
    FlashImageStatus(true, 1, true);
    FlashImageStatus(false, 0, false);
}

void Option_CheckImageStatusAreas() {
    VerifyFlashChecksum(eRegion_ImageStatusPrimary, 0, sizeof(ImageStatus_t) - 1, nCHECKSUM32);
    VerifyFlashChecksum(eRegion_ImageStatusSecondary, 0, sizeof(ImageStatus_t) - 1, nCHECKSUM32);
}
