// The NVRAM commands: load (with the port's addresses), update (keeping the port's vital data),
// save through a template and compare, for the FC and the FCoE NVRAM of the current port.
#include "base/console.h"
#include "base/options.h"
#include "config/addresses.h"
#include "config/nvram.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"
#include "flash/whole_flash.h"
#include "identity/address.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct SNvramKind {
    EComponentProtocolType protocol;
    EDatFileType datType;
    const char* templateName; // read from the current folder when saving
};

constexpr SNvramKind s_fcNvram = {is_FC, DatType_FC_NVRAM, "fcnvram.dat"};
constexpr SNvramKind s_fcoeNvram = {is_FCoE, DatType_FCoE_NVRAM, "fcoenvr.dat"};

// The file sets every field but the port's addresses.
void LoadNvram(const SNvramKind& kind, const char* fileName) {
    CNvramDatFile file(kind.datType);
    file.Read(fileName, kNvramSize);
    file.CheckOemSSVID();
    const unsigned port = g_adapter->portno;
    unsigned char wwpn[8];
    memcpy(wwpn, GetWWPN(kind.protocol), sizeof wwpn);
    unsigned char mac[6];
    std::vector<std::string> addresses{AddressText(wwpn, sizeof wwpn)};
    if (kind.protocol == is_FCoE) {
        memcpy(mac, GetMAC(), sizeof mac);
        addresses.push_back(AddressText(mac, sizeof mac));
    }
    CheckAddressesFree(addresses);
    file.AdjustNvram(kind.protocol, wwpn, kind.protocol == is_FCoE ? mac : nullptr, port);
    file.SealNvram();
    g_FlashMgr->Write(file.Buffer(), GetNvramOffset(kind.protocol, port), kNvramSize);
    NoteAddressesWritten(addresses);
}

void CheckFlashNvram(const CNvram& flash) {
    if (!flash.IsValid()) ThrowErr(eExit_FlashContents, "Nvram in flash is not valid.");
}

// The file's image takes the vital data of the port's block in flash, and its checksum.
void KeepVitalData(CNvramDatFile& file, const CNvram& flash) {
    file.CheckSSIDs(flash);
    file.PreserveVitalData(flash);
    file.SealNvram();
}

void SaveNvram(const SNvramKind& kind, const char* fileName) {
    const CNvram flash(kind.protocol);
    CNvramTemplateDatFile(kind.templateName).WriteFromTemplate(flash.Buffer(), fileName, kNvramSize);
}

void CompareNvram(const SNvramKind& kind, const char* fileName) {
    const CNvram flash(kind.protocol);
    CheckFlashNvram(flash);
    CNvramDatFile file(kind.datType);
    file.Read(fileName, kNvramSize);
    KeepVitalData(file, flash);
    FlashAndFileCompare(flash.Buffer(), file.Buffer(), kNvramSize, flash.Offset());
}

} // namespace

void Option_LoadFcNvram() {
    LoadNvram(s_fcNvram, GetInpFileName());
}
void Option_LoadFcoeNvram() {
    LoadNvram(s_fcoeNvram, GetInpFileName());
}

void Option_UpdateFcNvram() {
    // The file is read first, then the block in flash.
    CNvramDatFile file(s_fcNvram.datType);
    file.Read(GetInpFileName(), kNvramSize);
    const CNvram flash(s_fcNvram.protocol);
    CheckFlashNvram(flash);
    KeepVitalData(file, flash);
    g_FlashMgr->Write(file.Buffer(), flash.Offset(), kNvramSize);
}

void Option_SaveFcNvram() {
    SaveNvram(s_fcNvram, GetInpFileName());
}
void Option_SaveFcoeNvram() {
    SaveNvram(s_fcoeNvram, GetInpFileName());
}
void Option_CompareFcNvram() {
    CompareNvram(s_fcNvram, GetInpFileName());
}
void Option_CompareFcoeNvram() {
    CompareNvram(s_fcoeNvram, GetInpFileName());
}
