/*
 * Tests the scanned-text list, which maps upper-cased tags to label values. It covers reading
 * tagged lines from files, checking a value against its length, numeric bounds and a character
 * pattern, and prompting on standard input until an answer passes. Values that pass are also
 * recorded in the global g_scanned_vpds, so each test clears that list and restores the global
 * options it changes. Refusals surface as CTarnFlashException return codes and messages. Console
 * output is captured so exact error lines can be compared, or simply kept off the console.
 */
#include "identity/scanned_text.h"

#include "base/options.h"
#include "support/run.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {
// Runs fn and returns a copy of the CTarnFlashException it throws, or nullopt if fn returns
// normally; any other exception type propagates and fails the test.
std::optional<CTarnFlashException> Failure(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const CTarnFlashException& e) {
        return e;
    }
    return std::nullopt;
}

// Counts overlapping matches, because each search restarts one character past the previous hit;
// for example "aaa" holds "aa" twice.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1))
        ++n;
    return n;
}

// Each test gets clean run options, an empty list of accepted values and, when it asks for one,
// standard input fed from a file.
class ScannedText : public ::testing::Test {
protected:
    // Clearing here keeps values accepted by an earlier test from satisfying lookups or prompts in
    // this one.
    void SetUp() override { g_scanned_vpds.Clear(); }
    void TearDown() override {
        // Tests change options.macDivider, verbose and quiet directly, so the snapshot taken when
        // the fixture was built is put back.
        options = m_saved;
        g_scanned_vpds.Clear();
        if (m_stdinReplaced) {
            // Pointing stdin at /dev/null gives later tests an immediate end of input rather than
            // leftover scripted answers from this one.
            ASSERT_NE(freopen("/dev/null", "r", stdin), nullptr);
        }
    }
    // Each prompt consumes one line of the file in order; once the file is used up, a further
    // prompt throws instead of waiting.
    void FeedStdin(const std::string& text) {
        m_dir.Write("stdin.txt", text);
        ASSERT_NE(freopen(m_dir.File("stdin.txt").c_str(), "r", stdin), nullptr);
        m_stdinReplaced = true;
    }
    std::string WriteFile(const std::string& name, const std::string& text) {
        m_dir.Write(name, text);
        return m_dir.File(name);
    }

    ScratchDir m_dir;
    // Copied when the fixture is constructed, which is before SetUp and before the test body
    // touches any option.
    COptions m_saved = options;
    bool m_stdinReplaced = false;
};
} // namespace

