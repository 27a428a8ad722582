// Run control: title, the option passes, discovery and the per-port loop, and the one place
// where failures become an error line and the process exit code.
#include "app/run.h"

#include "app/option_table.h"
#include "app/par_run.h"
#include "app/usage.h"
#include "base/console.h"
#include "base/family.h"
#include "base/interrupt.h"
#include "base/options.h"
#include "base/record.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <execinfo.h>
#include <new>
#include <string>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr const char* kHintLine = "  Use option /? or /HLP to display usage help.";
constexpr int kMaxFrames = 50;

struct sigaction s_sigact;

// The error message of the first failing card of a run over several cards at once.
std::string s_parallelMessage;

// Discovery and the per-port loop of a normal run; returns the exit code of a run whose failures
// were reported by the processes of its cards, else 0.
int RunFlashing(int argc, char** argv) {
    g_adapterList.Discover();
    if (options.Executables == 0) return 0; // nothing to run: the caller prints the adapter list
    const size_t ports = g_adapterList.Size();
    if (!IS_UNDEFINED(options.startIndex) && options.startIndex > ports)
        ThrowErr(eExit_PortIndex, "Adapter index: %s  is bigger than maximum: %d", argv[1],
                 static_cast<int>(ports));
    if (!IsAdapterUsed()) {
        g_adapter = &g_DummyAdapter;
        g_adapterIndex = -1;
        options.Parse(argc, argv, OPT_COMMAND);
        return 0;
    }
    if (!InitAdapter())
        ThrowErr(eExit_Adapter, "Adapter %s is not supported", GetAdapterFamilyId(options.adapterType));
    DebPrt(800, "options.startIndex=%04X  options.endIndex=%04X", options.startIndex, options.endIndex);
    if (IS_UNDEFINED(options.endIndex)) {
        DebPrt(1, "Processing all ports");
        options.startIndex = 0;
        options.endIndex = static_cast<uint16_t>(ports - 1);
    }
    if (options.parallel) return RunCardsAtOnce(argc, argv, s_parallelMessage);
    for (size_t i = options.startIndex; i <= options.endIndex && i < ports; i++) {
        g_adapter = &g_adapterList[i];
        g_adapterIndex = static_cast<int>(i);
        DebPrt(10, "Adapter(%d)  port:%d  VID:%04X  DID:%04X  fun:%d  model:%s ", static_cast<int>(i),
               g_adapter->portno, g_adapter->vid, g_adapter->did, g_adapter->devno, g_adapter->modelName);
        options.Parse(argc, argv, OPT_COMMAND);
    }
    return 0;
}

// Image-build mode: one pass over the commands against the placeholder port and an in-memory flash.
void RunImageBuild(int argc, char** argv) {
    if (!InitAdapter())
        ThrowErr(eExit_Adapter, "Adapter %s is not supported", GetAdapterFamilyId(options.adapterType));
    g_FlashMgr->AllocFlashImage();
    g_adapter = &g_DummyAdapter;
    g_adapterIndex = -1;
    options.Parse(argc, argv, OPT_COMMAND);
}

// Steps of the run that can fail; returns the exit code, or throws.
int Run(int argc, char** argv) {
    options.Parse(argc, argv, OPT_SETTER);
    int code = 0;
    if (options.img_build_mode)
        RunImageBuild(argc, argv);
    else
        code = RunFlashing(argc, argv);
    if (nothing_executed) {
        PrintAdapterList();
        Prt("%s", kHintLine);
        return 1;
    }
    return code;
}

void PrintEndDebugging() {
    if (options.DebugLvl != 0) Prt("       ~~~~~~~~~~~~~~~~~~~~~~~~ END DEBUGGING ~~~~~~~~~~~~~~~~~~~~~~\n");
}

// Writes text to standard error without the stdio buffers (used inside the fault handler).
void WriteErr(const char* text) {
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void* SavedInstructionPointer(void* context) {
    if (!context) return nullptr;
    const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return nullptr;
#endif
}

} // namespace

