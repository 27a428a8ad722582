// Runs over several cards at once, by processes: one child process per card, at most a given
// number at a time. Each child runs its card's share of the run with the program's globals as they
// were at the fork (single-threaded, as in a sequential run) and ends; what it writes to standard
// output and standard error goes into pipes that the parent drains while it runs.
//
// The parent prints each card's output as one block, in card order: first the card's standard
// output as the child wrote it, then its standard error. A block is printed as soon as its card and
// every card before it have ended, so the console reads as a sequential run reads, whatever the
// order the cards finish in. Everything the children must agree on (saved file names, addresses)
// is decided before the call; the title line is printed by the caller before it, once.
//
// While children run and the error stream is a terminal (and the run is not quiet), the parent
// shows one line per running card below the console text on the error stream:
//
//   Card slot 03: running 12 s
//
// The lines are redrawn every half second and erased before a block is printed and at the end;
// standard output never sees them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct SParallelCard {
    std::string label;             // names the card in the progress lines, e.g. "slot 03"
    std::vector<size_t> positions; // the card's functions: positions in the adapter list
};

// Runs one card's share in the child and returns the child's exit code, as main would for a
// sequential run of that share. It must not return by throwing.
using CardRunner = std::function<int(const SParallelCard&)>;

// Runs every card in a child process of its own, at most maxAtOnce at a time (0: all at once),
// starting them in card order. Returns the exit code of the first card in card order that failed
// (a child killed by signal N counts as failed with 128 + N), or 0 when every card succeeded.
// The blocks go to `out` and `err`. When no process can be started and none is running, fails
// with code 20.
int RunCardsInParallel(const std::vector<SParallelCard>& cards, size_t maxAtOnce, const CardRunner& run,
                       FILE* out = stdout, FILE* err = stderr);

// One progress line: "Card <label>: running <seconds> s".
std::string FormatCardState(const std::string& label, unsigned seconds);
