/*
 * Unit tests for the dat-table reader and writers: lines of the form "name [0-maxh] = value" are
 * packed into a byte buffer, written back from numbers or a template, and checked by signature,
 * length and checksum. DatRead writes text to a scratch file and reads it through a plain
 * CHexDatFile. Failures are caught with CatchFailure or EXPECT_FAILURE and compared by return code
 * and message, while the per-line error text is captured from stdout. The factory tests switch the
 * adapter family in the global options under an OptionsGuard that restores them.
 */
#include "base/checksum.h"
#include "base/hex.h"
#include "base/hexdat.h"
#include "base/options.h"
#include "support/run.h"
#include "unit/base/expect_failure.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace {

// Copies the first n bytes of a buffer into a vector, so gtest can compare and print them as a
// whole.
std::vector<uint8_t> Bytes(const CBuffer& b, uint32_t n) {
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(b.get()),
                                reinterpret_cast<const uint8_t*>(b.get()) + n);
}

// Reads dat text through the generic reader into a buffer of `size` bytes.
struct DatRead {
    ScratchDir dir;
    CHexDatFile dat{0, DatType_Unknown};
    // Each call rewrites t.dat in the scratch directory and reads it into a buffer of size bytes;
    // failures raised by Read reach the caller, where CatchFailure collects them.
    void Read(const std::string& text, unsigned size) {
        dir.Write("t.dat", text);
        dat.Read(dir.File("t.dat").c_str(), size);
    }
};

struct OptionsGuard {
    // Snapshot taken when the guard is built; the destructor restores it even when a fatal
    // assertion ends the test early.
    COptions saved = options;
    ~OptionsGuard() { options = saved; }
};

} // namespace

TEST(HexDatRead, PacksFieldsInOrder) {
    // Field width comes from the bracket maximum: F takes 4 bits, FF takes 8, and 5 (binary 101)
    // takes 3. In the 3-bit case a, b and c take bits 0-2, 3-5 and 6-8, so byte 0 is 5 + 5×8 +
    // 1×64 = 0x6D and c's top bit lands in byte 1 as 0x01. DataSize counts that one whole byte
    // only. Values are read as hex, so "200" is 0x0200.
    struct Case {
        const char* text;
        std::vector<uint8_t> bytes; // the start of the buffer
        unsigned dataSize;
    } cases[] = {
        // two nibbles share byte 0 (first in bits 0-3), the byte field goes to byte 1
        {"A [0-Fh] = 3\nB [0-Fh] = A\nC [0-FFh] = 5C\n", {0xA3, 0x5C, 0}, 2},
        // a lone nibble leaves bits 4-7 clear; the byte field still starts a new byte
        {"A [0-Fh] = 3\nC [0-FFh] = 5C\n", {0x03, 0x5C, 0}, 2},
        // a field of maximum 0 stores nothing and only aligns; a partly filled last byte is not counted
        {"A [0-Fh] = F\nZ [0-0h] = 0\nB [0-3h] = 2\n", {0x0F, 0x02, 0}, 1},
        // multi-byte fields are little-endian; "0x" prefix accepted like bare digits
        {"Length   [0-FFFFh] = 200\nL2 [0-FFFFh] = 0x1234\n", {0x00, 0x02, 0x34, 0x12}, 4},
        // 3-bit fields straddle byte boundaries, filling from bit 0 upward
        {"a [0-5h] = 5\nb [0-5h] = 5\nc [0-5h] = 5\n", {0x6D, 0x01}, 1},
        // a 32-bit field after a nibble is aligned to the next byte
        {"n [0-Fh] = 1\nw [0-FFFFFFFFh] = DEADBEEF\n", {0x01, 0xEF, 0xBE, 0xAD, 0xDE}, 5},
        // blanks are optional around the brackets, dash and equals; trailing text is ignored
        {"T[0-FFh]=7\n  T  [ 0 - FFh ]  =  8   ; note\n\tF [1-1h] = 1 extra [x]\n", {0x07, 0x08, 0x01}, 2},
        // a lone nibble describes a field though it fills no whole byte
        {"; comment\nA [0-Fh] = 3\n", {0x03, 0}, 0},
    };
    for (const Case& c : cases) {
        DatRead r;
        // Every case reads into 8 bytes, so each table row only pins the start of the buffer,
        // including the zero bytes it lists after the fields.
        r.Read(c.text, 8);
        EXPECT_EQ(r.dat.DataSize(), c.dataSize) << c.text;
        EXPECT_EQ(Bytes(r.dat.Buffer(), c.bytes.size()), c.bytes) << c.text;
    }
}

