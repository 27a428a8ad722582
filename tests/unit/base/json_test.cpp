#include "base/json.h"

#include <gtest/gtest.h>
#include <string>

TEST(JsonString, EscapesWhatJsonForbidsAndKeepsTheRest) {
    struct Case {
        std::string text;
        std::string json;
    } cases[] = {
        {"", R"("")"},
        {"VT24A00123", R"("VT24A00123")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\fw\\a.bin", R"("C:\\fw\\a.bin")"},
        {"a\nb\rc\td", R"("a\nb\rc\td")"},
        {std::string("\x00\x01\x1f\x7f", 4), R"("\u0000\u0001\u001f\u007f")"},
        {"/ ' < > & %", R"("/ ' < > & %")"},
        // Well-formed UTF-8 (2, 3 and 4 bytes) passes through.
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},
        // Bytes that are not UTF-8: each becomes the code point of its value.
        {"\xff\xfe", R"("\u00ff\u00fe")"},
        {"\x80x", R"("\u0080x")"},                             // stray continuation byte
        {"\xc3", R"("\u00c3")"},                               // cut at the end
        {"\xc3x", R"("\u00c3x")"},                             // lead byte without continuation
        {"\xc0\xaf", R"("\u00c0\u00af")"},                     // overlong "/"
        {"\xe0\x80\xaf", R"("\u00e0\u0080\u00af")"},           // overlong, 3 bytes
        {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},           // surrogate half
        {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"}, // above U+10FFFF
        {"\xe2\x82", R"("\u00e2\u0082")"},                     // 3-byte sequence cut short
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonString(c.text), c.json) << c.text;
}

TEST(JsonString, AnyByteStringGivesPrintableAsciiOrUtf8Only) {
    // Every single byte and every pair of bytes: no raw control byte, quote or backslash survives
    // unescaped, and the text stays one line.
    for (int a = 0; a < 256; a++) {
        for (int b = 0; b < 256; b++) {
            const std::string text{static_cast<char>(a), static_cast<char>(b)};
            const std::string json = JsonString(text);
            ASSERT_GE(json.size(), 2u);
            const std::string inner = json.substr(1, json.size() - 2);
            for (size_t i = 0; i < inner.size(); i++) {
                const auto c = static_cast<unsigned char>(inner[i]);
                ASSERT_FALSE(c < 0x20 || c == 0x7F) << a << "," << b;
                if (c == '\\') {
                    ASSERT_LT(i + 1, inner.size());
                    i++; // the escaped character
                } else {
                    ASSERT_NE(c, '"') << a << "," << b;
                }
            }
        }
    }
}

TEST(JsonObject, BuildsMembersInOrderOnOneLine) {
    CJsonObject port;
    port.Add("slot", 3).Add("did", "4B01");
    CJsonObject empty;
    CJsonObject line;
    line.Add("key", "/NVL")
        .Add("code", -1)
        .Add("big", int64_t{1} << 40)
        .Add("skipped", false)
        .Add("list", std::vector<std::string>{"a\"", "b"})
        .Add("none", std::vector<std::string>{})
        .Add("port", port)
        .Add("learnt", empty)
        .AddNull("x");
    EXPECT_EQ(line.Text(),
              R"({"key":"/NVL","code":-1,"big":1099511627776,"skipped":false,"list":["a\"","b"],)"
              R"("none":[],"port":{"slot":3,"did":"4B01"},"learnt":{},"x":null})");
    EXPECT_TRUE(empty.Empty());
    EXPECT_EQ(empty.Text(), "{}");
}
