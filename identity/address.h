// Port addresses: the WWPN of each FC and FCoE function and the FCoE MAC of each port, derived from
// one base address per board (/WPN, /MAC, the scanned text file, or the board configuration in
// flash) by rules of the adapter family, the board OEM and an optional port address scheme file.
//
// Port address scheme file (/ADRS), in the scanned text format:
//   MAC_OFFSETS n        WPN_OFFSETS n            how many entries each table may define (< 256)
//   MAC+i MAC0+k         WPN+i WPN0+k             entry i (< n) adds k (<= 255) to the last byte
// The value prefixes "MAC0+" and "WPN0+" are accepted in either table. Only the WPN table
// changes addresses; the MAC table is checked and kept.
//
// All addresses are byte arrays in transmission order (first byte first), except a base MAC taken
// from the board configuration, which keeps the board's stored (reversed) order.
#pragma once

#include "base/hex.h" // GetWWPNprefixbytes
#include "base/types.h"

#include <cstdint>
#include <string>
#include <vector>

// One scheme entry: the offset added to the last address byte; bit 0 of flag is set when the
// file defined it.
struct CMacOffset {
    uint8_t off = 0;
    uint8_t flag = 0;
    bool IsDefined() const { return (flag & 1) != 0; }
};

struct CPciFuncsAddrOffsetTable {
    uint32_t maxOffset = 0; // how many entries may be defined
    CMacOffset offsets[256];
};

extern CPciFuncsAddrOffsetTable g_MACoffsets;
extern CPciFuncsAddrOffsetTable g_WPNoffsets;

// Fills both tables from the entries of g_PortAddrScheme; code 14 for any invalid line.
void CheckPortAddrScheme();

class CFile;
// The keyword lines of port 0's first valid VPD (the vital data file's VPD part).
void SaveVitalVpd(CFile& file);

// Base MAC: /MAC, else the scanned "MAC1" (or a prompt); kept in options.MACaddr. out gets the
// 6 bytes; returns out.
unsigned char* GetBaseMAC(unsigned char* out);
// Base MAC: /MAC, else MAC entry 0 of the current card's CNA board configuration as stored (code
// 12 when the table in flash is corrupt); kept in the card's record, so each card of a run gets
// its own.
// MAC entry `index` of a valid CNA board configuration, in transmission order; false on other
// families or without a valid table.
// The port name of a valid FC NVRAM of the port; false otherwise.

// Addresses of a run. A base given once for the run (/MAC, /WPN, the label, the port address
// scheme) addresses one card: an address the run wrote to a port of one card is refused for a
// port of another card (code 14), before anything is written to it. Addresses are upper-case hex
// text in transmission order, as AddressText makes them.
std::string AddressText(const unsigned char* address, unsigned size);
void CheckAddressesFree(const std::vector<std::string>& addresses);
// Records the addresses as written to the current port.
void NoteAddressesWritten(const std::vector<std::string>& addresses);

// The WWPN of the current port's FC or FCoE function (a static buffer of 8 bytes that the next
// call overwrites).
// The FCoE MAC of the current port (64xx/42xx families only, else code 99; a static buffer).

// The WWPN of a port from a base WWPN: its last byte + the port's increment (scheme entry or OEM
// rule). Pure, for the rules alone.
void ApplyWWPNPortIncrement(unsigned char* wwpn, unsigned port);

// Commands.
void Option_LoadPortAddrScheme(); // /ADRS (setter)
