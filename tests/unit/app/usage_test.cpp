// The usage printed by the tarn binary, checked against the option table row by row.
#include "app/option_table.h"
#include "support/run.h"

#include <cctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string ShortText(const std::string& descr) {
    return descr.substr(0, descr.find_first_of("%$"));
}

// The line that shows a row starts with " " and the key (not followed by more key characters) and
// holds " - " and the short text; a title row shows its text after three blanks.
bool ShowsRow(const std::string& line, const COptionInfo& row) {
    const std::string key = row.key;
    if (key.empty()) return line.rfind("   " + std::string(row.Descr), 0) == 0;
    const std::string head = " " + key;
    if (line.rfind(head, 0) != 0 ||
        (line.size() > head.size() && isalnum(static_cast<unsigned char>(line[head.size()]))))
        return false;
    return line.find(" - " + ShortText(row.Descr), head.size()) != std::string::npos;
}

bool AnyLineShows(const std::vector<std::string>& lines, const COptionInfo& row) {
    for (const auto& l : lines)
        if (ShowsRow(l, row)) return true;
    return false;
}

// Rows the usage must list, given the family switch and the full flag.
bool Listed(const COptionInfo& row, uint32_t familyBit, bool full) {
    if ((row.flags & OPT_HIDDEN) || ((row.flags & OPT_FULL_USAGE) && !full)) return false;
    const uint32_t families = row.flags & (OPT_VESNA | OPT_TANNER);
    return familyBit == 0 || families == 0 || (families & familyBit);
}

// Every listed row appears in table order; keyed rows that are not listed appear nowhere.
void ExpectUsage(const std::vector<std::string>& args, uint32_t familyBit, bool full) {
    const RunResult r = RunTarn(args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    size_t at = 0;
    for (const COptionInfo* row = g_OptInfoTable; row->key || row->call; ++row) {
        if (!Listed(*row, familyBit, full)) {
            if (row->key[0] != '\0') {
                EXPECT_FALSE(AnyLineShows(lines, *row)) << row->key;
            }
            continue;
        }
        if (row->Descr[0] == '\0') continue; // blank usage lines carry nothing to find
        while (at < lines.size() && !ShowsRow(lines[at], *row))
            at++;
        ASSERT_LT(at, lines.size()) << "not listed in order: " << row->key << " " << row->Descr;
        at++;
    }
}

TEST(Usage, FullUsageListsEveryVisibleRowInTableOrder) {
    ExpectUsage({"/HELP"}, 0, true);
}

TEST(Usage, ShortUsageLeavesOutTheFullUsageRows) {
    ExpectUsage({"/?"}, 0, false);
}

TEST(Usage, FamilySwitchShowsItsOwnAndTheSharedRows) {
    ExpectUsage({"/TNR", "/?"}, OPT_TANNER, false);
    ExpectUsage({"/vsn", "-h"}, OPT_VESNA, false);
    ExpectUsage({"/QUD", "/HELP"}, OPT_VESNA, true);
}

} // namespace
