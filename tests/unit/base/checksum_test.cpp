/*
 * Tests the checksum helpers in base/checksum.h. They cover byte, 16-bit and 32-bit sums that wrap
 * around, and UpdateChecksum, which writes a field so that its range sums to zero. They also cover
 * the CRC-32 routine with and without reflection and in check mode, and its big-endian store. The
 * rest covers the capped mismatch report of the flash compare, signature matching and search, and
 * the filled-memory test. Pattern and SumUnits give UpdateChecksum varied input and an independent
 * way to re-add the units it covered.
 */
#include "base/checksum.h"
#include "base/hex.h"
#include "base/options.h"
#include "expect_failure.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// Fills deterministic bytes that change with the seed, so each case's field starts with nonzero
// leftovers; for example seed 3 gives byte 0 = 3*11+5 = 0x26.
std::vector<char> Pattern(size_t n, unsigned seed) {
    std::vector<char> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<char>((i * 37 + seed * 11 + 5) & 0xFF);
    return v;
}

// Re-sums a byte range with the matching routine, turning the byte count into a unit count (16
// bytes are 8 units of 16 bits or 4 of 32).
uint32_t SumUnits(const char* p, unsigned bytes, ECheckSumSize size) {
    switch (size) {
    case nCHECKSUM8:
        return CalcChksum8(p, bytes);
    case nCHECKSUM16:
        return CalcChksum16(p, bytes / 2);
    case nCHECKSUM32:
        return CalcChksum32(p, bytes / 4);
    }
    // A size outside the three units gives a nonzero sentinel, so a zero-sum check on it cannot
    // pass by accident.
    return 0xDEAD;
}
} // namespace

TEST(CalcChksum, SumsLittleEndianUnitsWithWrapAround) {
    const char data[] = {'\x01', '\x02', '\xFF', '\xFF', '\x10', '\x00', '\x00', '\x80'};
    // 1+2+255+255+16+128 = 0x291, which the 8-bit sum wraps to 0x91.
    EXPECT_EQ(CalcChksum8(data, 8), static_cast<uint8_t>(0x01 + 0x02 + 0xFF + 0xFF + 0x10 + 0x80));
    // The units are read little-endian as 0x0201, 0xFFFF, 0x0010 and 0x8000; their sum 0x18210
    // wraps to 0x8210.
    EXPECT_EQ(CalcChksum16(data, 4), static_cast<uint16_t>(0x0201 + 0xFFFF + 0x0010 + 0x8000));
    // 0xFFFF0201 + 0x80000010 = 0x17FFF0211, kept as 0x7FFF0211.
    EXPECT_EQ(CalcChksum32(data, 2), static_cast<uint32_t>(0xFFFF0201u + 0x80000010u));
    const unsigned be[2] = {0x01000000u, 0x02000000u}; // host order: bytes 00 00 00 01, 00 00 00 02
    // Each unit read big-endian gives 1 and 2, so the sum is 3.
    EXPECT_EQ(BEndianChksum32(be, 2), 3u);
}

