/*
 * Reads hex dat text tables into a bit-packed byte buffer, writes such tables back as text, and
 * checks table headers and checksums. ParseHexDatLine splits each assignment line of the form
 * "title [low-maxh] = value". SaveHex packs the value at a byte/bit cursor, in a width taken from
 * the max bound; UnsaveHex walks the same cursor in reverse for template output. CHexDatFile
 * drives a read: Read allocates, ReadData opens and closes the file, ReadDatFile parses each line.
 * The Vesna and Tanner subclasses then check signature, size and checksum, and the factories pick
 * the subclass from the current family's reader kind.
 */
#include "base/hexdat.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/hex.h"
#include "base/media_record.h"
#include "base/options.h"

#include <bit>
#include <cstring>
#include <string>

namespace {

// Indexed by EDatFileType. The static_assert keeps the count equal to DatType_Maximum, so every
// index below it has a name.
constexpr const char* s_datTypeNames[] = {"Data Table",
                                          "FWA Preload Table",
                                          "Flash Jump Table",
                                          "Flash Layout Table",
                                          "FC Board Config Table",
                                          "FC Serdes",
                                          "PEP Board Config Table",
                                          "FC NVRAM",
                                          "Flash Descriptor",
                                          "Brd Config",
                                          "FCoE NVRAM",
                                          "iSCSI Fact Default",
                                          "iSCSI Params",
                                          "Eport Config Table",
                                          "Active Config",
                                          "Default Config",
                                          "Feature Config Table",
                                          "User Info"};
static_assert(std::size(s_datTypeNames) == DatType_Maximum);

// A hexadecimal number as the field pattern takes it: blanks first, an optional "0x" prefix,
// one or more hex digits. Returns the position after it, or nullptr when there is no digit.
// `overflow` is set when the number does not fit in 32 bits.
const char* ScanHex(const char* p, uint32_t* value, bool* overflow) {
    p = DatSkipBlanks(p);
    // The "0x" prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0 and
    // stops at the 'x'.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && HexDigit(p[2]) < 16) p += 2;
    if (HexDigit(*p) >= 16) return nullptr;
    uint64_t v = 0;
    *overflow = false;
    // Digits past 32 bits are still consumed while only the low 32 bits are kept. The returned
    // position is therefore after the whole number: "1FFFFFFFF" sets overflow and gives
    // 0xFFFFFFFF.
    for (; HexDigit(*p) < 16; p++) {
        v = (v << 4) | HexDigit(*p);
        if (v > 0xFFFFFFFFu) {
            *overflow = true;
            v &= 0xFFFFFFFFu;
        }
    }
    *value = static_cast<uint32_t>(v);
    return p;
}

unsigned FieldWidth(uint32_t max) {
    // The width is the bit count of the bound: max 0xFF gives 8 bits, 7 gives 3, and 0 gives 0, so
    // a [0-0h] field takes no bits.
    return static_cast<unsigned>(std::bit_width(max));
}

// Moves a cursor that is inside a byte to the next byte for fields of whole bytes, and checks
// that a field of width w fits from there.
bool PrepareField(uint32_t size, unsigned w, uint32_t* byte, uint32_t* bit) {
    // Only whole-byte widths realign. Cursor byte 2 bit 3 with w = 8 moves to byte 3 bit 0, while
    // a 12-bit field starts mid-byte.
    if (*bit != 0 && w % 8 == 0) {
        (*byte)++;
        *bit = 0;
    }
    // The bound counts whole bytes from the current byte and ignores the bit offset. The per-bit
    // checks in SaveHex and UnsaveHex catch the rest. Size 4, byte 3 and w = 16 gives 3 + 2 > 4,
    // so the field is refused.
    return w == 0 || static_cast<uint64_t>(*byte) + (w + 7) / 8 <= size;
}

void Advance(uint32_t* byte, uint32_t* bit) {
    // Bits fill each byte from the least significant end; after bit 7 the cursor moves to bit 0 of
    // the next byte.
    if (++*bit == 8) {
        *bit = 0;
        (*byte)++;
    }
}

// Any width other than 1 or 2 reads four little-endian bytes.
uint32_t ReadUnit(const char* p, unsigned width) {
    switch (width) {
    case 1:
        return static_cast<uint8_t>(*p);
    case 2:
        return LEndian2(p);
    default:
        return LEndian4(p);
    }
}

// As in ReadUnit, any width other than 1 or 2 sums 32-bit units.
uint32_t SumUnits(const char* p, unsigned count, unsigned width) {
    switch (width) {
    case 1:
        return CalcChksum8(p, count);
    case 2:
        return CalcChksum16(p, count);
    default:
        return CalcChksum32(p, count);
    }
}

} // namespace

