// Component format checks (RISC firmware segments, PEP firmware, binary images) and the bounds a
// component of a multiboot image must keep.
#include "images/component.h"

#include "../base/expect_failure.h"
#include "base/options.h"
#include "flash/flt.h"
#include "images/multiboot.h"
#include "support/images.h"
#include "support/run.h"

#include "image_test.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using Components = ImageTest<eAdapter_TannerOnVesna>;

// The error lines printed by a check, and its result.
template <typename Fn> std::pair<bool, std::string> Checked(Fn&& fn) {
    // Capture starts before fn runs, so everything fn prints while checking ends up in the
    // returned string next to its result.
    CaptureStdout();
    const bool ok = fn();
    return {ok, GetCapturedStdout()};
}

// Builds a layout-table region entry with every other field value-initialized; the 32-bit size is
// split into two 16-bit halves, so 0x12345 becomes sizeLo 0x2345 and sizeHi 0x0001.
ILT_Region_t Entry(uint16_t region, uint32_t size, uint8_t major = 0, uint8_t minor = 0, uint8_t update = 0) {
    ILT_Region_t r{};
    r.regionType = region;
    r.sizeLo = static_cast<uint16_t>(size);
    r.sizeHi = static_cast<uint16_t>(size >> 16);
    r.regionVerMajor = major;
    r.regionVerMinor = minor;
    r.regionVerUpdate = update;
    return r;
}

// Each case validates an image under a region 0xD3 entry whose size is the image's own size and
// whose version comes from ilt; an empty error means Validate must succeed and print nothing.
TEST_F(Components, RiscFirmwareChecks) {
    struct Case {
        const char* what;
        std::string image;
        uint8_t ilt[3];
        const char* error; // empty: valid
    };
    std::string badSum = MakeRiscFw(8, 1, 0);
    // Changing one bit of byte 200 leaves every header field intact, so only the checksum test
    // should refuse the image.
    badSum[200] ^= 1;
    std::string longSeg = MakeRiscFw(8, 1, 0);
    longSeg[4 * 64 + 12] = 0x10; // second segment length 0x10000020 words
    // The expected texts pin down the order of checks: version and mask are compared before the
    // checksum, and a 100-byte image is refused before any segment is read.
    const Case cases[] = {
        {"valid", MakeRiscFw(8, 1, 0), {8, 1, 0}, ""},
        {"mask 0x10000008", MakeRiscFw(8, 1, 0, 0x10000008), {8, 1, 0}, ""},
        {"version",
         MakeRiscFw(8, 1, 1),
         {8, 1, 0},
         "[ERROR] MPI FW ILT version 8.1.0 is not consistent with image v8.1.1\n"},
        {"mask",
         MakeRiscFw(8, 1, 0, 0x10000010),
         {8, 1, 0},
         "[ERROR] MPI FW is not supported by image mask: 10000010h\n"},
        {"sum", badSum, {8, 1, 0}, "[ERROR] MPI FW checksum is invalid\n"},
        {"segment past the end",
         longSeg,
         {8, 1, 0},
         "[ERROR] MPI FW segment lengths 0x40, 0x10000020 words do not fit in 0x000180 bytes\n"},
        {"short",
         MakeRiscFw(8, 1, 0).substr(0, 100),
         {8, 1, 0},
         "[ERROR] MPI FW image of 100 bytes is shorter than its header\n"},
    };
    for (const Case& c : cases) {
        // c is const, so the copy is what supplies the writable char buffer the constructor is
        // given.
        std::string image = c.image;
        CRiscFirmwareImg fw(image.data(),
                            Entry(0xD3, static_cast<uint32_t>(image.size()), c.ilt[0], c.ilt[1], c.ilt[2]),
                            static_cast<uint32_t>(image.size()), eAdapter_TannerOnVesna);
        const auto [ok, out] = Checked([&] { return fw.Validate(); });
        // A case passes only if the result agrees with the expectation and the printed text
        // matches exactly, so a valid image that prints anything also fails.
        EXPECT_EQ(ok, *c.error == '\0') << c.what;
        EXPECT_EQ(out, c.error) << c.what;
    }
}

