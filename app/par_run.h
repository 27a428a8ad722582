// Runs over several cards at once (/PAR). After discovery and the checks of the command line,
// each selected card's share of the run (all of its selected functions, in list order) runs in a
// process of its own (base/parallel.h), with the program's globals as they were before the fork.
//
// What the cards must not share is settled before any process starts:
// - saved file names: the names every card's saves take are worked out in card order, as a
//   sequential run would choose them; each card's process starts knowing the names of the cards
//   before it, so no name depends on which card is faster;
// - the console: a run with a command that would ask the operator for a value is refused (code 3);
//   the card processes read no standard input;
// - addresses: a base given once for the run (/MAC, /WPN, a scanned label) addresses one card, so
//   writing addresses from it to several cards is refused (code 14) before anything is written.
//
// The run record: each card's process appends its own command lines and hands its outcome counts
// to the parent, which writes the closing line.
#pragma once

#include <string>

// Runs the commands on the selected ports (options.startIndex to options.endIndex), each card in a
// process of its own. Returns the exit code of the first card in card order that failed, or 0;
// message gets that card's error message (for the run record). Failures of the checks before the
// processes start are thrown.
int RunCardsAtOnce(int argc, char** argv, std::string& message);
