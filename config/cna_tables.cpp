// The CNA table commands: one row per table, one load, save and compare over a row, and the
// steps particular to a table beside its row.
#include "config/cna_tables.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/enum_table.h"
#include "base/family.h"
#include "base/hex.h"
#include "base/options.h"
#include "config/board_config.h"
#include "config/nvram.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "flash/whole_flash.h"
#include "identity/scanned_text.h"

#include <cstring>
#include <strings.h>

namespace {

// How much of a table a load writes or a compare covers.
enum class EExtent : uint8_t {
    Table,   // the table's size
    DataSize // the bytes the file described
};

// How a save writes the table back to text.
enum class ETemplateKind : uint8_t { Hex, Nvram };

constexpr uint32_t kJumpTableSize = 256;

// One table: where it lies, how it is read and completed, and how much a load writes and a
// compare covers.
struct CCnaTableRow {
    ECnaTable table;
    uint8_t region;       // the table starts at this region's offset
    uint8_t tannerRegion; // the region on the 47xx family, when it differs (else 0)
    uint32_t size;        // the table's size; 0: the region's size
    uint32_t tannerSize;  // the size on the 47xx family, when it differs (else 0)
    CDatFile* (*reader)();
    void (*finish)(CDatFile& dat); // generated values and checksums after reading, or null
    EExtent write;
    EExtent compare;
    const char* templateName; // read from the current directory; null: the parameter names it
    const char* saveFile;     // fixed output file of a save; null: the parameter names it
    ETemplateKind templateKind;
    uint8_t copyRegion; // a second copy of the table starts at this region's offset (else 0)
};

// ---- readers and the steps after reading ----

CDatFile* JumpTableReader() {
    return CreateHexDatFileHandler(CurrentFamily().jumpTableSignature, DatType_FJT);
}

CDatFile* IscsiParamsReader() {
    return new CNvramDatFile(DatType_iSCSI_Params);
}

CDatFile* IscsiFactoryDefaultsReader() {
    return new CVesnaHexDatFile(kSignature_iSCSI_FD, DatType_iSCSI_Fact_Default);
}

CDatFile* DefaultConfigReader() {
    return new CConfigurationDatFile(DatType_Default_Cfg);
}

CDatFile* ActiveConfigReader() {
    return new CConfigurationDatFile(DatType_Active_Cfg);
}

template <typename T> CDatFile* Reader() {
    return new T;
}

void UpdateTableChecksum(CDatFile& dat) {
    dat.UpdateChecksum();
}

void FinishIscsiParams(CDatFile& dat) {
    CBuffer& buf = dat.Buffer();
    if (buf.size < sizeof(iSCSI_Parameters_t))
        ThrowErr(eExit_Internal, "%s region of 0x%X bytes is too small", GetRegionName(eRegion_IscsiParams),
                 buf.size);
    FillIscsiParamsBlock(buf);
    SetTableChecksum(buf, buf.size - 2, buf.size, nCHECKSUM16, true);
}

void FinishIscsiFactoryDefaults(CDatFile& dat) {
    FillIscsiFactoryDefault(dat.Buffer());
    dat.UpdateChecksum();
}

// ---- the tables ----

using enum EExtent;
using enum ETemplateKind;

// clang-format off
constexpr CCnaTableRow s_CnaTables[] = {
    {eCna_FirmwareArea,         eRegion_FwPreloadArea,      0,                      sizeof(FWA_t),                   kFwaTannerSize,  CreateFwaFileHandler,           nullptr,                     Table,     DataSize,  nullptr,         "FWAREA.SAV",  Hex,    0},
    {eCna_JumpTable,            eRegion_FcPreloadJumpArea,  eRegion_MainJumpTable,  kJumpTableSize,                  0,               JumpTableReader,                UpdateTableChecksum,         DataSize,  DataSize,  "fjt.dat",       nullptr,       Hex,    0},
    {eCna_IscsiParams,          eRegion_IscsiParams,        0,                      0,                               0,               IscsiParamsReader,              FinishIscsiParams,           Table,     Table,     "iptmplt.dat",   nullptr,       Nvram,  eRegion_IscsiParamsBackup},
    {eCna_IscsiFactoryDefaults, eRegion_IscsiFactDefaults,  0,                      sizeof(iSCSI_Factory_Defaults),  0,               IscsiFactoryDefaultsReader,     FinishIscsiFactoryDefaults,  Table,     Table,     "iscsifd.dat",   nullptr,       Hex,    0},
    {eCna_EportConfig,          eRegion_EPortParams,        0,                      kEportTableSize,                 0,               Reader<CEportConfigDatFile>,    nullptr,                     Table,     DataSize,  "eportcfg.dat",  nullptr,       Hex,    0},
    {eCna_DefaultConfig,        eRegion_DefaultConfig,      0,                      kConfigTableSize,                0,               DefaultConfigReader,            nullptr,                     Table,     DataSize,  "dconfig.dat",   nullptr,       Hex,    0},
    {eCna_ActiveConfig,         eRegion_ActiveConfig,       0,                      kConfigTableSize,                0,               ActiveConfigReader,             nullptr,                     Table,     DataSize,  "aconfig.dat",   nullptr,       Hex,    0},
    {eCna_FeatureConfig,        eRegion_FeatureConfig,      0,                      sizeof(Feature_Config_Table),    0,               Reader<CFeatureConfigDatFile>,  nullptr,                     Table,     DataSize,  "fct.dat",       nullptr,       Hex,    0},
    {eCna_UserInfo,             eRegion_UserInfo,           0,                      sizeof(User_Info_t),             0,               Reader<CUserInfoDatFile>,       nullptr,                     Table,     DataSize,  "userinfo.dat",  nullptr,       Hex,    0},
};
// clang-format on

static_assert(RowsFollowEnum(s_CnaTables, &CCnaTableRow::table, eCna_Count),
              "s_CnaTables has one row per ECnaTable, in order");

// Where a table lies on the current adapter's flash.
struct CTablePlace {
    uint32_t offset;
    uint32_t size;
    uint32_t copyOffset; // valid when the row has a copy
};

CTablePlace Locate(const CCnaTableRow& row) {
    const bool card47xx = CurrentFamily().card47xx;
    const uint8_t region = card47xx && row.tannerRegion != 0 ? row.tannerRegion : row.region;
    uint32_t size = card47xx && row.tannerSize != 0 ? row.tannerSize : row.size;
    if (size == 0) size = g_flt.GetRegionSize(region);
    CTablePlace place{g_flt.GetRegionOffset(region), size, 0};
    if (row.copyRegion != 0) place.copyOffset = g_flt.GetRegionOffset(row.copyRegion);
    // A table may span several regions (the eport table does), never the end of the flash.
    const uint64_t flash = g_FlashMgr->TotalSize();
    if (place.offset + uint64_t{size} > flash ||
        (row.copyRegion != 0 && place.copyOffset + uint64_t{size} > flash))
        ThrowErr(eExit_Internal, "%s table of 0x%X bytes does not fit in the flash", GetRegionName(region),
                 size);
    return place;
}

// Reads the file into a table of the place's size and completes it as a load does.
APtr<CDatFile> BuildTable(const CCnaTableRow& row, const char* file, const CTablePlace& place) {
    APtr<CDatFile> dat(row.reader());
    dat->Read(file, place.size);
    if (row.finish != nullptr) row.finish(*dat);
    return dat;
}

uint32_t Extent(EExtent extent, CDatFile& dat, const CTablePlace& place) {
    return extent == Table ? place.size : dat.DataSize();
}

// ---- iSCSI names ----

// The naming authority of the adapter vendor's iSCSI names.
constexpr const char* kIqnNamingAuthority = "iqn.2003-09.com.veltro";
constexpr unsigned kIqnNameSize = sizeof(iSCSI_FD_Block_t::IQN_name);

// The names generated into the factory defaults: blocks 1, 1s, 2 and 2s; 3 to 4s are kept.
struct CIqnRow {
    unsigned block;    // index among the eight blocks
    unsigned macEntry; // board configuration MAC entry
    const char* suffix;
    int port;
    const char* label;
};
constexpr CIqnRow s_IqnRows[] = {
    {0, 4, "4", 1, ""},
    {1, 4, "4s", 1, "(sec)"},
    {2, 5, "5", 2, ""},
    {3, 5, "5s", 2, "(sec)"},
};

// The board configuration in flash; code 12 when it is corrupt.
APtr<CCNABoardConfig> ReadBoardConfig() {
    APtr<CCNABoardConfig> cfg(new CCNABoardConfig);
    cfg->ReadFromFlash(true);
    return cfg;
}

// ---- IFCB ----

// The IFCB holds the first two ports' primary and secondary blocks of the factory defaults, each
// pair at the start of its half; the rest is erased.
constexpr uint32_t kIfcbPort2Offset = 0x8000;
constexpr uint32_t kIfcbPairSize = 2 * sizeof(iSCSI_FD_Block_t);

CBuffer BuildIFCB(uint32_t size) {
    if (size < kIfcbPort2Offset + kIfcbPairSize)
        ThrowErr(eExit_Internal, "%s region of 0x%X bytes is too small",
                 GetRegionName(eRegion_IscsiFwControlBlock), size);
    // A corrupt source must not replace a good IFCB: the defaults are checked first.
    CFlashBuffer fd(g_flt.GetRegionOffset(eRegion_IscsiFactDefaults), sizeof(iSCSI_Factory_Defaults));
    const uint32_t signature = LEndian4(fd);
    const uint32_t sum = CalcChksum32(fd, sizeof(iSCSI_Factory_Defaults) / 4);
    if (signature != kSignature_iSCSI_FD || sum != 0)
        ThrowErr(eExit_FlashContents,
                 "Invalid iSCSI Factory Defaults in flash.  signature: [%08X]  chksum: [%08X]", signature,
                 sum);
    CBuffer ifcb(size);
    ifcb.Set(static_cast<char>(0xFF));
    const size_t blocks = offsetof(iSCSI_Factory_Defaults, block);
    memcpy(ifcb, fd + blocks, kIfcbPairSize);
    memcpy(ifcb + kIfcbPort2Offset, fd + blocks + kIfcbPairSize, kIfcbPairSize);
    return ifcb;
}

constexpr const char* kOemVersionInfoTag = "OEM_FLASH_VERSION_INFO";

} // namespace

