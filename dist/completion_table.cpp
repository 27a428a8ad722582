// Build-time tool: prints the data part of tarn's bash completion from the option table, so the
// completion offers exactly the options the program takes, with no second list to keep in step.
//
// For each adapter family switch it prints the options the usage shows for that family; before
// any family switch every option the usage can show is offered. Options with a required
// parameter are offered with their "=". Hidden rows are left out; a key listed twice is offered
// once.
#include "app/handlers.h"
#include "app/option_table.h"
#include "app/usage.h"
#include "base/options.h"

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// The family each family switch selects, by its setter.
struct SFamilySwitch {
    void (*setter)();
    EAdapterType family;
};
constexpr SFamilySwitch s_familySwitches[] = {
    {Option_SetTanner, eAdapter_Tanner},
    {Option_SetVesna, eAdapter_Vesna},
    {Option_SetQuadPort, eAdapter_Vesna},
    {Option_SetNoAdapter, eAdapter_NotUsed},
};

bool IsFamilySwitch(const COptionInfo& row) {
    for (const auto& s : s_familySwitches)
        if (row.call == s.setter) return true;
    return false;
}

// The options offered once `family` is chosen (eAdapter_Undef: none chosen yet).
std::string OptionWords(EAdapterType family) {
    options.adapterType = family;
    std::set<std::string> seen;
    std::string words;
    for (const COptionInfo* row = g_OptInfoTable; row->key || row->call; ++row) {
        if (!row->call || row->key[0] == '\0' || (row->flags & OPT_HIDDEN) || !IsAdapterIncluded(row))
            continue;
        if (family != eAdapter_Undef && IsFamilySwitch(*row)) continue; // one family per run
        std::string word = row->key;
        if (row->flags & OPT_PARAM) word += '=';
        if (!seen.insert(word).second) continue;
        words += (words.empty() ? "" : " ") + word;
    }
    return words;
}

} // namespace

// tarn_completion_table OUTPUT LOGIC: writes the generated data, then the completion logic.
int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tarn_completion_table OUTPUT LOGIC\n");
        return 64;
    }
    std::ifstream logic(argv[2]);
    std::ofstream out(argv[1]);
    out << "# Generated at build time from tarn's option table; do not edit.\n\n";
    out << "_tarn_options_" << eAdapter_Undef << "='" << OptionWords(eAdapter_Undef) << "'\n";
    std::set<int> printed;
    for (const auto& s : s_familySwitches)
        if (printed.insert(s.family).second)
            out << "_tarn_options_" << s.family << "='" << OptionWords(s.family) << "'\n";

    // The family chosen by a command-line word, if it is a family switch (any case).
    out << "\n_tarn_family() {\n    case \"${1^^}\" in\n";
    for (const COptionInfo* row = g_OptInfoTable; row->key || row->call; ++row)
        for (const auto& s : s_familySwitches)
            if (row->call == s.setter && row->key[0] != '\0')
                out << "    " << row->key << ") echo " << s.family << " ;;\n";
    out << "    *) return 1 ;;\n    esac\n}\n\n" << logic.rdbuf();
    out.close();
    if (!logic || !out) {
        fprintf(stderr, "tarn_completion_table: cannot read %s or write %s\n", argv[2], argv[1]);
        return 1;
    }
    return 0;
}
