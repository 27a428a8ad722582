// The adapter families as data: one row per value of EAdapterType, in enumeration order, holding
// everything that differs between families. Code picks behaviour from the row of the run's
// family (CurrentFamily()) and never compares the family itself; a new family is one more row.
//
// The record lives in base/ because every folder reads it (the family name is printed by base/
// itself). The embedded flash layout tables are flash data: the row names its table by
// ELayout, and flash/flt.cpp holds the rows of each table.
#pragma once

#include "base/types.h"
#include "base/vendor_ids.h"

#include <cstdint>
#include <span>

// Signatures of the firmware jump table's dat file, by family (32-bit values as stored,
// little-endian).
inline constexpr uint32_t kSignature_FJT_Vesna = 0x464A5400;
inline constexpr uint32_t kSignature_FJT_Tanner = 0x504B474E;

// The embedded flash layout table of a family.
enum ELayout : uint8_t { eLayout_None, eLayout_64xx, eLayout_47xxOn42xx, eLayout_47xx, eLayout_Count };

// Which ports of a card run a flash-wide command (once per card, on the first of them selected).
enum EFlashWidePorts : uint8_t {
    eFlashWide_EvenPorts, // every even port: each pair of functions has a flash of its own
    eFlashWide_Port0,     // port 0 only: one flash for the card
};

// The hex dat format of a family's tables, and the readers built for it.
enum EDatReader : uint8_t { eDatReader_None, eDatReader_Vesna, eDatReader_Tanner };

// Hardware revision number -> name, as the adapter list shows it.
struct SRevisionText {
    uint8_t hwType;
    const char* text;
};

struct SFamily {
    EAdapterType type = eAdapter_Undef;
    // In messages and the run record: "47xx", "42xx/64xx", ...
    const char* name = "xxx";
    // A family switch was given (false only for the row of none).
    bool chosen = true;
    // The run works on adapter ports (false in the no-adapter mode).
    bool usesAdapter = true;
    // Bytes of the flash; 0: the family has no flash manager.
    uint32_t flashSize = 0;
    ELayout layout = eLayout_None;
    // FC with FCoE and NIC functions: CNA board configuration and MACs, FCoE NVRAM, the CNA
    // option rows, boot code with fixed device ids.
    bool cna = false;
    // The 47xx card on its own board: the 47xx option rows, the regions only its layout has,
    // four FC VPD slots, firmware with a third segment, FCode built per device, the FC WWPN from
    // the scanned labels, no CNA board configuration.
    bool card47xx = false;
    EFlashWidePorts flashWide = eFlashWide_EvenPorts;
    // A per-port file parameter carries the port's suffix.
    bool portFiles = true;
    // /PRN prints the WWNs of the FC and of the FCoE NVRAM.
    bool fcWwnShown = false;
    bool fcoeWwnShown = false;
    // Readers of the hex dat tables, of the firmware preload area and of the FC board
    // configuration.
    EDatReader datReader = eDatReader_None;
    EDatReader fwaReader = eDatReader_None;
    EDatReader fcBoardConfig = eDatReader_None;
    uint32_t jumpTableSignature = kSignature_FJT_Vesna;
    // Set by the family's switch; 0 keeps the run's (16, or /MCD).
    uint8_t macDivider = 0;
    // Device ids of the family's ports (discovery).
    const uint16_t* dids = nullptr;
    // The adapter list: revision names (other numbers print as 0x%02x), and the label after a
    // port's ids: its protocol, or a text of the family, or none (null).
    std::span<const SRevisionText> revisions = {};
    bool protocolLabel = false;
    const char* listLabel = nullptr;
    // Chip name in generated iSCSI names.
    const char* iscsiChip = "isp6424";

    // The port runs a flash-wide command of its card.
    constexpr bool RunsFlashWide(int port) const {
        return flashWide == eFlashWide_Port0 ? port == 0 : port % 2 == 0;
    }
};

// The row of a family; an out-of-range value gets the row of none.
const SFamily& Family(EAdapterType type);
// The row of the run's family (options.adapterType).
const SFamily& CurrentFamily();
