/*
 * Derives the addresses of the current port from the run's options, the scanned text, the card's
 * CNA board configuration and its NVRAM. The base MAC comes from /MAC when nonzero, and otherwise
 * from the first board-configuration entry, read with verification once per card and cached on it.
 * GetWWPN and GetMAC build on that base and return static buffers that each call overwrites. The
 * print and save commands read these tables afresh, and the save writes MAC1, WWN1 and VPD lines
 * to the input file.
 */
#include "config/addresses.h"

#include "base/console.h"
#include "base/family.h"
#include "base/file.h"
#include "base/hex.h"
#include "base/options.h"
#include "base/vendor_ids.h"
#include "config/board_config.h"
#include "config/nvram.h"
#include "flash/adapter.h"
#include "flash/card.h"
#include "identity/address.h"
#include "identity/scanned_text.h"

#include <algorithm>
#include <cstring>

namespace {

// True when every one of the n bytes is zero, and also when n is 0.
bool IsZero(const unsigned char* p, unsigned n) {
    return std::all_of(p, p + n, [](unsigned char b) { return b == 0; });
}

} // namespace

unsigned char* GetBaseMACfromBoardConfig(unsigned char* out) {
    // An all-zero /MAC counts as unset.
    if (!IsZero(options.MACaddr, 6)) {
        memcpy(out, options.MACaddr, 6);
        return out;
    }
    // A base read from a card's flash addresses that card only: the next card reads its own.
    CCard& card = CardOf(*g_adapter);
    if (!card.hasBoardMac) {
        const APtr<CCNABoardConfig> cfg(new CCNABoardConfig);
        // With verify set, an invalid table throws instead of caching a bad base.
        cfg->ReadFromFlash(true);
        memcpy(card.boardMac, cfg->MACs[0].mac, 6);
        card.hasBoardMac = true;
    }
    memcpy(out, card.boardMac, 6);
    return out;
}

bool GetMACfromBoardConfig(unsigned char* out, unsigned index) {
    if (!CurrentFamily().cna || index >= kCnaMacEntries) return false;
    const APtr<CCNABoardConfig> cfg(new CCNABoardConfig);
    cfg->ReadFromFlash(false);
    if (!cfg->IsValid()) return false;
    // Reverses the stored byte order, so out[0] is the address's first byte.
    for (unsigned i = 0; i < 6; i++)
        out[i] = cfg->MACs[index].mac[5 - i];
    return true;
}

bool GetWWPNfromNVRAM(unsigned port, unsigned char* out) {
    const CNvram nvram(is_FC, static_cast<uint8_t>(port));
    if (!nvram.IsValid()) return false;
    memcpy(out, nvram.Addr()->Initialize.portname, 8);
    return true;
}

const unsigned char* GetWWPN(EComponentProtocolType protocol) {
    static unsigned char s_wwpn[8];
    // Cleared on each call, so without an adapter in use the increment starts from zeros.
    memset(s_wwpn, 0, sizeof s_wwpn);
    if (IsAdapterUsed()) {
        if (protocol == is_FC && CurrentFamily().card47xx) {
            if (IsZero(options.WWPN, 8))
                g_scanned_text.GetHexString(reinterpret_cast<char*>(options.WWPN), 8, "WWN1", "WWPN");
            memcpy(s_wwpn, options.WWPN, 8);
        } else {
            unsigned char mac[6];
            GetBaseMACfromBoardConfig(mac);
            // Two prefix bytes, then the MAC reversed back from its stored order into
            // first-byte-first order.
            memcpy(s_wwpn, GetWWPNprefixbytes(), 2);
            for (unsigned i = 0; i < 6; i++)
                s_wwpn[2 + i] = mac[5 - i];
        }
    }
    ApplyWWPNPortIncrement(s_wwpn, g_adapter->portno);
    return s_wwpn;
}

const unsigned char* GetMAC() {
    static unsigned char s_mac[6];
    if (!CurrentFamily().cna)
        ThrowErr(eExit_Internal, "GetMAC() is called for other adapter than 64xxx/42xx");
    unsigned char base[6];
    GetBaseMACfromBoardConfig(base);
    for (unsigned i = 0; i < 6; i++)
        s_mac[i] = base[5 - i];
    // Even ports get base + 1, odd ports base + 9, in the last byte.
    s_mac[5] = static_cast<unsigned char>(s_mac[5] + (g_adapter->portno % 2) * 8 + 1);
    return s_mac;
}

void Option_PrnWWN() {
    const unsigned port = g_adapter->portno;
    const SFamily& family = CurrentFamily();
    Prt("     Port #%d addresses:  ", port);
    if (family.fcWwnShown) CNvram(is_FC).PrintWWN();
    if (family.fcoeWwnShown) CNvram(is_FCoE).PrintWWN();
    if (family.cna) {
        const APtr<CCNABoardConfig> cfg(new CCNABoardConfig);
        cfg->ReadFromFlash(false);
        if (cfg->IsValid())
            PrintMacAddresses(cfg.get(), port);
        else
            PrtWarn("No valid CNA Board Config is detected");
    }
    // An empty Prt ends the address line.
    Prt("%s", "");
}

void Option_SaveVitalData() {
    // Other ports return before the file is opened, so it is neither truncated nor rewritten.
    if (g_adapter->portno != 0) return;
    CFile file(GetInpFileName(), "wb");
    if (!CurrentFamily().card47xx) {
        unsigned char mac[6];
        if (GetMACfromBoardConfig(mac, 0))
            file.Say("MAC1 %02X%02X%02X%02X%02X%02X\r\n", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
        else
            PrtWarn("CNA Board config is not valid");
    }
    const uint16_t did = g_adapter->did;
    // FCoE NVRAM is chosen for a listed device ID, or for device ID 1 under the ignore option.
    const bool fcoe = CheckDidInsideList(nvram_fcoe_dids, did) || (options.ignore && did == 1);
    const CNvram nvram(fcoe ? is_FCoE : is_FC);
    if (nvram.IsValid())
        file.Say("WWN1 %s\r\n",
                 MakeHexStr(reinterpret_cast<const char*>(nvram.Addr()->Initialize.portname), 8));
    else
        PrtWarn("%s NVRAM is not valid", GetNvramProtocolName(nvram.Type()));
    // The VPD lines follow the MAC and WWN lines in the same file.
    SaveVitalVpd(file);
    file.Close();
}
