/*
 * Compiles an I2C FRU template into a byte image and writes it as a hex listing and, on request,
 * as a binary file. Parse runs Compile, which feeds each line through ParseLine. ParseLine splits
 * the line, finds its opcode in g_I2cCodesTable, checks length and value, calls the opcode's
 * handler at the current offset and advances the offset. Checksum ranges registered in chksums are
 * filled after the last line, in dependency order. WriteHexFile names the output from the TI2C
 * code, TypeCode and FRU_Dev_Addr; COutputGuard deletes partial output when writing does not
 * finish.
 */
#include "identity/fru.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/hex.h"
#include "base/names.h"
#include "base/options.h"
#include "identity/scanned_text.h"

#include <cstdarg>
#include <cstring>
#include <queue>
#include <strings.h>
#include <unistd.h>

// clang-format off
const CI2cOpcodeInfo g_I2cCodesTable[] = {
    {"DATA", &CI2cTemplateFile::I2cOp_DATA, 4,     I2C_HEX | I2C_NUM_PREFIX},
    {"HEX",  &CI2cTemplateFile::I2cOp_HEX,  128,   I2C_HEX},
    {"FILL", &CI2cTemplateFile::I2cOp_FILL, 65535, I2C_HEX | I2C_NUM_PREFIX},
    {"CHAR", &CI2cTemplateFile::I2cOp_CHAR, 256,   I2C_QUOTED},
    {"WWN",  &CI2cTemplateFile::I2cOp_WWPN, 8,     I2C_PREFIX | I2C_NAMED | I2C_LEN_EXACT},
    {"MACX", &CI2cTemplateFile::I2cOp_MACX, 6,     I2C_NAMED | I2C_LEN_EXACT},
    {"MAC",  &CI2cTemplateFile::I2cOp_MAC,  6,     I2C_PREFIX | I2C_NAMED | I2C_LEN_EXACT},
    {"CR32", &CI2cTemplateFile::I2cOp_CR32, 4,     I2C_NAMED | I2C_LEN_EXACT},
    {"CKSM", &CI2cTemplateFile::I2cOp_CKSM, 4,     I2C_NAMED | I2C_LEN_POW2},
    {"MFDT", &CI2cTemplateFile::I2cOp_MFDT, 4,     I2C_NAMED | I2C_LEN_EXACT},
    {"CSDT", &CI2cTemplateFile::I2cOp_CSDT, 6,     I2C_NAMED},
    {"UUID", &CI2cTemplateFile::I2cOp_UUID, 16,    I2C_NAMED | I2C_LEN_EXACT},
    {"VERS", &CI2cTemplateFile::I2cOp_VERS, 36,    I2C_NAMED | I2C_LEN_EXACT},
    {"BINF", &CI2cTemplateFile::I2cOp_BINF, 65535, I2C_QUOTED},
    {"CSSN", &CI2cTemplateFile::I2cOp_CSSN, 0,     I2C_NAMED},
    {"CSHP", &CI2cTemplateFile::I2cOp_CSHP, 10,    I2C_OWN_SCAN | I2C_NAMED | I2C_LEN_EXACT},
    {"IBPN", &CI2cTemplateFile::I2cOp_IBPN, 7,     I2C_NAMED | I2C_LEN_EXACT},
    {"IBSN", &CI2cTemplateFile::I2cOp_IBSN, 6,     I2C_NAMED | I2C_LEN_EXACT},
    {"IBHR", &CI2cTemplateFile::I2cOp_IBHR, 6,     I2C_NAMED | I2C_LEN_EXACT},
    {"DLPN", &CI2cTemplateFile::I2cOp_DLPN, 9,     I2C_NAMED | I2C_LEN_EXACT},
    {"DLSN", &CI2cTemplateFile::I2cOp_DLSN, 14,    I2C_NAMED | I2C_LEN_EXACT},
    {"OEMT", &CI2cTemplateFile::I2cOp_OEMT, 0,     I2C_QUOTED | I2C_LEN_EXACT},
    {"ADDR", &CI2cTemplateFile::I2cOp_ADDR, 0,     I2C_QUOTED | I2C_HEX | I2C_LEN_EXACT},
    {"TYPE", &CI2cTemplateFile::I2cOp_TYPE, 0,     I2C_QUOTED | I2C_DECIMAL | I2C_LEN_EXACT},
    {"TBIN", &CI2cTemplateFile::I2cOp_TBIN, 0,     I2C_QUOTED},
    {"TCHK", &CI2cTemplateFile::I2cOp_TCHK, 4,     I2C_HEX | I2C_NUM_PREFIX},
    {"CLBL", &CI2cTemplateFile::I2cOp_CLBL, 10,    I2C_QUOTED},
    {"OFFS", &CI2cTemplateFile::I2cOp_OFFS, 6,     I2C_HEX | I2C_NUM_PREFIX},
    {nullptr, nullptr, 0, 0},
};
// clang-format on

