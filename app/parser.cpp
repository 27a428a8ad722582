// The option parser. Pass 1 checks every word, reads the port word, counts the commands and runs
// the setters; pass 4 runs the commands, once for every selected port.
#include "app/parser.h"

#include "app/option_table.h"
#include "app/save_name.h"
#include "app/usage.h"
#include "base/console.h"
#include "base/family.h"
#include "base/file.h"
#include "base/interrupt.h"
#include "base/options.h"
#include "base/record.h"
#include "flash/adapter.h"
#include "flash/card.h"
#include "flash/flash_manager.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <strings.h>
#include <system_error>

namespace {

bool IsAlnum(char c) {
    return isalnum(static_cast<unsigned char>(c)) != 0;
}

int PortNumber() {
    return g_adapter ? g_adapter->portno : 0;
}
int PciFunction() {
    return g_adapter ? g_adapter->devno : 0;
}

// The first word selects the ports: "ALL" (any case) or one index from 0 to 256.
void SelectPorts(const char* word) {
    if (strcasecmp(word, "ALL") == 0) {
        options.startIndex = 0;
        return;
    }
    if (!ConvertParamShort(word, &options.startIndex, 0, 256, "Wrong adapter index"))
        ThrowErr(eExit_PortIndex, "Invalid adapter index: %s", word);
    options.endIndex = options.startIndex;
}

// Checks the text after the key and points g_param at the parameter.
void TakeParameter(const COptionInfo& row, int argNo) {
    const char next = g_param[0];
    const bool separator = next == '=' || next == ':';
    if (row.flags & OPT_PARAM) {
        DebPrt(800, "    < Option: %s  param: '%s' >", current_option, g_param);
        if (!separator)
            ThrowErr(eExit_CommandLine, "Missing parameter in option[%d]: %s", argNo, current_option);
        g_param++;
    } else if (row.flags & OPT_OPT_PARAM) {
        if (next != '\0' && !separator)
            ThrowErr(eExit_CommandLine, "Invalid option or parameter: %s", current_option);
    } else if (next != '\0') {
        ThrowErr(eExit_CommandLine, "Invalid option: %s", current_option);
    }
}

// The parameter text of a command for the run record: for an optional parameter too, the text
// after "=" or ":".
const char* RecordedParam(const COptionInfo& row) {
    return (row.flags & OPT_OPT_PARAM) && g_param[0] != '\0' ? g_param + 1 : g_param;
}

// A flash-wide command runs once per card, on the card's first selected function in list order
// that may run it: the even ports of a 64xx/42xx card and port 0 of a 47xx card. argNo, the
// command's position on the command line, tells two flash-wide commands of one run apart.
bool SkipFlashWide(const COptionInfo& row, int argNo) {
    if (!(row.flags & OPT_COMMAND) || !(row.flags & OPT_FLASH_WIDE) || !IsAdapterUsed()) return false;
    const int port = PortNumber();
    const bool portRuns = CurrentFamily().RunsFlashWide(port);
    if (portRuns && CardOf(*g_adapter).flashWideRun.insert(argNo).second) return false;
    if (!(row.flags & OPT_QUIET))
        PrtInfo("%s is skipped on port %d", GetShortDescriptorText(row.Descr), port);
    RecordCommandSkipped(RecordPortFields(), row.key, RecordedParam(row));
    return true;
}

// The file a save writes: the parameter, or the text after "=" of an optional parameter.
std::string SavedFileParam(const COptionInfo& row) {
    if (!(row.flags & OPT_OPT_PARAM)) return g_param;
    return g_param[0] != '\0' ? std::string(g_param + 1) : std::string();
}

void SetSavedFileParam(const COptionInfo& row, const std::string& name) {
    static std::string s_param;
    s_param = (row.flags & OPT_OPT_PARAM) ? "=" + name : name;
    g_param = s_param.data();
}

// Chooses the file of a save: a name this run already wrote is never written again.
SSaveName PlanSave(const COptionInfo& row, const std::string& given, bool suffixed) {
    const SSaveRequest request{given,        suffixed,         (row.flags & OPT_PORT_FILE) != 0,
                               PortNumber(), g_adapter->busno, g_adapterIndex};
    SSaveName plan = ChooseSaveName(request, SavedByCard);
    const int index = g_adapter->index;
    switch (plan.how) {
    case ESaveName::Given:
    case ESaveName::Repeat: // said after the save, when its bytes are known
        break;
    case ESaveName::PortSuffix:
        Prt("File %s was saved earlier in this run: adapter %d (port %d) saves into %s", plan.earlier.c_str(),
            index, PortNumber(), plan.name.c_str());
        break;
    case ESaveName::OwnName:
        Prt("File %s was saved earlier in this run by another card: adapter %d (port %d) saves into %s",
            plan.earlier.c_str(), index, PortNumber(), plan.name.c_str());
        break;
    case ESaveName::NoName:
        ThrowErr(eExit_FileOpen, "File: %s was already saved in this run", plan.name.c_str());
    }
    SetSavedFileParam(row, plan.name);
    return plan;
}

bool SameBytes(const std::string& a, const std::string& b) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb) return false;
    return std::equal(std::istreambuf_iterator<char>(fa), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(fb), std::istreambuf_iterator<char>());
}