TEST(HexDatRead, RejectsBadLinesWithTheirMessage) {
    // Each failure carries return code 8 and names the file and line, while the specific reason
    // goes to stdout. The echoed line loses its trailing blanks and newline, as in 'B [0-FFh] ='.
    // A missing name, a maximum without the h suffix, an empty value, a maximum beyond 32 bits,
    // and '=' before the brackets all count as unrecognised lines.
    struct Case {
        const char* text;
        unsigned size;
        int line;
        const char* error; // the line's own error text
    } cases[] = {
        {"B [0-FFh] = 100\n", 4, 1, "[ERROR] Value is too large on line(1): 'B [0-FFh] = 100'"},
        {"W [0-FFFFFFFFh] = 1FFFFFFFF\n", 4, 1,
         "[ERROR] Value is too large on line(1): 'W [0-FFFFFFFFh] = 1FFFFFFFF'"},
        {"B [0-FFh] = FF\nB [0-FFh] = FF\n", 1, 2,
         "[ERROR] Overflow encountered on line(2): 'B [0-FFh] = FF'"},
        // the nibble fits at bit 4 of the last byte, its fifth bit does not
        {"A [0-Fh] = 1\nB [0-1Fh] = 1\n", 1, 2, "[ERROR] Overflow encountered on line(2): 'B [0-1Fh] = 1'"},
        {"; c\nB [0-FFh] 12\n", 4, 2, "[ERROR] Line(2) is not an assignment: 'B [0-FFh] 12'"},
        {"[0-FFh] = 1\n", 4, 1, "[ERROR] Failed to recognize hex line (1): '[0-FFh] = 1'"},
        {"B [0-FF] = 1\n", 4, 1, "[ERROR] Failed to recognize hex line (1): 'B [0-FF] = 1'"},
        {"B [0-FFh] = \n", 4, 1, "[ERROR] Failed to recognize hex line (1): 'B [0-FFh] ='"},
        {"B [0-1FFFFFFFFh] = 1\n", 8, 1, "[ERROR] Failed to recognize hex line (1): 'B [0-1FFFFFFFFh] = 1'"},
        {"B = [0-FFh] 1\n", 4, 1, "[ERROR] Failed to recognize hex line (1): 'B = [0-FFh] 1'"},
    };
    for (const Case& c : cases) {
        DatRead r;
        // Capture starts before Read so that the per-line [ERROR] text is collected even though
        // Read fails.
        testing::internal::CaptureStdout();
        auto f = CatchFailure([&] { r.Read(c.text, c.size); });
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(f.has_value()) << c.text;
        EXPECT_EQ(f->m_retcode, 8);
        EXPECT_EQ(f->m_message,
                  "File: " + r.dir.File("t.dat") + "(" + std::to_string(c.line) + ") Parsing error");
        EXPECT_NE(out.find(c.error), std::string::npos) << out;
    }
}

TEST(HexDatRead, LineTooLongIsAFileError) {
    DatRead r;
    // Even a comment line fails once it is 302 characters long, with the same code 8 as a parsing
    // error.
    auto f = CatchFailure([&] { r.Read("; " + std::string(300, 'x') + "\nB [0-FFh] = 1\n", 4); });
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->m_retcode, 8);
}

