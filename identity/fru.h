// FRU/I2C templates: a text file with one EEPROM field per line, compiled into the byte image of
// the adapter's FRU EEPROM and written as a hex text file (and, with /OPT=b, as a raw image).
//
// A line reads "name <OPCODE> [length] = value". The opcode says where the bytes come from:
// literal bytes and text, scanned label values, MAC addresses and WWPNs derived from the board's
// base addresses, the multiboot version in flash, UUIDs, date codes, binary files, and checksum
// fields over byte ranges. Checksums are filled after the last line, each one after every
// checksum field that lies inside its range, so line order does not matter.
#pragma once

#include "base/file.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CI2cTemplateFile;

// Value forms and length rules of an opcode.
inline constexpr uint32_t I2C_LEN_EXACT = 0x0002;  // the length must equal max_len
inline constexpr uint32_t I2C_DECIMAL = 0x0004;    // the value is a decimal number
inline constexpr uint32_t I2C_HEX = 0x0010;        // the value is a hexadecimal number
inline constexpr uint32_t I2C_NUM_PREFIX = 0x0020; // the number may carry "0x" or "0d"
inline constexpr uint32_t I2C_LEN_POW2 = 0x0040;   // the length is a power of two (or 0)
inline constexpr uint32_t I2C_QUOTED = 0x0080;     // the value stands in double quotes
inline constexpr uint32_t I2C_NAMED = 0x0100;      // the value may be a "$" source name
inline constexpr uint32_t I2C_PREFIX = 0x0200;     // the key is followed by a numeric parameter
inline constexpr uint32_t I2C_OWN_SCAN = 0x0400;   // a scanned-value form is left to the handler

struct CI2cOpcodeInfo {
    const char* key;
    void (CI2cTemplateFile::*call)();
    uint32_t max_len; // 0: no limit
    uint32_t flags;
};

// One registered checksum field.
struct CChksumRange {
    static constexpr uint32_t kSizeMask = 0x0F;
    static constexpr uint32_t kCrc32 = 0x10;
    static constexpr uint32_t kFilled = 0x8000;

    uint32_t off;    // field position in the image
    uint32_t range1; // first byte covered
    uint32_t range2; // last byte covered (inclusive)
    uint32_t flags;  // field size in bytes, kCrc32, kFilled

    uint32_t Size() const { return flags & kSizeMask; }
    // The field overlaps this range's bytes, so this range is summed after it is filled.
    bool Covers(const CChksumRange& field) const {
        return field.off <= range2 && field.off + field.Size() > range1;
    }
};

// Multiboot version record: the last 64 bytes of the firmware region (0x01).
#pragma pack(push, 1)
struct IBM_MBI_Version_t {
    char signature[4]; // "KMBV"
    uint8_t versionMajor;
    uint8_t versionMinor;
    uint8_t versionSubMinor;
    uint8_t build_month;
    uint8_t build_date;
    uint8_t build_year[2];
    uint8_t reserved_0[4];
    uint8_t version_string_len;
    char version_string[36];
    uint8_t reserved_1[10];
    uint8_t checksum[2];
};
#pragma pack(pop)
static_assert(sizeof(IBM_MBI_Version_t) == 64);
static_assert(offsetof(IBM_MBI_Version_t, build_year) == 9 &&
              offsetof(IBM_MBI_Version_t, version_string_len) == 15 &&
              offsetof(IBM_MBI_Version_t, version_string) == 16 &&
              offsetof(IBM_MBI_Version_t, checksum) == 62);

// What a template reads from outside the template and the scanned text: the base MAC and the
// adapter's flash. Each flash read answers false when the data is not valid there; without an
// adapter every read answers false and nothing touches a flash.
class CFruAdapterData {
public:
    virtual ~CFruAdapterData() = default;
    virtual bool HasAdapter() const = 0;
    // The board's base MAC (/MAC, else the scanned "MAC1"), kept in the run options.
    virtual void BaseMAC(unsigned char out[6]) = 0;
    // Port name of the port's FC NVRAM.
    virtual bool NvramWWPN(unsigned port, unsigned char out[8]) = 0;
    // MAC entry `index` of the CNA board configuration, in transmission order.
    virtual bool BoardConfigMAC(unsigned index, unsigned char out[6]) = 0;
    // The multiboot version record: the last 64 bytes of the firmware region (0x01).
    virtual bool ReadMultibootVersion(IBM_MBI_Version_t& record) = 0;
    virtual time_t Now() const = 0;
};

