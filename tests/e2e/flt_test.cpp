// The flash layout table commands against the emulator: /FLL loads the table region from a dat
// file, /FLS prints it or saves it as .DAT or .BIN, /FLC compares it with a dat file.
#include "support/output.h"
#include "support/sim.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Tests read back the 4 KiB from this offset, and the fixture's 0x1C entry starts at the same
// address.
constexpr uint32_t kFltOffset = 0x3F1000; // the FLT region of every family's layout
constexpr uint32_t kFltSize = 0x1000;

// One table entry; the end address is never stored here and is derived as begin + size - 1.
struct Row {
    uint8_t code, attribute;
    uint32_t size, begin;
};

// A short table: three regions, All Regions, End.
const std::vector<Row> kRows = {{0xCE, 0, 0x10000, 0},
                                {0x01, 2, 0x80000, 0x900000},
                                {0x1C, 0, 0x1000, 0x3F1000},
                                {0xFF, 0, 0x1000000, 0},
                                {0x00, 0, 0, 0}};

// Writes the low `bytes` bytes of v little-endian at `at`, so Put(s, 4, 0x1234, 2) gives 34 12;
// operator[] does no bounds check, so s must already be long enough.
void Put(std::string& s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// 16 bytes per row minus 8; for the five rows of kRows that is 80 - 8 = 72 = 0x48, the length /FLS
// prints.
uint16_t Length(const std::vector<Row>& rows) {
    return static_cast<uint16_t>(16 * rows.size() - 8);
}

// The binary table of the rows with its checksum: length + 16 bytes.
std::string Image(const std::vector<Row>& rows) {
    // An 8-byte header plus 16 bytes per row: 0x48 + 16 = 88 bytes for kRows.
    std::string img(Length(rows) + 16, '\0');
    // Version at 0 and length at 2; the checksum at 4 stays zero until the sum is taken, and the
    // reserved word at 6 stays zero.
    Put(img, 0, 1, 2);
    Put(img, 2, Length(rows), 2);
    for (size_t i = 0; i < rows.size(); i++) {
        const size_t at = 8 + 16 * i;
        // Bytes +1 and +3 stay zero, matching the two R fields of the dat text.
        Put(img, at, rows[i].code, 1);
        Put(img, at + 2, rows[i].attribute, 1);
        Put(img, at + 4, rows[i].size, 4);
        Put(img, at + 8, rows[i].begin, 4);
        // A code 0 row keeps a zero end; row 1 gets 0x900000 + 0x80000 - 1 = 0x97FFFF.
        Put(img, at + 12, rows[i].code == 0 ? 0 : rows[i].begin + rows[i].size - 1, 4);
    }
    // Sums little-endian 16-bit words, wrapping mod 65536; the size is always even, so img[i + 1]
    // stays in range.
    uint16_t sum = 0;
    for (size_t i = 0; i < img.size(); i += 2)
        sum += static_cast<uint8_t>(img[i]) | static_cast<uint8_t>(img[i + 1]) << 8;
    // Makes the words of the whole table sum to zero mod 65536; a sum of 0 gives 0x10000, which
    // the cast turns into 0.
    Put(img, 4, static_cast<uint16_t>(0x10000 - sum), 2);
    return img;
}

// The same table as dat text, with the given value in its checksum field.
std::string DatText(const std::vector<Row>& rows, uint16_t checksum) {
    // snprintf truncates any block longer than this buffer.
    char buf[256];
    std::string t = "; layout table\n";
    // The tests write 0 or 0x1234 here and still expect loads and compares to succeed, so the
    // program must work out its own checksum rather than use this field.
    snprintf(buf, sizeof buf,
             "Version [0-FFFFh] = 1\nLength [0-FFFFh] = %X\nChecksum [0-FFFFh] = %X\n"
             "Reserved [0-FFFFh] = 0\n",
             Length(rows), checksum);
    t += buf;
    // Each row is a block that starts with a blank line, which the short-file test relies on when
    // it cuts at the last "\nCode".
    for (const Row& r : rows) {
        snprintf(buf, sizeof buf,
                 "\nCode [0-FFh] = %X\nR [0-FFh] = 0\nAttr [0-FFh] = %X\nR [0-FFh] = 0\n"
                 "Size [0-FFFFFFFFh] = %X\nBegin [0-FFFFFFFFh] = %X\nEnd [0-FFFFFFFFh] = %X\n",
                 r.code, r.attribute, r.size, r.begin, r.code == 0 ? 0 : r.begin + r.size - 1);
        t += buf;
    }
    return t;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Each test gets a fresh emulator with one adapter and a flt.dat whose checksum field is 0.
class FltTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
        card = &sim.AddTanner();
        sim.Dir().Write("flt.dat", DatText(kRows, 0));
    }
    RunResult Tarn(const std::string& command) { return sim.Tarn({"0", "/TNR", command}); }
    // The whole 4 KiB region, including the bytes past the table.
    std::string Region() const { return card->ReadFlash(kFltOffset, kFltSize); }

    Sim sim;
    SimAdapter* card = nullptr;
};

