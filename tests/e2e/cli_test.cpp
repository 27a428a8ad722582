// The command line end to end, on paths that need no adapter: usage, the option passes, setter
// errors, the one-command rule, exit codes and the order of the closing lines.
#include "support/output.h"
#include "support/run.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The first line of every run starts with kTitle. kEndDebug is the last non-empty line of a run
// that ends in debug mode.
const std::string kTitle = "    tarn  v1.01.29 (bld 064)  ";
const std::string kEndDebug = "       ~~~~~~~~~~~~~~~~~~~~~~~~ END DEBUGGING ~~~~~~~~~~~~~~~~~~~~~~";

// Searches the raw output, so a text that spans several lines, with its "\n", can be matched as
// well.
bool HasText(const RunResult& r, const std::string& text) {
    return r.out.find(text) != std::string::npos;
}

// Drops blank lines so that the sequence of printed lines can be compared regardless of spacing.
std::vector<std::string> NonEmpty(const std::string& out) {
    std::vector<std::string> lines;
    for (auto& l : Lines(out))
        if (!l.empty()) lines.push_back(l);
    return lines;
}

// All four spellings of the help option must print the usage and exit with 0, without listing
// adapters and without any error line.
TEST(Cli, UsageExitsZeroWithoutDiscovery) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"/?"}, {"/HLP"}, {"-h"}, {"/help"}}) {
        const RunResult r = RunTarn(args);
        EXPECT_EQ(r.exitCode, 0) << args[0];
        const auto lines = Lines(r.out);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].rfind(kTitle, 0), 0u) << "the title comes first";
        EXPECT_TRUE(HasText(r, "     tarn  [<port-index>] <adapter-type> [<mfg-type>] [options...] "));
        EXPECT_TRUE(HasText(r, " Samples:"));
        EXPECT_FALSE(HasText(r, "Adapter List")) << args[0];
        EXPECT_FALSE(HasText(r, "[ERROR]")) << args[0];
    }
}

// Checks the full usage row by row. The rows are matched whole, so the padding after each key and
// the family tags at the end matter.
TEST(Cli, UsageShowsTheDescriptionViews) {
    const auto full = Lines(RunTarn({"/HELP"}).out);
    // parameter text with its blanks; padding of short keys; family tags; only the first "%" opens up
    EXPECT_TRUE(HasLine(full, " /HWR=[XX]   - Filter adapter by Hardware Revision"));
    EXPECT_TRUE(HasLine(full, " /V    - Set verbose output"));
    EXPECT_TRUE(HasLine(full, " /HELP - Print full usage (same as /? or /HLP)"));
    EXPECT_TRUE(HasLine(full, " /FWL=[filename] - Loading FC Firmware from a binary file"));
    EXPECT_TRUE(HasLine(full, " /FLS  - Saving Flash Layout Table into file"));
    EXPECT_TRUE(HasLine(full, " /MPL=[filename] - Loading MPI Firmware from a binary file  [47xxx]"));
    EXPECT_TRUE(HasLine(full, " /FNC=[filename] - Comparing FCoE NVRAM from file%with a file  [64xx/42xx]"));
    EXPECT_TRUE(HasLine(full, " /WPN[=xxxxxxxxxxxxxxxx] - Set WWPN address   [47xxx]"));
    EXPECT_TRUE(HasLine(full, " /MAC=[xxxxxxxxxxxx]     - Set MAC address   [64xx/42xx]"));
    EXPECT_TRUE(HasLine(full, " /EFE=wipeentire - Erasing the entire flash memory"));
    EXPECT_TRUE(HasLine(full, "    - FC NVRAM options  "));
    EXPECT_TRUE(HasLine(full, "       **** 47xx adapter flashing options ****  "));
    // hidden rows and the setter without a key
    for (const char* hidden : {" /GRT", " /R4R", " /SIS", " /HLP", " -h "})
        for (const auto& l : full)
            EXPECT_NE(l.rfind(hidden, 0), 0u) << l;
    // the short usage leaves out the rows of the full usage
    const auto brief = Lines(RunTarn({"/?"}).out);
    // The short usage lists /VRB where the full usage lists /V, and it has no /NOA row.
    EXPECT_TRUE(HasLine(brief, " /VRB  - Set verbose output"));
    EXPECT_FALSE(HasLine(brief, " /V    - Set verbose output"));
    EXPECT_FALSE(HasLine(brief, " /NOA  - Set 'No Adapter' mode for FRU template parsing"));
}

