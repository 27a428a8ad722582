/*
 * Holds the built-in flash layout tables as row lists, turns the one chosen for an adapter family
 * into a 0x1000-byte binary image with header and checksum, and answers region lookups against
 * whatever table a CFltTable points at. The 47xx-on-42xx rows are derived at compile time by
 * splicing replacement rows into the 64xx rows, and static_asserts check the shape of every list
 * before any image is built. SetEmbeddedTable must succeed before GetRegionOffset or GetRegionSize
 * can answer on g_flt, and every image it builds lands in the same static buffer. Validation,
 * printing and saving all walk the header's length field, which also sets the span the checksum
 * covers.
 */
#include "flash/flt.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/family.h"
#include "base/file.h"

#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <span>

// Every memcpy between raw bytes and CFltHeader or CFltEntry below takes the bytes as they lie,
// with no byte swapping.
static_assert(std::endian::native == std::endian::little, "FLT records are read in host order");

// The shared table that flt_file.cpp and SaveToBin look regions up in; its pointer is null until
// SetEmbeddedTable succeeds, and lookups then throw from SearchRegionInFLT's null check.
CFltTable g_flt;

namespace {

// One row of an embedded table as listed; the image is built from the rows when selected.
struct FltRow {
    // Becomes the entry's region_code; GetRegionName gives its display text.
    uint8_t code;
    // Copied to the entry's attribute byte; BuildImage writes both reserved bytes of each entry as
    // zero.
    uint8_t attribute;
    // Byte count of the region; RowsWellFormed requires end = begin + size - 1, e.g. 0x4000 bytes
    // from 0x000000 end at 0x003FFF.
    uint32_t size;
    uint32_t begin;
    // Inclusive last address; only the End row has size 0, and the consistency check skips it.
    uint32_t end;
};

// clang-format off
constexpr FltRow s_FLT64xx[] = {
    {0x70, 0x00, 0x0004000, 0x000000, 0x003FFF},
    {0xBE, 0x00, 0x000B000, 0x004000, 0x00EFFF},
    {0xA5, 0x00, 0x0001000, 0x00F000, 0x00FFFF},
    {0x72, 0x00, 0x0020000, 0x010000, 0x02FFFF},
    {0xA6, 0x00, 0x0010000, 0x030000, 0x03FFFF},
    {0x2E, 0x00, 0x0040000, 0x040000, 0x07FFFF},
    {0xA2, 0x00, 0x0040000, 0x080000, 0x0BFFFF},
    {0x4F, 0x00, 0x0040000, 0x0C0000, 0x0FFFFF},
    {0x97, 0x02, 0x0200000, 0x100000, 0x2FFFFF},
    {0x73, 0x00, 0x0070000, 0x300000, 0x36FFFF},
    {0x71, 0x00, 0x0005000, 0x370000, 0x374FFF},
    {0x8D, 0x00, 0x000A000, 0x375000, 0x37EFFF},
    {0x91, 0x00, 0x0001000, 0x37F000, 0x37FFFF},
    {0x76, 0x04, 0x0000400, 0x390000, 0x3903FF},
    {0x85, 0x04, 0x0000400, 0x390400, 0x3907FF},
    {0xA7, 0x04, 0x0000400, 0x390800, 0x390BFF},
    {0xA8, 0x04, 0x0000400, 0x390C00, 0x390FFF},
    {0x8C, 0x00, 0x000F000, 0x391000, 0x39FFFF},
    {0x65, 0x00, 0x0000800, 0x3A0000, 0x3A07FF},
    {0x99, 0x00, 0x000F800, 0x3A0800, 0x3AFFFF},
    {0xAD, 0x00, 0x0000200, 0x3B0000, 0x3B01FF},
    {0xAE, 0x00, 0x0000200, 0x3B0200, 0x3B03FF},
    {0xAF, 0x00, 0x0000200, 0x3B0400, 0x3B05FF},
    {0xB0, 0x00, 0x0000200, 0x3B0600, 0x3B07FF},
    {0xBF, 0x00, 0x000F800, 0x3B0800, 0x3BFFFF},
    {0xB2, 0x00, 0x0000200, 0x3C0000, 0x3C01FF},
    {0xB3, 0x00, 0x0000200, 0x3C0200, 0x3C03FF},
    {0xB4, 0x00, 0x0000200, 0x3C0400, 0x3C05FF},
    {0xB5, 0x00, 0x0000200, 0x3C0600, 0x3C07FF},
    {0xC0, 0x00, 0x000F800, 0x3C0800, 0x3CFFFF},
    {0x77, 0x00, 0x0010000, 0x3D0000, 0x3DFFFF},
    {0x89, 0x00, 0x0008000, 0x3E0000, 0x3E7FFF},
    {0x80, 0x00, 0x0000C00, 0x3E8000, 0x3E8BFF},
    {0x81, 0x00, 0x0000400, 0x3E8C00, 0x3E8FFF},
    {0x8A, 0x00, 0x0007000, 0x3E9000, 0x3EFFFF},
    {0x1A, 0x00, 0x0000080, 0x3F0000, 0x3F007F},
    {0x1B, 0x00, 0x0000F80, 0x3F0080, 0x3F0FFF},
    {0x1C, 0x00, 0x0001000, 0x3F1000, 0x3F1FFF},
    {0x26, 0x00, 0x0001000, 0x3F2000, 0x3F2FFF},
    {0x8B, 0x00, 0x000D000, 0x3F3000, 0x3FFFFF},
    {0x6E, 0x00, 0x0010000, 0x400000, 0x40FFFF},
    {0x69, 0x00, 0x0010000, 0x410000, 0x41FFFF},
    {0x6A, 0x00, 0x0080000, 0x420000, 0x49FFFF},
    {0xBB, 0x00, 0x0010000, 0x4A0000, 0x4AFFFF},
    {0x6F, 0x00, 0x0008000, 0x4B0000, 0x4B7FFF},
    {0x94, 0x00, 0x0008000, 0x4B8000, 0x4BFFFF},
    {0x84, 0x00, 0x0020000, 0x4C0000, 0x4DFFFF},
    {0x93, 0x00, 0x0010000, 0x4E0000, 0x4EFFFF},
    {0xB1, 0x00, 0x0010000, 0x4F0000, 0x4FFFFF},
    {0x87, 0x00, 0x0008000, 0x500000, 0x507FFF},
    {0x88, 0x00, 0x0008000, 0x508000, 0x50FFFF},
    {0xC6, 0x00, 0x0010000, 0x510000, 0x51FFFF},
    {0xA3, 0x00, 0x0020000, 0x520000, 0x53FFFF},
    {0x63, 0x00, 0x00C0000, 0x540000, 0x5FFFFF},
    {0x98, 0x00, 0x0200000, 0x600000, 0x7FFFFF},
    {0x07, 0x00, 0x0040000, 0x800000, 0x83FFFF},
    {0x11, 0x00, 0x0040000, 0x840000, 0x87FFFF},
    {0xA4, 0x02, 0x0080000, 0x880000, 0x8FFFFF},
    {0x01, 0x02, 0x0080000, 0x900000, 0x97FFFF},
    {0x13, 0x00, 0x0030000, 0x980000, 0x9AFFFF},
    {0x03, 0x00, 0x0010000, 0x9B0000, 0x9BFFFF},
    {0x14, 0x00, 0x0000200, 0x9C0000, 0x9C01FF},
    {0x15, 0x00, 0x0000200, 0x9C0200, 0x9C03FF},
    {0x16, 0x00, 0x0000200, 0x9C0400, 0x9C05FF},
    {0x17, 0x00, 0x0000200, 0x9C0600, 0x9C07FF},
    {0x18, 0x00, 0x000F800, 0x9C0800, 0x9CFFFF},
    {0xA9, 0x00, 0x0000200, 0x9D0000, 0x9D01FF},
    {0xAA, 0x00, 0x0000200, 0x9D0200, 0x9D03FF},
    {0xAB, 0x00, 0x0000200, 0x9D0400, 0x9D05FF},
    {0xAC, 0x00, 0x0000200, 0x9D0600, 0x9D07FF},
    {0xB6, 0x00, 0x0000200, 0x9D0800, 0x9D09FF},
    {0xB7, 0x00, 0x0000200, 0x9D0A00, 0x9D0BFF},
    {0xB8, 0x00, 0x0000200, 0x9D0C00, 0x9D0DFF},
    {0xB9, 0x00, 0x0000200, 0x9D0E00, 0x9D0FFF},
    {0xBC, 0x00, 0x000F000, 0x9D1000, 0x9DFFFF},
    {0xBA, 0x00, 0x0003000, 0x9E0000, 0x9E2FFF},
    {0xBD, 0x00, 0x000D000, 0x9E3000, 0x9EFFFF},
    {0x50, 0x00, 0x0000200, 0x9F0000, 0x9F01FF},
    {0x51, 0x00, 0x0000200, 0x9F0200, 0x9F03FF},
    {0x52, 0x00, 0x0000200, 0x9F0400, 0x9F05FF},
    {0x53, 0x00, 0x0000200, 0x9F0600, 0x9F07FF},
    {0x58, 0x00, 0x000F800, 0x9F0800, 0x9FFFFF},
    {0x1D, 0x00, 0x0000800, 0xA00000, 0xA007FF},
    {0x1E, 0x00, 0x0000800, 0xA00800, 0xA00FFF},
    {0x1F, 0x00, 0x0000800, 0xA01000, 0xA017FF},
    {0x20, 0x00, 0x0000800, 0xA01800, 0xA01FFF},
    {0x27, 0x00, 0x000E000, 0xA02000, 0xA0FFFF},
    {0x21, 0x00, 0x0010000, 0xA10000, 0xA1FFFF},
    {0x23, 0x00, 0x0040000, 0xA20000, 0xA5FFFF},
    {0x24, 0x00, 0x0040000, 0xA60000, 0xA9FFFF},
    {0x29, 0x00, 0x0008000, 0xAA0000, 0xAA7FFF},
    {0x2A, 0x00, 0x0008000, 0xAA8000, 0xAAFFFF},
    {0xC2, 0x00, 0x0008000, 0xAB0000, 0xAB7FFF},
    {0xC3, 0x00, 0x0008000, 0xAB8000, 0xABFFFF},
    {0x2F, 0x00, 0x0080000, 0xAC0000, 0xB3FFFF},
    {0xC4, 0x00, 0x0080000, 0xB40000, 0xBBFFFF},
    {0xC5, 0x00, 0x0010000, 0xBC0000, 0xBCFFFF},
    {0xA0, 0x00, 0x0000400, 0xBD0000, 0xBD03FF},
    {0xA1, 0x00, 0x000FC00, 0xBD0400, 0xBDFFFF},
    {0x10, 0x00, 0x0020000, 0xBE0000, 0xBFFFFF},
    {0xC1, 0x00, 0x0400000, 0xC00000, 0xFFFFFF},
    {0xFF, 0x00, 0x1000000, 0x000000, 0xFFFFFF},
    {0x00, 0x00, 0x0000000, 0x000000, 0x000000},
};

// The 47xx-on-42xx layout is the 64xx/42xx layout with three of its rows split into several.
constexpr FltRow s_64ToVRows18[] = {
    {0xD4, 0x00, 0x0000200, 0x9C0800, 0x9C09FF},
    {0xD5, 0x00, 0x0000200, 0x9C0A00, 0x9C0BFF},
    {0xD6, 0x00, 0x0000200, 0x9C0C00, 0x9C0DFF},
    {0xD7, 0x00, 0x0000200, 0x9C0E00, 0x9C0FFF},
    {0x18, 0x00, 0x000F000, 0x9C1000, 0x9CFFFF},
};
// Replaces the 0xF800-byte 0x58 row at 0x9F0800 by four 0x200-byte rows and a 0xF000-byte 0x58
// row: 4 * 0x200 + 0xF000 = 0xF800, the same range.
constexpr FltRow s_64ToVRows58[] = {
    {0xD8, 0x00, 0x0000200, 0x9F0800, 0x9F09FF},
    {0xD9, 0x00, 0x0000200, 0x9F0A00, 0x9F0BFF},
    {0xDA, 0x00, 0x0000200, 0x9F0C00, 0x9F0DFF},
    {0xDB, 0x00, 0x0000200, 0x9F0E00, 0x9F0FFF},
    {0x58, 0x00, 0x000F000, 0x9F1000, 0x9FFFFF},
};
// Replaces the single 0x400000-byte 0xC1 row at 0xC00000 by sixteen rows covering the same
// 0xC00000 to 0xFFFFFF; their sizes add up to 0x400000, and the last keeps code 0xC1 with 0x1C0000
// bytes from 0xE40000.
constexpr FltRow s_64ToVRowsC1[] = {
    {0x95, 0x00, 0x0010000, 0xC00000, 0xC0FFFF},
    {0x96, 0x00, 0x0010000, 0xC10000, 0xC1FFFF},
    {0x9E, 0x00, 0x0020000, 0xC20000, 0xC3FFFF},
    {0x9F, 0x00, 0x0020000, 0xC40000, 0xC5FFFF},
    {0x09, 0x00, 0x0040000, 0xC60000, 0xC9FFFF},
    {0x0A, 0x00, 0x0040000, 0xCA0000, 0xCDFFFF},
    {0x02, 0x02, 0x0080000, 0xCE0000, 0xD5FFFF},
    {0xD3, 0x00, 0x0010000, 0xD60000, 0xD6FFFF},
    {0xD1, 0x00, 0x0020000, 0xD70000, 0xD8FFFF},
    {0xCF, 0x00, 0x0020000, 0xD90000, 0xDAFFFF},
    {0x66, 0x00, 0x0020000, 0xDB0000, 0xDCFFFF},
    {0x67, 0x00, 0x0020000, 0xDD0000, 0xDEFFFF},
    {0xF0, 0x00, 0x0010000, 0xDF0000, 0xDFFFFF},
    {0xF1, 0x00, 0x0020000, 0xE00000, 0xE1FFFF},
    {0xD0, 0x00, 0x0020000, 0xE20000, 0xE3FFFF},
    {0xC1, 0x00, 0x01C0000, 0xE40000, 0xFFFFFF},
};
// clang-format on

struct FltSplit {
    uint8_t code;   // the 64xx/42xx row that is replaced,
    uint32_t begin; // identified by its code and begin address
    // Rows copied in place of the matched row, in this order; they must ascend within its range,
    // or RowsWellFormed rejects the derived table at compile time.
    std::span<const FltRow> rows;
};
// A row of s_FLT64xx that matches no entry here is copied unchanged.
constexpr FltSplit s_64ToVSplits[] = {
    {0x18, 0x9C0800, s_64ToVRows18},
    {0x58, 0x9F0800, s_64ToVRows58},
    {0xC1, 0xC00000, s_64ToVRowsC1},
};

// 103 rows of s_FLT64xx, less the three rows that are split, plus 5 + 5 + 16 replacement rows: 103
// - 3 + 26 = 126.
constexpr size_t k64ToVRowCount = 126;

// Runs in constant evaluation: each row of s_FLT64xx is copied in turn, or, when a split names its
// code and begin address, the split's rows are copied in its place, so the source's address order
// carries over.
constexpr std::array<FltRow, k64ToVRowCount> Build64ToV() {
    std::array<FltRow, k64ToVRowCount> out{};
    size_t n = 0;
    for (const FltRow& row : s_FLT64xx) {
        // Defaults to a one-row span over the source row itself.
        std::span<const FltRow> with(&row, 1);
        for (const FltSplit& split : s_64ToVSplits)
            if (split.code == row.code && split.begin == row.begin) with = split.rows;
        for (const FltRow& r : with)
            out[n++] = r; // overflows (a compile error) if the count is wrong
    }
    // A throw reached during constant evaluation makes the initializer of s_FLT64ToV ill-formed,
    // so a short count fails the build just as an overlong one does through out-of-range indexing.
    if (n != k64ToVRowCount) throw "row count of the 47xx-on-42xx layout";
    return out;
}

// Constant-initialised, so the static_asserts below can check it just like the literal tables.
constexpr std::array<FltRow, k64ToVRowCount> s_FLT64ToV = Build64ToV();

// clang-format off

constexpr FltRow s_FLT47xx[] = {
    {0xCE, 0x00, 0x0010000, 0x000000, 0x00FFFF},
    {0xD3, 0x00, 0x0010000, 0x010000, 0x01FFFF},
    {0xD1, 0x00, 0x0020000, 0x020000, 0x03FFFF},
    {0xCF, 0x00, 0x0020000, 0x040000, 0x05FFFF},
    {0x13, 0x00, 0x0020000, 0x060000, 0x07FFFF},
    {0xD2, 0x00, 0x0020000, 0x080000, 0x09FFFF},
    {0x66, 0x00, 0x0020000, 0x0A0000, 0x0BFFFF},
    {0x95, 0x00, 0x0010000, 0x0C0000, 0x0CFFFF},
    {0x96, 0x00, 0x0010000, 0x0D0000, 0x0DFFFF},
    {0xDC, 0x00, 0x02A0000, 0x0E0000, 0x37FFFF},
    {0xDD, 0x00, 0x0060000, 0x390000, 0x3EFFFF},
    {0x1A, 0x00, 0x0000080, 0x3F0000, 0x3F007F},
    {0x1B, 0x00, 0x0000F80, 0x3F0080, 0x3F0FFF},
    {0x1C, 0x00, 0x0001000, 0x3F1000, 0x3F1FFF},
    {0x26, 0x00, 0x0001000, 0x3F2000, 0x3F2FFF},
    {0xDE, 0x00, 0x00CD000, 0x3F3000, 0x4BFFFF},
    {0x84, 0x00, 0x0020000, 0x4C0000, 0x4DFFFF},
    {0xF0, 0x00, 0x0010000, 0x4E0000, 0x4EFFFF},
    {0xDF, 0x00, 0x0010000, 0x4F0000, 0x4FFFFF},
    {0xF1, 0x00, 0x0020000, 0x500000, 0x51FFFF},
    {0x67, 0x00, 0x0020000, 0x520000, 0x53FFFF},
    {0xE0, 0x00, 0x0240000, 0x540000, 0x77FFFF},
    {0x09, 0x00, 0x0080000, 0x780000, 0x7FFFFF},
    {0x07, 0x00, 0x0080000, 0x800000, 0x87FFFF},
    {0xE1, 0x00, 0x0080000, 0x880000, 0x8FFFFF},
    {0x01, 0x02, 0x0080000, 0x900000, 0x97FFFF},
    {0x9E, 0x00, 0x0020000, 0x980000, 0x99FFFF},
    {0x9F, 0x00, 0x0020000, 0x9A0000, 0x9BFFFF},
    {0x14, 0x00, 0x0000200, 0x9C0000, 0x9C01FF},
    {0x15, 0x00, 0x0000200, 0x9C0200, 0x9C03FF},
    {0x16, 0x00, 0x0000200, 0x9C0400, 0x9C05FF},
    {0x17, 0x00, 0x0000200, 0x9C0600, 0x9C07FF},
    {0xD4, 0x00, 0x0000200, 0x9C0800, 0x9C09FF},
    {0xD5, 0x00, 0x0000200, 0x9C0A00, 0x9C0BFF},
    {0xD6, 0x00, 0x0000200, 0x9C0C00, 0x9C0DFF},
    {0xD7, 0x00, 0x0000200, 0x9C0E00, 0x9C0FFF},
    {0x3E, 0x00, 0x000F000, 0x9C1000, 0x9CFFFF},
    {0xBA, 0x00, 0x0020000, 0x9D0000, 0x9EFFFF},
    {0x50, 0x00, 0x0000200, 0x9F0000, 0x9F01FF},
    {0x51, 0x00, 0x0000200, 0x9F0200, 0x9F03FF},
    {0x52, 0x00, 0x0000200, 0x9F0400, 0x9F05FF},
    {0x53, 0x00, 0x0000200, 0x9F0600, 0x9F07FF},
    {0xD8, 0x00, 0x0000200, 0x9F0800, 0x9F09FF},
    {0xD9, 0x00, 0x0000200, 0x9F0A00, 0x9F0BFF},
    {0xDA, 0x00, 0x0000200, 0x9F0C00, 0x9F0DFF},
    {0xDB, 0x00, 0x0000200, 0x9F0E00, 0x9F0FFF},
    {0x3F, 0x00, 0x000F000, 0x9F1000, 0x9FFFFF},
    {0x1D, 0x00, 0x0001000, 0xA00000, 0xA00FFF},
    {0x1F, 0x00, 0x0001000, 0xA01000, 0xA01FFF},
    {0xF2, 0x00, 0x0001000, 0xA02000, 0xA02FFF},
    {0xF3, 0x00, 0x0001000, 0xA03000, 0xA03FFF},
    {0xE3, 0x00, 0x000C000, 0xA04000, 0xA0FFFF},
    {0x21, 0x00, 0x0010000, 0xA10000, 0xA1FFFF},
    {0x02, 0x02, 0x0080000, 0xA20000, 0xA9FFFF},
    {0x29, 0x00, 0x0008000, 0xAA0000, 0xAA7FFF},
    {0x2A, 0x00, 0x0008000, 0xAA8000, 0xAAFFFF},
    {0x5E, 0x00, 0x0008000, 0xAB0000, 0xAB7FFF},
    {0x5F, 0x00, 0x0008000, 0xAB8000, 0xABFFFF},
    {0x2F, 0x00, 0x0080000, 0xAC0000, 0xB3FFFF},
    {0xE5, 0x00, 0x0080000, 0xB40000, 0xBBFFFF},
    {0xC5, 0x00, 0x0010000, 0xBC0000, 0xBCFFFF},
    {0xA0, 0x00, 0x0000400, 0xBD0000, 0xBD03FF},
    {0xA1, 0x00, 0x000FC00, 0xBD0400, 0xBDFFFF},
    {0xC1, 0x00, 0x0420000, 0xBE0000, 0xFFFFFF},
    {0xFF, 0x00, 0x1000000, 0x000000, 0xFFFFFF},
    {0x00, 0x00, 0x0000000, 0x000000, 0x000000},
};
// clang-format on

// Every row is consistent (end = begin + size - 1), the list runs in ascending begin address up
// to "All Regions", and ends with "All Regions" and End.
constexpr bool RowsWellFormed(std::span<const FltRow> rows) {
    const size_t n = rows.size();
    // The All Regions and End rows must both be present.
    if (n < 2) return false;
    const FltRow& all = rows[n - 2];
    const FltRow& end = rows[n - 1];
    // The second-to-last row must be All Regions, spanning the whole 0x1000000-byte flash.
    if (all.code != 0xFF || all.begin != 0 || all.size != 0x1000000 || all.end != 0xFFFFFF) return false;
    if (end.code != 0 || end.attribute != 0 || end.size != 0 || end.begin != 0 || end.end != 0) return false;
    // The last row is left out because End has size 0, and begin + size - 1 would wrap to
    // 0xFFFFFFFF.
    for (size_t i = 0; i + 1 < n; i++) {
        if (rows[i].end != rows[i].begin + rows[i].size - 1) return false;
        // Ordering is checked only among the regions proper: the first row has no predecessor and
        // All Regions (begin 0) is skipped. Gaps pass, e.g. 0x37FFFF to 0x390000 in s_FLT64xx;
        // overlaps do not.
        if (i > 0 && i + 2 < n && rows[i].begin < rows[i - 1].end + 1) return false;
    }
    // The header plus 16 bytes per row must fit the image: 8 + 16n <= 0x1000 allows n up to 255.
    return 16 * n <= kFltImageSize - kFltHeaderSize;
}
// The counts pin each list's length, so adding or dropping a row needs a matching change here.
static_assert(std::size(s_FLT64xx) == 103 && RowsWellFormed(s_FLT64xx));
static_assert(std::size(s_FLT64ToV) == 126 && RowsWellFormed(s_FLT64ToV));
static_assert(std::size(s_FLT47xx) == 66 && RowsWellFormed(s_FLT47xx));

// The embedded tables by ELayout (none for eLayout_None).
constexpr std::span<const FltRow> s_layouts[] = {{}, s_FLT64xx, s_FLT64ToV, s_FLT47xx};
// SetEmbeddedTable indexes this directly by ELayout, so its order must follow the enum, with the
// empty span for eLayout_None first.
static_assert(std::size(s_layouts) == eLayout_Count);

// The selected table as a full region image (zero after the End entry).
alignas(8) char s_fltImage[kFltImageSize];

// Writes a version-1 header with checksum 0 and one entry per row, End included. Length is 16n -
// 8, so for the 103 rows of s_FLT64xx it is 1640, and length + 16 = 1656 = 8 + 103 * 16, exactly
// the header and entries. UpdateFltChecksum fills in the checksum afterwards.
void BuildImage(std::span<const FltRow> rows) {
    // Clears the whole image first, so the bytes after End are zero even when a longer table was
    // built here before.
    memset(s_fltImage, 0, sizeof s_fltImage);
    CFltHeader h{1, static_cast<uint16_t>(16 * rows.size() - 8), 0, 0};
    memcpy(s_fltImage, &h, sizeof h);
    char* p = s_fltImage + kFltHeaderSize;
    for (const FltRow& r : rows) {
        // Both reserved bytes of each entry are written as zero.
        CFltEntry e{r.code, 0, r.attribute, 0, r.size, r.begin, r.end};
        memcpy(p, &e, sizeof e);
        p += sizeof e;
    }
}

// Pairs a code with the text GetRegionName returns for it; the first match in the list wins.
struct RegionName {
    uint8_t code;
    const char* name;
};
// clang-format off
constexpr RegionName s_regionNames[] = {
    {0x00, "End"},
    {0x01, "FC RISC FW Code"},
    {0x02, "FC RISC FW Code (Secondary)"},
    {0x03, "Soft ROM"},
    {0x07, "FC Bootcode"},
    {0x09, "FC Bootcode  (Secondary)"},
    {0x0A, "FC Boot code (Secondary) Expansion"},
    {0x10, "iLO Codec"},
    {0x11, "FC Boot code Expansion"},
    {0x13, "Firmware Area"},
    {0x14, "FC VPD Port 0"},
    {0x15, "FC Nvram Port 0"},
    {0x16, "FC VPD Port 1"},
    {0x17, "FC Nvram Port 1"},
    {0x18, "Reserved Nvram Expansion 0"},
    {0x1A, "Flash Descriptor Table"},
    {0x1B, "Flash Descriptor Table Exp"},
    {0x1C, "Flash Layout Table"},
    {0x1D, "HW Error Log 0"},
    {0x1E, "HW Error Log 0 Expansion"},
    {0x1F, "HW Error Log 1"},
    {0x20, "HW Error Log 1 Expansion"},
    {0x21, "Boot Log"},
    {0x23, "FW Dump 0"},
    {0x24, "FW Dump 1"},
    {0x26, "Board Information"},
    {0x29, "NPIV configuration 0 (FC)"},
    {0x2A, "NPIV configuration 1 (FC)"},
    {0x2E, "NIC Bootcode"},
    {0x2F, "Backup FC Firmware"},
    {0x3E, "Reserved for PAR VPD regions (512 bytes each for PF#4 through PF#31)"},
    {0x3F, "Reserved for SPAR VPD regions  (Back-Up)"},
    {0x4F, "iSCSI Bootcode"},
    {0x50, "FC VPD Port 0 (Back-Up)"},
    {0x51, "FC Nvram Port 0 (Back-Up)"},
    {0x52, "FC VPD Port 1 (Back-Up)"},
    {0x53, "FC Nvram Port 1 (Back-Up)"},
    {0x58, "Nvram Expansion 1 Back-Up (Reserved)"},
    {0x5E, "NPIV configuration 2 (FC)"},
    {0x5F, "NPIV configuration 3 (FC)"},
    {0x63, "iSCSI CHAP Tables"},
    {0x65, "iSCSI Parameters"},
    {0x67, "Trunking PEP  Firmware"},
    {0x68, "Trunking PEP  Firmware  (Secondary)"},
    {0x69, "iSCSI Firmware Control Block"},
    {0x6A, "iSCSI Device Database"},
    {0x6E, "iSCSI Driver Use"},
    {0x6F, "iSCSI Factory Defaults"},
    {0x70, "CRBINIT"},
    {0x71, "Board Config"},
    {0x72, "Bootloader"},
    {0x73, "RARAvoz"},
    {0x76, "EPort Parameters Port 1"},
    {0x77, "Driver Use"},
    {0x80, "User Region"},
    {0x81, "NIC VPD"},
    {0x84, "Reserved for Applications"},
    {0x85, "EPort Parameters Port 2"},
    {0x87, "QoS Port 1"},
    {0x88, "QoS Port 2"},
    {0x91, "Default Configuration"},
    {0x93, "Active Configuration"},
    {0x94, "iSCSI Parameters backup"},
    {0x95, "Image Status (Primary)"},
    {0x96, "Image Status  (Secondary)"},
    {0x97, "NIC Firmware"},
    {0x98, "Backup NIC Firmware"},
    {0x9E, "Signature Region (Primary)"},
    {0x9F, "Signature Region (Secondary)"},
    {0xA0, "Thermal Values for OCSD"},
    {0xA2, "FCoE Bootcode"},
    {0xA3, "Mini-dump template"},
    {0xA4, "FCoE RISC FW Code"},
    {0xA5, "FC Preload Table Jump Area"},
    {0xA6, "Feature Configuration"},
    {0xA7, "EPort Parameters Port 3"},
    {0xA8, "EPort Parameters Port 4"},
    {0xA9, "FCoE VPD Port 0"},
    {0xAA, "FCoE Nvram Port 0"},
    {0xAB, "FCoE VPD Port 1"},
    {0xAC, "FCoE Nvram Port 1"},
    {0xAD, "FCoE VPD 0 Backup"},
    {0xAE, "FCoE NVRAM 0 BackuP"},
    {0xAF, "FCoE VPD 1 Backup"},
    {0xB0, "FCoE NVRAM 1 Backup"},
    {0xB1, "Reset Sequence"},
    {0xB2, "FCoE VPD 0"},
    {0xB3, "FCoE NVRAM 0"},
    {0xB4, "FCoE VPD 1"},
    {0xB5, "FCoE NVRAM 1"},
    {0xB6, "iSCSI VPD Port 0"},
    {0xB7, "iSCSI Nvram Port 0 (Reserved)"},
    {0xB8, "iSCSI VPD Port 1"},
    {0xB9, "iSCSI Nvram Port1 (Reserved)"},
    {0xBA, "FC Board Config"},
    {0xBB, "Board Config backup (Reserved)"},
    {0xBC, "CNA Nvram Reserved"},
    {0xBD, "FC Board Config Expansion"},
    {0xBE, "Reserved CRBinit Expansion"},
    {0xBF, "Reserved for NVRAM Backup Expansion"},
    {0xC0, "NVRAM Expansion backup (Reserved)"},
    {0xC2, "NPIV configuration 0 (FCoE)"},
    {0xC3, "NPIV configuration 1 (FCoE)"},
    {0xC4, "FCoE Firmware Backup"},
    {0xC5, "Windows/Bootcode Debug"},
    {0xC6, "SRIOV Parameters"},
    {0xCE, "Main Jump Table"},
    {0xCF, "PEP Board Config"},
    {0xD0, "FW Preload Table"},
    {0xD1, "PEP Firmware"},
    {0xD2, "PEP SoftROM FW"},
    {0xD3, "MPI FW"},
    {0xD4, "FC VPD Port 2"},
    {0xD5, "FC Nvram Port 2"},
    {0xD6, "FC VPD Port 3"},
    {0xD7, "FC Nvram Port 3"},
    {0xD8, "FC VPD Port 2 (Back-Up)"},
    {0xD9, "FC Nvram Port 2 (Back-Up)"},
    {0xDA, "FC VPD Port 3 (Back-Up)"},
    {0xDB, "FC Nvram Port 3 (Back-Up)"},
    {0xF0, "MPI FW (Secondary)"},
    {0xF1, "PEP Firmware  (Secondary)"},
    {0xF2, "HW Error Log 2"},
    {0xF3, "HW Error Log 3"},
    {0xFF, "All Regions"},
};
// clang-format on

constexpr uint8_t s_unusedCodes[] = {0x08, 0x27, 0x28, 0x89, 0x8A, 0x8B, 0x8C, 0x8D, 0x8F,
                                     0x90, 0x99, 0xA1, 0xC1, 0xCA, 0xCB, 0xCC, 0xDC, 0xDD,
                                     0xDE, 0xDF, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5};

// Bytes of the span (length + 16) that the checksum covers, or 0 when it would pass `size`.
uint32_t ChecksumSpan(const char* table, uint32_t size) {
    // Zero doubles as the failure value because a real span is never below 16.
    if (table == nullptr || size < kFltHeaderSize) return 0;
    CFltHeader h;
    memcpy(&h, table, sizeof h);
    // With length = 16n - 8 this is 8 + 16n, the header plus every entry.
    const uint32_t span = static_cast<uint32_t>(h.length) + 16;
    return span <= size ? span : 0;
}

} // namespace

