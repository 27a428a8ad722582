// Scanned text files: "TAG value" lines, then the checks that values pass through.
// Covers: identity/scanned_text.cpp
#include "fuzz_input.h"
#include "identity/scanned_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteFile("scan.txt", data, size);
    fuzz::Run([&] {
        CScannedTextFile scanned;
        scanned.Parse(path.c_str());
        CTagStringList::Entry entry;
        for (scanned.Begin(); scanned.Next(entry);) {
            const char* value = entry.second.c_str();
            CheckLastHexByteDivision(entry.first.c_str(), value);
            // each value once as text and once as a pattern of the others
            Match(value, "hhhhhhhhhhhh");
            Match("VT4701-Q 01", value);
            char hex[65];
            scanned.FindString(hex, sizeof hex, entry.first.c_str());
        }
        g_scanned_vpds.Clear();
    });
    return 0;
}
