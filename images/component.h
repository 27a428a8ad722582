// Components of a multiboot image: one object per region entry and operation, knowing how to
// check, print, flash, save and compare its kind of image (RISC firmware, PEP firmware, binary
// images; boot code is in images/optrom.h).
//
// The format checks also stand alone as free functions over a plain buffer, so that the
// single-file firmware commands test their files the same way before writing anything.
#pragma once

#include "base/types.h"
#include "images/records.h"

#include <cstdint>
#include <string>

class CMultibootImage;

// ---- Format checks on plain buffers -----------------------------------------------------------
// Each prints its error line (naming the image `name`) and returns false when the image fails.

// Image masks a RISC firmware image may carry.
bool IsSupportedRiscFwMask(uint32_t mask);
// RISC firmware: the first segment header fits, the image mask is supported, both segments lie
// inside the `size` bytes and each sums to zero as big-endian 32-bit words.
//   "%s is not supported by image mask: %08Xh", "%s checksum is invalid"
bool CheckRiscFwSegments(const char* image, uint32_t size, const char* name);
// Bytes of a RISC firmware image that its segments cover: 4 x first length + 4 x second length,
// plus 4 x the third part's length when `withThirdPart` (47xx FC firmware). 0 when a segment
// header or segment does not lie inside the `size` bytes.
uint32_t RiscFwSegmentsSize(const char* image, uint32_t size, bool withThirdPart);
// The version words (big-endian words 4, 5, 6); false when the image is shorter than its header.
bool GetRiscFwRevision(const char* image, uint32_t size, uint32_t revision[3]);

// PEP firmware: 4 x PEP_length equals `size`, and the little-endian word sum is zero.
//   "%s size in header: %06Xh is different from region size: %06Xh", "%s checksum is invalid"
bool CheckPepFwImage(const char* image, uint32_t size, const char* name);

// Binary images (CRB init, boot loader, Raravoz, NIC firmware, reset sequence, minidump
// template): their signature and where their 32-byte header lies.
struct BinaryImageKind {
    uint16_t region;
    uint32_t signature;
    bool headerFirst; // header in the first 32 bytes (NIC firmware), else in the last 32
};
// The row of a binary image region, or null.
const BinaryImageKind* FindBinaryImageKind(uint16_t region);
// The header of a binary image of `size` bytes; false when the image is shorter than a header.
bool GetBinaryHeader(const char* image, uint32_t size, bool headerFirst, BinaryPciHeader_t& header);
// Signature of the region's kind in its header, and the little-endian word sum zero.
//   "Unknown binary region:  %s", "%s image signature invalid", "%s image checksum failed"
bool CheckBinaryImage(const char* image, uint32_t size, uint16_t region, const char* name);

// ---- Components ---------------------------------------------------------------------------

class CMbiComponent {
public:
    // A component of a multiboot image. Fails with code 13, "Invalid MBI image. Region [%02Xh]
    // offset: %06Xh  size: %06Xh  too large", when it reaches past the file or is larger than its
    // flash region (a region the family's layout lacks fails with code 4).
    CMbiComponent(CMultibootImage* mbi, const ILT_Region_t& region, EAdapterType family);
    // A plain buffer of `size` bytes taken as the component of `region` (no multiboot image,
    // offset 0); the same size check against the flash region.
    CMbiComponent(char* buffer, const ILT_Region_t& region, uint32_t size, EAdapterType family);
    virtual ~CMbiComponent() = default;
    CMbiComponent(const CMbiComponent&) = delete;
    CMbiComponent& operator=(const CMbiComponent&) = delete;

    virtual bool Validate() = 0;
    virtual void PrintVersion() = 0;
    virtual void WriteToFlash() = 0;
    // Writes the component to "./<image folder>/<region name>.bin" (made unique).
    virtual void SaveToFile();
    // Compares the component with the start of its flash region; false (with an error line) on
    // a difference.
    virtual bool Compare();
    // The 16-bit checksum of the region entry; code 14 when it does not hold.
    virtual void TestChecksum();

    // Writes the whole flash region: the component, then 0xFF up to the region's end.
    void FlashRegion();

    const char* Name() const;
    uint16_t RegionType() const { return region.regionType; }

    CMultibootImage* mbi = nullptr; // not owned; null for a plain buffer
    ILT_Region_t region{};
    char* buffer = nullptr; // first byte of the component (not owned)
    uint32_t rgn_offset = 0;
    uint32_t rgn_size = 0;
    EAdapterType family = eAdapter_Undef;

protected:
    // "./<image folder>/<region name><suffix>.bin", made unique.
    std::string OutputFileName(const char* suffix) const;
    // Bytes that SaveToFile writes (all of them, except for FC firmware: its segments).
    virtual uint32_t SavedSize() const;
};

class CRiscFirmwareImg : public CMbiComponent {
public:
    using CMbiComponent::CMbiComponent;
    // Region entry version equals the image's, then CheckRiscFwSegments.
    bool Validate() override;
    void PrintVersion() override;
    void WriteToFlash() override;

protected:
    uint32_t SavedSize() const override;
};

class CPepFirmwareImg : public CMbiComponent {
public:
    using CMbiComponent::CMbiComponent;
    bool Validate() override;
    void PrintVersion() override;
    void WriteToFlash() override;
};

class CBinaryImg : public CMbiComponent {
public:
    using CMbiComponent::CMbiComponent;
    bool Validate() override;
    void PrintVersion() override;
    void WriteToFlash() override;
};

struct CBootTarget;

// A new component of the class for the region type on this family, or null after the error
// line "Unrecognized Image Type [%02X] ". Boot code is fitted to `target`.
CMbiComponent* CreateImgComponent(CMultibootImage* mbi, const ILT_Region_t& region, EAdapterType family,
                                  const CBootTarget& target);
