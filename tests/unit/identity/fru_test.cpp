/*
 * Checks CI2cTemplateFile, which compiles a text template into a binary FRU image. Each template
 * line gives a name, an opcode in angle brackets, a length in square brackets and a value. The Fru
 * fixture writes the template to a scratch file, adding a TYPE 1 line when none is present, and
 * compiles it against FakeAdapter, which supplies the NVRAM names, board MACs, multiboot region
 * and clock. It then returns the image or captures the CTarnFlashException with its code and
 * message. The global options and the scanned text lists are shared state, which the fixture
 * restores and clears around every test.
 */
#include "identity/fru.h"

#include "base/checksum.h"
#include "base/hex.h"
#include "base/options.h"
#include "identity/fru_dates.h"
#include "identity/scanned_text.h"
#include "support/run.h"
#include "support/timezone.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>

namespace {

// timegm reads the fields as UTC, so the result does not depend on the host's time zone. Seconds
// and the DST flag stay zero.
time_t Utc(int y, int mo, int d, int h = 0, int mi = 0) {
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    return timegm(&t);
}

// Each int is narrowed to char, so values up to 0xFF still produce the intended raw byte even
// where char is signed.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (const int b : bytes)
        s.push_back(static_cast<char>(b));
    return s;
}

// The adapter as a template sees it: NVRAM port names, board configuration MACs, the multiboot
// region and the clock, all set by the test.
class FakeAdapter : public CFruAdapterData {
public:
    bool HasAdapter() const override { return adapter; }
    // When options.MACaddr is still all zero bytes, it is filled from the scanned MAC1 entry. The
    // options keep that value, so later lines see the same base.
    void BaseMAC(unsigned char out[6]) override {
        if (IsMemByte(reinterpret_cast<const char*>(options.MACaddr), 0, 6))
            g_scanned_text.GetHexString(reinterpret_cast<char*>(options.MACaddr), 6, "MAC1", "MAC Address");
        memcpy(out, options.MACaddr, 6);
    }
    // Returning false means the port has no usable NVRAM name. Exactly 8 bytes are copied, so each
    // entry must hold at least 8.
    bool NvramWWPN(unsigned port, unsigned char out[8]) override {
        const auto it = nvram.find(port);
        if (it == nvram.end()) return false;
        memcpy(out, it->second.data(), 8);
        return true;
    }
    bool BoardConfigMAC(unsigned index, unsigned char out[6]) override {
        const auto it = board.find(index);
        if (it == board.end()) return false;
        memcpy(out, it->second.data(), 6);
        return true;
    }
    bool ReadMultibootVersion(IBM_MBI_Version_t& record) override {
        // The record is taken from the last sizeof record bytes of the region, so tests can place
        // filler before it. Without an adapter, or with a shorter region, nothing is read.
        if (!adapter || multiboot.size() < sizeof record) return false;
        memcpy(&record, multiboot.data() + multiboot.size() - sizeof record, sizeof record);
        return true;
    }
    // A fixed clock makes the current-time date codes reproducible.
    time_t Now() const override { return now; }

    bool adapter = false;
    std::map<unsigned, std::string> nvram; // 8 bytes each
    std::map<unsigned, std::string> board; // 6 bytes each
    std::string multiboot;
    time_t now = Utc(2026, 12, 13, 12, 0);
};

// Each test compiles a template in a scratch folder with clean run options, an empty scanned
// text list and local time in UTC.
class Fru : public ::testing::Test {
protected:
    // Clearing before each test keeps scanned values set by an earlier test out of this one.
    void SetUp() override { g_scanned_text.Clear(); }
    // Restores the options copied when the fixture was built, undoing the OEM, MAC, WWPN and
    // ignore settings that tests change.
    void TearDown() override {
        options = m_saved;
        g_scanned_text.Clear();
        g_scanned_vpds.Clear();
    }

    // Compiles the template text; a missing TYPE line makes the image 256 bytes (TYPE 1).
    std::string Compile(const std::string& text) {
        // Turning the exception into a test failure lets a test continue. The 1024-character
        // filler keeps the later substr calls in range, so they fail their comparisons instead of
        // throwing.
        try {
            return CompileOrThrow(text);
        } catch (const CTarnFlashException& e) {
            ADD_FAILURE() << "failed: " << e.m_message;
            return std::string(1024, '?');
        }
    }
    std::string CompileOrThrow(const std::string& text) {
        // A new compiler object is made for each call, so no state carries from one Compile to the
        // next.
        CI2cTemplateFile fru(m_adapter);
        fru.Compile(Write(text).c_str());
        return std::string(fru.Image(), fru.ImageSize());
    }
    std::optional<CTarnFlashException> Failure(const std::string& text) {
        try {
            CompileOrThrow(text);
        } catch (const CTarnFlashException& e) {
            return e;
        }
        return std::nullopt;
    }
    // The message of a failing line of the template.
    std::string Msg(int line, const std::string& text) const {
        // The path and line in parentheses are how the compiler tags each line error. A line
        // number counts the added TYPE line, if any.
        return "I2C File: " + m_dir.File("t.fru") + "(" + std::to_string(line) + ") " + text;
    }
    std::string Write(const std::string& text) {
        const std::string body =
            text.find("<TYPE>") == std::string::npos ? "type <TYPE> [0] = \"1\"\n" + text : text;
        m_dir.Write("t.fru", body);
        return m_dir.File("t.fru");
    }
    void Scanned(const char* tag, const char* value) { g_scanned_text.SetString(tag, value); }
    void ExpectFailure(const std::string& text, int code, const std::string& message) {
        SCOPED_TRACE(text);
        // ASSERT_TRUE returns from this helper when nothing was thrown, so f is never dereferenced
        // empty.
        const auto f = Failure(text);
        ASSERT_TRUE(f.has_value()) << "no failure";
        EXPECT_EQ(f->m_retcode, code);
        EXPECT_EQ(f->m_message, message);
    }