const char* DatSkipBlanks(const char* p) {
    // The blank set is spelled out, so the result does not depend on the locale.
    while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\v' || *p == '\f')
        p++;
    return p;
}

const char* DatExpect(const char* p, char c) {
    p = DatSkipBlanks(p);
    return *p == c ? p + 1 : nullptr;
}

const char* GetHexDatFileTypeString(unsigned type) {
    // Type 0 and any out-of-range type both map to the first name.
    if (type >= 1 && type < DatType_Maximum) return s_datTypeNames[type];
    return s_datTypeNames[0];
}

EHexLineResult ParseHexDatLine(const char* line, CHexDatField* field) {
    // A line with no '=' anywhere gets its own result, so callers can word that error separately.
    if (strchr(line, '=') == nullptr) return EHexLineResult::NotAssignment;
    // Title: one or more characters other than '['.
    const char* p = line;
    while (*p != '\0' && *p != '[')
        p++;
    // The title must not be empty: "[0-FFh] = 1" is Unrecognized.
    if (p == line || *p != '[') return EHexLineResult::Unrecognized;
    uint32_t low = 0, max = 0, value = 0;
    bool lowOverflow = false, maxOverflow = false, valueOverflow = false;
    p = ScanHex(p + 1, &low, &lowOverflow); // the lower bound is not used
    if (p != nullptr) p = DatExpect(p, '-');
    if (p != nullptr) p = ScanHex(p, &max, &maxOverflow);
    // The 'h' must follow max directly, with no blank. An oversized max makes the line
    // Unrecognized, while an oversized value is reported as TooLarge.
    if (p == nullptr || *p != 'h' || maxOverflow) return EHexLineResult::Unrecognized;
    p = DatExpect(p + 1, ']');
    if (p != nullptr) p = DatExpect(p, '=');
    if (p != nullptr) p = ScanHex(p, &value, &valueOverflow);
    if (p == nullptr) return EHexLineResult::Unrecognized;
    // The field is filled for TooLarge too; each caller decides whether that result matters.
    field->max = max;
    field->value = value;
    // "Speed [0-3h] = 5" gives TooLarge, because 5 > 3.
    return valueOverflow || value > max ? EHexLineResult::TooLarge : EHexLineResult::Ok;
}

bool SaveHex(char* buf, uint32_t size, uint32_t max, uint32_t value, uint32_t* byte, uint32_t* bit) {
    const unsigned w = FieldWidth(max);
    if (!PrepareField(size, w, byte, bit)) return false;
    // Bits are OR'ed in, so the buffer must start zeroed. Max 0xF and value 0xA at byte 0 bit 2
    // set bits 3 and 5.
    for (unsigned k = 0; k < w; k++) {
        // A field starting mid-byte can pass PrepareField and still run past the end. Bits written
        // before that point stay in the buffer.
        if (*byte >= size) return false;
        if ((value >> k) & 1u)
            buf[*byte] = static_cast<char>(static_cast<uint8_t>(buf[*byte]) | (1u << *bit));
        Advance(byte, bit);
    }
    return true;
}

bool UnsaveHex(const char* buf, uint32_t size, uint32_t max, uint32_t* value, uint32_t* byte, uint32_t* bit) {
    const unsigned w = FieldWidth(max);
    if (!PrepareField(size, w, byte, bit)) return false;
    uint32_t v = 0;
    for (unsigned k = 0; k < w; k++) {
        if (*byte >= size) return false;
        // Mirrors SaveHex: bit k of the value comes from the k-th cursor position.
        if ((static_cast<uint8_t>(buf[*byte]) >> *bit) & 1u) v |= 1u << k;
        Advance(byte, bit);
    }
    *value = v;
    return true;
}

// ---- CDatFile ----

void CDatFile::Update(const char*, unsigned) {
    // Every call on the base class throws.
    ThrowErr(eExit_Internal, "Updated operation is not defined for this file type");
}

bool CDatFile::IsValid() {
    // The base class accepts any content.
    return true;
}

void CDatFile::UpdateChecksum() {
    ThrowErr(eExit_Internal, "UpdateChecksum is not defined for this file type");
}

// ---- CHexDatFile ----

