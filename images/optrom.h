// Boot code: chains of PCI expansion-ROM images (x86 BIOS, FCode, EFI) back to back, each with
// the 0x55AA ROM header and a "PCIR" data structure.
//
// The chain walk, the version text of a chain, the patches that fit a chain to one adapter
// (device id in the PCI data structure; inside an x86 image the port's NVRAM copy, a device-id
// text, the subsystem vendor id and the model name, then the image checksum) and the boot-code
// component of a multiboot image.
//
// Every position in a chain is checked against the chain's buffer: an image whose headers or
// length reach past the buffer, or whose length is zero, ends the walk as broken and is never
// read, patched or saved.
#pragma once

#include "base/record.h"
#include "base/types.h"
#include "config/nvram.h"
#include "images/component.h"
#include "images/records.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The text that marks the NVRAM copy inside an x86 image; the copy starts at its "ISP " part.
inline constexpr const char* nvram_key = "MEISP ";

// One image of a chain.
class CPciHeader {
public:
    CPciHeader() = default;
    // Locates the image at `offset` of a chain of `size` bytes.
    CPciHeader(char* chain, uint32_t size, uint32_t offset = 0);
    bool Locate(char* chain, uint32_t size, uint32_t offset);
    // The next image of the chain; false when this one is invalid or last, or when the next one
    // would start at or past the end of the chain.
    bool GetNext(CPciHeader& next) const;

    bool IsBIOS() const { return isValid && (data.codetype == 0 || data.codetype == 2); }
    bool IsFcode() const { return isValid && data.codetype == 1; }
    uint32_t ImgSize() const { return isValid ? static_cast<uint32_t>(rom.reserved[0]) * 512 : 0; }
    uint32_t DataSize() const { return isValid ? static_cast<uint32_t>(data.imagelength) * 512 : 0; }
    uint16_t DID() const { return data.did; }
    // A valid image whose length is not zero and lies inside the chain; for an x86 image also
    // its checksummed size (not zero, at most the image length).
    bool Fits() const;

    char* Image() const { return chain + offset; }
    uint32_t Offset() const { return offset; }
    // Bytes from the image start to the end of the chain.
    uint32_t Room() const { return size - offset; }

    // Patches written into the chain's bytes (and into the copies here).
    void SetDID(uint16_t did);
    void SetLast();
    // Sets byte ImgSize() - 1 so that the first ImgSize() bytes sum to zero (8 bits).
    void SetChecksum();
    void SetChecksumByte(uint8_t value);

    Pci_Header_t rom{}; // copies of the image's headers
    Pci_Data_t data{};
    bool isValid = false; // 0x55AA and "PCIR" found inside the chain
    bool isPCI = false;   // valid, a driver image, code type 0 to 3
    bool isLast = false;  // bit 7 of the indicator

private:
    char* chain = nullptr;
    uint32_t size = 0;
    uint32_t offset = 0;
};

// How a walk over a chain ended.
enum EPciChainEnd {
    PciChain_Last,     // a PCI image flagged last
    PciChain_NotFound, // the next image is missing, or the last one is not a PCI image
    PciChain_Broken,   // an image with a zero length or headers or length past the chain
};

// The images of a chain in order, as far as they are valid and fit; `end` tells how it ended.
std::vector<CPciHeader> WalkPciChain(char* chain, uint32_t size, EPciChainEnd* end = nullptr);
// The walk reaches a PCI image flagged last; else the error line "Last PCI Image not found"
// (a broken image also gets its own error line).
bool ValidateAllPciHeaders(char* chain, uint32_t size);

// A driver image: the device id is not 1, 2 or 3.
bool IsDriverImage(const Pci_Data_t* data);
// "BIOS", "FCode", "EFI", "UNKNOWN".
const char* GetBiosComponentName(unsigned short codetype);
// Data structure revision, version (major, minor) and code type of an image; false with a debug
// line for a code type of 4 or more.
bool GetPciImageVersion(const CPciHeader& image, uint8_t* pcidatarev, uint8_t* major, uint8_t* minor,
                        uint8_t* codetype);
