/*
 * Tests option checks that read the shared globals g_param and current_option. Each test saves
 * those globals first and puts them back at its end, so later tests see them unchanged.
 */
#include "base/options.h"
#include "unit/base/expect_failure.h"

#include <gtest/gtest.h>

namespace {

TEST(CheckPasswordParameter, WantsTheExactWord) {
    const char *savedParam = g_param, *savedWord = current_option;
    current_option = "/EFE=WipeEntire";
    g_param = "WipeEntire";
    // The word must match exactly: a different case fails, and so does a trailing space. The
    // message quotes current_option, not g_param.
    EXPECT_FAILURE(99, "Invalid option password: /EFE=WipeEntire", CheckPasswordParameter("wipeentire"));
    g_param = "wipeentire ";
    EXPECT_FAILURE(99, "Invalid option password: /EFE=WipeEntire", CheckPasswordParameter("wipeentire"));
    g_param = "wipeentire";
    EXPECT_NO_THROW(CheckPasswordParameter("wipeentire"));
    g_param = savedParam;
    current_option = savedWord;
}

TEST(CheckAdapterType, FailsWithCode11) {
    const char* savedWord = current_option;
    current_option = "/MPL=a.bin";
    // A false argument fails with code 11 and quotes the option word; true passes.
    EXPECT_FAILURE(11, "Invalid adapter type for option: '/MPL=a.bin'", CheckAdapterType(false));
    EXPECT_NO_THROW(CheckAdapterType(true));
    current_option = savedWord;
}

TEST(PortNumberText, HoldsThePortWhileSet) {
    SetPortNumberText(3);
    EXPECT_STREQ(PortNumberText(), " for port 3");
    // -1 clears the text to an empty string.
    SetPortNumberText(-1);
    EXPECT_STREQ(PortNumberText(), "");
}

} // namespace
