// Image status areas of the 47xx family: 16 bytes at the start of region 0x95 (primary) and of
// region 0x96 (secondary) that tell the adapter which firmware image set to start from.
//
// Layout, little-endian:
//   0  mask(8)            1 in the primary, 0 in the secondary area when initialised
//   1  generation(16)     unaligned; 1 in the primary, 0 in the secondary area when initialised
//   3  version_major(8)   1
//   4  version_minor(8)   0
//   5  reserved(3 bytes)  0
//   8  checksum(32)       makes the sum of the four 32-bit words 0
//   12 signature(32)      0xFACEFADE
#pragma once

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct ImageStatus_t {
    uint8_t mask;
    uint16_t generation;
    uint8_t version_major;
    uint8_t version_minor;
    uint8_t reserved[3];
    uint32_t checksum;
    uint32_t signature;
};
#pragma pack(pop)
static_assert(sizeof(ImageStatus_t) == 16);
static_assert(offsetof(ImageStatus_t, generation) == 1 && offsetof(ImageStatus_t, version_major) == 3 &&
              offsetof(ImageStatus_t, reserved) == 5 && offsetof(ImageStatus_t, checksum) == 8 &&
              offsetof(ImageStatus_t, signature) == 12);

inline constexpr uint32_t kImageStatusSignature = 0xFACEFADE;

// The 16 bytes of an initialised area, checksum included.
ImageStatus_t MakeImageStatus(uint16_t generation, bool mask);
// Writes one area at the start of its region; the rest of the region keeps its contents.
void FlashImageStatus(bool primary, unsigned short generation, bool mask);
// The version report's line about one area (warnings on a bad signature or checksum).
void PrintImageStatusVersion(bool primary);

void Option_InitImageStatusAreas();  // /ISI
void Option_CheckImageStatusAreas(); // /ISC