    CUtcZone m_utc;
    ScratchDir m_dir;
    FakeAdapter m_adapter;
    // Copied at fixture construction, before the test body changes anything.
    COptions m_saved = options;
};

// An IBM label: part number 3..9, header revision 10..15 (13..15 a plain date code 2025-12-18),
// serial 16..21 (16..18 a label date code 2025-12-18).
constexpr const char* kIbmCssn = "11S49Y7949ZJ15CI5CJ001";
// A Dell label: 0..1 country, 2..7 part, 8..19 serial, 20..22 revision.
constexpr const char* kDellCssn = "CN0K2N3M747180BM0012A01";

} // namespace

TEST_F(Fru, LiteralFieldsLandAtTheirOffsets) {
    // Values without a prefix are read as hex digit pairs, and 0d marks decimal, so 1234 gives
    // 0x12 0x34 and 0d200 gives 200. FILL repeats one byte over the length, and HEX accepts mixed
    // case. The OFFS line moves the write position to 0x20 and its two bytes stay zero, so g lands
    // at 0x22. The OEMT and ADDR lines have length 0, so j follows directly at 0x23.
    const std::string image = Compile("; literal data\n"
                                      "\n"
                                      "a <data> [2] = 1234   ; two bytes\n"
                                      "b <DATA> [1] = 0d200\n"
                                      "c <FILL> [3] = 0d255\n"
                                      "d <HEX>  [3] = a1B2c3\n"
                                      "e <CHAR> [5] = \"Tarn \"\n"
                                      "f <OFFS> [2] = 000020\n"
                                      "g <DATA> [1] = 0x7\n"
                                      "h <OEMT> [0] = \"acme\"\n"
                                      "i <ADDR> [0] = \"A0\"\n"
                                      "j <UUID> [16] = 00112233445566778899AABBCCDDEEFF\n");
    // There is no TYPE line, so Write adds TYPE 1, giving 256 bytes.
    ASSERT_EQ(image.size(), 256u);
    EXPECT_EQ(image.substr(0, 14), Bytes({0x12, 0x34, 200, 0xFF, 0xFF, 0xFF, 0xA1, 0xB2, 0xC3}) + "Tarn ");
    EXPECT_EQ(image.substr(14, 0x22 - 14), std::string(0x22 - 14, '\0')); // bytes no line writes
    EXPECT_EQ(image[0x22], 7);
    EXPECT_EQ(image.substr(0x23, 16), Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA,
                                             0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
}

TEST_F(Fru, TypeCodesSetTheImageSize) {
    const struct {
        const char* type;
        uint32_t size;
    } cases[] = {{"1", 256},   {"2", 4096}, {"3", 8192}, {"4", 512},
                 {"5", 65536}, {"6", 0},    {"7", 4096}, {"8", 16384}};
    for (const auto& c : cases)
        EXPECT_EQ(CompileOrThrow(std::string("t <TYPE> [0] = \"") + c.type + "\"\n").size(), c.size)
            << c.type;
}

TEST_F(Fru, RefusesMalformedLinesNamingTemplateAndLine) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"x DATA [1] = 12", "parsing error"},
        {"x <DATA> [1] =", "parsing error"},
        {"<DATA> [1] = 12", "parsing error"},
        {"x <DATE> [1] = 12", "Invalid opcode 'DATE' "},
        {"x <DATA> [1a] = 12", "Invalid length parameter '1a' "},
        {"x <DATA> [5] = 12", "Invalid value length '5' "},
        {"x <DATA> [1] = 1G", "Invalid value '1G' "},
        {"x <DATA> [1] = 123", "Invalid hex data value '123' "},
        {"x <DATA> [1] = $12", "Invalid value '$12' "},
        {"x <HEX> [2] = 123", "Invalid hex data value '123' "},
        {"x <FILL> [1] = 0x100", "Invalid FILL value '0x100' "},
        {"x <FILL> [1] = 0d99999999999999999999999", "Invalid FILL value '0d99999999999999999999999' "},
        {"x <CHAR> [8] = \"1234567\"", "Invalid length 7, expected: 8. Value '1234567' "},
        {"x <CHAR> [2] = ab", "Invalid value 'ab' "},
        {"x <ADDR> [0] = \"100\"", "Invalid ADDR value '100' "},
        {"x <OFFS> [0] = 0100", "Offest value 0100 is invalid"},
        {"x <OFFS> [0] = 000101", "Offest is bigger than FRU size 256"},
        {"x <OEMT> [0] = \"HP\"", "Invalid OEM value 'HP' "},
        {"x <MFDT> [4] = $WEEK", "Invalid MFDT value: '$WEEK' "},
        {"x <cssn> [4] = $CSN", "Invalid cssn value: '$CSN' "},
        {"x <UUID> [16] = 0011", "Invalid UUID value '0011' "},
        {"x <TCHK> [0] = 1234", "Invalid binary template '' checksum."},
        {"x <FILL> [250] = 0\ny <FILL> [7] = 0", nullptr}, // line 3: past the end
    };
    ExpectFailure("x <TYPE> [0] = \"9\"", 14, Msg(1, "Invalid TYPE value '9' "));
    for (const auto& c : cases) {
        if (c.message == nullptr) {
            ExpectFailure(c.line, 14, Msg(3, "FRU size is exceeded"));
            continue;
        }
        ExpectFailure(c.line, 14, Msg(2, c.message));
    }
}

