/*
 * Unit tests for the helpers in base/hex.h: hex text parsing and formatting, character-class
 * checks, byte-order reads and writes, bit counts, MAC increments and per-OEM lookups. Most tests
 * run a table of inputs against expected results. Tests that change the global options derive from
 * WithOptions, which puts the values back after each test. The MAC overflow case passes the
 * expected return code and message to EXPECT_FAILURE, then checks that the address is unchanged.
 */
#include "base/hex.h"
#include "base/options.h"
#include "base/vendor_ids.h"
#include "expect_failure.h"

#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {
// Keeps the run options of one test from leaking into the next.
class WithOptions : public ::testing::Test {
protected:
    // TearDown runs after each test body, so whatever the test wrote into the global options is
    // replaced by the copy taken when the fixture was built.
    void TearDown() override { options = m_saved; }
    // Copied from the global options when the fixture object is constructed, before the test body
    // runs.
    COptions m_saved = options;
};
} // namespace

TEST(DashedHexStrToBytes, ReadsPairsAndSkipsDashes) {
    // The table gives the result codes: 6, the byte count, on success. It gives -1 when fewer than
    // 12 digits arrive, -2 when a letter or a trailing dash follows the sixth pair, and -3 on a
    // non-hex digit or a dash that splits a pair. Whitespace after the last pair, a space or a
    // newline, ends parsing without error.
    struct Case {
        const char* text;
        int result;
    } cases[] = {
        {"00-11-22-33-44-55", 6},   {"001122334455", 6},
        {"-0011-2233-4455", 6},     {"001122334455 tail", 6},
        {"001122334455\n", 6},      {"001122334455x", -2},
        {"00-11-22-33-44-55-", -2}, {"0011223344", -1},
        {"00112233445", -1},        {"", -1},
        {"0011G2334455", -3},       {"00-1-22-33-44-55", -3},
    };
    for (const auto& c : cases) {
        char out[6] = {};
        EXPECT_EQ(DashedHexStrToBytes(c.text, out, 6), c.result) << '"' << c.text << '"';
        // Output bytes are compared only for successful parses; the table makes no claim about
        // what a failed parse leaves in out.
        if (c.result == 6) {
            EXPECT_EQ(memcmp(out, "\x00\x11\x22\x33\x44\x55", 6), 0) << c.text;
        }
    }
}

TEST(HexText, ConvertsDigitsPairsAndRuns) {
    EXPECT_EQ(HexDigit('0'), 0);
    EXPECT_EQ(HexDigit('a'), 10);
    EXPECT_EQ(HexDigit('F'), 15);
    // A character that is not a hex digit maps to 127, as the 'g' case shows.
    EXPECT_EQ(HexDigit('g'), 127);
    char b = 0;
    EXPECT_TRUE(HexToByte("aF", &b));
    EXPECT_EQ(static_cast<unsigned char>(b), 0xAF);
    // HexToByte needs two hex characters; a single digit, a null pointer or an 'x' in second place
    // all return false.
    EXPECT_FALSE(HexToByte("A", &b));
    EXPECT_FALSE(HexToByte(nullptr, &b));
    EXPECT_FALSE(HexToByte("0x", &b));
    char bytes[3] = {};
    EXPECT_TRUE(HexToBytes("01ab7F", bytes, 3));
    EXPECT_EQ(memcmp(bytes, "\x01\xAB\x7F", 3), 0);
    EXPECT_FALSE(HexToBytes("01zz7F", bytes, 3));
    char text[] = "12abXy";
    // HexStrLength counts only the leading run of hex digits ("12ab" gives 4), but it uppercases
    // the whole string in place, the non-hex tail included.
    EXPECT_EQ(HexStrLength(text), 4u);
    EXPECT_STREQ(text, "12ABXY");
}

TEST(HexText, StaticTextsAreCappedAt128) {
    const std::string big(200, '\x5A');
    std::string expected;
    for (int i = 0; i < 128; ++i)
        expected += "5A";
    // The cap applies to input bytes, not output characters: 200 input bytes yield 128 pairs,
    // which is 256 characters. StrFromChar, by contrast, caps its output at 128 characters.
    EXPECT_EQ(MakeHexStr(big.data(), 200), expected);
    EXPECT_STREQ(MakeHexStr("\x01\xFE", 2), "01FE");
    EXPECT_EQ(strlen(StrFromChar('-', 500)), 128u);
    EXPECT_STREQ(StrFromChar('*', 3), "***");
}

