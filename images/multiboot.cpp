/*
 * Parses a multiboot image held in memory and runs per-region component operations over it. The
 * layout is a 32-byte header, the region entries, a timestamp entry, then card-type lists of PCI
 * IDs. The constructor reads the whole file, and CheckILTheader proves that every table and list
 * lies inside it, so later ReadRecord calls stay in bounds. ValidateForAdapter stores the boot
 * target that CreateImgComponent gives every later component, finds the card type from the lists,
 * and validates each region meant for that card type and hardware revision. Flash, compare and
 * save walk the region entries in file order, making one short-lived component per region.
 */
#include "images/multiboot.h"

#include "base/console.h"
#include "base/family.h"
#include "base/file.h"
#include "base/names.h"
#include "base/options.h"
#include "base/progress.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "identity/vpd.h"
#include "images/component.h"

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr uint32_t kMinMbiSize = 512;
constexpr uint32_t kEntrySize = 32; // header, region entries and timestamp entry alike

// Offset of the card-type list header: after the header, the region entries and the timestamp.
uint64_t CardListHeaderOffset(const ILT_Header_t& h) {
    // numOfEntries counts the region entries plus the timestamp entry. With 5, four regions sit at
    // 32 to 128, the timestamp at 160 and the list header at 192. The 64-bit arithmetic keeps a
    // large count from wrapping.
    return kEntrySize * (static_cast<uint64_t>(h.numOfEntries) + 1);
}

bool ReadHeader(const char* img, uint32_t size, ILT_Header_t& h) {
    return ReadRecord(img, size, 0, h);
}

// Size of list `list` with its entries, in bytes.
uint64_t ListBytes(const ILT_CardTypeList_t& list) {
    // 64-bit so a large noEntriesInList cannot wrap before RangeFits tests it.
    return sizeof(ILT_CardTypeList_t) +
           sizeof(ILT_CardTypeList_Entry_t) * static_cast<uint64_t>(list.noEntriesInList);
}

// Walks the card-type lists in file order, calling f(list, number of lists, offset of the list's
// first entry) until f returns true. False when the list header or a list reaches past the buffer.
template <typename F> bool WalkLists(const char* img, uint32_t size, F f) {
    ILT_Header_t h;
    ILT_CardType_Header_t lists;
    if (!ReadHeader(img, size, h) || !ReadRecord(img, size, CardListHeaderOffset(h), lists)) return false;
    uint64_t at = CardListHeaderOffset(h) + sizeof lists;
    for (unsigned i = 0; i < lists.noCardTypeList; i++) {
        ILT_CardTypeList_t list;
        // A list is used only when all of its entries lie inside the buffer, so the entry reads of
        // the callers stay within the file.
        if (!ReadRecord(img, size, at, list) || !RangeFits(size, at, ListBytes(list))) return false;
        if (f(list, lists.noCardTypeList, at + sizeof list)) return true;
        at += ListBytes(list);
    }
    // True both when f stopped the walk and when every list was visited.
    return true;
}

// Calls f(list, number of lists, entry) for every entry of every list in file order until f
// returns true.
template <typename F> void ForEachListEntry(const char* img, uint32_t size, F f) {
    // The walk's result is dropped here; a list that does not fit simply ends the iteration.
    WalkLists(img, size, [&](const ILT_CardTypeList_t& list, unsigned lists, uint64_t first) {
        DebPrt(99, " MBI List Type : %X  No-Of-Ent : %X", list.listForCardType, list.noEntriesInList);
        for (unsigned e = 0; e < list.noEntriesInList; e++) {
            ILT_CardTypeList_Entry_t entry;
            if (ReadRecord(img, size, first + sizeof entry * static_cast<uint64_t>(e), entry) &&
                f(list, lists, entry))
                return true;
        }
        return false;
    });
}

// Filled by UpdateVersionInVpd and written into each VPD by UpdateMBIversionInVpd.
char s_MBIversion[16] = "";

// A region entry is meant for an adapter of this card type and hardware revision.
bool Meant(const ILT_Region_t& region, unsigned short cardType, uint8_t hwRev) {
    return CardTypeCompare(region.swapModeCardType, cardType) && HwRevCompare(hwRev, region.ChipRev);
}

} // namespace

// ---- The layout table -------------------------------------------------------------------------

