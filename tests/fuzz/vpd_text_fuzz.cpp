// VPD text files: parsed and packed into the binary block, which must unpack to the same list.
// Scanned values ("*") come from a scanned text file; a value it lacks is asked for on standard
// input, which is empty here, so the prompt ends the pass with the program's refusal.
// Covers: identity/vpd_text.cpp
#include "fuzz_input.h"
#include "identity/scanned_text.h"
#include "vpd_fuzz.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        if (freopen("/dev/null", "r", stdin) == nullptr) return false;
        const uint8_t scan[] = "SN VTQABC-123456\nPN LPX-4701\nEC B05\nMN 7A21\n";
        g_scanned_text.Parse(fuzz::WriteFile("scan.txt", scan, sizeof scan - 1).c_str());
        g_revision = {{1, 2}, {3, 4}, {5, 6}, {7, 8, 9}, {10, 11, 12}, {13, 14, 15}};
        return true;
    }();
    if (!ready) abort();
    const std::string path = fuzz::WriteFile("vpd.txt", data, size);
    fuzz::Run([&] {
        g_scanned_vpds.Clear();
        CVpdDataFile vpd;
        vpd.Parse(path.c_str());
        CVpdDataFile back;
        back.Unpack(vpd.buffer);
        if (!fuzz::SameVpd(vpd, back)) abort();
        if (VpdCheckSum(vpd.buffer, kVpdAreaSize) != 0) abort();
        vpd.Print();
        vpd.SaveToFile(fuzz::Path("vpd.bin").c_str());
    });
    return 0;
}
