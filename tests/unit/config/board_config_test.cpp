#include "config/board_config.h"
#include "support/run.h"
#include "support/tables.h"
#include "unit/base/expect_failure.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// The last address byte of each MAC entry (entries keep the address reversed: byte 0 is last).
std::string LastBytes(const CCNABoardConfig& cfg) {
    std::string out;
    for (const CCNAMacEntry_t& e : cfg.MACs)
        out += static_cast<char>(e.mac[0]);
    return out;
}

std::unique_ptr<CCNABoardConfig> ZeroCna() {
    auto cfg = std::make_unique<CCNABoardConfig>();
    memset(cfg->Bytes(), 0, sizeof *cfg);
    return cfg;
}

// Reads dat text describing `bytes` with a reader, into a buffer of psize bytes.
template <typename Reader> std::string ReadThrough(Reader& reader, const std::string& bytes, unsigned psize) {
    ScratchDir dir;
    dir.Write("t.dat", HexDatFromBytes(bytes));
    reader.Read(dir.File("t.dat").c_str(), psize);
    return std::string(reader.Buffer(), reader.DataSize());
}

// A 64xx FC board configuration with a one-function serdes block of `entries` entries of one word.
std::string VesnaFcTable(uint16_t entries, uint16_t fun1offset = 0xFFFF) {
    const unsigned perFunction = entries * 4u;
    const unsigned serdes = fun1offset == 0xFFFF ? perFunction + 276 : 2 * perFunction + 532;
    std::string t(kVesnaFcSerdesOffset + serdes, '\0');
    for (size_t i = 16; i < t.size(); i++)
        t[i] = static_cast<char>(i * 13 + 1);
    t.replace(0, 8, Le32(kVesnaFcBoardConfigSignature) + "\x01\x02\x03\x04");
    t.replace(12, 4, Le32(0));
    t.replace(2048, 20,
              "KFCS\x05\x06" + Le16(fun1offset) + Le16(static_cast<uint16_t>(entries - 1)) + Le16(0) +
                  Le16(0x100) + Le16(0x1F5C) + Le32(0));
    return t;
}

std::string TannerChunk(uint32_t sig, uint32_t words, char fill) {
    std::string c =
        Le32(sig) + std::string("\x00\x01\x02\x03", 4) + Le32(0) + Le32(words) + std::string(48, '\0');
    c += std::string(4 * words - 68, fill) + Le32(sig);
    return c;
}

} // namespace

TEST(CnaBoardConfig, MacNumberingFromTheBaseWrapsInTheLastByte) {
    const unsigned char base[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0xF8};
    auto cfg = ZeroCna();
    AssignMacAddresses(cfg.get(), base, 0);
    // port 0 (even entries) F8..FF, port 1 (odd entries) 00..07, byte 4 unchanged everywhere
    EXPECT_EQ(LastBytes(*cfg),
              std::string("\xF8\x00\xF9\x01\xFA\x02\xFB\x03\xFC\x04\xFD\x05\xFE\x06\xFF\x07", 16));
    for (const CCNAMacEntry_t& e : cfg->MACs)
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.mac) + 1, 7),
                  std::string("\x44\x33\x22\x11\x00\0\0", 7));

    // Quad-port mode: the second listed port gets base + 2 and + 3 in entries 0 and 1 only.
    auto quad = ZeroCna();
    memset(quad->MACs[2].mac, 0xAB, 6);
    AssignMacAddressesQuad(quad.get(), base, 2);
    EXPECT_EQ(LastBytes(*quad).substr(0, 3), "\xFA\xFB\xAB");
}

TEST(CnaBoardConfig, QuadPortModeRefusesAThirdAdapter) {
    CCNABoardConfigDatFile file;
    ScratchDir dir;
    dir.Write("c.dat", "Signature [0-FFFFFFFFh] = 43424583\n");
    file.Read(dir.File("c.dat").c_str(), kCnaBoardConfigSize);
    const unsigned char base[6] = {0, 0x11, 0x22, 0x33, 0x44, 0x40};
    EXPECT_FAILURE(4, "Too many adapters for Quad Port mode", file.AssignMacsAndSeal(base, 2));
    file.AssignMacsAndSeal(base, 1);
    EXPECT_EQ(file.Config()->MACs[0].mac[0], 0x42);
    EXPECT_TRUE(file.Config()->IsValid());
}