CHexDatFile::CHexDatFile(uint32_t sig, EDatFileType type) : CDatFile(type), signature(sig) {}

void CHexDatFile::Read(const char* file_name, unsigned psize) {
    // The limit is checked before Alloc, so no oversized buffer is ever made.
    if (psize > kMaxDatDataSize)
        ThrowErr(eExit_Internal, "Dat buffer size 0x%X exceeds 0x%X", psize, kMaxDatDataSize);
    buffer.Alloc(psize);
    ReadData(file_name);
}

void CHexDatFile::ReadData(const char* file_name) {
    // ReadData can also run on a buffer allocated elsewhere, so the size and allocation checks are
    // repeated here.
    if (buffer.size > kMaxDatDataSize || !buffer)
        ThrowErr(eExit_Internal, "Dat buffer size 0x%X exceeds 0x%X", buffer.size, kMaxDatDataSize);
    const CInputFileScope scope(file_name);
    Open(file_name, "r");
    const uint32_t fields = ReadDatFile();
    Close();
    // A file of comments only, or none at all, describes no field: loading it would put zeros
    // over the whole table.
    if (fields == 0) ThrowErr(eExit_InputFormat, "Invalid data size in file: %s", file_name);
}

uint32_t CHexDatFile::ReadDatFile() {
    // Each read starts clean. Zeroing is needed because SaveHex only sets bits and never clears
    // them.
    Rewind();
    buffer.Set(0);
    sizeRead = 0;
    uint32_t byte = 0, bit = 0, fields = 0;
    while (GetLine(m_line, sizeof m_line)) {
        char* p = m_line;
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            p++;
        // Empty lines and lines starting with ';' go to the CommentLine hook and count as no
        // field.
        if (*p == '\0' || *p == ';') {
            CommentLine(m_line);
            continue;
        }
        DebPrt(2600, "    .. dat line(%u): '%s'", LineNum(), p);
        if (!ParseLine(p, &byte, &bit))
            ThrowErr(eExit_FileIo, "File: %s(%d) Parsing error", FileName(), static_cast<int>(LineNum()));
        ++fields;
    }
    // sizeRead is the byte cursor, so a partly filled last byte is not counted. An 8-bit field
    // followed by a 4-bit field leaves byte 1 bit 4, so sizeRead is 1.
    sizeRead = byte;
    return fields;
}

bool CHexDatFile::ParseLine(char* line, uint32_t* byte, uint32_t* bit) {
    CHexDatField f;
    switch (ParseHexDatLine(line, &f)) {
    case EHexLineResult::NotAssignment:
        PrtErr("Line(%u) is not an assignment: '%s'", LineNum(), line);
        return false;
    case EHexLineResult::Unrecognized:
        PrtErr("Failed to recognize hex line (%u): '%s'", LineNum(), line);
        return false;
    case EHexLineResult::TooLarge:
        PrtErr("Value is too large on line(%u): '%s'", LineNum(), line);
        return false;
    case EHexLineResult::Ok:
        break;
    }
    if (!SaveHex(buffer, buffer.size, f.max, f.value, byte, bit)) {
        PrtErr("Overflow encountered on line(%u): '%s'", LineNum(), line);
        return false;
    }
    return true;
}

void CHexDatFile::CommentLine(const char*) {}

void CHexDatFile::CheckChecksumRange(unsigned offset, unsigned start, unsigned end, unsigned chksize) const {
    if (chksize != 1 && chksize != 2 && chksize != 4)
        ThrowErr(eExit_Internal, "Invalid Checksum Size: %d", static_cast<int>(chksize));
    // The range is inclusive: with a 0x100-byte buffer, end 0xFF passes and end 0x100 is refused.
    // The checksum field must also fit whole.
    if (start > end || end >= buffer.size || static_cast<uint64_t>(offset) + chksize > buffer.size)
        ThrowErr(eExit_Internal, "Checksum range %X-%X (field at %X) outside the table of 0x%X bytes", start,
                 end, offset, buffer.size);
}

void CHexDatFile::UpdateChecksum(unsigned offset, unsigned start, unsigned end, ECheckSumSize chksize,
                                 bool warn) {
    CheckChecksumRange(offset, start, end, chksize);
    ::UpdateChecksum(buffer, offset, start, end, chksize, warn);
}