// Pattern letters seen here: 'a' matches a letter of either case, 'd' a digit, 'h' a hex digit of
// either case, 'p' a space but not a tab, 's' a letter or digit but not '_'. Any other character
// must match itself exactly, case included. Text and pattern must also have the same length.
TEST(Match, WalksTextAndPatternTogether) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    } cases[] = {
        {"AB12", "aadd", true}, {"AB12", "aad", false}, {"AB1", "aadd", false}, {"AB-1", "AB-d", true},
        {"ab", "AB", false},    {"", "", true},         {"A", "", false},       {"", "a", false},
        {"1a", "ah", false},    {"Fa", "hh", true},     {"G0", "hh", false},    {"A b", "apa", true},
        {"\t", "p", false},     {"Z9", "ss", true},     {"_", "s", false},      {"x", "X", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Match(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
    // Only lowercase pattern letters count as meta, so 'H' in a pattern is a literal and the NUL
    // terminator is not a pattern letter.
    EXPECT_TRUE(IsMetaChar('h'));
    EXPECT_FALSE(IsMetaChar('H'));
    EXPECT_FALSE(IsMetaChar('\0'));
}

// Null and empty strings both switch off a bound or the pattern, and a length of 0 skips the
// length check. Bounds compare by numeric value, so "013" is 13, which is above 12. A 20-digit
// value, larger than 64 bits, is still reported above the bound. A value that breaks several rules
// ("12" is both short and inside the bounds) reports only the length message.
TEST_F(ScannedText, ChecksLengthBoundsAndPatternInOrder) {
    struct Case {
        const char* value;
        unsigned len;
        const char* lo;
        const char* hi;
        const char* pattern;
        const char* error; // nullptr: accepted
    } cases[] = {
        {"013", 3, "1", "12", nullptr, "[ERROR] Serial: Above high bound (require <= 12)\n"},
        {"000", 3, "1", "12", nullptr, "[ERROR] Serial: Below low bound (require >= 1)\n"},
        {"012", 3, "1", "12", nullptr, nullptr},
        {"12", 3, "1", "12", nullptr, "[ERROR] Serial: Incorrect length (require 3 characters)\n"},
        {"99999999999999999999", 0, "", "12", nullptr, "[ERROR] Serial: Above high bound (require <= 12)\n"},
        {"ab12", 4, nullptr, nullptr, "aadd", nullptr},
        {"AB123", 0, nullptr, nullptr, "aadd", "[ERROR] Serial: Incorrect format (require aadd)\n"},
        {"x", 0, "", "", "", nullptr},
    };
    PrintTitle(true); // keep the one-time title out of the captured lines
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        CScannedTextFile scan;
        // Cleared per case because the HasTag check below must reflect only this case's outcome.
        g_scanned_vpds.Clear();
        testing::internal::CaptureStdout();
        const bool ok = scan.CheckScannedText("Serial", c.value, c.len, c.lo, c.hi, c.pattern, "SN");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(ok, c.error == nullptr);
        EXPECT_EQ(out, c.error ? c.error : "");
        // The value is recorded under its tag only when every check passes.
        EXPECT_EQ(g_scanned_vpds.HasTag("SN"), ok);
    }
}

// The divisor applies to the value's final hex digits: 0xF8 % 8 = 0 passes, 0xF4 % 8 = 4 fails,
// and 0x5B % 2 = 1 fails. The tag match ignores case ("mac1" is checked), while MAC2 with the same
// failing digit passes.
TEST_F(ScannedText, DividerChecksTheLastHexDigitOfAddressTags) {
    struct Case {
        unsigned char divider;
        const char* tag;
        const char* text;
        bool ok;
    } cases[] = {
        {8, "MAC1", "0011223344F8", true},  {8, "MAC1", "0011223344F4", false},
        {8, "mac1", "0011223344F4", false}, {8, "WWN1", "20000011223344F0", true},
        {2, "MAC1", "00112233445E", true},  {2, "WWN1", "00112233445B", false},
        {16, "MAC1", "001122334450", true}, {16, "MAC1", "001122334458", false},
        {8, "MAC2", "0011223344F4", true},
    };
    PrintTitle(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " " + c.text);
        // A global option, restored by TearDown.
        options.macDivider = c.divider;
        testing::internal::CaptureStdout();
        EXPECT_EQ(CheckLastHexByteDivision(c.tag, c.text), c.ok);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.ok ? ""
                            : "[ERROR] " + std::string(c.tag) + " is not divided by " +
                                  std::to_string(c.divider) + "\n");
    }
}

// Lines starting with ';' and blank lines are skipped. The tag is upper-cased and split off at the
// first run of whitespace. Trailing blanks and the CR of a CRLF line are dropped, but inner spaces
// stay ("K 123-45"). With verbose set, each Parse prints the whole list in tag order, including
// entries kept from files read earlier.
TEST_F(ScannedText, ParseReadsTaggedLinesAndAccumulatesFiles) {
    const std::string first =
        WriteFile("a.txt", "; board labels\n\nsn   K 123-45  \n  MAC1\t0011223344F0\r\n");
    const std::string second = WriteFile("b.txt", "PN PX-1\n");
    options.verbose = true;
    CScannedTextFile scan;
    testing::internal::CaptureStdout();
    scan.Parse(first.c_str());
    scan.Parse(second.c_str());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Reading scanned text: " + first +
                       "\n[INFO]   MAC1 : 0011223344F0\n[INFO]   SN : K 123-45\n"
                       "Reading scanned text: " +
                       second +
                       "\n[INFO]   MAC1 : 0011223344F0\n[INFO]   PN : PX-1\n[INFO]   SN : K 123-45\n");
    // The eight-byte destination holds seven characters plus NUL, so the copy stops at "K 123-4".
    char value[8];
    EXPECT_TRUE(scan.FindString(value, sizeof value, "SN"));
    EXPECT_STREQ(value, "K 123-4") << "cut to the destination";
    // The lookup is case-sensitive against the stored upper-case tags, and a miss leaves the
    // destination as an empty string.
    EXPECT_FALSE(scan.FindString(value, sizeof value, "sn")) << "tags are stored upper-cased";
    EXPECT_STREQ(value, "");
}

