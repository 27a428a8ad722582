// Scanned text files given with /SCN, read by the real program without an adapter.
#include "support/output.h"
#include "support/run.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

TEST(ScanInputFile, RefusesBadFilesWithCode13) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"sn 1\nSN 2\n", "[ERROR] Scanned text line 2. Repeated opcode: SN (file: f.txt)"},
        {"; labels\nSN 1\nPN\n", "[ERROR] Scanned text line 3. Format error. (file: f.txt)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        ScratchDir dir;
        dir.Write("f.txt", c.text);
        const RunResult r = RunTarn({"/NOA", "/SCN=f.txt", "/VRB"}, dir.path());
        EXPECT_EQ(r.exitCode, 13);
        const auto lines = Lines(r.out);
        EXPECT_TRUE(HasLine(lines, "Reading scanned text: f.txt")) << r.out;
        EXPECT_TRUE(HasLine(lines, c.error)) << r.out;
    }
}

// Tags are upper-cased and printed sorted (MAC1, SN, WWN1), not in file order. The blank line is
// skipped and a tab separates tag from value just as spaces do. "sn   K 12 " keeps only "K 12",
// with its inner space intact.
TEST(ScanInputFile, PrintsTheEntriesInTagOrder) {
    ScratchDir dir;
    dir.Write("f.txt", "WWN1 2000001122334450\nsn   K 12 \n\nmac1\t001122334450\n");
    const RunResult r = RunTarn({"/NOA", "/VRB", "/SCN=f.txt"}, dir.path());
    const auto lines = Lines(r.out);
    const std::vector<std::string> expected = {"Reading scanned text: f.txt", "[INFO]   MAC1 : 001122334450",
                                               "[INFO]   SN : K 12", "[INFO]   WWN1 : 2000001122334450"};
    ASSERT_GE(lines.size(), 1 + expected.size()) << r.out;
    // The first output line is not checked; the reading line and the three entries must follow it
    // directly and in this order.
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 1 + expected.size()), expected);
    // No command was given: the run ends as "nothing executed".
    EXPECT_EQ(r.exitCode, 1) << r.out;
}

TEST(ScanInputFile, SeveralFilesAccumulateAndShareTheirTags) {
    ScratchDir dir;
    dir.Write("a.txt", "SN 1\n");
    dir.Write("b.txt", "PN 2\n");
    dir.Write("c.txt", "sn 3\n");
    // The entries of both files end up in one printed list.
    RunResult r = RunTarn({"/NOA", "/VRB", "/SCN=a.txt", "/SCN=b.txt"}, dir.path());
    EXPECT_EQ(r.exitCode, 1) << r.out;
    auto lines = Lines(r.out);
    EXPECT_TRUE(HasLine(lines, "[INFO]   PN : 2")) << r.out;
    EXPECT_TRUE(HasLine(lines, "[INFO]   SN : 1")) << r.out;

    r = RunTarn({"/NOA", "/SCN=a.txt", "/SCN=c.txt"}, dir.path());
    EXPECT_EQ(r.exitCode, 13);
    EXPECT_TRUE(HasLine(Lines(r.out), "[ERROR] Scanned text line 1. Repeated opcode: SN (file: c.txt)"))
        << r.out;
}

// A file that cannot be opened ends the run with exit code 7, and the message carries the system
// error text.
TEST(ScanInputFile, MissingFileIsCode7) {
    ScratchDir dir;
    const RunResult r = RunTarn({"/NOA", "/SCN=none.txt"}, dir.path());
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_TRUE(
        HasLine(Lines(r.out), "[ERROR] *** File: none.txt can not be opened: No such file or directory"))
        << r.out;
}