// None of the three commands may write a save file when the checksum check fails.
TEST_F(FltTest, ErasedFlashHasNoValidTable) {
    for (const char* command : {"/FLS", "/FLS=out.dat", "/FLC=flt.dat"}) {
        RunResult r = Tarn(command);
        EXPECT_EQ(r.exitCode, 6) << command << "\n" << r.out;
        EXPECT_TRUE(Contains(r.out, "[ERROR] FLT checksum in flash is invalid")) << r.out;
    }
    EXPECT_FALSE(sim.Dir().Exists("out.dat"));
}

TEST_F(FltTest, LoadWritesTheTableAndKeepsTheRestOfTheRegion) {
    // The 0xAA fill shows which bytes the load writes: 88 table bytes, 8 zeros, and the rest left
    // alone.
    card->WriteFlash(kFltOffset, std::string(kFltSize, '\xAA'));
    RunResult r = Tarn("/FLL=flt.dat");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Loading Flash Layout Table ... Loading Flash Layout Table Successful."))
        << r.out;
    const std::string region = Region();
    const std::string image = Image(kRows);
    // the table, 8 zero bytes after the fields, then the region's old contents
    EXPECT_EQ(region.substr(0, image.size()), image);
    EXPECT_EQ(region.substr(image.size(), 8), std::string(8, '\0'));
    EXPECT_EQ(region.substr(image.size() + 8), std::string(kFltSize - image.size() - 8, '\xAA'));
}

TEST_F(FltTest, FileShortOfItsLengthLoadsEveryByteTheChecksumCovers) {
    // The file leaves out its End entry, its length still counts it: the checksum covers 8 bytes
    // past the fields and the 8 zero bytes after them, which must be written as zeros too.
    std::string text = DatText(kRows, 0);
    // rfind finds the End entry's block, and the +1 keeps the newline before it; the Length line
    // still says 0x48.
    text.resize(text.rfind("\nCode") + 1);
    sim.Dir().Write("short.dat", text);
    card->WriteFlash(kFltOffset, std::string(kFltSize, '\xAA'));
    RunResult r = Tarn("/FLL=short.dat");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string image = Image(kRows); // its End entry is all zeros
    // Here only 88 bytes are written, so the 0xAA starts right after the image, unlike the
    // full-file load.
    EXPECT_EQ(Region(), image + std::string(kFltSize - image.size(), '\xAA'));
    for (const char* command : {"/FLC=short.dat", "/FLS=saved.dat"}) {
        r = Tarn(command);
        EXPECT_EQ(r.exitCode, 0) << command << "\n" << r.out;
    }
}

