// The VPD text file, the 512-byte block it packs into, and the checks over a block.
#include "identity/vpd.h"

#include "base/checksum.h"
#include "base/options.h"
#include "identity/scanned_text.h"
#include "support/run.h"
#include "support/vpd.h"
#include "unit/base/expect_failure.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Parsing reads and writes global state (the scanned-text list, the list of accepted values and
// g_revision), so each test starts and ends with all three reset.
class Vpd : public ::testing::Test {
protected:
    void SetUp() override {
        g_scanned_vpds.Clear();
        g_scanned_text.Clear();
        // Value-initialised, so the revision forms read zeros unless a test sets them.
        g_revision = {};
    }
    void TearDown() override {
        options = m_saved;
        g_scanned_vpds.Clear();
        g_scanned_text.Clear();
        g_revision = {};
        if (m_stdinReplaced) {
            ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
        }
    }
    std::string File(const std::string& text, const std::string& name = "vpd.txt") {
        m_dir.Write(name, text);
        return m_dir.File(name);
    }
    // Parses the text and returns the packed block.
    std::string Packed(const std::string& text) {
        CVpdDataFile vpd;
        vpd.Parse(File(text).c_str());
        // Returns the full 512-byte buffer, so bytes past the VPD area are compared too.
        return std::string(vpd.buffer, kVpdBlockSize);
    }
    void FeedStdin(const std::string& text) {
        m_dir.Write("stdin.txt", text);
        ASSERT_NE(freopen(m_dir.File("stdin.txt").c_str(), "r", stdin), nullptr);
        m_stdinReplaced = true;
    }

    ScratchDir m_dir;
    COptions m_saved = options;
    bool m_stdinReplaced = false;
};

// Line layout: name, attribute in brackets, keyword in angle brackets, '=' and value; [I] marks
// the identifier, here with value "ACME".
const char* kId = "Card [I] <\"ID\"> = \"ACME\"\n";

} // namespace

TEST_F(Vpd, IdentifierAloneGetsTheChecksumKeywordAndEndTag) {
    CVpdDataFile vpd;
    vpd.Parse(File(std::string("; comment\n\n") + kId).c_str());
    const std::string block(vpd.buffer, kVpdBlockSize);
    // The identifier item and ACME, a read-only area holding only RV with its one checksum byte,
    // then the end tag; everything after is zero.
    std::string expected("\x82\x04\x00"
                         "ACME"
                         "\x90\x04\x00"
                         "RV\x01\x27\x78",
                         15);
    expected.resize(kVpdBlockSize, '\0');
    EXPECT_EQ(block, expected);
    // The identifier is held in str_id, not in the list, so the only entry is the RV added by the
    // parse.
    ASSERT_EQ(vpd.size(), 1u);
    EXPECT_STREQ(vpd[0].tagcode, "RV");
    // The checksum byte sits at offset 13: identifier header 3 + "ACME" 4 + area header 3 + "RV" 2
    // + length byte 1.
    EXPECT_EQ(vpd[0].value, std::string(1, block[13]));
    EXPECT_EQ(VpdCheckSum(block.data(), kVpdAreaSize), 0u);
    // The size estimate is the identifier length 4, a fixed 10, and 4 for RV, which is 18 against
    // the 15 bytes actually packed.
    EXPECT_EQ(vpd.GetTotalSize(), 4u + 10 + 4);
}