// Sums the words with the checksum field zeroed, so the old value does not count, then stores the
// sum's 16-bit negation. For a sum of 0x1234 it stores 0xEDCC, and the words then add to 0x10000,
// which is 0 in 16 bits; a sum of 0 stores 0.
void UpdateFltChecksum(char* table, uint32_t size) {
    const uint32_t span = ChecksumSpan(table, size);
    // A buffer shorter than the header, or a length field reaching past size, cannot be summed and
    // is thrown as an internal error.
    if (span == 0) ThrowErr(eExit_Internal, "FLT length exceeds the table size 0x%X", size);
    CFltHeader h;
    memcpy(&h, table, sizeof h);
    h.checksum = 0;
    memcpy(table, &h, sizeof h);
    // For a length of the form 16n - 8 the span is 16n + 8 bytes, an even count, so span / 2
    // covers it in whole words.
    h.checksum = static_cast<uint16_t>(0x10000 - CalcChksum16(table, span / 2));
    memcpy(table, &h, sizeof h);
}

// Rebuilds the shared s_fltImage, so any CFltTable already pointing at it sees the new family's
// table; the object keeps a pointer it does not own.
bool CFltTable::SetEmbeddedTable(EAdapterType type) {
    const ELayout layout = Family(type).layout;
    if (layout == eLayout_None) return false;
    BuildImage(s_layouts[layout]);
    UpdateFltChecksum(s_fltImage, sizeof s_fltImage);
    // The size is the whole 0x1000-byte image, not just the entries, so reads may reach the zeros
    // after End.
    m_flt_table = s_fltImage;
    m_flt_size = sizeof s_fltImage;
    return true;
}

