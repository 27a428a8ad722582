// Opcodes of FRU templates that carry the board's identity: the customer's serial number label
// (CSSN) and its parts, date codes, MAC addresses and WWPNs.
#include "identity/fru.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/hex.h"
#include "base/names.h"
#include "base/options.h"
#include "identity/fru_dates.h"
#include "identity/scanned_text.h"

#include <cctype>
#include <cstring>
#include <strings.h>

namespace {
// Character ranges of the CSSN that make up a field, first and last inclusive.
struct CCssnPiece {
    unsigned first, last;
};

bool IsZero(const unsigned char* p, size_t n) {
    return IsMemByte(reinterpret_cast<const char*>(p), 0, static_cast<int>(n));
}

std::string Hex(const unsigned char* p, unsigned n) {
    return MakeHexStr(reinterpret_cast<const char*>(p), n);
}

std::string AsciiTime(const struct tm& t) {
    char text[64];
    if (asctime_r(&t, text) == nullptr) return "?";
    TrimLastSpaces(text);
    return text;
}

// "+n" after a base name: n modulo 256, however many digits it has; an empty rest is 0. False
// for any other text.
bool ParseIncrement(const char* rest, unsigned& n) {
    n = 0;
    if (*rest == '\0') return true;
    if (rest[0] != '+' || rest[1] == '\0' || !IsDigital(rest + 1)) return false;
    for (const char* p = rest + 1; *p != '\0'; ++p)
        n = (n * 10 + static_cast<unsigned>(*p - '0')) % 256;
    return true;
}

// Decimal digits (none is 0) as an entry number below 0xFFFFFFFF. False for other text or a
// number too large to name a label.
bool ParseEntryNumber(const char* digits, unsigned& entry) {
    uint64_t v = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + static_cast<unsigned>(*p - '0');
        if (v >= 0xFFFFFFFFu) return false;
    }
    entry = static_cast<unsigned>(v);
    return true;
}
} // namespace

// ---- the CSSN label ----------------------------------------------------------------------------

// The label read within the given bounds, then held to the length rules of the run's OEM.
std::string CI2cTemplateFile::ReadCssn(unsigned minLen, unsigned maxLen, const char* label) {
    const EBoardType oem = options.boardOem;
    if (oem != OEM_IBM && oem != OEM_Dell && oem != OEM_HP)
        Fail("%s not allowed in templates for OEM: '%s' ", opcode, GetOemStr(oem));
    const std::string cssn = g_scanned_text.GetString(maxLen, minLen, "CSSN", label);
    const size_t len = cssn.size();
    if (oem == OEM_IBM) {
        if (len != 22 || strncasecmp(cssn.c_str(), "11S", 3) != 0)
            Fail("Invalid CSSN: '%s' for opcode: %s", cssn.c_str(), opcode);
    } else if ((oem == OEM_Dell && len != 20 && len != 23) || (oem == OEM_HP && len != 21 && len != 24)) {
        Fail("Invalid CSSN size %d: '%s' for opcode: %s", static_cast<int>(len), cssn.c_str(), opcode);
    }
    return cssn;
}

std::string CI2cTemplateFile::ReadOemCssn() {
    return options.boardOem == OEM_IBM ? ReadCssn(22, 22, "IBM 11S S/N") : ReadCssn(15, 25, "S/N");
}

void CI2cTemplateFile::CopyCssnRange(const std::string& cssn, unsigned first, unsigned last, char* dest) {
    if (first > last || last >= cssn.size())
        ThrowErr(eExit_Internal, "I2C File: %s(%d) Invalid CSSN sub-range (%d,%d)", FileName(),
                 static_cast<int>(LineNum()), static_cast<int>(first), static_cast<int>(last));
    memcpy(dest, cssn.data() + first, last - first + 1);
}

namespace {
// Fields cut from the CSSN: part numbers, serial numbers and header revisions of the label forms.
struct CCssnField {
    const char* key;
    CCssnPiece pieces[2];
};
constexpr CCssnField s_CssnFields[] = {
    {"IBPN", {{3, 9}, {1, 0}}},   {"IBHR", {{10, 15}, {1, 0}}}, {"IBSN", {{16, 21}, {1, 0}}},
    {"DLPN", {{2, 7}, {20, 22}}}, {"DLSN", {{0, 1}, {8, 19}}},
};
} // namespace

