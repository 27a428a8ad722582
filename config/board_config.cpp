#include "config/board_config.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/family.h"
#include "base/hex.h"
#include "base/media_record.h"
#include "base/options.h"
#include "base/record.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr unsigned kCnaWords = kCnaBoardConfigSize / 4;
constexpr unsigned kVesnaFcHeadWords = kVesnaFcSerdesOffset / 4;
constexpr uint32_t kSerdesChecksumOffset = kVesnaFcSerdesOffset + offsetof(CFcSerdesHeader_t, Checksum);

// The 32-bit checksum at `offset` that makes the `words` words from `start` sum to zero.
void SealWords(char* buf, unsigned offset, unsigned start, uint64_t words) {
    ::UpdateChecksum(buf, offset, start, static_cast<unsigned>(start + 4 * words - 1), nCHECKSUM32, false);
}

} // namespace

// ---- CNA board configuration ----

void CheckCnaBoardConfigRegion() {
    const uint32_t size = g_flt.GetRegionSize(eRegion_BoardConfig);
    if (size != kCnaBoardConfigSize)
        ThrowErr(eExit_FlashContents, "Board Config region size 0x%X differs from the table size 0x%X", size,
                 kCnaBoardConfigSize);
}

uint32_t CCNABoardConfig::Sum() const {
    return CalcChksum32(Bytes(), kCnaWords);
}

void CCNABoardConfig::Seal() {
    checksum = 0;
    checksum = 0u - Sum();
}

bool CCNABoardConfig::IsValid() const {
    // An erased or zeroed table would pass the signature (0) and the sum (0) alone.
    if (IsMemByte(Bytes(), '\xFF', kCnaBoardConfigSize) || IsMemByte(Bytes(), 0, kCnaBoardConfigSize)) {
        DebPrt(1, " *** Invalid CNA Board Config *** ");
        return false;
    }
    if (signature != kCnaBoardConfigSignature && signature != 0) {
        DebPrt(1, " *** Invalid FC Board Config signature [%08X] *** ", signature);
        return false;
    }
    const uint32_t sum = Sum();
    if (sum != 0) {
        DebPrt(1, " *** Invalid CNA Board Config checksum [%08X] *** ", sum);
        return false;
    }
    return true;
}

void CCNABoardConfig::ReadFromFlash(bool verify) {
    CheckCnaBoardConfigRegion();
    g_FlashMgr->Read(Bytes(), g_flt.GetRegionOffset(eRegion_BoardConfig), kCnaBoardConfigSize);
    if (verify && !IsValid())
        ThrowErr(eExit_FlashContents, "Brd Cfg Data is corrupt [%08X].  chksum:  [%08X]", Sum(), checksum);
}

void CCNABoardConfig::WriteToFlash() const {
    CheckCnaBoardConfigRegion();
    g_FlashMgr->Write(Bytes(), g_flt.GetRegionOffset(eRegion_BoardConfig), kCnaBoardConfigSize);
}

namespace {

// Entry `k` receives the base address with its last byte + add (modulo 256, no carry), bytes
// reversed as the entries store them.
void SetMacEntry(CCNABoardConfig* cfg, unsigned k, const unsigned char* base, unsigned add) {
    CCNAMacEntry_t& entry = cfg->MACs[k];
    for (unsigned i = 0; i < 5; i++)
        entry.mac[5 - i] = base[i];
    entry.mac[0] = static_cast<uint8_t>(base[5] + add);
    entry.pad[0] = entry.pad[1] = 0;
    const unsigned char sent[6] = {entry.mac[5], entry.mac[4], entry.mac[3],
                                   entry.mac[2], entry.mac[1], entry.mac[0]};
    RecordNoteHex(eRecNote_Mac, sent, 6);
}

} // namespace

void AssignMacAddresses(CCNABoardConfig* cfg, const unsigned char* MAC, unsigned bus_offset) {
    // Port 0 owns the even entries (base + 0..7), port 1 the odd ones (base + 8..15).
    for (unsigned k = 0; k < kCnaMacEntries; k++)
        SetMacEntry(cfg, k, MAC, bus_offset + k / 2 + (k % 2 != 0 ? 8 : 0));
}

