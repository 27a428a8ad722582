// The signals that end a run from outside: SIGINT (Ctrl-C), SIGTERM (a station's kill) and SIGHUP
// (a closed terminal).
//
// Outside a command such a signal ends the process at once, as its default action does. While a
// command runs it is held instead: the flash manager finishes the sector it is writing (a sector
// is never left between its write and its commit) and then asks CheckInterrupt, which fails the
// command with exit code 128 + the signal's number, the code a shell gives a run the signal ended,
// and the line "Interrupted by SIGINT: 114 of 256 sectors written". A signal that arrives while
// the command does no flash work fails it when it returns. A signal the run was started with
// ignored stays ignored.
#pragma once

// Exit code of a command interrupted by signal `sig`.
constexpr int InterruptExitCode(int sig) {
    return 128 + sig;
}

void InstallInterruptHandlers();

// Runs one command with the signals held; a signal that arrived meanwhile fails the command when
// it returns. The sector counts start at zero for every command.
void RunHoldingSignals(void (*command)());

// Sector bookkeeping of the running command, kept by the flash manager: `count` more sectors are
// to be written, one of them is written.
void NoteSectorsPlanned(unsigned count);
void NoteSectorWritten();

// Fails the running command (see above) when a signal is held.
void CheckInterrupt();