TEST_F(Vpd, ValueForms) {
    // Revision numbers read by the $MB and $RISC values below.
    g_revision.mb[0] = 3;
    g_revision.mb[1] = 10;
    g_revision.mb[2] = 7;
    g_revision.risc[0] = 9;
    g_revision.risc[1] = 1;
    g_revision.risc[2] = 100;
    const std::string ofmena("OFMENA\x02\x02\0\0\0\0\0\0\0\x02\0\x06\0\x01\0\x01\0\x02\0\x06\0\x02\0\0\0\0",
                             32);
    struct Case {
        const char* value;
        std::string bytes;
    } cases[] = {
        {"\"Part 7 \"", "Part 7 "},
        {"\"\"", ""},
        {".10", std::string(16, ' ')}, // hex count
        {".5", std::string(5, ' ')},
        {".100", std::string(256, ' ')},
        {"300", "\x2C"},
        {"0x1FF", "\xFF"},
        {"0X0a", "\x0A"},
        {"0x1234567890", "\x90"}, // the low 8 bits of numbers of any size
        {"4294967298", "\x02"},
        {"0", std::string(1, '\0')},
        {"%", "\xFF"},
        {"$MB", "031007"},
        {"$RISC", "009.001.100"},
        {"$EFI", "00.00"},
        {"$FFV", "FFV00.00.00"},
        {"$OFMENA02", ofmena},
        {"$NOPE", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CVpdDataFile vpd;
        // The identifier takes any value, including the 256 blanks a keyword cannot hold.
        vpd.Parse(File(std::string("Card [I] <\"ID\"> = ") + c.value + "\n").c_str());
        EXPECT_EQ(vpd.str_id, c.bytes);
        // A keyword's length byte cannot hold 256, so that value is only tried as the identifier.
        if (c.bytes.size() > 255) continue;
        // Extra blanks around the keyword and after '=' are accepted. Size 2 (V1 and RV) shows
        // that a second Parse replaces the object's previous contents instead of appending.
        vpd.Parse(File(std::string(kId) + "Name [r] < \"V1\" > =  " + c.value + "\n").c_str());
        ASSERT_EQ(vpd.size(), 2u);
        EXPECT_STREQ(vpd[0].tagcode, "V1");
        EXPECT_EQ(vpd[0].value, c.bytes);
        EXPECT_EQ(std::string(vpd.buffer, kVpdBlockSize), VpdBlock("ACME", {{"V1", c.bytes}}));
    }
}

TEST_F(Vpd, KeywordFormsAndAttributes) {
    // Attribute letters ignore case and blanks inside the brackets. An [X]-style line is dropped.
    // A numeric keyword, hex or decimal, becomes that byte followed by NUL. A repeated keyword is
    // kept in place rather than merged.
    const std::string block = Packed(std::string(kId) + "a [R] <\"PN\"> = \"1\"\n"
                                                        "b [ x ] <\"ZZ\"> = \"dropped\"\n"
                                                        "c [R] <0x41> = \"2\"\n"
                                                        "d [R] <66> = \"3\"\n"
                                                        "e [R] <\"PN\"> = \"dup\"\n");
    EXPECT_EQ(
        block,
        VpdBlock("ACME",
                 {{"PN", "1"}, {std::string("A\0", 2), "2"}, {std::string("B\0", 2), "3"}, {"PN", "dup"}}));
}

// A keyword beginning with a byte that the block walk reads as a tag (end 0x78, VPD-R 0x90, VPD-W
// 0x91) would pack into a block that reads back as something else, so its line is refused; on an
// identifier or ignored line the keyword is not written and is not refused.
TEST_F(Vpd, KeywordBeginningWithATagByteIsRefused) {
    struct Case {
        std::string text;
        std::string opcode;
        unsigned byte;
    } cases[] = {
        {std::string(kId) + "a [R] <\"xA\"> = \"1\"\n", "\"xA\"", 0x78},
        {std::string(kId) + "a [R] <0x78> = \"1\"\n", "0x78", 0x78},
        {std::string(kId) + "a [R] <144> = \"1\"\n", "144", 0x90},
        {std::string(kId) + "a [R] <0x91> = \"1\"\n", "0x91", 0x91},
        // found by fuzzing: the keyword packed, then read back as a VPD-W area header
        {std::string("C [I]<\"\xE6T\"> =$EF\na [R] <\"\x91"
                     "1\">=$3 \n"),
         "\"\x91"
         "1\"",
         0x91},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opcode);
        char byte[8];
        // Upper-case hex, matching the form in the refusal message.
        snprintf(byte, sizeof byte, "0x%02X", c.byte);
        const std::string path = File(c.text);
        EXPECT_FAILURE(14,
                       "VPD File: " + path + "(2) Invalid opcode '" + c.opcode +
                           "': a keyword may not begin with the tag byte " + byte + " ",
                       Packed(c.text));
    }
    // Tag bytes are allowed on the identifier and on an ignored line; 0x79 is not a tag byte and
    // packs as "y" with NUL.
    EXPECT_EQ(Packed("Card [I] <\"xA\"> = \"ACME\"\nb [X] <0x90> = \"1\"\nc [R] <0x79> = \"2\"\n"),
              VpdBlock("ACME", {{std::string("y\0", 2), "2"}}));
}

