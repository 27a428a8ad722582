#include "base/interrupt.h"

#include "base/console.h"

#include <csignal>
#include <cstring>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t s_holding = 0; // a command runs
volatile sig_atomic_t s_pending = 0; // the first signal held during it, else 0
unsigned s_planned = 0;
unsigned s_written = 0;

void OnSignal(int sig) {
    if (s_holding) {
        if (s_pending == 0) s_pending = sig;
        return;
    }
    // Not in a command: the signal's default action, as if no handler had been installed.
    signal(sig, SIG_DFL);
    raise(sig);
}

// Stops holding signals when the command ends, also when it fails.
struct HoldScope {
    HoldScope() {
        s_planned = 0;
        s_written = 0;
        s_pending = 0;
        s_holding = 1;
    }
    ~HoldScope() { s_holding = 0; }
};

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

void RunHoldingSignals(void (*command)()) {
    HoldScope hold;
    command();
    CheckInterrupt();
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
