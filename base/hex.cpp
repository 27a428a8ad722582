/*
 * Implements the hex text, byte order, bit, address and text helpers declared in base/hex.h.
 * Parsing goes through HexDigit, whose 127 for a non-digit lets every caller test a character with
 * one comparison against 15. The byte order helpers read and write one byte at a time through Byte
 * and SetByte, so their results do not depend on host layout or alignment. The MAC, WWPN and SSVID
 * helpers read the global run options, so their answers follow whatever options are set before the
 * call. Each function that returns const char* reuses its own static buffer.
 */
#include "base/hex.h"

#include "base/console.h"
#include "base/options.h"
#include "base/vendor_ids.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

uint8_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    // 127 is above 15, so callers reject a non-digit with a single "> 15" or ">= 16" test.
    return 127;
}

bool HexToByte(const char* s, char* out) {
    if (s == nullptr || s[0] == '\0' || s[1] == '\0') return false;
    const uint8_t hi = HexDigit(s[0]);
    const uint8_t lo = HexDigit(s[1]);
    if (hi > 15 || lo > 15) return false;
    *out = static_cast<char>((hi << 4) | lo);
    return true;
}

bool HexToBytes(const char* s, char* out, unsigned n) {
    for (unsigned i = 0; i < n; ++i)
        if (!HexToByte(s + 2 * static_cast<size_t>(i), out + i)) return false;
    return true;
}

unsigned HexStrLength(char* s) {
    // The caller's text is left upper-cased. The count is the same either way, because HexDigit
    // takes both cases.
    strupr(s);
    unsigned n = 0;
    while (s[n] != '\0' && HexDigit(s[n]) <= 15)
        ++n;
    return n;
}

int DashedHexStrToBytes(const char* s, char* out, int n) {
    for (int i = 0; i < n; ++i) {
        // Dashes are skipped before every pair, so "1234", "12-34" and "-12--34" give the same two
        // bytes.
        while (*s == '-')
            ++s;
        if (s[0] == '\0' || s[1] == '\0') return -1;
        if (!HexToByte(s, out + i)) return -3;
        s += 2;
    }
    // "1234 x" with n = 2 returns 2, because a blank follows. "12-34-" returns -2, because the
    // trailing dash is not skipped after the last pair.
    if (*s != '\0' && !isspace(static_cast<unsigned char>(*s))) return -2;
    return n;
}

const char* MakeHexStr(const char* p, unsigned n) {
    constexpr unsigned kMax = 128;
    static char s_text[2 * kMax + 1];
    // Larger requests are cut to 128 bytes so the text fits the 2*128+1 buffer. With n = 0 the
    // result is the empty string.
    if (n > kMax) n = kMax;
    s_text[0] = '\0';
    for (unsigned i = 0; i < n; ++i)
        snprintf(s_text + 2 * i, sizeof s_text - 2 * i, "%02X", static_cast<unsigned char>(p[i]));
    return s_text;
}

const char* StrFromChar(char c, unsigned n) {
    constexpr unsigned kMax = 128;
    static char s_text[kMax + 1];
    if (n > kMax) n = kMax;
    memset(s_text, c, n);
    s_text[n] = '\0';
    return s_text;
}

namespace {
template <typename Pred> bool AllChars(const char* s, Pred pred) {
    for (; *s != '\0'; ++s)
        if (!pred(static_cast<unsigned char>(*s))) return false;
    return true;
}
} // namespace

bool IsAlphaNumeric(const char* s) {
    return AllChars(s, [](unsigned char c) { return isalnum(c) || c == '_'; });
}
bool IsDigital(const char* s) {
    return AllChars(s, [](unsigned char c) { return c >= '0' && c <= '9'; });
}
bool IsHexDigital(const char* s) {
    return AllChars(s, [](unsigned char c) { return HexDigit(static_cast<char>(c)) <= 15; });
}

char* strupr(char* s) {
    for (char* p = s; *p != '\0'; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    return s;
}

char* strlwr(char* s) {
    for (char* p = s; *p != '\0'; ++p)
        if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p - 'A' + 'a');
    return s;
}

unsigned Decimal(const char* s) {
    unsigned v = 0;
    // Stops at the first non-digit: "42abc" gives 42.
    for (; *s >= '0' && *s <= '9'; ++s)
        v = v * 10 + static_cast<unsigned>(*s - '0');
    return v;
}

namespace {
inline uint8_t Byte(const void* p, size_t i) {
    return static_cast<const uint8_t*>(p)[i];
}
inline void SetByte(void* p, size_t i, uint32_t v) {
    static_cast<uint8_t*>(p)[i] = static_cast<uint8_t>(v);
}
} // namespace

