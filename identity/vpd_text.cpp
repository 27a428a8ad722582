// The VPD text file: one "name [attribute] <keyword> = value" assignment per line.
#include "base/console.h"
#include "base/hex.h"
#include "identity/scanned_text.h"
#include "identity/vpd.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {
constexpr unsigned kMaxBlanks = 256;
constexpr unsigned kMaxValue = 255;

// A number of hex (base 16) or decimal (base 10) digits, saturating at UINT32_MAX, and the exact
// low 8 bits of the number written; false when the text is empty or holds anything else.
bool ReadNumber(const char* s, unsigned base, uint32_t& out, uint8_t* low8 = nullptr) {
    if (*s == '\0') return false;
    uint64_t v = 0;
    unsigned low = 0;
    for (; *s != '\0'; ++s) {
        const unsigned d = HexDigit(*s);
        if (d >= base) return false;
        v = std::min<uint64_t>(v * base + d, UINT32_MAX);
        low = (low * base + d) & 0xFF;
    }
    out = static_cast<uint32_t>(v);
    if (low8 != nullptr) *low8 = static_cast<uint8_t>(low);
    return true;
}

// "0x" followed by hex digits, or decimal digits.
bool ReadByteNumber(const char* s, uint32_t& out, uint8_t* low8 = nullptr) {
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) return ReadNumber(s + 2, 16, out, low8);
    return ReadNumber(s, 10, out, low8);
}

// The check of a scanned value: "*" alone, or "*:" followed by a length, a length and a range
// "<lo,hi>", or a quoted pattern.
struct ScanCheck {
    unsigned len = 0;
    char lo[257] = {};
    char hi[257] = {};
    char pattern[257] = {};
};

// Prints the error and returns false when the check text is malformed.
bool ParseScanCheck(const char* text, ScanCheck& check) {
    if (strcmp(text, "*") == 0) return true;
    char format[257];
    if (sscanf(text, "* : %256[^\n]", format) != 1) {
        PrtErr("Parsing failed after format specifier (:)");
        return false;
    }
    if (format[0] == '"') {
        if (!IsQuotedString(format)) {
            PrtErr("Invalid format specifier");
            return false;
        }
        snprintf(check.pattern, sizeof check.pattern, "%s", UnQuoteString(format));
        return true;
    }
    if (!isdigit(static_cast<unsigned char>(format[0]))) {
        PrtErr("Invalid format specifier");
        return false;
    }
    const char* rest = format;
    uint64_t len = 0;
    for (; isdigit(static_cast<unsigned char>(*rest)); ++rest)
        len = std::min<uint64_t>(len * 10 + static_cast<unsigned>(*rest - '0'), UINT32_MAX);
    check.len = static_cast<unsigned>(len);
    while (isspace(static_cast<unsigned char>(*rest)))
        ++rest;
    if (*rest == '\0') return true;
    int end = -1;
    if (sscanf(rest, "< %256[^<,>\n] , %256[^<,>\n] >%n", check.lo, check.hi, &end) != 2 || end < 0 ||
        rest[end] != '\0') {
        PrtErr("Invalid range specifier");
        return false;
    }
    TrimSpaces(check.lo);
    TrimSpaces(check.hi);
    return true;
}

// The 32-byte value of the "$OFMENA02" name.
constexpr unsigned char s_ofmena02[32] = {0x4F, 0x46, 0x4D, 0x45, 0x4E, 0x41, 0x02, 0x02, 0x00, 0x00, 0x00,
                                          0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x06, 0x00, 0x01, 0x00, 0x01,
                                          0x00, 0x02, 0x00, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
} // namespace

void CVpdDataFile::Parse(const char* fileName) {
    const CInputFileScope scope(fileName);
    Clear();
    Open(fileName, "r");
    while (GetLine(m_line, sizeof m_line)) {
        if (m_line[0] == '\0' || m_line[0] == ';') continue;
        ParseAssignment();
    }
    // A file without an identifier line holds no VPD: it is refused rather than packed empty.
    if (!identifier_already_exists)
        ThrowErr(eExit_Validation, "VPD File: %s(%d) Product identifier has not yet been specified",
                 FileName(), static_cast<int>(LineNum()));
    Close();
    sizeRead = GetTotalSize();
    if (!Pack(buffer)) ThrowErr(eExit_Validation, "VPD data not valid");
}