// A family switch given before /? drops the tags, rows and section headings of the other family.
// Shared rows such as /FWL stay.
TEST(Cli, FamilySwitchFiltersTheUsage) {
    const RunResult tanner = RunTarn({"/TNR", "/?"});
    EXPECT_EQ(tanner.exitCode, 0);
    EXPECT_TRUE(HasText(tanner, "  [47xxx]\n"));
    EXPECT_FALSE(HasText(tanner, "[64xx/42xx]"));
    EXPECT_FALSE(HasText(tanner, "64xx/42xx adapter flashing options"));
    EXPECT_TRUE(HasText(tanner, " /FWL=[filename] - "));

    const RunResult vesna = RunTarn({"/VSN", "/?"});
    EXPECT_TRUE(HasText(vesna, "  [64xx/42xx]\n"));
    EXPECT_FALSE(HasText(vesna, "[47xxx]"));
    EXPECT_FALSE(HasText(vesna, "47xx adapter flashing options"));
    EXPECT_TRUE(HasText(vesna, " /FWL=[filename] - "));

    // setters run in command-line order: the usage comes before the family is known
    const RunResult early = RunTarn({"/?", "/TNR"});
    EXPECT_TRUE(HasText(early, "[47xxx]"));
    EXPECT_TRUE(HasText(early, "[64xx/42xx]"));
}

// One expected failure: the arguments, the exit code, the text of every "[ERROR] " line with its
// 8-character prefix removed, and whether the hint line appears.
struct ErrorCase {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> errors; // every "[ERROR] " line, in order
    bool hint;
};

// Bad options and bad setters end with code 3 and the hint. Bad adapter indexes end with code 2
// and no hint. For /DBG=10001, two error lines must appear in this order.
TEST(Cli, CommandLineErrorsEndWithTheirCode) {
    const std::vector<ErrorCase> cases = {
        {{"/VRBX"}, 3, {"Unknown option: /VRBX"}, true},
        {{"/VRB=1"}, 3, {"Invalid option: /VRB=1"}, true},
        {{"/TNR", "/VSN"}, 3, {"Invalid option: /VSN. Only one adapter type is allowed. "}, true},
        {{"/NOA", "/MCD=3"}, 3, {"Invalid Mac Address Divider: 3"}, true},
        {{"/DBG=10001"}, 3, {"Wrong Debug level", "Invalid option: /DBG=10001"}, true},
        {{"x1", "/TNR"}, 2, {"Wrong adapter index", "Invalid adapter index: x1"}, false},
        {{"257", "/NOA"}, 2, {"Wrong adapter index", "Invalid adapter index: 257"}, false},
        {{"5", "/NOA", "/LST"}, 2, {"Adapter index: 5  is bigger than maximum: 0"}, false},
        {{"/NOA", "/LST", "/XYZ"}, 3, {"Unknown option: /XYZ"}, true},
        {{"/SIS=x.mbi"}, 3, {"Adaper type is not provided"}, true},
        {{"/TNR", "/NVL=a.dat", "/SIS=x.mbi"},
         3,
         {"Option /NVL=a.dat is not allowed in image build mode"},
         true},
    };
    for (const auto& c : cases) {
        const RunResult r = RunTarn(c.args);
        // The last argument identifies the failing case in the message.
        EXPECT_EQ(r.exitCode, c.code) << c.args.back() << "\n" << r.out;
        std::vector<std::string> errors;
        for (const auto& l : Lines(r.out))
            if (l.rfind("[ERROR] ", 0) == 0) errors.push_back(l.substr(8));
        EXPECT_EQ(errors, c.errors) << c.args.back();
        EXPECT_EQ(HasLine(Lines(r.out), kHintLine), c.hint) << c.args.back();
        EXPECT_FALSE(HasText(r, "Adapter List")) << "nothing runs after a failure of pass 1";
    }
}