TEST(CnaBoardConfig, Validity) {
    struct Case {
        const char* name;
        uint8_t fill;
        uint32_t signature;
        bool seal, valid;
    } cases[] = {
        {"all 0xFF", 0xFF, 0xFFFFFFFF, false, false},
        {"all 0x00 (signature 0, sum 0)", 0x00, 0, false, false},
        {"signature and sum", 0x5A, kCnaBoardConfigSignature, true, true},
        {"signature 0 and sum", 0x5A, 0, true, true},
        {"other signature", 0x5A, 0x12345678, true, false},
        {"sum not zero", 0x5A, kCnaBoardConfigSignature, false, false},
    };
    for (const Case& c : cases) {
        auto cfg = std::make_unique<CCNABoardConfig>();
        memset(cfg->Bytes(), c.fill, sizeof *cfg);
        cfg->signature = c.signature;
        if (c.seal) cfg->Seal();
        EXPECT_EQ(cfg->IsValid(), c.valid) << c.name;
    }
}

TEST(VesnaFcBoardConfig, SerdesBlockSizes) {
    CFcSerdesHeader_t h{};
    h.fun1offset = 0xFFFF;
    EXPECT_EQ(VesnaSerdesBlockSize(h), 280u); // one entry of one word: 4 + 276
    h.noOfSerdesEntries = 0xFFFF;
    h.entrySize = 0xFFFF;
    EXPECT_EQ(VesnaSerdesBlockSize(h), 0x400000000ull + 276) << "no 32-bit overflow";
    h.fun1offset = 0;
    h.noOfSerdesEntries = 1;
    h.entrySize = 2;
    EXPECT_EQ(VesnaSerdesBlockSize(h), 2u * 24 + 532);
}

TEST(VesnaFcBoardConfig, LoadedTableIsValidAndIgnoresChecksumsInTheFile) {
    const std::string table = VesnaFcTable(1);
    ASSERT_EQ(table.size(), 2328u);
    CVesnaFcBoardConfigDatFile plain;
    const std::string built = ReadThrough(plain, table, 0x3000);
    std::string withSums = table;
    withSums.replace(12, 4, Le32(0x11111111));
    withSums.replace(2064, 4, Le32(0x22222222));
    CVesnaFcBoardConfigDatFile preset;
    EXPECT_EQ(ReadThrough(preset, withSums, 0x3000), built);

    // As a load leaves it in flash: the table, then erased bytes.
    auto flash = std::make_unique<CVesnaFcBoardConfig>();
    memset(flash->Bytes(), 0xFF, sizeof *flash);
    memcpy(flash->Bytes(), built.data(), built.size());
    EXPECT_TRUE(flash->IsValid());
    flash->Bytes()[2100] ^= 1;
    EXPECT_FALSE(flash->IsValid());
}

TEST(VesnaFcBoardConfig, Refusals) {
    std::string badSig = VesnaFcTable(1);
    badSig[0] = 'X';
    std::string badSerdesSig = VesnaFcTable(1);
    badSerdesSig[2048] = 'X';
    const std::string shortTable = VesnaFcTable(1).substr(0, 2324);
    // two functions: fun1offset must be ((1 word x 2 entries) + 69) x 4 = 0x11C
    const std::string badOffset = VesnaFcTable(2, 0x0110);
    // A serdes block that matches its header but ends past the 11292-byte table.
    const std::string pastTable = VesnaFcTable(2243);
    struct Case {
        const std::string& bytes;
        std::string message;
    } cases[] = {
        {badSig, "Invalid FC Board Config signature"},
        {badSerdesSig, "Invalid FC Board Config Serdes signature"},
        {shortTable, "Invalid FC Serdes length. File:(276) vs Comp:(280)"},
        {badOffset, "Invalid Function 1 offset (0110)"},
        // a serdes block of the right length that reaches past the 11292-byte table
        {pastTable, "Invalid FC Serdes length. File:(9248) exceeds the table's room of (9244)"},
    };
    for (const Case& c : cases) {
        CVesnaFcBoardConfigDatFile reader;
        EXPECT_FAILURE(14, c.message + InFile(reader.FileName()), ReadThrough(reader, c.bytes, 0x3000));
    }
    CVesnaFcBoardConfigDatFile good;
    ReadThrough(good, VesnaFcTable(2, 0x011C), 0x3000);
    // The longest serdes block that fits the table is read, and valid as the flash check sees it.
    CVesnaFcBoardConfigDatFile full;
    const std::string fullTable = ReadThrough(full, VesnaFcTable(2242), 0x3000);
    ASSERT_EQ(fullTable.size(), kVesnaFcBoardConfigSize);
    EXPECT_TRUE(reinterpret_cast<const CVesnaFcBoardConfig*>(fullTable.data())->IsValid());
}

