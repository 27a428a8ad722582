// tarnsim: emulated adapters for running tarn on a machine without them.
#include "sim/defaults.h"
#include "sim/run.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Prints the help text to stdout when it is asked for and to stderr when the arguments are wrong.
void Usage(FILE* f) {
    fputs("usage: tarnsim run CONFIG -- COMMAND [ARG...]\n"
          "       tarnsim defaults > CONFIG\n"
          "Runs COMMAND in private namespaces where /sys/class/scsi_host holds the adapters of CONFIG\n"
          "(format: sim/README.md). Returns COMMAND's exit code (128 + signal when it was killed),\n"
          "125 when the emulator cannot start, 126/127 when COMMAND cannot be run or is not found.\n"
          "`defaults` prints a configuration with a 47xx and a 64xx card.\n",
          f);
}

} // namespace

// Chooses among help, printing the default configuration, and running a command under the
// emulator.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 1 && (args[0] == "-h" || args[0] == "--help")) {
        Usage(stdout);
        return 0;
    }
    if (args.size() == 1 && args[0] == "defaults") {
        fputs(sim::DefaultConfig().c_str(), stdout);
        return 0;
    }
    // "run CONFIG -- COMMAND" needs at least four words, with "--" as the third.
    if (args.size() < 4 || args[0] != "run" || args[2] != "--") {
        Usage(stderr);
        return sim::kExitSimFailure;
    }
    // Everything after "--" is the command and its arguments; RunCommand's result becomes
    // tarnsim's exit code.
    return sim::RunCommand(args[1], std::vector<std::string>(args.begin() + 3, args.end()));
}
