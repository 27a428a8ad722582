/*
 * Tests CFltTable, the flash layout table: each family's embedded table chosen by
 * SetEmbeddedTable, region lookup by code, region names and the printout. It also tests
 * CFltTableFile saving and reading the table as dat and bin files, and region checksums checked
 * through the global flash manager. MakeTable builds a small table image in a vector, and
 * TableOver points a CFltTable at it, so the vector must outlive the table. Tests that set the
 * global options, g_flt or g_FlashMgr put back the options they change when they finish.
 */
#include "base/checksum.h"
#include "base/hex.h"
#include "base/options.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "support/run.h"
#include "unit/base/expect_failure.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// One entry to encode: its region code, begin address and size.
struct Row {
    uint8_t code;
    uint32_t begin;
    uint32_t size;
};

// A small table image: header, the rows (end = begin + size - 1, End all zero) and the checksum.
std::vector<char> MakeTable(const std::vector<Row>& rows, uint16_t version = 1) {
    // Layout: version at 0, length at 2 and the checksum in the 8-byte header, then 16-byte
    // entries starting at byte 8, each with the code at 0, size at 4, begin at 8 and end at 12.
    std::vector<char> t(kFltImageSize, 0);
    PutLEndian2(t.data(), version);
    // The length counts the whole table minus 16 bytes. Six rows give 8 + 96 = 104 bytes and a
    // length of 88, and the checksum then covers length + 16 bytes.
    PutLEndian2(t.data() + 2, static_cast<uint16_t>(16 * rows.size() - 8));
    for (size_t i = 0; i < rows.size(); i++) {
        char* e = t.data() + 8 + 16 * i;
        e[0] = static_cast<char>(rows[i].code);
        PutLEndian4(e + 4, rows[i].size);
        PutLEndian4(e + 8, rows[i].begin);
        // A code-0 row is an End entry, and its end address stays zero as well.
        PutLEndian4(e + 12, rows[i].code == 0 ? 0 : rows[i].begin + rows[i].size - 1);
    }
    // Run last, after all rows are in place, so the checksum covers the final bytes.
    UpdateFltChecksum(t.data(), kFltImageSize);
    return t;
}

// No copy is made: m_flt_table aliases the vector's storage.
CFltTable TableOver(std::vector<char>& image) {
    CFltTable t;
    t.m_flt_table = image.data();
    t.m_flt_size = static_cast<uint32_t>(image.size());
    return t;
}

} // namespace

// Each family's entry count fixes its header length, 16 * entries - 8. Tanner's 66 entries give
// 1048, which is 0x418. The common regions sit at the same offsets in all three tables.
TEST(EmbeddedFlt, SelectionFillsTheChecksumAndCommonRegions) {
    struct Case {
        EAdapterType family;
        unsigned entries;
    } cases[] = {{eAdapter_Vesna, 103}, {eAdapter_TannerOnVesna, 126}, {eAdapter_Tanner, 66}};
    for (const Case& c : cases) {
        CFltTable t;
        ASSERT_TRUE(t.SetEmbeddedTable(c.family));
        const CFltHeader h = t.Header();
        EXPECT_EQ(h.version, 1);
        EXPECT_EQ(h.length, 16 * c.entries - 8);
        // (length + 16) / 2 is the word count of the whole table, header included.
        EXPECT_EQ(CalcChksum16(t.m_flt_table, (h.length + 16) / 2), 0) << c.family;
        EXPECT_NE(h.checksum, 0);
        EXPECT_TRUE(t.IsFltValid());
        // the last two entries: All Regions, then End (all zero)
        const CFltEntry all = t.Entry(c.entries - 2), end = t.Entry(c.entries - 1);
        EXPECT_EQ(all.region_code, 0xFF);
        EXPECT_EQ(all.end_address, 0xFFFFFFu);
        EXPECT_TRUE(end.region_code == 0 && end.size == 0 && end.begin_address == 0 && end.end_address == 0);
        EXPECT_EQ(t.GetRegionOffset(eRegion_Flt), 0x3F1000u);
        EXPECT_EQ(t.GetRegionSize(eRegion_Flt), 0x1000u);
        EXPECT_EQ(t.GetRegionOffset(eRegion_FlashDescriptor), 0x3F0000u);
        EXPECT_EQ(t.GetRegionSize(eRegion_FlashDescriptor), 0x80u);
        EXPECT_EQ(t.GetRegionOffset(0x1B), 0x3F0080u);
        EXPECT_EQ(t.GetRegionSize(0x1B), 0xF80u);
        EXPECT_EQ(t.GetRegionOffset(0x26), 0x3F2000u);
        EXPECT_EQ(t.GetRegionOffset(eRegion_AllRegions), 0u);
        EXPECT_EQ(t.GetRegionSize(eRegion_AllRegions), 0x1000000u);
        // every listed code has a name (0x66 alone has none)
        for (unsigned i = 0; i + 1 < c.entries; i++) {
            const uint8_t code = t.Entry(i).region_code;
            if (code == 0x66) continue;
            EXPECT_NE(std::string(GetRegionName(code)).rfind("Region: ", 0), 0u) << std::hex << int(code);
        }
    }
}