// No TYPE line is added because the comment contains "<TYPE>". Every field has length 0, so
// nothing is written and no size is needed.
TEST_F(Fru, EmptyFieldsNeedNoImage) {
    EXPECT_EQ(CompileOrThrow("; <TYPE> not given\nf <FILL> [0] = 0\nc <CHAR> [0] = \"\"\nd <DATA> [0] = 0\n"),
              "");
}

TEST_F(Fru, AWrittenFieldBeforeTheTypeExceedsTheSize) {
    // Lines without bytes pass; the first line with bytes fails.
    ExpectFailure("; <TYPE> comes too late\na <OEMT> [0] = \"x\"\nb <DATA> [1] = 1\nt <TYPE> [0] = \"1\"\n",
                  14, Msg(3, "FRU size is exceeded"));
}

TEST_F(Fru, ChecksumsAreFilledAfterTheFieldsInsideTheirRange) {
    // The 8-bit sum comes first in the template but covers the CRC field, so it is filled last.
    const std::string image = Compile("d <CHAR> [4] = \"ABCD\"\n"
                                      "s <CKSM> [1] = $0000 $000F\n"
                                      "p <FILL> [3] = 11\n"
                                      "c <CR32> [4] = $0000 $0003\n"
                                      "w <CKSM> [2] = $0010 $001F\n"
                                      "l <OFFS> [0] = 000030\n"
                                      "q <CKSM> [4] = $0020 $002F\n");
    // The CRC field covers only bytes 0..3; the test expects it big-endian at 8..11.
    const uint32_t crc = crc32_ibm(0, 1, "ABCD", 4, 0);
    EXPECT_EQ(image.substr(8, 4),
              Bytes({int(crc >> 24), int(crc >> 16 & 0xFF), int(crc >> 8 & 0xFF), int(crc & 0xFF)}));
    // The range 0..15 contains both the sum at 4 and the CRC at 8, so this zero holds only if the
    // CRC was written before the sum was computed.
    EXPECT_EQ(CalcChksum8(image.data(), 16), 0);
    // Shows the 8-bit field was actually written, not left at zero.
    EXPECT_NE(image[4], 0);
    // A 16-bit field outside its range (at 0x10) and a 32-bit field (at 0x30) make their range
    // plus the field sum to zero.
    EXPECT_EQ(
        static_cast<uint16_t>(CalcChksum16(image.data() + 0x10, 8) + CalcChksum16(image.data() + 0x10, 0)),
        0);
    // 0x20..0x2F is four 32-bit words; adding the one word at 0x30 must wrap to zero.
    EXPECT_EQ(
        static_cast<uint32_t>(CalcChksum32(image.data() + 0x20, 4) + CalcChksum32(image.data() + 0x30, 1)),
        0u);
}

TEST_F(Fru, Crc32IsTheCheckValueStoredBigEndian) {
    // The CRC covers bytes 0..8, the nine characters, and lands at 9..12 right after them.
    const std::string image = Compile("t <CHAR> [9] = \"123456789\"\nc <CR32> [4] = $0000 $0008\n");
    EXPECT_EQ(image.substr(9, 4), Bytes({0x50, 0xD6, 0x91, 0x44}));
    // On IBM boards a CRC over a range from byte 0 leaves out bytes 2 and 3.
    options.boardOem = OEM_IBM;
    const std::string ibm = Compile("t <CHAR> [11] = \"12xx3456789\"\nc <CR32> [4] = $0000 $000A\n");
    EXPECT_EQ(ibm.substr(11, 4), Bytes({0x50, 0xD6, 0x91, 0x44}));
}

