/*
 * Byte-level helpers for building table images in tests. Little-endian packing and GetLe32 feed
 * Sum32, which Seal32 uses to make a region's words sum to zero; CnaBoardConfigImage builds one
 * such sealed image. HexDatFromBytes writes dat text that DatBytes, a parser of its own, maps back
 * to the same bytes. The layout helpers take the table from CFltTable's embedded copy for a
 * family.
 */
#include "support/tables.h"

#include "support/run.h"

#include "flash/flt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

std::string FixtureText(const std::string& relativePath) {
    std::ifstream f(std::string(SourceDir()) + "/tests/fixtures/" + relativePath, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string Le16(uint16_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

std::string Le32(uint32_t v) {
    return Le16(static_cast<uint16_t>(v)) + Le16(static_cast<uint16_t>(v >> 16));
}

uint32_t GetLe32(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Walks from the highest byte down, shifting earlier ones up, so bytes 01 02 03 04 read as
    // 0x04030201.
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<unsigned char>(s[at + static_cast<size_t>(i)]);
    return v;
}

uint32_t Sum32(const std::string& s) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= s.size(); i += 4)
        sum += GetLe32(s, i);
    return sum;
}

void Seal32(std::string& s, size_t at, size_t start, size_t size) {
    // The word is zeroed first so its old value stays out of the sum. Storing 0 - sum then makes
    // the total wrap to zero; for example, a sum of 5 stores 0xFFFFFFFB.
    s.replace(at, 4, Le32(0));
    s.replace(at, 4, Le32(0u - Sum32(s.substr(start, size))));
}

std::string DatBytes(const std::string& text) {
    std::string out;
    uint64_t bit = 0; // the cursor, in bits from the start
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == ';') continue;
        const size_t open = line.find('['), close = line.find(']'), eq = line.find('=');
        if (open == std::string::npos || close < open || eq < close) return "";
        const std::string range = line.substr(open + 1, close - open - 1);
        std::string value = line.substr(eq + 1);
        value.erase(0, value.find_first_not_of(' '));
        // range.c_str() + 1 skips the opening quote before the count. The text is cut or zero
        // padded to that count, so abc in a 2-character field gives ab.
        if (range.find("Characters") != std::string::npos) { // text: from the next whole byte
            const unsigned length = static_cast<unsigned>(strtoul(range.c_str() + 1, nullptr, 10));
            const size_t q = value.find('"', 1);
            std::string chars = value.substr(1, q == std::string::npos ? 0 : q - 1).substr(0, length);
            chars.resize(length, '\0');
            out.resize((bit + 7) / 8);
            out += chars;
            bit = 8 * out.size();
            continue;
        }
        const size_t dash = range.find('-');
        if (dash == std::string::npos) return "";
        const bool hex = range.back() == 'h' || range.back() == 'H';
        const uint64_t max = strtoull(range.c_str() + dash + 1, nullptr, hex ? 16 : 10);
        const uint64_t v = static_cast<uint64_t>(strtoll(value.c_str(), nullptr, hex ? 16 : 10));
        unsigned width = 0;
        // The field width is the bit length of max: 0xFF gives 8 and aligns the field to a byte,
        // while 7 gives 3 and packs the field right after the previous one.
        while (width < 64 && (max >> width) != 0)
            width++;
        if (width % 8 == 0) bit = (bit + 7) / 8 * 8;
        for (unsigned i = 0; i < width; i++, bit++) {
            if (out.size() <= bit / 8) out.resize(bit / 8 + 1, '\0');
            // A negative decimal value keeps only its low width bits, so -1 in a 0-255 field gives
            // 0xFF.
            if ((v >> i) & 1) out[bit / 8] = static_cast<char>(out[bit / 8] | 1 << (bit % 8));
        }
    }
    out.resize((bit + 7) / 8);
    return out;
}

std::string HexDatFromBytes(const std::string& bytes) {
    std::string out = "; generated table\n";
    char line[64];
    size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        // Both ranges used here are whole bytes, so DatBytes reads every line back byte-aligned; 6
        // bytes give Word 0, Byte 4 and Byte 5.
        snprintf(line, sizeof line, "Word %zu [0-FFFFFFFFh] = %X\n", i / 4, GetLe32(bytes, i));
        out += line;
    }
    for (; i < bytes.size(); i++) {
        snprintf(line, sizeof line, "Byte %zu [0-FFh] = %X\n", i, static_cast<unsigned char>(bytes[i]));
        out += line;
    }
    return out;
}

std::string CnaBoardConfigImage(const std::string& baseMac, uint32_t ssidWord) {
    std::string t(20480, '\0');
    t.replace(0, 4, Le32(0x43424583));
    for (unsigned k = 0; k < 16; k++) {
        std::string mac = baseMac;
        // The added amount wraps modulo 256, and entries 0 to 3 add 0, 8, 1 and 9.
        mac[5] = static_cast<char>(static_cast<unsigned char>(mac[5]) + k / 2 + (k % 2 ? 8 : 0));
        t.replace(1024 + 8 * k, 6, std::string(mac.rbegin(), mac.rend()));
    }
    for (unsigned i = 0; i < 4; i++)
        t.replace(6144 + 4 * i, 4, Le32(ssidWord));
    Seal32(t, 28, 0, t.size());
    return t;
}

std::string FamilyFltImage(EAdapterType family) {
    CFltTable table;
    // Returns empty when CFltTable has no embedded table for the family; in that case
    // WithFamilyFlt returns the image unchanged.
    if (!table.SetEmbeddedTable(family)) return "";
    return std::string(table.m_flt_table, table.m_flt_size);
}

std::string WithFamilyFlt(std::string image, EAdapterType family) {
    CFltTable table;
    if (!table.SetEmbeddedTable(family)) return image;
    const std::string flt = FamilyFltImage(family);
    // std::string::replace throws std::out_of_range if the image ends before the layout region's
    // offset.
    image.replace(table.GetRegionOffset(eRegion_Flt), flt.size(), flt);
    return image;
}