TEST(HexDatChecksum, UpdateThenTestAndFailure) {
    DatRead r;
    // The twelve bytes are a at 0-1, b at 2-3, c at 4-7, d at 8-9 and ck at 10-11.
    r.Read("a [0-FFFFh] = 1234\nb [0-FFFFh] = 5678\nc [0-FFFFFFFFh] = 0\nd [0-FFFFh] = 0\nck [0-FFFFh] = 0\n",
           12);
    r.dat.UpdateChecksum(8, 0, 7, nCHECKSUM32, false); // a 32-bit field outside its range
    // Read as little-endian words, bytes 0-7 are 0x56781234 and 0, so the stored value is their
    // negation and the three sum to zero; it overwrites d and ck.
    EXPECT_EQ(LEndian4(r.dat.Buffer() + 8), 0u - 0x56781234u);
    r.dat.UpdateChecksum(10, 0, 11, nCHECKSUM16, false); // a 16-bit field inside its range
    // CalcChksum16 counts 16-bit words, so 6 covers all twelve bytes, including the checksum just
    // stored at 10.
    EXPECT_EQ(CalcChksum16(r.dat.Buffer(), 6), 0u);
    // The last argument is the checksum width in bytes: 2 selects the 16-bit check here, and width
    // 3 fails with code 99 below.
    r.dat.TestChecksum(10, 0, 11, 2);
    const uint16_t stored = LEndian2(r.dat.Buffer() + 10);
    r.dat.Buffer()[0] ^= 1; // 0x34 becomes 0x35: the sum is off by one
    char message[80];
    // The text, double space included, is matched exactly: "stored" is the word at offset 10, and
    // "calculated" is the sum over the corrupted range.
    snprintf(message, sizeof message, "Invalid checksum  stored: %08X   calculated: 00000001", stored);
    EXPECT_FAILURE(6, message, r.dat.TestChecksum(10, 0, 11, 2));
    EXPECT_FAILURE(99, "Invalid Checksum Size: 3", r.dat.TestChecksum(0, 0, 11, 3));
}

TEST(HexDatWriters, WriteFieldLinesThatReadBack) {
    ScratchDir dir;
    const char field[7] = {'A', 'B', 0, 0x44, 0x33, 0x22, 0x11};
    {
        CHexDatFile out(0, DatType_Unknown);
        out.Open(dir.File("w.dat").c_str(), "w");
        // Values print in uppercase hex without leading zeros, and the range follows from the bit
        // count: 16 gives FFFF, 32 gives FFFFFFFF.
        out.PutNumFieldHex("Version             ", 16, 0x12, true);
        out.PutNumFieldHex("Len", 32, 0xABCDEF01, true);
        // PutCharFieldAsNumbers splits the 7 bytes into byte fields numbered 1-3 and one 32-bit
        // field read little-endian, so 44 33 22 11 becomes 11223344.
        out.PutCharFieldAsNumbers("Name", 7, field, true);
        out.Close();
    }
    // The exact padding of each name is pinned here, so any change to the writers' name widths
    // shows up in this text.
    EXPECT_EQ(dir.Read("w.dat"), "Version                    [0-FFFFh] = 12\n"
                                 "Len        [0-FFFFFFFFh] = ABCDEF01\n"
                                 "Name  1     [0-FFh] = 41\n"
                                 "Name  2     [0-FFh] = 42\n"
                                 "Name  3     [0-FFh] = 0\n"
                                 "Name  4     [0-FFFFFFFFh] = 11223344\n");
    CHexDatFile in(0, DatType_Unknown);
    // Reading back into 13 bytes (2 + 4 + 7) must restore every byte; the NUL in field returns as
    // the 0 written for field 3.
    in.Read(dir.File("w.dat").c_str(), 13);
    EXPECT_EQ(in.DataSize(), 13u);
    EXPECT_EQ(LEndian2(in.Buffer()), 0x12);
    EXPECT_EQ(LEndian4(in.Buffer() + 2), 0xABCDEF01u);
    EXPECT_EQ(std::string(in.Buffer() + 6, 7), std::string(field, 7));

    CHexDatFile dec(0, DatType_Unknown);
    dec.Open(dir.File("d.dat").c_str(), "w");
    // PutNumFieldDec writes both the range and the value in decimal; PutCharField quotes the text
    // and shows each NUL as a space.
    dec.PutNumFieldDec("Count", 8, 200, false);
    dec.PutCharField("Serial", 4, "AB\0C");
    dec.Close();
    EXPECT_EQ(dir.Read("d.dat"), "Count            [0-255] = 200\n"
                                 "  Serial  [\"4 Characters\"] = \"AB C\"\n");
}

