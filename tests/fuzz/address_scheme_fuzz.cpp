// Port address scheme files: read as scanned text, checked into the offset tables, then the
// WWPN of every port derived through them.
// Covers: identity/address.cpp
#include "base/options.h"
#include "fuzz_input.h"
#include "identity/address.h"
#include "identity/scanned_text.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = fuzz::WriteFile("scheme.txt", data, size);
    g_PortAddrScheme.Clear();
    g_MACoffsets = CPciFuncsAddrOffsetTable();
    g_WPNoffsets = CPciFuncsAddrOffsetTable();
    options.UsePortAddrScheme = false;
    fuzz::Run([&] {
        g_PortAddrScheme.Parse(path.c_str());
        CheckPortAddrScheme();
        options.UsePortAddrScheme = true;
    });
    if (!options.UsePortAddrScheme) return 0;
    for (unsigned port = 0; port < 256; port++) {
        const CMacOffset& entry = g_WPNoffsets.offsets[port];
        // Only entries below the declared size can be defined.
        if (entry.IsDefined() && port >= g_WPNoffsets.maxOffset) abort();
        fuzz::Run([&] {
            unsigned char wwpn[8] = {0x21, 0x00, 0x00, 0xA0, 0xB1, 0xC2, 0xD3, 0xC0};
            ApplyWWPNPortIncrement(wwpn, port);
            if (wwpn[7] != static_cast<unsigned char>(0xC0 + entry.off)) abort();
        });
    }
    return 0;
}
