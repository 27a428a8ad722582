// The multiboot container: header test, layout bounds, card types and component selection.
#include "images/multiboot.h"

#include "../base/expect_failure.h"
#include "base/options.h"
#include "flash/flt.h"
#include "identity/vpd.h"
#include "support/images.h"
#include "support/run.h"

#include "image_test.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// A flash size of 16 MiB; FileSizeAndVersion shows that a file of exactly this size is refused.
constexpr uint32_t kFlash = 0x1000000;
constexpr uint16_t kVid = 0x1F5C, kDid = 0x6401;

// Open writes the bytes, constructs the image under a capture, and returns an empty pointer if the
// constructor fails. lastFailure changes only when a failure is caught, so after a successful Open
// it still holds the previous failure.
class Multiboot : public ImageTest<eAdapter_Vesna> {
protected:
    // Opens the image built from the layout; the failure's printed lines go to `out`.
    APtr<CMultibootImage> Open(const std::string& bytes, std::string* out = nullptr) {
        dir.Write("x.mbi", bytes);
        CaptureStdout();
        APtr<CMultibootImage> mbi;
        auto failure = CatchFailure(
            [&] { mbi = new CMultibootImage(dir.File("x.mbi").c_str(), kFlash, eAdapter_Vesna); });
        const std::string printed = GetCapturedStdout();
        if (out) *out = printed;
        if (failure) lastFailure = *failure;
        return mbi;
    }
    ScratchDir dir;
    CTarnFlashException lastFailure{0, ""};
};

// Fields go in the order vid, did, ssvid, ssdid; 0xFFFF subsystem ids act as wildcards when lists
// are matched.
ILT_CardTypeList_Entry_t Card(uint16_t ssvid = 0xFFFF, uint16_t ssdid = 0xFFFF, uint16_t did = kDid) {
    return {kVid, did, ssvid, ssdid};
}

// Each case changes the default 512-byte layout; a refused one must print its specific line
// followed by the generic verification line, and fail with code 14 naming the file.
TEST_F(Multiboot, HeaderTest) {
    struct Case {
        const char* what;
        std::function<void(MbiLayout&)> change;
        const char* line;     // empty: accepted
        uint32_t countAt = 0; // where to make a list's entry count 0xFFFF
    };
    const Case cases[] = {
        {"KILT", [](MbiLayout&) {}, ""},
        {"kilt", [](MbiLayout& s) { s.signature = "kilt"; }, ""},
        {"KfIm", [](MbiLayout& s) { s.signature = "KfIm"; }, ""},
        {"signature", [](MbiLayout& s) { s.signature = "KILS"; }, "[ERROR] Signature Match Failed (KILS)!\n"},
        {"no lists", [](MbiLayout& s) { s.cardListExists = 0; }, "[ERROR] Card Type List not present!\n"},
        {"version 4", [](MbiLayout& s) { s.tableVersion = 4; },
         "[ERROR] Version 4 of the image ILT is not supported!\n"},
        {"zero entries", [](MbiLayout& s) { s.numOfEntries = 0; },
         "[ERROR] Image Layout Table of 0 entries does not fit in the file of 512 bytes\n"},
        {"entries past the end", [](MbiLayout& s) { s.numOfEntries = 0xFFFF; },
         "[ERROR] Image Layout Table of 65535 entries does not fit in the file of 512 bytes\n"},
        {"list past the end",
         [](MbiLayout& s) {
             // With countAt 0x5A, both bytes at 0x5A and 0x5B become 0xFF, so that list's entry
             // count reads 0xFFFF in either byte order and the list runs past the end of the file.
             s.lists = {{1, {Card()}}, {2, {Card()}}};
         },
         "[ERROR] Image Layout Table of 1 entries does not fit in the file of 512 bytes\n", 0x5A},
    };
    for (const Case& c : cases) {
        MbiLayout layout;
        c.change(layout);
        std::string bytes = BuildMbi(layout);
        if (c.countAt != 0) bytes[c.countAt] = bytes[c.countAt + 1] = '\xFF';
        std::string out;
        APtr<CMultibootImage> mbi = Open(bytes, &out);
        if (*c.line == '\0') {
            EXPECT_TRUE(mbi) << c.what << out;
            continue;
        }
        EXPECT_FALSE(mbi) << c.what;
        EXPECT_EQ(out, std::string(c.line) + "[ERROR] Multiboot Image Layout Table verification failed\n")
            << c.what;
        EXPECT_EQ(lastFailure.m_retcode, 14) << c.what;
        EXPECT_EQ(lastFailure.m_message, "Invalid MBI image file: " + dir.File("x.mbi")) << c.what;
    }
}

