#include "app/par_run.h"

#include "app/handlers.h"
#include "app/option_table.h"
#include "app/run.h"
#include "app/save_name.h"
#include "app/usage.h"
#include "base/console.h"
#include "base/family.h"
#include "base/options.h"
#include "base/parallel.h"
#include "base/record.h"
#include "flash/adapter.h"
#include "flash/card.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace {

// A command of the command line: its row and its word.
struct SCommandWord {
    const COptionInfo* row;
    int argNo;
    const char* word;
};

std::vector<SCommandWord> CommandWords(int argc, char** argv) {
    std::vector<SCommandWord> words;
    int argNo = argc > 1 && isalnum(static_cast<unsigned char>(argv[1][0])) ? 2 : 1;
    for (; argNo < argc; argNo++) {
        const COptionInfo* row = COptions::FindOption(g_OptInfoTable, argv[argNo]);
        if (row && (row->flags & OPT_COMMAND)) words.push_back({row, argNo, argv[argNo]});
    }
    return words;
}

bool OnCommandLine(int argc, char** argv, void (*call)()) {
    for (int i = 1; i < argc; i++) {
        const COptionInfo* row = COptions::FindOption(g_OptInfoTable, argv[i]);
        if (row && row->call == call) return true;
    }
    return false;
}

bool Given(const unsigned char* bytes, size_t size) {
    for (size_t i = 0; i < size; i++)
        if (bytes[i] != 0) return true;
    return false;
}

// ---- what the cards must not share --------------------------------------------------------------

// Commands that may ask the operator for a value, and when they need not: a scanned text file
// answers every question; a base address given on the command line answers the address ones.
struct SAskingCommand {
    void (*call)();
    bool (*answered)(bool scanned);
};

const SAskingCommand s_asking[] = {
    {Option_LoadFcVpd, [](bool scanned) { return scanned; }},
    {Option_LoadNicVpd, [](bool scanned) { return scanned; }},
    {Option_ParseFruTemplate, [](bool scanned) { return scanned; }},
    {Option_LoadCNABoardConfig, [](bool scanned) { return scanned || Given(options.MACaddr, 6); }},
    {Option_UpdateCNABoardConfig, [](bool scanned) { return scanned || Given(options.MACaddr, 6); }},
    {Option_LoadFcNvram,
     [](bool scanned) { return scanned || !CurrentFamily().card47xx || Given(options.WWPN, 8); }},
};

// Commands that write port addresses, and whether the base they number from is one for the run
// (rather than each card's own board configuration).
struct SAddressingCommand {
    void (*call)();
    bool (*runWideBase)();
};

const SAddressingCommand s_addressing[] = {
    {Option_LoadCNABoardConfig, [] { return true; }},
    {Option_LoadFcNvram, [] { return CurrentFamily().card47xx || Given(options.MACaddr, 6); }},
    {Option_LoadFcoeNvram, [] { return Given(options.MACaddr, 6); }},
};

void CheckNothingShared(int argc, char** argv, const std::vector<SParallelCard>& cards) {
    const bool scanned = OnCommandLine(argc, argv, Option_ScanInputFile);
    for (const SCommandWord& command : CommandWords(argc, argv)) {
        for (const SAskingCommand& asking : s_asking)
            if (asking.call == command.row->call && !asking.answered(scanned))
                ThrowErr(
                    eExit_CommandLine,
                    "Option: %s may ask for values on the console: with /PAR give them in a scanned text "
                    "file (/SCN)",
                    command.word);
        // Two cards would save into the one fixed name at the same time: the last rename would win.
        if ((command.row->flags & OPT_FIXED_SAVE) && cards.size() > 1)
            ThrowErr(eExit_CommandLine,
                     "Option: %s saves into a file of a fixed name: with /PAR select one card", command.word);
        for (const SAddressingCommand& addressing : s_addressing)
            if (addressing.call == command.row->call && addressing.runWideBase() && cards.size() > 1)
                ThrowErr(eExit_Validation,
                         "Option: %s. The base address of the run addresses one card: %d cards are selected",
                         command.word, static_cast<int>(cards.size()));
    }
}

// ---- saved file names ---------------------------------------------------------------------------

// The file a save command names: the text after "=" or ":", empty when the command takes its
// default name.
std::string SavedName(const SCommandWord& command) {
    const char* param = command.word + strlen(command.row->key);
    return (param[0] == '=' || param[0] == ':') ? std::string(param + 1) : std::string();
}