// Gives an all-zero header when there is no table or fewer than 8 bytes, so callers see length 0
// instead of reading out of bounds.
CFltHeader CFltTable::Header() const {
    CFltHeader h{};
    if (m_flt_table != nullptr && m_flt_size >= kFltHeaderSize) memcpy(&h, m_flt_table, sizeof h);
    return h;
}

CFltEntry CFltTable::Entry(uint32_t index) const {
    CFltEntry e{};
    // Computed in 64 bits so a large index cannot wrap back into range; index 0 is the first entry
    // after the header.
    const uint64_t at = kFltHeaderSize + static_cast<uint64_t>(index) * kFltEntrySize;
    // An index out of range gives an all-zero entry, which reads like End.
    if (m_flt_table != nullptr && at + kFltEntrySize <= m_flt_size) memcpy(&e, m_flt_table + at, sizeof e);
    return e;
}

bool CFltTable::SearchRegionInFLT(const char* flt_header, uint32_t tableSize, uint8_t region,
                                  CFltEntry* entry) {
    // A null table is a program error, whereas a short or unknown-version table only reports not
    // found.
    if (flt_header == nullptr) ThrowErr(eExit_Internal, "SearchRegionInFLT()  FLT == 0");
    if (tableSize < kFltHeaderSize) return false;
    CFltHeader h;
    memcpy(&h, flt_header, sizeof h);
    // Only version 0 and 1 tables are walked; BuildImage writes version 1.
    if (h.version >= 2) {
        PrtErr("FLT version 0x%04X is not compatible with utility", h.version);
        return false;
    }
    // The counter starts at length and drops by one entry per step; the walk also stops at
    // the end of the table's bytes.
    int counter = h.length;
    // For length 16n - 8 the counter steps through 16n - 8, 16n - 24, ..., 8, so exactly n entries
    // are read: 1640 visits all 103 entries of s_FLT64xx, End last.
    for (uint32_t at = kFltHeaderSize; counter > 0 && at + kFltEntrySize <= tableSize;
         at += kFltEntrySize, counter -= kFltEntrySize) {
        CFltEntry e;
        memcpy(&e, flt_header + at, sizeof e);
        // The match is tested before the stop test, so a search for code 0 returns the End entry
        // itself.
        if (e.region_code == region) {
            *entry = e;
            return true;
        }
        // Stops after End or after any entry with code 0 or with zero begin and end; All Regions
        // begins at 0 but ends at 0xFFFFFF, so it does not stop the walk.
        if ((e.begin_address == 0 && e.end_address == 0) || e.region_code == 0) break;
    }
    DebPrt(5, "SearchRegionInFLT  *** ERROR NOT FOUND *** rng:%02X", region);
    return false;
}