namespace {

// Reads a number of the value forms: "0x" hex or "0d" decimal when prefixes are allowed, else the
// opcode's own base. Saturates instead of wrapping.
bool ParseNumber(const char* text, uint32_t flags, uint64_t& out) {
    const bool hexBase = flags & I2C_HEX;
    int base = hexBase ? 16 : 10;
    const char* digits = text;
    // A prefix is taken only when every character after it is a digit of its base. So for a hex
    // opcode "0d12" reads as decimal 12, and "0D12" reads as hex 0x0D12 because only a lowercase
    // 'd' is a prefix.
    if (flags & I2C_NUM_PREFIX) {
        if ((text[0] == '0') && (text[1] == 'x' || text[1] == 'X') && text[2] != '\0' &&
            IsHexDigital(text + 2)) {
            base = 16;
            digits = text + 2;
        } else if (text[0] == '0' && text[1] == 'd' && text[2] != '\0' && IsDigital(text + 2)) {
            base = 10;
            digits = text + 2;
        }
    }
    if (*digits == '\0' || !(base == 16 ? IsHexDigital(digits) : IsDigital(digits))) return false;
    uint64_t v = 0;
    for (const char* p = digits; *p != '\0'; ++p) {
        const uint64_t d = HexDigit(*p);
        // Once v would pass UINT64_MAX it becomes UINT64_MAX and stays there for every later
        // digit, since the test stays true.
        v = v > (UINT64_MAX - d) / base ? UINT64_MAX : v * base + d;
    }
    out = v;
    return true;
}

// The leading decimal digits of an opcode's parameter, saturating at 0xFFFFFFFF so that a long
// number cannot wrap into a small entry number.
uint32_t ParameterNumber(const char* s) {
    uint64_t v = 0;
    // Stops at the first non-digit, and one digit past 0xFFFFFFFF at the latest, so v fits in 64
    // bits. "WWN12" gives 12, and text with no digits gives 0.
    for (; *s >= '0' && *s <= '9' && v <= 0xFFFFFFFFu; ++s)
        v = v * 10 + static_cast<unsigned>(*s - '0');
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}

// A file written by the compiler is removed again unless the whole output succeeded.
class COutputGuard {
public:
    void Add(const std::string& path) { m_paths.push_back(path); }
    void Keep() { m_paths.clear(); }
    // When WriteHexFile leaves before Keep, each added path is unlinked, both the hex file and the
    // binary one.
    ~COutputGuard() {
        for (const auto& p : m_paths)
            unlink(p.c_str());
    }

private:
    std::vector<std::string> m_paths;
};

} // namespace

CI2cTemplateFile::CI2cTemplateFile(CFruAdapterData& adapter) : m_adapter(adapter) {
    // Until a TYPE line the image is empty, never absent: lines of length 0 still reach it.
    buffer.Alloc(0);
    if (!IsMemByte(reinterpret_cast<const char*>(options.MACaddr), 0, 6))
        memcpy(Base_MAC_Addr, options.MACaddr, sizeof Base_MAC_Addr);
    // The time is taken once, so every date field of one image uses the same moment.
    CurrentTime = m_adapter.Now();
    localtime_r(&CurrentTime, &LocalTime);
}

void CI2cTemplateFile::Fail(const char* fmt, ...) const {
    char text[400];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    // The message carries the template name and current line number; text longer than 400
    // characters is cut.
    ThrowErr(eExit_Validation, "I2C File: %s(%d) %s", FileName(), static_cast<int>(LineNum()), text);
}

void CI2cTemplateFile::InvalidValue() const {
    Fail("Invalid value '%s' ", value);
}

void CI2cTemplateFile::InvalidNamedValue() const {
    Fail("Invalid %s value: '%s' ", opcode, value);
}

// "name <OPCODE> [length] = value"; the name has at least one character and no "<" or "[".
void CI2cTemplateFile::SplitLine(const char* line) {
    name[0] = opcode[0] = length[0] = value[0] = '\0';
    // All four fields must match with at least one character each, so an empty "[]" or an empty
    // value fails here. Example: "Serial <CHAR> [10] = "ABC"" gives name "Serial ", opcode "CHAR",
    // length "10" and value "ABC" still quoted.
    if (sscanf(line, "%256[^<[\n] <%256[^>]> [%256[^]]] = %256[^\n]", name, opcode, length, value) != 4)
        Fail("parsing error");
    TrimSpaces(name);
    TrimSpaces(opcode);
    TrimSpaces(length);
    // The comment is cut before trimming, so spaces left in front of it are trimmed too.
    RemoveInlineComment(value);
    TrimSpaces(value);
}

