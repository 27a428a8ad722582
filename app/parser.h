// Command-line helpers of the option parser.
#pragma once

#include "app/option_table.h"

// Number conversion with range check (strtoul with the given base). Fails when no digit was read,
// the value exceeds max, characters follow the number, or, with base 16, a maximum of 255 or 65535
// is not given as exactly 2 or 4 characters. On failure prints err as an error line and returns
// false; on success stores the value.
bool ConvertParamShort(const char* s, unsigned short* out, int base, unsigned short max, const char* err);
// The same for 32-bit values, without the length rules; the value is stored before the checks.
bool ConvertParamLong(const char* s, unsigned* out, int base, unsigned max, const char* err);

// Replaces g_param by "<param>.<port number + 1>" (at most 255 characters).
void AddPortTofileName();