void CVpdDataFile::ParseAssignment() {
    const char* file = FileName();
    const int line = static_cast<int>(LineNum());
    const int fields =
        sscanf(m_line, "%256[^[][%256[^]]] <%256[^>]> = %256[^\n]", name, attribute, opcode, value);
    if (fields != 4)
        ThrowErr(eExit_Validation, "VPD File: %s(%d) parsing error after component %d", file, line,
                 fields < 0 ? 0 : fields);
    TrimSpaces(name);
    TrimSpaces(attribute);
    strupr(attribute);
    TrimSpaces(opcode);
    len_value = static_cast<int>(strlen(value));

    // Keyword: two characters in quotes, or a number 0..255 that makes a one-byte keyword.
    char keyword[3] = {};
    uint32_t number = 0;
    if (opcode[0] == '"') {
        if (!IsQuotedString(opcode) || strlen(opcode) != 4)
            ThrowErr(eExit_Validation, "VPD File: %s(%d) Invalid opcode '%s' ", file, line, opcode);
        keyword[0] = opcode[1];
        keyword[1] = opcode[2];
    } else if (ReadByteNumber(opcode, number) && number <= 255) {
        keyword[0] = static_cast<char>(number);
    } else {
        ThrowErr(eExit_Validation, "VPD File: %s(%d) Invalid opcode '%s' ", file, line, opcode);
    }

    // The value is evaluated before the attribute is looked at, so a scanned value is asked for
    // even on a line that is then ignored.
    const std::string val = ParseValue(keyword);

    if (strlen(attribute) != 1)
        ThrowErr(eExit_Validation, "VPD File: %s(%d) Attribute [%s] is not valid", file, line, attribute);
    if (!identifier_already_exists) {
        if (attribute[0] != 'I')
            ThrowErr(eExit_Validation, "VPD File: %s(%d) Product identifier has not yet been specified", file,
                     line);
        str_id = val;
        identifier_already_exists = true;
        return;
    }
    switch (attribute[0]) {
    case 'R':
        if (IsVpdTagByte(static_cast<uint8_t>(keyword[0])))
            ThrowErr(
                eExit_Validation,
                "VPD File: %s(%d) Invalid opcode '%s': a keyword may not begin with the tag byte 0x%02X ",
                file, line, opcode, static_cast<uint8_t>(keyword[0]));
        if (val.size() > kMaxValue)
            ThrowErr(eExit_Validation,
                     "VPD File: %s(%d) Value of keyword '%s' is %u bytes long, more than %u", file, line,
                     opcode, static_cast<unsigned>(val.size()), kMaxValue);
        push_back(CVpdElt(keyword, val));
        return;
    case 'X':
        return;
    case 'I':
        ThrowErr(eExit_Validation, "VPD File: %s(%d) Product identifier has already been specified", file,
                 line);
    case 'W':
        ThrowErr(eExit_Validation, "VPD File: %s(%d) Attribute [%s] is not supported", file, line, attribute);
    default:
        ThrowErr(eExit_Validation, "VPD File: %s(%d) Attribute [%s] is unknown", file, line, attribute);
    }
}

std::string CVpdDataFile::ParseValue(const char* keyword) {
    uint32_t number = 0;
    switch (value[0]) {
    case '"':
        if (IsQuotedString(value)) return std::string(value + 1, static_cast<size_t>(len_value) - 2);
        break;
    case '.':
        // A count of hex digits only is hexadecimal: ".10" is 16 blanks.
        if (ReadNumber(value + 1, 16, number) && number <= kMaxBlanks) return std::string(number, ' ');
        break;
    case '*':
        return GetScan(keyword, value);
    case '$':
        return GetRevision(value);
    case '%':
        if (value[1] == '\0') return std::string(1, '\xFF');
        break;
    default: {
        uint8_t low8 = 0;
        if (ReadByteNumber(value, number, &low8)) return std::string(1, static_cast<char>(low8));
        break;
    }
    }
    ThrowErr(eExit_Validation, "VPD File: %s(%d) Invalid value '%s' ", FileName(),
             static_cast<int>(LineNum()), value);
}

std::string CVpdDataFile::GetScan(const char* keyword, const char* checkText) {
    // A keyword accepted earlier in this run (for another port or another VPD) is reused as it is.
    char accepted[CScannedTextFile::kValueSize];
    if (g_scanned_vpds.FindString(accepted, sizeof accepted, keyword)) return accepted;

    ScanCheck check;
    std::string scanned;
    const char* refused = checkText;
    if (ParseScanCheck(checkText, check)) {
        if (g_scanned_text.Scan(name, scanned, check.len, check.lo, check.hi, check.pattern, keyword))
            return scanned;
        refused = g_scanned_text.InpString();
    }
    ThrowErr(eExit_Validation, "VPD File: %s(%d)  Invalid input value '%s' : '%s' ", FileName(),
             static_cast<int>(LineNum()), keyword, refused);
}

std::string CVpdDataFile::GetRevision(const char* revName) {
    const Revision_t& r = g_revision;
    char text[64] = {};
    if (strcmp(revName, "$RISC") == 0) {
        const bool small = r.risc[0] <= 99 && r.risc[1] <= 99 && r.risc[2] <= 99;
        snprintf(text, sizeof text, small ? "%02lu.%02lu.%02lu" : "%03lu.%03lu.%03lu",
                 static_cast<unsigned long>(r.risc[0]), static_cast<unsigned long>(r.risc[1]),
                 static_cast<unsigned long>(r.risc[2]));
    } else if (strcmp(revName, "$EFI") == 0) {
        snprintf(text, sizeof text, "%02u.%02u", r.efi[0], r.efi[1]);
    } else if (strcmp(revName, "$BIOS") == 0) {
        snprintf(text, sizeof text, "%02u.%02u", r.bios[0], r.bios[1]);
    } else if (strcmp(revName, "$FCODE") == 0) {
        snprintf(text, sizeof text, "%02u.%02u", r.fcode[0], r.fcode[1]);
    } else if (strcmp(revName, "$MB") == 0) {
        snprintf(text, sizeof text, "%02u%02u%02u", r.mb[0], r.mb[1], r.mb[2]);
    } else if (strcmp(revName, "$R4MB") == 0) {
        snprintf(text, sizeof text, "%02u%02u%02u", r.version.major, r.version.minor, r.version.sub);
    } else if (strcmp(revName, "$DWMB") == 0) {
        snprintf(text, sizeof text, "%02u.%02u.%02u", r.version.major, r.version.minor, r.version.sub);
    } else if (strcmp(revName, "$FFV") == 0) {
        snprintf(text, sizeof text, "FFV%02u.%02u.%02u", r.version.major, r.version.minor, r.version.sub);
    } else if (strcmp(revName, "$OFMENA02") == 0) {
        return std::string(reinterpret_cast<const char*>(s_ofmena02), sizeof s_ofmena02);
    } else {
        PrtWarn("Unknown image revision %s specified", revName);
    }
    return text;
}