// ---- the table commands ----

void LoadCnaTable(ECnaTable table, const char* file) {
    const CCnaTableRow& row = s_CnaTables[table];
    const CTablePlace place = Locate(row);
    APtr<CDatFile> dat = BuildTable(row, file, place);
    const uint32_t n = Extent(row.write, *dat, place);
    g_FlashMgr->Write(dat->Buffer(), place.offset, n);
    if (row.copyRegion != 0) g_FlashMgr->Write(dat->Buffer(), place.copyOffset, n);
}

void SaveCnaTable(ECnaTable table, const char* param) {
    const CCnaTableRow& row = s_CnaTables[table];
    const CTablePlace place = Locate(row);
    CFlashBuffer flash(place.offset, place.size);
    const char* templateName = row.templateName != nullptr ? row.templateName : param;
    const char* out = row.saveFile != nullptr ? row.saveFile : param;
    if (row.templateKind == Nvram)
        CNvramTemplateDatFile(templateName).WriteFromTemplate(flash, out, place.size);
    else
        CHexDatTemplateFile(templateName).WriteFromTemplate(flash, place.size, out);
}

void CompareCnaTable(ECnaTable table, const char* file) {
    const CCnaTableRow& row = s_CnaTables[table];
    const CTablePlace place = Locate(row);
    APtr<CDatFile> dat = BuildTable(row, file, place);
    const uint32_t n = Extent(row.compare, *dat, place);
    CFlashBuffer flash(place.offset, n);
    FlashAndFileCompare(flash, dat->Buffer(), n, place.offset);
    if (row.copyRegion != 0) {
        CFlashBuffer copy(place.copyOffset, n);
        FlashAndFileCompare(copy, dat->Buffer(), n, place.copyOffset);
    }
}

