// /SIL and /SIC: a multiboot image checked against the current port (its NVRAM's subsystem ids
// decide the card type) and then written to or compared with the port's flash.
#include "base/console.h"
#include "base/family.h"
#include "base/options.h"
#include "base/vendor_ids.h"
#include "config/board_config.h"
#include "config/nvram.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"
#include "images/multiboot.h"
#include "images/optrom.h"

#include <cstring>

namespace {

// Copies the port's NVRAM block for the protocol into `out` even when it is invalid, and returns
// whether it is valid; CBootcodeImg::Patch relies on that flag to decide whether the subsystem
// vendor id and model name get patched.
bool ReadPortNvram(EComponentProtocolType protocol, char* out) {
    CNvram nvram(protocol, 0xFF);
    memcpy(out, nvram.Buffer(), kNvramSize);
    return nvram.IsValid();
}

CMultibootImage::Target CurrentTarget() {
    CMultibootImage::Target t;
    t.vid = g_adapter->vid;
    t.did = g_adapter->did;
    t.hwRev = g_adapter->hwType;
    t.ignore = options.ignore;
    t.boot = CurrentPortBootTarget();
    return t;
}

} // namespace

// The NVRAM is not read here: ReadPortNvram runs only when a boot-code component is patched, so it
// gets the port's current NVRAM.
CBootTarget CurrentPortBootTarget() {
    CBootTarget target;
    target.adapterDid = g_adapter->did;
    target.readNvram = ReadPortNvram;
    return target;
}

// On 47xx boards the protocol stays FC; on other families it is chosen from the device id, and an
// id found in neither list stops the command.
void CMultibootImage::ValidateAndCount(const Target& target) {
    EComponentProtocolType protocol = is_FC;
    if (Family(family).card47xx) {
        // An invalid board config only warns; nothing stops here.
        if (!IsFcBoardCfgValid())
            PrtWarn("FC Brd Config in flash is not valid. Flash FC Brd Config before flashing the Multiboot");
    } else {
        if (!IsCNABoardCfgValid())
            PrtWarn(
                "CNA Brd Config in flash is not valid. Flash CNA Brd Config before flashing the Multiboot");
        if (CheckDidInsideList(nvram_fc_dids, target.did))
            protocol = is_FC;
        else if ((target.ignore && target.did == 1) || CheckDidInsideList(nvram_fcoe_dids, target.did))
            protocol = is_FCoE;
        else
            ThrowErr(eExit_Adapter, "Device DID:%04X is not supported for Multiboot flashing", target.did);
    }
    // The subsystem ids choose the card type, so an invalid NVRAM stops the command before any
    // component is checked.
    CNvram nvram(protocol, 0xFF);
    if (!nvram.IsValid()) ThrowErr(eExit_FlashContents, "Unable to read SSDID/SSVID from Nvram.");
    const CInputFileScope scope(mbi_name);
    ValidateForAdapter(target, nvram.SSDID(), nvram.SSVID());
}

void CMultibootImage::WriteToFlash(const Target& target) {
    ValidateAndCount(target);
    // Nothing has been written up to here: every component meant for the port passed its tests.
    const unsigned flashed = FlashImageComponents(static_cast<unsigned short>(cardType), target.hwRev);
    // totalImages is the count ValidateForAdapter found for this card type and revision, so any
    // component that fails to flash raises this error.
    if (flashed < totalImages) ThrowErr(eExit_FlashContents, "Could not flash all Images.");
    // Runs only once every counted component has been flashed.
    UpdateVersionInVpd();
}

void CMultibootImage::Compare(const Target& target) {
    ValidateAndCount(target);
    const unsigned same = CompareImageComponents(static_cast<unsigned short>(cardType), target.hwRev);
    if (same < totalImages) ThrowErr(eExit_Compare, "Could not compare all Images.");
}

void Option_LoadSuperImage() {
    // The flash's total size bounds the image file the constructor accepts.
    CMultibootImage mbi(GetInpFileName(), g_FlashMgr->TotalSize(), options.adapterType);
    mbi.WriteToFlash(CurrentTarget());
}

void Option_CompareSuperImage() {
    CMultibootImage mbi(GetInpFileName(), g_FlashMgr->TotalSize(), options.adapterType);
    mbi.Compare(CurrentTarget());
}
