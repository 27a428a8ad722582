// The usage text and the three views of an option row's description.
#pragma once

#include "app/option_table.h"

// Set by /HELP: the usage then also lists the rows of the full usage.
extern bool g_Full_Usage;

// Introduction, the rows of the option table that fit the adapter family, and samples.
void PrintUsage();
// Whether the usage shows the row: every row until a family is chosen, then the rows it uses.
bool IsAdapterIncluded(const COptionInfo* row);
// The option is one the run's family uses (rows marked for one family).
bool FitsFamily(const COptionInfo& row);

// Views of a description "short[%continuation][$parameter]". Each returns its own static buffer
// (a copy of at most 128 characters), valid until the next call of the same function.
// The text after the first "$", or "=[filename]" without one.
const char* GetParamText(const char* descr);
// Cut at the first "$", the first "%" replaced by a blank.
const char* GetFullDescriptorText(const char* descr);
// Cut at the first "%" and at the first "$".
const char* GetShortDescriptorText(const char* descr);
