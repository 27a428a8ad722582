// Runs a callable that must fail through ThrowErr and returns the failure for inspection.
#pragma once

#include "base/console.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

// What a refusal gets after its message while a reader reads and checks the file at `path`.
inline std::string InFile(const std::string& path) {
    return " (file: " + path + ")";
}

template <typename Fn> std::optional<CTarnFlashException> CatchFailure(Fn&& fn) {
    try {
        fn();
    } catch (const CTarnFlashException& e) {
        return e;
    }
    return std::nullopt;
}

#define EXPECT_FAILURE(code, message, ...)                                                                   \
    do {                                                                                                     \
        auto failure_ = CatchFailure([&] { __VA_ARGS__; });                                                  \
        ASSERT_TRUE(failure_.has_value()) << "no failure raised";                                            \
        EXPECT_EQ(failure_->m_retcode, (code));                                                              \
        EXPECT_EQ(failure_->m_message, std::string(message));                                                \
    } while (0)