void CHexDatFile::TestChecksum(unsigned offset, unsigned start, unsigned end, unsigned chksize) {
    CheckChecksumRange(offset, start, end, chksize);
    // (end-start+1)/chksize units are summed: start 0, end 0x1F and chksize 4 give 8 words. A
    // stored table is accepted only when they sum to zero.
    const uint32_t sum = SumUnits(buffer + start, (end - start + 1) / chksize, chksize);
    if (sum != 0)
        ThrowErr(eExit_Checksum, "Invalid checksum  stored: %08X   calculated: %08X",
                 ReadUnit(buffer + offset, chksize), sum);
}

void CHexDatFile::PutFieldTitleAndBits(const char* title, unsigned bit_no, bool hex_bits) {
    // The 32-bit case is handled apart, since shifting by 32 is undefined. bit_no 4 gives mask
    // 0xF, shown as "[0-Fh]" or "[0-15]".
    const uint32_t mask = bit_no >= 32 ? 0xFFFFFFFFu : (1u << bit_no) - 1;
    char range[24];
    snprintf(range, sizeof range, hex_bits ? "[0-%Xh]" : "[0-%u]", mask);
    // A title of 2 characters gets width 8 and is padded to 8. %-*s never truncates a longer
    // title.
    Say("%-*s %15s = ", static_cast<int>(strlen(title) / 8 + 8), title, range);
}

void CHexDatFile::PutRevisionHistory() {
    static constexpr const char* s_before =
        ";                                                                        \n"
        ";Revision History:                                                       \n"
        ";REV   DATE      WHO  ER#    DESCRIPTION OF CHANGE                       \n";
    static constexpr const char* s_date =
        "; a    %s  xx   xxxx   Saved Initial Document                      \n";
    static constexpr const char* s_after =
        ";                                                                        \n"
        "; Numbers are in hexadecimal. File can also contain comment              \n"
        ";                                                                        \n"
        ";*******************************************************************     \n"
        ";     !!!!!     DO NOT CHANGE THE ORDER OF THE DATA     !!!!!!!!!!!!     \n"
        ";*******************************************************************     \n"
        "\n";
    Say("%s", s_before);
    // s_date has a single %s, which takes the compact date.
    Say(s_date, MakeCompactDateString());
    Say("%s", s_after);
}

void CHexDatFile::PutNumFieldHex(const char* title, unsigned bit_no, uint32_t value, bool hex_bits) {
    PutFieldTitleAndBits(title, bit_no, hex_bits);
    Say("%X\n", value);
}

void CHexDatFile::PutNumFieldDec(const char* title, unsigned bit_no, uint32_t value, bool hex_bits) {
    PutFieldTitleAndBits(title, bit_no, hex_bits);
    Say("%u\n", value);
}

void CHexDatFile::PutCharFieldAsNumbers(const char* title, unsigned length, const char* field, bool in_hex) {
    // The first length%4 bytes print singly, and the rest print as little-endian words. Length 10
    // gives 2 bytes and then 2 words, numbered 1 to 4.
    const unsigned bytes = length % 4;
    const unsigned words = length / 4;
    char numbered[300];
    for (unsigned i = 0; i < bytes + words; i++) {
        const bool isByte = i < bytes;
        const uint32_t value =
            isByte ? static_cast<uint8_t>(field[i]) : LEndian4(field + bytes + 4 * (i - bytes));
        snprintf(numbered, sizeof numbered, "%s%3d    ", title, static_cast<int>(i + 1));
        const char* range = isByte ? (in_hex ? "FFh" : "255") : (in_hex ? "FFFFFFFFh" : "4294967295");
        Say("%-*s [0-%s] = ", static_cast<int>(strlen(numbered) / 8 + 8), numbered, range);
        Say(in_hex ? "%X\n" : "%u\n", value);
    }
}

void CHexDatFile::PutCharField(const char* title, unsigned length, const char* value) {
    // NULs are shown as blanks so the printed text is not cut at the first NUL.
    std::string text(value, length);
    for (char& c : text)
        if (c == '\0') c = ' ';
    Say("%*s  [\"%d Characters\"] = \"%s\"\n", static_cast<int>(strlen(title) / 8 + 8), title,
        static_cast<int>(length), text.c_str());
}

// ---- Vesna ----

void CVesnaHexDatFile::Read(const char* file_name, unsigned psize) {
    CHexDatFile::Read(file_name, psize);
    if (!IsValid()) ThrowErr(eExit_Validation, "Invalid input Data file: %s", file_name);
}

