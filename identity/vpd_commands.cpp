// VPD in flash: the place of a port's block, reading and writing it, and the load, save,
// compare and print commands of the FC (per port) and NIC (per card) VPD.
#include "base/console.h"
#include "base/names.h"
#include "base/options.h"
#include "base/record.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "identity/vpd.h"

#include <cstdio>
#include <string>

namespace {
// The NIC VPD region of the 64xx/42xx layouts.
constexpr const char* kSeparator = "        ---------------------------------------- ";

// FC and FCoE VPD have one block per port, 1 KiB apart; the NIC VPD is one block for the card.
uint32_t VpdPlace(uint8_t region, unsigned port) {
    VpdTypeStr(static_cast<char>(region)); // refuses a region that holds no VPD
    uint32_t offset = g_flt.GetRegionOffset(region);
    if (region != eRegion_NicVpd) offset += port * kVpdPortStride;
    if (offset + kVpdBlockSize > g_FlashMgr->TotalSize())
        ThrowErr(eExit_Internal, "%s VPD of port %u at %06Xh lies outside the flash",
                 VpdTypeStr(static_cast<char>(region)), port, offset);
    return offset;
}

void Separator() {
    if (DebugOn(5)) Prt("%s", kSeparator);
}

// The serial and part numbers of a block read or written, for the run record.
void RecordIdentity(const CVpdDataFile& vpd) {
    std::string value;
    if (vpd.Find("SN", value)) RecordNote(eRecNote_Serial, value);
    if (vpd.Find("PN", value)) RecordNote(eRecNote_Part, value);
}
} // namespace

void CVpdDataFile::ReadFromFlash(uint8_t region, unsigned port) {
    snprintf(vpdTypeStr, sizeof vpdTypeStr, "%s", VpdTypeStr(static_cast<char>(region)));
    const uint32_t offset = VpdPlace(region, port);
    Separator();
    g_FlashMgr->Read(buffer, offset, kVpdBlockSize);
    Unpack(buffer);
    RecordIdentity(*this);
    Separator();
}

void CVpdDataFile::WriteToFlash(uint8_t region, unsigned port) {
    snprintf(vpdTypeStr, sizeof vpdTypeStr, "%s", VpdTypeStr(static_cast<char>(region)));
    const uint32_t offset = VpdPlace(region, port);
    Separator();
    if (!Pack(buffer)) ThrowErr(eExit_Validation, "VPD data invalid");
    g_FlashMgr->Write(buffer, offset, kVpdBlockSize);
    RecordIdentity(*this);
    Separator();
}

bool IsVpdInFlashValid(uint8_t region, unsigned port) {
    const char* kind = VpdTypeStr(static_cast<char>(region));
    CFlashBuffer block(VpdPlace(region, port), kVpdBlockSize);
    const uint8_t first = static_cast<uint8_t>(block[0]);
    if (first != 0x82) {
        DebPrt(5, "%s VPD data for port: %02X invalid.  First byte: 0x%02X ", kind, port, first);
        return false;
    }
    const unsigned sum = VpdCheckSum(block, kVpdAreaSize);
    if (sum != 0) {
        DebPrt(5, "%s VPD data for port: %02X invalid. Checksum: 0x%02X ", kind, port, sum);
        return false;
    }
    return true;
}

// ---- commands ----------------------------------------------------------------------------------

namespace {
// What the FC and the NIC VPD commands differ in.
struct VpdCommand {
    uint8_t region;
    const char* printTitle;
    const char* mismatch;
};

constexpr VpdCommand s_FcVpd = {eRegion_FcVpd0, "  FC VPD for port: %d",
                                "FC VPD from File and flash mismatch"};
constexpr VpdCommand s_NicVpd = {eRegion_NicVpd, "  NIC VPD for port: %d",
                                 "Nic VPD from File and flash mismatch"};

unsigned Port() {
    return g_adapter->portno;
}

// Reads the port's block; a block whose stored checksum is wrong is still decoded (so it can be
// saved or shown for diagnosis) but announced, since saving repacks it with a fresh checksum.
void ReadChecked(CVpdDataFile& vpd, const VpdCommand& cmd, unsigned port) {
    vpd.ReadFromFlash(cmd.region, port);
    if (VpdCheckSum(vpd.buffer, kVpdAreaSize) != 0)
        PrtWarn("%s VPD checksum in flash is invalid: region %02Xh (%s), port %u", vpd.vpdTypeStr, cmd.region,
                GetRegionName(cmd.region), port);
}

void LoadVpd(const VpdCommand& cmd, const char* fileName) {
    CVpdDataFile vpd;
    vpd.Parse(fileName);
    vpd.WriteToFlash(cmd.region, Port());
}

void SaveVpd(const VpdCommand& cmd, const char* fileName) {
    CVpdDataFile vpd;
    ReadChecked(vpd, cmd, Port());
    vpd.SaveToFile(fileName);
}

void CompareVpd(const VpdCommand& cmd, const char* fileName) {
    CVpdDataFile file;
    file.Parse(fileName);
    CVpdDataFile flash;
    flash.ReadFromFlash(cmd.region, Port());
    if (!file.Compare(flash)) ThrowErr(eExit_Compare, "%s", cmd.mismatch);
}

void PrintVpd(const VpdCommand& cmd) {
    CVpdDataFile vpd;
    ReadChecked(vpd, cmd, Port());
    Prt(cmd.printTitle, static_cast<int>(Port()));
    vpd.Print();
}
} // namespace

void Option_LoadFcVpd() {
    LoadVpd(s_FcVpd, GetInpFileName());
}
void Option_SaveFcVpd() {
    SaveVpd(s_FcVpd, g_param);
}
void Option_CompareFcVpd() {
    CompareVpd(s_FcVpd, g_param);
}
void Option_PrintFcVpd() {
    PrintVpd(s_FcVpd);
}
void Option_LoadNicVpd() {
    LoadVpd(s_NicVpd, GetInpFileName());
}
void Option_SaveNicVpd() {
    SaveVpd(s_NicVpd, g_param);
}
void Option_CompareNicVpd() {
    CompareVpd(s_NicVpd, g_param);
}
void Option_PrintNicVpd() {
    PrintVpd(s_NicVpd);
}
