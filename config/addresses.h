// The port addresses that come from the card's flash: the base MAC of the CNA board configuration
// (a card's own, read once per card), the MAC entries of that table and the WWPN of a port's FC
// NVRAM; the WWPN and FCoE MAC of the port being worked on, from the run's base or the board
// configuration (the rules are in identity/address.h); and the commands that print or save them.
#pragma once

#include "base/types.h"

// The run's base MAC (/MAC or the scanned MAC1) or else the card's: the first MAC entry of its
// board configuration, in the board's stored (reversed) order.
unsigned char* GetBaseMACfromBoardConfig(unsigned char* out);
// MAC entry `index` of a valid CNA board configuration in flash, first byte first.
bool GetMACfromBoardConfig(unsigned char* out, unsigned index);
// The port name of a valid FC NVRAM of port `port`.
bool GetWWPNfromNVRAM(unsigned port, unsigned char* out);

// The WWPN and the FCoE MAC of the current port.
const unsigned char* GetWWPN(EComponentProtocolType protocol);
const unsigned char* GetMAC();

void Option_PrnWWN();        // /PRN
void Option_SaveVitalData(); // /SVD
