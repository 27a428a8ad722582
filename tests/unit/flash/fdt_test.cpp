/*
 * Tests CFlashDescriptor, the 128-byte flash descriptor record built from a flash manufacturer
 * byte and device id, and CFlashDescriptorFile, which saves that record as a dat or def file and
 * reads it back. Before each test, SetUp puts the Tanner family into the global options and
 * selects its embedded layout table into g_flt, and these tests rely on both. Raw and ByteString
 * build the strings the raw record bytes are compared against.
 */
#include "flash/fdt.h"

#include "base/checksum.h"
#include "base/options.h"
#include "flash/flt.h"
#include "support/run.h"
#include "unit/base/expect_failure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class FdtTest : public ::testing::Test {
protected:
    // The options and g_flt set here are not restored afterwards. A failing ASSERT in SetUp stops
    // the test before its body runs.
    void SetUp() override {
        options.adapterType = eAdapter_Tanner;
        ASSERT_TRUE(g_flt.SetEmbeddedTable(eAdapter_Tanner));
    }
    // kFdtSize is 128 bytes: the field offsets checked below end at 63, and a 65-byte reserved
    // tail follows.
    static std::string Raw(const CFlashDescriptor& fdt) { return std::string(fdt.Bytes(), kFdtSize); }
    // Each int is cast to char, so values above 0x7F keep their low 8 bits as one byte.
    static std::string ByteString(std::initializer_list<int> bytes) {
        std::string s;
        for (int b : bytes)
            s += static_cast<char>(b);
        return s;
    }
};

// The expected values of one part's record, compared field by field with the record the
// constructor builds.
struct PartCase {
    unsigned char manuf;
    unsigned short did;
    const char* model;
    uint32_t flash_size;
    uint8_t alt_erase_cmd;
    uint32_t alt_block_size;
    uint8_t write_disable_bits;
    uint8_t read_device_id_len;
    uint16_t read_timeout;
};

// Each record carries "KVID" at 0, "00" at 10 and the zero-padded model at 12..27. CalcChksum16
// counts 16-bit words, so its 64 words cover all 128 bytes, and their sum must be zero.
TEST_F(FdtTest, FillBuildsTheRecordOfEachKindOfPart) {
    const PartCase cases[] = {
        {0xEF, 0x4018, "W25Q128", 16384, 0x20, 0x1000, 0xBC, 2, 0},
        {0x01, 0x0214, "S25FL016A", 2048, 0, 0x1000, 0x9C, 2, 200},
        {0x20, 0xBA19, "N25Q256", 32768, 0x20, 0x40000, 0xDC, 3, 0},
        {0x20, 0x2015, "M25P16", 2048, 0, 0, 0x9C, 2, 0},
        {0x89, 0x8911, "INTELS33M16", 2048, 0x40, 0x1000, 0x9C, 2, 0},
        {0x1C, 0x3018, "EN25Q128", 16384, 0x20, 0x40000, 0xBC, 3, 0},
    };
    for (const PartCase& c : cases) {
        SCOPED_TRACE(c.model);
        // The manufacturer is passed as char, so codes above 0x7F go through the cast as they are
        // in real use.
        const CFlashDescriptor fdt(static_cast<char>(c.manuf), c.did);
        const char* b = fdt.Bytes();
        EXPECT_EQ(std::string(b, 4), "KVID");
        EXPECT_EQ(std::string(b + 12, 16), std::string(c.model) + std::string(16 - strlen(c.model), '\0'));
        EXPECT_EQ(std::string(b + 10, 2), "00");
        EXPECT_EQ(fdt.flash_manuf, c.manuf);
        EXPECT_EQ(fdt.flash_did, c.did);
        EXPECT_EQ(fdt.flash_size, c.flash_size);
        EXPECT_EQ(fdt.alt_erase_cmd, c.alt_erase_cmd);
        EXPECT_EQ(fdt.alt_block_size, c.alt_block_size);
        EXPECT_EQ(fdt.write_disable_bits, c.write_disable_bits);
        EXPECT_EQ(fdt.read_device_id_len, c.read_device_id_len);
        EXPECT_EQ(fdt.read_timeout, c.read_timeout);
        EXPECT_EQ(CalcChksum16(b, 64), 0);
        EXPECT_NE(fdt.flash_checksum, 0);
    }
}