// The names each card's saves take, by card: the choice a sequential run makes, card after card,
// port after port, command after command (see app/save_name.h).
std::vector<std::vector<std::string>> PlanSavedNames(int argc, char** argv,
                                                     const std::vector<SParallelCard>& cards) {
    std::map<std::string, int> takenBy; // SaveNameKey -> slot
    const auto taken = [&](const std::string& name) {
        const auto found = takenBy.find(SaveNameKey(name));
        return found == takenBy.end() ? -1 : found->second;
    };
    std::vector<std::vector<std::string>> names(cards.size());
    const std::vector<SCommandWord> commands = CommandWords(argc, argv);
    for (size_t c = 0; c < cards.size(); c++) {
        std::set<int> flashWideRun; // flash-wide commands that ran on the card, by position
        for (size_t position : cards[c].positions) {
            const CPciAdapter& port = g_adapterList[position];
            for (const SCommandWord& command : commands) {
                const COptionInfo& row = *command.row;
                if (!(row.flags & OPT_SAVES_FILE) || !FitsFamily(row)) continue;
                if ((row.flags & (OPT_RUN_ONCE | OPT_IMG_BUILD)) && position != options.startIndex) continue;
                if (row.flags & OPT_FLASH_WIDE) {
                    const bool portRuns = CurrentFamily().RunsFlashWide(port.portno);
                    if (!portRuns || !flashWideRun.insert(command.argNo).second) continue;
                }
                const std::string given = SavedName(command);
                if (given.empty()) continue;
                const bool suffixed =
                    ((row.flags & OPT_PORT_FILE) && CurrentFamily().portFiles) || options.quad;
                const SSaveRequest request{given,       suffixed,   (row.flags & OPT_PORT_FILE) != 0,
                                           port.portno, port.busno, static_cast<int>(position)};
                const SSaveName plan = ChooseSaveName(request, taken);
                if (plan.how == ESaveName::NoName) continue; // that save fails; it takes no name
                takenBy.emplace(SaveNameKey(plan.name), port.busno);
                names[c].push_back(plan.name);
            }
        }
    }
    return names;
}

// ---- the processes of the cards -----------------------------------------------------------------

// What a card's process hands back to the parent, in memory shared with it.
struct SCardResult {
    bool written; // false: the process ended without handing anything back (killed)
    int code;
    char message[512];
    char outcomes[1024];
};

std::vector<SParallelCard> SelectedCards() {
    std::vector<SParallelCard> cards;
    std::map<uint8_t, size_t> bySlot;
    for (size_t i = options.startIndex; i <= options.endIndex && i < g_adapterList.Size(); i++) {
        const uint8_t slot = CardOf(g_adapterList[i]).slot;
        auto [at, added] = bySlot.emplace(slot, cards.size());
        if (added) {
            char label[16];
            snprintf(label, sizeof label, "slot %02X", slot);
            cards.push_back({label, {}});
        }
        cards[at->second].positions.push_back(i);
    }
    return cards;
}

// A card's share of the run, in its own process.
int RunShare(int argc, char** argv, const SParallelCard& card, size_t index,
             const std::vector<SParallelCard>& cards, const std::vector<std::vector<std::string>>& names,
             SCardResult& result) {
    // Nobody answers questions here: the cards' processes would all read the one console.
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        close(devNull);
    }
    for (size_t earlier = 0; earlier < index; earlier++)
        for (const std::string& name : names[earlier])
            CardOf(g_adapterList[cards[earlier].positions.front()]).savedNames.insert(SaveNameKey(name));

    SRunEnd end = RunCaught([&] {
        for (size_t position : card.positions) {
            g_adapter = &g_adapterList[position];
            g_adapterIndex = static_cast<int>(position);
            options.Parse(argc, argv, OPT_COMMAND);
        }
        return 0;
    });
    const std::string outcomes = RecordEndShare(end.code, end.message);
    snprintf(result.message, sizeof result.message, "%s", end.message.c_str());
    snprintf(result.outcomes, sizeof result.outcomes, "%s", outcomes.c_str());
    result.code = end.code;
    result.written = true;
    PrintFailureEnd(end);
    return end.code;
}

} // namespace

int RunCardsAtOnce(int argc, char** argv, std::string& message) {
    const std::vector<SParallelCard> cards = SelectedCards();
    if (cards.empty()) return 0; // no port: the run executed nothing, as card after card
    nothing_executed = false;
    CheckNothingShared(argc, argv, cards);
    const std::vector<std::vector<std::string>> names = PlanSavedNames(argc, argv, cards);

    const size_t shared = sizeof(SCardResult) * cards.size();
    void* memory = mmap(nullptr, shared, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) ThrowErr(eExit_Memory, "Memory can not be allocated");
    auto* results = static_cast<SCardResult*>(memory);
    memset(results, 0, shared);

    int code = 0;
    try {
        code = RunCardsInParallel(cards, options.parallelMax, [&](const SParallelCard& card) {
            const size_t index = static_cast<size_t>(&card - cards.data());
            return RunShare(argc, argv, card, index, cards, names, results[index]);
        });
    } catch (...) {
        munmap(memory, shared);
        throw;
    }
    bool found = code == 0; // the first failing card, whose message the record keeps
    for (size_t i = 0; i < cards.size(); i++) {
        const SCardResult& result = results[i];
        if (result.written) RecordAddShare(result.outcomes);
        if (found || (result.written && result.code == 0)) continue;
        found = true;
        message = result.written ? result.message : "Card " + cards[i].label + " ended without a result";
    }
    munmap(memory, shared);
    return code;
}