TEST(TextClasses, WholeTextTests) {
    // The empty string passes all three tests. An underscore counts as alphanumeric, and a "0x"
    // prefix leaves text alphanumeric but not hex.
    struct Case {
        const char* text;
        bool alnum, digits, hex;
    } cases[] = {
        {"", true, true, true},      {"0123", true, true, true},    {"ABCdef09", true, false, true},
        {"a_b", true, false, false}, {"12 3", false, false, false}, {"0x12", true, false, false},
        {"G", true, false, false},   {"-1", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsAlphaNumeric(c.text), c.alnum) << c.text;
        EXPECT_EQ(IsDigital(c.text), c.digits) << c.text;
        EXPECT_EQ(IsHexDigital(c.text), c.hex) << c.text;
    }
    char s[] = "aZ9_q";
    // strupr and strlwr change the buffer in place and return it, so the second call sees the
    // uppercased text.
    EXPECT_STREQ(strupr(s), "AZ9_Q");
    EXPECT_STREQ(strlwr(s), "az9_q");
    EXPECT_EQ(Decimal("1234"), 1234u);
    // Decimal stops at the first non-digit and returns what it has read so far.
    EXPECT_EQ(Decimal("12x"), 12u);
}

TEST(ByteOrder, ReadsWritesAndSwaps) {
    const unsigned char raw[4] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(LEndian2(raw), 0x3412);
    EXPECT_EQ(LEndian4(raw), 0x78563412u);
    EXPECT_EQ(BEndian2(raw), 0x1234);
    EXPECT_EQ(BEndian4(raw), 0x12345678u);
    // Given a value instead of a pointer, BEndian2 and BEndian4 swap the byte order rather than
    // read from memory.
    EXPECT_EQ(BEndian2(static_cast<unsigned short>(0x1234)), 0x3412);
    EXPECT_EQ(BEndian4(0x12345678u), 0x78563412u);
    unsigned char out[4] = {};
    PutBEndian4(out, 0x12345678u);
    EXPECT_EQ(memcmp(out, raw, 4), 0);
    PutLEndian4(out, 0x78563412u);
    EXPECT_EQ(memcmp(out, raw, 4), 0);
    // Written little-endian, 0xBEEF is EF BE in memory, so a big-endian read returns 0xEFBE; the
    // next pair checks the reverse.
    PutLEndian2(out, 0xBEEF);
    EXPECT_EQ(BEndian2(out), 0xEFBE);
    PutBEndian2(out, 0xBEEF);
    EXPECT_EQ(LEndian2(out), 0xEFBE);
}

TEST(Bits, CountsSignificantBits) {
    // CountBits gives the position of the highest set bit plus one, so 0x83 counts as 8 like 0x80,
    // and 0 gives 0.
    EXPECT_EQ(CountBits(0), 0u);
    EXPECT_EQ(CountBits(1), 1u);
    EXPECT_EQ(CountBits(0x80), 8u);
    EXPECT_EQ(CountBits(0x83), 8u);
    EXPECT_EQ(CountBits(0x80000000u), 32u);
    EXPECT_EQ(Log2(1), 0);
    EXPECT_EQ(Log2(0x10000), 16);
}