TEST(HexDatTemplate, SavedTableReadsBackIdentically) {
    ScratchDir dir;
    // Each template field takes its width from its bracket and its value from the image. Comments,
    // blank lines and indentation are copied unchanged.
    dir.Write("tmpl.dat", "; header comment\n"
                          "Signature  [0-FFFFFFFFh] = 0\n"
                          "\n"
                          "   ; indented comment kept as read\n"
                          "Flags [0-3h] = 0\n"
                          "Mode  [0-7h] = FF\n" // the template's own value is ignored, even too large
                          "Pad   [0-0h] = 0\n"
                          "Len   [0-FFFFh] = 0x55\n"
                          "Bytes [0-FFFFFFh] = 0\n");
    // Byte 4 is 0xB6 = 1011 0110: Flags takes bits 0-1 (binary 10 = 2) and Mode bits 2-4 (101 =
    // 5). Pad only aligns, so Len reads bytes 5-6 as 0x1234 and Bytes reads bytes 7-9
    // little-endian as 0xCCBBAA.
    const unsigned char image[10] = {0x4E, 0x47, 0x4B, 0x50, 0xB6, 0x34, 0x12, 0xAA, 0xBB, 0xCC};
    CHexDatTemplateFile t(dir.File("tmpl.dat").c_str());
    t.WriteFromTemplate(reinterpret_cast<const char*>(image), sizeof image, dir.File("out.dat").c_str());
    EXPECT_EQ(dir.Read("out.dat"), "; header comment\n"
                                   "Signature  [0-FFFFFFFFh] = 504B474E\n"
                                   "\n"
                                   "   ; indented comment kept as read\n"
                                   "Flags [0-3h] = 2\n"
                                   "Mode  [0-7h] = 5\n"
                                   "Pad   [0-0h] = 0\n"
                                   "Len   [0-FFFFh] = 1234\n"
                                   "Bytes [0-FFFFFFh] = CCBBAA\n");
    CHexDatFile back(0, DatType_Unknown);
    back.Read(dir.File("out.dat").c_str(), sizeof image);
    // bit 5 of byte 4 lies outside every template field
    std::vector<uint8_t> expected(image, image + sizeof image);
    // Only bits 0-4 of byte 4 belong to Flags and Mode, so the reread byte is 0xB6 & 0x1F = 0x16.
    expected[4] &= 0x1F;
    EXPECT_EQ(Bytes(back.Buffer(), sizeof image), expected);
}

TEST(HexDatTemplate, FieldBeyondTheRegionFailsAtThatLine) {
    ScratchDir dir;
    // A takes bytes 0-1, so B would need bytes 2-3 of a three-byte image and fails with code 14.
    // The message carries B's line number, 2.
    dir.Write("tmpl.dat", "A [0-FFFFh] = 0\nB [0-FFFFh] = 0\nC [0-FFh] = 0\n");
    const char image[3] = {1, 2, 3};
    CHexDatTemplateFile t(dir.File("tmpl.dat").c_str());
    testing::internal::CaptureStdout();
    auto f = CatchFailure([&] { t.WriteFromTemplate(image, sizeof image, dir.File("out.dat").c_str()); });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->m_retcode, 14);
    EXPECT_EQ(f->m_message, "Invalid line: 2  in file: " + dir.File("tmpl.dat"));
    EXPECT_NE(out.find("[ERROR] DAT template overflow encountered on line:  B [0-FFFFh] = 0"),
              std::string::npos);
    // Closes the template's output file before the test reads back what was written ahead of the
    // failure; A appears as 201, bytes 1 and 2 read little-endian.
    t.m_fout.Close();
    EXPECT_EQ(dir.Read("out.dat"), "A [0-FFFFh] = 201\n"); // the lines before the failure stay
}