TEST_F(Vpd, ChecksumLineIsAcceptedOnlyLast) {
    // An RV line of 0 placed last is accepted and gives the same block as leaving it out, because
    // the checksum is computed during packing.
    const std::string block = Packed(std::string(kId) + "a [R] <\"PN\"> = \"1\"\nsum [R] <\"RV\"> = 0\n");
    EXPECT_EQ(block, VpdBlock("ACME", {{"PN", "1"}}));
    // RV before another keyword, or with a two-byte value, is refused with code 14 and the file
    // named.
    EXPECT_FAILURE(14, "VPD data not valid" + InFile(m_dir.File("vpd.txt")),
                   Packed(std::string(kId) + "sum [R] <\"RV\"> = 0\na [R] <\"PN\"> = \"1\"\n"));
    EXPECT_FAILURE(14, "VPD data not valid" + InFile(m_dir.File("vpd.txt")),
                   Packed(std::string(kId) + "sum [R] <\"RV\"> = \"12\"\n"));
}

TEST_F(Vpd, TextErrorsNameFileAndLine) {
    struct Case {
        std::string text;
        const char* error; // after "VPD File: <path>("
    } cases[] = {
        {"a [R] <\"PN\"> = \"1\"\n", "1) Product identifier has not yet been specified"},
        {"; nothing\n\n", "2) Product identifier has not yet been specified"},
        {std::string(kId) + "a [I] <\"PN\"> = \"1\"\n", "2) Product identifier has already been specified"},
        {std::string(kId) + "a [W] <\"PN\"> = \"1\"\n", "2) Attribute [W] is not supported"},
        {std::string(kId) + "a [Q] <\"PN\"> = \"1\"\n", "2) Attribute [Q] is unknown"},
        {std::string(kId) + "a [RR] <\"PN\"> = \"1\"\n", "2) Attribute [RR] is not valid"},
        {std::string(kId) + "a [ ] <\"PN\"> = \"1\"\n", "2) Attribute [] is not valid"},
        {"[I] <\"ID\"> = \"1\"\n", "1) parsing error after component 0"},
        {"a [] <\"ID\"> = \"1\"\n", "1) parsing error after component 1"},
        {"a [I <\"ID\"> = \"1\"\n", "1) parsing error after component 2"},
        {"a [I] \"ID\" = \"1\"\n", "1) parsing error after component 2"},
        {"a [I] <\"ID\"> \"1\"\n", "1) parsing error after component 3"},
        {"a [I] <\"ID\"> =\n", "1) parsing error after component 3"},
        {std::string(kId) + "a [R] <PN> = \"1\"\n", "2) Invalid opcode 'PN' "},
        {std::string(kId) + "a [R] <\"PNX\"> = \"1\"\n", "2) Invalid opcode '\"PNX\"' "},
        {std::string(kId) + "a [R] <256> = \"1\"\n", "2) Invalid opcode '256' "},
        {std::string(kId) + "a [R] <0x100> = \"1\"\n", "2) Invalid opcode '0x100' "},
        {std::string(kId) + "a [R] <\"PN\"> = \"open\n", "2) Invalid value '\"open' "},
        {std::string(kId) + "a [R] <\"PN\"> = abc\n", "2) Invalid value 'abc' "},
        {std::string(kId) + "a [R] <\"PN\"> = 12x\n", "2) Invalid value '12x' "},
        {std::string(kId) + "a [R] <\"PN\"> = 0x\n", "2) Invalid value '0x' "},
        {std::string(kId) + "a [R] <\"PN\"> = %1\n", "2) Invalid value '%1' "},
        {std::string(kId) + "a [R] <\"PN\"> = .101\n", "2) Invalid value '.101' "},
        {std::string(kId) + "a [R] <\"PN\"> = .\n", "2) Invalid value '.' "},
        {std::string(kId) + "a [R] <\"PN\"> = .100\n",
         "2) Value of keyword '\"PN\"' is 256 bytes long, more than 255"},
        // The value of an ignored line is still evaluated.
        {std::string(kId) + "a [X] <\"PN\"> = bad\n", "2) Invalid value 'bad' "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = File(c.text);
        EXPECT_FAILURE(14, "VPD File: " + path + "(" + c.error, Packed(c.text));
    }
}

TEST_F(Vpd, DataTooLongForTheArea) {
    // The largest list that fits: size estimate 4 + 10 + 258 + 220 + 4 ("RV") = 496.
    const std::string fits = std::string(kId) + "a [R] <\"V1\"> = .FF\nb [R] <\"V2\"> = .D9\n";
    // Actual length 493 = identifier 3+4, area header 3, V1 3+255, V2 3+217, RV 3+1, end tag 1,
    // which is 3 under the estimate of 496.
    const std::string block = Packed(fits);
    EXPECT_EQ(block, VpdBlock("ACME", {{"V1", std::string(255, ' ')}, {"V2", std::string(217, ' ')}}));
    EXPECT_EQ(VpdLength(block.data(), kVpdAreaSize), 493u);
    // One more blank (0xDA = 218) raises the estimate to 497, over 496, so the block is refused
    // although it would pack into 494 bytes.
    const std::string over = std::string(kId) + "a [R] <\"V1\"> = .FF\nb [R] <\"V2\"> = .DA\n";
    EXPECT_FAILURE(14, "VPD data not valid" + InFile(m_dir.File("vpd.txt")), Packed(over));
}

TEST_F(Vpd, ScannedValuesAreCheckedAndReused) {
    g_scanned_text.Parse(File("SN 0012\nPN  ab-7 \nEC X1\nV1 5\n", "scan.txt").c_str());
    // "*" takes the value listed under the keyword's tag. ":4<1,12>" adds a length of 4 and bounds
    // 1 to 12, ":\"aa-d\"" adds a pattern, and ":1" a length of 1. "ab-7 " is trimmed and
    // upper-cased to AB-7.
    const std::string block = Packed(std::string(kId) + "Serial [R] <\"SN\"> = *:4<1,12>\n"
                                                        "Part [R] <\"PN\"> = *:\"aa-d\"\n"
                                                        "Change [X] <\"EC\"> = *\n"
                                                        "Five [R] <\"V1\"> = *:1\n");
    EXPECT_EQ(block, VpdBlock("ACME", {{"SN", "0012"}, {"PN", "AB-7"}, {"V1", "5"}}));
    // The ignored EC line writes nothing to the block but still records its value as accepted.
    ASSERT_TRUE(g_scanned_vpds.HasTag("EC"));

    // Accepted values are reused unchanged, without their check and without the scanned file.
    g_scanned_text.Clear();
    // ":9" would refuse "0012"; it passes because a value already accepted is reused as it stands.
    EXPECT_EQ(Packed(std::string(kId) + "Serial [R] <\"SN\"> = *:9\n"), VpdBlock("ACME", {{"SN", "0012"}}));
}

TEST_F(Vpd, ScannedValueErrors) {
    g_scanned_text.Parse(File("SN 0013\nPN AB7\n", "scan.txt").c_str());
    struct Case {
        const char* line;
        const char* shown; // the value text in the message
    } cases[] = {
        {"Serial [R] <\"SN\"> = *:4<1,12>", "0013"}, // above the bound
        {"Serial [R] <\"SN\"> = *:3", "0013"},       // wrong length
        {"Part [R] <\"PN\"> = *:\"AA-d\"", "AB7"},   // pattern
        {"Part [R] <\"PN\"> = *x", "*x"},
        {"Part [R] <\"PN\"> = *:", "*:"},
        {"Part [R] <\"PN\"> = *:x3", "*:x3"},
        {"Part [R] <\"PN\"> = *:\"aa", "*:\"aa"},
        {"Part [R] <\"PN\"> = *:3<1>", "*:3<1>"},
        {"Part [R] <\"PN\"> = *:3<1,2>x", "*:3<1,2>x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string text = std::string(kId) + c.line + "\n";
        const std::string path = File(text);
        const std::string kw = std::string(c.line).find("SN") != std::string::npos ? "SN" : "PN";
        EXPECT_FAILURE(14, "VPD File: " + path + "(2)  Invalid input value '" + kw + "' : '" + c.shown + "' ",
                       Packed(text));
    }
    // A refused value is not recorded as accepted.
    EXPECT_FALSE(g_scanned_vpds.HasTag("SN"));
    EXPECT_FALSE(g_scanned_vpds.HasTag("PN"));
}

TEST_F(Vpd, MissingScannedValueIsAskedForOnce) {
    // "toolong" breaks the length of 3, and "k12" is upper-cased to K12.
    FeedStdin("toolong\nk12\n");
    const std::string text = std::string(kId) + "Serial [R] <\"SN\"> = *:3\n";
    EXPECT_EQ(Packed(text), VpdBlock("ACME", {{"SN", "K12"}}));
    // The second Parse must take K12 from the accepted list, since any prompt now meets end of
    // input and throws.
    FeedStdin(""); // a second prompt would end the command
    EXPECT_EQ(Packed(text), VpdBlock("ACME", {{"SN", "K12"}}));
}

TEST_F(Vpd, UnpackRepacksToTheSameBlock) {
    const std::string text = std::string(kId) + "a [R] <\"PN\"> = \"KV-1\"\nb [R] <\"V1\"> = 0\n";
    const std::string block = Packed(text);
    CVpdDataFile vpd;
    // Unpack rebuilds str_id and the keyword list from the raw block, with RV kept as the third
    // entry.
    vpd.Unpack(block.data());
    EXPECT_EQ(vpd.str_id, "ACME");
    ASSERT_EQ(vpd.size(), 3u);
    EXPECT_EQ(vpd[1].value, std::string(1, '\0'));
    // A value that is not printable text is shown in hex; printable text is shown quoted.
    EXPECT_STREQ(vpd[1].ValueToPrint(), "hex: 00");
    EXPECT_STREQ(vpd[0].ValueToPrint(), "\"KV-1\"");
    char out[kVpdBlockSize];
    ASSERT_TRUE(vpd.Pack(out));
    EXPECT_EQ(std::string(out, kVpdBlockSize), block);

    CVpdDataFile parsed;
    parsed.Parse(File(text).c_str());
    // Compare holds in both directions between the parsed and the unpacked list.
    EXPECT_TRUE(parsed.Compare(vpd));
    EXPECT_TRUE(vpd.Compare(parsed));
}

TEST_F(Vpd, UnpackRefusesMalformedBlocks) {
    const std::string good = VpdBlock("ACME", {{"PN", "1"}});
    std::string notVpd = good;
    notVpd[0] = '\xFF';

    // A read-write area with a keyword after the checksum.
    std::string writable = good;
    // The search starts after the identifier header. The end tag and the seven zero bytes after it
    // are replaced by a read-write area holding V9, so RV is no longer last.
    const size_t end = good.find('\x78', 3);
    writable.replace(end, 8,
                     std::string("\x91\x04\x00"
                                 "V9\x01"
                                 "x\x78",
                                 8));

    std::string bigArea = good;
    bigArea[8] = '\xF0';
    bigArea[9] = '\x01'; // 0x1F0 = 496

    std::string longId = good;
    longId[1] = '\xEE';
    longId[2] = '\x01'; // 494 + 3 > 496

    std::string beyondArea = good;
    // Offset 12 is PN's length byte: identifier 3 + "ACME" 4 + area header 3 + "PN" 2.
    beyondArea[12] = '\x08'; // "PN" claims more than its area holds

    std::string noRv = good;
    noRv.replace(good.find("RV"), 2, "ZZ");

    // Two areas that together declare more than the block, filled with empty keywords: the walk
    // must stop at the end of the block and never read past it.
    const auto runaway = [](unsigned idLength, unsigned lastLength) {
        std::string b(kVpdBlockSize, '\0');
        b.replace(0, 3, std::string("\x82\x00\x00", 3));
        // The identifier length fills byte 1. Both area headers at 3 + idLength claim 0x1EF bytes,
        // far more than the block holds.
        b[1] = static_cast<char>(idLength);
        unsigned off = 3 + idLength;
        b.replace(off, 6, std::string("\x90\xEF\x01\x91\xEF\x01", 6));
        for (off += 6; off + 3 <= kVpdBlockSize; off += 3)
            b.replace(off, 3, std::string("V1\x00", 3));
        // If fewer than 3 bytes remain, a lone 'V' starts a keyword whose header does not fit.
        if (off < kVpdBlockSize) b[off] = 'V';
        // off - 1 is the length byte of the last whole "V1" triple. With idLength 2, triples start
        // at 11 and 501 = 167 * 3 ends exactly at 512. With idLength 1 they start at 10 and leave
        // byte 511 for the 'V'.
        b[off - 1] = static_cast<char>(lastLength);
        return b;
    };
    const std::string pastEnd = runaway(2, 0);   // the last keyword ends the block
    const std::string headerCut = runaway(1, 0); // the last keyword header is cut
    const std::string valueCut = runaway(2, 5);  // the last value is cut
    // The 8 bytes after PN's length byte, cut at the first NUL, which is how the message shows
    // them.
    const std::string beyondShown = std::string(good.substr(13, 8).c_str());

    struct Case {
        const std::string* block;
        int code;
        std::string error;
    } cases[] = {
        {&notVpd, 14, "FC VPD data invalid. First byte: 0xFF "},
        {&writable, 14, "VPD Tag \"RV\" is not the last "},
        {&bigArea, 99, "VPD area size is bigger than 496"},
        {&longId, 14, "VPD max size exceeded. Id string: size: 494: \"ACME\x90\x08\" "},
        {&beyondArea, 14, "VPD max size: 18 exceeded. Tag \"PN\"(8): \"" + beyondShown + "\" "},
        {&noRv, 14, "VPD Tag \"RV\" is not the last "},
        {&pastEnd, 14, "FC VPD data invalid. Item at offset 0x200 reaches past the 512-byte block"},
        {&headerCut, 14, "FC VPD data invalid. Item at offset 0x1FF reaches past the 512-byte block"},
        {&valueCut, 14, "VPD max size: 1001 exceeded. Tag \"V1\"(5): \"\" "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const std::vector<char> copy(c.block->begin(), c.block->end()); // exactly 512 bytes on the heap
        CVpdDataFile vpd;
        // The type string prefixes some of the messages ("FC VPD data invalid").
        snprintf(vpd.vpdTypeStr, sizeof vpd.vpdTypeStr, "FC");
        EXPECT_FAILURE(c.code, c.error, vpd.Unpack(copy.data()));
    }
}

TEST_F(Vpd, ChecksumOfABlock) {
    std::string b = VpdBlock("ACME", {{"PN", "1"}});
    EXPECT_TRUE(IsValidVpd(b.data(), kVpdAreaSize));
    EXPECT_EQ(VpdCheckSum(b.data(), kVpdAreaSize), 0u);
    // FindField returns null for a keyword absent from the area.
    EXPECT_NE(FindField(b.data(), kVpdAreaSize, "PN"), nullptr);
    EXPECT_EQ(FindField(b.data(), kVpdAreaSize, "SN"), nullptr);
    // Byte 4 lies inside "ACME", so the stored checksum no longer balances until PatchCheckSum
    // rewrites it.
    b[4] = 'Z';
    EXPECT_NE(VpdCheckSum(b.data(), kVpdAreaSize), 0u);
    ASSERT_TRUE(PatchCheckSum(b.data(), kVpdAreaSize));
    EXPECT_EQ(VpdCheckSum(b.data(), kVpdAreaSize), 0u);
    // No end tag within the area: never valid, never 0.
    std::string open = b;
    // The last byte of the VPD length is the end tag; zeroing it removes the tag.
    open[VpdLength(open.data(), kVpdAreaSize) - 1] = '\0';
    EXPECT_FALSE(IsValidVpd(open.data(), kVpdAreaSize));
    EXPECT_EQ(VpdCheckSum(open.data(), kVpdAreaSize), 1u);
    std::string erased(kVpdBlockSize, '\xFF');
    // Erased flash also sums to 1, while VpdLength throws because the first byte is not an
    // identifier tag.
    EXPECT_EQ(VpdCheckSum(erased.data(), kVpdAreaSize), 1u);
    EXPECT_FAILURE(14, "VpdLength(): VPD data invalid. First byte: 0xFF ",
                   VpdLength(erased.data(), kVpdAreaSize));
    // An area header cut by the end of the VPD area, whose first length byte happens to be the end
    // tag's value: there is no end tag, so the block is neither valid nor summed to zero.
    std::string cut(kVpdBlockSize, '\0');
    cut.replace(0, 3, "\x82\xEB\x01"); // a 491-byte identifier
    cut[494] = '\x90';
    cut[495] = '\x78';
    // Chosen so the bytes before the 0x78 sum to zero modulo 256. The 1 expected below therefore
    // comes from the missing end tag.
    cut[3] = static_cast<char>(-(0x82 + 0xEB + 0x01 + 0x90));
    // The header at 494 reads 0x78 and 0 as a length of 120, so the walk ends well past offset
    // 496.
    EXPECT_GT(VpdLength(cut.data(), kVpdAreaSize), kVpdAreaSize);
    EXPECT_FALSE(IsValidVpd(cut.data(), kVpdAreaSize));
    EXPECT_EQ(VpdCheckSum(cut.data(), kVpdAreaSize), 1u);
    // An area that fills the VPD area to its last byte, a value byte of 0x78, and no end tag.
    std::string full = VpdBlock("ACME", {{"V1", std::string(255, 'a')}, {"V2", std::string(225, 'b')}});
    // The area starts at 7 and its header ends at 10, so a length of 0x1E6 = 486 ends it exactly
    // at 496.
    full.replace(8, 2, "\xE6\x01"); // the area ends at 496, without "RV"
    full.replace(kVpdAreaSize, kVpdBlockSize - kVpdAreaSize, kVpdBlockSize - kVpdAreaSize, '\0');
    full[495] = '\x78';
    // Byte 20 lies inside V1's value. It is zeroed, then set so that bytes 0 through 494 sum to
    // zero.
    full[20] = 0;
    full[20] = static_cast<char>(-CalcChksum8(full.data(), 495));
    EXPECT_EQ(VpdLength(full.data(), kVpdAreaSize), kVpdAreaSize);
    EXPECT_FALSE(IsValidVpd(full.data(), kVpdAreaSize));
    EXPECT_EQ(VpdCheckSum(full.data(), kVpdAreaSize), 1u);
}

TEST_F(Vpd, SetValueReplacesOrInsertsBeforeTheChecksum) {
    CVpdDataFile vpd;
    vpd.Parse(File(std::string(kId) + "a [R] <\"PN\"> = \"1\"\n").c_str());
    ASSERT_TRUE(vpd.SetValue("V9", "030100"));
    // SetValue replaces an existing keyword in place and inserts a new one just before RV.
    ASSERT_TRUE(vpd.SetValue("PN", "2"));
    std::string v;
    ASSERT_TRUE(vpd.Find("V9", v));
    EXPECT_EQ(v, "030100");
    char out[kVpdBlockSize];
    ASSERT_TRUE(vpd.Pack(out));
    EXPECT_EQ(std::string(out, kVpdBlockSize), VpdBlock("ACME", {{"PN", "2"}, {"V9", "030100"}}));
    EXPECT_STREQ(vpd.back().tagcode, "RV");
    // Packing recomputes RV; the list's RV value equals the byte after RV's tag and length in the
    // packed block.
    EXPECT_EQ(vpd.back().value, std::string(1, FindField(out, kVpdAreaSize, "RV")[3]));

    // A new keyword must fit the area; a value must fit its length byte.
    ASSERT_TRUE(vpd.SetValue("V7", std::string(255, 'x')));
    // The room left is the area size minus the current estimate minus the 3 header bytes a new
    // keyword adds.
    const unsigned room = kVpdAreaSize - vpd.GetTotalSize() - 3;
    EXPECT_FALSE(vpd.SetValue("V8", std::string(room + 1, 'x')));
    // Replacing a value is limited by the one-byte length, not by the area.
    EXPECT_FALSE(vpd.SetValue("PN", std::string(256, 'x')));
    EXPECT_TRUE(vpd.SetValue("V8", std::string(room, 'x')));
    EXPECT_EQ(vpd.GetTotalSize(), kVpdAreaSize);
}

TEST_F(Vpd, CompareIsByKeyword) {
    const auto parse = [&](CVpdDataFile& vpd, const std::string& body) {
        vpd.Parse(File(std::string(kId) + body).c_str());
    };
    CVpdDataFile a, sameOtherOrder, otherValue, fewer, more;
    parse(a, "a [R] <\"PN\"> = \"1\"\nb [R] <\"SN\"> = \"2\"\n");
    parse(sameOtherOrder, "b [R] <\"SN\"> = \"2\"\na [R] <\"PN\"> = \"1\"\n");
    parse(otherValue, "a [R] <\"PN\"> = \"1\"\nb [R] <\"SN\"> = \"3\"\n");
    parse(fewer, "a [R] <\"PN\"> = \"1\"\n");
    parse(more, "a [R] <\"PN\"> = \"1\"\nb [R] <\"SN\"> = \"2\"\n");
    // An extra keyword, even with an empty value, makes the lists differ.
    more.insert(more.begin(), CVpdElt("V1", ""));
    // Order does not matter; a differing value or a differing set of keywords does.
    EXPECT_TRUE(a.Compare(sameOtherOrder));
    EXPECT_FALSE(a.Compare(otherValue));
    EXPECT_FALSE(a.Compare(fewer));
    EXPECT_FALSE(a.Compare(more));
}

TEST_F(Vpd, SaveToTextFileListsKeywordsBeforeTheChecksum) {
    CVpdDataFile vpd;
    vpd.Parse(File(std::string(kId) + "a [R] <\"PN\"> = \"K 1\"\nb [R] <\"V1\"> = 0x7\n").c_str());
    {
        CFile out(m_dir.File("vital.txt").c_str(), "wb");
        // Writes one "tag space quoted value" line per keyword with CRLF endings. The identifier
        // and RV are left out, and a non-printable byte such as 0x07 is written raw inside the
        // quotes.
        vpd.SaveToTextFile(out);
        // Closed inside this scope so the data is on disk before the file is read back.
        out.Close();
    }
    EXPECT_EQ(m_dir.Read("vital.txt"), "PN \"K 1\"\r\nV1 \"\x07\"\r\n");
}