TEST(IncrementMacByValue, AddsToTheLastFourBytesAndStopsAtTheirEnd) {
    // The last four bytes act as one big-endian counter with carry, and the first two bytes stay
    // unchanged. In the second case 0x00FFFFFE + 3 = 0x01000001; the third case ends exactly at
    // 0xFFFFFFFF and still succeeds.
    struct Case {
        std::array<unsigned char, 6> mac;
        unsigned char n;
        std::array<unsigned char, 6> result;
    } cases[] = {
        {{0x00, 0x11, 0x00, 0x00, 0x00, 0xFF}, 1, {0x00, 0x11, 0x00, 0x00, 0x01, 0x00}},
        {{0x00, 0x11, 0x00, 0xFF, 0xFF, 0xFE}, 3, {0x00, 0x11, 0x01, 0x00, 0x00, 0x01}},
        {{0xAA, 0xBB, 0xFF, 0xFF, 0xFF, 0x00}, 0xFF, {0xAA, 0xBB, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (auto& c : cases) {
        IncrementMacByValue(reinterpret_cast<char*>(c.mac.data()), static_cast<char>(c.n));
        EXPECT_EQ(c.mac, c.result);
    }
    // 0xFFFFFFF0 + 0x10 would be 0x100000000, one past the four-byte range; the message gives the
    // increment in decimal (16).
    std::array<unsigned char, 6> full = {0x00, 0x11, 0xFF, 0xFF, 0xFF, 0xF0};
    const auto before = full;
    EXPECT_FAILURE(14, "MAC address range is exceeded on increment: 16",
                   IncrementMacByValue(reinterpret_cast<char*>(full.data()), 0x10));
    EXPECT_EQ(full, before) << "a failed increment must not change the address";
}

TEST_F(WithOptions, MacDividerChecksTheWholeLastByte) {
    // The whole last byte must be a multiple of the divider: 0x5C is 92 = 4 × 23, 0x56 is 86, and
    // with divider 16, 0xF8 leaves remainder 8.
    options.macDivider = 4;
    EXPECT_TRUE(CheckMacAddrByDivider(static_cast<char>(0x5C)));
    EXPECT_FALSE(CheckMacAddrByDivider(static_cast<char>(0x56)));
    EXPECT_TRUE(CheckMacAddrByDivider(static_cast<char>(0xFC)));
    options.macDivider = 16;
    EXPECT_TRUE(CheckMacAddrByDivider(static_cast<char>(0xF0)));
    EXPECT_FALSE(CheckMacAddrByDivider(static_cast<char>(0xF8)));
}

TEST_F(WithOptions, BoardOemDecidesWwpnPrefixAndAcceptedSubsystemVendors) {
    // Each OEM fixes the first two WWPN prefix bytes and the set of subsystem vendor IDs that
    // CheckSSVID accepts. In this table only OEM_Unknown accepts the unlisted ID 0x1234, and only
    // OEM_HP refuses the board's own vendor ID.
    struct Case {
        EBoardType oem;
        unsigned char prefix0, prefix1;
        bool own, dell, dellAlt, hp, ibm, other;
    } cases[] = {
        {OEM_Veltro, 0x21, 0x00, true, true, true, false, false, false},
        {OEM_Dell, 0x20, 0x01, true, true, true, false, false, false},
        {OEM_HP, 0x50, 0x01, false, false, false, true, false, false},
        {OEM_IBM, 0x21, 0x00, true, false, false, false, true, false},
        {OEM_Unknown, 0x21, 0x00, true, true, true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.oem);
        options.boardOem = c.oem;
        EXPECT_EQ(GetWWPNprefixbytes()[0], c.prefix0);
        EXPECT_EQ(GetWWPNprefixbytes()[1], c.prefix1);
        EXPECT_EQ(CheckSSVID(kVeltroPciVendorId), c.own);
        EXPECT_EQ(CheckSSVID(kDellPciVendorId), c.dell);
        EXPECT_EQ(CheckSSVID(kDellAltPciVendorId), c.dellAlt);
        EXPECT_EQ(CheckSSVID(kHpPciVendorId), c.hp);
        EXPECT_EQ(CheckSSVID(kIbmPciVendorId), c.ibm);
        EXPECT_EQ(CheckSSVID(0x1234), c.other);
    }
}

TEST(TextMakers, FixedLengthStringsAndDates) {
    // MakeString stops at the first NUL or at the given length, whichever comes first;
    // MakeStringFull keeps the full length and turns each NUL into a space.
    EXPECT_EQ(MakeString("abc\0def", 8), "abc");
    EXPECT_EQ(MakeString("abcdef", 4), "abcd");
    EXPECT_EQ(MakeStringFull("ab\0d\0", 5), std::string("ab d "));
    // Only the shape of the clock-dependent strings is checked: 8 characters with dashes at 2 and
    // 5, and 16 characters with a space at 10 and a colon at 13.
    const std::string date = MakeCompactDateString();
    EXPECT_EQ(date.size(), 8u);
    EXPECT_EQ(date[2], '-');
    EXPECT_EQ(date[5], '-');
    const std::string stamp = MakeDateTimeString();
    ASSERT_EQ(stamp.size(), 16u);
    EXPECT_EQ(stamp.substr(10, 1), " ");
    EXPECT_EQ(stamp[13], ':');
}