namespace {

constexpr uint32_t kSig = kSignature_FJT_Tanner;

// A Tanner table of `words` 32-bit words with a valid header and trailing signature.
std::vector<char> TannerTable(uint32_t words, uint32_t length) {
    // Offsets used by the tests: the signature word at 0, a checksum word at 8 left zero, the
    // length in 32-bit words at 12, and a trailing signature in the last word that the length
    // covers.
    std::vector<char> t(words * 4, 0);
    PutLEndian4(t.data(), kSig);
    t[5] = 3, t[6] = 2, t[7] = 1;
    PutLEndian4(t.data() + 12, length);
    PutLEndian4(t.data() + 20, 0x1234);
    // The trailing signature is written only when the length points inside the table, so the cases
    // with length 0 or beyond the table have none.
    if (length >= 1 && length <= words) PutLEndian4(t.data() + 4 * (length - 1), kSig);
    return t;
}

} // namespace

TEST(TannerHeader, ChecksOfAnImageBuiltFromAFile) {
    OptionsGuard guard;
    // 0x40000001 words times 4 is 0x100000004, which wraps to 4 in 32 bits, yet the check must
    // still fail. TannerTable(8, 8) is 32 bytes, too short to hold the header.
    struct Case {
        const char* name;
        std::vector<char> table;
        bool ok;
    } cases[] = {
        {"valid", TannerTable(20, 20), true},
        {"table shorter than its length", TannerTable(20, 21), false},
        {"length 0", TannerTable(20, 0), false},
        {"length shorter than the header", TannerTable(20, 15), false},
        {"length overflowing when counted in bytes", TannerTable(20, 0x40000001), false},
        {"buffer shorter than a header", TannerTable(8, 8), false},
    };
    for (Case& c : cases)
        EXPECT_EQ(VerifyTannerDataHeader(c.table.data(), c.table.size(), kSig, DatType_FJT), c.ok) << c.name;

    auto wrongSig1 = TannerTable(20, 20);
    EXPECT_FALSE(VerifyTannerDataHeader(wrongSig1.data(), 80, kSig + 1, DatType_FJT));
    auto wrongSig2 = TannerTable(20, 20);
    // Byte 76 is the first byte of word 19, the trailing signature of a 20-word table.
    wrongSig2[76] = 0;
    EXPECT_FALSE(VerifyTannerDataHeader(wrongSig2.data(), 80, kSig, DatType_FJT));

    // A checksum already present: right is kept, wrong is refused unless /OVR, which zeroes it.
    auto good = TannerTable(20, 20);
    // The checksum at offset 8 covers all 80 bytes; a correct one passes and is left as it was.
    UpdateChecksum(good.data(), 8, 0, 79, nCHECKSUM32, false);
    const uint32_t goodSum = LEndian4(good.data() + 8);
    EXPECT_TRUE(VerifyTannerDataHeader(good.data(), 80, kSig, DatType_FJT));
    EXPECT_EQ(LEndian4(good.data() + 8), goodSum);

    auto bad = good;
    PutLEndian4(bad.data() + 8, goodSum + 1);
    // One capture spans both calls, so out holds the [ERROR] line from the refusal and the
    // [WARNING] line from the override pass.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(VerifyTannerDataHeader(bad.data(), 80, kSig, DatType_FJT));
    // OptionsGuard puts this flag back when the test ends.
    options.override = true;
    EXPECT_TRUE(VerifyTannerDataHeader(bad.data(), 80, kSig, DatType_FJT));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(LEndian4(bad.data() + 8), 0u);
    char line[64];
    snprintf(line, sizeof line, "[ERROR] File checksum %08X is invalid", goodSum + 1);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    snprintf(line, sizeof line, "[WARNING] File checksum %08X is invalid", goodSum + 1);
    EXPECT_NE(out.find(line), std::string::npos) << out;
}

