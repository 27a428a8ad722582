// Hex text, byte order and bit helpers, MAC/WWPN address helpers that depend on the run
// options, and small text makers. Functions returning const char* return a static buffer that
// stays valid until their next call.
#pragma once

#include <cstdint>
#include <string>

// Hex text.
// 0..15 for a hex digit of either case, 127 for anything else.
uint8_t HexDigit(char c);
// Two hex digits to one byte; false when s is null, too short or not hex.
bool HexToByte(const char* s, char* out);
// n bytes from 2n hex digits; false at the first bad pair.
bool HexToBytes(const char* s, char* out, unsigned n);
// Converts s to upper case in place; length of its leading run of hex digits.
unsigned HexStrLength(char* s);
// n bytes from hex pairs, "-" skipped between or before pairs. Returns n, -1 when the text ends
// early, -3 when a pair is not hex, -2 when the n-th byte is followed by neither the end nor
// white space.
int DashedHexStrToBytes(const char* s, char* out, int n);
// The first n bytes (at most 128) as "%02X" each.
const char* MakeHexStr(const char* p, unsigned n);
// n copies of c (at most 128).
const char* StrFromChar(char c, unsigned n);

// Character classes of a whole text (true for an empty text).
bool IsAlphaNumeric(const char* s); // letters, digits, '_'
bool IsDigital(const char* s);      // '0'-'9'
bool IsHexDigital(const char* s);   // '0'-'9', 'A'-'F', 'a'-'f'
// ASCII case conversion in place; return s.
char* strupr(char* s);
char* strlwr(char* s);
// The decimal number at the start of s (0 when there is none).
unsigned Decimal(const char* s);

// Byte order. Data in flash and files is read through these, never through host layout.
uint16_t LEndian2(const void* p);
uint32_t LEndian4(const void* p);
uint16_t BEndian2(const void* p);
uint32_t BEndian4(const void* p);
uint16_t BEndian2(unsigned short v); // bytes reversed
uint32_t BEndian4(unsigned v);       // bytes reversed
void PutLEndian2(void* p, uint16_t v);
void PutLEndian4(void* p, uint32_t v);
void PutBEndian2(void* p, uint16_t v);
void PutBEndian4(void* p, uint32_t v);

// Number of significant bits (0 for 0, 8 for 0x80); Log2(v) = CountBits(v) - 1.
unsigned CountBits(unsigned v);
int Log2(unsigned v);

// Addresses.
// lastByte is a multiple of options.macDivider.
bool CheckMacAddrByDivider(char lastByte);
// Adds n to the last 4 bytes of the 6-byte MAC taken as one big-endian number; a carry out of
// them is code 14, "MAC address range is exceeded on increment: %u".
void IncrementMacByValue(char* mac, char n);
// The two bytes that begin a WWPN for options.boardOem.
const unsigned char* GetWWPNprefixbytes();
// Whether the subsystem vendor id fits options.boardOem.
bool CheckSSVID(unsigned short ssvid);

// Text makers.
// s up to its first NUL, at most max characters.
std::string MakeString(const char* s, unsigned max);
// Exactly len characters of s, each NUL replaced by a blank.
std::string MakeStringFull(const char* s, unsigned len);
// Local date as "%02d-%02d-%02d" (month, day, year modulo 100).
const char* MakeCompactDateString();
// Local date and time as "%02d-%02d-%04d %02d:%02d" (month, day, year, hour, minute).
const char* MakeDateTimeString();
