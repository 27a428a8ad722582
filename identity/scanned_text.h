// Scanned text files: the board identity read from its labels by a barcode scanner into lines of
// "TAG value". Values are handed out by tag with length, bound, pattern and divider checks; a
// missing tag is asked for on the console (standard error and standard input, so the prompts
// appear even when console output is quiet).
#pragma once

#include "base/file.h"

#include <map>
#include <string>
#include <utility>

// Tag-to-value list, kept and iterated in ascending byte order of the tag. Tags compare
// exactly; the readers upper-case them when they store them.
class CTagStringList {
public:
    using Entry = std::pair<std::string, std::string>;
    static constexpr unsigned kWholeValue = 0xFFFFFFFF;

    void Clear();
    // dest := the tag's value (at most size - 1 characters, always terminated); empty and false
    // when the tag is missing.
    bool FindString(char* dest, unsigned size, const char* tag) const;
    bool HasTag(const char* tag) const;
    // Creates or replaces the entry; len other than kWholeValue takes exactly len bytes.
    void SetString(const char* tag, const char* value, unsigned len = kWholeValue);
    size_t Count() const { return m_values.size(); }

    void Begin();
    // Yields the entry under the cursor and advances; false at the end.
    bool Next(Entry& entry);

protected:
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::string>::const_iterator m_iter = m_values.end();
};

class CScannedTextFile : public CFile, public CTagStringList {
public:
    // Room for the current value text.
    static constexpr unsigned kValueSize = 259;
    // Longest line of a scanned text file and longest operator input.
    static constexpr unsigned kLineSize = 128;

    // Reads "TAG value" lines into the list; several files accumulate, a tag may occur once.
    // Code 13 for a line without value or a repeated tag.
    void Parse(const char* fileName);
    // The current value text: the last value found, entered or checked.
    const char* InpString() const { return m_value; }

    // Checked lookup of a VPD or FRU value: the tag's value, or the operator's input until it
    // passes the checks. len 0 and empty lo, hi or pattern skip that check. A listed value that
    // fails gives false without prompting. dest receives the trimmed, upper-cased value.
    bool Scan(const char* name, std::string& dest, unsigned len, const char* lo, const char* hi,
              const char* pattern, const char* tag);
    // Trims and upper-cases value into the current value text and checks it; prints an error
    // line and returns false on the first failed check; an accepted value is kept in
    // g_scanned_vpds under tag.
    bool CheckScannedText(const char* name, const char* value, unsigned len, const char* lo, const char* hi,
                          const char* pattern, const char* tag);
    // Text of min..max characters: the tag's value (code 13 when its size is wrong, 14 when it
    // does not match the pattern) or the operator's input, which is then added to the list.
    std::string GetString(unsigned max, unsigned min, const char* tag, const char* name,
                          const char* pattern = nullptr);
    // size bytes (at most 64) given as 2 * size hex digits, first pair first: the tag's value
    // (code 13 when malformed) or the operator's input, which is then added to the list.
    void GetHexString(char* dest, unsigned size, const char* tag, const char* name);

private:
    void SetValue(const char* name, const char* text);

    char m_value[kValueSize] = {};
    const char* format = "";
};

// Pattern language: "a" a letter, "d" a decimal digit, "h" a hex digit, "p" a printable
// character (blank included), "s" a letter or digit; any other character stands for itself.
// Text and pattern must end together.
bool Match(const char* text, const char* pattern);
bool IsMetaChar(char c);
bool IsMetaMatch(char c, char meta);
// For the tags MAC1 and WWN1 (any case): the last hex digit of text is a multiple of the run's
// MAC/WWPN divider; prints "%s is not divided by %d" and returns false otherwise. Other tags pass.
bool CheckLastHexByteDivision(const char* tag, const char* text);

extern CScannedTextFile g_scanned_text;    // /SCN files and values entered at prompts
extern CTagStringList g_scanned_vpds;      // every value accepted by the checks, by tag
extern CScannedTextFile g_additionalInput; // /IDT file
extern CScannedTextFile g_PortAddrScheme;  // /ADRS file

// /SCN=file: reads the scanned text file into g_scanned_text.
void Option_ScanInputFile();