bool InitAdapter() {
    DebPrt(10, "  InitAdapter ");
    if (!CurrentFamily().chosen) ThrowErr(eExit_CommandLine, "Adaper type is not provided");
    if (!g_flt.SetEmbeddedTable(options.adapterType)) return false;
    g_FlashMgr = new CFlashManager();
    return true;
}

void EndRun(int code) {
    code = RecordEndRun(code, "");
    PrintEndDebugging();
    fflush(nullptr);
    exit(code);
}

void crit_err_hdlr(int sig, siginfo_t* info, void* context) {
    void* const caller = SavedInstructionPointer(context);
    char line[512];
    snprintf(line, sizeof line,
             "\n   ------------------------------------------ \n   SIGNAL %d (%s), ADDRESS IS %p FROM %p \n",
             sig, sigdescr_np(sig), info ? info->si_addr : nullptr, caller);
    WriteErr(line);

    void* frames[kMaxFrames];
    const int count = backtrace(frames, kMaxFrames);
    // Frame 0 is this handler; frame 1 is the signal trampoline, which stands for the code that faulted.
    if (count > 1) frames[1] = caller;
    char** symbols = backtrace_symbols(frames, count);
    for (int i = 1; i < count; i++) {
        snprintf(line, sizeof line, "   [bt]: (%d) %s\n", i, symbols ? symbols[i] : "?");
        WriteErr(line);
    }
    free(symbols);
    _exit(99);
}

void install_crit_err_hdlr() {
    // Load the unwinder now, so that the handler does not have to.
    void* warmUp[1];
    backtrace(warmUp, 1);

    memset(&s_sigact, 0, sizeof s_sigact);
    s_sigact.sa_sigaction = crit_err_hdlr;
    s_sigact.sa_flags = SA_RESTART | SA_SIGINFO;
    sigemptyset(&s_sigact.sa_mask);
    if (sigaction(SIGSEGV, &s_sigact, nullptr) != 0)
        fprintf(stderr, "*** error setting signal handler for %d (%s) \n", SIGSEGV, strsignal(SIGSEGV));
}

SRunEnd RunCaught(const std::function<int()>& step) {
    SRunEnd end;
    try {
        end.code = step();
    } catch (const std::bad_alloc&) {
        end.message = "Memory can not be allocated";
        puts(end.message.c_str());
        end.code = 20;
        end.failed = true;
    } catch (const CTarnFlashException& e) {
        end.code = e.m_retcode;
        end.failed = true;
        if (end.code == 99) {
            Prt("%s", "");
            PrtErr("INTERNAL ERROR:  %s\n", e.m_message.c_str());
            end.message = "INTERNAL ERROR:  " + e.m_message;
        } else {
            PrtErr("%s", e.m_message.c_str());
            end.message = e.m_message;
        }
    }
    return end;
}

void PrintFailureEnd(const SRunEnd& end) {
    if (!end.failed) return;
    // The failing command; a run that merely executed nothing has no failing command, and a
    // port-support failure belongs to no command.
    if (end.code != 4 && g_OptInfo && (g_OptInfo->flags & OPT_COMMAND) && !(g_OptInfo->flags & OPT_QUIET))
        Prt("%s%s Failed!!", GetShortDescriptorText(g_OptInfo->Descr), PortNumberText());
    if (end.code == 3 || end.code == 4) Prt("%s", kHintLine);
}

int TarnMain(int argc, char** argv) {
    install_crit_err_hdlr();
    InstallInterruptHandlers();
    PrintTitle(false);
    SRunEnd end = RunCaught([&] { return Run(argc, argv); });
    if (!end.failed && end.code != 0) end.message = s_parallelMessage; // cards run at once
    end.code = RecordEndRun(end.code, end.message);
    if (end.code > 0) DebPrt(1, "Error return code is: %d", end.code);
    PrintFailureEnd(end);
    PrintEndDebugging();
    fflush(nullptr);
    return end.code;
}