// ---- generated values ----

void MakeIQN(char* ifd_dest, const uint8_t* mac, const char* suffix, int nport, const char* t1) {
    char name[kIqnNameSize + 1] = {};
    snprintf(name, sizeof name, "%s:%s.%02x%02x%02x%02x%02x%02x.%s", kIqnNamingAuthority,
             CurrentFamily().iscsiChip, mac[5], mac[4], mac[3], mac[2], mac[1], mac[0], suffix);
    memcpy(ifd_dest, name, kIqnNameSize);
    PrtInfo("IQN Port %d : %s %s", nport, name, t1);
}

void FillIscsiParamsBlock(char* buf) {
    APtr<CCNABoardConfig> cfg = ReadBoardConfig();
    auto* params = reinterpret_cast<iSCSI_Parameters_t*>(buf);
    for (unsigned i = 0; i < 6; i++) {
        params->MAC_0[i] = cfg->MACs[4].mac[5 - i];
        params->MAC_1[i] = cfg->MACs[5].mac[5 - i];
    }
}

void FillIscsiFactoryDefault(char* buf) {
    APtr<CCNABoardConfig> cfg = ReadBoardConfig();
    auto* fd = reinterpret_cast<iSCSI_Factory_Defaults*>(buf);
    for (const CIqnRow& r : s_IqnRows)
        MakeIQN(fd->block[r.block].IQN_name, cfg->MACs[r.macEntry].mac, r.suffix, r.port, r.label);
}

