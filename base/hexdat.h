// Hex dat files: text files in which every line assigns a hexadecimal value to a bit field of a
// binary table, and their templates, through which a table is written back to text.
//
// A field line is   <title> [<low>-<max>h] = <value>   (blanks optional around the brackets,
// the dash and the equals sign; a "0x" prefix on the value is accepted; anything after the value
// is ignored). Lines that are blank or start with ';' are comments. The field width is the bit
// length of <max>; fields are packed in order from bit 0 of byte 0, least significant bit
// first. A field of a whole number of bytes (width 0, 8, 16, 24, 32) starts on a byte
// boundary; narrower or odd-width fields pack directly after the previous one. Multi-byte
// fields are therefore little-endian, and a field of maximum 0 only aligns to the next byte.
//
// Tanner-family tables begin with a 64-byte data header and end with a copy of the signature;
// Vesna-family tables begin with the signature and the version.
#pragma once

#include "base/buffer.h"
#include "base/console.h"
#include "base/family.h"
#include "base/file.h"
#include "base/types.h"

#include <cstddef>
#include <cstdint>
#include <string>

enum EDatFileType {
    DatType_Unknown = 0,
    DatType_FWA_Area = 1,
    DatType_FJT = 2,
    DatType_FLT = 3,
    DatType_FC_Brd_Cfg = 4,
    DatType_FC_BrdCfg_Serdes = 5,
    DatType_PEP_Brd_Config = 6,
    DatType_FC_NVRAM = 7,
    DatType_Flash_Descr = 8,
    DatType_Brd_Config = 9,
    DatType_FCoE_NVRAM = 10,
    DatType_iSCSI_Fact_Default = 11,
    DatType_iSCSI_Params = 12,
    DatType_EPort_Cfg = 13,
    DatType_Active_Cfg = 14,
    DatType_Default_Cfg = 15,
    DatType_FCA_table = 16,
    DatType_User_Info = 17,
    DatType_Maximum = 18
};
using EDatFileType_struct = EDatFileType;

// Display name of a table type; "Data Table" outside 1..17.
const char* GetHexDatFileTypeString(unsigned type);

// Table signatures read by these classes (32-bit values as stored, little-endian); the jump
// table's, one per family, are in the family record.
inline constexpr uint32_t kSignature_PEP_Brd_Config = 0x5F4C545F;
inline constexpr uint32_t kSignature_FWA_Tanner = 0x57415045;

// The largest table a dat file may describe.
inline constexpr uint32_t kMaxDatDataSize = 0x100000;

// Tanner data header: 64 bytes at the start of every Tanner-family table. `length` counts the
// 32-bit words of the whole table, header and trailing signature included.
struct CTannerDatHeader {
    uint32_t signature;
    uint8_t version[4]; // build/test, sub-minor, minor, major
    uint32_t checksum;
    uint32_t length;
    uint32_t ssid;
    uint32_t reserved[11];

    static constexpr uint32_t kWords = 16; // the shortest table is the header alone
};
static_assert(sizeof(CTannerDatHeader) == 4 * CTannerDatHeader::kWords);
static_assert(offsetof(CTannerDatHeader, version) == 4 && offsetof(CTannerDatHeader, checksum) == 8 &&
              offsetof(CTannerDatHeader, length) == 12 && offsetof(CTannerDatHeader, ssid) == 16 &&
              offsetof(CTannerDatHeader, reserved) == 20);

// Vesna common header: 8 bytes at the start of Vesna-family tables.
struct CDatCommonHeader {
    uint32_t signature;
    uint8_t version[4];
};
static_assert(sizeof(CDatCommonHeader) == 8);

// The interface of every dat-file reader.
class CDatFile {
public:
    explicit CDatFile(EDatFileType type) : m_fileType(type) {}
    virtual ~CDatFile() = default;

