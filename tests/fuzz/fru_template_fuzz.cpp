// FRU templates: every line compiled into the EEPROM image (literal bytes and text, scanned label
// values, addresses, dates, UUIDs, versions, binary files, checksum fields), then the checksums
// filled, for the board OEM the first byte picks. The adapter is a fixed one: port names, board MACs and a
// multiboot version record. Scanned values come from a scanned text file; a value it lacks is asked for on
// standard input, which is empty here, so the prompt ends the pass with the program's refusal.
// Covers: identity/fru.cpp identity/fru_opcodes.cpp identity/fru_dates.cpp
#include "base/options.h"
#include "fuzz_input.h"
#include "identity/fru.h"
#include "identity/scanned_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
class FixedAdapter : public CFruAdapterData {
public:
    bool HasAdapter() const override { return true; }
    void BaseMAC(unsigned char out[6]) override {
        static const unsigned char mac[6] = {0x00, 0xA0, 0xB1, 0xC2, 0xD3, 0xE0};
        memcpy(out, mac, 6);
    }
    bool NvramWWPN(unsigned port, unsigned char out[8]) override {
        static const unsigned char wwpn[8] = {0x21, 0x00, 0x00, 0xA0, 0xB1, 0xC2, 0xD3, 0xC0};
        memcpy(out, wwpn, 8);
        out[7] = static_cast<unsigned char>(out[7] + port);
        return port < 4;
    }
    bool BoardConfigMAC(unsigned index, unsigned char out[6]) override {
        BaseMAC(out);
        out[5] = static_cast<unsigned char>(out[5] + index);
        return index < 16;
    }
    bool ReadMultibootVersion(IBM_MBI_Version_t& record) override {
        memset(&record, 0, sizeof record);
        memcpy(record.signature, "KMBV", 4);
        record.versionMajor = 3;
        record.versionMinor = 10;
        record.versionSubMinor = 5;
        record.version_string_len = 7;
        memcpy(record.version_string, "3.10.05", 7);
        return true;
    }
    time_t Now() const override { return 1797163200; } // a fixed day, so runs repeat
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the board OEM, which decides the label fields a template may use.
    static const EBoardType kOems[] = {OEM_Veltro, OEM_IBM, OEM_HP, OEM_Dell};
    options.boardOem = kOems[data[0] % 4];
    static const bool ready = [] {
        if (freopen("/dev/null", "r", stdin) == nullptr) return false;
        // Binary files a template names, and uuid.txt, are looked for in the harness's folder.
        if (chdir(fuzz::Folder().c_str()) != 0) return false;
        const uint8_t blob[] = "\x01\x02\x03\x04\x05\x06\x07\x08";
        fuzz::WriteFile("blob.bin", blob, sizeof blob - 1);
        const uint8_t uuid[] = "00112233-4455-6677-8899-aabbccddeeff\n";
        fuzz::WriteFile("uuid.txt", uuid, sizeof uuid - 1);
        return true;
    }();
    if (!ready) abort();
    static const uint8_t scan[] =
        "CSSN 11S00V1234ZJ15CI5CJ001\nSN VTQABC-123456\nPN LPX-4701\nMAC1 00A0B1C2D3E0\n"
        "WWN1 210000A0B1C2D3C0\n";
    g_scanned_text.Clear();
    g_scanned_vpds.Clear();
    const std::string scanPath = fuzz::WriteFile("scan.txt", scan, sizeof scan - 1);
    const std::string path = fuzz::WriteFile("fru.txt", data + 1, size - 1);
    fuzz::Run([&] {
        g_scanned_text.Parse(scanPath.c_str());
        FixedAdapter adapter;
        CI2cTemplateFile fru(adapter);
        fru.Compile(path.c_str());
    });
    return 0;
}