// Opening copies the table's version into the global g_revision. Trimming one byte to 511 is
// refused with code 13, and so is a file padded with 0xFF to exactly kFlash (16777216) bytes.
TEST_F(Multiboot, FileSizeAndVersion) {
    MbiLayout layout;
    layout.version[0] = 3;
    layout.version[1] = 10;
    layout.version[2] = 5;
    const std::string good = BuildMbi(layout);
    EXPECT_TRUE(Open(good));
    EXPECT_EQ(g_revision.mb[0], 3);
    EXPECT_EQ(g_revision.mb[1], 10);
    EXPECT_EQ(g_revision.mb[2], 5);
    EXPECT_FALSE(Open(good.substr(0, 511)));
    EXPECT_EQ(lastFailure.m_retcode, 13);
    EXPECT_EQ(lastFailure.m_message, "Invalid MBI image size 511 bytes: " + dir.File("x.mbi"));
    std::string huge = good;
    huge.resize(kFlash, '\xFF');
    EXPECT_FALSE(Open(huge));
    EXPECT_EQ(lastFailure.m_message, "Invalid MBI image size 16777216 bytes: " + dir.File("x.mbi"));
}

TEST_F(Multiboot, CardTypes) {
    MbiLayout layout;
    // List 0 is the compatibility list; the vendor-specific card appears under both type 4 and
    // type 2, and list 4 comes first.
    layout.lists = {{0, {Card(0x1F5C, 0x0200)}}, {4, {Card(0x1111), Card(0x1F5C, 0x0200)}}, {2, {Card()}}};
    std::string bytes = BuildMbi(layout);
    const char* img = bytes.data();
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    // The earlier matching list in the file sets the card type; the compatibility list does not.
    EXPECT_EQ(GetMyCardTypeFromCardList(img, n, kVid, kDid, 0x0200, 0x1F5C), 4);
    // 0xFFFF subsystem ids match any.
    EXPECT_EQ(GetMyCardTypeFromCardList(img, n, kVid, kDid, 0x0300, 0x2222), 2);
    // No list holds device 0x6402, so the lookup reports -1.
    EXPECT_EQ(GetMyCardTypeFromCardList(img, n, kVid, 0x6402, 0x0200, 0x1F5C), -1);
    EXPECT_TRUE(IsInCompatibilityList(img, n, kVid, kDid, 0x0200, 0x1F5C));
    EXPECT_FALSE(IsInCompatibilityList(img, n, kVid, kDid, 0x0201, 0x1F5C));
    // Only three lists exist (indexes 0 to 2), so index 3 yields 0.
    EXPECT_EQ(GetCardTypeListByIndex(img, n, 3), 0u);

    // A compatibility list that is the only list yields card type 0.
    layout.lists = {{0, {Card()}}};
    bytes = BuildMbi(layout);
    EXPECT_EQ(GetMyCardTypeFromCardList(bytes.data(), static_cast<uint32_t>(bytes.size()), kVid, kDid, 1, 2),
              0);

    EXPECT_TRUE(CardTypeCompare(0x8000, 0));
    EXPECT_TRUE(CardTypeCompare(0, 4));
    EXPECT_FALSE(CardTypeCompare(0x0001, 0));
    EXPECT_TRUE(CardTypeCompare(0x0006, 4));
    EXPECT_FALSE(CardTypeCompare(0x8003, 0x8004));
    EXPECT_TRUE(HwRevCompare(1, 0));
    EXPECT_FALSE(HwRevCompare(1, 2));
    EXPECT_TRUE(HwRevCompare(2, 2));
}

// Target hardware revision 1 with card type 2 keeps the two 0x70 components (card types 2 and
// 0x8000), each printing its version line; the type 1 bootloader and the revision 2 bootloader are
// dropped, giving 2.
TEST_F(Multiboot, SelectionAndValidation) {
    const std::string crb = MakeBinaryImage(0x40400000, 0x400, false);
    const std::string bl = MakeBinaryImage(0x40400002, 0x400, false);
    MbiLayout layout;
    layout.lists = {{0, {Card()}}, {2, {Card()}}};
    layout.components = {{0x70, crb, 0x0002}, {0x72, bl, 0x0001}, {0x72, bl, 0, 2}, {0x70, crb, 0x8000}};
    APtr<CMultibootImage> mbi = Open(BuildMbi(layout));
    ASSERT_TRUE(mbi);
    CMultibootImage::Target target;
    target.vid = kVid;
    target.did = kDid;
    target.hwRev = 1;
    CaptureStdout();
    mbi->ValidateForAdapter(target, 0x0200, 0x1F5C);
    EXPECT_EQ(GetCapturedStdout(), "CRBINIT version 1.2.3 \nCRBINIT version 1.2.3 \n");
    EXPECT_EQ(mbi->cardType, 2);
    EXPECT_EQ(mbi->totalImages, 2u); // card type 1 and chip revision 2 left out
    // Counting for revision 2 brings the revision 2 bootloader back in: 2 + 1 = 3.
    EXPECT_EQ(mbi->CountImagesForCardType(2, 2), 3u);

    // With no list for this device id, validation fails with code 12, and the message carries all
    // four ids.
    target.did = 0x6402;
    EXPECT_FAILURE(
        12, "Multiboot Image not compatible with this adapter. DID:6402 VID:1F5C SSDID:0200 SSVID:1F5C",
        mbi->ValidateForAdapter(target, 0x0200, 0x1F5C));
}

