// FRU templates: every line compiled into the EEPROM image (literal bytes and text, scanned label
// values, addresses, dates, UUIDs, versions, binary files, checksum fields), then the checksums
// filled, for the board OEM the first byte picks. The adapter is a fixed one: port names, board MACs and a
// multiboot version record. Scanned values come from a scanned text file; a value it lacks is asked for on
// standard input, which is empty here, so the prompt ends the pass with the program's refusal.
// Property: a template that compiles decodes back to its literal fields. The harness reads the
// template on its own (the line form, the offset moved by each line's length and by OFFS) and
// knows the bytes of HEX, CHAR, FILL and plain DATA lines; every such byte that no later line,
// binary template or checksum field writes over must stand in the image at its offset.
// Covers: identity/fru.cpp identity/fru_opcodes.cpp identity/fru_dates.cpp
#include "base/options.h"
#include "fuzz_input.h"
#include "identity/fru.h"
#include "identity/scanned_text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {
// Upper-case copy, and the text without surrounding blanks.
std::string Upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    return b == std::string::npos ? "" : s.substr(b, s.find_last_not_of(" \t") - b + 1);
}
// Hex digits alone: no "0x" or "0d" prefix, which numeric values may carry.
bool AllHex(const std::string& s) {
    const bool prefixed = s.size() >= 2 && s[0] == '0' && strchr("xXdD", s[1]) != nullptr;
    return !s.empty() && !prefixed && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

// The image bytes the template's literal lines fix (-1: not known), read independently.
std::vector<int> LiteralBytes(const std::string& text, size_t imageSize) {
    std::vector<int> known(imageSize, -1);
    std::vector<std::pair<size_t, size_t>> fields; // checksum fields: offset, length
    size_t offset = 0;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        line.erase(line.find_last_not_of(" \t\r\f\v") + 1);
        if (line.empty() || line[0] == ';') continue;
        const size_t lt = line.find_first_of("<["), gt = line.find('>', lt);
        const size_t open = line.find('[', gt), close = line.find(']', open), eq = line.find('=', close);
        if (lt == std::string::npos || line[lt] != '<' || gt == std::string::npos || eq == std::string::npos)
            return {}; // not a line this reader knows: no claim
        const std::string op = Upper(Trim(line.substr(lt + 1, gt - lt - 1)));
        const size_t length = strtoul(Trim(line.substr(open + 1, close - open - 1)).c_str(), nullptr, 10);
        std::string value = line.substr(eq + 1);
        for (size_t i = 0; i + 1 < value.size(); i++)
            if ((value[i] == ' ' || value[i] == '\t') &&
                value.find_first_not_of(" \t", i) != std::string::npos &&
                value[value.find_first_not_of(" \t", i)] == ';') {
                value.resize(i);
                break;
            }
        value = Trim(value);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (op == "OFFS") offset = strtoul(value.c_str(), nullptr, 16);
        if (op == "TYPE") std::fill(known.begin(), known.end(), -1);
        if (op == "TBIN") std::fill(known.begin(), known.end(), -1); // a whole file from offset 0
        std::string bytes;                                           // the line's bytes when they are literal
        if (op == "HEX" && value.size() == 2 * length && AllHex(value)) {
            for (size_t i = 0; i < length; i++)
                bytes += static_cast<char>(strtoul(value.substr(2 * i, 2).c_str(), nullptr, 16));
        } else if (op == "DATA" && value.size() == 2 * length && AllHex(value)) {
            for (size_t i = 0; i < length; i++)
                bytes += static_cast<char>(strtoul(value.substr(2 * i, 2).c_str(), nullptr, 16));
        } else if (op == "FILL" && AllHex(value) && value.size() <= 2) {
            bytes.assign(length, static_cast<char>(strtoul(value.c_str(), nullptr, 16)));
        } else if (op == "CHAR" && value.rfind("*:", 0) != 0 && value.size() == length) {
            bytes = value;
        }
        for (size_t i = 0; i < length && offset + i < imageSize; i++)
            known[offset + i] = bytes.size() == length ? static_cast<uint8_t>(bytes[i]) : -1;
        if (op == "CKSM" || op == "CR32") fields.push_back({offset, length});
        offset += length;
    }
    // The checksums are filled after the last line, over whatever a later line put there.
    for (const auto& [at, length] : fields)
        for (size_t i = 0; i < length && at + i < imageSize; i++)
            known[at + i] = -1;
    return known;
}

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
        // Only plain text lines are read by the harness's reader: no NUL, no line over the
        // program's line buffer.
        const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
        if (text.find('\0') != std::string::npos) return;
        for (size_t at = 0, next; at < text.size(); at = next + 1) {
            next = std::min(text.find('\n', at), text.size());
            if (next - at > 200) return;
        }
        const std::vector<int> known = LiteralBytes(text, fru.ImageSize());
        for (size_t i = 0; i < known.size(); i++)
            if (known[i] >= 0 && static_cast<uint8_t>(fru.Image()[i]) != known[i]) abort();
    });
    return 0;
}