void AssignMacAddressesQuad(CCNABoardConfig* cfg, const unsigned char* MAC, unsigned bus_offset) {
    SetMacEntry(cfg, 0, MAC, bus_offset);
    SetMacEntry(cfg, 1, MAC, bus_offset + 1);
}

void PrintMacAddresses(const CCNABoardConfig* cfg, unsigned port) {
    for (unsigned i = 0; i < 8; i++) {
        const unsigned e = 2 * i + (port & 1);
        const uint8_t* m = cfg->MACs[e].mac;
        char label[12];
        snprintf(label, sizeof label, "MAC-%u", e);
        PrtInfo(" %-6s : %02X:%02X:%02X:%02X:%02X:%02X", label, m[5], m[4], m[3], m[2], m[1], m[0]);
    }
}

CCNABoardConfigDatFile::CCNABoardConfigDatFile() : CHexDatFile(0, DatType_Brd_Config) {}

void CCNABoardConfigDatFile::Read(const char* file_name, unsigned psize) {
    if (psize < kCnaBoardConfigSize)
        ThrowErr(eExit_Internal, "Board Config buffer 0x%X is below the table size 0x%X", psize,
                 kCnaBoardConfigSize);
    CHexDatFile::Read(file_name, psize);
    if (Config()->checksum != 0) {
        PrtInfo("File already contains a checksum.");
        Config()->checksum = 0;
    }
}

void CCNABoardConfigDatFile::AssignMacsAndSeal(const unsigned char* baseMac, int quadIndex) {
    if (quadIndex > 1) ThrowErr(eExit_Adapter, "Too many adapters for Quad Port mode");
    if (quadIndex >= 0)
        AssignMacAddressesQuad(Config(), baseMac, 2 * static_cast<unsigned>(quadIndex));
    else
        AssignMacAddresses(Config(), baseMac, 0);
    Config()->Seal();
    PrintMacAddresses(Config(), 0);
    PrintMacAddresses(Config(), 1);
}

void CCNABoardConfigDatFile::Update(const char* file_name, unsigned psize) {
    const APtr<CCNABoardConfig> flash(new CCNABoardConfig);
    flash->ReadFromFlash(false);
    if (!flash->IsValid())
        ThrowErr(eExit_FlashContents, "Board Config Data is corrupt. Checksum: [%08X]", flash->Sum());
    const CInputFileScope scope(file_name);
    Read(file_name, psize);
    CCNABoardConfig* cfg = Config();
    if (!options.override && memcmp(cfg->SSIDs, flash->SSIDs, 4 * sizeof(uint32_t)) != 0)
        ThrowErr(eExit_Validation, "SSID mismatch. Incorrect Brd Config for this adapter");
    // The board keeps its addresses.
    memcpy(cfg->MACs, flash->MACs, sizeof cfg->MACs);
    cfg->Seal();
    PrintMacAddresses(cfg, 0);
    PrintMacAddresses(cfg, 1);
}

CDatFile* CreateCNABoardConfigHandler() {
    if (!CurrentFamily().cna) ErrorNotImplemented();
    return new CCNABoardConfigDatFile();
}

bool IsCNABoardCfgValid() {
    if (!CurrentFamily().cna) return false;
    const APtr<CCNABoardConfig> cfg(new CCNABoardConfig);
    cfg->ReadFromFlash(false);
    return cfg->IsValid();
}

// ---- FC board configuration, 64xx/42xx layout ----

uint64_t VesnaSerdesBlockSize(const CFcSerdesHeader_t& hdr) {
    const uint64_t entries =
        (static_cast<uint64_t>(hdr.entrySize) + 1) * (static_cast<uint64_t>(hdr.noOfSerdesEntries) + 1) * 4;
    return hdr.fun1offset == 0xFFFF ? entries + 276 : 2 * entries + 532;
}

