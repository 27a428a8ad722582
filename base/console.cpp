/*
 * Console printing and the single failure path of the program. Every printer formats through
 * VFormat and writes through Emit, which reports the text to the progress bar before it reaches
 * stdout. The run options pick which printers speak. Quiet silences say, Prt, PrtInfo, PrtWarn and
 * the hex printers, but not PrtErr or DebPrt. PrtInfo also needs verbose, and DebPrt compares the
 * debug level. ThrowErr formats into a shared buffer, appends the innermost input-file scope's
 * name unless an argument already names it, and throws. Scopes form a stack through s_inputFile,
 * so they must end in reverse order of creation.
 */
#include "base/console.h"

#include "base/options.h"
#include "base/progress.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <sys/prctl.h>

namespace {
constexpr const char* kProgramName = "tarn";
constexpr const char* kVersion = TARN_VERSION; // the project version of the build
constexpr const char* kBuild = "064";
constexpr const char* kNotice = "Adapter flash programming utility for manufacturing";

bool s_titlePrinted = false;
// 519 characters plus the terminator. The " (file: NAME)" suffix shares this room, so a long
// message loses part or all of it.
char s_errText[520];
const CInputFileScope* s_inputFile = nullptr; // the innermost open scope

// Every byte of standard output goes through here, so that a progress bar on the same terminal
// steps aside first and knows where the console's text left the cursor.
void Emit(std::string_view text) {
    NoteConsoleOutput(text);
    fwrite(text.data(), 1, text.size(), stdout);
}

// The first pass on a copy only measures, since a va_list that vsnprintf has consumed cannot be
// read again. The n + 1 bytes leave room for the terminator, which pop_back then drops. A format
// error or an empty result gives "".
std::string VFormat(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(text.data(), text.size(), fmt, ap);
    text.pop_back();
    return text;
}

void vline(const char* prefix, const char* fmt, va_list ap) {
    Emit(prefix + VFormat(fmt, ap) + '\n');
    // Flushes every output stream, not only stdout.
    fflush(nullptr);
}

// Whether one of the string arguments of the message is `name`: the message names the file
// itself. The arguments are taken by the conversions of the format, which the compiler checks.
bool NamesFile(const char* fmt, va_list ap, const char* name) {
    // Each conversion consumes its argument by type, so that the va_list stays aligned for a later
    // %s. Example: "%d in %s" with (5, "a.bin") takes an int, then compares "a.bin" with name.
    for (const char* p = fmt; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p != '\0' && strchr("-+ #0'", *p) != nullptr)
            ++p;
        for (int part = 0; part < 2; ++part) { // the width, then the precision after a '.'
            if (part == 1 && *p != '.') break;
            if (part == 1) ++p;
            // A '*' width or precision takes an int argument of its own.
            if (*p == '*') {
                (void)va_arg(ap, int);
                ++p;
            }
            while (isdigit(static_cast<unsigned char>(*p)))
                ++p;
        }
        int longs = 0;
        bool sized = false, longDouble = false;
        // An 'h' or 'hh' falls through to int, the promoted type of its argument.
        for (;; ++p) {
            if (*p == 'l')
                ++longs;
            else if (*p == 'z' || *p == 'j' || *p == 't')
                sized = true;
            else if (*p == 'L')
                longDouble = true;
            else if (*p != 'h')
                break;
        }
        switch (*p) {
        case 's': {
            const char* s = va_arg(ap, const char*);
            if (s != nullptr && strcmp(s, name) == 0) return true;
            break;
        }
        case 'p':
        case 'n':
            (void)va_arg(ap, void*);
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (longDouble)
                (void)va_arg(ap, long double);
            else
                (void)va_arg(ap, double);
            break;
        case 'c':
        case 'd':
        case 'i':
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            if (sized)
                (void)va_arg(ap, size_t);
            else if (longs >= 2)
                (void)va_arg(ap, long long);
            else if (longs == 1)
                (void)va_arg(ap, long);
            else
                (void)va_arg(ap, int);
            break;
        // Stopping here reports no match, so ThrowErr appends the file name.
        default: // the end of the format, or a conversion of no argument known here
            return false;
        }
    }
    return false;
}

void AppendHex(std::string& out, const char* data, unsigned n, bool blankBefore) {
    // Room for " XX" and the terminator.
    char byte[4];
    for (unsigned i = 0; i < n; i++) {
        snprintf(byte, sizeof byte, blankBefore ? " %02X" : "%02X", static_cast<unsigned char>(data[i]));
        out += byte;
    }
}
} // namespace

void PrintTitle(bool force) {
    // Forced by warnings and errors, so an error shows the title even in a quiet run.
    if (s_titlePrinted || (options.quiet && !force)) return;
    s_titlePrinted = true;
    char title[256];
    snprintf(title, sizeof title, "    %s  v%s (bld %s)  %s\n", kProgramName, kVersion, kBuild, kNotice);
    Emit(title);
    fflush(stdout);
}

void say(const char* fmt, ...) {
    if (!options.quiet) {
        va_list ap;
        va_start(ap, fmt);
        Emit(VFormat(fmt, ap));
        va_end(ap);
    }
    fflush(stdout);
}