class CI2cTemplateFile : public CFile {
public:
    explicit CI2cTemplateFile(CFruAdapterData& adapter);

    // Compiles the template, then writes the hex file (and the raw image with output_bin). No
    // output file is left behind when any step fails.
    void Parse(const char* fileName);
    // Reads every line and fills the checksums; the image is then complete.
    void Compile(const char* fileName);
    // Writes the hex file named after the type, the TI2C code and the device address; returns
    // its name.
    std::string WriteHexFile(bool writeBinary);

    const char* Image() const { return buffer; }
    uint32_t ImageSize() const { return FRU_size; }
    uint8_t DeviceAddress() const { return FRU_Dev_Addr; }

    // Opcode handlers, one per row of g_I2cCodesTable.
    void I2cOp_DATA();
    void I2cOp_HEX();
    void I2cOp_FILL();
    void I2cOp_CHAR();
    void I2cOp_WWPN();
    void I2cOp_MACX();
    void I2cOp_MAC();
    void I2cOp_CR32();
    void I2cOp_CKSM();
    void I2cOp_MFDT();
    void I2cOp_CSDT();
    void I2cOp_UUID();
    void I2cOp_VERS();
    void I2cOp_BINF();
    void I2cOp_CSSN();
    void I2cOp_CSHP();
    void I2cOp_IBPN();
    void I2cOp_IBSN();
    void I2cOp_IBHR();
    void I2cOp_DLPN();
    void I2cOp_DLSN();
    void I2cOp_OEMT();
    void I2cOp_ADDR();
    void I2cOp_TYPE();
    void I2cOp_TBIN();
    void I2cOp_TCHK();
    void I2cOp_CLBL();
    void I2cOp_OFFS();

private:
    void ParseLine(const char* line);
    void SplitLine(const char* line);
    void FindOpcode();
    void CheckValue();
    void CheckLength();
    void FillChecksums();

    // Failure of the current line: code 14, "I2C File: <template>(<line>) " and the text.
    [[noreturn]] void Fail(const char* fmt, ...) const TARN_PRINTF(2, 3);
    [[noreturn]] void InvalidValue() const;      // "Invalid value '%s' "
    [[noreturn]] void InvalidNamedValue() const; // "Invalid %s value: '%s' "
    char* Field() const { return buffer + offset; }

    // Identity sources (label serial numbers, dates, addresses).
    std::string ReadCssn(unsigned minLen, unsigned maxLen, const char* label);
    std::string ReadOemCssn();
    void CopyCssnRange(const std::string& cssn, unsigned first, unsigned last, char* dest);
    void WriteCssnField();
    void ComputeMAC(const char* expr, unsigned char mac[6]);
    void ComputeWWPN(unsigned port, unsigned char wwpn[8]);
    void AddToAddress(unsigned char* address, unsigned n);
    void SetManufacturingDate(const struct tm& date);
    void RegisterChecksum(uint32_t crcFlag);
    void WriteText(const char* text, size_t len, bool exact);

    CFruAdapterData& m_adapter;

    bool is_input_value = false;
    uint32_t offset = 0;
    uint32_t FRU_size = 0;
    uint8_t FRU_Dev_Addr = 0;
    uint32_t TypeCode = 0xFFFFFFFF;
    const CI2cOpcodeInfo* op_info = nullptr;
    uint64_t val = 0; // saturates instead of wrapping, so a long number never passes a limit
    uint32_t value_len = 0;
    std::string opcode_parm;
    bool has_parm = false;
    uint32_t opcode_num = 0xFFFFFFFF;
    std::vector<CChksumRange> chksums;
    char name[257] = {};
    char opcode[257] = {};
    char length[257] = {};
    char value[260] = {};
    char format[257] = {};
    std::string binTemplFname;
    std::string binTemplate; // the binary template's bytes as read
    unsigned char Base_MAC_Addr[6] = {};
    unsigned char MACaddr[6] = {};
    unsigned char WWPN[8] = {};
    time_t CurrentTime = 0;
    struct tm LocalTime {};
    std::string OutHexFname;
};

// The opcode table, searched in order (so "MACX" is found before the prefix "MAC"); it ends with
// a row without key.
extern const CI2cOpcodeInfo g_I2cCodesTable[];

// Compiles a FRU template with the run's adapter (or none with /NOA).
void ParseFruTemplate(const char* fileName);
// /FRU=template
void Option_ParseFruTemplate();