bool CVesnaHexDatFile::IsValid() {
    uint32_t first = 0;
    // At most 4 bytes are copied, so a tiny buffer is not overrun. LEndian4 then reads the copy as
    // little-endian on any host.
    if (buffer) memcpy(&first, buffer, buffer.size < 4 ? buffer.size : 4);
    first = LEndian4(&first);
    if (buffer.size < 4 || first != signature) {
        PrtErr("Invalid signature: 0x%08X", first);
        return false;
    }
    // This type skips the size check; every other type must fill exactly buffer.size bytes.
    if (m_fileType == DatType_iSCSI_Fact_Default) return true;
    if (sizeRead != buffer.size) {
        PrtErr("Invalid data size: 0x%08X", sizeRead);
        return false;
    }
    return true;
}

void CVesnaHexDatFile::UpdateChecksum() {
    if (m_fileType == DatType_iSCSI_Fact_Default) {
        // This type uses a fixed range and a field at offset 4, whatever sizeRead is.
        UpdateChecksum(4, 0, 6176 - 1, nCHECKSUM32, true);
        return;
    }
    if (sizeRead < 4)
        ThrowErr(eExit_Internal, "Checksum range %X-%X (field at %X) outside the table of 0x%X bytes", 0u,
                 sizeRead, 0u, buffer.size);
    // The checksum sits in the last word of the parsed data: sizeRead 0x40 gives the field at 0x3C
    // over range 0 to 0x3F.
    UpdateChecksum(sizeRead - 4, 0, sizeRead - 1, nCHECKSUM32, true);
}

// ---- Tanner ----

void CTannerHexDatFile::Read(const char* file_name, unsigned psize) {
    CHexDatFile::Read(file_name, psize);
    // The header is checked against the allocated size, and the checksum is then recomputed,
    // replacing any checksum the file held.
    if (!VerifyTannerDataHeader(buffer, psize, signature, m_fileType))
        ThrowErr(eExit_Validation, "Invalid Data header in file: %s", file_name);
    UpdateChecksum();
}

bool CTannerHexDatFile::IsValid() {
    // A zero signature is never valid.
    if (signature == 0) return false;
    return VerifyTannerDataHeader(buffer, buffer.size, signature, m_fileType);
}

void CTannerHexDatFile::UpdateChecksum() {
    CTannerDatHeader h{};
    // A failed header read yields length 0, which then fails the kWords test.
    const uint32_t length = ReadRecord(buffer, buffer.size, 0, h) ? h.length : 0;
    if (length < CTannerDatHeader::kWords || static_cast<uint64_t>(length) * 4 > buffer.size)
        ThrowErr(eExit_Validation, "Invalid Data header in file: %s", FileName());
    ::UpdateChecksum(buffer, offsetof(CTannerDatHeader, checksum), 0, length * 4 - 1, nCHECKSUM32, false);
}

namespace {

// Where a Tanner table comes from: a dat file just parsed (it may hold a checksum already) or
// flash (its words must sum to zero).
enum class ETannerCopy { File, Flash };

// The one check of a Tanner table of max_size bytes at buf: a whole header whose leading
// signature is `sign`, a length that covers the header and lies within the table, and the same
// signature in the table's last word. A file's table may hold a checksum already: it must be
// right, or with /OVR *clearChecksum is set and the check goes on; a flash table's words must sum
// to zero. Debug lines say why a table fails.
bool CheckTannerTable(const char* buf, unsigned max_size, uint32_t sign, ETannerCopy copy,
                      CTannerDatHeader& h, bool* clearChecksum) {
    // Used only to name the table kind in the debug lines.
    const char* what = copy == ETannerCopy::File ? "Tanner Data Header" : "Tanner Flash Data";
    if (!ReadRecord(buf, max_size, 0, h)) {
        DebPrt(10, "%s: table size 0x%08X is below the header size", what, max_size);
        return false;
    }
    if (h.signature != sign) {
        DebPrt(10, "%s signature1: 0x%08X not equal to 0x%08X", what, h.signature, sign);
        return false;
    }
    // The length counts 4-byte words. The 64-bit product keeps a huge length from wrapping past
    // the check.
    if (static_cast<uint64_t>(h.length) * 4 > max_size) {
        DebPrt(10, "%s length: 0x%08X is bigger than 0x%08X", what, h.length, max_size);
        return false;
    }
    if (h.length < CTannerDatHeader::kWords) {
        DebPrt(10, "%s length: 0x%08X is shorter than the header", what, h.length);
        return false;
    }
    if (copy == ETannerCopy::File && h.checksum != 0) {
        PrtInfo("Input DAT file already contains a checksum.");
        // The expected value is the one that makes all words sum to zero: if the other words sum
        // to 0x10, the expected checksum is 0xFFFFFFF0.
        const uint32_t expected = 0u - (CalcChksum32(buf, h.length) - h.checksum);
        if (expected != h.checksum) {
            // With override set, a bad checksum is only a warning; the word is marked for clearing
            // and the checks go on.
            if (!options.override) {
                PrtErr("File checksum %08X is invalid", h.checksum);
                return false;
            }
            PrtWarn("File checksum %08X is invalid", h.checksum);
            *clearChecksum = true;
        }
    }
    // The last word, at (length-1)*4, must repeat the signature.
    const uint32_t trailing = LEndian4(buf + 4 * (h.length - 1));
    if (trailing != sign) {
        DebPrt(10, "%s signature2: 0x%08X not equal to 0x%08X", what, trailing, sign);
        return false;
    }
    if (copy == ETannerCopy::Flash) {
        // A flash table counts its stored checksum in the sum, so a valid table sums to zero.
        const uint32_t sum = CalcChksum32(buf, h.length);
        if (sum != 0) {
            DebPrt(10, "%s checksum: 0x%08X not valid (calculated: 0x%08X)", what, h.checksum, sum);
            return false;
        }
    }
    return true;
}

} // namespace

