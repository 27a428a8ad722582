#include "base/console.h"
#include "base/options.h"

#include <gtest/gtest.h>
#include <string>

TEST(ThrowErr, CutsTheMessageAt519CharactersAndKeepsTheCode) {
    std::string longText(600, 'x');
    try {
        ThrowErr(13, "%s", longText.c_str());
        FAIL() << "ThrowErr returned";
    } catch (const CTarnFlashException& e) {
        EXPECT_EQ(e.m_retcode, 13);
        EXPECT_EQ(e.m_message, std::string(519, 'x'));
    }
}