uint16_t LEndian2(const void* p) {
    return static_cast<uint16_t>(Byte(p, 0) | Byte(p, 1) << 8);
}
uint32_t LEndian4(const void* p) {
    return static_cast<uint32_t>(Byte(p, 0)) | static_cast<uint32_t>(Byte(p, 1)) << 8 |
           static_cast<uint32_t>(Byte(p, 2)) << 16 | static_cast<uint32_t>(Byte(p, 3)) << 24;
}
uint16_t BEndian2(const void* p) {
    return static_cast<uint16_t>(Byte(p, 0) << 8 | Byte(p, 1));
}
uint32_t BEndian4(const void* p) {
    return static_cast<uint32_t>(Byte(p, 0)) << 24 | static_cast<uint32_t>(Byte(p, 1)) << 16 |
           static_cast<uint32_t>(Byte(p, 2)) << 8 | static_cast<uint32_t>(Byte(p, 3));
}
uint16_t BEndian2(unsigned short v) {
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}
uint32_t BEndian4(unsigned v) {
    // Swaps all four bytes: 0x11223344 becomes 0x44332211.
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
void PutLEndian2(void* p, uint16_t v) {
    SetByte(p, 0, v);
    SetByte(p, 1, v >> 8);
}
void PutLEndian4(void* p, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        SetByte(p, i, v >> (8 * i));
}
void PutBEndian2(void* p, uint16_t v) {
    SetByte(p, 0, v >> 8);
    SetByte(p, 1, v);
}
void PutBEndian4(void* p, uint32_t v) {
    for (size_t i = 0; i < 4; ++i)
        SetByte(p, i, v >> (8 * (3 - i)));
}

unsigned CountBits(unsigned v) {
    unsigned n = 0;
    // Counts shifts until v is empty: 0x80 takes 8 shifts. So Log2 rounds down (Log2(10) is 3),
    // and Log2(0) is -1.
    for (; v != 0; v >>= 1)
        ++n;
    return n;
}

int Log2(unsigned v) {
    return static_cast<int>(CountBits(v)) - 1;
}

bool CheckMacAddrByDivider(char lastByte) {
    const unsigned divider = options.macDivider;
    // The setters refuse a zero divider; treat it as "no block size" rather than divide by it.
    return divider == 0 || static_cast<unsigned char>(lastByte) % divider == 0;
}

void IncrementMacByValue(char* mac, char n) {
    const auto add = static_cast<unsigned char>(n);
    // Only bytes 2..5 take part, so the first two MAC bytes never change. The 64-bit sum makes a
    // carry out of 32 bits visible: FFFFFFF0 + 0x20 exceeds 0xFFFFFFFF and throws.
    const uint64_t sum = static_cast<uint64_t>(BEndian4(mac + 2)) + add;
    if (sum > 0xFFFFFFFFu)
        ThrowErr(eExit_Validation, "MAC address range is exceeded on increment: %u",
                 static_cast<unsigned>(add));
    PutBEndian4(mac + 2, static_cast<uint32_t>(sum));
}

const unsigned char* GetWWPNprefixbytes() {
    static const unsigned char s_dell[2] = {0x20, 0x01};
    static const unsigned char s_hp[2] = {0x50, 0x01};
    static const unsigned char s_other[2] = {0x21, 0x00};
    // Any OEM other than the two listed gets the third prefix.
    switch (options.boardOem) {
    case OEM_Dell:
        return s_dell;
    case OEM_HP:
        return s_hp;
    default:
        return s_other;
    }
}

bool CheckSSVID(unsigned short ssvid) {
    // OEMs not listed accept every subsystem vendor id.
    switch (options.boardOem) {
    case OEM_Veltro:
    case OEM_Dell:
        return ssvid == kVeltroPciVendorId || ssvid == kDellPciVendorId || ssvid == kDellAltPciVendorId;
    case OEM_HP:
        return ssvid == kHpPciVendorId;
    case OEM_IBM:
        return ssvid == kVeltroPciVendorId || ssvid == kIbmPciVendorId;
    default:
        return true;
    }
}

std::string MakeString(const char* s, unsigned max) {
    // strnlen stops at max, so s needs no NUL within its first max characters.
    return std::string(s, strnlen(s, max));
}

std::string MakeStringFull(const char* s, unsigned len) {
    std::string text(s, len);
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

namespace {
struct tm LocalNow() {
    const time_t now = time(nullptr);
    struct tm t {};
    // localtime_r fills the local struct rather than a shared static one.
    localtime_r(&now, &t);
    return t;
}
} // namespace

const char* MakeCompactDateString() {
    static char s_text[32];
    const struct tm t = LocalNow();
    // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900 before the year is cut to
    // two digits.
    snprintf(s_text, sizeof s_text, "%02d-%02d-%02d", t.tm_mon + 1, t.tm_mday, (t.tm_year + 1900) % 100);
    return s_text;
}

const char* MakeDateTimeString() {
    static char s_text[48];
    const struct tm t = LocalNow();
    snprintf(s_text, sizeof s_text, "%02d-%02d-%04d %02d:%02d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900,
             t.tm_hour, t.tm_min);
    return s_text;
}