TEST_F(FltTest, FileWithoutEntriesIsRefusedBeforeAnythingIsWritten) {
    sim.Dir().Write("empty.dat", "");
    sim.Dir().Write("comments.dat", "; layout table\n\n;   nothing else\n");
    sim.Dir().Write("header.dat", "Version [0-FFFFh] = 1\nLength [0-FFFFh] = 8\nChecksum [0-FFFFh] = 0\n"
                                  "Reserved [0-FFFFh] = 0\n"); // a header alone
    // A valid table is loaded first, so any write by a refused command would show up as a change
    // to the region.
    ASSERT_EQ(Tarn("/FLL=flt.dat").exitCode, 0);
    const std::string before = Region();
    // /dev/null is an empty file that exists, so it goes through the same size check as empty.dat.
    for (const std::string name : {"empty.dat", "comments.dat", "header.dat", "/dev/null"}) {
        for (const std::string command : {"/FLL=", "/FLC="}) {
            RunResult r = Tarn(command + name);
            EXPECT_EQ(r.exitCode, 13) << command << name << "\n" << r.out;
            EXPECT_TRUE(Contains(r.out, "[ERROR] Invalid data size in file: " + name)) << r.out;
            EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u) << command << name << " wrote a sector";
        }
    }
    EXPECT_EQ(Region(), before);
    // The region still passes the checksum check after all eight refused commands.
    EXPECT_EQ(Tarn("/FLS").exitCode, 0) << "the table in flash is still valid";
}

TEST_F(FltTest, PrintsTheTableOfFlash) {
    // The image goes straight into flash, so printing does not depend on /FLL.
    card->WriteFlash(kFltOffset, Image(kRows));
    RunResult r = Tarn("/FLS");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto lines = Lines(r.out);
    auto title = std::find(lines.begin(), lines.end(), "Flash Layout Table");
    ASSERT_NE(title, lines.end()) << r.out;
    ASSERT_GE(lines.end() - title, 2 + static_cast<long>(kRows.size()));
    const std::string image = Image(kRows);
    char header[64];
    // The checksum prints high byte first, so image[5] comes before image[4].
    snprintf(header, sizeof header, "0x0001  0x0048  0x%02X%02X  0x0000", static_cast<uint8_t>(image[5]),
             static_cast<uint8_t>(image[4]));
    EXPECT_EQ(title[1], header);
    EXPECT_EQ(title[2], "0xCE  0x00  0x00010000  0x00000000  0x0000FFFF");
    EXPECT_EQ(title[3], "0x01  0x02  0x00080000  0x00900000  0x0097FFFF");
    EXPECT_EQ(title[5], "0xFF  0x00  0x01000000  0x00000000  0x00FFFFFF");
    EXPECT_EQ(title[6], "0x00  0x00  0x00000000  0x00000000  0x00000000");
    EXPECT_TRUE(Contains(title[7], "Successful.")) << title[7];
}

TEST_F(FltTest, SavedDatLoadsBackIntoTheSameTable) {
    card->WriteFlash(kFltOffset, Image(kRows));
    RunResult r = Tarn("/FLS=saved.DAT");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string before = Region();
    const std::string saved = sim.Dir().Read("saved.DAT");
    EXPECT_TRUE(Contains(saved, ";Document Description: FLT DATA for 47xx       \n")) << saved;
    EXPECT_TRUE(Contains(saved, ";   Flash Layout Table \n")) << saved;

    // With a zero fill, the 8 zero bytes after the table cannot be told apart from the fill, so
    // only the image part of `before` is compared.
    card->WriteFlash(kFltOffset, std::string(kFltSize, '\0'));
    r = Tarn("/FLL=saved.DAT");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Region(),
              before.substr(0, Image(kRows).size()) + std::string(kFltSize - Image(kRows).size(), '\0'));

    // the binary save is the whole region
    r = Tarn("/FLS:table.bin");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sim.Dir().Read("table.bin"), Region());
}