TEST_F(Components, RiscFirmwareSegmentsSize) {
    const std::string two = MakeRiscFw(1, 2, 3, 0, 64, 32, 0, 100);
    // Sizes are word counts times four: the first two parts, 64 + 32 = 96 words, give 384 bytes,
    // and including the third 16-word part gives 112 words, or 448 bytes.
    EXPECT_EQ(RiscFwSegmentsSize(two.data(), static_cast<uint32_t>(two.size()), false), 4u * 96);
    const std::string three = MakeRiscFw(1, 2, 3, 0, 64, 32, 16, 100);
    EXPECT_EQ(RiscFwSegmentsSize(three.data(), static_cast<uint32_t>(three.size()), true), 4u * 112);
    // A third part that reaches past the image, or is not there at all.
    EXPECT_EQ(RiscFwSegmentsSize(three.data(), 4 * 112 - 1, true), 0u);
    // The two-part image has no third part, so asking for one yields 0 even though all 384 bytes
    // are present.
    EXPECT_EQ(RiscFwSegmentsSize(two.data(), 4 * 96, true), 0u);
}

TEST_F(Components, PepFirmwareChecks) {
    std::string fw = MakePepFw(0x400, 2, 1, 0, 7);
    EXPECT_TRUE(CheckPepFwImage(fw.data(), 0x400, "PEP Firmware"));
    // The size test comes before the checksum test.
    fw[300] ^= 1;
    auto r = Checked([&] { return CheckPepFwImage(fw.data(), 0x3FC, "PEP Firmware"); });
    EXPECT_EQ(r.second,
              "[ERROR] PEP Firmware size in header: 000400h is different from region size: 0003FCh\n");
    // With the sizes now in agreement, the byte flipped at 300 is reported as a checksum failure.
    r = Checked([&] { return CheckPepFwImage(fw.data(), 0x400, "PEP Firmware"); });
    EXPECT_FALSE(r.first);
    EXPECT_EQ(r.second, "[ERROR] PEP Firmware checksum is invalid\n");
}

// The region code decides both the name used in the message and which signature the image must
// carry; the same image passes as 0x70 but is refused as 0x72.
TEST_F(Components, BinaryImageChecks) {
    struct Case {
        uint16_t region;
        std::string image;
        const char* error;
    };
    std::string sumOne = MakeBinaryImage(0x40400000, 256, false);
    // Raising byte 0 by one still passes the signature test, so the reported failure comes from
    // the checksum.
    sumOne[0] = static_cast<char>(sumOne[0] + 1);
    const Case cases[] = {
        {0x70, MakeBinaryImage(0x40400000, 256, false), ""},
        {0x97, MakeBinaryImage(0x40400003, 256, true), ""},
        {0x70, sumOne, "[ERROR] CRBINIT image checksum failed\n"},
        {0x72, MakeBinaryImage(0x40400000, 256, false), "[ERROR] Bootloader image signature invalid\n"},
        {0x97, MakeBinaryImage(0x40400003, 256, false), "[ERROR] NIC Firmware image signature invalid\n"},
        {0x70, std::string(31, '\0'), "[ERROR] CRBINIT image signature invalid\n"},
        {0x01, MakeBinaryImage(0x40400000, 256, false), "[ERROR] Unknown binary region:  FC RISC FW Code\n"},
    };
    for (const Case& c : cases) {
        const auto [ok, out] = Checked([&] {
            return CheckBinaryImage(c.image.data(), static_cast<uint32_t>(c.image.size()), c.region,
                                    GetRegionName(c.region));
        });
        // The printed text is streamed on failure, so a wrong result shows the message that
        // explains it.
        EXPECT_EQ(ok, *c.error == '\0') << out;
        EXPECT_EQ(out, c.error);
    }
}

// A multiboot image file holding one component, opened for the 64xx family.
struct OneComponent {
    // The directory is declared before mbi, so the image object is destroyed before its file's
    // directory.
    ScratchDir dir;
    APtr<CMultibootImage> mbi;
    explicit OneComponent(const MbiComponent& c) {
        MbiLayout layout;
        layout.components = {c};
        dir.Write("one.mbi", BuildMbi(layout));
        mbi = new CMultibootImage(dir.File("one.mbi").c_str(), 0x1000000, eAdapter_Vesna);
    }
    ILT_Region_t Region() const {
        ILT_Region_t r{};
        // The file holds one component, so index 0 is its region entry.
        GetRegionByIndex(mbi->img, mbi->img_size, 0, r);
        return r;
    }
};

