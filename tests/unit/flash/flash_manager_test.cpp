// Flash manager pieces that need no adapter: the flash size of each family, the bytes of a
// control command, and the in-memory image of image-build mode.
#include "base/options.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"
#include "support/run.h"
#include "unit/base/expect_failure.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

class FlashManagerUnitTest : public ::testing::Test {
protected:
    void SetUp() override { saved = options; }
    void TearDown() override {
        options = saved;
        g_adapter = &g_DummyAdapter;
    }
    COptions saved;
};

TEST_F(FlashManagerUnitTest, FlashSizeComesFromTheFamily) {
    const struct {
        EAdapterType type;
        uint32_t size;
    } cases[] = {{eAdapter_M8, 0x200000},
                 {eAdapter_R4R, 0x800000},
                 {eAdapter_Vesna, 0x1000000},
                 {eAdapter_Greta, 0x1000000},
                 {eAdapter_TannerOnVesna, 0x1000000},
                 {eAdapter_Tanner, 0x1000000}};
    for (const auto& c : cases) {
        options.adapterType = c.type;
        EXPECT_EQ(CFlashManager().TotalSize(), c.size) << c.type;
    }
    for (EAdapterType type : {eAdapter_Undef, eAdapter_NotUsed, eAdapter_M4, eAdapter_Kramer}) {
        options.adapterType = type;
        EXPECT_FAILURE(3, "Invalid adapter type for the flash", CFlashManager());
    }
}

// The driver takes the text with its terminating NUL, numbers in upper-case hex without zeros
// in front.
TEST_F(FlashManagerUnitTest, ControlCommandIsTextWithItsNul) {
    ScratchDir dir;
    CPciAdapter port;
    snprintf(port.ctrlPath, sizeof port.ctrlPath, "%s", dir.File("ctl").c_str());
    g_adapter = &port;

    EXPECT_TRUE(PutOptromCtl("2:%X:%X", 0x7F0000u, 0x10000u));
    EXPECT_EQ(dir.Read("ctl"), std::string("2:7F0000:10000\0", 15));
    EXPECT_TRUE(PutOptromCtlNoCheck("0:0:0"));
    EXPECT_EQ(dir.Read("ctl"), std::string("0:0:0\0", 6));

    snprintf(port.ctrlPath, sizeof port.ctrlPath, "%s", dir.File("missing/ctl").c_str());
    EXPECT_FAILURE(7, "File: " + dir.File("missing/ctl") + " not opened: No such file or directory",
                   PutOptromCtlNoCheck("0:0:0"));
}

TEST_F(FlashManagerUnitTest, ImageBuildModeKeepsTheFlashInMemory) {
    options.adapterType = eAdapter_Tanner;
    options.img_build_mode = true;
    CFlashManager mgr;
    mgr.AllocFlashImage();
    ASSERT_GE(mgr.imgBuffer.Size(), mgr.TotalSize());

    const std::string data = "abc";
    mgr.Write(data.data(), 0xFFFFFF - 2, 3); // the last three bytes
    std::string back(5, '\0');
    mgr.Read(back.data(), 0xFFFFFF - 4, 5);
    EXPECT_EQ(back, "\xFF\xFF"
                    "abc");

    // The in-memory image is never written past its end; sector writes stay aligned.
    char bytes[2] = {};
    EXPECT_FAILURE(99, "Flash image range out of bounds. Offset:00FFFFFF  Size:00000002",
                   mgr.Read(bytes, 0xFFFFFF, 2));
    EXPECT_FAILURE(99, "Sector write not aligned. Offset:00008000  Size:00010000",
                   mgr.UpdateSector(mgr.imgBuffer, 0x8000, 0x10000));
}

} // namespace