TEST_F(Fru, ChecksumRangesAreCheckedAndCircularDependenciesRefused) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"c <CKSM> [1] = $0010 $0001", "Invalid checksum range: $0010 $0001"},
        {"c <CKSM> [1] = $0000 $0100", "Invalid checksum range: $0000 $0100"},
        {"c <CKSM> [1] = 0000 0010", "Invalid checksum range: 0000 0010"},
        {"c <CKSM> [1] = $00G0 $0010", "Invalid checksum range: $00G0 $0010"},
        {"c <CKSM> [1] = $0000 $00010", "Invalid checksum range: $0000 $00010"},
        {"c <CR32> [4] = $0000 $0010 $0020", "Invalid checksum range: $0000 $0010 $0020"},
        {"c <CKSM> [0] = $0000 $0010", "Invalid checksum size: 0"},
        {"c <CKSM> [3] = $0000 $0010", "Invalid value length '3' "},
        {"c <CR32> [2] = $0000 $0010", "Invalid value length '2' "},
    };
    for (const auto& c : cases)
        ExpectFailure(c.line, 14, Msg(2, c.message));

    // Each sum lies inside the other's range, so neither can be computed first. The message
    // carries the quoted file name and no line number.
    ExpectFailure("a <CKSM> [1] = $0000 $000F\nb <CKSM> [1] = $0000 $000F\n", 14,
                  "I2C File: '" + m_dir.File("t.fru") + "' Circular checksum dependancies detected.");

    // A later TYPE line that shrinks the image below a registered range or field is refused.
    for (const char* checksum : {"o <OFFS> [0] = 00F000\nc <CKSM> [1] = $0000 $FFFF\n",
                                 "o <OFFS> [0] = 000200\nc <CKSM> [2] = $0000 $0010\n"})
        ExpectFailure(std::string("t <TYPE> [0] = \"5\"\n") + checksum + "t <TYPE> [0] = \"1\"\n", 14,
                      Msg(4, "FRU size is exceeded"));
}

TEST_F(Fru, AFieldJustAfterARangeIsNotInsideIt) {
    // Each field lies one byte past the other's range: no dependency either way.
    const std::string image = Compile("o <OFFS> [0] = 000008\n"
                                      "b <CKSM> [1] = $0009 $000F\n"
                                      "d <CHAR> [7] = \"ABCDEFG\"\n"
                                      "a <CKSM> [1] = $0000 $0007\n");
    // b's range plus b itself must sum to zero in 8 bits, and likewise for a below.
    EXPECT_EQ(static_cast<uint8_t>(CalcChksum8(image.data() + 9, 7) + image[8]), 0);
    EXPECT_EQ(static_cast<uint8_t>(CalcChksum8(image.data(), 8) + image[16]), 0);
}

TEST_F(Fru, BinaryFilesMustFitTheirRoomExactly) {
    m_dir.Write("four.bin", Bytes({1, 2, 3, 4}));
    m_dir.Write("five.bin", Bytes({1, 2, 3, 4, 5}));
    const std::string four = m_dir.File("four.bin"), five = m_dir.File("five.bin");
    // A file of the exact length is copied in, and the next byte stays zero.
    EXPECT_EQ(Compile("f <BINF> [4] = \"" + four + "\"\n").substr(0, 5), Bytes({1, 2, 3, 4, 0}));
    ExpectFailure("f <BINF> [4] = \"" + five + "\"\n", 14,
                  Msg(2, "File: " + five + " size is not equal to 4"));
    ExpectFailure("f <BINF> [5] = \"" + four + "\"\n", 14,
                  Msg(2, "File: " + four + " size is not equal to 5"));
}

TEST_F(Fru, BinaryTemplateIsTheStartingImageWithItsChecksum) {
    m_dir.Write("tpl.bin", Bytes({1, 2, 3}));
    m_dir.Write("big.bin", std::string(257, 'x'));
    const std::string tpl = m_dir.File("tpl.bin"), big = m_dir.File("big.bin");
    // Words 0x0201 and 0x0003 sum to 0x0204; the checksum is its two's complement.
    const std::string image =
        Compile("b <TBIN> [0] = \"" + tpl + "\"\nk <TCHK> [0] = FDFC\nd <DATA> [1] = 9\n");
    EXPECT_EQ(image.substr(0, 4), Bytes({9, 2, 3, 0}));
    ExpectFailure("b <TBIN> [0] = \"" + tpl + "\"\nk <TCHK> [0] = FDFD\n", 14,
                  Msg(3, "Invalid binary template '" + tpl + "' checksum."));
    // The template is checked against the image size: 257 bytes against 256.
    ExpectFailure("b <TBIN> [0] = \"" + big + "\"\n", 14,
                  Msg(2, "Binary template '" + big + "' is bigger than template size: 256"));
    ExpectFailure("; <TYPE> missing\nb <TBIN> [0] = \"" + tpl + "\"\n", 14,
                  Msg(2, "FRU Type is not yet defined"));
    // TYPE 6 has size 0, so any non-empty binary template is too big.
    EXPECT_EQ(Failure("t <TYPE> [0] = \"6\"\nb <TBIN> [0] = \"" + tpl + "\"\n")->m_message,
              Msg(2, "Binary template '" + tpl + "' is bigger than template size: 0"));
}

TEST_F(Fru, MultibootVersionStringComesFromTheVersionRecord) {
    // The record carries a four-character signature at offset 0 and the version text from offset
    // 16. It is appended after 1000 filler bytes and is read from the region's end.
    std::string record(64, '\0');
    memcpy(record.data(), "KMBV", 4);
    const std::string version = "Tarn multiboot 1.02.03";
    memcpy(record.data() + 16, version.data(), version.size());
    m_adapter.adapter = true;
    m_adapter.multiboot = std::string(1000, '\xFF') + record;
    // VERS copies the version text and pads it with zero bytes to the field length of 36.
    EXPECT_EQ(Compile("v <VERS> [36] = $MBV\n").substr(0, 36),
              version + std::string(36 - version.size(), '\0'));

    m_adapter.multiboot = std::string(64, 'A');
    // Every signature byte is 'A', which is 0x41 in ASCII, so the message shows 0x41414141.
    ExpectFailure("v <VERS> [36] = $MBV\n", 14,
                  Msg(2, "Invalid MBI version structure signature: 0x41414141 "));
    // With no adapter the error names the missing adapter itself rather than an unreadable region,
    // so the compiler checks for an adapter first.
    m_adapter.adapter = false;
    ExpectFailure("v <VERS> [36] = $MBV\n", 14, Msg(2, "VERS can not be used without an adapter"));
}

