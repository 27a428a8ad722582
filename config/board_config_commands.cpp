// The board configuration commands: load, save and compare of the FC, PEP and CNA board
// configuration tables (and update of the CNA one), each over one flash region.
#include "base/console.h"
#include "base/options.h"
#include "config/addresses.h"
#include "config/board_config.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "flash/whole_flash.h"
#include "identity/address.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// A table kept in one region and read by a dat reader of the family.
struct SBoardTable {
    uint8_t region;
    const char* templateName; // read from the current folder when saving
    CDatFile* (*createReader)();
    bool eraseRest; // a load leaves the rest of the region erased (else untouched)
};

CDatFile* CreatePepBoardConfigHandler() {
    return CreateHexDatFileHandler(kSignature_PEP_Brd_Config, DatType_PEP_Brd_Config);
}

constexpr SBoardTable s_fcBoardConfig = {eRegion_FcBoardConfig, "fcbrdcfg.dat", CreateFcBoardConfigHandler,
                                         true};
constexpr SBoardTable s_pepBoardConfig = {eRegion_PepBoardConfig, "pepcfg.dat", CreatePepBoardConfigHandler,
                                          false};

// Reads and checks the file against the region's size.
APtr<CDatFile> ReadTable(const SBoardTable& table, const char* fileName) {
    APtr<CDatFile> reader(table.createReader());
    reader->Read(fileName, g_flt.GetRegionSize(table.region));
    return reader;
}

void LoadTable(const SBoardTable& table, const char* fileName) {
    const APtr<CDatFile> reader = ReadTable(table, fileName);
    const uint32_t offset = g_flt.GetRegionOffset(table.region);
    const unsigned size = reader->DataSize();
    if (!table.eraseRest) {
        g_FlashMgr->Write(reader->Buffer(), offset, size);
        return;
    }
    // One write of the whole region, the table then erased bytes, so that an interruption never
    // leaves the region erased without its table.
    const uint32_t regionSize = g_flt.GetRegionSize(table.region);
    CBuffer image(regionSize);
    image.Set('\xFF');
    memcpy(image, reader->Buffer(), size);
    g_FlashMgr->Write(image, offset, regionSize);
}

void SaveRegion(uint8_t region, const char* templateName, const char* fileName) {
    const CFlashBuffer flash(g_flt.GetRegionOffset(region), g_flt.GetRegionSize(region));
    CHexDatTemplateFile(templateName).WriteFromTemplate(flash, flash.Size(), fileName);
}

void CompareTable(const SBoardTable& table, const char* fileName) {
    const APtr<CDatFile> reader = ReadTable(table, fileName);
    const CFlashBuffer flash(g_flt.GetRegionOffset(table.region), reader->DataSize());
    FlashAndFileCompare(flash, reader->Buffer(), flash.Size(), flash.offset);
}

// The CNA board configuration of the file with the MACs numbered from the base MAC.
void ReadCnaTableWithMacs(CCNABoardConfigDatFile& file, const char* fileName) {
    CheckCnaBoardConfigRegion();
    file.Read(fileName, kCnaBoardConfigSize);
    unsigned char base[6];
    GetBaseMAC(base);
    file.AssignMacsAndSeal(base, options.quad ? g_adapterIndex : -1);
}

} // namespace

void Option_LoadFcBoardConfig() {
    LoadTable(s_fcBoardConfig, GetInpFileName());
}
void Option_SaveFcBoardConfig() {
    SaveRegion(s_fcBoardConfig.region, s_fcBoardConfig.templateName, GetInpFileName());
}
void Option_CompareFcBoardConfig() {
    CompareTable(s_fcBoardConfig, GetInpFileName());
}

void Option_LoadPepBrdConfig() {
    LoadTable(s_pepBoardConfig, GetInpFileName());
}
void Option_SavePepBrdConfig() {
    SaveRegion(s_pepBoardConfig.region, s_pepBoardConfig.templateName, GetInpFileName());
}
void Option_ComparePepBrdConfig() {
    CompareTable(s_pepBoardConfig, GetInpFileName());
}

void Option_LoadCNABoardConfig() {
    CCNABoardConfigDatFile file;
    ReadCnaTableWithMacs(file, GetInpFileName());
    // The entries numbered from the base: all of them, or the first two in quad-port mode.
    const unsigned numbered = options.quad ? 2 : kCnaMacEntries;
    std::vector<std::string> addresses;
    for (unsigned i = 0; i < numbered; i++) {
        unsigned char mac[6];
        for (unsigned b = 0; b < 6; b++)
            mac[b] = file.Config()->MACs[i].mac[5 - b];
        addresses.push_back(AddressText(mac, sizeof mac));
    }
    CheckAddressesFree(addresses);
    file.Config()->WriteToFlash();
    NoteAddressesWritten(addresses);
}

void Option_UpdateCNABoardConfig() {
    CheckCnaBoardConfigRegion();
    CCNABoardConfigDatFile file;
    file.Update(GetInpFileName(), kCnaBoardConfigSize);
    file.Config()->WriteToFlash();
}

void Option_SaveCNABoardConfig() {
    CheckCnaBoardConfigRegion();
    SaveRegion(eRegion_BoardConfig, "brdcfg.dat", GetInpFileName());
}

void Option_CompareCNABoardConfig() {
    CCNABoardConfigDatFile file;
    ReadCnaTableWithMacs(file, GetInpFileName());
    const CFlashBuffer flash(g_flt.GetRegionOffset(eRegion_BoardConfig), kCnaBoardConfigSize);
    FlashAndFileCompare(flash, file.Buffer(), kCnaBoardConfigSize, flash.offset);
}
