/*
 * Lays out a VPD block: tagged identifier, read-only keyword area ending in the RV checksum, end
 * tag, then zero padding to 512 bytes.
 */
#include "support/vpd.h"

#include <cstdint>

std::string VpdBlock(const std::string& id, const VpdKeywords& keywords) {
    const auto put16 = [](std::string& s, size_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    };
    std::string area;
    for (const auto& [kw, value] : keywords) {
        area += kw.substr(0, 2);
        area += static_cast<char>(value.size());
        area += value;
    }
    area += "RV\x01";
    std::string b = "\x82";
    put16(b, id.size());
    b += id;
    b += '\x90';
    // The +1 covers the checksum byte appended after area.
    put16(b, area.size() + 1);
    b += area;
    uint8_t sum = 0;
    for (char c : b)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(c));
    // Negating the byte sum makes every byte so far total zero mod 256; for example, a sum of 0x37
    // appends 0xC9.
    b += static_cast<char>(-sum);
    b += '\x78';
    b.resize(512, '\0');
    return b;
}