TEST_F(FltTest, SaveToAnotherFileTypeFailsAfterReadingFlash) {
    card->WriteFlash(kFltOffset, Image(kRows));
    RunResult r = Tarn("/FLS=x.txt");
    EXPECT_EQ(r.exitCode, 7) << r.out;
    EXPECT_TRUE(Contains(r.out, "[ERROR] Unknown type of file: x.txt (allowed types .DAT or .BIN)")) << r.out;
    const auto trace = sim.Trace(0);
    // The read window shows offset 3F1000 and size 1000, both in hex, which proves flash was read
    // before the file type was refused.
    EXPECT_NE(std::find(trace.begin(), trace.end(), "ctl 1:3F1000:1000"), trace.end());
    EXPECT_FALSE(sim.Dir().Exists("x.txt"));
}

TEST_F(FltTest, CompareIgnoresTheFileChecksumAndReportsDifferences) {
    card->WriteFlash(kFltOffset, Image(kRows));
    // The 0x1234 in the file's checksum field must not cause a mismatch.
    sim.Dir().Write("wrong_sum.dat", DatText(kRows, 0x1234));
    RunResult r = Tarn("/FLC=wrong_sum.dat");
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Verifying Flash Layout Table ... Verifying Flash Layout Table Successful."))
        << r.out;

    std::vector<Row> other = kRows;
    // Row 1 starts at byte 24; size byte 30 (0x1E) goes from 08 to 04, and end byte 38 (0x26) goes
    // from 0x97FFFF to 0x93FFFF, that is 97 to 93.
    other[1].size = 0x40000; // one byte of the size (0x1E) and one of the end address (0x26)
    sim.Dir().Write("other.dat", DatText(other, 0));
    r = Tarn("/FLC=other.dat");
    EXPECT_EQ(r.exitCode, 5) << r.out;
    // The checksum word at offset 4 differs as well, and mismatches come in address order, so it
    // is reported first.
    EXPECT_TRUE(Contains(r.out, "Data Mismatch at ADDRESS: 003F1004")) << r.out; // the checksums differ too
    const auto lines = Lines(r.out);
    auto first =
        std::find_if(lines.begin(), lines.end(), [](auto& l) { return Contains(l, "Data Mismatch"); });
    // Makes sure first[1] and first[2] exist before they are read.
    ASSERT_LE(first + 3, lines.end()) << r.out;
    EXPECT_TRUE(Contains(first[1], "Data Mismatch at ADDRESS: 003F101E  FLASH: 08 FILE: 04")) << r.out;
    EXPECT_EQ(first[2], "Data Mismatch at ADDRESS: 003F1026  FLASH: 97 FILE: 93");
    EXPECT_TRUE(Contains(r.out, "[ERROR] Flash compare failed!")) << r.out;
}

TEST_F(FltTest, FactoryTableFixtureLoadsAndPrints) {
    const std::string fixture = std::string(SourceDir()) + "/tests/fixtures/dat/flt47xx.dat";
    ASSERT_EQ(Tarn("/FLL=" + fixture).exitCode, 0);
    RunResult r = Tarn("/FLS");
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto lines = Lines(r.out);
    auto title = std::find(lines.begin(), lines.end(), "Flash Layout Table");
    // Sixty-six entries: the length 16 * 66 - 8 = 1048 = 0x418 matches the header checked below.
    ASSERT_GE(lines.end() - title, 2 + 66);
    EXPECT_EQ(title[1].substr(0, 14), "0x0001  0x0418");
    // Entry 13 is the region these tests use, at kFltOffset with size kFltSize.
    EXPECT_EQ(title[2 + 13], "0x1C  0x00  0x00001000  0x003F1000  0x003F1FFF");
    EXPECT_EQ(title[2 + 65], "0x00  0x00  0x00000000  0x00000000  0x00000000");
    EXPECT_EQ(Tarn("/FLC=" + fixture).exitCode, 0);
}

} // namespace