TEST(TannerHeader, ChecksOfATableReadFromFlash) {
    // A length of 18 words is 72 bytes, two words short of the 80-byte table, and the checksum
    // covers exactly those 72 bytes.
    auto t = TannerTable(20, 18);
    UpdateChecksum(t.data(), 8, 0, 18 * 4 - 1, nCHECKSUM32, false);
    EXPECT_TRUE(VerifyTannerFlashData(t.data(), 80, kSig));
    EXPECT_FALSE(VerifyTannerFlashData(t.data(), 18 * 4 - 1, kSig)); // length beyond the data
    auto unsummed = t;
    // Byte 30 lies inside the 72 summed bytes, so the stored checksum no longer matches and the
    // table is refused.
    unsummed[30] ^= 1;
    EXPECT_FALSE(VerifyTannerFlashData(unsummed.data(), 80, kSig));
    auto zero = TannerTable(20, 0);
    EXPECT_FALSE(VerifyTannerFlashData(zero.data(), 80, kSig));
    const std::vector<char> erased(80, static_cast<char>(0xFF));
    // Passing 0xFFFFFFFF as the expected signature makes the erased signature match, which leaves
    // the length as the only reason for refusal.
    EXPECT_FALSE(VerifyTannerFlashData(erased.data(), 80, 0xFFFFFFFF)); // length 0xFFFFFFFF
}

TEST(TannerHexDatFile, ReadFillsTheChecksumAndRejectsABadHeader) {
    OptionsGuard guard;
    ScratchDir dir;
    std::string text = "Signature [0-FFFFFFFFh] = 504B474E\n"
                       "Version   [0-FFFFFFFFh] = 01020300\n"
                       "Checksum  [0-FFFFFFFFh] = 0\n"
                       "Length    [0-FFFFFFFFh] = 12\n";
    // Four header words, twelve reserved words, a data word and the trailer make 18 words, which
    // is 0x48 bytes. Length is read as hex, so its 12 means 0x12 = 18 words.
    for (int i = 0; i < 12; i++)
        text += "Reserved  [0-FFFFFFFFh] = 0\n";
    text += "Data      [0-FFFFFFFFh] = CAFE\nTrailer [0-FFFFFFFFh] = 504B474E\n";
    dir.Write("fjt.dat", text);
    CTannerHexDatFile ok(kSig, DatType_FJT);
    // Read fills the zero checksum word at offset 8 so that the 0x12 words sum to zero.
    ok.Read(dir.File("fjt.dat").c_str(), 0x48);
    EXPECT_EQ(CalcChksum32(ok.Buffer(), 0x12), 0u);
    EXPECT_NE(LEndian4(ok.Buffer() + 8), 0u);

    // A single signature word gives no valid header, and Read fails with code 14.
    dir.Write("zero.dat", "Signature [0-FFFFFFFFh] = 504B474E\n");
    CTannerHexDatFile zero(kSig, DatType_FJT);
    EXPECT_FAILURE(14, "Invalid Data header in file: " + dir.File("zero.dat"),
                   zero.Read(dir.File("zero.dat").c_str(), 0x48));
}

TEST(VesnaHexDatFile, SignatureSizeAndChecksum) {
    ScratchDir dir;
    dir.Write("only_comments.dat", "; nothing\n\n");
    CVesnaHexDatFile empty(kSignature_FJT_Vesna, DatType_FJT);
    testing::internal::CaptureStdout();
    auto f = CatchFailure([&] { empty.Read(dir.File("only_comments.dat").c_str(), 8); });
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->m_retcode, 13); // describes no field
    EXPECT_EQ(f->m_message, "Invalid data size in file: " + dir.File("only_comments.dat"));

    // Two words are 8 bytes against the 12 requested; the shortfall is reported in hex as
    // 0x00000008.
    dir.Write("short.dat", "S [0-FFFFFFFFh] = 464A5400\nV [0-FFFFFFFFh] = 1\n");
    CVesnaHexDatFile shortTable(kSignature_FJT_Vesna, DatType_FJT);
    testing::internal::CaptureStdout();
    f = CatchFailure([&] { shortTable.Read(dir.File("short.dat").c_str(), 12); });
    out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(f.has_value());
    EXPECT_NE(out.find("[ERROR] Invalid data size: 0x00000008"), std::string::npos);

    dir.Write("full.dat", "S [0-FFFFFFFFh] = 464A5400\nV [0-FFFFFFFFh] = 1\nC [0-FFFFFFFFh] = 0\n");
    CVesnaHexDatFile full(kSignature_FJT_Vesna, DatType_FJT);
    full.Read(dir.File("full.dat").c_str(), 12);
    // The word at offset 8 becomes the negated sum of the others: 0x464A5400 + 1 + c = 0 gives c =
    // 0 - 0x464A5401.
    full.UpdateChecksum();
    EXPECT_EQ(CalcChksum32(full.Buffer(), 3), 0u);
    EXPECT_EQ(LEndian4(full.Buffer() + 8), 0u - 0x464A5401u);
}