// Each row checks the first entry with that code. Its end address must be begin + size - 1, e.g.
// 0x100000 + 0x200000 - 1 = 0x2FFFFF.
TEST(EmbeddedFlt, FamilyRegionsAsListed) {
    struct Case {
        EAdapterType family;
        uint8_t code;
        uint32_t begin, size;
        uint8_t attribute; // of the first entry with the code
    } cases[] = {
        {eAdapter_Vesna, 0x70, 0x000000, 0x4000, 0},
        {eAdapter_Vesna, 0x97, 0x100000, 0x200000, 2},
        {eAdapter_Vesna, 0x76, 0x390000, 0x400, 4},
        {eAdapter_Vesna, 0x18, 0x9C0800, 0xF800, 0},
        {eAdapter_Vesna, 0xC1, 0xC00000, 0x400000, 0},
        {eAdapter_TannerOnVesna, 0xD4, 0x9C0800, 0x200, 0},
        {eAdapter_TannerOnVesna, 0x18, 0x9C1000, 0xF000, 0},
        {eAdapter_TannerOnVesna, 0x58, 0x9F1000, 0xF000, 0},
        {eAdapter_TannerOnVesna, 0xD3, 0xD60000, 0x10000, 0},
        {eAdapter_TannerOnVesna, 0x02, 0xCE0000, 0x80000, 2},
        {eAdapter_TannerOnVesna, 0xC1, 0xE40000, 0x1C0000, 0},
        {eAdapter_Tanner, 0xCE, 0x000000, 0x10000, 0},
        {eAdapter_Tanner, 0x14, 0x9C0000, 0x200, 0},
        {eAdapter_Tanner, 0x3E, 0x9C1000, 0xF000, 0},
        {eAdapter_Tanner, 0xC1, 0xBE0000, 0x420000, 0},
        {eAdapter_Tanner, 0x01, 0x900000, 0x80000, 2},
    };
    for (const Case& c : cases) {
        CFltTable t;
        ASSERT_TRUE(t.SetEmbeddedTable(c.family));
        EXPECT_EQ(t.GetRegionOffset(c.code), c.begin) << std::hex << int(c.code);
        EXPECT_EQ(t.GetRegionSize(c.code), c.size) << std::hex << int(c.code);
        CFltEntry e;
        ASSERT_TRUE(CFltTable::SearchRegionInFLT(t.m_flt_table, t.m_flt_size, c.code, &e));
        EXPECT_EQ(e.attribute, c.attribute);
        EXPECT_EQ(e.end_address, c.begin + c.size - 1);
    }
    CFltTable vesna;
    vesna.SetEmbeddedTable(eAdapter_Vesna);
    // Codes absent from the Vesna table fail with code 4 and print the code as two hex digits.
    EXPECT_FAILURE(4, "Invalid region code: D3 for the adapter", vesna.GetRegionOffset(eRegion_MpiFw));
    EXPECT_FAILURE(4, "Invalid region code: 05 for the adapter", vesna.GetRegionSize(0x05));
}

// A family without a table leaves m_flt_table null, and lookups on a null table fail with code 99.
TEST(EmbeddedFlt, OtherFamiliesHaveNoTable) {
    CFltTable t;
    for (EAdapterType f : {eAdapter_Undef, eAdapter_NotUsed, eAdapter_M8, eAdapter_R4R, eAdapter_Greta})
        EXPECT_FALSE(t.SetEmbeddedTable(f));
    EXPECT_EQ(t.m_flt_table, nullptr);
    EXPECT_FAILURE(99, "SearchRegionInFLT()  FLT == 0", t.GetRegionOffset(eRegion_Flt));
    EXPECT_FAILURE(99, "CFltTableFile::IsFltValid()  m_flt_table == 0", t.IsFltValid());
    ASSERT_TRUE(t.SetEmbeddedTable(eAdapter_Tanner));
    char* selected = t.m_flt_table;
    // A refused selection keeps the table already selected.
    EXPECT_FALSE(t.SetEmbeddedTable(eAdapter_M4));
    EXPECT_EQ(t.m_flt_table, selected);
}