// The field may lie inside or outside the covered range, and it may hold garbage beforehand.
TEST(UpdateChecksum, MakesTheRangeSumToZeroWhereverTheFieldLies) {
    // offset is where the field is written, start..end is the inclusive covered range, and inside
    // tells whether the field falls within it.
    struct Case {
        ECheckSumSize size;
        unsigned offset, start, end;
        bool inside;
    } cases[] = {
        {nCHECKSUM8, 5, 0, 15, true},    {nCHECKSUM8, 20, 0, 15, false}, {nCHECKSUM16, 14, 0, 15, true},
        {nCHECKSUM16, 0, 4, 19, false},  {nCHECKSUM16, 6, 2, 17, true},  {nCHECKSUM32, 12, 0, 31, true},
        {nCHECKSUM32, 32, 0, 31, false}, {nCHECKSUM32, 0, 4, 35, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " offset " << c.offset);
        // Seeding with offset+size gives each case different prior bytes in the field.
        auto buf = Pattern(48, c.offset + c.size);
        UpdateChecksum(buf.data(), c.offset, c.start, c.end, c.size, false);
        // The range is inclusive, so 0..15 covers 16 bytes.
        const unsigned len = c.end - c.start + 1;
        // The 32-bit case is spelled out because shifting 1u by 32 is undefined; size 1 gives 0xFF
        // and size 2 gives 0xFFFF.
        const uint32_t mask = c.size == 4 ? 0xFFFFFFFFu : (1u << (8 * c.size)) - 1;
        if (c.inside) {
            EXPECT_EQ(SumUnits(buf.data() + c.start, len, c.size) & mask, 0u);
        } else {
            // Outside the range: range sum plus the field sums to zero.
            std::vector<char> joined(buf.begin() + c.start, buf.begin() + c.end + 1);
            // The field's bytes are appended as one more unit. For the 16-bit case at offset 0
            // with range 4..19, that is 16 range bytes followed by bytes 0 and 1.
            joined.insert(joined.end(), buf.begin() + c.offset, buf.begin() + c.offset + c.size);
            EXPECT_EQ(SumUnits(joined.data(), len + c.size, c.size) & mask, 0u);
        }
        // A second run must leave the buffer as it was, so whatever the field already holds must
        // not change the result.
        const auto first = buf;
        UpdateChecksum(buf.data(), c.offset, c.start, c.end, c.size, false);
        EXPECT_EQ(buf, first) << "a second run changed the field";
    }
}

