// Short names of protocols, board makers, boot code and VPD kinds, as used in messages.
#pragma once

#include "base/types.h"

// "FC", "FCoE", "iSCSI", "NIC", else "nnnn".
const char* GetProtocolTypeStr(EComponentProtocolType type);
// "Veltro", "Dell", "HP", "IBM", else "<OEM>".
const char* GetOemStr(EBoardType oem);
// Boot code kind of a flash region: "(FC)", "(Nic)", "(iSCSI)", "(FCoE)"; any other region fails
// with code 99.
const char* GetBootcodeTypeStr(unsigned short region);
// Protocol of a boot code region; any other region fails with code 99.
EComponentProtocolType GetBootcodeProtType(unsigned short region);
// VPD kind of a flash region: "FC", "NIC", "FCoE"; any other region fails with code 99.
const char* VpdTypeStr(char region);
