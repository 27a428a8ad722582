// Shared by the image unit tests: a fixture that gets the title line out of the way of the
// captures, resets the run options and selects a family's layout table, and the capture of what
// a call prints.
#pragma once

#include "base/console.h"
#include "base/options.h"
#include "flash/flt.h"

#include <gtest/gtest.h>
#include <string>

template <EAdapterType Family> class ImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        PrintTitle(true); // printed once per process
        testing::internal::GetCapturedStdout();
        options = COptions();
        g_flt.SetEmbeddedTable(Family);
    }
    void TearDown() override { options = COptions(); }
};

// What fn printed on standard output.
template <typename Fn> std::string Output(Fn&& fn) {
    testing::internal::CaptureStdout();
    fn();
    return testing::internal::GetCapturedStdout();
}
