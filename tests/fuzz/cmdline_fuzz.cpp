// The command line: option pass 1 (port word, option table lookup, parameters, setters) over
// words split from the input at NUL and newline bytes. The setters' input files are names in
// the harness's own empty folder; the usage options, which end the process, are left out.
// Property: a command line that is accepted, its words re-joined with blanks and split again (as
// a factory script's line reaches the program), is accepted again and sets the same options; the
// words are taken after the first pass, so a pass that changed its words in place shows too.
// Covers: app/parser.cpp app/setters.cpp
#include "app/handlers.h"
#include "app/option_table.h"
#include "base/options.h"
#include "fuzz_input.h"
#include "identity/scanned_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {
// The options one pass sets, as text; empty when the pass was refused.
std::string Pass(std::vector<char*>& argv) {
    options = COptions();
    g_scanned_text.Clear();
    g_additionalInput.Clear();
    g_PortAddrScheme.Clear();
    g_scanned_vpds.Clear();
    bool accepted = false;
    fuzz::Run([&] {
        options.Parse(static_cast<int>(argv.size() - 1), argv.data(), OPT_SETTER);
        accepted = true;
    });
    if (!accepted) return "";
    const COptions& o = options;
    char text[512];
    snprintf(text, sizeof text,
             "%d%d%u%d%d%d%d%d%d%d%d %02X%02X%02X%02X%02X%02X %02X%02X%02X%02X%02X%02X%02X%02X %u %u %u %u "
             "%u %u %u %d %d %d",
             o.quiet, o.verbose, o.DebugLvl, o.img_build_mode, o.nowrite, o.override, o.quad, o.ignore,
             o.execute_all, o.output_bin, o.UsePortAddrScheme, o.MACaddr[0], o.MACaddr[1], o.MACaddr[2],
             o.MACaddr[3], o.MACaddr[4], o.MACaddr[5], o.WWPN[0], o.WWPN[1], o.WWPN[2], o.WWPN[3], o.WWPN[4],
             o.WWPN[5], o.WWPN[6], o.WWPN[7], o.HwRevision, o.macDivider, o.startIndex, o.endIndex, o.DID,
             o.VID, o.SSDID, o.Executables, static_cast<int>(o.boardOem), static_cast<int>(o.adapterType));
    return text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool inFolder = [] {
        const uint8_t scan[] = "MAC1 00A0B1C2D3E0\nWWN1 2100001B32A4B5C0\nSN VT4701Q-123456\n";
        fuzz::WriteFile("scan.txt", scan, sizeof scan - 1);
        return chdir(fuzz::Folder().c_str()) == 0;
    }();
    if (!inFolder) abort();
    std::vector<std::string> words{"tarn"};
    std::string word;
    for (size_t i = 0; i <= size; i++) {
        if (i == size || data[i] == '\0' || data[i] == '\n') {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    if (words.size() > 64) return 0;
    std::vector<char*> argv;
    for (std::string& w : words) {
        // no path but a plain name in the folder, and no usage
        if (w.find('/', 1) != std::string::npos) return 0;
        const COptionInfo* row = COptions::FindOption(g_OptInfoTable, w.c_str());
        if (row && (row->call == Option_Usage || row->call == Option_Usage_Full)) return 0;
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    const std::string first = Pass(argv);
    if (first.empty()) return 0;

    std::string line;
    for (size_t i = 0; i + 1 < argv.size(); i++)
        line += (i ? " " : "") + std::string(argv[i]);
    std::vector<std::string> again;
    for (size_t from = 0; from <= line.size();) {
        const size_t blank = std::min(line.find(' ', from), line.size());
        again.push_back(line.substr(from, blank - from));
        from = blank + 1;
    }
    // Only lines whose words hold no blank and none empty split back into the same words.
    if (again.size() != words.size()) return 0;
    std::vector<char*> argv2;
    for (std::string& w : again)
        argv2.push_back(w.data());
    argv2.push_back(nullptr);
    if (Pass(argv2) != first) abort();
    return 0;
}
