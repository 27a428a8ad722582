#include "support/tables.h"

#include "support/run.h"

#include "flash/flt.h"

#include <cstdio>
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
    s.replace(at, 4, Le32(0));
    s.replace(at, 4, Le32(0u - Sum32(s.substr(start, size))));
}

std::string HexDatFromBytes(const std::string& bytes) {
    std::string out = "; generated table\n";
    char line[64];
    size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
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
    if (!table.SetEmbeddedTable(family)) return "";
    return std::string(table.m_flt_table, table.m_flt_size);
}

std::string WithFamilyFlt(std::string image, EAdapterType family) {
    CFltTable table;
    if (!table.SetEmbeddedTable(family)) return image;
    const std::string flt = FamilyFltImage(family);
    image.replace(table.GetRegionOffset(eRegion_Flt), flt.size(), flt);
    return image;
}