void CI2cTemplateFile::WriteCssnField() {
    const std::string cssn = ReadOemCssn();
    for (const CCssnField& f : s_CssnFields) {
        if (strcmp(f.key, op_info->key) != 0) continue;
        char* dest = Field();
        for (const CCssnPiece& p : f.pieces) {
            if (p.first > p.last) continue; // unused second piece
            CopyCssnRange(cssn, p.first, p.last, dest);
            dest += p.last - p.first + 1;
        }
    }
}

void CI2cTemplateFile::I2cOp_IBPN() {
    WriteCssnField();
}
void CI2cTemplateFile::I2cOp_IBHR() {
    WriteCssnField();
}
void CI2cTemplateFile::I2cOp_IBSN() {
    WriteCssnField();
}
void CI2cTemplateFile::I2cOp_DLPN() {
    WriteCssnField();
}
void CI2cTemplateFile::I2cOp_DLSN() {
    WriteCssnField();
}

// The CSSN label itself ("$CSSN"), else text as CHAR without the need for quotes.
void CI2cTemplateFile::I2cOp_CSSN() {
    if (strcmp(value, "$CSSN") == 0) {
        const std::string cssn = ReadOemCssn();
        WriteText(cssn.c_str(), cssn.size(), true);
    } else if (value[0] == '$') {
        InvalidNamedValue();
    } else {
        WriteText(value, strlen(value), !is_input_value);
    }
}

// The last characters of the label, which must match the line's pattern.
void CI2cTemplateFile::I2cOp_CSHP() {
    if (format[0] == '\0') InvalidValue();
    const std::string cssn = ReadCssn(15, 30, "S/N");
    if (cssn.size() < value_len) Fail(" PCA serial number does not match '%s' ", format);
    const std::string tail = cssn.substr(cssn.size() - value_len);
    if (!Match(tail.c_str(), format)) Fail(" PCA serial number does not match '%s' ", format);
    memcpy(Field(), tail.data(), value_len);
}

// The header (the value) stands at the start of the label or right after its first three
// characters; after them when the label begins "11S".
void CI2cTemplateFile::I2cOp_CLBL() {
    const std::string cssn = g_scanned_text.GetString(25, 16, "CSSN", "CSSN");
    const size_t headerLen = strlen(value);
    const bool form11S = strncasecmp(cssn.c_str(), "11S", 3) == 0;
    if ((form11S && cssn.size() != 22) || cssn.size() < headerLen)
        Fail("Invalid CSSN label length %d", static_cast<int>(cssn.size()));
    const bool atStart = !form11S && cssn.compare(0, headerLen, value) == 0;
    const bool afterThree = cssn.size() >= 3 + headerLen && cssn.compare(3, headerLen, value) == 0;
    if (!atStart && !afterThree) Fail("Invalid CSSN label header string '%s'", value);
}

// ---- dates -------------------------------------------------------------------------------------

void CI2cTemplateFile::SetManufacturingDate(const struct tm& date) {
    LocalTime = date;
    CurrentTime = mktime(&LocalTime);
}

// A week-year code WWYY: from the maker's serial number, from the CSSN's date code, or today's.
void CI2cTemplateFile::I2cOp_MFDT() {
    std::string code;
    if (strcmp(value, "$KVSN") == 0) {
        const std::string kvsn = g_scanned_text.GetString(13, 13, "KVSN", "Veltro SN", "aapddddaddddd");
        const std::string yyww = kvsn.substr(3, 4);
        const int week = (kvsn[5] - '0') * 10 + (kvsn[6] - '0');
        if (week < 1 || week > 52) Fail("Invalid KVSN date code [%s]", yyww.c_str());
        code = kvsn.substr(5, 2) + kvsn.substr(3, 2);
    } else if (strcmp(value, "$CSSN") == 0 || strcmp(value, "$CURRTIME") == 0) {
        char ymd[4] = {};
        if (strcmp(value, "$CSSN") == 0) {
            CopyCssnRange(ReadOemCssn(), 16, 18, ymd);
        } else {
            const time_t now = m_adapter.Now();
            struct tm today {};
            localtime_r(&now, &today);
            memcpy(ymd, MakeYmdCode(today).c_str(), 3);
        }
        struct tm date {};
        if (!DecodeYmdCode(ymd, EYmdForm::Label, m_adapter.Now(), date))
            Fail("Invalid CSSN mfg date code [%s]", ymd);
        SetManufacturingDate(date);
        code = MakeWeekYearCode(LocalTime);
    } else {
        InvalidNamedValue();
    }
    memcpy(Field(), code.data(), 4);
}