// Records the saved file for the card. A repeat of a name by its card that saved the bytes of the
// earlier file leaves no second file.
void FinishSave(const SSaveName& plan) {
    CCard& card = CardOf(*g_adapter);
    if (plan.how == ESaveName::Repeat) {
        if (SameBytes(plan.name, plan.earlier)) {
            std::error_code ec;
            std::filesystem::remove(plan.name, ec);
            RecordUnnote(eRecNote_Saved, plan.name);
            Prt("File %s holds these bytes already: adapter %d (port %d) writes no second file",
                plan.earlier.c_str(), g_adapter->index, PortNumber());
            return;
        }
        Prt("File %s was saved earlier in this run with other bytes: adapter %d (port %d) saves into %s",
            plan.earlier.c_str(), g_adapter->index, PortNumber(), plan.name.c_str());
    }
    card.savedNames.insert(SaveNameKey(plan.name));
}

// The command fits the family and the mode of the run (current_option is its word).
void CheckCommandAllowed(const COptionInfo& row) {
    CheckAdapterType(FitsFamily(row));

    if (options.img_build_mode && !(row.flags & OPT_IMG_BUILD))
        ThrowErr(eExit_CommandLine, "Option %s is not allowed in image build mode", current_option);
}

// The checks of the command line as a whole, at the end of pass 1 (the setters have chosen the
// family and the mode), so that a wrong line fails before any command touches flash or a file:
// every command has its parameter, fits the family and the mode, and there is one command unless
// /OPT=x allows more. A failure names its command, as it would in pass 4. A setter of the other
// family (/WPN on 64xx/42xx, whose WWPNs come from the board configuration) changes nothing: a
// warning says so.
void CheckCommandLine(int argc, char** argv, int firstWord) {
    const COptionInfo* const lastSetter = g_OptInfo;
    const char* const lastWord = current_option;
    const char* const lastParam = g_param;
    int commands = 0;
    for (int argNo = firstWord; argNo < argc; argNo++) {
        const COptionInfo* row = COptions::FindOption(g_OptInfoTable, argv[argNo]);
        if (!row || !row->call) continue;
        if (!(row->flags & OPT_COMMAND)) {
            const bool family = CurrentFamily().chosen && CurrentFamily().usesAdapter;
            if (family && !FitsFamily(*row))
                PrtWarn("Option %s is not used on %s adapters and is ignored", argv[argNo],
                        GetAdapterFamilyId(options.adapterType));
            continue;
        }
        current_option = argv[argNo];
        g_param = current_option + strlen(row->key);
        g_OptInfo = row;
        TakeParameter(*row, argNo);
        CheckCommandAllowed(*row);
        if (++commands > 1 && !options.execute_all)
            ThrowErr(eExit_CommandLine, "Option: %s. Only one excecutable option per run is allowed.",
                     current_option);
    }
    g_OptInfo = lastSetter;
    current_option = lastWord;
    g_param = lastParam;
}

