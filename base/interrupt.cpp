#include "base/interrupt.h"

#include "base/console.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t s_depth = 0;   // open flash-work scopes
volatile sig_atomic_t s_pending = 0; // the first signal held during flash work, else 0
unsigned s_planned = 0;
unsigned s_written = 0;

// The signal's default action, as if no handler had been installed.
void EndBySignal(int sig) {
    signal(sig, SIG_DFL);
    raise(sig);
}

void OnSignal(int sig) {
    if (s_depth == 0) {
        EndBySignal(sig);
        return;
    }
    if (s_pending == 0) s_pending = sig;
}

} // namespace

void InstallInterruptHandlers() {
    for (int sig : kSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sa.sa_flags = SA_RESTART;
        sigemptyset(&sa.sa_mask);
        sigaction(sig, &sa, nullptr);
    }
}

void RunCountingSectors(void (*command)()) {
    s_planned = 0;
    s_written = 0;
    command();
}

CFlashWork::CFlashWork() {
    s_depth = s_depth + 1;
}

CFlashWork::~CFlashWork() {
    s_depth = s_depth - 1;
    // A failure that unwinds through the work is reported as it is; the run ends with it.
    if (s_depth == 0 && s_pending != 0 && std::uncaught_exceptions() == 0) {
        fflush(nullptr);
        EndBySignal(s_pending);
    }
}

void NoteSectorsPlanned(unsigned count) {
    s_planned += count;
}

void NoteSectorWritten() {
    s_written++;
}

void CheckInterrupt() {
    const int sig = s_pending;
    if (sig == 0) return;
    s_pending = 0;
    const char* name = sigabbrev_np(sig);
    ThrowErr(InterruptExitCode(sig), "Interrupted by SIG%s: %u of %u sectors written", name ? name : "?",
             s_written, s_planned);
}