bool GetCardListHeader(const char* img, uint32_t size, ILT_CardType_Header_t& out) {
    ILT_Header_t h;
    return ReadHeader(img, size, h) && ReadRecord(img, size, CardListHeaderOffset(h), out);
}

unsigned GetNumOfCardTypeList(const char* img, uint32_t size) {
    ILT_CardType_Header_t ch;
    return GetCardListHeader(img, size, ch) ? ch.noCardTypeList : 0;
}

uint32_t GetCardTypeListByIndex(const char* img, uint32_t size, unsigned index) {
    uint32_t found = 0;
    unsigned i = 0;
    WalkLists(img, size, [&](const ILT_CardTypeList_t&, unsigned, uint64_t first) {
        // Counts lists in file order, and for the wanted one steps back from its first entry to
        // the list's own offset. The result stays 0 when index is past the last list; 0 cannot be
        // a list offset, because the header is there.
        if (i++ != index) return false;
        found = static_cast<uint32_t>(first - sizeof(ILT_CardTypeList_t));
        return true;
    });
    return found;
}

bool GetRegionByIndex(const char* img, uint32_t size, unsigned index, ILT_Region_t& out) {
    ILT_Header_t h;
    // Rejects the timestamp entry. With numOfEntries 5, indexes 0 to 3 are regions and index 4
    // fails.
    if (!ReadHeader(img, size, h) || index + 1u >= h.numOfEntries) return false;
    return ReadRecord(img, size, kEntrySize + kEntrySize * static_cast<uint64_t>(index), out);
}

bool SignatureCompare(const ILT_CardTypeList_Entry_t& e, uint16_t vid, uint16_t did, uint16_t ssdid,
                      uint16_t ssvid) {
    // A subsystem field of 0xFFFF in the entry matches any subsystem ID; vendor and device IDs
    // must match exactly.
    return e.deviceID == did && e.vendorID == vid && (e.subSystemDID == 0xFFFF || e.subSystemDID == ssdid) &&
           (e.subSystemVID == 0xFFFF || e.subSystemVID == ssvid);
}

int GetMyCardTypeFromCardList(const char* img, uint32_t size, uint16_t vid, uint16_t did, uint16_t ssdid,
                              uint16_t ssvid) {
    DebPrt(99, " GetMyCardTypeFromCardList  DID: %04X  VID: %04X", ssdid, ssvid);
    int cardType = -1;
    ForEachListEntry(
        img, size, [&](const ILT_CardTypeList_t& list, unsigned lists, const ILT_CardTypeList_Entry_t& e) {
            // A compatibility list assigns a card type only when it is the only list.
            if ((list.listForCardType != 0 || lists == 1) && SignatureCompare(e, vid, did, ssdid, ssvid)) {
                // List type 0 is the compatibility list. The first matching entry in file order
                // decides, and -1 remains when none matches.
                cardType = list.listForCardType;
                return true;
            }
            return false;
        });
    DebPrt(99, " MBI My Card Type : %X ", cardType);
    return cardType;
}

bool IsInCompatibilityList(const char* img, uint32_t size, uint16_t vid, uint16_t did, uint16_t ssdid,
                           uint16_t ssvid) {
    bool found = false;
    ForEachListEntry(img, size,
                     [&](const ILT_CardTypeList_t& list, unsigned, const ILT_CardTypeList_Entry_t& e) {
                         // found is overwritten for each entry, so it ends true only when the walk
                         // stops at a match.
                         found = list.listForCardType == 0 && SignatureCompare(e, vid, did, ssdid, ssvid);
                         return found;
                     });
    return found;
}

bool CardTypeCompare(uint16_t mask, uint16_t cardType) {
    // Bit 15 takes no part. A mask with no low bits matches every card type; otherwise one shared
    // bit is enough, so mask 0x0006 matches card type 0x0004 but not 0x0001.
    return (mask & 0x7FFF) == 0 || (mask & cardType & 0x7FFF) != 0;
}

bool HwRevCompare(uint8_t hwRev, uint8_t chipRev) {
    // Chip revision 0 in a region entry matches every hardware revision.
    return chipRev == 0 || chipRev == hwRev;
}

// ---- The image --------------------------------------------------------------------------------

