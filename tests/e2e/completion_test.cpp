// Bash completion of tarn's command line, as built from the option table: the options of the
// family chosen so far, and file names after "=" or ":".
#include "support/run.h"
#include "support/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// What the completion offers for the command line `words`, the last word being completed, in
// folder cwd; sorted.
std::vector<std::string> Complete(const std::vector<std::string>& words, const std::string& cwd) {
    const std::string script = "source \"$1\"; shift; COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); "
                               "COMP_LINE=\"$*\"; COMP_POINT=${#COMP_LINE}; _tarn; "
                               "printf '%s\\n' \"${COMPREPLY[@]}\"";
    std::vector<std::string> argv{"/bin/bash", "--norc", "--noprofile",       "-c",
                                  script,      "bash",   TARN_COMPLETION_FILE};
    argv.insert(argv.end(), words.begin(), words.end());
    const RunResult r = RunProgram(argv, cwd);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> offered;
    for (const auto& line : Lines(r.out))
        if (!line.empty()) offered.push_back(line);
    std::sort(offered.begin(), offered.end());
    return offered;
}

using Offer = std::vector<std::string>;

TEST(Completion, OffersTheOptionsOfTheFamilyChosenSoFar) {
    ScratchDir dir;
    const struct {
        std::vector<std::string> words;
        Offer offered;
    } cases[] = {
        {{"tarn", "/TNR", "/MP"}, {"/MPC=", "/MPE=", "/MPL="}},
        {{"tarn", "/VSN", "/MP"}, {}},
        {{"tarn", "0", "/VSN", "/CF"}, {"/CFC=", "/CFL=", "/CFS=", "/CFU="}},
        {{"tarn", "/TNR", "/CF"}, {}},
        {{"tarn", "/QUD", "/EV"}, {"/EVC=", "/EVL=", "/EVP", "/EVS="}},
        {{"tarn", "/NOA", "/FR"}, {"/FRU="}},
        {{"tarn", "/NOA", "/PF"}, {}},
        // before a family switch every listed option is offered
        {{"tarn", "/MP"}, {"/MPC=", "/MPE=", "/MPL="}},
        {{"tarn", "/FW"}, {"/FWC=", "/FWL=", "/FWR="}},
        // a key listed twice in the table is offered once
        {{"tarn", "/VSN", "/BL"}, {"/BLC=", "/BLE", "/BLL=", "/BLS="}},
        // no second family; optional parameters are offered without "="
        {{"tarn", "/TNR", "/V"}, {"/V", "/VFY", "/VID=", "/VPC=", "/VPL=", "/VPP", "/VPS=", "/VRB"}},
        {{"tarn", "/TNR", "/FD"}, {"/FDC", "/FDL", "/FDS"}},
        // typed in small letters, offered in small letters
        {{"tarn", "all", "/tnr", "/fw"}, {"/fwc=", "/fwl=", "/fwr="}},
        // hidden rows are never offered
        {{"tarn", "/G"}, {}},
        {{"tarn", "/H"}, {"/HELP", "/HPB", "/HWR="}},
        // the port word comes first
        {{"tarn", "A"}, {"ALL"}},
        {{"tarn", "/TNR", "A"}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Complete(c.words, dir.path()), c.offered)
            << c.words[c.words.size() - 2] << " " << c.words.back();
}

TEST(Completion, OffersFileNamesAfterTheSeparator) {
    ScratchDir dir;
    for (const char* name : {"fw1.bin", "fw2.bin", "fc.dat"})
        dir.Write(name, "x");
    std::filesystem::create_directory(dir.File("sub"));
    const struct {
        std::vector<std::string> words;
        Offer offered;
    } cases[] = {
        // bash splits "/FWL=fw" into "/FWL", "=" and "fw"
        {{"tarn", "/TNR", "/FWL", "=", "fw"}, {"fw1.bin", "fw2.bin"}},
        {{"tarn", "/TNR", "/FWL", "="}, {"fc.dat", "fw1.bin", "fw2.bin", "sub"}},
        {{"tarn", "/TNR", "/NVL", ":", "f"}, {"fc.dat", "fw1.bin", "fw2.bin"}},
        // and keeps it whole when "=" is not a word break
        {{"tarn", "/TNR", "/FWL=fw"}, {"/FWL=fw1.bin", "/FWL=fw2.bin"}},
        {{"tarn", "/TNR", "/fwl:s"}, {"/fwl:sub"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Complete(c.words, dir.path()), c.offered) << c.words.back();
}

// The real thing: an interactive bash on a terminal, keys typed with TAB, and `tarn` a function
// that shows the words it got once the line is entered.
TEST(Completion, CompletesWhatIsTypedInAnInteractiveShell) {
    ScratchDir dir;
    dir.Write("fw1.bin", "x");
    dir.Write("brdcfg.dat", "x");
    const std::string typed = std::string("source ") + TARN_COMPLETION_FILE +
                              "\n"
                              "tarn() { printf 'GOT'; printf '<%s>' \"$@\"; echo; }\n"
                              "tarn /TNR /FWL\tfw\t\n"  // "/FWL=" without a blank, then the file
                              "tarn /vsn /cfu\tbrd\t\n" // small letters, the 64xx/42xx family
                              "tarn /TNR /CFU\t\n"      // not a 47xx option: nothing completed
                              "exit\n";
    const TerminalRun t = RunOnTerminal({"/usr/bin/env", "-i", "TERM=dumb", "INPUTRC=/dev/null", "PS1=$ ",
                                         "/bin/bash", "--norc", "--noprofile", "-i"},
                                        dir.path(), true, 200, typed);
    EXPECT_EQ(t.exitCode, 0) << t.terminal;
    std::vector<std::string> got;
    for (const auto& line : Lines(t.terminal))
        if (line.rfind("GOT", 0) == 0) got.push_back(line.substr(3, line.find_last_not_of('\r') - 2));
    EXPECT_EQ(got,
              (std::vector<std::string>{"</TNR></FWL=fw1.bin>", "</vsn></cfu=brdcfg.dat>", "</TNR></CFU>"}))
        << t.terminal;
}

} // namespace
