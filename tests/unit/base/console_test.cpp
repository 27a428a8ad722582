/*
 * Tests ThrowErr in base/console.h: the message length cap, the exit code carried on
 * CTarnFlashException, and the " (file: name)" suffix that an open CInputFileScope adds. Scopes
 * nest, a null scope turns the suffix off, and closing a scope restores the outer one.
 */
#include "base/console.h"
#include "base/options.h"

#include <gtest/gtest.h>
#include <string>

// eExit_InputFormat arrives as code 13, and the formatted text is cut to 519 characters.
TEST(ThrowErr, CutsTheMessageAt519CharactersAndKeepsTheCode) {
    std::string longText(600, 'x');
    try {
        ThrowErr(eExit_InputFormat, "%s", longText.c_str());
        FAIL() << "ThrowErr returned";
    } catch (const CTarnFlashException& e) {
        EXPECT_EQ(e.m_retcode, 13);
        EXPECT_EQ(e.m_message, std::string(519, 'x'));
    }
}

// Within an input file's scope a failure names the file once: appended unless one of the message's
// string arguments is the name already, whatever other conversions come before it.
TEST(ThrowErr, NamesTheFileOfTheOpenInputScopeOnce) {
    // Returns the message of the failure raised, or "no failure".
    auto message = [](auto&& raise) {
        try {
            raise();
        } catch (const CTarnFlashException& e) {
            return e.m_message;
        }
        return std::string("no failure");
    };
    const std::string name = "in";
    // While this scope lives, messages get " (file: in)" appended.
    const CInputFileScope scope(name);
    EXPECT_EQ(message([] { ThrowErr(eExit_InputFormat, "Scanned text line %d. Format error.", 3); }),
              "Scanned text line 3. Format error. (file: in)");
    // "in" inside the text is no naming of the file.
    EXPECT_EQ(message([] { ThrowErr(eExit_Validation, "Invalid line: %u  in %s", 7u, "line"); }),
              "Invalid line: 7  in line (file: in)");
    // The name passed as a %s argument counts as naming the file, so nothing is appended.
    EXPECT_EQ(message([&] { ThrowErr(eExit_FileIo, "File: %s(%d) Parsing error", name.c_str(), 2); }),
              "File: in(2) Parsing error");
    // Star widths, precisions and long or size_t conversions are stepped over correctly to reach
    // the final %s, which holds the name.
    EXPECT_EQ(message([&] {
                  ThrowErr(eExit_InputFormat, "%*d %.*s %llu %zX %c %08lX %5.2f %s", 4, 1, 2, "abc", 5ULL,
                           size_t{6}, 'q', 7L, 0.5, name.c_str());
              }),
              "   1 ab 5 6 q 00000007  0.50 in");
    {
        const CInputFileScope inner("inner.dat");
        EXPECT_EQ(message([] { ThrowErr(eExit_Validation, "Invalid Eport Data size: "); }),
                  "Invalid Eport Data size:  (file: inner.dat)");
        // A null scope turns the suffix off while it lives.
        const CInputFileScope none(nullptr);
        EXPECT_EQ(message([] { ThrowErr(eExit_FamilyOrFlashRead, "Read flash error. Offset:%08X", 0x10u); }),
                  "Read flash error. Offset:00000010");
    }
    // Once the inner scopes end, the outer "in" applies again.
    EXPECT_EQ(message([] { ThrowErr(eExit_Validation, "PEP FW signature 0x%08X is invalid", 0u); }),
              "PEP FW signature 0x00000000 is invalid (file: in)");
}

TEST(ThrowErr, NamesNoFileOutsideAnInputScope) {
    { const CInputFileScope scope("closed.dat"); }
    try {
        ThrowErr(eExit_FlashContents, "Nvram in flash is not valid.");
        FAIL() << "ThrowErr returned";
    } catch (const CTarnFlashException& e) {
        EXPECT_EQ(e.m_message, "Nvram in flash is not valid.");
    }
}
