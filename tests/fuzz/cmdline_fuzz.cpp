// The command line: option pass 1 (port word, option table lookup, parameters, setters) over
// words split from the input at NUL and newline bytes. The setters' input files are names in
// the harness's own empty folder; the usage options, which end the process, are left out.
// Covers: app/parser.cpp app/setters.cpp
#include "app/handlers.h"
#include "app/option_table.h"
#include "base/options.h"
#include "fuzz_input.h"
#include "identity/scanned_text.h"

#include <cstring>
#include <vector>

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
    options = COptions();
    g_scanned_text.Clear();
    g_additionalInput.Clear();
    g_PortAddrScheme.Clear();
    g_scanned_vpds.Clear();
    fuzz::Run([&] { options.Parse(static_cast<int>(argv.size() - 1), argv.data(), OPT_SETTER); });
    return 0;
}
