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

// The classes of failure; the process exit code is the class of the first failure.
enum EExitClass : int {
    eExit_PortIndex = 2,          // the port word selects no port
    eExit_CommandLine = 3,        // a word of the command line, or a command the run does not allow
    eExit_Adapter = 4,            // no port of the family, or a family that is not supported
    eExit_Compare = 5,            // flash and file differ
    eExit_Checksum = 6,           // a checksum does not hold
    eExit_FileOpen = 7,           // a file or folder cannot be opened, closed or made
    eExit_FileIo = 8,             // reading or writing a file, or parsing a text line
    eExit_FamilyOrFlashRead = 11, // the wrong family for the command, a short flash read, a bad image
    eExit_FlashContents = 12,     // what the flash holds is not valid
    eExit_InputFormat = 13,       // the size or format of an input
    eExit_Validation = 14,        // a value that does not pass its checks
    eExit_Memory = 20,            // memory exhausted
    eExit_Internal = 99,          // an internal error
    eExit_Interrupted = 128,      // plus the number of the signal that ended the command
};

// Formats the message (cut to 519 characters) and throws CTarnFlashException(code, message).
// While an input file's scope is open, a message none of whose string arguments is that file's
// name gets " (file: NAME)" appended, so that every refusal of an input file names it.
[[noreturn]] void ThrowErr(EExitClass code, const char* fmt, ...) TARN_PRINTF(2, 3);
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
