// The multiboot container: header test, layout bounds, card types and component selection.
#include "images/multiboot.h"

#include "../base/expect_failure.h"
#include "base/options.h"
#include "flash/flt.h"
#include "identity/vpd.h"
#include "support/images.h"
#include "support/run.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr uint32_t kFlash = 0x1000000;
constexpr uint16_t kVid = 0x1F5C, kDid = 0x6401;

class Multiboot : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureStdout();
        PrintTitle(true);
        GetCapturedStdout();
        options = COptions();
        g_flt.SetEmbeddedTable(eAdapter_Vesna);
    }
    void TearDown() override { options = COptions(); }

    // Opens the image built from spec; the failure's printed lines go to `out`.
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

ILT_CardTypeList_Entry_t Card(uint16_t ssvid = 0xFFFF, uint16_t ssdid = 0xFFFF, uint16_t did = kDid) {
    return {kVid, did, ssvid, ssdid};
}

TEST_F(Multiboot, HeaderTest) {
    struct Case {
        const char* what;
        std::function<void(MbiSpec&)> change;
        const char* line;     // empty: accepted
        uint32_t countAt = 0; // where to make a list's entry count 0xFFFF
    };
    const Case cases[] = {
        {"KILT", [](MbiSpec&) {}, ""},
        {"kilt", [](MbiSpec& s) { s.signature = "kilt"; }, ""},
        {"KfIm", [](MbiSpec& s) { s.signature = "KfIm"; }, ""},
        {"signature", [](MbiSpec& s) { s.signature = "KILS"; }, "[ERROR] Signature Match Failed (KILS)!\n"},
        {"no lists", [](MbiSpec& s) { s.cardListExists = 0; }, "[ERROR] Card Type List not present!\n"},
        {"version 4", [](MbiSpec& s) { s.tableVersion = 4; },
         "[ERROR] Version 4 of the image ILT is not supported!\n"},
        {"zero entries", [](MbiSpec& s) { s.numOfEntries = 0; },
         "[ERROR] Image Layout Table of 0 entries does not fit in the file of 512 bytes\n"},
        {"entries past the end", [](MbiSpec& s) { s.numOfEntries = 0xFFFF; },
         "[ERROR] Image Layout Table of 65535 entries does not fit in the file of 512 bytes\n"},
        {"list past the end",
         [](MbiSpec& s) {
             s.lists = {{1, {Card()}}, {2, {Card()}}};
         },
         "[ERROR] Image Layout Table of 1 entries does not fit in the file of 512 bytes\n", 0x5A},
    };
    for (const Case& c : cases) {
        MbiSpec spec;
        c.change(spec);
        std::string bytes = BuildMbi(spec);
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

TEST_F(Multiboot, FileSizeAndVersion) {
    MbiSpec spec;
    spec.version[0] = 3;
    spec.version[1] = 10;
    spec.version[2] = 5;
    const std::string good = BuildMbi(spec);
    EXPECT_TRUE(Open(good));
    EXPECT_EQ(g_revision.mb[0], 3);
    EXPECT_EQ(g_revision.mb[1], 10);
    EXPECT_EQ(g_revision.mb[2], 5);
    EXPECT_FALSE(Open(good.substr(0, 511)));
    EXPECT_EQ(lastFailure.m_retcode, 13);
    EXPECT_EQ(lastFailure.m_message, "Invalid MBI image size 511 bytes");
    std::string huge = good;
    huge.resize(kFlash, '\xFF');
    EXPECT_FALSE(Open(huge));
    EXPECT_EQ(lastFailure.m_message, "Invalid MBI image size 16777216 bytes");
}

TEST_F(Multiboot, CardTypes) {
    MbiSpec spec;
    spec.lists = {{0, {Card(0x1F5C, 0x0200)}}, {4, {Card(0x1111), Card(0x1F5C, 0x0200)}}, {2, {Card()}}};
    std::string bytes = BuildMbi(spec);
    const char* img = bytes.data();
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    // The earlier matching list in the file sets the card type; the compatibility list does not.
    EXPECT_EQ(GetMyCardTypeFromCardList(img, n, kVid, kDid, 0x0200, 0x1F5C), 4);
    // 0xFFFF subsystem ids match any.
    EXPECT_EQ(GetMyCardTypeFromCardList(img, n, kVid, kDid, 0x0300, 0x2222), 2);
    EXPECT_EQ(GetMyCardTypeFromCardList(img, n, kVid, 0x6402, 0x0200, 0x1F5C), -1);
    EXPECT_TRUE(IsInCompatibilityList(img, n, kVid, kDid, 0x0200, 0x1F5C));
    EXPECT_FALSE(IsInCompatibilityList(img, n, kVid, kDid, 0x0201, 0x1F5C));
    EXPECT_EQ(GetCardTypeListByIndex(img, n, 3), 0u);

    // A compatibility list that is the only list yields card type 0.
    spec.lists = {{0, {Card()}}};
    bytes = BuildMbi(spec);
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

TEST_F(Multiboot, SelectionAndValidation) {
    const std::string crb = MakeBinaryImage(0x40400000, 0x400, false);
    const std::string bl = MakeBinaryImage(0x40400002, 0x400, false);
    MbiSpec spec;
    spec.lists = {{0, {Card()}}, {2, {Card()}}};
    spec.components = {{0x70, crb, 0x0002}, {0x72, bl, 0x0001}, {0x72, bl, 0, 2}, {0x70, crb, 0x8000}};
    APtr<CMultibootImage> mbi = Open(BuildMbi(spec));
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
    EXPECT_EQ(mbi->CountImagesForCardType(2, 2), 3u);

    target.did = 0x6402;
    EXPECT_FAILURE(
        12, "Multiboot Image not compatible with this adapter. DID:6402 VID:1F5C SSDID:0200 SSVID:1F5C",
        mbi->ValidateForAdapter(target, 0x0200, 0x1F5C));
}

TEST_F(Multiboot, ComponentChecksumsFromVersion3) {
    std::string crb = MakeBinaryImage(0x40400000, 0x400, false);
    MbiSpec spec;
    spec.lists = {{0, {Card()}}};
    spec.components = {{0x70, crb}};
    spec.components[0].checksum = 0x1234;
    CMultibootImage::Target target;
    target.vid = kVid;
    target.did = kDid;
    spec.tableVersion = 2;
    APtr<CMultibootImage> v2 = Open(BuildMbi(spec));
    CaptureStdout();
    EXPECT_NO_THROW(v2->ValidateForAdapter(target, 1, 1));
    GetCapturedStdout();
    spec.tableVersion = 3;
    APtr<CMultibootImage> v3 = Open(BuildMbi(spec));
    EXPECT_FAILURE(14, "Invalid MBI image. Region [70h] CRBINIT checksum is invalid.",
                   v3->ValidateForAdapter(target, 1, 1));
    // A component that fails its own test: the count falls short.
    crb[8] ^= 1;
    spec.components = {{0x70, crb}};
    APtr<CMultibootImage> bad = Open(BuildMbi(spec));
    CaptureStdout();
    auto failure = CatchFailure([&] { bad->ValidateForAdapter(target, 1, 1); });
    EXPECT_EQ(GetCapturedStdout(), "[ERROR] CRBINIT image checksum failed\n");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->m_retcode, 14);
    EXPECT_EQ(failure->m_message, "Could not Validate all Images.");
}

} // namespace
