// Reading tarn's console output and the emulator's trace in tests.
#pragma once

#include "support/run.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline const std::string kHintLine = "  Use option /? or /HLP to display usage help.";

bool HasLine(const std::vector<std::string>& lines, const std::string& line);
// Position of the first line that ends with `tail`, or -1 (an error line or "Successful." follows a
// command's progress text on the same line).
int LineEndingWith(const std::vector<std::string>& lines, const std::string& tail);
bool HasLineEnding(const std::string& out, const std::string& tail);
// Occurrences of `part` in `text`.
size_t Count(const std::string& text, const std::string& part);
// The output lines without the title line.
std::vector<std::string> Body(const RunResult& r);
// The "Data Mismatch at ADDRESS: " lines of a compare, from that text on.
std::vector<std::string> MismatchLines(const std::string& out);
// Control commands of one kind in a host's trace ("1:" read windows, "2:" write windows).
size_t CountCtl(const std::vector<std::string>& trace, const std::string& kind);
// Flash contents in which no two neighbouring sectors look alike.
std::string Pattern(uint32_t size, unsigned seed);