namespace {
// The folder of /SIS: the file's base name without its extension, so that the folders of the
// input's path play no part in where the components go.
std::string OutputDirFor(const char* fileName) {
    // Only '/' is taken as a path separator.
    const char* slash = strrchr(fileName, '/');
    return GetFilenameWithoutExtension(slash != nullptr ? slash + 1 : fileName);
}
} // namespace

CMultibootImage::CMultibootImage(const char* fileName, uint32_t flashSize, EAdapterType fam)
    : mbi_name(fileName), family(fam), m_outputDir(OutputDirFor(fileName)) {
    const CInputFileScope scope(fileName);
    CBinaryFile file;
    file.Open(fileName, "rb");
    const uint64_t size = file.FileSize();
    file.Close();
    // The size is tested before the 32-bit casts below, so a file at or beyond the flash size
    // never reaches them.
    if (size < kMinMbiSize || size >= flashSize)
        ThrowErr(eExit_InputFormat, "Invalid MBI image size %llu bytes: %s",
                 static_cast<unsigned long long>(size), fileName);
    file.Read(fileName, static_cast<uint32_t>(size));
    // A short read would leave part of the buffer unfilled, so the image is refused rather than
    // parsed.
    if (file.SizeRead() != size)
        ThrowErr(eExit_InputFormat, "Invalid MBI image size %u bytes: %s", file.SizeRead(), fileName);
    img = std::move(file.buffer);
    img_size = static_cast<uint32_t>(size);
    // The result is not needed, because a file of at least 512 bytes holds the 32-byte header;
    // IsImageValid then judges its contents.
    ReadHeader(img, img_size, header);
    if (!IsImageValid()) ThrowErr(eExit_Validation, "Invalid MBI image file: %s", fileName);
}

bool CMultibootImage::IsImageValid() {
    if (CheckILTheader()) return true;
    PrtErr("Multiboot Image Layout Table verification failed");
    return false;
}

bool CMultibootImage::CheckILTheader() {
    if (!header.HasSignature()) {
        char sig[5] = {};
        memcpy(sig, header.signature, 4);
        PrtErr("Signature Match Failed (%s)!", sig);
        return false;
    }
    if (header.cardListExists == 0) {
        PrtErr("Card Type List not present!");
        return false;
    }
    // Table versions 0 through 3 are taken.
    if (header.tableVersion >= 4) {
        PrtErr("Version %d of the image ILT is not supported!", header.tableVersion);
        return false;
    }
    // The entries, the timestamp, the card-type list header and every list lie inside the file,
    // so that nothing read from the table later can reach past it.
    const bool inside =
        header.numOfEntries != 0 &&
        WalkLists(img, img_size, [](const ILT_CardTypeList_t&, unsigned, uint64_t) { return false; });
    if (!inside) {
        PrtErr("Image Layout Table of %u entries does not fit in the file of %u bytes", header.numOfEntries,
               img_size);
        return false;
    }
    // The global revision is set only once the table passes; UpdateVersionInVpd formats it later.
    g_revision.mb[0] = header.versionMajor;
    g_revision.mb[1] = header.versionMinor;
    g_revision.mb[2] = header.versionSubMinor;
    DebPrt(1, "Multiflash Image version %d.%02d.%02d ", header.versionMajor, header.versionMinor,
           header.versionSubMinor);
    return true;
}

unsigned CMultibootImage::RegionCount() const {
    return header.numOfEntries == 0 ? 0 : header.numOfEntries - 1u;
}

CMbiComponent* CMultibootImage::CreateImgComponent(const ILT_Region_t& region) {
    return ::CreateImgComponent(this, region, family, bootTarget);
}

void CMultibootImage::ValidateForAdapter(const Target& target, uint16_t ssdid, uint16_t ssvid) {
    // Stored first, because every component made from here on, including those validated below, is
    // fitted to it.
    bootTarget = target.boot;
    if (!IsInCompatibilityList(img, img_size, target.vid, target.did, ssdid, ssvid))
        ThrowErr(eExit_FlashContents,
                 "Multiboot Image not compatible with this adapter. DID:%04X VID:%04X SSDID:%04X SSVID:%04X",
                 target.did, target.vid, ssdid, ssvid);
    cardType = GetMyCardTypeFromCardList(img, img_size, target.vid, target.did, ssdid, ssvid);
    if (cardType < 0) ThrowErr(eExit_FlashContents, "Failed to dertermine Card Type.");
    totalImages = CountImagesForCardType(static_cast<unsigned short>(cardType), target.hwRev);
    DebPrt(99, "Total MBI images for card type [%04X] is %u ", static_cast<unsigned>(cardType), totalImages);
    // Every region meant for the card type must validate, so one failure makes the counts differ.
    // Component exceptions are not caught here and end the call.
    if (ValidateImageComponents(static_cast<unsigned short>(cardType), target.hwRev) != totalImages)
        ThrowErr(eExit_Validation, "Could not Validate all Images.");
}

