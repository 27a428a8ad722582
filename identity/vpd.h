// Vital Product Data: the identity block of an adapter port in flash, and the text file it is
// written from.
//
// Binary block (512 bytes read and written per port, of which the first 496 form the VPD area;
// PCI resource format):
//   0x82 LL LL <identifier>                large resource, identifier string
//   0x90 RR RR <keywords...>               large resource, read-only area; RR counts the keyword
//                                          bytes up to and including the checksum byte
//     each keyword: K1 K2 len <value>      the last is "RV" 01 <checksum>
//   0x78                                   small resource, end tag
//   zeros to the end of the block
// The checksum byte makes the 8-bit sum of every byte from offset 0 through itself zero.
//
// Text file: one assignment per line, "name [attribute] <keyword> = value"; ";" starts a comment
// line. Attribute I gives the identifier (first), R a read-only keyword, X a line that is
// evaluated and then ignored. Values are quoted text, ".count" blanks, numbers (one byte), "%"
// (0xFF), "$NAME" revision texts and "*" values taken from the scanned text file or prompted.
#pragma once

#include "base/file.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The VPD area within the 512-byte block.
inline constexpr unsigned kVpdAreaSize = 496;
// Bytes read and written per port.
inline constexpr unsigned kVpdBlockSize = 512;
// Distance between the VPD blocks of consecutive ports.
inline constexpr unsigned kVpdPortStride = 0x400;

// One keyword and its value (a byte string: zero bytes allowed, at most 255 bytes).
class CVpdElt {
public:
    CVpdElt() = default;
    CVpdElt(const char* keyword, std::string_view val);

    // "hex: <digit pairs>" (at most 128 bytes shown) when the value holds a zero byte, else the
    // value in double quotes. The text lives in a static buffer until the next call.
    const char* ValueToPrint() const;
    bool IsKeyword(const char* keyword) const;

    char tagcode[3] = {};
    std::string value;
};

struct unm_fw_ver_t {
    uint8_t major;
    uint8_t minor;
    uint8_t sub;
};

// Revision numbers a VPD text file can insert by name ($MB, $RISC, ...).
struct Revision_t {
    uint8_t bios[2];
    uint8_t fcode[2];
    uint8_t efi[2];
    uint32_t risc[3];
    uint8_t mb[3]; // multiboot image version: major, minor, sub-minor
    unm_fw_ver_t version;
};

extern Revision_t g_revision;

class CVpdDataFile : public CFile, public std::vector<CVpdElt> {
public:
    // The buffer holds the binary block (kVpdBlockSize bytes).
    CVpdDataFile();

    // Empties list and identifier, closes the file, zeroes the buffer.
    void Clear();
    // Reads a VPD text file (code 14 naming file and line for every error), packs it into the
    // buffer and stores the checksum in the list's "RV" element.
    void Parse(const char* fileName);

    // The port's block of the region (0x14 FC, 0xA9 FCoE, 0x81 NIC) into the buffer, then
    // Unpack; code 14 for a malformed block.
    void ReadFromFlash(uint8_t region, unsigned port);
    // Pack, then the port's block to flash; code 14 "VPD data invalid" when Pack fails.
    void WriteToFlash(uint8_t region, unsigned port);

    // Fills identifier and list from a binary block of kVpdBlockSize bytes.
    void Unpack(const char* image);
    // Builds the block into buffer (kVpdBlockSize bytes); false after an error line when the
    // data do not fit or are malformed. Stores the checksum into the list's "RV" element.
    bool Pack(char* buffer);
    // Identifier length + 10 + sum of (value length + 3).
    unsigned GetTotalSize() const;
    // Copies the "RV" byte of the packed image into the list (code 14 when it cannot).
    void GetCheckSumToRV(const char* buffer);

    // First element with the keyword (first two bytes); false when there is none.
    bool Find(const char* keyword, std::string& value) const;
    // Replaces the keyword's value, or inserts it before "RV" (appends without "RV"); false
    // when a new keyword would not fit the VPD area.
    bool SetValue(const char* keyword, std::string_view value);
    // Every element of this list is in `other` with an equal value, and `other` has no more.
    bool Compare(const CVpdDataFile& other) const;

    // Console listing of identifier and keywords.
    void Print() const;
    // "KW value\r\n" per keyword up to "RV".
    void SaveToTextFile(CFile& file) const;
    // Pack and write the kVpdBlockSize bytes to the file.
    void SaveToFile(const char* fileName);

    std::string str_id;
    char vpdTypeStr[17] = {};
    bool identifier_already_exists = false;

private:
    void ParseAssignment();
    std::string ParseValue(const char* keyword);
    std::string GetScan(const char* keyword, const char* checkText);
    std::string GetRevision(const char* revName);
    uint32_t PortOffset(uint8_t region, unsigned port);

    char name[257] = {};
    char attribute[257] = {};
    char opcode[257] = {};
    char value[257] = {};
    int len_value = 0;
};

// Walks the items of an image of at most max bytes: the offset just past the end tag, or the
// offset reached at max. Code 14 when the first byte is not 0x82.
unsigned VpdLength(const char* image, unsigned max);
bool IsValidVpd(const char* image, unsigned max);
// A byte that the walk reads as a resource tag wherever a keyword may stand (end, VPD-R, VPD-W),
// so a keyword may not begin with it: its block would not read back.
bool IsVpdTagByte(uint8_t byte);
// The keyword item `key` in the image, or nullptr.
const char* FindField(const char* image, unsigned max, const char* key);
// 0 for a valid image whose bytes before the end tag sum to zero; the sum (or 1 for an invalid
// image) otherwise.
unsigned VpdCheckSum(const char* image, unsigned max);
// Sets the "RV" byte so that the image sums to zero; false when there is no room for it.
bool PatchCheckSum(char* image, unsigned max);
// Non-throwing check of a port's block in flash: first byte 0x82 and checksum 0.
bool IsVpdInFlashValid(uint8_t region, unsigned port);

// Commands: FC VPD per port (region 0x14), NIC VPD once per card (region 0x81).
void Option_LoadFcVpd();
void Option_SaveFcVpd();
void Option_CompareFcVpd();
void Option_PrintFcVpd();
void Option_LoadNicVpd();
void Option_SaveNicVpd();
void Option_CompareNicVpd();
void Option_PrintNicVpd();