// ---- dates -------------------------------------------------------------------------------------

TEST_F(Fru, DateCodesOfLabelsAndClock) {
    options.boardOem = OEM_IBM;
    Scanned("CSSN", kIbmCssn);
    Scanned("KVSN", "KV-1552A12345");
    // Layout: k at 0..3, c at 4..7, n at 8..11, d at 12..17, m at 18..20 and t at 21..23.
    const std::string image = Compile("k <MFDT> [4] = $KVSN\n"
                                      "c <MFDT> [4] = $CSSN\n"
                                      "n <MFDT> [4] = $CURRTIME\n"
                                      "d <CSDT> [6] = $DATE\n"
                                      "m <CSDT> [3] = $CURRTIME\n"
                                      "t <CSDT> [3] = $TIME\n");
    // KVSN year-week 1552 becomes WWYY 5215; the CSSN's 5CJ is 2025-12-18 (ISO week 51); today
    // 2026-12-13 is in week 50; $DATE is month-from-0, day, year in hex.
    EXPECT_EQ(image.substr(0, 18), "521551255026" + std::string("0B0D1A"));
    // 2026-12-13 12:00 is 16278480 minutes after 1996-01-01; the CSSN's plain code 5CI is
    // 2025-12-18, 15759360 minutes.
    EXPECT_EQ(image.substr(18, 6), Bytes({0xD0, 0x63, 0xF8, 0x00, 0x78, 0xF0}));
}

TEST_F(Fru, DateCodeRefusals) {
    options.boardOem = OEM_IBM;
    Scanned("KVSN", "KV-1553A12345");
    // Week 53 of the KVSN's year is refused.
    ExpectFailure("k <MFDT> [4] = $KVSN\n", 14, Msg(2, "Invalid KVSN date code [1553]"));
    // $DATE requires six bytes and $TIME three.
    ExpectFailure("d <CSDT> [3] = $DATE\n", 14, Msg(2, "Invalid length value:  3 "));
    ExpectFailure("d <CSDT> [6] = $TIME\n", 14, Msg(2, "Invalid length value:  6 "));
    // Clearing first makes the CSSN set next the only one in the list.
    g_scanned_text.Clear();
    Scanned("CSSN", "11S49Y7949ZJ15CI5QJ001"); // month Q
    ExpectFailure("c <MFDT> [4] = $CSSN\n", 14, Msg(2, "Invalid CSSN mfg date code [5QJ]"));
}

TEST_F(Fru, MinutesFieldRefusesDatesItCannotHold) {
    // The last minute the 3 bytes hold is 2027-11-24 20:15; one more would wrap to 1996.
    m_adapter.now = Utc(2027, 11, 24, 20, 15);
    // All three bytes at 0xFF is 16777215 minutes, the largest value they can hold.
    EXPECT_EQ(Compile("m <CSDT> [3] = $CURRTIME\n").substr(0, 3), Bytes({0xFF, 0xFF, 0xFF}));
    m_adapter.now = Utc(2027, 11, 24, 20, 16);
    ExpectFailure(
        "m <CSDT> [3] = $CURRTIME\n", 14,
        Msg(2, "Mfg time Wed Nov 24 20:16:00 2027 does not fit the 3-byte minutes field (1996-01-01 to "
               "2027-11-24)"));
    uint32_t minutes = 0;
    // Times before the start of the count are refused rather than wrapped.
    EXPECT_FALSE(MinutesSince1996(Utc(1995, 12, 31, 23, 59), minutes));
    EXPECT_TRUE(MinutesSince1996(Utc(1996, 1, 1, 0, 1), minutes));
    EXPECT_EQ(minutes, 1u);
}