// Throws eExit_Adapter when the code is absent; with no table selected, SearchRegionInFLT throws
// its internal error first.
uint32_t CFltTable::GetRegionOffset(uint8_t region) const {
    CFltEntry e;
    if (!SearchRegionInFLT(m_flt_table, m_flt_size, region, &e))
        ThrowErr(eExit_Adapter, "Invalid region code: %02X for the adapter", region);
    return e.begin_address;
}

// Same lookup as GetRegionOffset but returns the entry's size; each call walks the table again
// from the start.
uint32_t CFltTable::GetRegionSize(uint8_t region) const {
    CFltEntry e;
    if (!SearchRegionInFLT(m_flt_table, m_flt_size, region, &e))
        ThrowErr(eExit_Adapter, "Invalid region code: %02X for the adapter", region);
    return e.size;
}

// A null table throws; otherwise the table is valid only when the span fits m_flt_size and its
// words sum to zero. A span that does not fit is logged with 0xFFFF as its sum.
bool CFltTable::IsFltValid() const {
    if (m_flt_table == nullptr) ThrowErr(eExit_Internal, "CFltTableFile::IsFltValid()  m_flt_table == 0");
    const CFltHeader h = Header();
    const uint32_t span = ChecksumSpan(m_flt_table, m_flt_size);
    const uint16_t sum = span == 0 ? 0xFFFF : CalcChksum16(m_flt_table, span / 2);
    if (span != 0 && sum == 0) return true;
    DebPrt(10, "CFltTableFile::IsFltValid()  sum: 0x%04Xh  checksum: %04Xh", sum, h.checksum);
    return false;
}