// ---- IFCB ----

void PopulateIFCBfromISCSIfactoryDefaults() {
    const uint32_t offset = g_flt.GetRegionOffset(eRegion_IscsiFwControlBlock);
    const uint32_t size = g_flt.GetRegionSize(eRegion_IscsiFwControlBlock);
    CBuffer ifcb = BuildIFCB(size);
    g_FlashMgr->Write(ifcb, offset, size);
}

void VerifyIFCBfromISCSIfactoryDefaults() {
    const uint32_t offset = g_flt.GetRegionOffset(eRegion_IscsiFwControlBlock);
    const uint32_t size = g_flt.GetRegionSize(eRegion_IscsiFwControlBlock);
    CBuffer ifcb = BuildIFCB(size);
    CFlashBuffer flash(offset, size);
    FlashAndFileCompare(flash, ifcb, size, offset);
}

// ---- additional input ----

// Each entry is checked just before it is written, so the refusals name the file themselves: no
// input-file scope may span the writes.
void ProcessAdditionalInput(CTagStringList& list, const char* file) {
    CTagStringList::Entry entry;
    for (list.Begin(); list.Next(entry);) {
        if (strcasecmp(entry.first.c_str(), kOemVersionInfoTag) != 0)
            ThrowErr(eExit_Validation, "Incorrect Additional Input opcode: '%s'. (file: %s)",
                     entry.first.c_str(), file);
        char value[1025];
        snprintf(value, sizeof value, "%s", entry.second.c_str());
        char bytes[8];
        if (strlen(value) != 2 * sizeof bytes || !HexToBytes(value, bytes, sizeof bytes))
            ThrowErr(eExit_Validation,
                     "Invalid OEM version info: '%s'  (must be 16 hex characters) (file: %s)", value, file);
        g_FlashMgr->Write(bytes, kOemVersionInfoOffset, sizeof bytes);
        PrtInfo(" OEM version info '%s' : 0x%s ", value, MakeHexStr(bytes, sizeof bytes));
    }
}

// ---- commands ----

void Option_PopulateIFCB() {
    PopulateIFCBfromISCSIfactoryDefaults();
}
void Option_VerifyIFCB() {
    VerifyIFCBfromISCSIfactoryDefaults();
}

void Option_LoadAdditionalInput() {
    const char* file = GetInpFileName();
    // The command runs once per flash part, possibly twice on one card: the list is read afresh
    // each time, so that the second reading does not find the first one's tags.
    g_additionalInput.Clear();
    g_additionalInput.Parse(file);
    if (g_additionalInput.Count() == 0) ThrowErr(eExit_InputFormat, "File: %s holds no entry", file);
    ProcessAdditionalInput(g_additionalInput, file);
}