TEST_F(ScannedText, ParseRefusesBadLines) {
    struct Case {
        std::string text;
        int code;
        std::string message;
    } cases[] = {
        {"SN 1\nPN\n", 13, "Scanned text line 2. Format error."},
        {"SN   \n", 13, "Scanned text line 1. Format error."},
        {"sn 1\n;x\nSN 2\n", 13, "Scanned text line 3. Repeated opcode: SN"},
        {"SN " + std::string(200, '7') + "\n", 8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string path = WriteFile("bad.txt", c.text);
        CScannedTextFile scan;
        testing::internal::CaptureStdout();
        const auto failure = Failure([&] { scan.Parse(path.c_str()); });
        // Output is captured only to keep it off the console; its content is not checked.
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->m_retcode, c.code);
        // Code 13 messages end with the file name in parentheses, while the over-long value
        // message is built with the "File: path(line)" prefix instead.
        const std::string expected = c.code == 8 ? "File: " + path + "(1) length 127 exceeds 128"
                                                 : c.message + " (file: " + path + ")";
        EXPECT_EQ(failure->m_message, expected);
    }
    // A tag may occur once across all files read into one list.
    CScannedTextFile scan;
    // "sn 3" upper-cases to SN, which the first file already supplied; the line number counts
    // within the file being read.
    const std::string a = WriteFile("a.txt", "SN 1\n"), b = WriteFile("b.txt", "PN 2\nsn 3\n");
    testing::internal::CaptureStdout();
    scan.Parse(a.c_str());
    const auto failure = Failure([&] { scan.Parse(b.c_str()); });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->m_message, "Scanned text line 2. Repeated opcode: SN (file: " + b + ")");
}