void CI2cTemplateFile::FindOpcode() {
    // The first row that matches wins, and matching ignores case. "MACX" sits before the prefix
    // row "MAC", so "MACX" is not read as MAC with the parameter "X". With a prefix row, "WWN1"
    // leaves "1" as the parameter.
    for (const CI2cOpcodeInfo* row = g_I2cCodesTable; row->key != nullptr; ++row) {
        const size_t keyLen = strlen(row->key);
        if (row->flags & I2C_PREFIX) {
            if (strncasecmp(opcode, row->key, keyLen) != 0) continue;
            opcode_parm = opcode + keyLen;
            has_parm = true;
        } else if (strcasecmp(opcode, row->key) != 0) {
            continue;
        }
        op_info = row;
        return;
    }
    Fail("Invalid opcode '%s' ", opcode);
}

void CI2cTemplateFile::CheckValue() {
    const uint32_t flags = op_info->flags;
    // The quote check runs only for quoted opcodes, but the value is unquoted for every opcode.
    if ((flags & I2C_QUOTED) && !IsQuotedString(value)) InvalidValue();
    UnQuoteString(value);

    if (flags & (I2C_DECIMAL | I2C_HEX)) {
        if (!ParseNumber(value, flags, val)) InvalidValue();
    } else {
        // Values starting with '$' are allowed only for named opcodes.
        if (value[0] == '$' && !(flags & I2C_NAMED)) InvalidValue();
        if (strncmp(value, "*:\"", 3) == 0 && !has_parm) {
            // "*:"pattern"": the value is scanned from the label, checked against the pattern.
            const size_t len = strlen(value);
            // `*:""` (length 4) is the shortest form and gives an empty pattern. The pattern is
            // what lies between the 3-character head and the final quote, so `*:"hhhh"` gives
            // "hhhh".
            if (len < 4 || value[len - 1] != '"') InvalidValue();
            snprintf(format, sizeof format, "%.*s", static_cast<int>(len - 4), value + 3);
            // Opcodes flagged I2C_OWN_SCAN keep the pattern in format and scan the label
            // themselves; the others get the scanned text as their value here.
            if (!(flags & I2C_OWN_SCAN)) {
                std::string scanned;
                if (!g_scanned_text.Scan(name, scanned, value_len, nullptr, nullptr, format, op_info->key))
                    Fail("Invalid scanned value of '%s' ", opcode);
                snprintf(value, sizeof value, "%s", scanned.c_str());
                is_input_value = true;
            }
        }
    }
    // Only prefix opcodes get a number; the others keep the 0xFFFFFFFF set in ParseLine.
    if (has_parm) opcode_num = ParameterNumber(opcode_parm.c_str());
}

void CI2cTemplateFile::CheckLength() {
    const uint32_t max = op_info->max_len;
    const uint32_t flags = op_info->flags;
    // The power-of-two test lets 0 pass (0 & 0xFFFFFFFF is 0). For CKSM, [3] fails, [4] passes,
    // and [8] fails on the maximum of 4. Exact opcodes whose maximum is 0 (OEMT, ADDR, TYPE) need
    // [0]; for the others a maximum of 0 means no limit.
    const bool bad = ((flags & I2C_LEN_POW2) && (value_len & (value_len - 1)) != 0) ||
                     ((flags & I2C_LEN_EXACT) && value_len != max) || (max != 0 && value_len > max);
    if (bad) Fail("Invalid value length '%s' ", length);
    // The sum is taken in 64 bits, so a large offset plus a large length cannot wrap below
    // FRU_size.
    if (static_cast<uint64_t>(offset) + value_len > FRU_size) Fail("FRU size is exceeded");
}

void CI2cTemplateFile::ParseLine(const char* line) {
    // Per-line state is reset so that a parameter, scan or length from the previous line cannot
    // carry over.
    opcode_num = 0xFFFFFFFF;
    opcode_parm.clear();
    has_parm = false;
    value_len = 0;
    is_input_value = false;
    format[0] = '\0';
    SplitLine(line);
    FindOpcode();
    uint64_t len = 0;
    // The length must be plain decimal digits with no prefix and must fit in 32 bits.
    if (length[0] == '\0' || !IsDigital(length) || !ParseNumber(length, I2C_DECIMAL, len) ||
        len > 0xFFFFFFFFu)
        Fail("Invalid length parameter '%s' ", length);
    value_len = static_cast<uint32_t>(len);
    CheckValue();
    CheckLength();
    DebPrt(50, " FRU line %d: '%s' <%s> [%u] = '%s'  offset: 0x%X", static_cast<int>(LineNum()), name, opcode,
           value_len, value, offset);
    (this->*op_info->call)();
    offset += value_len;
}