TEST(TannerFcBoardConfig, LoadedTableIsValid) {
    const std::string table = TannerChunk(kTannerFcBoardConfigSignature1, 20, 'a') +
                              TannerChunk(kTannerFcBoardConfigSignature2, 24, 'b');
    CTannerFcBoardConfigDatFile reader;
    const std::string built = ReadThrough(reader, table, 0x20000);
    EXPECT_EQ(Sum32(built.substr(0, 80)), 0u);
    EXPECT_EQ(Sum32(built.substr(80)), 0u);
    auto flash = std::make_unique<CTannerFcBoardConfig>();
    memset(flash->Bytes(), 0xFF, sizeof *flash);
    memcpy(flash->Bytes(), built.data(), built.size());
    EXPECT_TRUE(flash->IsValid());
    flash->Bytes()[90] ^= 1;
    EXPECT_FALSE(flash->IsValid());
}

TEST(TannerFcBoardConfig, Refusals) {
    const std::string first = TannerChunk(kTannerFcBoardConfigSignature1, 20, 'a');
    std::string otherSig = first;
    otherSig[0] = 'X';
    CTannerFcBoardConfigDatFile r1;
    EXPECT_FAILURE(14, "Invalid FC Board Config data (1)" + InFile(r1.FileName()),
                   ReadThrough(r1, otherSig, 0x20000));
    // The first table fills the buffer: no room for the second header.
    CTannerFcBoardConfigDatFile r2;
    EXPECT_FAILURE(14, "Invalid FC Board Config data (2)" + InFile(r2.FileName()),
                   ReadThrough(r2, first, 80));
    CTannerFcBoardConfigDatFile r3;
    EXPECT_FAILURE(14, "Invalid FC Board Config data (2)" + InFile(r3.FileName()),
                   ReadThrough(r3, first + TannerChunk(kTannerFcBoardConfigSignature1, 20, 'b'), 0x20000));
    // The region has room for more, but the table in flash is 64 KiB: a chunk reaching past it
    // would be written and then never be valid.
    const uint32_t pastTable = (kTannerFcBoardConfigSize - 80) / 4 + 1;
    CTannerFcBoardConfigDatFile r4;
    EXPECT_FAILURE(
        14, "Invalid FC Board Config data (2)" + InFile(r4.FileName()),
        ReadThrough(r4, first + TannerChunk(kTannerFcBoardConfigSignature2, pastTable, 'b'), 0x20000));
    CTannerFcBoardConfigDatFile r5;
    EXPECT_FAILURE(
        14, "Invalid FC Board Config data (1)" + InFile(r5.FileName()),
        ReadThrough(r5, TannerChunk(kTannerFcBoardConfigSignature1, pastTable + 20, 'a'), 0x20000));
    // The region is 0x20000 bytes, but the table in flash is checked over 65536: a second table
    // that ends past them is refused, one that ends at them is read and valid.
    const std::string head = TannerChunk(kTannerFcBoardConfigSignature1, 1152, 'a');
    CTannerFcBoardConfigDatFile r6;
    EXPECT_FAILURE(14, "Invalid FC Board Config data (2)" + InFile(r6.FileName()),
                   ReadThrough(r6, head + TannerChunk(kTannerFcBoardConfigSignature2, 15233, 'b'), 0x20000));
    CTannerFcBoardConfigDatFile whole;
    const std::string table =
        ReadThrough(whole, head + TannerChunk(kTannerFcBoardConfigSignature2, 15232, 'b'), 0x20000);
    ASSERT_EQ(table.size(), kTannerFcBoardConfigSize);
    EXPECT_TRUE(reinterpret_cast<const CTannerFcBoardConfig*>(table.data())->IsValid());
}