// A listed value is trimmed, upper-cased and checked before use. It then lands in dest, in
// InpString() and in the global accepted list.
TEST_F(ScannedText, ScanTakesAListedValueTrimmedAndUpperCased) {
    FeedStdin(""); // a prompt would end the test with a failure
    CScannedTextFile scan;
    scan.SetString("SN", "  ab12  ");
    std::string dest = "old";
    testing::internal::CaptureStdout();
    EXPECT_TRUE(scan.Scan("Serial", dest, 4, nullptr, nullptr, "aadd", "SN"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Serial: AB12\n");
    EXPECT_EQ(dest, "AB12");
    EXPECT_STREQ(scan.InpString(), "AB12");
    char stored[16];
    EXPECT_TRUE(g_scanned_vpds.FindString(stored, sizeof stored, "SN"));
    EXPECT_STREQ(stored, "AB12");

    // A listed value that fails is refused without asking.
    testing::internal::CaptureStdout();
    // The trimmed value "AB12" has four characters, so a required length of 5 refuses it; the
    // refusal also empties dest.
    EXPECT_FALSE(scan.Scan("Serial", dest, 5, nullptr, nullptr, nullptr, "SN"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(dest, "");
}

TEST_F(ScannedText, ScanPromptsUntilTheInputPasses) {
    // Answers are tried in order: "ab1" breaks the aadd pattern, the 300 Qs exceed the
    // 127-character limit, and "  cd34 " is trimmed and upper-cased to CD34, which passes. That
    // makes three prompts.
    FeedStdin("ab1\n" + std::string(300, 'Q') + "\n  cd34 \n");
    CScannedTextFile scan;
    std::string dest;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Prompts and the accepted echo go to stderr, while refusal messages go to stdout, which is
    // why both streams are captured.
    EXPECT_TRUE(scan.Scan("Serial", dest, 0, nullptr, nullptr, "aadd", "SN"));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dest, "CD34");
    EXPECT_EQ(Count(err, "Scan Serial (Format: aadd): "), 3u);
    EXPECT_NE(err.find("Serial: CD34\n"), std::string::npos);
    EXPECT_NE(out.find("Serial: Incorrect format (require aadd)"), std::string::npos);
    EXPECT_NE(out.find("Serial can not be bigger than 127 characters"), std::string::npos);
    EXPECT_FALSE(scan.HasTag("SN")) << "values entered for Scan are not added to the list";
    EXPECT_TRUE(g_scanned_vpds.HasTag("SN"));
}

TEST_F(ScannedText, PromptsEndTheCommandAtTheEndOfInput) {
    CScannedTextFile scan;
    std::string dest;
    char mac[6];
    // Each entry refuses "x" for its own reason: not two digits, shorter than GetString's minimum
    // of 2, and not 12 hex characters. Each then hits end of input, throws code 13, and shows
    // exactly two prompts.
    const std::function<void()> prompts[] = {
        [&] { scan.Scan("Serial", dest, 0, nullptr, nullptr, "dd", "SN"); },
        [&] { scan.GetString(8, 2, "PN", "Part"); },
        [&] { scan.GetHexString(mac, 6, "MAC1", "MAC Address"); },
    };
    for (const auto& prompt : prompts) {
        FeedStdin("x\n"); // refused once, then nothing more
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const auto failure = Failure(prompt);
        const std::string err = testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->m_retcode, 13);
        EXPECT_NE(failure->m_message.find("end of standard input"), std::string::npos) << failure->m_message;
        EXPECT_EQ(Count(err, "Scan "), 2u) << err;
    }
}

// Arguments run maximum length, minimum length, tag, display name and an optional pattern.
TEST_F(ScannedText, GetStringChecksAListedValue) {
    CScannedTextFile scan;
    scan.SetString("CSSN", "11sabc");
    // A listed value is returned as stored, and InpString() reflects it.
    EXPECT_EQ(scan.GetString(8, 4, "CSSN", "CSSN"), "11sabc");
    EXPECT_STREQ(scan.InpString(), "11sabc");
    // The pattern is tested against the upper-cased form "11SABC", where 'd','d' take the digits
    // and each 'a' takes a letter.
    EXPECT_EQ(scan.GetString(8, 4, "CSSN", "CSSN", "ddaaaa"), "11sabc")
        << "matched upper-cased, returned as listed";

    // Six characters exceed the maximum of 5; the message names the tag and the actual size.
    auto failure = Failure([&] { scan.GetString(5, 4, "CSSN", "CSSN"); });
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->m_retcode, 13);
    EXPECT_EQ(failure->m_message, "Scanned Text string 'CSSN' size: 6 is invalid");
    testing::internal::CaptureStdout();
    // 's' is not a hex digit, and a pattern mismatch carries code 14 rather than 13.
    failure = Failure([&] { scan.GetString(8, 4, "CSSN", "CSSN", "hhhhhh"); });
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->m_retcode, 14);
    EXPECT_EQ(failure->m_message, "CSSN value: '11sabc' does not match the pattern: 'hhhhhh'");

    // A listed value longer than the value text can hold is refused, not copied into it.
    scan.SetString("LONG", std::string(300, 'L').c_str());
    // Both calls refuse 300 characters even though GetString allows up to 400, because the value
    // text has a fixed capacity; the message uses the display name.
    const std::function<void()> takeLong[] = {
        [&] { scan.GetString(400, 1, "LONG", "Long"); },
        [&] {
            std::string dest;
            scan.Scan("Long", dest, 0, nullptr, nullptr, nullptr, "LONG");
        },
    };
    for (const auto& take : takeLong) {
        failure = Failure(take);
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->m_retcode, 13);
        EXPECT_EQ(failure->m_message, "Scanned Text string 'Long' size: 300 is invalid");
    }
}

TEST_F(ScannedText, GetStringPromptsAndKeepsTheAnswer) {
    // "toolongvalue" is over 4 characters, "ab" is under 4, "12zz" fails hhhh, and "1a2b " is
    // trimmed and upper-cased to 1A2B, so four prompts are shown.
    FeedStdin("toolongvalue\nab\n12zz\n1a2b \n");
    CScannedTextFile scan;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const std::string value = scan.GetString(4, 4, "TI2C", "TI2C", "hhhh");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(value, "1A2B");
    EXPECT_EQ(Count(err, "Scan TI2C from label: "), 4u);
    EXPECT_NE(out.find("TI2C can not be bigger than 4 characters"), std::string::npos);
    EXPECT_NE(out.find("TI2C can not be less than 4 characters"), std::string::npos);
    EXPECT_NE(out.find("Input: '12zz' does not match the pattern: 'hhhh'"), std::string::npos);
    char stored[8];
    // A prompted answer is stored in this list under its tag.
    EXPECT_TRUE(scan.FindString(stored, sizeof stored, "TI2C"));
    EXPECT_STREQ(stored, "1A2B");
    // Asked once: the next lookup takes the stored value.
    EXPECT_EQ(scan.GetString(4, 4, "TI2C", "TI2C", "hhhh"), "1A2B");
}