// The decade is not given by the code. It is the latest one that does not put the date after
// today, so a code for tomorrow resolves ten years back.
TEST(FruDates, YmdCodesRoundTripAndPickTheRightDecade) {
    const CUtcZone utc;
    const time_t today = Utc(2026, 12, 13, 12, 0);
    struct tm date {};
    const struct {
        const char* code;
        EYmdForm form;
        int year, month, day;
    } good[] = {
        {"6CD", EYmdForm::Label, 2026, 12, 13},
        {"6CE", EYmdForm::Label, 2016, 12, 14}, // tomorrow: 10 years back
        {"5AZ", EYmdForm::Label, 2025, 10, 31},
        {"5aj", EYmdForm::Label, 2025, 10, 18},
        {"5AV", EYmdForm::Plain, 2025, 10, 31},
        {"0b9", EYmdForm::Plain, 2020, 11, 9},
        {"429", EYmdForm::Label, 2024, 2, 9},
        {"42T", EYmdForm::Plain, 2024, 2, 29},
    };
    for (const auto& c : good) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(DecodeYmdCode(c.code, c.form, today, date));
        EXPECT_EQ(date.tm_year + 1900, c.year);
        EXPECT_EQ(date.tm_mon + 1, c.month);
        EXPECT_EQ(date.tm_mday, c.day);
        EXPECT_EQ(date.tm_hour, 0);
    }
    // Refused: a non-digit year, month D, month 0, day 0, the letters I, O, Q and U, a short code
    // and an empty one.
    for (const char* bad : {"X12", "5D1", "501", "5A0", "5AI", "5AO", "5AQ", "5AU", "3", ""})
        EXPECT_FALSE(DecodeYmdCode(bad, EYmdForm::Label, today, date)) << bad;
    EXPECT_FALSE(DecodeYmdCode("5AW", EYmdForm::Plain, today, date));
    // A day that its month does not have is refused rather than rolled into the next month.
    EXPECT_FALSE(DecodeYmdCode("52U", EYmdForm::Plain, today, date)); // 2025-02-30

    struct tm t {};
    const time_t when = Utc(2025, 12, 18);
    gmtime_r(&when, &t);
    // MakeYmdCode produces the Label form that DecodeYmdCode reads.
    EXPECT_EQ(MakeYmdCode(t), "5CJ");
    EXPECT_EQ(MakeWeekYearCode(t), "5125");
    const time_t newYear = Utc(2027, 1, 1);
    gmtime_r(&newYear, &t);
    // The week-year code is WWYY: the week number comes first, followed by the two-digit calendar
    // year.
    EXPECT_EQ(MakeWeekYearCode(t), "5327"); // ISO week 53 of 2026, calendar year 2027
}

// ---- the CSSN label ----------------------------------------------------------------------------

TEST_F(Fru, LabelPartsByOem) {
    options.boardOem = OEM_IBM;
    Scanned("CSSN", kIbmCssn);
    // IBPN 7 + IBHR 6 + IBSN 6 + CSSN 22 = 41 bytes, and CLBL writes nothing. For this label CLBL
    // accepts "49Y", while "11S", the label's first three characters, is refused.
    EXPECT_EQ(Compile("p <IBPN> [7] = x\nh <IBHR> [6] = x\ns <IBSN> [6] = x\nc <CSSN> [22] = $CSSN\n"
                      "l <CLBL> [0] = \"49Y\"\n")
                  .substr(0, 41),
              std::string("49Y7949ZJ15CI5CJ001") + kIbmCssn);
    ExpectFailure("l <CLBL> [0] = \"11S\"\n", 14, Msg(2, "Invalid CSSN label header string '11S'"));

    g_scanned_text.Clear();
    options.boardOem = OEM_Dell;
    Scanned("CSSN", kDellCssn);
    // DLPN is part plus revision, "0K2N3M" + "A01" (9 bytes). DLSN is country plus serial, "CN" +
    // "747180BM0012" (14 bytes).
    EXPECT_EQ(Compile("p <DLPN> [9] = x\ns <DLSN> [14] = x\nl <CLBL> [0] = \"CN0K\"\n").substr(0, 23),
              "0K2N3MA01CN747180BM0012");

    // A 20-character Dell label has no characters 20 to 22.
    g_scanned_text.Clear();
    Scanned("CSSN", "CN0K2N3M747180BM0012");
    // This fails with code 99, not 14: the range 20..22 lies past the end of a 20-character label.
    ExpectFailure("p <DLPN> [9] = x\n", 99, Msg(2, "Invalid CSSN sub-range (20,22)"));
    ExpectFailure("p <DLPN> [9] = x\n", 99, Msg(2, "Invalid CSSN sub-range (20,22)"));

    options.boardOem = OEM_HP;
    // OEM_HP refuses this 20-character label for IBPN, OEM_Veltro refuses IBPN itself, and OEM_IBM
    // refuses the length while checking scanned text. That last check uses code 13 and no template
    // line.
    ExpectFailure("p <IBPN> [7] = x\n", 14,
                  Msg(2, "Invalid CSSN size 20: 'CN0K2N3M747180BM0012' for opcode: IBPN"));
    options.boardOem = OEM_Veltro;
    ExpectFailure("p <IBPN> [7] = x\n", 14, Msg(2, "IBPN not allowed in templates for OEM: 'Veltro' "));
    options.boardOem = OEM_IBM;
    ExpectFailure("p <IBPN> [7] = x\n", 13, "Scanned Text string 'IBM 11S S/N' size: 20 is invalid");
    g_scanned_text.Clear();
    // The label must start with "11S"; "12S" is refused.
    Scanned("CSSN", "12S49Y7949ZJ15CI5CJ001");
    ExpectFailure("p <IBPN> [7] = x\n", 14,
                  Msg(2, "Invalid CSSN: '12S49Y7949ZJ15CI5CJ001' for opcode: IBPN"));
}