// An invalid table throws eExit_Checksum before anything is printed.
void CFltTable::Printout() const {
    if (!IsFltValid()) ThrowErr(eExit_Checksum, "FLT is invalid");
    const CFltHeader h = Header();
    Prt("\nFlash Layout Table");
    Prt("0x%04X  0x%04X  0x%04X  0x%04X", h.version, h.length, h.checksum, h.reserved);
    // For length 1640, last is 102, so i runs from 0 to 102 and prints all 103 entries, End
    // included.
    const uint32_t last = h.length / kFltEntrySize;
    // The second bound stops a length larger than the buffer from reading past m_flt_size.
    for (uint32_t i = 0; i <= last && kFltHeaderSize + (i + 1) * kFltEntrySize <= m_flt_size; i++) {
        const CFltEntry e = Entry(i);
        Prt("0x%02X  0x%02X  0x%08lX  0x%08lX  0x%08lX", e.region_code, e.attribute,
            static_cast<unsigned long>(e.size), static_cast<unsigned long>(e.begin_address),
            static_cast<unsigned long>(e.end_address));
    }
}

// The byte count comes from g_flt's entry for the FLT region, not from this table, and is capped
// at m_flt_size so the write never reads past this table's bytes.
void CFltTable::SaveToBin(const char* fileName) const {
    if (!IsFltValid()) ThrowErr(eExit_Checksum, "FLT is invalid");
    uint32_t size = g_flt.GetRegionSize(eRegion_Flt);
    if (size > m_flt_size) size = m_flt_size;
    WriteMemoryToFile(m_flt_table, size, fileName);
}

// Tries known names first, then the unused codes, then the formatted fallback; codes above 0xFF
// match neither list. The 25-byte buffer holds "Region: 0x", up to four hex digits and the
// terminator, the most an unsigned short can need.
const char* GetRegionName(unsigned short code) {
    for (const RegionName& r : s_regionNames)
        if (r.code == code) return r.name;
    for (uint8_t u : s_unusedCodes)
        if (u == code) return "Unused";
    static char s_name[25];
    snprintf(s_name, sizeof s_name, "Region: 0x%02X", code);
    return s_name;
}