void Prt(const char* fmt, ...) {
    if (options.quiet) return;
    va_list ap;
    va_start(ap, fmt);
    vline("", fmt, ap);
    va_end(ap);
}

void PrtInfo(const char* fmt, ...) {
    if (!options.verbose || options.quiet) return;
    va_list ap;
    va_start(ap, fmt);
    vline("[INFO] ", fmt, ap);
    va_end(ap);
}

void PrtWarn(const char* fmt, ...) {
    if (options.quiet) return;
    PrintTitle(true);
    va_list ap;
    va_start(ap, fmt);
    vline("[WARNING] ", fmt, ap);
    va_end(ap);
}

void PrtErr(const char* fmt, ...) {
    PrintTitle(true);
    va_list ap;
    va_start(ap, fmt);
    vline("[ERROR] ", fmt, ap);
    va_end(ap);
}

bool DebugOn(int level) {
    // A negative level is never on. With DebugLvl 2550, DebPrt(2550) prints and DebPrt(2700) does
    // not.
    return level >= 0 && options.DebugLvl >= static_cast<uint32_t>(level);
}

void DebPrt(int level, const char* fmt, ...) {
    if (!DebugOn(level)) return;
    va_list ap;
    va_start(ap, fmt);
    vline("  [DBG] ", fmt, ap);
    va_end(ap);
}

void sayhex(const char* data, unsigned n) {
    if (options.quiet) return;
    std::string text;
    AppendHex(text, data, n, false);
    Emit(text);
}

void say_hex_data(const char* title, const char* data, unsigned n) {
    if (options.quiet) return;
    // Dumps of 32 bytes or more use the row layout. Below 16 bytes each byte gets a leading blank;
    // from 16 to 31 bytes the pairs run together.
    if (n >= 32) {
        say_large_hex_data(title, data, n);
        return;
    }
    std::string text = std::string(title) + ' ';
    AppendHex(text, data, n, n < 16);
    Emit(text);
}

void say_large_hex_data(const char* title, const char* data, unsigned n) {
    if (options.quiet) return;
    std::string text = std::string(title) + ' ';
    char offset[16];
    for (unsigned i = 0; i < n; i++) {
        // Each row of 32 bytes starts on a new line with its offset, and a blank splits it into
        // halves. For example, byte 32 begins "\n00020: ".
        if (i % 32 == 0) {
            snprintf(offset, sizeof offset, "\n%05X:", i);
            text += offset;
        }
        if (i % 16 == 0) text += ' ';
        AppendHex(text, data + i, 1, false);
    }
    Emit(text + '\n');
    fflush(stdout);
}

void PutFullString(FILE* f, const char* s, unsigned n, bool full) {
    // With full, all n bytes are written, NULs included. Otherwise the write stops at the first
    // NUL within n.
    unsigned len = 0;
    if (full)
        len = n;
    else
        while (len < n && s[len] != '\0')
            len++;
    fwrite(s, 1, len, f);
}

void ThrowErr(EExitClass code, const char* fmt, ...) {
    // Logs the format, not the formatted text.
    DebPrt(9999, " Throw exception. rc: %d  txt: %s", code, fmt);
    va_list ap;
    va_start(ap, fmt);
    va_list args;
    // vsnprintf consumes ap, and NamesFile needs its own walk through the same arguments.
    va_copy(args, ap);
    vsnprintf(s_errText, sizeof s_errText, fmt, ap);
    va_end(ap);
    const char* name = CInputFileScope::Current();
    // An empty name means no scope, or a scope of no file, so nothing is appended.
    const bool named = name[0] == '\0' || NamesFile(fmt, args, name);
    va_end(args);
    if (!named) {
        const size_t len = strlen(s_errText);
        // The suffix takes only the room that is left and is cut when the buffer is full.
        snprintf(s_errText + len, sizeof s_errText - len, " (file: %s)", name);
    }
    throw CTarnFlashException(code, s_errText);
}

CInputFileScope::CInputFileScope(const char* fileName)
    : m_name(fileName != nullptr ? fileName : ""), m_outer(s_inputFile) {
    s_inputFile = this;
}

CInputFileScope::~CInputFileScope() {
    // Restores the outer scope. This holds only if scopes end in reverse order of creation.
    s_inputFile = m_outer;
}

const char* CInputFileScope::Current() {
    return s_inputFile != nullptr ? s_inputFile->m_name.c_str() : "";
}

void ErrorNotImplemented() {
    ThrowErr(eExit_CommandLine, "Option: %s is not implemented", current_option);
}

void Sleep(int ms) {
    if (ms <= 0) return;
    // The flash protocol's pauses are minimums; by default the kernel may stretch every timed
    // sleep by its timer slack, which adds up over the hundreds of pauses of a whole-flash run.
    static const bool s_slackSet = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    (void)s_slackSet;
    // 1500 ms becomes {1 s, 500000000 ns}.
    timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    // After a signal, nanosleep leaves the remaining time in ts, so the loop sleeps only the rest.
    // Any other failure ends the wait.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