TEST_F(Fru, PcaSerialIsTheLabelTailMatchingThePattern) {
    options.boardOem = OEM_HP;
    Scanned("CSSN", "PWABCDE12345678F0A1234"); // 22 characters: not an HP size
    ExpectFailure("s <CSHP> [10] = *:\"aaddddddddd\"\n", 14,
                  Msg(2, "Invalid CSSN size 22: 'PWABCDE12345678F0A1234' for opcode: CSHP"));
    g_scanned_text.Clear();
    Scanned("CSSN", "PWABCDE12345678F0A123");
    // 'd' matches a digit, and 'F' and 'A' match themselves, so the last ten characters pass.
    EXPECT_EQ(Compile("s <CSHP> [10] = *:\"ddddFdAddd\"\n").substr(0, 10), "5678F0A123");
    // 'F' and 'A' in the tail are not digits.
    ExpectFailure("s <CSHP> [10] = *:\"dddddddddd\"\n", 14,
                  Msg(2, " PCA serial number does not match 'dddddddddd' "));
    // CSHP takes only the scanned form, not a literal value.
    ExpectFailure("s <CSHP> [10] = 5678F0A123\n", 14, Msg(2, "Invalid value '5678F0A123' "));
}

TEST_F(Fru, ScannedTextValues) {
    Scanned("CHAR", "ab12");
    Scanned("CSSN", " sn-9 ");
    // A scanned value is trimmed and upper-cased, and its length is the line's.
    EXPECT_EQ(Compile("c <CHAR> [4] = \"*:\"aadd\"\"\ns <CSSN> [4] = *:\"aa-d\"\n").substr(0, 8), "AB12SN-9");
    ExpectFailure("c <CHAR> [4] = \"*:\"dddd\"\"\n", 14, Msg(2, "Invalid scanned value of 'CHAR' "));
    // The missing closing quote makes the value unparsable, so it is refused as a whole.
    ExpectFailure("c <CHAR> [4] = \"*:\"dddd\"\n", 14, Msg(2, "Invalid value '*:\"dddd' "));
}

// ---- MAC addresses and WWPNs -------------------------------------------------------------------

TEST_F(Fru, MacExpressions) {
    const struct {
        const char* base;
        const char* line;
        std::string mac;
    } cases[] = {
        {"001100000000", "m <MAC0> [6] = 0A0B0C0D0E0F", Bytes({0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F})},
        {"00110000FFFE", "m <MAC0> [6] = $MAC0+3", Bytes({0x00, 0x11, 0x00, 0x01, 0x00, 0x01})},
        {"001100000010", "m <MAC2> [6] = $MAC0+258", Bytes({0x00, 0x11, 0x00, 0x00, 0x00, 0x12})},
        {"001100000010", "m <MAC2> [6] = $MAC0+00000000000259", Bytes({0x00, 0x11, 0x00, 0x00, 0x00, 0x13})},
        {"001100000010", "m <MACX> [6] = 001100000099", Bytes({0x00, 0x11, 0x00, 0x00, 0x00, 0x99})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(HexToBytes(c.base, reinterpret_cast<char*>(options.MACaddr), 6));
        EXPECT_EQ(Compile(std::string(c.line) + "\n").substr(0, 6), c.mac);
    }
    ASSERT_TRUE(HexToBytes("0011FFFFFFFE", reinterpret_cast<char*>(options.MACaddr), 6));
    // Adding 3 to FFFFFFFE overflows the low four bytes, which would change the leading 0011.
    ExpectFailure("m <MAC0> [6] = $MAC0+3\n", 14, Msg(2, "MAC address range is exceeded on increment: 3"));
    // Refused in turn: a minus sign, a short literal, the indices 16 and 4294967296, an expression
    // on MACX, which took only a literal above, a non-numeric index, and the scanned form on MAC1.
    ExpectFailure("m <MAC0> [6] = $MAC0-3\n", 14, Msg(2, "Invalid MAC0 value: '$MAC0-3' "));
    ExpectFailure("m <MAC0> [6] = 0011\n", 14, Msg(2, "Invalid MAC0 value: '0011' "));
    ExpectFailure("m <MAC16> [6] = $MAC0\n", 14, Msg(2, "Invalid MAC16 value: '$MAC0' "));
    ExpectFailure("m <MAC4294967296> [6] = $MAC0\n", 14, Msg(2, "Invalid MAC4294967296 value: '$MAC0' "));
    ExpectFailure("m <MACX> [6] = $MAC0\n", 14, Msg(2, "Invalid MACX value: '$MAC0' "));
    ExpectFailure("m <MACG> [6] = $MAC0\n", 14, Msg(2, "Invalid MAC number 'MACG' "));
    ExpectFailure("m <MAC1> [6] = *:\"hhhhhhhhhhhh\"\n", 14,
                  Msg(2, "opcode: MAC1 can not be used for scanned input"));
}

TEST_F(Fru, BaseMacIsCheckedAgainstBoardConfigAndScannedEntry) {
    Scanned("MAC1", "001122334450");
    m_adapter.board[0] = Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x60});
    // The scanned MAC1 ends in 0x50 and board configuration entry 0 ends in 0x60, so $MAC0 is
    // refused.
    ExpectFailure(
        "m <MAC0> [6] = $MAC0\n", 14,
        Msg(2, "Entered MAC0 addr (001122334450) doesn't match MAC addr (001122334460) in Board Config"));
    // With ignore set the mismatch passes. The zeroed MACaddr makes BaseMAC load the scanned MAC1,
    // so $MAC0+1 gives 0x51.
    options.ignore = true;
    memset(options.MACaddr, 0, 6);
    EXPECT_EQ(Compile("m <MAC0> [6] = $MAC0+1\n").substr(0, 6), Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x51}));

    // Entries of the board configuration, else the scanned MAC<d+1>.
    Scanned("MAC5", "0011223344A0");
    Scanned("MAC17", "0011223344B0");
    m_adapter.board[2] = Bytes({2, 2, 2, 2, 2, 2});
    EXPECT_EQ(
        Compile("a <MAC2> [6] = $MAC2\nb <MAC4> [6] = $MAC4\nc <MAC5> [6] = $MAC16\n").substr(0, 18),
        Bytes({2, 2, 2, 2, 2, 2, 0x00, 0x11, 0x22, 0x33, 0x44, 0xA0, 0x00, 0x11, 0x22, 0x33, 0x44, 0xB0}));
    ExpectFailure("c <MAC5> [6] = $MAC4294967295\n", 14, Msg(2, "Invalid MAC5 value: '$MAC4294967295' "));

    // The scanned MAC1 must be the base MAC already obtained.
    options.ignore = false;
    m_adapter.board.clear();
    ASSERT_TRUE(HexToBytes("001122334440", reinterpret_cast<char*>(options.MACaddr), 6));
    ExpectFailure(
        "m <MAC0> [6] = *:\"hhhhhhhhhhhh\"\n", 14,
        Msg(2, "Entered MAC addr (001122334450) doesn't match obtained base MAC addr (001122334440)"));
    options.ignore = true;
    EXPECT_EQ(Compile("m <MAC0> [6] = *:\"hhhhhhhhhhhh\"\n").substr(0, 6),
              Bytes({0x00, 0x11, 0x22, 0x33, 0x44, 0x50}));
}

