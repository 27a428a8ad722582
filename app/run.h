// Run control: the run sequence, adapter initialisation and the fault handler.
#pragma once

#include <csignal>
#include <functional>
#include <string>

// How a run (or one card's share of it) ended.
struct SRunEnd {
    int code = 0;
    bool failed = false; // a failure was raised (and its error line printed)
    std::string message; // the error as printed, for the run record
};

// Runs step and returns its exit code; a failure raised in it prints its error line and gives
// its code and message.
SRunEnd RunCaught(const std::function<int()>& step);
// The lines that close a failed run: the failing command's "Failed!!" line and the usage hint.
void PrintFailureEnd(const SRunEnd& end);

// The whole program: title, option passes, discovery, per-port commands; returns the exit code.
int TarnMain(int argc, char** argv);

// Checks the adapter type, installs the family's built-in flash layout and creates the flash
// manager. False when the family has no built-in layout.
bool InitAdapter();

// Ends the process with the given exit code after the closing debug line.
[[noreturn]] void EndRun(int code);

// SIGSEGV handler: prints the signal, the faulting address and a backtrace to standard error and
// ends the process with exit code 99.
void install_crit_err_hdlr();
void crit_err_hdlr(int sig, siginfo_t* info, void* context);
