/*
 * Keeps the two port address offset tables, which Option_LoadPortAddrScheme fills from a parsed
 * scheme file through CheckPortAddrScheme and which ApplyWWPNPortIncrement then reads when
 * options.UsePortAddrScheme is set. The same file derives WWPNs from a base by OEM rules, caches
 * the base MAC in options.MACaddr, and writes the vital data file's VPD part. Across a run, each
 * card keeps the addresses written to its ports. CheckAddressesFree must run before a port is
 * written and NoteAddressesWritten after, so that no address reaches ports of two cards.
 */
#include "identity/address.h"

#include "base/console.h"
#include "base/family.h"
#include "base/file.h"
#include "base/hex.h"
#include "base/options.h"
#include "base/vendor_ids.h"
#include "flash/adapter.h"
#include "flash/card.h"
#include "flash/flt.h"
#include "identity/scanned_text.h"
#include "identity/vpd.h"

#include <cstdio>
#include <cstring>
#include <string>

// Filled and checked like g_WPNoffsets, but in this file only ApplyWWPNPortIncrement reads a
// table, and it reads only g_WPNoffsets.
CPciFuncsAddrOffsetTable g_MACoffsets;
CPciFuncsAddrOffsetTable g_WPNoffsets;

namespace {

// GetBaseMAC takes an all-zero options.MACaddr to mean that no /MAC was given.
bool IsZero(const unsigned char* p, unsigned n) {
    for (unsigned i = 0; i < n; i++)
        if (p[i] != 0) return false;
    return true;
}

// One or more decimal digits, the whole text, at most max; false otherwise.
bool ParseDecimalAtMost(const char* text, unsigned max, unsigned* out) {
    // Rejects empty text and any non-digit, so the loop below sees only digits.
    if (*text == '\0' || strspn(text, "0123456789") != strlen(text)) return false;
    unsigned v = 0;
    for (const char* p = text; *p != '\0'; p++) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // Checked after each digit; with max at 255, v stays far below overflow. For "300": 3, 30,
        // then 300 > 255 fails. "0255" passes as 255.
        if (v > max) return false;
    }
    *out = v;
    return true;
}

[[noreturn]] void InvalidDirective(const CTagStringList::Entry& e) {
    ThrowErr(eExit_Validation, "Invalid Mac/WWN Offsets File Directive: '%s %s'", e.first.c_str(),
             e.second.c_str());
}

// The table an entry tag ("MAC+i", "WPN+i") names, with the index text after the '+'.
CPciFuncsAddrOffsetTable* EntryTable(const std::string& tag, const char** index) {
    // The tag needs a '+' at index 3. The prefix match is case-sensitive, so "mac+1" names no
    // table. "MAC+" yields an empty index, which ParseDecimalAtMost later rejects.
    if (tag.size() < 4 || tag[3] != '+') return nullptr;
    *index = tag.c_str() + 4;
    if (tag.compare(0, 3, "MAC") == 0) return &g_MACoffsets;
    if (tag.compare(0, 3, "WPN") == 0) return &g_WPNoffsets;
    return nullptr;
}

// The VPD kinds tried for the vital data file, in order.
constexpr uint8_t s_vitalVpdRegions[] = {eRegion_FcVpd0, eRegion_FcoeVpd0, eRegion_NicVpd};

// Looks the region up in the current family's layout table, so kinds that the family lacks are
// skipped before any VPD read.
bool RegionExists(uint8_t region) {
    CFltEntry entry;
    return CFltTable::SearchRegionInFLT(g_flt.m_flt_table, g_flt.m_flt_size, region, &entry);
}

} // namespace

// The keyword lines of port 0's first valid VPD. A kind whose region the family's layout lacks
// (the 47xx layout has no FCoE or NIC VPD) is not tried.
void SaveVitalVpd(CFile& file) {
    for (uint8_t region : s_vitalVpdRegions) {
        // The first kind that exists and is valid is written; the loop then returns, so at most
        // one VPD is saved.
        if (!RegionExists(region) || !IsVpdInFlashValid(region, 0)) continue;
        CVpdDataFile vpd;
        vpd.ReadFromFlash(region, 0);
        vpd.SaveToTextFile(file);
        return;
    }
    // Finding no VPD only warns; the caller still goes on writing the file.
    PrtWarn("No valid VPD data is found");
}