void CMultibootImage::ForEachRegion(const std::function<bool(const ILT_Region_t&)>& f) const {
    ILT_Region_t region;
    // Stops at the first region that cannot be read, or when f returns false.
    for (unsigned i = 0; i < RegionCount() && GetRegionByIndex(img, img_size, i, region); i++)
        if (!f(region)) return;
}

namespace {
// Runs one component's operation; a failure is printed and counts as not done, so that the
// other components still get theirs.
template <typename F> bool Guarded(F f) {
    // Only CTarnFlashException is caught; any other exception passes through.
    try {
        return f();
    } catch (const CTarnFlashException& e) {
        PrtErr("%s", e.m_message.c_str());
        return false;
    }
}
} // namespace

unsigned CMultibootImage::CountImagesForCardType(unsigned short type, uint8_t hwRev) {
    unsigned n = 0;
    ForEachRegion([&](const ILT_Region_t& region) {
        n += Meant(region, type, hwRev);
        return true;
    });
    return n;
}

unsigned CMultibootImage::ValidateImageComponents(unsigned short type, uint8_t hwRev) {
    unsigned n = 0;
    ForEachRegion([&](const ILT_Region_t& region) {
        // Short-circuit evaluation means regions not meant for the card are never built.
        n += Meant(region, type, hwRev) && ValidateImage(region);
        return true;
    });
    return n;
}

namespace {
// How many flash bytes writing the component's region takes (0 for a region the layout lacks,
// whose component fails on its own).
uint64_t RegionFlashBytes(const ILT_Region_t& region) {
    CFltEntry e;
    const uint8_t code = static_cast<uint8_t>(region.regionType);
    // The FLT lookup uses the low 8 bits of regionType.
    return CFltTable::SearchRegionInFLT(g_flt.m_flt_table, g_flt.m_flt_size, code, &e) ? e.size : 0;
}
} // namespace

unsigned CMultibootImage::FlashImageComponents(unsigned short type, uint8_t hwRev) {
    // The components are written one flash request each, a whole region per component; on a
    // terminal they show as one bar over the regions meant for this card.
    uint64_t total = 0;
    // This first pass sums the flash bytes, so the bar knows its total before anything is written.
    ForEachRegion([&](const ILT_Region_t& region) {
        if (Meant(region, type, hwRev)) total += RegionFlashBytes(region);
        return true;
    });
    CProgressScope bar(total > kFlashProgressMinSize ? ConsoleProgress() : NoProgress(), "Writing flash",
                       total);
    unsigned n = 0;
    ForEachRegion([&](const ILT_Region_t& region) {
        if (!Meant(region, type, hwRev)) return true;
        n += Guarded([&] { return FlashImage(region); });
        // The bar advances even when the component failed, so it still reaches the total.
        bar.Advance(RegionFlashBytes(region));
        return true;
    });
    return n;
}

unsigned CMultibootImage::CompareImageComponents(unsigned short type, uint8_t hwRev) {
    unsigned n = 0;
    ForEachRegion([&](const ILT_Region_t& region) {
        if (!Meant(region, type, hwRev)) return true;
        bool differs = false;
        // A component whose comparison throws counts as not equal, but differs stays false, so the
        // walk goes on.
        n += Guarded([&] {
            differs = !CompareImage(region);
            return !differs;
        });
        // The first component that differs ends the comparison.
        if (differs) DebPrt(1, "Failed comparing: %s", GetRegionName(region.regionType));
        return !differs;
    });
    return n;
}

bool CMultibootImage::ValidateImage(const ILT_Region_t& region) {
    APtr<CMbiComponent> c(CreateImgComponent(region));
    if (!c) return false;
    // Region entry checksums are tested from table version 3 on. A failure leaves TestChecksum as
    // its own error rather than as a false return.
    if (header.tableVersion > 2) c->TestChecksum();
    if (!c->Validate()) return false;
    c->PrintVersion();
    return true;
}