// The manufacturing date: 6 characters of today's date ("$DATE"), or the IPMI minutes since
// 1996-01-01 of today ("$CURRTIME") or of the CSSN's date code ("$TIME").
void CI2cTemplateFile::I2cOp_CSDT() {
    CurrentTime = m_adapter.Now();
    localtime_r(&CurrentTime, &LocalTime);
    const bool date = strcmp(value, "$DATE") == 0;
    const bool time = strcmp(value, "$TIME") == 0;
    if (!date && !time && strcmp(value, "$CURRTIME") != 0) InvalidNamedValue();
    if (value_len != (date ? 6u : 3u)) Fail("Invalid length value:  %s ", length);
    if (date) {
        char text[8];
        snprintf(text, sizeof text, "%02X%02X%02X", static_cast<unsigned>(LocalTime.tm_mon) & 0xFF,
                 static_cast<unsigned>(LocalTime.tm_mday) & 0xFF,
                 static_cast<unsigned>((LocalTime.tm_year + 1900) % 100));
        memcpy(Field(), text, 6);
        return;
    }
    if (time) {
        char ymd[4] = {};
        CopyCssnRange(ReadOemCssn(), 13, 15, ymd);
        struct tm decoded {};
        if (!DecodeYmdCode(ymd, EYmdForm::Plain, CurrentTime, decoded))
            Fail("Invalid CSSN mfg date code [%s]", ymd);
        SetManufacturingDate(decoded);
    }
    uint32_t minutes = 0;
    // The field holds 3 bytes of minutes: it cannot express a time before 1996 or after
    // 2027-11-24, and a wrapped count would read as a 1996 date.
    if (!MinutesSince1996(CurrentTime, minutes))
        Fail("Mfg time %s does not fit the 3-byte minutes field (1996-01-01 to 2027-11-24)",
             AsciiTime(LocalTime).c_str());
    struct tm base {};
    const time_t baseTime = FruTimeBase();
    localtime_r(&baseTime, &base);
    PrtInfo("Elapsed minutes since 01/01/1996: %lu (%0lXh)", static_cast<unsigned long>(minutes),
            static_cast<unsigned long>(minutes));
    PrtInfo(" Mfg time: %s  -  Base time: %s", AsciiTime(LocalTime).c_str(), AsciiTime(base).c_str());
    for (int i = 0; i < 3; ++i)
        Field()[i] = static_cast<char>(minutes >> (8 * i));
}

// ---- MAC addresses and WWPNs -------------------------------------------------------------------

// A MAC expression: 12 hex digits; "$MAC0" [+n] (the base MAC plus n); "$MAC"d (entry d of the
// board configuration, else the scanned "MAC<d+1>"); or the scanned "MAC1" for entry 0.
void CI2cTemplateFile::ComputeMAC(const char* expr, unsigned char mac[6]) {
    char label[16];
    snprintf(label, sizeof label, "MAC%u", opcode_num + 1);
    if (*expr != '\0' && IsHexDigital(expr)) {
        if (strlen(expr) != 12) InvalidNamedValue();
        HexToBytes(expr, reinterpret_cast<char*>(mac), 6);
        return;
    }
    if (opcode_num >= 16) InvalidNamedValue();
    if (strncmp(expr, "$MAC0", 5) == 0) {
        unsigned n = 0;
        if (!ParseIncrement(expr + 5, n)) InvalidNamedValue();
        if (IsZero(Base_MAC_Addr, 6)) {
            m_adapter.BaseMAC(Base_MAC_Addr);
            unsigned char board[6];
            if (!options.ignore && m_adapter.BoardConfigMAC(0, board) && memcmp(board, Base_MAC_Addr, 6) != 0)
                Fail("Entered MAC%d addr (%s) doesn't match MAC addr (%s) in Board Config",
                     static_cast<int>(opcode_num), Hex(Base_MAC_Addr, 6).c_str(), Hex(board, 6).c_str());
        }
        memcpy(mac, Base_MAC_Addr, 6);
        AddToAddress(mac, n);
        return;
    }
    if (strncmp(expr, "$MAC", 4) == 0) {
        // An entry the board configuration does not have comes from the scanned label.
        unsigned entry = 0;
        if (!ParseEntryNumber(expr + 4, entry)) InvalidNamedValue();
        snprintf(label, sizeof label, "MAC%u", entry + 1);
        if (!m_adapter.BoardConfigMAC(entry, mac))
            g_scanned_text.GetHexString(reinterpret_cast<char*>(mac), 6, label, label);
        return;
    }
    if (strcmp(expr, "*:\"hhhhhhhhhhhh\"") == 0) {
        if (strcmp(label, "MAC1") != 0) Fail("opcode: %s can not be used for scanned input", opcode);
        g_scanned_text.GetHexString(reinterpret_cast<char*>(mac), 6, "MAC1", name);
        if (!options.ignore && opcode_num == 0 && !IsZero(Base_MAC_Addr, 6) &&
            memcmp(mac, Base_MAC_Addr, 6) != 0)
            Fail("Entered MAC addr (%s) doesn't match obtained base MAC addr (%s)", Hex(mac, 6).c_str(),
                 Hex(Base_MAC_Addr, 6).c_str());
        return;
    }
    InvalidNamedValue();
}

