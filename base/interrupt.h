// The signals that end a run from outside: SIGINT (Ctrl-C), SIGTERM (a station's kill) and SIGHUP
// (a closed terminal).
//
// Outside flash work such a signal ends the process at once, as its default action does (also at
// a console prompt or while files are read). During flash work (a scope of CFlashWork, opened by
// the flash manager around every request) it is held instead: the sector being written finishes
// its commit (a sector is never left between its write and its commit), then CheckInterrupt fails
// the command with exit code 128 + the signal's number, the code a shell gives a run the signal
// ended, and the line "Interrupted by SIGINT: 114 of 256 sectors written" (the sectors the command
// has written and those it has begun to write). A signal the run was started with ignored stays
// ignored.
#pragma once

#include "base/console.h"

// Exit code of a command interrupted by signal `sig`.
constexpr EExitClass InterruptExitCode(int sig) {
    return static_cast<EExitClass>(eExit_Interrupted + sig);
}

void InstallInterruptHandlers();

// Runs one command; its sector counts start at zero.
void RunCountingSectors(void (*command)());

// Flash work: signals are held while a scope lives (scopes nest). A signal still held when the
// outermost scope ends (the work was done before it was checked) ends the process then.
class CFlashWork {
public:
    CFlashWork();
    ~CFlashWork();
    CFlashWork(const CFlashWork&) = delete;
    CFlashWork& operator=(const CFlashWork&) = delete;
};

// Sector bookkeeping of the running command, kept by the flash manager: `count` more sectors are
// to be written, one of them is written.
void NoteSectorsPlanned(unsigned count);
void NoteSectorWritten();

// Fails the running command (see above) when a signal is held.
void CheckInterrupt();
