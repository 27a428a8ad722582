/*
 * Holds tag-to-value lists read from "TAG value" text files and hands the values out by tag,
 * asking the operator on the console when a tag is absent. Parse fills the map inherited from
 * CTagStringList. Scan, GetString and GetHexString look the tag up there first, and otherwise loop
 * over ReadOperatorLine until the input passes their checks. CheckScannedText is the shared check:
 * it trims and upper-cases the value into m_value, then applies length, LeadingDecimal bounds and
 * the Match pattern in that order. It records each accepted value in the global g_scanned_vpds.
 * m_value is the state all entry points share: after any call it holds the last value found,
 * entered or checked.
 */
#include "identity/scanned_text.h"

#include "base/console.h"
#include "base/hex.h"
#include "base/options.h"

#include <cctype>
#include <cstdint>
#include <cstring>
#include <stdio_ext.h>
#include <strings.h>
#include <termios.h>
#include <unistd.h>

CScannedTextFile g_scanned_text;
CTagStringList g_scanned_vpds;
CScannedTextFile g_additionalInput;
CScannedTextFile g_PortAddrScheme;

// ---- tag list ----------------------------------------------------------------------------------

void CTagStringList::Clear() {
    m_values.clear();
    // After clearing, the cursor is set to end, so Next yields nothing until Begin is called
    // again.
    m_iter = m_values.end();
}

bool CTagStringList::FindString(char* dest, unsigned size, const char* tag) const {
    // dest is emptied first, so a missing tag leaves an empty string. With size 0 dest is never
    // written. snprintf truncates: a value "ABCDEF" with size 4 comes out as "ABC".
    if (size > 0) dest[0] = '\0';
    const auto it = m_values.find(tag);
    DebPrt(800, " FindString  tag: %s  found: %d", tag, it != m_values.end() ? 1 : 0);
    if (it == m_values.end()) return false;
    if (size > 0) snprintf(dest, size, "%s", it->second.c_str());
    return true;
}

bool CTagStringList::HasTag(const char* tag) const {
    return m_values.count(tag) != 0;
}

void CTagStringList::SetString(const char* tag, const char* value, unsigned len) {
    // With an explicit len exactly len bytes are copied, even past a NUL; kWholeValue copies up to
    // the first NUL. An existing tag's value is overwritten, never duplicated.
    m_values[tag] = len == kWholeValue ? std::string(value) : std::string(value, len);
}

void CTagStringList::Begin() {
    m_iter = m_values.begin();
}

// Entries come in map order, ascending by tag; the single m_iter cursor means one pass at a time
// per list.
bool CTagStringList::Next(Entry& entry) {
    if (m_iter == m_values.end()) return false;
    entry = *m_iter;
    ++m_iter;
    return true;
}

// ---- pattern matching and checks ---------------------------------------------------------------

bool IsMetaChar(char c) {
    // The '\0' test is needed because strchr also finds the terminator of its string, which would
    // make NUL count as a metacharacter.
    return c != '\0' && strchr("adhps", c) != nullptr;
}

bool IsMetaMatch(char c, char meta) {
    // The cast keeps negative chars (bytes above 0x7F) out of the ctype functions, which accept
    // only unsigned char values or EOF.
    const auto u = static_cast<unsigned char>(c);
    switch (meta) {
    case 'a':
        return isalpha(u) != 0;
    case 'd':
        return isdigit(u) != 0;
    case 'h':
        return isxdigit(u) != 0;
    case 'p':
        return isprint(u) != 0;
    case 's':
        return isalnum(u) != 0;
    default:
        return false;
    }
}

bool Match(const char* text, const char* pattern) {
    // One text character per pattern character: metacharacters by class, others exactly. "A1F"
    // against "ahs" matches; "12" against "ddd" fails because pattern is left over.
    for (; *text != '\0' && *pattern != '\0'; ++text, ++pattern) {
        const bool ok = IsMetaChar(*pattern) ? IsMetaMatch(*text, *pattern) : *text == *pattern;
        if (!ok) return false;
    }
    return *text == '\0' && *pattern == '\0';
}

bool CheckLastHexByteDivision(const char* tag, const char* text) {
    // Only MAC1 and WWN1 are checked; every other tag passes.
    if (strcasecmp(tag, "MAC1") != 0 && strcasecmp(tag, "WWN1") != 0) return true;
    const unsigned divider = options.macDivider;
    const size_t len = strlen(text);
    // Empty text gets 127, which fails the digit <= 15 test below, so it is rejected whatever the
    // divider.
    const unsigned digit = len > 0 ? HexDigit(text[len - 1]) : 127;
    // A divider of 0 accepts any hex digit. With divider 4, text ending in C (12) passes and text
    // ending in E (14) fails.
    if (digit <= 15 && (divider == 0 || digit % divider == 0)) return true;
    PrtErr("%s is not divided by %d", tag, static_cast<int>(divider));
    return false;
}