// Adds n to the last 4 bytes of a 6-byte address; a carry out of them is refused at this line.
void CI2cTemplateFile::AddToAddress(unsigned char* address, unsigned n) {
    if (static_cast<uint64_t>(BEndian4(address + 2)) + n > 0xFFFFFFFFu)
        Fail("MAC address range is exceeded on increment: %u", n);
    IncrementMacByValue(reinterpret_cast<char*>(address), static_cast<char>(n));
}

void CI2cTemplateFile::I2cOp_MACX() {
    ComputeMAC(value, MACaddr);
    memcpy(Field(), MACaddr, 6);
}

void CI2cTemplateFile::I2cOp_MAC() {
    if (!IsHexDigital(opcode_parm.c_str())) Fail("Invalid MAC number '%s' ", opcode);
    ComputeMAC(value, MACaddr);
    memcpy(Field(), MACaddr, 6);
}

// A WWPN expression for port k: 16 hex digits; a MAC expression behind the OEM's two prefix
// bytes; "$WWN0" [+n] (the base WWPN plus n); the scanned "WWN<k+1>"; or "$WWN..." (port 0's
// NVRAM). A valid NVRAM of port k must hold the same name.
void CI2cTemplateFile::ComputeWWPN(unsigned port, unsigned char wwpn[8]) {
    char label[16];
    snprintf(label, sizeof label, "WWN%u", port + 1);
    if (*value != '\0' && IsHexDigital(value)) {
        if (strlen(value) != 16) InvalidNamedValue();
        HexToBytes(value, reinterpret_cast<char*>(wwpn), 8);
    } else if (port >= 4) {
        InvalidNamedValue();
    } else if (strncmp(value, "$MAC", 4) == 0) {
        unsigned char mac[6];
        ComputeMAC(value, mac);
        memcpy(wwpn, GetWWPNprefixbytes(), 2);
        memcpy(wwpn + 2, mac, 6);
    } else if (strncmp(value, "$WWN0", 5) == 0) {
        unsigned n = 0;
        if (!ParseIncrement(value + 5, n)) InvalidNamedValue();
        if (IsZero(options.WWPN, 8) && !m_adapter.NvramWWPN(0, options.WWPN)) InvalidNamedValue();
        memcpy(wwpn, options.WWPN, 8);
        AddToAddress(wwpn + 2, n);
    } else if (strcmp(value, "*:\"hhhhhhhhhhhhhhhh\"") == 0) {
        g_scanned_text.GetHexString(reinterpret_cast<char*>(wwpn), 8, label, name);
    } else if (strncmp(value, "$WWN", 4) == 0) {
        if (!m_adapter.NvramWWPN(0, wwpn)) InvalidNamedValue();
    } else {
        InvalidNamedValue();
    }
    unsigned char nvram[8];
    if (!options.ignore && m_adapter.NvramWWPN(port, nvram) && memcmp(nvram, wwpn, 8) != 0)
        Fail("Entered WWPN%d (%s) doesn't match WWPN (%s) in Nvram", static_cast<int>(port),
             Hex(wwpn, 8).c_str(), Hex(nvram, 8).c_str());
}

void CI2cTemplateFile::I2cOp_WWPN() {
    const bool digit = opcode_parm.size() == 1 && opcode_parm[0] >= '0' && opcode_parm[0] <= '7';
    if (!opcode_parm.empty() && !digit) Fail("Invalid WWN number '%s' ", opcode);
    opcode_num = opcode_parm.empty() ? 0 : static_cast<unsigned>(opcode_parm[0] - '0');
    ComputeWWPN(opcode_num, WWPN);
    memcpy(Field(), WWPN, 8);
}