void CheckPortAddrScheme() {
    CTagStringList::Entry e;
    // First the sizes of both tables (and no unknown tag), then the entries, so that the order
    // of the lines does not matter.
    g_PortAddrScheme.Begin();
    // First pass: size tags set maxOffset; entry tags are skipped here but checked for a known
    // table; any other tag fails.
    while (g_PortAddrScheme.Next(e)) {
        CPciFuncsAddrOffsetTable* table = e.first == "MAC_OFFSETS"   ? &g_MACoffsets
                                          : e.first == "WPN_OFFSETS" ? &g_WPNoffsets
                                                                     : nullptr;
        const char* index = nullptr;
        if (table == nullptr) {
            if (EntryTable(e.first, &index) == nullptr) InvalidDirective(e);
            continue;
        }
        unsigned n = 0;
        // n is at most 255, so any index below it stays within the 256 offsets.
        if (!ParseDecimalAtMost(e.second.c_str(), 255, &n)) InvalidDirective(e);
        table->maxOffset = n;
    }
    g_PortAddrScheme.Begin();
    // Second pass: entries are checked against the sizes from pass one. Example: "WPN_OFFSETS 2"
    // with "WPN+1 WPN0+3" sets offsets[1].off to 3 and marks it. "WPN+2" fails, and so does any
    // entry of a table that had no size line (maxOffset 0).
    while (g_PortAddrScheme.Next(e)) {
        const char* indexText = nullptr;
        CPciFuncsAddrOffsetTable* table = EntryTable(e.first, &indexText);
        if (table == nullptr) continue;
        unsigned index = 0, offset = 0;
        const std::string& v = e.second;
        const bool prefixed = v.compare(0, 5, "MAC0+") == 0 || v.compare(0, 5, "WPN0+") == 0;
        if (!ParseDecimalAtMost(indexText, 255, &index) || index >= table->maxOffset || !prefixed ||
            !ParseDecimalAtMost(v.c_str() + 5, 255, &offset))
            InvalidDirective(e);
        // A repeated index overwrites the earlier offset; the defined bit stays set.
        table->offsets[index].off = static_cast<uint8_t>(offset);
        table->offsets[index].flag |= 1;
    }
}

void Option_LoadPortAddrScheme() {
    const CInputFileScope scope(g_param);
    // The flag below is set only once parsing and checking both pass; any invalid line ends the
    // command first.
    g_PortAddrScheme.Parse(g_param);
    CheckPortAddrScheme();
    options.UsePortAddrScheme = true;
}

unsigned char* GetBaseMAC(unsigned char* out) {
    // The scanned value is written back into options.MACaddr, so later calls reuse it instead of
    // scanning or prompting again.
    if (IsZero(options.MACaddr, 6))
        g_scanned_text.GetHexString(reinterpret_cast<char*>(options.MACaddr), 6, "MAC1", "MAC Address");
    memcpy(out, options.MACaddr, 6);
    return out;
}

std::string AddressText(const unsigned char* address, unsigned size) {
    std::string text;
    char byte[3];
    for (unsigned i = 0; i < size; i++) {
        // Two upper-case hex digits per byte; byte holds them plus the terminator. {0x00,0x1A}
        // gives "001A".
        snprintf(byte, sizeof byte, "%02X", address[i]);
        text += byte;
    }
    return text;
}

void CheckAddressesFree(const std::vector<std::string>& addresses) {
    const CCard& mine = CardOf(*g_adapter);
    for (const auto& [slot, card] : Cards()) {
        // Ports of the current card may reuse their own addresses. Only other cards' records are
        // checked, and the first clash found fails.
        if (slot == mine.slot) continue;
        for (const std::string& address : addresses) {
            const auto found = card.addresses.find(address);
            if (found == card.addresses.end()) continue;
            ThrowErr(eExit_Validation,
                     "Address %s was written in this run to adapter %d (port %d) of another card: adapter %d "
                     "(port %d) is not written",
                     address.c_str(), found->second.index, found->second.port, g_adapter->index,
                     g_adapter->portno);
        }
    }
}

void NoteAddressesWritten(const std::vector<std::string>& addresses) {
    CCard& card = CardOf(*g_adapter);
    for (const std::string& address : addresses)
        card.addresses.emplace(address, PortRefOf(*g_adapter));
}

void ApplyWWPNPortIncrement(unsigned char* wwpn, unsigned port) {
    // Only the last byte changes; it wraps without a carry.
    unsigned add = 0;
    if (options.UsePortAddrScheme) {
        // Port is masked to 0..255 to index the 256-entry table. A port with no entry in the
        // scheme fails rather than falling back to the OEM rule.
        const CMacOffset& entry = g_WPNoffsets.offsets[port & 0xFF];
        if (!entry.IsDefined())
            ThrowErr(eExit_Validation, "WWPN offset for port: %d is not defined.", static_cast<int>(port));
        add = entry.off;
    } else {
        // Example: on an HP board that is not quad, port 1 adds 2, so a last byte of 0x10 becomes
        // 0x12. Other OEMs add 0, and every port keeps the base.
        switch (options.boardOem) {
        case OEM_Veltro:
        case OEM_Dell:
        case OEM_IBM:
            add = port;
            break;
        case OEM_HP:
            add = options.quad ? port : 2 * port;
            break;
        default:
            break;
        }
    }
    // Wraps within the byte: 0xFF plus 2 gives 0x01, and wwpn[6] is left unchanged.
    wwpn[7] = static_cast<unsigned char>(wwpn[7] + add);
}
