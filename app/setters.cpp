// Setters: the switches of option pass 1. Each fills the run options from its parameter
// (g_param, the text after "=" or ":"; for an optional parameter the text from that character on)
// before any adapter is touched.
#include "app/handlers.h"
#include "app/parser.h"
#include "app/run.h"
#include "app/usage.h"
#include "base/console.h"
#include "base/family.h"
#include "base/hex.h"
#include "base/options.h"
#include "base/record.h"

#include <cstring>

namespace {

void SetAdapterType(EAdapterType type) {
    // A second adapter-type switch is refused, whichever type it names.
    if (CurrentFamily().chosen)
        ThrowErr(eExit_CommandLine, "Invalid option: %s. Only one adapter type is allowed. ", current_option);
    options.adapterType = type;
    // A family divider replaces the current one only when nonzero, so a divider switch given
    // before the adapter type is overwritten by a family that has its own.
    if (Family(type).macDivider != 0) options.macDivider = Family(type).macDivider;
}

// Exactly `digits` hex characters into a big-endian number of digits/2 bytes.
bool ParseHexBytes(const char* text, unsigned char* out, unsigned digits) {
    // The length is checked first, so extra or missing characters fail before conversion: "1A2B"
    // with 4 digits gives the bytes 0x1A 0x2B.
    return strlen(text) == digits && IsHexDigital(text) &&
           HexToBytes(text, reinterpret_cast<char*>(out), digits / 2);
}

// A filter value of exactly four hex digits.
void SetPciIdFilter(uint16_t& field, const char* error) {
    unsigned char id[2];
    if (!ParseHexBytes(g_param, id, 4)) ThrowErr(eExit_CommandLine, error, g_param);
    // The first byte is the high byte: "8086" gives 0x80 << 8 | 0x86 = 0x8086.
    field = static_cast<uint16_t>(id[0] << 8 | id[1]);
}

} // namespace

void Option_SetTanner() {
    SetAdapterType(eAdapter_Tanner);
}

void Option_SetVesna() {
    SetAdapterType(eAdapter_Vesna);
}

void Option_SetTannerOnVesna() {
    SetAdapterType(eAdapter_TannerOnVesna);
}

void Option_SetGreta() {
    SetAdapterType(eAdapter_Greta);
    ErrorNotImplemented();
}

void Option_SetR4R() {
    SetAdapterType(eAdapter_R4R);
    ErrorNotImplemented();
}

void Option_SetQuadPort() {
    // Allowed before any adapter switch or after the 64xx/42xx one. The type is set directly,
    // without the one-type check and the family divider that SetAdapterType applies.
    if (CurrentFamily().chosen && options.adapterType != eAdapter_Vesna)
        ThrowErr(eExit_CommandLine, "Invalid option %s for the adapter: %s. ", current_option,
                 GetAdapterFamilyId(options.adapterType));
    options.quad = true;
    options.adapterType = eAdapter_Vesna;
}

void Option_SetNoAdapter() {
    SetAdapterType(eAdapter_NotUsed);
}

void Option_SetHardwareRev() {
    unsigned char rev;
    // Exactly two hex digits: "0A" gives revision 10.
    if (!ParseHexBytes(g_param, &rev, 2))
        ThrowErr(eExit_CommandLine, "Invalid Hardware Revision: %s", g_param);
    options.HwRevision = rev;
}

void Option_SetDIDCheck() {
    SetPciIdFilter(options.DID, "Invalid PCI DID: %s");
}
void Option_SetVIDCheck() {
    SetPciIdFilter(options.VID, "Invalid PCI VID: %s");
}
void Option_SetSSDIDCheck() {
    SetPciIdFilter(options.SSDID, "Invalid SSDID: %s");
}

void Option_Set_Veltro() {
    options.boardOem = OEM_Veltro;
}
void Option_Set_HP() {
    options.boardOem = OEM_HP;
}
void Option_Set_Dell() {
    options.boardOem = OEM_Dell;
}
void Option_Set_IBM() {
    options.boardOem = OEM_IBM;
}

void Option_SetMacAddressDivider() {
    const size_t len = strlen(g_param);
    // Only one or two decimal digits are read; anything else becomes 0 and falls to the error, so
    // "032" and "x" are refused while "08" gives 8.
    const unsigned n = (len == 1 || len == 2) && strspn(g_param, "0123456789") == len ? Decimal(g_param) : 0;
    // Only the powers of two from 1 to 64 are accepted.
    switch (n) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
        options.macDivider = static_cast<unsigned char>(n);
        break;
    default:
        ThrowErr(eExit_CommandLine, "Invalid Mac Address Divider: %s", g_param);
    }
}