bool CMultibootImage::FlashImage(const ILT_Region_t& region) {
    APtr<CMbiComponent> c(CreateImgComponent(region));
    if (!c) return false;
    // Write errors arrive as exceptions, which FlashImageComponents catches per region, so
    // reaching this return means the write finished.
    c->WriteToFlash();
    return true;
}

bool CMultibootImage::CompareImage(const ILT_Region_t& region) {
    APtr<CMbiComponent> c(CreateImgComponent(region));
    // A region with no component class compares as different.
    return c && c->Compare();
}

void CMultibootImage::SaveImage(const ILT_Region_t& region) {
    APtr<CMbiComponent> c(CreateImgComponent(region));
    // A region of unknown type is skipped, and the others are still saved.
    if (!c) return;
    c->PrintVersion();
    c->SaveToFile();
}

void CMultibootImage::SaveImageComponents() {
    SaveImageComponents(m_outputDir);
}

void CMultibootImage::SaveImageComponents(const std::string& folder) {
    // Stored before the walk, so the folder is in place while each component saves.
    m_saveDir = folder;
    ForEachRegion([&](const ILT_Region_t& region) {
        SaveImage(region);
        return true;
    });
}

void CMultibootImage::UpdateVersionInVpd() {
    // Each part takes at least two digits, so 1.2.3 gives "010203". snprintf keeps the result
    // within the 16 bytes.
    snprintf(s_MBIversion, sizeof s_MBIversion, "%02u%02u%02u", g_revision.mb[0], g_revision.mb[1],
             g_revision.mb[2]);
    // Ports 0 and 1 of the FC VPD always get the version. 47xx cards add ports 2 and 3; CNA cards
    // add FCoE ports 0 and 1 and the NIC VPD.
    UpdateMBIversionInVpd(static_cast<char>(eRegion_FcVpd0), 0);
    UpdateMBIversionInVpd(static_cast<char>(eRegion_FcVpd0), 1);
    if (Family(family).card47xx) {
        UpdateMBIversionInVpd(static_cast<char>(eRegion_FcVpd0), 2);
        UpdateMBIversionInVpd(static_cast<char>(eRegion_FcVpd0), 3);
    } else if (Family(family).cna) {
        UpdateMBIversionInVpd(static_cast<char>(eRegion_FcoeVpd0), 0);
        UpdateMBIversionInVpd(static_cast<char>(eRegion_FcoeVpd0), 1);
        UpdateMBIversionInVpd(static_cast<char>(eRegion_NicVpd), 0);
    }
}

void UpdateMBIversionInVpd(char region, char port) {
    const uint8_t rgn = static_cast<uint8_t>(region);
    const unsigned prt = static_cast<uint8_t>(port);
    DebPrt(99, " UpdateMBIversionInVpd rgn: %02X  port: %02X", rgn, prt);
    // A port without a valid VPD in flash is skipped without a message.
    if (!IsVpdInFlashValid(rgn, prt)) return;
    CVpdDataFile vpd;
    vpd.ReadFromFlash(rgn, prt);
    // The VPD is written back only when V9 could be set; otherwise the flash keeps its contents.
    if (!vpd.SetValue("V9", s_MBIversion)) {
        PrtWarn("%s VPD of port %u has no room for the Multiboot version", VpdTypeStr(region), prt);
        return;
    }
    vpd.WriteToFlash(rgn, prt);
}

// ---- /SIS -------------------------------------------------------------------------------------

void Option_SplitSuperImage() {
    const char* fileName = GetInpFileName();
    CMultibootImage mbi(fileName, g_FlashMgr->TotalSize(), options.adapterType);
    // dir points into the string that mbi holds, so it stays valid while mbi lives in this
    // function.
    const char* dir = mbi.OutputDir().c_str();
    if (CheckDirectoryExist(dir)) ThrowErr(eExit_FileOpen, "Output directory: %s already exists", dir);
    // The components go into a temporary folder that takes the folder's name once all are saved.
    CTempDirectory folder(dir);
    {
        const CInputFileScope scope(fileName); // a component may be refused while it is saved
        mbi.SaveImageComponents(folder.Name());
    }
    // Reached only when every save returned; SaveImage skips regions of unknown type instead of
    // failing.
    folder.Commit();
}