void CI2cTemplateFile::Compile(const char* fileName) {
    Open(fileName, "r");
    char line[257];
    while (GetLine(line, sizeof line)) {
        // Empty lines and lines starting with ';' are skipped; checksums are filled only after all
        // bytes are in place.
        if (line[0] == '\0' || line[0] == ';') continue;
        ParseLine(line);
    }
    FillChecksums();
}

// Fills every registered checksum once. A range is filled only after every other checksum field
// inside it, and among the ranges that are ready the earliest line goes first.
void CI2cTemplateFile::FillChecksums() {
    const size_t n = chksums.size();
    // When a covers b, b's field lies in a's range, so b must be filled first. Each range waits
    // for all ranges it covers; ready ones leave a min-heap, lowest index first. Example: checksum
    // 0 spans bytes 0..63 and holds checksum 1's field, so 1 goes first, then 0.
    std::vector<std::vector<size_t>> dependents(n);
    std::vector<size_t> waitingFor(n, 0);
    for (size_t a = 0; a < n; ++a)
        for (size_t b = 0; b < n; ++b)
            if (a != b && chksums[a].Covers(chksums[b])) {
                dependents[b].push_back(a);
                ++waitingFor[a];
            }
    std::priority_queue<size_t, std::vector<size_t>, std::greater<>> ready;
    for (size_t a = 0; a < n; ++a)
        if (waitingFor[a] == 0) ready.push(a);
    size_t filled = 0;
    while (!ready.empty()) {
        // The reference stays valid because chksums does not change while the loop runs.
        CChksumRange& r = chksums[ready.top()];
        const size_t index = ready.top();
        ready.pop();
        if (r.flags & CChksumRange::kCrc32)
            UpdateChecksumCRC32(buffer, r.off, r.range1, r.range2,
                                options.boardOem == OEM_IBM && r.range1 == 0);
        else
            UpdateChecksum(buffer, r.off, r.range1, r.range2, static_cast<ECheckSumSize>(r.Size()), false);
        r.flags |= CChksumRange::kFilled;
        ++filled;
        for (const size_t d : dependents[index])
            if (--waitingFor[d] == 0) ready.push(d);
    }
    // Ranges caught in a cycle never reach zero waiting, so fewer than n are filled.
    if (filled != n)
        ThrowErr(eExit_Validation, "I2C File: '%s' Circular checksum dependancies detected.", FileName());
}

std::string CI2cTemplateFile::WriteHexFile(bool writeBinary) {
    std::string code = g_scanned_text.GetString(4, 4, "TI2C", "TI2C", "hhhh");
    // The code names the output file: one board gets one name however the code was entered.
    for (char& c : code)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    char fname[64];
    // Example: TypeCode 3, code "ab12" turned into "AB12" and FRU_Dev_Addr 0xA0 give
    // "3VPDAB12.A0".
    snprintf(fname, sizeof fname, "%1dVPD%4s.%2X", static_cast<int>(TypeCode), code.c_str(), FRU_Dev_Addr);
    OutHexFname = fname;

    COutputGuard guard;
    guard.Add(OutHexFname);
    CFile out(OutHexFname.c_str(), "w");
    // Addresses take five hex digits once the image is larger than 65535 bytes.
    const char* form = FRU_size > 65535 ? "%05lX %02X" : "%04lX %02X";
    for (uint32_t i = 0; i < FRU_size; ++i)
        out.Print(form, static_cast<unsigned long>(i), static_cast<unsigned char>(buffer[i]));
    // The extra line sits at address FRU_size and holds the negated CalcChksum8 of the image: 0x35
    // becomes 0xCB.
    out.Print(form, static_cast<unsigned long>(FRU_size),
              static_cast<unsigned char>(-CalcChksum8(buffer, FRU_size)));
    out.Close();
    if (writeBinary) {
        // The binary file has the same stem with ".BIN" and is also removed if anything fails
        // before Keep.
        const std::string bin = GetFilenameWithoutExtension(OutHexFname.c_str()) + ".BIN";
        guard.Add(bin);
        WriteMemoryToFile(buffer, FRU_size, bin.c_str());
    }
    guard.Keep();
    return OutHexFname;
}

void CI2cTemplateFile::Parse(const char* fileName) {
    {
        // TypeCode is checked while the template is still open, so Fail can report its name and
        // line.
        const CInputFileScope scope(fileName);
        Compile(fileName);
        // Without a TYPE line there is no image and no name for the output file.
        if (IS_UNDEFINED(TypeCode)) Fail("FRU Type is not yet defined");
    }
    // The name is copied before Close so the message below can still use it.
    const std::string templateName = FileName();
    Close();
    const std::string out = WriteHexFile(options.output_bin);
    Prt("Output file '%s' of size %d generated from template %s", out.c_str(), static_cast<int>(FRU_size),
        templateName.c_str());
}