// The expected lines are the title, the error, the "Failed!!" line and the hint. The title is
// copied from the output rather than fixed. The "[2]" is the word's position counting from 1: /NOA
// is 1 and /NVL is 2.
TEST(Cli, FailingCommandPrintsErrorThenFailedThenHint) {
    const RunResult r = RunTarn({"/NOA", "/NVL"});
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(NonEmpty(r.out),
              (std::vector<std::string>{NonEmpty(r.out)[0], "[ERROR] Missing parameter in option[2]: /NVL",
                                        "Loading FC NVRAM Failed!!", kHintLine}));

    // the one-command rule names the second command
    const RunResult second = RunTarn({"/NOA", "/LST", "/nvl:x.dat"});
    EXPECT_EQ(second.exitCode, 3);
    EXPECT_EQ(NonEmpty(second.out).back(), kHintLine);
    EXPECT_TRUE(HasText(second,
                        "[ERROR] Option: /nvl:x.dat. Only one excecutable option per run is allowed.\n"
                        "Loading FC NVRAM Failed!!\n"));

    // a command of the other family fails with code 11: no hint
    const RunResult family = RunTarn({"/NOA", "/MPL=mpi.bin"});
    EXPECT_EQ(family.exitCode, 11);
    EXPECT_EQ(NonEmpty(family.out).back(), "Loading MPI Firmware Failed!!");
    EXPECT_TRUE(HasText(family, "[ERROR] Invalid adapter type for option: '/MPL=mpi.bin'\n"));

    // an internal error (a wrong confirmation word): an empty line closes the open progress line,
    // the error line carries its own blank line, the command fails, and no hint follows
    const RunResult internal = RunTarn({"/NOA", "/EFE=nope"});
    EXPECT_EQ(internal.exitCode, 99);
    EXPECT_EQ(Body(internal),
              (std::vector<std::string>{"", "Erasing the entire flash memory ... ",
                                        "[ERROR] INTERNAL ERROR:  Invalid option password: /EFE=nope", "",
                                        "Erasing the entire flash memory Failed!!"}))
        << internal.out;

    // a quiet command gets no "Failed!!" line
    const RunResult quiet = RunTarn({"/NOA", "/LST=x"});
    EXPECT_EQ(quiet.exitCode, 3);
    EXPECT_TRUE(HasText(quiet, "[ERROR] Invalid option: /LST=x\n" + kHintLine + "\n"));
    EXPECT_FALSE(HasText(quiet, "Failed!!"));
}

TEST(Cli, ParameterSyntax) {
    // the key in any case, "=" or ":", also an empty parameter: the family check is reached
    for (const char* word : {"/mpl=a.bin", "/MpL:a.bin", "/MPL="}) {
        const RunResult r = RunTarn({"/NOA", word});
        EXPECT_EQ(r.exitCode, 11) << word << "\n" << r.out;
        EXPECT_TRUE(HasLine(Lines(r.out), "Loading MPI Firmware Failed!!")) << word;
    }
    const RunResult missing = RunTarn({"/NOA", "/MPL"});
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_TRUE(HasText(missing, "[ERROR] Missing parameter in option[2]: /MPL\n"));
}

