/*
 * Prints the usage: the introduction, then every option-table row that is not hidden, is not
 * limited to the full usage unless /HELP set g_Full_Usage, and fits the chosen adapter family,
 * then aligned samples. Descriptions have the form "short%continuation$parameter". Three getters
 * cut a truncated copy of a description into a static buffer of their own. Because those buffers
 * differ, PrintRow can hold a parameter view and a full view at once. It also copies the parameter
 * view into a local buffer before printing.
 */
#include "app/usage.h"

#include "base/console.h"
#include "base/family.h"
#include "base/options.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

bool g_Full_Usage = false;

namespace {

// A description view is built in a copy of at most this many characters.
constexpr size_t kDescrCopy = 128;

void CopyDescr(char (&buf)[kDescrCopy + 1], const char* descr) {
    // Long descriptions are cut to 128 characters, and a null description reads as empty.
    snprintf(buf, sizeof buf, "%s", descr ? descr : "");
}

void CutAt(char* s, char c) {
    if (char* p = strchr(s, c)) *p = '\0';
}

struct SSample {
    const char* line;
    const char* what;
};

constexpr SSample s_samples[] = {
    {"tarn /tnr", "List the active 47xx adapters with their DID and SSDID"},
    {"tarn /vsn /prn", "Print all MAC addresses and WWPNs of a 64xx/42xx card"},
    {"tarn 3 /tnr /VPP", "Print the FC VPD of port 3"},
    {"tarn /tnr /FWL=fc4700.bin", "Flash an FC firmware file"},
    {"tarn ALL /TNR /HPB /NVL=kve4764nvram.dat /SCN=scanned.txt /OVR",
     "Flash FC NVRAM with HP-type WWPN enumeration"},
    {"tarn /tnr /efe=wipeentire", "Erase the entire flash"},
    {"tarn all /vsn /efd=16MB.BIN", "Save a 16 MB flash dump into a binary file"},
    {"tarn all /vsn /FWR=16MB.BIN", "Load the entire flash from a dump file"},
};

void PrintIntro() {
    say("\n tarn is a flash programming utility to program the adapter flash.\n\n");
    say(" Usage:\n     tarn  [<port-index>] <adapter-type> [<mfg-type>] [options...] \n\n");
    say("   The required switches define the adapter type and the operation on the flash;\n");
    say("   the optional switches customise the behaviour.\n\n");
    say("   <port-index> = ALL|<number>\n");
    say("       ALL      - all ports detected in the system (default)\n");
    say("       <number> - one port index\n\n");
    say("   Functions in one PCI slot are one card with one flash. Over several cards and\n");
    say("   functions a flash-wide command runs once per card, on its first selected function;\n");
    say("   a base address read from a card's flash serves that card only, and one given for\n");
    say("   the run (/SCN, /WPN, /MAC) serves one card: another card's port that would get an\n");
    say("   address already written is refused. A save never overwrites a file of the same\n");
    say("   run: another card's save of that name goes to name-<position>.ext.\n\n");
}

void PrintRow(const COptionInfo& row) {
    const char* tag = "";
    // A family tag is shown only on rows with both text and a handler; the 64xx/42xx mark wins
    // when a row has both marks.
    if (row.Descr[0] != '\0' && row.call) {
        if (row.flags & OPT_VESNA)
            tag = "  [64xx/42xx]";
        else if (row.flags & OPT_TANNER)
            tag = "  [47xxx]";
    }
    // A row without a key prints only its text, as a heading or note.
    if (row.key[0] == '\0') {
        say("   %s  %s\n", row.Descr, tag);
        return;
    }
    char param[kDescrCopy + 1] = "";
    // Rows taking a parameter show the text after "$", or "=[filename]" when the description has
    // none.
    if (row.flags & OPT_PARAM) snprintf(param, sizeof param, "%s", GetParamText(row.Descr));
    const size_t keyLen = strlen(row.key);
    // Keys shorter than five characters without a parameter are padded so descriptions line up:
    // "/OVR" gets one blank.
    if (param[0] == '\0' && keyLen < 5)
        snprintf(param, sizeof param, "%*s", static_cast<int>(5 - keyLen), "");
    say(" %s%s - %s%s\n", row.key, param, GetFullDescriptorText(row.Descr), tag);
}

void PrintSamples() {
    int width = 0;
    // The widest sample line sets the column, so every "-" lines up.
    for (const auto& s : s_samples)
        width = std::max(width, static_cast<int>(strlen(s.line)));
    say(" Samples:\n");
    for (const auto& s : s_samples)
        say("   %-*s  - %s\n", width, s.line, s.what);
    say("\n   More samples are in the scripts of the manufacturing kit.\n");
}

} // namespace

bool FitsFamily(const COptionInfo& row) {
    // The 64xx/42xx mark is tested first, so a row marked for both families follows that rule
    // only.
    if (row.flags & OPT_VESNA) return CurrentFamily().cna;
    if (row.flags & OPT_TANNER) return CurrentFamily().card47xx;
    return true;
}

bool IsAdapterIncluded(const COptionInfo* row) {
    return !CurrentFamily().chosen || FitsFamily(*row);
}

void PrintUsage() {
    PrintIntro();
    // The table ends at a row with neither key nor handler.
    for (const COptionInfo* row = g_OptInfoTable; row->key || row->call; ++row) {
        if ((row->flags & OPT_FULL_USAGE) && !g_Full_Usage) continue;
        // Hidden rows never print; family-marked rows are dropped only once a family is chosen.
        if ((row->flags & OPT_HIDDEN) || !IsAdapterIncluded(row)) continue;
        PrintRow(*row);
    }
    say("\n");
    PrintSamples();
}

const char* GetParamText(const char* descr) {
    static char buf[kDescrCopy + 1];
    CopyDescr(buf, descr);
    const char* dollar = strchr(buf, '$');
    if (!dollar) return "=[filename]";
    memmove(buf, dollar + 1, strlen(dollar + 1) + 1);
    return buf;
}

const char* GetFullDescriptorText(const char* descr) {
    static char buf[kDescrCopy + 1];
    CopyDescr(buf, descr);
    CutAt(buf, '$');
    // Only the first "%" becomes a blank: "Erase%the flash" reads "Erase the flash".
    if (char* p = strchr(buf, '%')) *p = ' ';
    return buf;
}

const char* GetShortDescriptorText(const char* descr) {
    static char buf[kDescrCopy + 1];
    CopyDescr(buf, descr);
    CutAt(buf, '%');
    CutAt(buf, '$');
    return buf;
}
