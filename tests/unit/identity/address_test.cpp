/*
 * Checks how a port address scheme text is parsed into the WWPN and MAC offset tables, and how
 * ApplyWWPNPortIncrement derives a port's WWPN from a base name. SchemeGuard holds the shared
 * state in order: it copies the global options, clears the scheme globals, and writes each scheme
 * into a scratch file before parsing and checking it. On destruction it restores the options and
 * clears the globals again. LastByteFor runs the increment on a fixed 8-byte name and returns only
 * its last byte, since every case here changes only that byte.
 */
#include "base/options.h"
#include "identity/address.h"
#include "identity/scanned_text.h"
#include "support/run.h"
#include "unit/base/expect_failure.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct SchemeGuard {
    // Initialised before the constructor body runs, so it holds the options as they were when the
    // test began.
    COptions saved = options;
    SchemeGuard() { Reset(); }
    // Restoring and clearing here keeps a parsed table, or a UsePortAddrScheme set by a test, from
    // reaching the next test.
    ~SchemeGuard() {
        options = saved;
        Reset();
    }
    static void Reset() {
        g_PortAddrScheme.Clear();
        g_MACoffsets = {};
        g_WPNoffsets = {};
    }
    // Resetting first means a second Load within one guard starts from empty tables rather than
    // merging with the earlier entries. The parse only fills the tables; CheckPortAddrScheme then
    // validates them, and a bad directive surfaces as a failure with code 14.
    void Load(const std::string& text) {
        Reset();
        dir.Write("scheme.txt", text);
        g_PortAddrScheme.Parse(dir.File("scheme.txt").c_str());
        CheckPortAddrScheme();
    }
    ScratchDir dir;
};

// The base name ends in 0x50, so the returned byte minus 0x50 is the increment applied for the
// port.
unsigned LastByteFor(unsigned port) {
    unsigned char wwpn[8] = {0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x50};
    ApplyWWPNPortIncrement(wwpn, port);
    return wwpn[7];
}

} // namespace

// Tags are matched without regard to case ("wpn", "MAC_Offsets"), and an entry may come before its
// table's size line. A WPN entry also accepts a MAC0-prefixed value. Index 2 has no line, so it
// stays undefined.
TEST(PortAddrScheme, EntriesInAnyOrder) {
    SchemeGuard g;
    g.Load("; entries may come before the table sizes\n"
           "wpn+1 MAC0+2\n"
           "WPN+0 WPN0+0\n"
           "WPN_OFFSETS 4\n"
           "MAC_Offsets 2\n"
           "MAC+1 WPN0+255\n");
    EXPECT_EQ(g_WPNoffsets.maxOffset, 4u);
    EXPECT_EQ(g_MACoffsets.maxOffset, 2u);
    EXPECT_TRUE(g_WPNoffsets.offsets[0].IsDefined());
    EXPECT_EQ(g_WPNoffsets.offsets[1].off, 2);
    EXPECT_FALSE(g_WPNoffsets.offsets[2].IsDefined());
    EXPECT_EQ(g_MACoffsets.offsets[1].off, 255);
}

// The expected message shows the directive upper-cased: "WPN+x" is reported as "WPN+X".
TEST(PortAddrScheme, InvalidDirectives) {
    struct Case {
        const char* text;
        const char* directive;
    } cases[] = {
        {"WPN_OFFSETS 4\nWPN+4 WPN0+1\n", "WPN+4 WPN0+1"},     // index not below the size
        {"WPN+0 WPN0+1\n", "WPN+0 WPN0+1"},                    // no size line
        {"WPN_OFFSETS 4\nWPN+1 wpn0+1\n", "WPN+1 wpn0+1"},     // value prefixes are case-sensitive
        {"WPN_OFFSETS 4\nWPN+1 WPN0+256\n", "WPN+1 WPN0+256"}, // offset above 255
        {"WPN_OFFSETS 4\nWPN+1 2\n", "WPN+1 2"},               // no prefix
        {"WPN_OFFSETS 256\n", "WPN_OFFSETS 256"},              // size not below 256
        {"WPN_OFFSETS 4\nNIC+1 WPN0+1\n", "NIC+1 WPN0+1"},     // unknown tag
        {"WPN_OFFSETS 4\nWPN+x WPN0+1\n", "WPN+X WPN0+1"},     // index not decimal
    };
    for (const Case& c : cases) {
        // Each case gets its own guard, so a table partly filled by one case cannot change how the
        // next one parses.
        SchemeGuard g;
        EXPECT_FAILURE(14, std::string("Invalid Mac/WWN Offsets File Directive: '") + c.directive + "'",
                       g.Load(c.text));
    }
}

TEST(PortAddrScheme, WwpnIncrementOfTheSchemeEntry) {
    SchemeGuard g;
    g.Load("WPN_OFFSETS 4\nWPN+0 WPN0+0\nWPN+1 WPN0+2\n");
    options.UsePortAddrScheme = true;
    EXPECT_EQ(LastByteFor(0), 0x50u);
    EXPECT_EQ(LastByteFor(1), 0x52u);
    // Port 1 gets 0x50 + 2 = 0x52 from its entry. Port 2 has no entry, so it is refused rather
    // than falling back to a default increment.
    EXPECT_FAILURE(14, "WWPN offset for port: 2 is not defined.", LastByteFor(2));
}

TEST(WwpnIncrement, ByBoardOem) {
    SchemeGuard g;
    struct Case {
        EBoardType oem;
        bool quad;
        unsigned port, last;
    } cases[] = {
        {OEM_Veltro, false, 3, 0x53},  {OEM_Dell, false, 2, 0x52}, {OEM_IBM, false, 1, 0x51},
        {OEM_HP, false, 0, 0x50},      {OEM_HP, false, 3, 0x56},   {OEM_HP, true, 3, 0x53},
        {OEM_Unknown, false, 3, 0x50},
    };
    // The options persist across iterations, and each case sets both fields so none inherits the
    // previous one. For OEM_HP without quad, port 3 becomes 0x50 + 2*3 = 0x56. With quad it
    // becomes 0x53, and OEM_Unknown leaves 0x50 unchanged.
    for (const Case& c : cases) {
        options.boardOem = c.oem;
        options.quad = c.quad;
        EXPECT_EQ(LastByteFor(c.port), c.last) << c.oem << " port " << c.port;
    }
    // The last byte wraps without a carry.
    options.boardOem = OEM_HP;
    options.quad = false;
    unsigned char wwpn[8] = {0x50, 1, 0, 0, 0, 0, 0x10, 0xFE};
    // 0xFE + 2 = 0x100 keeps only 0x00, and byte 6 stays 0x10.
    ApplyWWPNPortIncrement(wwpn, 1);
    EXPECT_EQ(wwpn[6], 0x10);
    EXPECT_EQ(wwpn[7], 0x00);
}