TEST_F(Fru, WwpnExpressions) {
    ASSERT_TRUE(HexToBytes("001122334450", reinterpret_cast<char*>(options.MACaddr), 6));
    options.boardOem = OEM_HP;
    // Port 1's NVRAM holds the name the template gives it; port 0 has no valid NVRAM.
    m_adapter.nvram[1] = Bytes({0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x51});
    ASSERT_TRUE(HexToBytes("2000001122334450", reinterpret_cast<char*>(options.WWPN), 8));
    // a holds the MAC plus 2 (ending 0x52) after two leading bytes. b is the base from
    // options.WWPN plus 1, ending 0x51, which matches port 1's NVRAM and so passes. d is written
    // as given.
    const std::string image = Compile("a <WWN> [8] = $MAC0+2\n"
                                      "b <WWN1> [8] = $WWN0+1\n"
                                      "d <WWN5> [8] = 1000000000000001\n");
    EXPECT_EQ(image.substr(0, 24), Bytes({0x50, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44, 0x52}) +
                                       m_adapter.nvram[1] + Bytes({0x10, 0, 0, 0, 0, 0, 0, 0x01}));
    // "$WWN" is port 0's NVRAM name; "$WWN0" without /WPN takes it as the base and keeps it.
    m_adapter.nvram[0] = Bytes({0x20, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x40});
    memset(options.WWPN, 0, 8);
    // With options.WWPN zeroed, both lines produce port 0's NVRAM name.
    EXPECT_EQ(Compile("c <WWN0> [8] = $WWN\nb <WWN0> [8] = $WWN0+0\n").substr(0, 16),
              m_adapter.nvram[0] + m_adapter.nvram[0]);
    // 0x40 + 2 = 0x42 differs from port 1's NVRAM, which ends in 0x51; with ignore set, 0x42 is
    // written.
    ExpectFailure("b <WWN1> [8] = $WWN0+2\n", 14,
                  Msg(2, "Entered WWPN1 (2000001122334442) doesn't match WWPN (2000001122334451) in Nvram"));
    // WWN8 is refused as a number, WWN4 is refused with a $WWN0 value, and an 8-digit literal is
    // too short.
    ExpectFailure("b <WWN8> [8] = $WWN0\n", 14, Msg(2, "Invalid WWN number 'WWN8' "));
    ExpectFailure("b <WWN4> [8] = $WWN0\n", 14, Msg(2, "Invalid WWN4 value: '$WWN0' "));
    ExpectFailure("b <WWN0> [8] = 20000011\n", 14, Msg(2, "Invalid WWN0 value: '20000011' "));
    options.ignore = true;
    EXPECT_EQ(Compile("b <WWN1> [8] = $WWN0+2\n").substr(7, 1), Bytes({0x42}));

    // Without NVRAM the base is /WPN or nothing; the scanned WWN<k+1> is read for the scan form.
    m_adapter.nvram.clear();
    memset(options.WWPN, 0, 8);
    // With no NVRAM and a zero options.WWPN, neither $WWN0 nor $WWN has a base.
    ExpectFailure("b <WWN0> [8] = $WWN0\n", 14, Msg(2, "Invalid WWN0 value: '$WWN0' "));
    ExpectFailure("b <WWN0> [8] = $WWN\n", 14, Msg(2, "Invalid WWN0 value: '$WWN' "));
    Scanned("WWN2", "2100001122334455");
    // The scanned form for WWN1 reads the scanned WWN2 and writes it unchanged.
    EXPECT_EQ(Compile("b <WWN1> [8] = *:\"hhhhhhhhhhhhhhhh\"\n").substr(0, 8),
              Bytes({0x21, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55}));
}