TEST(HexDatFactories, ByAdapterFamily) {
    OptionsGuard guard;
    // current_option is the text quoted in the not-implemented failures below.
    current_option = "/FJL=x.dat";
    // The table handler and the FWA handler are chosen separately. TannerOnVesna gets a Tanner
    // table handler but a Vesna FWA handler, and only the Tanner family gets a Tanner FWA handler,
    // which carries the FWA Tanner signature. In each case the table handler keeps the requested
    // type and the FWA one reports DatType_FWA_Area.
    struct Case {
        EAdapterType family;
        bool vesna, tanner, fwaVesna, fwaTanner;
    } cases[] = {
        {eAdapter_Vesna, true, false, true, false},
        {eAdapter_TannerOnVesna, false, true, true, false},
        {eAdapter_Tanner, false, true, false, true},
    };
    for (const Case& c : cases) {
        options.adapterType = c.family;
        std::unique_ptr<CDatFile> d(CreateHexDatFileHandler(0x1234, DatType_FJT));
        EXPECT_EQ(dynamic_cast<CVesnaHexDatFile*>(d.get()) != nullptr, c.vesna);
        EXPECT_EQ(dynamic_cast<CTannerHexDatFile*>(d.get()) != nullptr, c.tanner);
        EXPECT_EQ(d->Type(), DatType_FJT);
        std::unique_ptr<CDatFile> w(CreateFwaFileHandler());
        EXPECT_EQ(dynamic_cast<CVesnaFWADatFile*>(w.get()) != nullptr, c.fwaVesna);
        auto* t = dynamic_cast<CTannerHexDatFile*>(w.get());
        EXPECT_EQ(t != nullptr, c.fwaTanner);
        if (t != nullptr) {
            EXPECT_EQ(t->signature, kSignature_FWA_Tanner);
        }
        EXPECT_EQ(w->Type(), DatType_FWA_Area);
    }
    // An adapter family with no handler makes both factories fail with code 3.
    options.adapterType = eAdapter_M8;
    EXPECT_FAILURE(3, "Option: /FJL=x.dat is not implemented", CreateHexDatFileHandler(0, DatType_FJT));
    EXPECT_FAILURE(3, "Option: /FJL=x.dat is not implemented", CreateFwaFileHandler());
    // A plain CHexDatFile supports neither checksum update nor Update; both calls fail with code
    // 99.
    CHexDatFile plain(0, DatType_Unknown);
    EXPECT_FAILURE(99, "UpdateChecksum is not defined for this file type", plain.UpdateChecksum());
    EXPECT_FAILURE(99, "Updated operation is not defined for this file type", plain.Update("x", 1));
}

TEST(HexDatFileType, DisplayNames) {
    // Types without a name of their own, including DatType_Maximum and an out-of-range 1000, fall
    // back to "Data Table".
    EXPECT_STREQ(GetHexDatFileTypeString(DatType_Unknown), "Data Table");
    EXPECT_STREQ(GetHexDatFileTypeString(DatType_FWA_Area), "FWA Preload Table");
    EXPECT_STREQ(GetHexDatFileTypeString(DatType_FLT), "Flash Layout Table");
    EXPECT_STREQ(GetHexDatFileTypeString(DatType_FCoE_NVRAM), "FCoE NVRAM");
    EXPECT_STREQ(GetHexDatFileTypeString(DatType_User_Info), "User Info");
    EXPECT_STREQ(GetHexDatFileTypeString(DatType_Maximum), "Data Table");
    EXPECT_STREQ(GetHexDatFileTypeString(1000), "Data Table");
}
