// Console output and the single failure path.
//
// Every line the program shows goes through these printers, which honour the run options
// (quiet, verbose, debug level). Every failure is raised by ThrowErr and caught only by main.
#pragma once

#include <cstdio>
#include <string>

#define TARN_PRINTF(f, a) __attribute__((format(printf, f, a)))

class CTarnFlashException {
public:
    CTarnFlashException(int retcode, const char* message) : m_message(message), m_retcode(retcode) {}
    std::string m_message;
    int m_retcode;
};

// Prints the title line once per process; not when quiet unless forced.
void PrintTitle(bool force);

void say(const char* fmt, ...) TARN_PRINTF(1, 2);
void Prt(const char* fmt, ...) TARN_PRINTF(1, 2);
void PrtInfo(const char* fmt, ...) TARN_PRINTF(1, 2);
void PrtWarn(const char* fmt, ...) TARN_PRINTF(1, 2);
void PrtErr(const char* fmt, ...) TARN_PRINTF(1, 2);
void DebPrt(int level, const char* fmt, ...) TARN_PRINTF(2, 3);
bool DebugOn(int level); // DebugLvl >= level

void sayhex(const char* data, unsigned n);
void say_hex_data(const char* title, const char* data, unsigned n);
void say_large_hex_data(const char* title, const char* data, unsigned n);
void PutFullString(FILE* f, const char* s, unsigned n, bool full);

// Formats the message (cut to 519 characters) and throws CTarnFlashException(code, message).
// While an input file's scope is open, a message none of whose string arguments is that file's
// name gets " (file: NAME)" appended, so that every refusal of an input file names it.
[[noreturn]] void ThrowErr(int code, const char* fmt, ...) TARN_PRINTF(2, 3);
// Code 3, "Option: %s is not implemented" for the current command-line word.
[[noreturn]] void ErrorNotImplemented();

// The input file a reader is reading and checking, named by every failure raised meanwhile. A
// reader opens the scope for as long as it reads and checks its file and closes it before the
// command touches the flash, so that a flash or protocol error is never blamed on a file. Scopes
// nest: the innermost names the file; a scope of no file (null or "") names none.
class CInputFileScope {
public:
    explicit CInputFileScope(const char* fileName);
    explicit CInputFileScope(const std::string& fileName) : CInputFileScope(fileName.c_str()) {}
    CInputFileScope(const CInputFileScope&) = delete;
    CInputFileScope& operator=(const CInputFileScope&) = delete;
    ~CInputFileScope();
    // The file of the innermost open scope; "" when none is open.
    static const char* Current();

private:
    std::string m_name;
    const CInputFileScope* m_outer;
};

void Sleep(int ms);