TEST(UpdateChecksum, WarnsOnceAboutAnExistingFieldAndStillRewritesIt) {
    // The global options are copied and then restored after the call, so forcing verbose here does
    // not reach later tests.
    const COptions saved = options;
    options.verbose = true;
    auto buf = Pattern(16, 3);
    buf[14] = 0x55;
    testing::internal::CaptureStdout();
    // The last argument asks for the notice; the 0x55 in the field's first byte is what triggers
    // it.
    UpdateChecksum(buf.data(), 14, 0, 15, nCHECKSUM16, true);
    const std::string out = testing::internal::GetCapturedStdout();
    options = saved;
    EXPECT_EQ(out, "[INFO] File already contains a checksum.\n");
    EXPECT_EQ(CalcChksum16(buf.data(), 8), 0);

    buf[14] = 0;
    buf[15] = 0x01; // only the first field byte is looked at
    testing::internal::CaptureStdout();
    UpdateChecksum(buf.data(), 14, 0, 15, nCHECKSUM16, true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Only sizes 1, 2 and 4 are accepted; any other size fails with code 99 and names the value.
TEST(UpdateChecksum, RefusesAnUnknownUnitSize) {
    auto buf = Pattern(16, 1);
    EXPECT_FAILURE(99, "Invalid Checksum Size: 3",
                   UpdateChecksum(buf.data(), 0, 0, 15, static_cast<ECheckSumSize>(3), false));
    EXPECT_FAILURE(99, "Invalid Checksum Size: 0",
                   UpdateChecksum(buf.data(), 0, 0, 15, static_cast<ECheckSumSize>(0), false));
}

TEST(Crc32, MatchesTheCheckValues) {
    // The first argument selects check mode and the second reflection; the expected values are
    // fixed constants.
    EXPECT_EQ(crc32_ibm(0, 1, "123456789", 9, 0), 0x50D69144u);
    EXPECT_EQ(crc32_ibm(0, 1, "abc", 3, 0), 0x75E290EAu);
    // Without reflection the data bytes enter as they are.
    EXPECT_NE(crc32_ibm(0, 0, "123456789", 9, 0), 0x50D69144u);
    // With check the given CRC is fed in after the data, most significant byte first, and the
    // register comes back uninverted: the data's own register value leaves nothing over.
    EXPECT_EQ(crc32_ibm(1, 1, "abc", 3, ~0x75E290EAu), 0u);
    EXPECT_EQ(crc32_ibm(1, 1, "123456789", 9, ~0x50D69144u), 0u);
    // In check mode a CRC that does not belong to the data leaves a nonzero register.
    EXPECT_NE(crc32_ibm(1, 1, "abc", 3, ~0x50D69144u), 0u);
}

TEST(UpdateChecksumCRC32, StoresTheCrcBigEndianAndCanSkipBytesTwoAndThree) {
    char buf[16] = "xx123456789";
    // Range 2..10 is "123456789" and the CRC goes to offset 12, so the stored value matches the
    // check value above.
    UpdateChecksumCRC32(buf, 12, 2, 10, false);
    EXPECT_EQ(BEndian4(buf + 12), 0x50D69144u);

    // Skipping bytes 2 and 3 of the range: "ab??c" covers the same bytes as "abc".
    char fru[12] = {'a', 'b', '\x12', '\x34', 'c'};
    // With the skip flag, bytes 2 and 3 of the range are ignored, so only a, b and c are hashed.
    UpdateChecksumCRC32(fru, 8, 0, 4, true);
    EXPECT_EQ(BEndian4(fru + 8), 0x75E290EAu);
    // A range of three bytes has only byte 2 to leave out.
    char shortRange[8] = {'a', 'b', '\x12'};
    UpdateChecksumCRC32(shortRange, 4, 0, 2, true);
    EXPECT_EQ(BEndian4(shortRange + 4), crc32_ibm(0, 1, "ab", 2, 0));
}

TEST(FlashMemCmp, ReportsTheFirst20DifferencesOnly) {
    std::vector<char> flash(64, 0x11), file(64, 0x11);
    // Every even offset from 0 to 58 differs, which makes 30 mismatches, but only 20 lines are
    // expected.
    for (int i = 0; i < 30; ++i)
        file[2 * i] = static_cast<char>(0xA0 + i);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FlashMemCmp(flash.data(), file.data(), 64, 0x1000));
    const std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    for (size_t pos = 0, next; (next = out.find('\n', pos)) != std::string::npos; pos = next + 1)
        lines.push_back(out.substr(pos, next - pos));
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0], "Data Mismatch at ADDRESS: 00001000  FLASH: 11 FILE: a0");
    // The 20th mismatch is at offset 2*19 = 0x26 from base 0x1000, and its file byte is 0xA0+19 =
    // 0xB3.
    EXPECT_EQ(lines[19], "Data Mismatch at ADDRESS: 00001026  FLASH: 11 FILE: b3");

    testing::internal::CaptureStdout();
    // Identical buffers return true and print nothing.
    EXPECT_TRUE(FlashMemCmp(flash.data(), flash.data(), 64, 0));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(Signature, ComparesFindsAndChecks) {
    const char data[] = "xxHDRyyHDR";
    EXPECT_TRUE(CompareSignature(data + 2, "HDR"));
    EXPECT_FALSE(CompareSignature(data, "HDR"));
    EXPECT_TRUE(CompareSignatureLen(data + 2, data + 7, 3));
    // FindInRam returns the match's index.
    EXPECT_EQ(FindInRam(data, "HDR", 10), 2u);
    EXPECT_EQ(FindInRam(data + 3, "HDR", 7), 4u); // second occurrence ends exactly at size
    // When there is no match it returns size minus pattern length plus 1; here that equals the
    // index of the match that was cut off.
    EXPECT_EQ(FindInRam(data + 3, "HDR", 6), 4u); // not found: 6 - 3 + 1
    // For "ZZ" the not-found result is 10-2+1 = 9.
    EXPECT_EQ(FindInRam(data, "ZZ", 10), 9u);
    CheckSignatureLen(data + 2, "HDR", 3);
    // A mismatch fails with code 14, and the message lists the bytes found, in hex.
    EXPECT_FAILURE(14, "Invalid signature [787848]", CheckSignatureLen(data, "HDR", 3));
}

TEST(IsMemByte, ChecksEveryByte) {
    const char erased[4] = {'\xFF', '\xFF', '\xFF', '\xFF'};
    EXPECT_TRUE(IsMemByte(erased, '\xFF', 4));
    EXPECT_FALSE(IsMemByte("\xFF\xFF\x00", '\xFF', 3));
    // A zero length checks no bytes and is true even for a null pointer.
    EXPECT_TRUE(IsMemByte(nullptr, 0, 0));
}