TEST(Cli, OneCommandPerRunUnlessExecuteAll) {
    // The duplicate is refused while the whole line is checked, before anything runs, so no
    // adapter list appears.
    const RunResult one = RunTarn({"/NOA", "/LST", "/lst"});
    EXPECT_EQ(one.exitCode, 3);
    // checked with the whole line, before the first command runs: no list
    EXPECT_TRUE(HasText(one, "[ERROR] Option: /lst. Only one excecutable option per run is allowed.\n"))
        << one.out;
    EXPECT_FALSE(HasText(one, "Adapter List:")) << one.out;
    EXPECT_FALSE(HasText(one, "Failed!!")) << "/LST is a quiet command";

    // With /OPT=x both /LST commands run, so the list header appears twice and the run exits with
    // 0.
    const RunResult both = RunTarn({"/NOA", "/OPT=x", "/LST", "/LST"});
    EXPECT_EQ(both.exitCode, 0) << both.out;
    const auto lines = Lines(both.out);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "   Adapter List:"), 2);
}

// A setter the family does not use is ignored, and a warning says so before anything else runs.
TEST(Cli, SetterOfTheOtherFamilyIsIgnoredWithAWarning) {
    // Each family paired with a setter of the other family and the family name the warning uses.
    const struct {
        const char* family;
        const char* setter;
        const char* id;
    } cases[] = {{"/VSN", "/WPN=2100001122334450", "42xx/64xx"}, {"/TNR", "/MAC=001122334450", "47xx"}};
    for (const auto& c : cases) {
        const RunResult r = RunTarn({c.family, c.setter, "/LST"});
        EXPECT_EQ(r.exitCode, 4) << r.out; // no adapter outside the emulator
        EXPECT_TRUE(HasText(r, std::string("[WARNING] Option ") + c.setter + " is not used on " + c.id +
                                   " adapters and is ignored\n"))
            << r.out;
    }
    // The family's own setter gives no warning.
    const RunResult own = RunTarn({"/TNR", "/WPN=2100001122334450", "/LST"});
    EXPECT_FALSE(HasText(own, "[WARNING]")) << own.out;
}

// With no command, the run lists adapters and exits with 1, whether or not a port index is given.
// The only lines are the title, the list header and the hint. Adding /LST makes the same run exit
// with 0.
TEST(Cli, NothingExecutedListsAdaptersAndEndsWithOne) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"/NOA"}, {"ALL", "/NOA"}, {"0", "/NOA"}}) {
        const RunResult r = RunTarn(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        EXPECT_EQ(NonEmpty(r.out),
                  (std::vector<std::string>{NonEmpty(r.out)[0], "   Adapter List:", kHintLine}));
    }
    const RunResult ran = RunTarn({"0", "/NOA", "/LST"});
    EXPECT_EQ(ran.exitCode, 0) << ran.out;
}

// Both runs exit with code 4. With a family, the tool finds no matching port. Without one, it asks
// for an adapter type.
TEST(Cli, NoAdapterFoundIsCodeFour) {
    // No test machine has the family's ports outside the emulator.
    const RunResult typed = RunTarn({"/TNR"});
    EXPECT_EQ(typed.exitCode, 4);
    EXPECT_EQ(NonEmpty(typed.out).back(), kHintLine);
    EXPECT_TRUE(HasText(typed, "[ERROR] No compatible adapters are found.\n"));
    const RunResult untyped = RunTarn({});
    EXPECT_EQ(untyped.exitCode, 4);
    EXPECT_TRUE(HasText(untyped, "[ERROR] Unknown adapter type. Please provide adapter type option.\n"));
}

// Under /SLT only the title and the error line are printed. With /SLT first, /NVL is word 3. The
// /S spelling and a setter error also leave exactly two lines.
TEST(Cli, SilentKeepsTitleAndErrorLine) {
    const RunResult r = RunTarn({"/SLT", "/NOA", "/NVL"});
    EXPECT_EQ(r.exitCode, 3);
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind(kTitle, 0), 0u);
    EXPECT_EQ(lines[1], "[ERROR] Missing parameter in option[3]: /NVL");

    const RunResult setter = RunTarn({"/S", "/NOA", "/MCD=5"});
    EXPECT_EQ(Lines(setter.out).size(), 2u) << setter.out;
}