// The same wrong stored checksum, 0x1234, passes under table version 2 and is refused under
// version 3.
TEST_F(Multiboot, ComponentChecksumsFromVersion3) {
    std::string crb = MakeBinaryImage(0x40400000, 0x400, false);
    MbiLayout layout;
    layout.lists = {{0, {Card()}}};
    layout.components = {{0x70, crb}};
    layout.components[0].checksum = 0x1234;
    CMultibootImage::Target target;
    target.vid = kVid;
    target.did = kDid;
    layout.tableVersion = 2;
    APtr<CMultibootImage> v2 = Open(BuildMbi(layout));
    CaptureStdout();
    EXPECT_NO_THROW(v2->ValidateForAdapter(target, 1, 1));
    GetCapturedStdout();
    layout.tableVersion = 3;
    APtr<CMultibootImage> v3 = Open(BuildMbi(layout));
    EXPECT_FAILURE(14, "Invalid MBI image. Region [70h] CRBINIT checksum is invalid.",
                   v3->ValidateForAdapter(target, 1, 1));
    // A component that fails its own test: the count falls short.
    crb[8] ^= 1;
    // The fresh component drops the 0x1234 override, so this failure comes from the image's own
    // checksum, after which the summary failure is raised with code 14.
    layout.components = {{0x70, crb}};
    APtr<CMultibootImage> bad = Open(BuildMbi(layout));
    CaptureStdout();
    auto failure = CatchFailure([&] { bad->ValidateForAdapter(target, 1, 1); });
    EXPECT_EQ(GetCapturedStdout(), "[ERROR] CRBINIT image checksum failed\n");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->m_retcode, 14);
    EXPECT_EQ(failure->m_message, "Could not Validate all Images.");
}

} // namespace

namespace {

// Damaged layouts and chains, run under the sanitizers: every read stays inside the file, every
// walk ends, and a refusal is a failure with a code, never a fault.
TEST_F(Multiboot, DamagedImagesAreReadWithinBounds) {
    MbiLayout layout;
    layout.lists = {{0, {Card()}}, {2, {Card(), Card(0x1F5C, 0x0200)}}};
    layout.components = {{0x70, MakeBinaryImage(0x40400000, 0x400, false)},
                         {0xA2, MakeChain({MakeRomImage(0, 0x6402, 2), MakeRomImage(3, 0x6402, 2)})},
                         {0xA4, MakeRiscFw(1, 2, 3)}};
    const std::string good = BuildMbi(layout);
    // A fixed seed makes all 400 rounds repeat identically, so a failing round number can be
    // rerun.
    uint32_t seed = 12345;
    // The comma operator updates seed first, then returns it shifted right by 8, dropping the low
    // bits, which cycle quickly in this kind of power-of-two generator.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    CMultibootImage::Target target;
    target.vid = kVid;
    target.did = kDid;
    for (int round = 0; round < 400; round++) {
        std::string bytes = good;
        // Each round changes between one and six bytes of a fresh copy of the good image.
        const int flips = 1 + static_cast<int>(next() % 6);
        for (int f = 0; f < flips; f++) {
            // The layout table and card lists mostly, sometimes the components' headers.
            const size_t at = next() % 2 ? next() % 200 : next() % bytes.size();
            // One change in four writes 0xFF, which pushes counts and sizes to their maximums; the
            // others write the low byte of a random value.
            bytes[at] = static_cast<char>(next() % 4 == 0 ? 0xFF : next());
        }
        APtr<CMultibootImage> mbi = Open(bytes);
        if (!mbi) {
            // A refused file must fail with one of the two image error codes, never with a crash
            // or another code.
            EXPECT_TRUE(lastFailure.m_retcode == 13 || lastFailure.m_retcode == 14) << round;
            continue;
        }
        Output([&] {
            // Output discards whatever validation prints; a failure is acceptable as long as its
            // code is not 99.
            auto failure = CatchFailure([&] { mbi->ValidateForAdapter(target, 0x0200, 0x1F5C); });
            if (failure) {
                EXPECT_NE(failure->m_retcode, 99) << round << failure->m_message;
            }
        });
        ILT_Region_t region;
        // The walk stops when no entry exists at index i. Only 0xA2 chains whose range fits in the
        // file are passed on, because the chain readers are given a raw pointer and length.
        for (unsigned i = 0; GetRegionByIndex(mbi->img, mbi->img_size, i, region); i++) {
            if (region.regionType != 0xA2 || !RangeFits(mbi->img_size, region.Offset(), region.Size()))
                continue;
            char* chain = mbi->img + region.Offset();
            Output([&] {
                BiosVersionsText(chain, region.Size(), is_FCoE, "(FCoE)");
                CBootPatch patch;
                patch.family = eAdapter_Vesna;
                patch.bootType = is_FCoE;
                // Patching writes into mbi's in-memory copy, not into good, so the next round
                // still starts from the undamaged image.
                PatchBootcodeChain(chain, region.Size(), patch);
            });
        }
    }
}

} // namespace