TEST(FltLookup, WalkRules) {
    // the first entry with a code wins; All Regions (begin 0) does not stop the walk; End does
    auto image = MakeTable({{0x01, 0x1000, 0x100},
                            {0x01, 0x2000, 0x100},
                            {0xFF, 0, 0x1000000},
                            {0x02, 0x3000, 0x200},
                            {0x00, 0, 0},
                            {0x03, 0x4000, 0x10}});
    // Trace: the first 0x01 entry, at 0x1000, is returned over the one at 0x2000. 0x02 is found
    // past All Regions, while 0x03 lies past End and is not found.
    CFltTable t = TableOver(image);
    EXPECT_EQ(t.GetRegionOffset(0x01), 0x1000u);
    EXPECT_EQ(t.GetRegionSize(0x02), 0x200u);
    EXPECT_FAILURE(4, "Invalid region code: 03 for the adapter", t.GetRegionOffset(0x03));

    // a table of version 2 refuses every lookup
    auto v2 = MakeTable({{0x01, 0x1000, 0x100}, {0x00, 0, 0}}, 2);
    CFltTable t2 = TableOver(v2);
    // The version message is printed to stdout, so it is captured while CatchFailure takes the
    // code-4 failure.
    testing::internal::CaptureStdout();
    auto f = CatchFailure([&] { t2.GetRegionOffset(0x01); });
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->m_retcode, 4);
    EXPECT_NE(out.find("[ERROR] FLT version 0x0002 is not compatible with utility"), std::string::npos);

    // erased flash: length 0xFFFF reaches past the table; neither the walk nor the checksum
    // test reads beyond its bytes
    std::vector<char> erased(kFltImageSize, static_cast<char>(0xFF));
    // With version 1 the walk runs over entries whose every byte is 0xFF. No entry matches 0x1C,
    // the table is invalid, and Printout refuses it with code 6.
    erased[0] = 1, erased[1] = 0; // version 1 so the walk runs
    CFltTable te = TableOver(erased);
    EXPECT_FALSE(te.IsFltValid());
    EXPECT_FAILURE(4, "Invalid region code: 1C for the adapter", te.GetRegionOffset(0x1C));
    EXPECT_FAILURE(6, "FLT is invalid", te.Printout());
}