// Bytes 8..9 are left out of the comparison because they hold the checksum. Multi-byte fields are
// little-endian: the device id 0x4018 is stored as 18 40, the flash size 0x4000 as 00 40 00 00,
// and the block size 0x10000 as 00 00 01 00.
TEST_F(FdtTest, RecordBytesAreLittleEndianAtTheirOffsets) {
    const CFlashDescriptor fdt(static_cast<char>(0xEF), 0x4018);
    const std::string raw = Raw(fdt);
    const std::string model = std::string("W25Q128") + std::string(9, '\0');
    const std::string fields = ByteString({
        0xEF, 0x00, 0x18, 0x40,                         // flash_manuf, flash_did
        0x01, 0xD8, 0x20, 0x06, 0x00, 0x01, 0x00, 0x9F, // flag and command opcodes
        0x00, 0x00, 0x01, 0x00,                         // block_size
        0x00, 0x10, 0x00, 0x00,                         // alt_block_size
        0x00, 0x40, 0x00, 0x00,                         // flash_size (KiB)
        0x00, 0x00, 0x00, 0x00,                         // write_enable_data
        0x00, 0xBC, 0x02, 0xC7, 0x00, 0x00, 0x00,       // readid_address_len .. protect_sector_cmd
    });
    // Version 1 and length 0x80 follow the signature, the length being the 128 bytes of the
    // record.
    EXPECT_EQ(raw.substr(0, 8), std::string("KVID") + ByteString({0x01, 0x00, 0x80, 0x00}));
    EXPECT_EQ(raw.substr(10, 18), "00" + model);
    EXPECT_EQ(raw.substr(28, 35), fields);
    EXPECT_EQ(raw.substr(63), std::string(65, '\0'));
}

// The failure (code 12) prints the manufacturer as two hex digits and the device id as five.
TEST_F(FdtTest, UnknownPartIsRefused) {
    EXPECT_FAILURE(12, "FDT for the flash part (AB,01234) not available",
                   CFlashDescriptor(static_cast<char>(0xAB), 0x1234));
    // A known device id under another maker is still unknown.
    EXPECT_FAILURE(12, "FDT for the flash part (C2,04018) not available",
                   CFlashDescriptor(static_cast<char>(0xC2), 0x4018));
}

TEST_F(FdtTest, ModelNameLookup) {
    EXPECT_STREQ(GetFlashPartModel(static_cast<char>(0xEF), 0x4018), "W25Q128");
    EXPECT_STREQ(GetFlashPartModel(static_cast<char>(0x89), 0x8911), "INTELS33M16");
    // An unknown pair returns "?" instead of failing.
    EXPECT_STREQ(GetFlashPartModel(static_cast<char>(0xFF), 0xFFFF), "?");
}

// The console text ends char arrays at their first zero, while the file text prints all their
// bytes, zeros included. Both forms have 29 lines.
TEST_F(FdtTest, DefinitionTextShowsZerosInFilesOnly) {
    const CFlashDescriptor fdt(static_cast<char>(0xEF), 0x4018);
    const std::vector<std::string> console = Lines(fdt.DefinitionText(false));
    ASSERT_EQ(console.size(), 29u);
    EXPECT_EQ(console[0], "Flash Descriptor Table");
    EXPECT_EQ(console[1], "");
    EXPECT_EQ(console[2], "flash_signature[4]   = \"KVID\"");
    EXPECT_EQ(console[3], "flash_version        = 0x0001");
    EXPECT_EQ(console[4], "flash_len            = 0x0080");
    EXPECT_EQ(console[6], "flash_unused[2]      = \"00\"");
    EXPECT_EQ(console[7], "flash_model[16]      = \"W25Q128\"");
    EXPECT_EQ(console[8], "flash_manuf          = 0x00EF");
    EXPECT_EQ(console[9], "flash_id             = 0x4018");
    EXPECT_EQ(console[18], "block_size           = 0x00010000");
    EXPECT_EQ(console[20], "flash_size           = 0x00004000");
    EXPECT_EQ(console[27], "protect_sector_cmd   = 0x00");
    EXPECT_EQ(console[28], "exp_reserved[65]     = \"\"");

    const std::vector<std::string> file = Lines(fdt.DefinitionText(true));
    ASSERT_EQ(file.size(), 29u);
    EXPECT_EQ(file[7], std::string("flash_model[16]      = \"W25Q128") + std::string(9, '\0') + "\"");
    EXPECT_EQ(file[28], "exp_reserved[65]     = \"" + std::string(65, '\0') + "\"");
}