// /DBG brings back the "Failed!!" line and the hint whether it comes before or after /SLT.
TEST(Cli, DebugWinsOverSilentInEitherOrder) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"/SLT", "/DBG", "/NOA", "/NVL"},
                                                                  {"/DBG", "/SLT", "/NOA", "/NVL"}}) {
        const RunResult r = RunTarn(args);
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_TRUE(HasLine(Lines(r.out), "Loading FC NVRAM Failed!!")) << args[0] << "\n" << r.out;
        EXPECT_TRUE(HasLine(Lines(r.out), kHintLine));
    }
}

// Every debug run has the BEGIN line and ends with the END line. A non-zero code is also printed
// in a [DBG] line. Without /DBG no END line is printed.
TEST(Cli, DebugRunsEndWithTheEndDebuggingLine) {
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const std::vector<Case> cases = {
        {{"/DBG", "/NOA", "/NVL"}, 3}, {{"/DBG", "/NOA"}, 1}, {{"/DBG", "/?"}, 0}, {{"/DBG=1", "/MCD=7"}, 3}};
    for (const auto& c : cases) {
        const RunResult r = RunTarn(c.args);
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        const auto lines = NonEmpty(r.out);
        EXPECT_EQ(lines.back(), kEndDebug) << c.args.back();
        EXPECT_TRUE(HasLine(lines, "       ~~~~~~~~~~~~~~~~~~~~~~~~ BEGIN DEBUGGING ~~~~~~~~~~~~~~~~~~~~~~"));
        if (c.code > 0) {
            EXPECT_TRUE(HasLine(lines, "  [DBG] Error return code is: " + std::to_string(c.code))) << r.out;
        }
    }
    EXPECT_FALSE(HasText(RunTarn({"/NOA", "/NVL"}), "END DEBUGGING"));

    // a level out of range is refused but stays set for the rest of the failing run; a level that is
    // no number sets nothing
    const RunResult tooHigh = RunTarn({"/DBG=10001"});
    EXPECT_EQ(tooHigh.exitCode, 3);
    const auto high = NonEmpty(tooHigh.out);
    EXPECT_FALSE(HasText(tooHigh, "BEGIN DEBUGGING"));
    EXPECT_TRUE(HasLine(high, "  [DBG] Error return code is: 3")) << tooHigh.out;
    EXPECT_EQ(high.back(), kEndDebug);
    EXPECT_FALSE(HasText(RunTarn({"/DBG=x"}), "[DBG]"));
}

TEST(Cli, DebugLevelSelectsTheLines) {
    // level 10: the handler call; level 820: every word; level 1200: the pass bounds
    const std::string call = "  [DBG]  Calling option handler. key /NVL  param: 'x.dat' ";
    const std::string word = "  [DBG]     {Processing option: /NVL=x.dat  param: =x.dat} ";
    const std::string ended = "  [DBG] _____ Options.Parse  ENDED  port 0 flgs:0001 _____ ";
    struct Case {
        const char* level;
        bool call, word, ended;
    };
    // Plain /DBG shows only the call line, and 9 is below the lowest level, so it shows nothing.
    // 820 adds the per-word lines. 0x800 is 2048, which is above 1200, so it also shows the
    // end-of-pass line, and a hex level is accepted.
    for (const Case& c : {Case{"/DBG", true, false, false}, Case{"/DBG=9", false, false, false},
                          Case{"/DBG=820", true, true, false}, Case{"/DBG=0x800", true, true, true}}) {
        const auto r = RunTarn({c.level, "/NOA", "/NVL=x.dat"});
        const auto lines = Lines(r.out);
        EXPECT_EQ(LineEndingWith(lines, call) >= 0, c.call) << c.level << "\n" << r.out;
        EXPECT_EQ(HasLine(lines, word), c.word) << c.level;
        EXPECT_EQ(HasLine(lines, ended), c.ended) << c.level;
    }
}

} // namespace
