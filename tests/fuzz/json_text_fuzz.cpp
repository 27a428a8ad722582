// JSON strings of the run record over any bytes (VPD values, file names, messages): the text is
// valid UTF-8 without a raw control character, quote or backslash inside, and reading its escapes
// back (\u00XX as the byte XX) gives the input again.
// Covers: base/json.cpp
#include "base/json.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

// Length of the UTF-8 sequence starting at s[i], 0 when malformed (the strict form: no overlong
// form, no surrogate, nothing above U+10FFFF).
size_t Utf8Length(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return 1;
    const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    uint32_t cp = b & (0x7F >> n);
    for (size_t k = 1; k < n; k++) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (c & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes the JSON string stands for; aborts on anything a JSON reader would refuse.
std::string Decode(std::string_view json) {
    if (json.size() < 2 || json.front() != '"' || json.back() != '"') abort();
    const std::string_view inner = json.substr(1, json.size() - 2);
    std::string out;
    for (size_t i = 0; i < inner.size();) {
        const auto c = static_cast<unsigned char>(inner[i]);
        if (c < 0x20 || c == 0x7F || c == '"') abort();
        if (c != '\\') {
            const size_t n = Utf8Length(inner, i);
            if (n == 0) abort();
            out.append(inner.substr(i, n));
            i += n;
            continue;
        }
        if (i + 1 >= inner.size()) abort();
        const char e = inner[i + 1];
        const char* simple = "\"\\nrt";
        const char* plain = "\"\\\n\r\t";
        if (const char* at = strchr(simple, e); at != nullptr && e != '\0') {
            out += plain[at - simple];
            i += 2;
            continue;
        }
        if (e != 'u' || i + 6 > inner.size() || inner[i + 2] != '0' || inner[i + 3] != '0') abort();
        const int hi = HexValue(inner[i + 4]), lo = HexValue(inner[i + 5]);
        if (hi < 0 || lo < 0) abort();
        out += static_cast<char>(hi << 4 | lo);
        i += 6;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (Decode(JsonString(input)) != input) abort();
    return 0;
}