TEST_F(Components, ComponentMustLieInsideTheFileAndItsRegion) {
    const std::string fw = MakeBinaryImage(0x40400000, 0x4000, false); // CRB init, a 16 KiB region
    {
        OneComponent one({0x70, fw});
        // The expected message below gives offset 0x70 and size 0x4001 for end + 1, so end is
        // 0x4000, and a component of that size ends on the file's last byte.
        const uint32_t end = one.mbi->img_size - one.Region().Offset(); // up to the file's end
        MbiComponent c{0x70, fw};
        c.size = end;
        OneComponent exact(c);
        EXPECT_NO_THROW(CBinaryImg(exact.mbi.get(), exact.Region(), eAdapter_Vesna));
        c.size = end + 1;
        OneComponent past(c);
        EXPECT_FAILURE(13, "Invalid MBI image. Region [70h] offset: 000070h  size: 004001h  too large",
                       CBinaryImg(past.mbi.get(), past.Region(), eAdapter_Vesna));
    }
    {
        MbiComponent c{0x70, fw};
        // 0xFFFFFFF0 + 0x4000 is 0x100003FF0, which truncates to 0x3FF0 in 32 bits; the check must
        // still refuse it rather than see a small, in-range end.
        c.offset = 0xFFFFFFF0; // offset + size wraps past 32 bits
        OneComponent wrap(c);
        EXPECT_FAILURE(13, "Invalid MBI image. Region [70h] offset: FFFFFFF0h  size: 004000h  too large",
                       CBinaryImg(wrap.mbi.get(), wrap.Region(), eAdapter_Vesna));
    }
    {
        // Two copies make 0x8000 bytes, which fit in the file but are twice the 16 KiB region, so
        // the region bound is what refuses it.
        OneComponent big({0x70, fw + fw});
        EXPECT_FAILURE(13, "Invalid MBI image. Region [70h] offset: 000070h  size: 008000h  too large",
                       CBinaryImg(big.mbi.get(), big.Region(), eAdapter_Vesna));
    }
    {
        MbiComponent c{0x70, fw};
        c.size = 0;
        OneComponent empty(c);
        EXPECT_FAILURE(13, "Invalid MBI image. Region [70h] offset: 000070h  size: 000000h  is empty",
                       CBinaryImg(empty.mbi.get(), empty.Region(), eAdapter_Vesna));
    }
    {
        // The table switch lasts for the rest of this test; SetUp selects the fixture's table
        // again before the next one.
        g_flt.SetEmbeddedTable(eAdapter_Vesna); // no PEP region on 64xx
        OneComponent one({0xD1, MakePepFw(0x400, 1, 2, 3, 4)});
        EXPECT_FAILURE(4, "Invalid region code: D1 for the adapter",
                       CPepFirmwareImg(one.mbi.get(), one.Region(), eAdapter_Vesna));
    }
}

TEST_F(Components, RegionEntryChecksum) {
    MbiComponent c{0x70, MakeBinaryImage(0x40400000, 0x400, false)};
    OneComponent good(c);
    CBinaryImg ok(good.mbi.get(), good.Region(), eAdapter_Vesna);
    EXPECT_NO_THROW(ok.TestChecksum());
    // Adding one guarantees a mismatch, and the cast wraps a sum of 0xFFFF to 0, which is still
    // different.
    c.checksum = static_cast<uint16_t>(IltChecksum(c.bytes) + 1);
    OneComponent bad(c);
    CBinaryImg wrong(bad.mbi.get(), bad.Region(), eAdapter_Vesna);
    EXPECT_FAILURE(14, "Invalid MBI image. Region [70h] CRBINIT checksum is invalid.", wrong.TestChecksum());
}

// The same region 0x70 becomes a CBinaryImg under the 64xx table, but under the other family's
// table the factory prints an error and returns null instead of throwing.
TEST_F(Components, KindsByRegionAndFamily) {
    OneComponent one({0x70, MakeBinaryImage(0x40400000, 0x400, false)});
    ILT_Region_t r = one.Region();
    APtr<CMbiComponent> c(CreateImgComponent(one.mbi.get(), r, eAdapter_Vesna, CBootTarget()));
    EXPECT_NE(dynamic_cast<CBinaryImg*>(c.get()), nullptr);
    g_flt.SetEmbeddedTable(eAdapter_Tanner);
    CaptureStdout();
    c = CreateImgComponent(one.mbi.get(), r, eAdapter_Tanner, CBootTarget());
    EXPECT_EQ(GetCapturedStdout(), "[ERROR] Unrecognized Image Type [70] \n");
    EXPECT_EQ(c.get(), nullptr);
}

} // namespace
