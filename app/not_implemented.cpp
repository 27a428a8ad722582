// Commands that are not built yet: each fails with code 3, "Option: %s is not implemented".
// A handler leaves this file (its one line) when its real definition is written.
#include "app/handlers.h"

#include "base/console.h"

// clang-format off
// Configuration data tables

// Identity data

// clang-format on