    // Parses the file into a data buffer of psize bytes.
    virtual void Read(const char* file_name, unsigned psize) = 0;
    // Code 99 unless a reader defines it.
    virtual void Update(const char* file_name, unsigned psize);
    // Number of data bytes produced by the last read.
    virtual unsigned DataSize() = 0;
    virtual bool IsValid();
    // Code 99 unless a reader defines it.
    virtual void UpdateChecksum();
    virtual CBuffer& Buffer() = 0;

    EDatFileType Type() const { return m_fileType; }

    EDatFileType m_fileType;
};

// One parsed field line.
struct CHexDatField {
    uint32_t max = 0;
    uint32_t value = 0;
};

enum class EHexLineResult {
    Ok,
    NotAssignment, // no '='
    Unrecognized,  // the field pattern does not match (or a number does not fit 32 bits)
    TooLarge       // value above the maximum
};

// Scanning helpers of the field patterns: the text after any blanks; the text after the
// character c (blanks before it allowed), or nullptr when c does not follow.
const char* DatSkipBlanks(const char* p);
const char* DatExpect(const char* p, char c);

// Matches a field line (leading blanks already skipped) against the field pattern.
EHexLineResult ParseHexDatLine(const char* line, CHexDatField* field);

// Stores / fetches a field of the width of `max` at the bit cursor (byte, bit) of a buffer of
// `size` bytes, advancing the cursor. False when the field does not fit.
bool SaveHex(char* buf, uint32_t size, uint32_t max, uint32_t value, uint32_t* byte, uint32_t* bit);
bool UnsaveHex(const char* buf, uint32_t size, uint32_t max, uint32_t* value, uint32_t* byte, uint32_t* bit);

// The generic reader: fills the data buffer field by field from a dat file.
class CHexDatFile : public CFile, public CDatFile {
public:
    CHexDatFile(uint32_t sig, EDatFileType type);
    ~CHexDatFile() override = default;

    // Allocates the data buffer of exactly psize bytes and reads the file into it.
    void Read(const char* file_name, unsigned psize) override;
    unsigned DataSize() override { return sizeRead; }
    CBuffer& Buffer() override { return buffer; }

    // One field line (leading blanks skipped); false makes the line a parsing error.
    virtual bool ParseLine(char* line, uint32_t* byte, uint32_t* bit);
    // Blank and ';' lines, as read.
    virtual void CommentLine(const char* line);

    // Reads the file into the buffer already allocated (at most kMaxDatDataSize bytes); a file
    // that describes no field is refused with code 13.
    void ReadData(const char* file_name);
    // The line loop over the open file.
    // The number of field lines read.
    uint32_t ReadDatFile();

    using CDatFile::UpdateChecksum;
    // Stores at `offset` the checksum of width chksize over (end - start + 1) / chksize units
    // from `start`, so that they sum to zero.
    void UpdateChecksum(unsigned offset, unsigned start, unsigned end, ECheckSumSize chksize, bool warn);
    // The units must sum to zero: code 6, "Invalid checksum  stored: %08X   calculated: %08X".
    void TestChecksum(unsigned offset, unsigned start, unsigned end, unsigned chksize);

    // Text writers into the open file.
    // The comment block that follows the document lines of a saved table: revision history with
    // today's date, the notes and the warning about the order of the data, then an empty line.
    void PutRevisionHistory();
    void PutFieldTitleAndBits(const char* title, unsigned bit_no, bool hex_bits);
    void PutNumFieldHex(const char* title, unsigned bit_no, uint32_t value, bool hex_bits);
    void PutNumFieldDec(const char* title, unsigned bit_no, uint32_t value, bool hex_bits);
    void PutCharFieldAsNumbers(const char* title, unsigned length, const char* field, bool in_hex);
    void PutCharField(const char* title, unsigned length, const char* value);

    uint32_t signature;

protected:
    // Checks that [start, end] and the field at offset lie within the buffer (code 99).
    void CheckChecksumRange(unsigned offset, unsigned start, unsigned end, unsigned chksize) const;
};

