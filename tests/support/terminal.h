// Running programs on a pseudo-terminal, for output that appears only on a terminal (the
// progress bar), and reading back what such a terminal shows.
#pragma once

#include <string>
#include <vector>

class Sim;

struct TerminalRun {
    int exitCode = -1;
    std::string out;      // standard output, when it went to a pipe
    std::string terminal; // every byte the program wrote to the terminal, as the terminal got it
};

// Runs argv[0] in folder cwd, in a session of its own, with standard error on a fresh
// pseudo-terminal `columns` wide. Standard output goes to the same terminal when `stdoutToo`,
// else to a pipe. Standard input is /dev/null, or, when something is `typed`, the terminal with
// those keys typed ahead. A program silent for a minute is killed (exit code 137).
TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::string& cwd, bool stdoutToo,
                          unsigned columns = 100, const std::string& typed = "");

// The command line that runs argv under the emulator of `sim` (its configuration is written
// first); run it in sim.Dir().
std::vector<std::string> SimCommand(const Sim& sim, const std::vector<std::string>& argv);

// The lines a terminal shows after receiving these bytes, without trailing blanks. Understands
// what the program sends: printable text, CR, LF, and the escapes "ESC[K" (clear to the end of
// the line), "ESC[A" (one line up) and "ESC[<n>C" (n columns right). Lines are unlimited in width.
std::vector<std::string> Screen(const std::string& bytes);
