/*
 * Checks that a raised SIGSEGV, once the handler is installed, prints a framed report and ends
 * with exit code 99.
 */
#include "app/run.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

TEST(FaultHandlerDeathTest, ReportsTheSignalAndABacktraceAndEndsWith99) {
    // Threadsafe style re-executes the binary for the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            install_crit_err_hdlr();
            raise(SIGSEGV);
        },
        testing::ExitedWithCode(99),
        "   ------------------------------------------ \n   SIGNAL 11 \\(Segmentation fault\\), ADDRESS IS "
        "[^\n]* FROM [^\n]* \n   \\[bt\\]: \\(1\\) ");
}

} // namespace