void Option_SetMacAddress() {
    unsigned char mac[6];
    if (!ParseHexBytes(g_param, mac, 12))
        ThrowErr(eExit_CommandLine, "MAC address must be 12 hexadecimal characters");
    DebPrt(5, " MAC Addres: %02hhx%02hhx%02hhx%02hhx%02hhx%02hhx", mac[0], mac[1], mac[2], mac[3], mac[4],
           mac[5]);
    // Only the last MAC byte is checked, against the divider set so far.
    if (!CheckMacAddrByDivider(static_cast<char>(mac[5])))
        ThrowErr(eExit_CommandLine, "MAC addr is not divided by %d", options.macDivider);
    // The options change only after both checks pass; a failing check throws first.
    memcpy(options.MACaddr, mac, sizeof mac);
}

void Option_SetWWPN() {
    unsigned char wwpn[8];
    if (!ParseHexBytes(g_param, wwpn, 16))
        ThrowErr(eExit_CommandLine, "WWPN must be 16 hexadecimal characters");
    // A WWPN is checked by its last of eight bytes, the same way as a MAC.
    if (!CheckMacAddrByDivider(static_cast<char>(wwpn[7])))
        ThrowErr(eExit_CommandLine, "WWPN is not divided by %d", options.macDivider);
    memcpy(options.WWPN, wwpn, sizeof wwpn);
}

void Option_SetOverride() {
    options.override = true;
}
void Option_SetIgnore() {
    options.ignore = true;
}
void Option_SetVerify() {
    options.verify = true;
}
void Option_SetVerbose() {
    options.verbose = true;
}

void Option_SetSilent() {
    // Debug output wins: a debug run is never silenced, whichever switch comes first.
    if (options.DebugLvl == 0) options.quiet = true;
}

void Option_SetDebug() {
    DebPrt(10, " SetDebug  param: %s", g_param);
    // g_param starts at the "=" or ":" for this optional parameter: "/DBG" gives level 40,
    // "/DBG=5" gives 5, "/DBG5" is refused.
    if (g_param[0] == '\0') {
        options.DebugLvl = 40;
    } else if (g_param[0] == '=' || g_param[0] == ':') {
        // The converter stores the value before it checks it: a level out of range stays set, so
        // the failing run still shows its closing debug lines.
        if (!ConvertParamLong(g_param + 1, &options.DebugLvl, 0, 10000, "Wrong Debug level"))
            ThrowErr(eExit_CommandLine, "Invalid option: %s", current_option);
    } else {
        ThrowErr(eExit_CommandLine, "Invalid option parameter: %s", current_option);
    }
    // Level 0 leaves quiet and verbose as they were and prints no banner.
    if (options.DebugLvl != 0) {
        options.quiet = false;
        options.verbose = true;
        Prt("\n       ~~~~~~~~~~~~~~~~~~~~~~~~ BEGIN DEBUGGING ~~~~~~~~~~~~~~~~~~~~~~");
    }
}

void Option_SetOptions() {
    DebPrt(10, "Processing additional options: %s", g_param);
    // Text that does not start with "=" or ":", including none, is ignored without an error.
    if (g_param[0] != '=' && g_param[0] != ':') return;
    // Each letter is looked for anywhere in the text; order, repeats and unknown letters do not
    // matter: ":wv" sets nowrite and verbose.
    const char* letters = g_param + 1;
    if (strchr(letters, 'w')) options.nowrite = true;
    if (strchr(letters, 'x')) options.execute_all = true;
    if (strchr(letters, 's')) options.quiet = true;
    if (strchr(letters, 'v')) options.verbose = true;
    if (strchr(letters, 'b')) options.output_bin = true;
}

void Option_Usage() {
    PrintUsage();
    // The usage ends the process at once, so no later option or adapter work runs.
    EndRun(0);
}

void Option_Usage_Full() {
    g_Full_Usage = true;
    PrintUsage();
    EndRun(0);
}

void Option_SetRecord() {
    RecordOpen(g_param);
}

void Option_SetParallel() {
    options.parallel = true;
    // Without a number the limit stays 0; a number that converts to 0 is refused.
    options.parallelMax = 0;
    if (g_param[0] == '\0') return;
    unsigned n = 0;
    if (!ConvertParamLong(g_param + 1, &n, 10, 256, "Wrong number of cards at once") || n == 0)
        ThrowErr(eExit_CommandLine, "Invalid option: %s", current_option);
    options.parallelMax = n;
}