// Runs one command of pass 4.
void RunCommand(const COptionInfo& row) {
    RecordCommandBegin(RecordPortFields(), row.key, RecordedParam(row));
    CheckCommandAllowed(row);
    nothing_executed = false;

    std::optional<SSaveName> save;
    if (IsAdapterUsed()) {
        if (!(row.flags & OPT_FLASH_WIDE)) SetPortNumberText(PortNumber());
        // In quad mode every file parameter, input or output, is per port.
        const bool portFile = ((row.flags & OPT_PORT_FILE) && CurrentFamily().portFiles) || options.quad;
        if ((row.flags & (OPT_RUN_ONCE | OPT_IMG_BUILD)) && g_adapterIndex != options.startIndex) {
            DebPrt(10, " Skipping run-only-once option: %s ", current_option);
            RecordCommandSkipped(RecordPortFields(), row.key, RecordedParam(row));
            return;
        }
        const std::string given = SavedFileParam(row);
        if ((row.flags & OPT_SAVES_FILE) && !given.empty())
            save = PlanSave(row, given, portFile);
        else if (portFile)
            AddPortTofileName();
        ShowFlashPart();
    }
    const bool loud = !(row.flags & OPT_QUIET);
    if (loud) say("\n%s%s ... ", GetShortDescriptorText(row.Descr), PortNumberText());
    DebPrt(10, " Calling option handler. key %s  param: '%s' ", row.key, g_param);
    RunCountingSectors(row.call);
    if (save) FinishSave(*save);
    if (loud) Prt("%s%s Successful.", GetShortDescriptorText(row.Descr), PortNumberText());
    RecordCommandEnd(0, "");
}

} // namespace

bool ConvertParamShort(const char* s, unsigned short* out, int base, unsigned short max, const char* err) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = strtoul(s, &end, base);
    bool ok = end != s && errno == 0 && value <= max && *end == '\0';
    if (ok && base == 16) {
        const size_t len = strlen(s);
        if ((max == 255 && len != 2) || (max == 65535 && len != 4)) ok = false;
    }
    if (!ok) {
        PrtErr("%s", err);
        return false;
    }
    *out = static_cast<unsigned short>(value);
    return true;
}

bool ConvertParamLong(const char* s, unsigned* out, int base, unsigned max, const char* err) {
    char* end = nullptr;
    errno = 0;
    const unsigned long value = strtoul(s, &end, base);
    *out = static_cast<unsigned>(value);
    if (end == s || errno != 0 || value > max || *end != '\0') {
        PrtErr("%s", err);
        return false;
    }
    return true;
}

void AddPortTofileName() {
    static char name[256];
    const std::string param = g_param; // g_param may already point into name
    snprintf(name, sizeof name, "%s.%d", param.c_str(), PortNumber() + 1);
    g_param = name;
}

const COptionInfo* COptions::FindOption(const COptionInfo* table, const char* word) {
    for (const COptionInfo* row = table; row->key || row->call; ++row) {
        if (!row->key || row->key[0] == '\0' || !row->call) continue;
        const size_t n = strlen(row->key);
        if (strncasecmp(word, row->key, n) == 0 && !IsAlnum(word[n])) return row;
    }
    DebPrt(10, "*** Option '%s' Not found ***", word);
    return nullptr;
}

void COptions::Parse(int argc, char** argv, unsigned mask) {
    const unsigned passBits = mask & (OPT_SETTER | OPT_COMMAND);
    const bool firstPass = mask & OPT_SETTER;
    if (IsAdapterUsed() && (mask & OPT_COMMAND))
        DebPrt(1200, "_____ Options.Parse  STARTED  port %d flgs:%04X _____", PciFunction(), mask);

    int argNo = 1;
    if (argc > 1 && IsAlnum(argv[1][0])) {
        DebPrt(1210, "   Parse option(%d) %s ", argNo, argv[1]);
        if (firstPass) SelectPorts(argv[1]);
        argNo = 2;
    }

    g_OptInfo = nullptr;
    const int firstWord = argNo;
    for (; argNo < argc; argNo++) {
        current_option = argv[argNo];
        const COptionInfo* row = FindOption(g_OptInfoTable, current_option);
        if (!row) ThrowErr(eExit_CommandLine, "Unknown option: %s", current_option);
        if (firstPass) {
            if (row->flags & OPT_COMMAND) Executables++;
            if (row->flags & OPT_IMG_BUILD) img_build_mode = true;
            if (row->flags & OPT_SETTER) RecordSetter(current_option);
        }
        g_param = current_option + strlen(row->key);
        SetPortNumberText(-1);
        DebPrt(820, "    {Processing option: %s  param: %s} ", current_option, g_param);

        if ((row->flags & (OPT_SETTER | OPT_COMMAND)) != passBits || !row->call) continue;
        g_OptInfo = row;
        TakeParameter(*row, argNo);
        if (SkipFlashWide(*row, argNo)) continue;
        if (!(row->flags & OPT_COMMAND)) {
            row->call();
            continue;
        }
        RunCommand(*row);
    }
    if (firstPass) CheckCommandLine(argc, argv, firstWord);
    DebPrt(1200, "_____ Options.Parse  ENDED  port %d flgs:%04X _____ \n", PciFunction(), mask);
}