// Names are exact, double spaces included. Codes with no name print as "Region: 0x" plus
// upper-case hex without padding, even above 0xFF.
TEST(FltNames, AsWrittenAndGeneric) {
    struct Case {
        unsigned short code;
        const char* name;
    } cases[] = {
        {0x00, "End"},
        {0x1C, "Flash Layout Table"},
        {0x09, "FC Bootcode  (Secondary)"},
        {0x3E, "Reserved for PAR VPD regions (512 bytes each for PF#4 through PF#31)"},
        {0x96, "Image Status  (Secondary)"},
        {0xAE, "FCoE NVRAM 0 BackuP"},
        {0xB9, "iSCSI Nvram Port1 (Reserved)"},
        {0xF3, "HW Error Log 3"},
        {0xFF, "All Regions"},
        {0x08, "Unused"},
        {0xC1, "Unused"},
        {0xDC, "Unused"},
        {0xE5, "Unused"},
        {0x66, "Region: 0x66"},
        {0xE6, "Region: 0xE6"},
        {0x100, "Region: 0x100"},
        {0xFFFF, "Region: 0xFFFF"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(GetRegionName(c.code), c.name);
}

// Output is a blank line, the title and the header (version, length, checksum, reserved), then one
// line per entry: code, attribute, size, begin and end. The last of the 66 entry lines is End.
TEST(FltPrintout, HeaderAndEveryEntryIncludingEnd) {
    CFltTable t;
    ASSERT_TRUE(t.SetEmbeddedTable(eAdapter_Tanner));
    testing::internal::CaptureStdout();
    t.Printout();
    const auto lines = Lines(testing::internal::GetCapturedStdout());
    ASSERT_EQ(lines.size(), 3u + 66u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Flash Layout Table");
    char header[64];
    // The checksum is read from the table itself rather than written into the expected text.
    snprintf(header, sizeof header, "0x0001  0x0418  0x%04X  0x0000", t.Header().checksum);
    EXPECT_EQ(lines[2], header);
    EXPECT_EQ(lines[3], "0xCE  0x00  0x00010000  0x00000000  0x0000FFFF");
    EXPECT_EQ(lines[3 + 25], "0x01  0x02  0x00080000  0x00900000  0x0097FFFF");
    EXPECT_EQ(lines[3 + 64], "0xFF  0x00  0x01000000  0x00000000  0x00FFFFFF");
    EXPECT_EQ(lines[3 + 65], "0x00  0x00  0x00000000  0x00000000  0x00000000");
}

TEST(FltFile, DatSaveReadsBackIntoTheSameImage) {
    const EAdapterType savedFamily = options.adapterType;
    options.adapterType = eAdapter_TannerOnVesna;
    ASSERT_TRUE(g_flt.SetEmbeddedTable(eAdapter_TannerOnVesna));
    ScratchDir dir;
    CFltTableFile saved(kFltImageSize);
    // The embedded table is copied into the file object's own buffer before being saved.
    memcpy(saved.buffer, g_flt.m_flt_table, kFltImageSize);
    saved.m_flt_table = saved.buffer;
    saved.m_flt_size = kFltImageSize;
    saved.SaveToDat(dir.File("flt.dat").c_str());
    saved.SaveToBin(dir.File("flt.bin").c_str());

    CFltTableFile read(kFltImageSize);
    read.ReadData(dir.File("flt.dat").c_str());
    // 126 entries of 16 bytes plus the 8-byte header: the whole table and nothing past it.
    EXPECT_EQ(read.DataSize(), 126u * 16 + 8);
    EXPECT_EQ(memcmp(read.buffer, g_flt.m_flt_table, kFltImageSize), 0);
    EXPECT_EQ(dir.Read("flt.bin"), std::string(g_flt.m_flt_table, kFltImageSize));

    const auto lines = Lines(dir.Read("flt.dat"));
    ASSERT_GT(lines.size(), 30u);
    EXPECT_EQ(lines[1], ";Document Description: FLT DATA for 47xx on 42xx       ");
    EXPECT_EQ(lines[13], "Version                    [0-FFFFh] = 1");
    // Dat values are hex without "0x" or leading zeros. 7D8 is 2008, which is 126 * 16 - 8.
    EXPECT_EQ(lines[14], "Length                     [0-FFFFh] = 7D8");
    EXPECT_EQ(lines[18], ";   CRBINIT ");
    EXPECT_EQ(lines[20], "Region Code                      [0-FFh] = 70");
    EXPECT_EQ(lines[24], "Region Length              [0-FFFFFFFFh] = 4000");
    EXPECT_EQ(lines[26], "End Address                [0-FFFFFFFFh] = 3FFF");

    // The checksum field of the file is ignored: it is recomputed on reading.
    std::string text = dir.Read("flt.dat");
    const size_t at = text.find("Checksum            ");
    const size_t eol = text.find('\n', at);
    // Only the checksum line changes. Since reading recomputes the checksum, the buffer still
    // matches the embedded table.
    text.replace(at, eol - at, "Checksum             [0-FFFFh] = 1234");
    dir.Write("bad_sum.dat", text);
    CFltTableFile again(kFltImageSize);
    again.ReadData(dir.File("bad_sum.dat").c_str());
    EXPECT_EQ(memcmp(again.buffer, g_flt.m_flt_table, kFltImageSize), 0);

    // A length that counts part of an entry (12 bytes past whole entries): the save takes that
    // entry whole, so the checksummed bytes read back as they were, not as zeros.
    CFltTableFile odd(kFltImageSize);
    memcpy(odd.buffer, g_flt.m_flt_table, kFltImageSize);
    odd.m_flt_table = odd.buffer;
    odd.m_flt_size = kFltImageSize;
    // 156 bytes. The checksum then covers length + 16 = 172 bytes, which ends partway into an
    // entry.
    const uint16_t oddLength = 9 * 16 + 12;
    memcpy(odd.buffer + 2, &oddLength, 2);
    UpdateFltChecksum(odd.buffer, kFltImageSize);
    odd.SaveToDat(dir.File("odd.dat").c_str());
    CFltTableFile oddRead(kFltImageSize);
    oddRead.ReadData(dir.File("odd.dat").c_str());
    // Only the checksummed bytes are compared.
    EXPECT_EQ(memcmp(oddRead.buffer, odd.buffer, oddLength + 16), 0);

    // An erased or empty table is not saved.
    CFltTableFile erased(kFltImageSize);
    // An erased table fails validity with code 6. A zeroed table with a correct checksum has no
    // entries and fails with code 12 instead.
    erased.buffer.Set(static_cast<char>(0xFF));
    erased.m_flt_table = erased.buffer;
    erased.m_flt_size = kFltImageSize;
    EXPECT_FAILURE(6, "FLT is invalid", erased.SaveToDat(dir.File("e.dat").c_str()));
    EXPECT_FAILURE(6, "FLT is invalid", erased.SaveToBin(dir.File("e.bin").c_str()));
    CFltTableFile empty(kFltImageSize);
    empty.m_flt_table = empty.buffer;
    empty.m_flt_size = kFltImageSize;
    UpdateFltChecksum(empty.buffer, kFltImageSize);
    EXPECT_FAILURE(12, "FLT is not populated", empty.SaveToDat(dir.File("e.dat").c_str()));
    options.adapterType = savedFamily;
}

// The header's length is far larger than the one entry given and than the region can hold, so
// reading fails with code 14.
TEST(FltFile, DatWithALengthPastTheRegionIsRefused) {
    ScratchDir dir;
    // a header and one (empty) entry, the length claiming 255 entries
    std::string text =
        "Version [0-FFFFh] = 1\nLength [0-FFFFh] = FF8\nChecksum [0-FFFFh] = 0\nReserved [0-FFFFh] = 0\n";
    for (int i = 0; i < 4; i++)
        text += "Entry [0-FFFFFFFFh] = 0\n";
    dir.Write("long.dat", text);
    CFltTableFile f(kFltImageSize);
    EXPECT_FAILURE(14, "Invalid input Data file: " + dir.File("long.dat"),
                   f.ReadData(dir.File("long.dat").c_str()));
}

TEST(FltRegionChecksum, RangesWithinTheRegionSumToZero) {
    const COptions savedOptions = options;
    options.adapterType = eAdapter_Tanner;
    options.img_build_mode = true; // the flash is an in-memory image
    // Image-build mode keeps the flash in memory, so VerifyFlashChecksum reads the bytes written
    // below without an adapter.
    g_FlashMgr = new CFlashManager;
    ASSERT_TRUE(g_flt.SetEmbeddedTable(eAdapter_Tanner));
    const uint32_t vpd = g_flt.GetRegionOffset(eRegion_FcVpd0); // 0x200 bytes
    std::vector<char> data(0x200);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<char>(i * 7 + 3);
    // The 32-bit checksum at 0x40 covers 0x40..0x7F, and the 16-bit one at 0x1FE covers the whole
    // region. The order matters: the whole-region sum is taken after the inner checksum is stored.
    // Reversed, storing the inner checksum would break the outer sum.
    UpdateChecksum(data.data(), 0x40, 0x40, 0x7F, nCHECKSUM32, false); // a range inside the region
    UpdateChecksum(data.data(), 0x1FE, 0, 0x1FF, nCHECKSUM16, false);  // the whole region
    g_FlashMgr->Write(data.data(), vpd, 0x200);

    VerifyFlashChecksum(eRegion_FcVpd0, 0x40, 0x7F, nCHECKSUM32);
    VerifyFlashChecksum(eRegion_FcVpd0, 0, 0x1FF, nCHECKSUM16);
    // Offsets are within the region, so an end of 0x200 is one byte past its last byte at 0x1FF
    // and fails with code 99.
    EXPECT_FAILURE(99, "Invalid FC VPD Port 0 checksum offsets. Start: 00000000  End: 00000200",
                   VerifyFlashChecksum(eRegion_FcVpd0, 0, 0x200, nCHECKSUM16));
    EXPECT_FAILURE(99, "Invalid Checksum Size: 3",
                   VerifyFlashChecksum(eRegion_FcVpd0, 0, 0x1FF, static_cast<ECheckSumSize>(3)));

    // Byte 0x50 lies inside both ranges, so changing it breaks both checksums.
    const char changed = static_cast<char>(data[0x50] + 1);
    g_FlashMgr->Write(&changed, vpd + 0x50, 1);
    EXPECT_FAILURE(6, "Invalid FC VPD Port 0 checksum",
                   VerifyFlashChecksum(eRegion_FcVpd0, 0x40, 0x7F, nCHECKSUM32));
    EXPECT_FAILURE(6, "Invalid FC VPD Port 0 checksum",
                   VerifyFlashChecksum(eRegion_FcVpd0, 0, 0x1FF, nCHECKSUM16));

    // Cleared so that later tests do not reach this manager through the global.
    g_FlashMgr = nullptr;
    options = savedOptions;
}