// Vesna-family tables: the signature, and the whole buffer described by the file.
class CVesnaHexDatFile : public CHexDatFile {
public:
    CVesnaHexDatFile(uint32_t sig, EDatFileType type) : CHexDatFile(sig, type) {}
    void Read(const char* file_name, unsigned psize) override;
    bool IsValid() override;
    using CHexDatFile::UpdateChecksum;
    void UpdateChecksum() override;
};

// Tanner-family tables (also the TannerOnVesna family): the 64-byte data header.
class CTannerHexDatFile : public CHexDatFile {
public:
    CTannerHexDatFile(uint32_t sig, EDatFileType type) : CHexDatFile(sig, type) {}
    void Read(const char* file_name, unsigned psize) override;
    bool IsValid() override;
    using CHexDatFile::UpdateChecksum;
    void UpdateChecksum() override;
};

// The Vesna firmware-preload table reader.
class CVesnaFWADatFile : public CHexDatFile {
public:
    CVesnaFWADatFile() : CHexDatFile(0, DatType_FWA_Area) {}
    void Read(const char* file_name, unsigned psize) override;
};

// Writes a binary table back to text by following a template read in the dialect of Reader:
// comment lines are copied as they are; each field line is copied up to its '=' and given the
// table's value by the derived class's ParseLine.
template <class Reader> class CDatTemplateWriter : public Reader {
public:
    template <class... ReaderArgs>
    explicit CDatTemplateWriter(const char* template_name, ReaderArgs... args)
        : Reader(args...), m_templateFname(template_name) {}

    void CommentLine(const char* line) override { m_fout.Say("%s\n", line); }

    std::string m_templateFname;
    const char* m_memData = nullptr;
    CFile m_fout;

protected:
    // Reads the template (as a table of psize bytes) into out_fname, each field's value taken
    // from mem_buf.
    void WriteTable(const char* mem_buf, unsigned psize, const char* out_fname) {
        m_memData = mem_buf;
        m_memSize = psize;
        m_fout.Open(out_fname, "w");
        Reader::Read(m_templateFname.c_str(), psize);
        m_fout.Close();
    }
    // Copies a field line up to and including its '='; its value follows.
    void PutFieldName(const char* line, const char* eq) {
        m_fout.FileWrite(line, static_cast<uint32_t>(eq - line + 1));
    }
    // A template line that cannot be written: code 14.
    [[noreturn]] void FailLine() const {
        ThrowErr(eExit_Validation, "Invalid line: %u  in file: %s", this->LineNum(), m_templateFname.c_str());
    }

    unsigned m_memSize = 0;
};

// The template writer of the hex dat dialect.
class CHexDatTemplateFile : public CDatTemplateWriter<CHexDatFile> {
public:
    explicit CHexDatTemplateFile(const char* template_name)
        : CDatTemplateWriter(template_name, 0u, DatType_Unknown) {}

    // Writes out_fname from the template, each field's value taken from mem_buf (max_size bytes).
    void WriteFromTemplate(const char* mem_buf, unsigned max_size, const char* out_fname) {
        WriteTable(mem_buf, max_size, out_fname);
    }

    bool ParseLine(char* line, uint32_t* byte, uint32_t* bit) override;
};

// Checks of a Tanner table built from a file: signature, length within max_size, a checksum
// already present (wrong: rejected, or zeroed with /OVR), trailing signature; prints the version.
bool VerifyTannerDataHeader(char* buf, unsigned max_size, uint32_t sign, unsigned type);
// Checks of a Tanner table read from flash: signatures, length, and a zero 32-bit sum.
bool VerifyTannerFlashData(const char* buf, unsigned max_size, uint32_t sign);

// Readers by the adapter family (options.adapterType); other families: code 3.
CDatFile* CreateHexDatFileHandler(uint32_t signature, EDatFileType type);
CDatFile* CreateFwaFileHandler();