bool CVesnaFcBoardConfig::IsValid() const {
    if (signature != kVesnaFcBoardConfigSignature) {
        DebPrt(10, " *** Invalid FC Board Config signature *** ");
        return false;
    }
    if (memcmp(FC_Serdes_hdr.flashValid, kVesnaFcSerdesSignature, 4) != 0) {
        DebPrt(10, " *** Invalid FC Board Config Serdes signature *** ");
        return false;
    }
    // The table's two checksummed parts: bytes 0..2047 and the serdes block its header sizes.
    // The bytes after the serdes block are not part of the table (a load leaves them erased).
    const uint64_t serdes = VesnaSerdesBlockSize(FC_Serdes_hdr);
    if (serdes > kVesnaFcBoardConfigSize - kVesnaFcSerdesOffset ||
        CalcChksum32(Bytes(), kVesnaFcHeadWords) != 0 ||
        CalcChksum32(Bytes() + kVesnaFcSerdesOffset, static_cast<unsigned>(serdes / 4)) != 0) {
        DebPrt(10, " *** Invalid FC Board Config checksum *** ");
        return false;
    }
    return true;
}

void CVesnaFcBoardConfigDatFile::Read(const char* file_name, unsigned psize) {
    if (psize < kVesnaFcBoardConfigSize)
        ThrowErr(eExit_Internal, "FC Board Config buffer 0x%X is below the table size 0x%X", psize,
                 kVesnaFcBoardConfigSize);
    const CInputFileScope scope(file_name);
    CHexDatFile::Read(file_name, psize);
    CVesnaFcBoardConfig* cfg = reinterpret_cast<CVesnaFcBoardConfig*>(buffer.get());
    const CFcSerdesHeader_t& hdr = cfg->FC_Serdes_hdr;
    if (cfg->signature != kVesnaFcBoardConfigSignature)
        ThrowErr(eExit_Validation, "Invalid FC Board Config signature");
    if (memcmp(hdr.flashValid, kVesnaFcSerdesSignature, 4) != 0)
        ThrowErr(eExit_Validation, "Invalid FC Board Config Serdes signature");
    PrtInfo("FC Board Config Table Version: %d.%d.%d.%d", cfg->version[0], cfg->version[1], cfg->version[2],
            cfg->version[3]);
    PrtInfo("FC Serdes Version: %d.%d", hdr.majorVersion, hdr.minorVersion);
    SealWords(buffer, offsetof(CVesnaFcBoardConfig, checksum), 0, kVesnaFcHeadWords);

    const uint64_t serdes = VesnaSerdesBlockSize(hdr);
    const long fileSerdes = static_cast<long>(DataSize()) - static_cast<long>(kVesnaFcSerdesOffset);
    if (serdes != static_cast<uint64_t>(fileSerdes))
        ThrowErr(eExit_Validation, "Invalid FC Serdes length. File:(%li) vs Comp:(%li)", fileSerdes,
                 static_cast<long>(serdes));
    // The region has room past the table, but the table ends at its own size: a serdes block
    // reaching beyond it would be written and then never be valid in flash.
    if (serdes > kVesnaFcBoardConfigSize - kVesnaFcSerdesOffset)
        ThrowErr(eExit_Validation, "Invalid FC Serdes length. File:(%li) exceeds the table's room of (%li)",
                 fileSerdes, static_cast<long>(kVesnaFcBoardConfigSize - kVesnaFcSerdesOffset));
    if (hdr.fun1offset != 0xFFFF) {
        const auto required =
            static_cast<uint16_t>(((hdr.entrySize + 1u) * (hdr.noOfSerdesEntries + 1u) + 69u) * 4u);
        if (hdr.fun1offset != required)
            ThrowErr(eExit_Validation, "Invalid Function 1 offset (%04X)", hdr.fun1offset);
    }
    SealWords(buffer, kSerdesChecksumOffset, kVesnaFcSerdesOffset, serdes / 4);
}

// ---- FC board configuration, 47xx layout ----

