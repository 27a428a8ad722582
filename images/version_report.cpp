/*
 * Reads image regions whole from flash and prints one version line per image, also recording each
 * as a found version. RISC, PEP and binary-image regions are tested first: signature or mark, and
 * for RISC firmware the supported-image mask. A failed test prints only a debug line at level 99,
 * so a missing image leaves no visible line. PrintFirmwareVersions picks the regions from the
 * family flags: the 47xx family adds secondary, MPI and PEP regions, and CNA adds FCoE, NIC and
 * iSCSI boot code and the binary regions.
 */
#include "images/version_report.h"

#include "base/console.h"
#include "base/family.h"
#include "base/hex.h"
#include "base/names.h"
#include "base/options.h"
#include "base/record.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "images/component.h"
#include "images/firmware_file.h"
#include "images/image_status.h"
#include "images/optrom.h"
#include "images/records.h"

namespace {

// Level of the debug lines that tell why a region printed nothing.
constexpr int kSilentLevel = 99;

// Header signature of the firmware preload area.
constexpr uint32_t kFwPreloadSignature = 0xCABA8030;

// The whole region, read from flash.
CFlashBuffer ReadRegion(unsigned short region) {
    // The layout table takes a one-byte region code, so the wider region number is narrowed before
    // the offset and size are looked up.
    const uint8_t code = static_cast<uint8_t>(region);
    return CFlashBuffer(g_flt.GetRegionOffset(code), g_flt.GetRegionSize(code));
}

} // namespace

void PrintRiscFwVersion(unsigned short region) {
    const CFlashBuffer image = ReadRegion(region);
    const char* name = GetRegionName(region);
    Fw_Header_t h;
    // ReadRecord refuses a region smaller than the header, so a region too short for a header gets
    // the same debug line as a bad signature.
    if (!ReadRecord(image, image.size, 0, h)) {
        DebPrt(kSilentLevel, "%s image signature invalid", name);
        return;
    }
    const uint32_t mask = h.supported.get();
    // The mask is tested before the preamble mark, so an image of another kind reports its mask
    // rather than an invalid signature.
    if (!IsSupportedRiscFwMask(mask)) {
        DebPrt(kSilentLevel, "%s is not supported by image mask: %08Xh", name, mask);
        return;
    }
    if (!h.HasPreambleMark()) {
        DebPrt(kSilentLevel, "%s image signature invalid", name);
        return;
    }
    uint32_t revision[3];
    GetRiscFwRevision(image, image.size, revision);
    Prt("%s  v%d.%d.%d", name, revision[0], revision[1], revision[2]);
    RecordNotef(eRecNote_VersionFound, "%s v%d.%d.%d", name, revision[0], revision[1], revision[2]);
}

void PrintPepFwVersion(unsigned short region, unsigned int signature) {
    const CFlashBuffer image = ReadRegion(region);
    const char* name = GetRegionName(region);
    CPepFWHeader h{};
    if (!ReadRecord(image, image.size, 0, h) || h.PEP_signature != signature) {
        DebPrt(kSilentLevel, "%s signature is invalid: %08X ", name, h.PEP_signature);
        return;
    }
    const uint8_t* v = h.image_version;
    Prt("%s  v%0d.%0d.%0d.%0d", name, v[3], v[2], v[1], v[0]);
    RecordNotef(eRecNote_VersionFound, "%s v%d.%d.%d.%d", name, v[3], v[2], v[1], v[0]);
}

void PrintPciBinaryImageVersion(unsigned short region) {
    const char* name = GetRegionName(region);
    // The firmware preload area carries a header of its own kind, at its start.
    const BinaryImageKind* kind = FindBinaryImageKind(region);
    // The preload area replaces whatever FindBinaryImageKind returns with its own kind: its own
    // signature, header at the start.
    const BinaryImageKind preload{eRegion_FwPreloadArea, kFwPreloadSignature, true};
    if (region == eRegion_FwPreloadArea) kind = &preload;
    if (kind == nullptr) {
        PrtErr("Unknown binary region:  %s", name);
        return;
    }
    const CFlashBuffer image = ReadRegion(region);
    BinaryPciHeader_t h;
    if (!GetBinaryHeader(image, image.size, kind->headerFirst, h) || h.signature != kind->signature) {
        DebPrt(kSilentLevel, "%s image signature invalid", name);
        return;
    }
    // The preload area's version is in bytes 7, 6, 5 of its header.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&h);
    const bool preloadArea = region == eRegion_FwPreloadArea;
    // For the preload area, header bytes 7, 6, 5 = 1, 2, 3 give v1.2.3. Other regions print
    // version[0..2], which are header bytes 4, 5, 6.
    const uint8_t v[3] = {preloadArea ? raw[7] : h.version[0], preloadArea ? raw[6] : h.version[1],
                          preloadArea ? raw[5] : h.version[2]};
    Prt("%s  v%d.%d.%d ", name, v[0], v[1], v[2]);
    RecordNotef(eRecNote_VersionFound, "%s v%d.%d.%d", name, v[0], v[1], v[2]);
}

// The boot code of a region, read whole, reported image by image.
void PrintBootcodeVersions(unsigned short region) {
    // The buffer is not const because PrintBiosVersions takes a mutable char pointer to the chain.
    CFlashBuffer chain = ReadRegion(region);
    PrintBiosVersions(chain, chain.size, GetBootcodeProtType(region), GetBootcodeTypeStr(region),
                      eRecNote_VersionFound);
}

void PrintFirmwareVersions() {
    const bool card47xx = CurrentFamily().card47xx;
    const bool cna = CurrentFamily().cna;
    say("  FW versions for adapter:  ");
    g_adapter->PrintAdapterInfo(false);

    PrintRiscFwVersion(eRegion_FcFw);
    if (card47xx) PrintRiscFwVersion(eRegion_FcFwSecondary);
    if (cna) {
        PrintRiscFwVersion(eRegion_FcoeFw);
        PrintPciBinaryImageVersion(eRegion_NicFw);
    }
    if (card47xx) {
        PrintRiscFwVersion(eRegion_MpiFw);
        PrintRiscFwVersion(eRegion_MpiFwSecondary);
        PrintPepFwVersion(eRegion_PepFw, kPepFirmwareSignature);
        PrintPepFwVersion(eRegion_PepSoftRom, kPepSoftRomSignature);
        // The secondary, 66 and trunking PEP regions are all checked against the firmware
        // signature, not the SoftROM one.
        for (uint8_t region : {eRegion_PepFwSecondary, eRegion_PepFw66, eRegion_TrunkingPepFw})
            PrintPepFwVersion(region, kPepFirmwareSignature);
    }
    PrintBootcodeVersions(eRegion_FcBootcode);
    if (cna) {
        for (uint8_t region : {eRegion_FcoeBootcode, eRegion_NicBootcode, eRegion_IscsiBootcode})
            PrintBootcodeVersions(region);
        // These binary regions, the preload area among them, are reported only on CNA families.
        for (uint8_t region : {eRegion_CrbInit, eRegion_Raravoz, eRegion_BootLoader, eRegion_ResetSequence,
                               eRegion_MiniDumpTemplate, eRegion_FwPreloadArea})
            PrintPciBinaryImageVersion(region);
    }
    if (card47xx) {
        PrintImageStatusVersion(true);
        PrintImageStatusVersion(false);
    }
}
