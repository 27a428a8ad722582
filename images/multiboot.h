// The multiboot image (MBI): one file carrying every firmware and boot-code component of an
// adapter family, with an image layout table (ILT) that places each component in the file and
// in flash, and card-type lists that map adapters (PCI ids plus the subsystem ids kept in the
// port's NVRAM) to card types.
//
// File layout (little-endian): the 32-byte ILT header at 0; numOfEntries - 1 region entries of 32
// bytes from 32; the timestamp entry at 32 x numOfEntries; the card-type list header at
// 32 x (numOfEntries + 1), then the lists back to back (an 8-byte list header and its 8-byte
// entries each). Components lie anywhere in the file. Every position is checked against the file
// before it is read.
#pragma once

#include "base/buffer.h"
#include "base/types.h"
#include "images/optrom.h"
#include "images/records.h"

#include <cstdint>
#include <functional>
#include <string>

class CMbiComponent;

// ---- Reading the layout table of an image buffer (null / -1 when out of the buffer) ----------

// The card-type list header, or false when it lies past the buffer.
bool GetCardListHeader(const char* img, uint32_t size, ILT_CardType_Header_t& out);
unsigned GetNumOfCardTypeList(const char* img, uint32_t size);
// Offset of list `index` (its header), or 0 for an index not below the list count or a list that
// does not lie wholly inside the buffer.
uint32_t GetCardTypeListByIndex(const char* img, uint32_t size, unsigned index);
// Region entry `index` (0 .. numOfEntries - 2); false outside that range or the buffer.
bool GetRegionByIndex(const char* img, uint32_t size, unsigned index, ILT_Region_t& out);
// The entry matches the adapter (vendor and device id) and the NVRAM's subsystem ids (0xFFFF in
// the entry matches any).
bool SignatureCompare(const ILT_CardTypeList_Entry_t& entry, uint16_t vid, uint16_t did, uint16_t ssdid,
                      uint16_t ssvid);
// The card type of the first list in file order with a matching entry (a card-type-0 list counts
// only when it is the only list); -1 when none matches.
int GetMyCardTypeFromCardList(const char* img, uint32_t size, uint16_t vid, uint16_t did, uint16_t ssdid,
                              uint16_t ssvid);
// The adapter is in a compatibility list (card type 0).
bool IsInCompatibilityList(const char* img, uint32_t size, uint16_t vid, uint16_t did, uint16_t ssdid,
                           uint16_t ssvid);
// Low 15 bits of the mask all clear, or a bit among 0 to 14 set in both.
bool CardTypeCompare(uint16_t mask, uint16_t cardType);
// ChipRev 0, or equal to the adapter's hardware revision.
bool HwRevCompare(uint8_t hwRev, uint8_t chipRev);

class CMultibootImage {
public:
    // Reads and checks the file: size (code 13) and layout table header (code 14). `flashSize`
    // bounds the file; `family` selects the component kinds.
    CMultibootImage(const char* fileName, uint32_t flashSize, EAdapterType family);
    CMultibootImage(const CMultibootImage&) = delete;
    CMultibootImage& operator=(const CMultibootImage&) = delete;

    bool IsImageValid();
    bool CheckILTheader();

    // The adapter port the image is checked against and written to.
    struct Target {
        uint16_t vid = 0, did = 0; // PCI ids of the port
        uint8_t hwRev = 0;         // hardware revision
        bool ignore = false;       // /IGN: device id 1 is taken as FCoE
        CBootTarget boot;          // what boot code is fitted to
    };
    // Card type, number of components meant for the port, and every one of them validated
    // (codes 4, 12, 14).
    void ValidateAndCount(const Target& target);
    // The same once the NVRAM's subsystem ids are known: compatibility, card type, count and
    // validation.
    void ValidateForAdapter(const Target& target, uint16_t ssdid, uint16_t ssvid);
    unsigned CountImagesForCardType(unsigned short cardType, uint8_t hwRev);
    unsigned ValidateImageComponents(unsigned short cardType, uint8_t hwRev);
    unsigned FlashImageComponents(unsigned short cardType, uint8_t hwRev);
    unsigned CompareImageComponents(unsigned short cardType, uint8_t hwRev);
    // /SIS: every component into its own file under `folder` (OutputDir() when not given).
    void SaveImageComponents();
    void SaveImageComponents(const std::string& folder);

    // /SIL and /SIC on the current port.
    void WriteToFlash(const Target& target);
    void Compare(const Target& target);
    // Writes the MBI version into keyword "V9" of every valid VPD of the adapter.
    void UpdateVersionInVpd();

    // The folder of /SIS: the base name of the file without its extension.
    const std::string& OutputDir() const { return m_outputDir; }
    // Where the components are being saved.
    const std::string& SaveDir() const { return m_saveDir; }
    const ILT_Header_t& Header() const { return header; }

    CBuffer img;
    uint32_t img_size = 0;
    std::string mbi_name;
    uint32_t totalImages = 0;
    ILT_Header_t header{};
    int16_t cardType = -1;
    EAdapterType family = eAdapter_Undef;
    CBootTarget bootTarget; // set by ValidateAndCount

private:
    CMbiComponent* CreateImgComponent(const ILT_Region_t& region);
    bool ValidateImage(const ILT_Region_t& region);
    bool FlashImage(const ILT_Region_t& region);
    bool CompareImage(const ILT_Region_t& region);
    void SaveImage(const ILT_Region_t& region);
    unsigned RegionCount() const;
    // Calls f for region entries 0 .. numOfEntries - 2 in order until it returns false.
    void ForEachRegion(const std::function<bool(const ILT_Region_t&)>& f) const;
    std::string m_outputDir;
    std::string m_saveDir;
};

// Writes the MBI version into the VPD of one region and port when that VPD is valid.
void UpdateMBIversionInVpd(char region, char port);

// Command handlers.
void Option_LoadSuperImage();    // /SIL
void Option_CompareSuperImage(); // /SIC
void Option_SplitSuperImage();   // /SIS