bool CTannerFcBoardConfig::IsValid() const {
    if (!VerifyTannerFlashData(Bytes(), kTannerFcBoardConfigSize, kTannerFcBoardConfigSignature1)) {
        DebPrt(10, " *** Invalid FC Board Config data in flash (1) *** ");
        return false;
    }
    const uint32_t second = 4 * header1.length; // within the table: checked above
    if (!VerifyTannerFlashData(Bytes() + second, kTannerFcBoardConfigSize - second,
                               kTannerFcBoardConfigSignature2)) {
        DebPrt(10, " *** Invalid FC Board Config data in flash (2) *** ");
        return false;
    }
    return true;
}

void CTannerFcBoardConfigDatFile::Read(const char* file_name, unsigned psize) {
    const CInputFileScope scope(file_name);
    CHexDatFile::Read(file_name, psize);
    // Both tables lie within the 65536 bytes that the check of the table in flash reads, however
    // large the region is: a longer table would be written and then never be valid there.
    const unsigned room = std::min<unsigned>(psize, kTannerFcBoardConfigSize);
    // The second table follows the first; a space too small for its header is refused by the
    // header check without reading past the buffer.
    static constexpr struct {
        uint32_t signature;
        EDatFileType type;
    } s_tables[] = {{kTannerFcBoardConfigSignature1, DatType_FC_Brd_Cfg},
                    {kTannerFcBoardConfigSignature2, DatType_FC_BrdCfg_Serdes}};
    uint32_t at = 0;
    for (unsigned i = 0; i < 2; i++) {
        char* table = buffer + at;
        if (!VerifyTannerDataHeader(table, room - at, s_tables[i].signature, s_tables[i].type))
            ThrowErr(eExit_Validation, "Invalid FC Board Config data (%u)", i + 1);
        CTannerDatHeader h;
        ReadRecord(table, room - at, 0, h); // whole: checked above
        PutLEndian4(table + offsetof(CTannerDatHeader, checksum), 0);
        SealWords(table, offsetof(CTannerDatHeader, checksum), 0, h.length);
        at += 4 * h.length;
    }
}

// ---- FC board configuration, by layout ----

namespace {

template <class Table> bool IsValidTable(const char* bytes) {
    return reinterpret_cast<const Table*>(bytes)->IsValid();
}

template <class Reader> CDatFile* CreateReader() {
    return new Reader();
}

// One layout of the FC board configuration: the bytes of the table at the start of region 0xBA,
// its validity test and its dat reader.
struct SFcBoardConfigLayout {
    uint32_t size;
    bool (*isValid)(const char* table);
    CDatFile* (*createReader)();
};

constexpr SFcBoardConfigLayout s_vesnaFcLayout = {kVesnaFcBoardConfigSize, IsValidTable<CVesnaFcBoardConfig>,
                                                  CreateReader<CVesnaFcBoardConfigDatFile>};
constexpr SFcBoardConfigLayout s_tannerFcLayout = {
    kTannerFcBoardConfigSize, IsValidTable<CTannerFcBoardConfig>, CreateReader<CTannerFcBoardConfigDatFile>};

// The layout of the adapter's family; null for a family without one.
const SFcBoardConfigLayout* FcBoardConfigLayout() {
    switch (CurrentFamily().fcBoardConfig) {
    case eDatReader_Vesna:
        return &s_vesnaFcLayout;
    case eDatReader_Tanner:
        return &s_tannerFcLayout;
    case eDatReader_None:
        break;
    }
    return nullptr;
}

} // namespace

CDatFile* CreateFcBoardConfigHandler() {
    const SFcBoardConfigLayout* layout = FcBoardConfigLayout();
    if (layout == nullptr) ErrorNotImplemented();
    return layout->createReader();
}

bool IsFcBoardCfgValid() {
    const SFcBoardConfigLayout* layout = FcBoardConfigLayout();
    if (layout == nullptr) return false;
    CBuffer table(layout->size);
    g_FlashMgr->Read(table, g_flt.GetRegionOffset(eRegion_FcBoardConfig), layout->size);
    return layout->isValid(table);
}
