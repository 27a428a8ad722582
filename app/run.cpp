#include "base/console.h"
#include "base/options.h"

#include <cstdio>
#include <new>

// Entry of the program; the run sequence is completed by the run-control work.
int TarnMain(int, char**) {
    PrintTitle(false);
    return 0;
}
