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
[[noreturn]] void ThrowErr(int code, const char* fmt, ...) TARN_PRINTF(2, 3);
// Code 3, "Option: %s is not implemented" for the current command-line word.
[[noreturn]] void ErrorNotImplemented();

void Sleep(int ms);