TEST_F(FdtTest, DefinitionFileOfAnErasedRecord) {
    ScratchDir dir;
    // A default-built record, filled with 0xFF as erased flash reads.
    CFlashDescriptor fdt;
    memset(fdt.Bytes(), 0xFF, kFdtSize);
    fdt.SaveToDef(dir.File("erased.def").c_str());
    const std::string text = dir.Read("erased.def");
    // 0xFF bytes are printed as they are, both in numbers and inside the quoted signature.
    EXPECT_NE(text.find("flash_size           = 0xFFFFFFFF\n"), std::string::npos);
    EXPECT_NE(text.find("flash_signature[4]   = \"\xFF\xFF\xFF\xFF\"\n"), std::string::npos);

    CFlashDescriptor empty;
    // An empty record fails with code 12, and no file is left behind.
    EXPECT_FAILURE(12, "FDT is not populated", empty.SaveToDef(dir.File("empty.def").c_str()));
    EXPECT_FALSE(dir.Exists("empty.def"));
}

TEST_F(FdtTest, DatFileReadsBackIntoTheSameRecord) {
    ScratchDir dir;
    CFlashDescriptorFile saved;
    saved.Fill(0x20, 0xBA18);
    saved.exp_reserved[0] = 0x5A; // the odd byte before the words of the reserved tail
    saved.exp_reserved[64] = 0x33;
    saved.SaveToDat(dir.File("fdt.dat").c_str());

    CFlashDescriptorFile loaded;
    loaded.ReadData(dir.File("fdt.dat").c_str());
    // The whole 128 bytes must come back, including the odd reserved byte and the last one.
    EXPECT_EQ(Raw(loaded), Raw(saved));

    const std::vector<std::string> lines = Lines(dir.Read("fdt.dat"));
    ASSERT_GT(lines.size(), 15u);
    EXPECT_EQ(lines[0], ";Document number: xxxxxx  File name: FDTMC128.DAT                        ");
    EXPECT_EQ(lines[1], ";Document Description: FDT DATA for N25Q128       ");
    EXPECT_EQ(lines[12], "");
    EXPECT_EQ(lines[13], ";  Four ASCII bytes in reversed order.                                   ");
    EXPECT_EQ(lines[14].rfind("Signature  'KVID'     ", 0), 0u);
    // 4449564B is "KVID" read as a little-endian 32-bit number, which the file's comment calls the
    // four bytes in reversed order.
    EXPECT_NE(lines[14].find("= 4449564B"), std::string::npos);
}

TEST_F(FdtTest, DatFileAlwaysCarriesTheSignatureAndKeepsTheChecksum) {
    ScratchDir dir;
    CFlashDescriptorFile saved;
    memset(saved.Bytes(), 0xFF, kFdtSize); // erased flash
    saved.SaveToDat(dir.File("erased.dat").c_str());

    CFlashDescriptorFile loaded;
    loaded.ReadData(dir.File("erased.dat").c_str());
    std::string expected = Raw(saved);
    // The signature is written as "KVID" whatever the record holds, so only bytes 0..3 differ
    // after reading back.
    expected.replace(0, 4, "KVID");
    EXPECT_EQ(Raw(loaded), expected);
    // The stored checksum is kept as read, not recomputed.
    EXPECT_EQ(loaded.flash_checksum, 0xFFFF);

    CFlashDescriptorFile empty;
    EXPECT_FAILURE(12, "FDT is not populated", empty.SaveToDat(dir.File("empty.dat").c_str()));
}

TEST_F(FdtTest, DatFileOfAnotherSizeIsRefused) {
    ScratchDir dir;
    CFlashDescriptorFile saved;
    saved.Fill(0xEF, 0x4018);
    saved.SaveToDat(dir.File("fdt.dat").c_str());
    const std::string text = dir.Read("fdt.dat");
    // Cutting the text before the last exp_reserved line drops fields, while the extra line adds
    // one. Both fail the size check with code 13.
    dir.Write("short.dat", text.substr(0, text.rfind("exp_reserved")));
    dir.Write("long.dat", text + "extra  [0-FFh] = 1\n");
    for (const char* name : {"short.dat", "long.dat"}) {
        CFlashDescriptorFile loaded;
        const std::string path = dir.File(name);
        EXPECT_FAILURE(13, "Invalid data size in file: " + path + " ", loaded.ReadData(path.c_str()));
    }
}

} // namespace