namespace {
// The leading decimal digits as a number, saturating instead of wrapping so that a long
// value cannot slip under a bound.
uint64_t LeadingDecimal(const char* s) {
    // Stops at the first non-digit: "12AB" gives 12 and "AB" gives 0. Once v exceeds (UINT64_MAX -
    // 9) / 10, another digit could overflow, so v sticks at UINT64_MAX, which itself stays above
    // that threshold.
    uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        v = v > (UINT64_MAX - 9) / 10 ? UINT64_MAX : v * 10 + static_cast<uint64_t>(*s - '0');
    return v;
}

bool Given(const char* s) {
    return s != nullptr && *s != '\0';
}

// ---- operator prompts --------------------------------------------------------------------------

enum class EInput { Line, TooLong };

// Reads one line of operator input (line end removed) into buf. A line that does not fit is
// skipped to its end and reported as too long, never cut and used. End of input ends the
// command: nothing more can be asked.
EInput ReadOperatorLine(char* buf, unsigned size, const char* name) {
    // Flushes the prompt written to stderr before blocking on stdin, so the operator sees it
    // first.
    fflush(stderr);
    if (fgets(buf, static_cast<int>(size), stdin) == nullptr)
        ThrowErr(eExit_InputFormat, "Input of %s failed: end of standard input", name);
    size_t len = strlen(buf);
    // A full line: the newline and then an optional carriage return are removed, so CRLF input
    // gives the bare value.
    if (len > 0 && buf[len - 1] == '\n') {
        buf[--len] = '\0';
        if (len > 0 && buf[len - 1] == '\r') buf[--len] = '\0';
        return EInput::Line;
    }
    // With no newline in buf, the line either exactly filled buf or is longer. Peeking at the next
    // character tells which, and a '\r' before '\n' is passed over the same way.
    int c = fgetc(stdin);
    if (c == '\r') c = fgetc(stdin);
    if (c == '\n' || c == EOF) return EInput::Line;
    // The rest of an overlong line is consumed so the next prompt reads fresh input instead of its
    // tail.
    while (c != '\n' && c != EOF)
        c = fgetc(stdin);
    return EInput::TooLong;
}

// Drops what an operator (or a scanner) typed ahead of the prompt. Only a terminal has such
// input; piped input is a script's answers and is kept.
void DiscardPendingInput() {
    if (isatty(STDIN_FILENO)) {
        // __fpurge empties the stdio buffer and tcflush empties the terminal driver's queue;
        // typed-ahead characters may sit in either.
        __fpurge(stdin);
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
}

void BlankPrompt(const char* form, size_t width) {
    // %*s with an empty string prints width blanks; the surrounding \r overwrite the prompt line
    // and leave the cursor at its start.
    fprintf(stderr, form, static_cast<int>(width), "");
    fflush(stderr);
}
} // namespace

// ---- scanned text file -------------------------------------------------------------------------

void CScannedTextFile::SetValue(const char* name, const char* text) {
    const size_t len = strlen(text);
    // len must leave room for the terminator in m_value; a value of kValueSize characters or more
    // ends the command instead of being cut.
    if (len >= kValueSize)
        ThrowErr(eExit_InputFormat, "Scanned Text string '%s' size: %d is invalid", name,
                 static_cast<int>(len));
    // len + 1 bytes so the terminator comes along.
    memcpy(m_value, text, len + 1);
}

void CScannedTextFile::Parse(const char* fileName) {
    const CInputFileScope scope(fileName);
    Prt("Reading scanned text: %s", fileName);
    Open(fileName, "r");
    char line[kLineSize];
    while (GetLine(line, sizeof line)) {
        // Only the very first character is tested, so a ';' after leading blanks is read as part
        // of a tag.
        if (line[0] == '\0' || line[0] == ';') continue;
        // "TAG value": the tag is the first word, the value the rest of the line.
        char* tag = line;
        while (isspace(static_cast<unsigned char>(*tag)))
            ++tag;
        char* tagEnd = tag;
        while (*tagEnd != '\0' && !isspace(static_cast<unsigned char>(*tagEnd)))
            ++tagEnd;
        char* value = tagEnd;
        while (isspace(static_cast<unsigned char>(*value)))
            ++value;
        // A line needs a tag and a nonblank value; "SN" alone fails here.
        if (tag == tagEnd || *value == '\0')
            ThrowErr(eExit_InputFormat, "Scanned text line %d. Format error.", static_cast<int>(LineNum()));
        *tagEnd = '\0';
        // Stored tags are upper case and lookups compare exactly, so callers must pass upper-case
        // tags to find them.
        strupr(tag);
        TrimSpaces(value);
        // The list is not cleared between calls, so a tag repeated in a later file ends the
        // command just like one repeated within a file.
        if (HasTag(tag))
            ThrowErr(eExit_InputFormat, "Scanned text line %d. Repeated opcode: %s",
                     static_cast<int>(LineNum()), tag);
        SetString(tag, value);
    }
    Close();
    Entry entry;
    for (Begin(); Next(entry);)
        PrtInfo("  %s : %s", entry.first.c_str(), entry.second.c_str());
}

bool CScannedTextFile::CheckScannedText(const char* name, const char* value, unsigned len, const char* lo,
                                        const char* hi, const char* pattern, const char* tag) {
    // Skipped when value already is m_value, since memcpy needs buffers that do not overlap.
    if (value != m_value) SetValue(name, value);
    // Normalization comes before every check, so length and pattern apply to the upper-cased text:
    // "ab1" becomes "AB1".
    TrimSpaces(m_value);
    strupr(m_value);
    if (len != 0 && strlen(m_value) != len) {
        PrtErr("%s: Incorrect length (require %d characters)", name, static_cast<int>(len));
        return false;
    }
    // Bounds compare only leading decimal digits. With lo "100", "099X" gives 99 and fails, while
    // "ABC" gives 0.
    if (Given(lo) && LeadingDecimal(m_value) < LeadingDecimal(lo)) {
        PrtErr("%s: Below low bound (require >= %s)", name, lo);
        return false;
    }
    if (Given(hi) && LeadingDecimal(m_value) > LeadingDecimal(hi)) {
        PrtErr("%s: Above high bound (require <= %s)", name, hi);
        return false;
    }
    if (Given(pattern) && !Match(m_value, pattern)) {
        PrtErr("%s: Incorrect format (require %s)", name, pattern);
        return false;
    }
    DebPrt(5, " Scanned value accepted  tag: %s  value: '%s'", tag, m_value);
    // Recorded in g_scanned_vpds whichever CScannedTextFile made the call.
    g_scanned_vpds.SetString(tag, m_value);
    return true;
}

bool CScannedTextFile::Scan(const char* name, std::string& dest, unsigned len, const char* lo, const char* hi,
                            const char* pattern, const char* tag) {
    // Kept in the member so the blanking below measures the same prompt text.
    format = "Scan %s (Format: %s): ";
    // dest starts empty, so a listed value that fails its checks returns false with dest still
    // empty.
    dest.clear();
    m_value[0] = '\0';
    const auto listed = m_values.find(tag);
    DebPrt(800, " Tag lookup  tag: %s  found: %d", tag, listed != m_values.end() ? 1 : 0);
    // A listed value is checked once; on failure its error is already printed and no prompt
    // follows.
    if (listed != m_values.end()) {
        if (!CheckScannedText(name, listed->second.c_str(), len, lo, hi, pattern, tag)) return false;
        dest = m_value;
        Prt("%s: %s", name, m_value);
        return true;
    }
    const char* shownPattern = pattern != nullptr ? pattern : "";
    // Prompts until a line passes; overlong lines and failed checks print their error and ask
    // again. Unlike GetString, the entered value is not added to this list, only to
    // g_scanned_vpds.
    for (;;) {
        fprintf(stderr, format, name, shownPattern);
        char line[kLineSize];
        const EInput got = ReadOperatorLine(line, sizeof line, name);
        if (got == EInput::TooLong) {
            PrtErr("%s can not be bigger than %d characters", name, static_cast<int>(kLineSize - 1));
            continue;
        }
        if (CheckScannedText(name, line, len, lo, hi, pattern, tag)) break;
    }
    // Width is the format text's length plus the name's, e.g. 22 + 2 for name "SN".
    BlankPrompt("\r%*s\r", strlen(format) + strlen(name));
    fprintf(stderr, "%s: %s\n", name, m_value);
    dest = m_value;
    return true;
}

std::string CScannedTextFile::GetString(unsigned max, unsigned min, const char* tag, const char* name,
                                        const char* pattern) {
    m_value[0] = '\0';
    const auto listed = m_values.find(tag);
    DebPrt(800, " Tag lookup  tag: %s  found: %d", tag, listed != m_values.end() ? 1 : 0);
    if (listed != m_values.end()) {
        const std::string value = listed->second;
        // Size limits apply to the listed value as stored: with min 4 and max 8, "ABC" ends the
        // command.
        if (value.size() < min || value.size() > max)
            ThrowErr(eExit_InputFormat, "Scanned Text string '%s' size: %d is invalid", name,
                     static_cast<int>(value.size()));
        // CheckScannedText also records the value in g_scanned_vpds. Its upper-cased copy in
        // m_value is then replaced by the listed value unchanged, through SetValue.
        if (Given(pattern) && !CheckScannedText(name, value.c_str(), 0, nullptr, nullptr, pattern, tag))
            ThrowErr(eExit_Validation, "%s value: '%s' does not match the pattern: '%s'", name, value.c_str(),
                     pattern);
        SetValue(name, value.c_str());
        return value;
    }
    // Dropping typed-ahead input keeps an earlier scan from answering this prompt.
    DiscardPendingInput();
    // Only for the message: no line longer than kLineSize - 1 can be read, so with max 200 the
    // error reports 127.
    const unsigned shownMax = max < kLineSize - 1 ? max : kLineSize - 1;
    for (;;) {
        fprintf(stderr, "Scan %s from label: ", name);
        char line[kLineSize];
        const EInput got = ReadOperatorLine(line, sizeof line, name);
        // Blanks the prompt line right after input and before any error message, so errors start
        // on a cleared line.
        BlankPrompt("\r%*s:\r", strlen("Scan  from label: ") + strlen(name));
        if (got == EInput::TooLong) {
            PrtErr("%s can not be bigger than %d characters", name, static_cast<int>(shownMax));
            continue;
        }
        // Only trailing blanks are trimmed here, so leading blanks count toward the length.
        TrimLastSpaces(line);
        const size_t length = strlen(line);
        if (length > max) {
            PrtErr("%s can not be bigger than %d characters", name, static_cast<int>(max));
            continue;
        }
        if (length < min) {
            PrtErr("%s can not be less than %d characters", name, static_cast<int>(min));
            continue;
        }
        // With a pattern, m_value ends up trimmed and upper-cased by CheckScannedText; without one
        // it keeps the line as typed.
        if (Given(pattern)) {
            if (!CheckScannedText(name, line, 0, nullptr, nullptr, pattern, tag)) {
                PrtErr("Input: '%s' does not match the pattern: '%s'", line, pattern);
                continue;
            }
        } else {
            SetValue(name, line);
        }
        break;
    }
    fprintf(stderr, "%s: %s\n", name, m_value);
    // Stored under tag, so a later request for the same tag takes it from the list without
    // prompting.
    SetString(tag, m_value);
    return m_value;
}

void CScannedTextFile::GetHexString(char* dest, unsigned size, const char* tag, const char* name) {
    constexpr unsigned kMaxBytes = 64;
    // Sizes above 64 bytes are refused before dest is touched.
    if (size > kMaxBytes)
        ThrowErr(eExit_Validation, "GetHexString(): size: %d is too big", static_cast<int>(size));
    memset(dest, 0, size);
    const unsigned digits = 2 * size;
    // Exactly two digits per byte: size 6 needs 12 characters, such as "001122AABBCC", which
    // IsHexDigital must also accept.
    const auto isHexOfSize = [digits](const char* s) { return strlen(s) == digits && IsHexDigital(s); };
    m_value[0] = '\0';

    const auto listed = m_values.find(tag);
    DebPrt(800, " Tag lookup  tag: %s  found: %d", tag, listed != m_values.end() ? 1 : 0);
    // An empty listed value is treated like a missing tag and leads to the prompt.
    if (listed != m_values.end() && !listed->second.empty()) {
        const char* value = listed->second.c_str();
        if (!isHexOfSize(value))
            ThrowErr(eExit_InputFormat, "%s is not %d hexadecimal characters", name,
                     static_cast<int>(digits));
        if (!CheckLastHexByteDivision(tag, value))
            ThrowErr(eExit_InputFormat, "%s is not properly formed", name);
        SetValue(name, value);
    } else {
        DiscardPendingInput();
        for (;;) {
            fprintf(stderr, "Scan %s from label: ", name);
            char line[kLineSize];
            const EInput got = ReadOperatorLine(line, sizeof line, name);
            BlankPrompt("\r%*s\r", strlen("Scan  from label: ") + strlen(name));
            // A too-long line is left as read; it fails the next test either way.
            if (got == EInput::Line) TrimLastSpaces(line);
            if (got == EInput::TooLong || !isHexOfSize(line)) {
                PrtErr("'%s' is not %d hexadecimal characters", name, static_cast<int>(digits));
                continue;
            }
            // A MAC1 or WWN1 value whose last digit fails the divider prints its own error and
            // asks again.
            if (!CheckLastHexByteDivision(tag, line)) continue;
            SetValue(name, line);
            break;
        }
        fprintf(stderr, "%s: %s\n", name, m_value);
        SetString(tag, m_value);
    }
    // Runs on both paths, since each leaves the accepted digits in m_value.
    HexToBytes(m_value, dest, size);
}

void Option_ScanInputFile() {
    // Entries add to those of any earlier Parse into g_scanned_text.
    g_scanned_text.Parse(g_param);
}