bool VerifyTannerDataHeader(char* buf, unsigned max_size, uint32_t sign, unsigned type) {
    CTannerDatHeader h;
    bool clearChecksum = false;
    const bool ok = CheckTannerTable(buf, max_size, sign, ETannerCopy::File, h, &clearChecksum);
    // The checksum word is cleared even when a later check fails.
    if (clearChecksum) PutLEndian4(buf + offsetof(CTannerDatHeader, checksum), 0);
    if (!ok) return false;
    // Version bytes print from index 3 down to 1; byte 0 is not shown.
    PrtInfo("%s Version: %0d.%0d.%0d", GetHexDatFileTypeString(type), h.version[3], h.version[2],
            h.version[1]);
    return true;
}

bool VerifyTannerFlashData(const char* buf, unsigned max_size, uint32_t sign) {
    CTannerDatHeader h;
    // The null flag pointer is never written, because only the File branch sets it.
    return CheckTannerTable(buf, max_size, sign, ETannerCopy::Flash, h, nullptr);
}

// ---- Template writer ----

bool CHexDatTemplateFile::ParseLine(char* line, uint32_t* byte, uint32_t* bit) {
    const char* eq = strchr(line, '=');
    CHexDatField f;
    const EHexLineResult r = ParseHexDatLine(line, &f);
    uint32_t value = 0;
    // A missing '=' and NotAssignment give the same message. TooLarge is not refused here, since
    // the template's own value is discarded.
    if (eq == nullptr || r == EHexLineResult::NotAssignment)
        PrtErr("Line is not an assignment:  %s", line);
    else if (r == EHexLineResult::Unrecognized)
        PrtErr("Failed to recognize template line:  %s", line);
    else if (!UnsaveHex(m_memData, m_memSize, f.max, &value, byte, bit))
        PrtErr("DAT template overflow encountered on line:  %s", line);
    else {
        // The template's own value is replaced by the table's.
        PutFieldName(line, eq);
        // The value read from the table is written in hex after the field name.
        m_fout.Say(" %X\n", value);
        return true;
    }
    // Each failing branch reaches FailLine after printing its message.
    FailLine();
}

// ---- Factories ----

CDatFile* CreateHexDatFileHandler(uint32_t signature, EDatFileType type) {
    // The handler is chosen by the family's datReader and allocated with new; eDatReader_None
    // falls through to ErrorNotImplemented.
    switch (CurrentFamily().datReader) {
    case eDatReader_Vesna:
        return new CVesnaHexDatFile(signature, type);
    case eDatReader_Tanner:
        return new CTannerHexDatFile(signature, type);
    case eDatReader_None:
        break;
    }
    ErrorNotImplemented();
}

CDatFile* CreateFwaFileHandler() {
    // For FWA, Tanner reuses the generic Tanner class with the FWA signature, while Vesna has a
    // class of its own.
    switch (CurrentFamily().fwaReader) {
    case eDatReader_Tanner:
        return new CTannerHexDatFile(kSignature_FWA_Tanner, DatType_FWA_Area);
    case eDatReader_Vesna:
        return new CVesnaFWADatFile();
    case eDatReader_None:
        break;
    }
    ErrorNotImplemented();
}
