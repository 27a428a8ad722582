/*
 * Small readers for captured console output and trace lines, which split text with Lines(), plus
 * the Pattern generator for flash contents. Matching is exact: whole-line equality, a suffix test,
 * or a prefix test for trace control commands.
 */
#include "support/output.h"

#include <algorithm>

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// An empty tail matches any line, so the result is then 0 whenever there are lines.
int LineEndingWith(const std::vector<std::string>& lines, const std::string& tail) {
    for (size_t i = 0; i < lines.size(); i++)
        if (lines[i].size() >= tail.size() &&
            lines[i].compare(lines[i].size() - tail.size(), tail.size(), tail) == 0)
            return static_cast<int>(i);
    return -1;
}

bool HasLineEnding(const std::string& out, const std::string& tail) {
    return LineEndingWith(Lines(out), tail) >= 0;
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search resumes one past each match, so overlaps count: "aa" occurs 3 times in "aaaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        n++;
    return n;
}

std::vector<std::string> Body(const RunResult& r) {
    std::vector<std::string> lines = Lines(r.out);
    // An empty output gives an empty list instead of erasing from nothing.
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
}

// Text before the marker on the same line, such as progress output, is dropped.
std::vector<std::string> MismatchLines(const std::string& out) {
    std::vector<std::string> found;
    for (const auto& l : Lines(out))
        if (const size_t at = l.find("Data Mismatch at ADDRESS: "); at != std::string::npos)
            found.push_back(l.substr(at));
    return found;
}

// rfind at position 0 is a prefix test, so only lines starting with "ctl " plus the kind count.
size_t CountCtl(const std::vector<std::string>& trace, const std::string& kind) {
    return static_cast<size_t>(std::count_if(
        trace.begin(), trace.end(), [&](const std::string& l) { return l.rfind("ctl " + kind, 0) == 0; }));
}

// Bytes step by 7 modulo 251 and shift by 13 every 64 KiB, e.g. seed 0 gives byte 36 the value 1;
// values 251 to 255 never occur.
std::string Pattern(uint32_t size, unsigned seed) {
    std::string s(size, '\0');
    for (uint32_t i = 0; i < size; i++)
        s[i] = static_cast<char>((i * 7 + (i >> 16) * 13 + seed) % 251);
    return s;
}