// The version text of one image for boot code of `protocol` ("Bios(2.1) v03.22", "Pxe(3.X)
// v3.0.1.05", ...); empty for code type 2.
std::string PciImageVersionText(const CPciHeader& image, EComponentProtocolType protocol);
// The version line of a chain: the label, then each PCI image's text, " | " between them;
// empty when the chain has no PCI image.
std::string BiosVersionsText(char* chain, uint32_t size, EComponentProtocolType protocol, const char* label);
void PrintBiosVersions(char* chain, uint32_t size, EComponentProtocolType protocol, const char* label,
                       ERecordNote note = eRecNote_VersionFile);

// Copies the 512-byte NVRAM into the first `size` bytes of an x86 image at its marker; false
// when the marker is missing or too close to the end for a whole copy.
bool FindAndSetNvram(char* image, unsigned int size, const char* nvram);

// Fixed device id written into the boot code of `protocol` on the 64xx/42xx families.
uint16_t GetFixedBootcodeDid(EComponentProtocolType protocol);

// The adapter port that boot code is fitted to.
struct CBootTarget {
    uint16_t adapterDid = 0; // the port's PCI device id
    // Reads the port's 512-byte NVRAM of a boot protocol (iSCSI: the FCoE NVRAM) into `out`;
    // true when the block is valid. Null where no port is worked on.
    std::function<bool(EComponentProtocolType protocol, char* out)> readNvram;
};

// The current port (g_adapter), its NVRAM read from flash.
CBootTarget CurrentPortBootTarget();

// What a boot-code chain is patched with for one adapter port.
struct CBootPatch {
    EAdapterType family = eAdapter_Undef;
    EComponentProtocolType bootType = PrtcType_Undef;
    uint16_t adapterDid = 0;     // the port's PCI device id
    const char* nvram = nullptr; // the port's 512-byte NVRAM, or null
    bool nvramValid = false;
};
// Device id of the PCI data structure (fixed per protocol on 64xx/42xx, the adapter's on 47xx;
// NIC boot code unchanged).
void PatchPciHeader(CPciHeader& image, const CBootPatch& patch);
// NVRAM copy (FC, FCoE), device-id text, subsystem vendor id and model name of an x86 image;
// NIC boot code is not patched. The checksum byte is the caller's.
void PatchBiosImage(CPciHeader& image, const CBootPatch& patch);
// Every PCI image of the chain: the FCode rule of 47xx (code 4 on another device), the device
// id, and for x86 images the image patch and the checksum.
void PatchBootcodeChain(char* chain, uint32_t size, const CBootPatch& patch);

class CBootcodeImg : public CMbiComponent {
public:
    CBootcodeImg(CMultibootImage* mbi, const ILT_Region_t& region, EAdapterType family, CBootTarget target);
    // A plain buffer holding boot code of `type` (single-file commands).
    CBootcodeImg(char* buffer, EComponentProtocolType type, const ILT_Region_t& region, unsigned int size,
                 EAdapterType family, CBootTarget target);

    bool Validate() override;
    void PrintVersion() override;
    void WriteToFlash() override;
    // Each driver image to its own file "<region name> - <kind>.bin", flagged last and
    // checksummed, so that each stands alone as a ROM.
    void SaveToFile() override;
    bool Compare() override;

    // Patches the chain for the target port (reading the port's NVRAM).
    void UpdateAllPciHeaders();
    void UpdatePciHeader(CPciHeader& image);
    void UpdateBiosImage(CPciHeader& image);

    EComponentProtocolType bootType = PrtcType_Undef;
    CBootTarget target;

private:
    CBootPatch Patch(bool withNvram);
    char m_nvram[kNvramSize] = {};
};