TEST_F(ScannedText, GetHexStringFromTheList) {
    options.macDivider = 8;
    CScannedTextFile scan;
    // Lowercase hex is accepted and converted into raw bytes.
    scan.SetString("MAC1", "0011223344f8");
    scan.SetString("BAD", "0011");
    scan.SetString("WWN1", "20000011223344F4");
    // Zero-filled, so bytes past the six written stay defined.
    char out[8] = {};
    scan.GetHexString(out, 6, "MAC1", "MAC Address");
    EXPECT_EQ(memcmp(out, "\x00\x11\x22\x33\x44\xF8", 6), 0);

    struct Case {
        unsigned size;
        const char* tag;
        int code;
        const char* message;
    } cases[] = {
        {6, "BAD", 13, "Bad is not 12 hexadecimal characters"},
        {8, "WWN1", 13, "Bad is not properly formed"},
        {65, "MAC1", 14, "GetHexString(): size: 65 is too big"},
    };
    for (const auto& c : cases) {
        // 80 bytes leave room for the size-65 case.
        char big[80];
        testing::internal::CaptureStdout();
        const auto failure = Failure([&] { scan.GetHexString(big, c.size, c.tag, "Bad"); });
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(failure.has_value()) << c.message;
        EXPECT_EQ(failure->m_retcode, c.code);
        EXPECT_EQ(failure->m_message, c.message);
    }
}

TEST_F(ScannedText, GetHexStringPromptsUntilWellFormed) {
    options.macDivider = 4;
    options.quiet = true; // prompts and refusals still reach the operator
    // The 200 As are not 12 hex characters, "0011223344" has only 10, "0011223344F6" ends in 6,
    // and 6 % 4 = 2, and "0011223344fc  " trimmed ends in 0xC = 12, which divides by 4. That makes
    // four prompts.
    FeedStdin(std::string(200, 'A') + "\n0011223344\n0011223344F6\n0011223344fc  \n");
    CScannedTextFile scan;
    char mac[6] = {};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    scan.GetHexString(mac, 6, "MAC1", "MAC Address");
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(memcmp(mac, "\x00\x11\x22\x33\x44\xFC", 6), 0);
    EXPECT_EQ(Count(err, "Scan MAC Address from label: "), 4u);
    EXPECT_EQ(Count(out, "'MAC Address' is not 12 hexadecimal characters"), 2u);
    EXPECT_EQ(Count(out, "MAC1 is not divided by 4"), 1u);
    EXPECT_NE(err.find("MAC Address: 0011223344fc\n"), std::string::npos);
    char stored[16];
    EXPECT_TRUE(scan.FindString(stored, sizeof stored, "MAC1"));
    // The stored answer keeps the case it was typed in, unlike GetString, which upper-cases.
    EXPECT_STREQ(stored, "0011223344fc");
}

TEST(TagStringList, IteratesInTagOrderAndReplaces) {
    CTagStringList list;
    list.SetString("WWN1", "b");
    list.SetString("MAC1", "a");
    // The third argument limits the value's length, so "xyz" is stored as "xy".
    list.SetString("Z", "xyz", 2);
    list.SetString("MAC1", "c");
    std::string seen;
    CTagStringList::Entry e;
    // Begin() resets the cursor, and Next() fills e in tag order until it returns false; the later
    // SetString on MAC1 replaced "a" rather than adding an entry.
    for (list.Begin(); list.Next(e);)
        seen += e.first + "=" + e.second + ";";
    EXPECT_EQ(seen, "MAC1=c;WWN1=b;Z=xy;");
    list.Clear();
    list.Begin();
    EXPECT_FALSE(list.Next(e));
}
