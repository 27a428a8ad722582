// The VPD block: element list, packing and unpacking of the binary block, and the walks over a
// block that check it in place.
#include "identity/vpd.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/hex.h"

#include <algorithm>
#include <cstring>

Revision_t g_revision = {};

namespace {
// Tag bytes of the block layout. kTagId opens the identifier item, the area tags open read-only
// and read-write areas, and kTagEnd closes the block. Identifier and area items have 3-byte
// headers with a 16-bit length; keyword items inside an area have 2 keyword bytes and a 1-byte
// length.
constexpr uint8_t kTagId = 0x82;
constexpr uint8_t kTagReadOnly = 0x90;
constexpr uint8_t kTagReadWrite = 0x91;
constexpr uint8_t kTagEnd = 0x78;
// Largest keyword value, since its length field is one byte.
constexpr unsigned kMaxValue = 255;

uint8_t At(const char* image, unsigned off) {
    return static_cast<uint8_t>(image[off]);
}

uint16_t Len16(const char* image, unsigned off) {
    // Little-endian: bytes 0x34 0x12 give 0x1234.
    return static_cast<uint16_t>(At(image, off) | At(image, off + 1) << 8);
}

bool IsArea(uint8_t tag) {
    return tag == kTagReadOnly || tag == kTagReadWrite;
}

// The two keyword bytes of a keyword text ("PN"; a one-byte keyword has a zero second byte).
void KeywordBytes(const char* keyword, char out[2]) {
    out[0] = keyword[0];
    // A one-character keyword is not read past its terminator: "P" gives 'P' and 0, and the empty
    // keyword gives two zeros.
    out[1] = keyword[0] != '\0' ? keyword[1] : '\0';
}
} // namespace

// ---- elements ----------------------------------------------------------------------------------

CVpdElt::CVpdElt(const char* keyword, std::string_view val) : value(val) {
    // tagcode holds two raw bytes, not a terminated string, which is why messages print it with
    // %2.2s.
    KeywordBytes(keyword, tagcode);
}

bool CVpdElt::IsKeyword(const char* keyword) const {
    char kw[2];
    KeywordBytes(keyword, kw);
    // Both bytes are compared, so "P" does not match "PN".
    return tagcode[0] == kw[0] && tagcode[1] == kw[1];
}

const char* CVpdElt::ValueToPrint() const {
    // The returned text lives in one static buffer that the next call overwrites; Compare copies
    // its first result into a string before the second call.
    static char s_text[2 * 128 + 8];
    // A value with an embedded NUL cannot print as text, so at most its first 128 bytes go through
    // MakeHexStr. Other values are quoted, and text beyond the buffer is cut by snprintf.
    if (value.find('\0') != std::string::npos) {
        const unsigned n = static_cast<unsigned>(std::min<size_t>(value.size(), 128));
        snprintf(s_text, sizeof s_text, "hex: %s", n > 0 ? MakeHexStr(value.data(), n) : "");
    } else {
        snprintf(s_text, sizeof s_text, "\"%s\"", value.c_str());
    }
    return s_text;
}

// ---- walks over a block ------------------------------------------------------------------------

namespace {
// Where a walk over the items stopped: just past the end tag, or at or past max when there was
// none before it (an item crossing max, or a header cut by it, ends the walk past max).
struct ItemWalk {
    unsigned end;
    bool endTag;
};

// Header items (the first item and each area) are skipped whole by their 16-bit length; any other
// byte advances the walk by one. An identifier of 4 bytes ends at 7, an area of length 10 at 20,
// and an end tag there gives {21, true}.
ItemWalk WalkItems(const char* image, unsigned max) {
    unsigned off = 0;
    while (off < max) {
        const uint8_t tag = At(image, off);
        if (tag == kTagEnd) return {off + 1, true};
        if (off == 0 || IsArea(tag)) {
            // A header cut by max reports off + 3, which lies past max, so callers see the walk as
            // incomplete.
            if (off + 3 > max) return {off + 3, false};
            off += 3 + Len16(image, off + 1);
        } else {
            off++;
        }
    }
    return {off, false};
}
} // namespace

unsigned VpdLength(const char* image, unsigned max) {
    // Only the first byte is checked before walking; the result can exceed max when no end tag was
    // found.
    if (max == 0 || At(image, 0) != kTagId)
        ThrowErr(eExit_Validation, "VpdLength(): VPD data invalid. First byte: 0x%02X ",
                 max > 0 ? At(image, 0) : 0);
    return WalkItems(image, max).end;
}

// Valid when the walk ends at an end tag within max; a last byte of 0x78 that belongs to an item
// does not count.
bool IsVpdTagByte(uint8_t byte) {
    // True for the end tag and for either area tag.
    return byte == kTagEnd || IsArea(byte);
}

bool IsValidVpd(const char* image, unsigned max) {
    if (max == 0 || At(image, 0) != kTagId) return false;
    const ItemWalk walk = WalkItems(image, max);
    return walk.endTag && walk.end <= max;
}

const char* FindField(const char* image, unsigned max, const char* key) {
    const size_t keyLen = strlen(key);
    unsigned off = 0;
    // The identifier item is skipped by its 16-bit length. Without a valid first byte the search
    // starts at offset 0.
    if (max >= 3 && At(image, 0) == kTagId) off = 3 + Len16(image, 1);
    while (off + 3 <= max) {
        const uint8_t tag = At(image, off);
        if (tag == kTagEnd) return nullptr;
        // An area tag steps over just its 3-byte header, so the search enters the area's keywords
        // instead of skipping them.
        if (IsArea(tag)) {
            off += 3;
            continue;
        }
        // The off + keyLen bound keeps memcmp within max. The search returns null at an end tag or
        // when fewer than 3 bytes remain.
        if (off + keyLen <= max && memcmp(image + off, key, keyLen) == 0) return image + off;
        // A keyword item advances by its 3-byte header plus its 1-byte length: "PN" with 3 value
        // bytes moves 6.
        off += 3 + At(image, off + 2);
    }
    return nullptr;
}

unsigned VpdCheckSum(const char* image, unsigned max) {
    // An invalid block gives 1, so it never passes the zero test Pack applies.
    if (!IsValidVpd(image, max)) return 1;
    // Covers every byte before the end tag; with RV last, its value byte is the final one
    // included.
    return CalcChksum8(image, VpdLength(image, max) - 1);
}

bool PatchCheckSum(char* image, unsigned max) {
    const char* rv = FindField(image, max, "RV");
    if (rv == nullptr) return false;
    // RV's value byte: 2 keyword bytes and 1 length byte past the item start.
    const unsigned pos = static_cast<unsigned>(rv - image) + 3;
    if (pos >= max) return false;
    image[pos] = 0;
    // The checksum covers the bytes before pos and its negation is stored at pos. Pack then
    // confirms with VpdCheckSum that the block up to the end tag checks to zero.
    image[pos] = static_cast<char>(-CalcChksum8(image, pos));
    return true;
}

// ---- the data file -----------------------------------------------------------------------------

CVpdDataFile::CVpdDataFile() {
    // Holds one whole block, starting zeroed.
    buffer.Alloc(kVpdBlockSize);
    buffer.Set(0);
}

void CVpdDataFile::Clear() {
    clear();
    Close();
    sizeRead = 0;
    str_id.clear();
    identifier_already_exists = false;
    vpdTypeStr[0] = '\0';
    buffer.Set(0);
}

unsigned CVpdDataFile::GetTotalSize() const {
    // Size estimate: the identifier plus 10 fixed bytes, then 3 header bytes per element.
    // Identifier "ABC", PN "123" and a one-byte RV give 3 + 10 + 6 + 4 = 23.
    unsigned total = static_cast<unsigned>(str_id.size()) + 10;
    for (const CVpdElt& e : *this)
        total += static_cast<unsigned>(e.value.size()) + 3;
    return total;
}

bool CVpdDataFile::Find(const char* keyword, std::string& out) const {
    // The first element whose two keyword bytes match wins.
    for (const CVpdElt& e : *this)
        if (e.IsKeyword(keyword)) {
            out = e.value;
            return true;
        }
    return false;
}

bool CVpdDataFile::SetValue(const char* keyword, std::string_view val) {
    // A keyword's length is one byte.
    if (val.size() > kMaxValue) return false;
    // Found before the loop so that a new keyword goes in front of RV, keeping RV last, or at the
    // end when there is no RV.
    const auto rv = std::find_if(begin(), end(), [](const CVpdElt& e) { return e.IsKeyword("RV"); });
    // An existing keyword is replaced in place; the area-size check below applies only to
    // additions.
    for (CVpdElt& e : *this)
        if (e.IsKeyword(keyword)) {
            e.value = val;
            DebPrt(5, "Updated VPD tag \"%2.2s\"(%u): %s ", e.tagcode, static_cast<unsigned>(val.size()),
                   e.ValueToPrint());
            return true;
        }
    // An addition must fit the area together with its 3 header bytes.
    if (GetTotalSize() + val.size() + 3 > kVpdAreaSize) return false;
    const auto added = insert(rv, CVpdElt(keyword, val));
    DebPrt(5, "Added VPD tag \"%2.2s\"(%u): %s ", added->tagcode, static_cast<unsigned>(val.size()),
           added->ValueToPrint());
    return true;
}

void CVpdDataFile::GetCheckSumToRV(const char* image) {
    // Reads back the checksum byte that PatchCheckSum stored, so the element list matches the
    // packed image.
    const char* rv = FindField(image, kVpdAreaSize, "RV");
    if (rv == nullptr) ThrowErr(eExit_Validation, "VPD paresed data not valid");
    // When the list had no RV, Pack wrote one into the image, and this adds it to the list as its
    // last element.
    if (!SetValue("RV", std::string_view(rv + 3, 1)))
        ThrowErr(eExit_Validation, "Checksum can not be updated");
}

bool CVpdDataFile::Pack(char* image) {
    memset(image, 0, kVpdBlockSize);
    // A list without "RV" gets one: count it, so that the checksum can be stored afterwards.
    const bool hasRv = std::any_of(begin(), end(), [](const CVpdElt& e) { return e.IsKeyword("RV"); });
    // 4 covers a missing RV's 2 keyword bytes, length byte and value byte.
    if (GetTotalSize() + (hasRv ? 0 : 4) > kVpdAreaSize) {
        PrtErr("VPD data is too long for the region");
        return false;
    }
    unsigned off = 0;
    const auto put = [&](const void* p, size_t n) {
        memcpy(image + off, p, n);
        off += static_cast<unsigned>(n);
    };
    const auto putByte = [&](unsigned b) { image[off++] = static_cast<char>(b); };

    // Identifier item: tag, 16-bit little-endian length, then the text.
    putByte(kTagId);
    putByte(str_id.size() & 0xFF);
    putByte(str_id.size() >> 8);
    put(str_id.data(), str_id.size());
    putByte(kTagReadOnly);
    // The area's length is unknown until the elements are written, so two bytes are reserved and
    // filled afterwards.
    const unsigned lengthAt = off;
    off += 2;
    const CVpdElt* rvWritten = nullptr;
    for (const CVpdElt& e : *this) {
        // Tested at the next element, so any element after RV fails the pack.
        if (rvWritten != nullptr) {
            PrtErr("VPD tag \"RV\" is not the last one");
            return false;
        }
        if (e.value.size() > kMaxValue) {
            PrtErr("VPD tag \"%2.2s\" is longer than %u bytes", e.tagcode, kMaxValue);
            return false;
        }
        put(e.tagcode, 2);
        if (e.IsKeyword("RV")) {
            if (e.value.size() != 1) {
                PrtErr("Invalid size of VPD tag \"RV\": %u, Should be 1.",
                       static_cast<unsigned>(e.value.size()));
                return false;
            }
            // RV's value byte is written as 0 and set by PatchCheckSum below.
            putByte(1);
            putByte(0);
            rvWritten = &e;
            continue;
        }
        putByte(static_cast<unsigned>(e.value.size()));
        put(e.value.data(), e.value.size());
    }
    // A list without RV still gets one as the area's last item.
    if (rvWritten == nullptr) {
        put("RV", 2);
        putByte(1);
        putByte(0);
    }
    // Counts from after the length field to the end of the last item: PN "123" plus RV gives 6 + 4
    // = 10.
    const unsigned areaLength = off - (lengthAt + 2);
    image[lengthAt] = static_cast<char>(areaLength & 0xFF);
    image[lengthAt + 1] = static_cast<char>(areaLength >> 8);
    putByte(kTagEnd);

    // The block must be patchable and then check to zero; bytes after the end tag stay zero from
    // the memset.
    if (!PatchCheckSum(image, kVpdAreaSize) || VpdCheckSum(image, kVpdAreaSize) != 0) {
        PrtErr("Updated VPD checksum is not correct");
        return false;
    }
    GetCheckSumToRV(image);
    return true;
}

void CVpdDataFile::Unpack(const char* image) {
    if (At(image, 0) != kTagId)
        ThrowErr(eExit_Validation, "%s VPD data invalid. First byte: 0x%02X ", vpdTypeStr, At(image, 0));
    clear();
    str_id.clear();
    // Every item must lie within the areas declared before it and within the block itself.
    const auto checkInBlock = [&](unsigned off, unsigned need) {
        if (off + need > kVpdBlockSize)
            ThrowErr(eExit_Validation,
                     "%s VPD data invalid. Item at offset 0x%03X reaches past the %u-byte block", vpdTypeStr,
                     off, kVpdBlockSize);
    };
    // total_a is the offset where declared content ends: 3 for the identifier header, plus its
    // text, plus each area's header and length. An identifier of 4 bytes gives 7, and an area of
    // 20 at offset 7 raises it to 30, so that area's keywords must end by 30.
    unsigned total_a = 3;
    long rvIndex = -1;
    unsigned off = 0;
    for (;;) {
        checkInBlock(off, 1);
        const uint8_t tag = At(image, off);
        if (tag == kTagEnd) break;
        checkInBlock(off, 3);
        if (IsArea(tag)) {
            const unsigned length = Len16(image, off + 1);
            if (length > kVpdAreaSize - 1)
                ThrowErr(eExit_Internal, "VPD area size is bigger than %d", kVpdAreaSize);
            total_a += length + 3;
            off += 3;
        } else if (off == 0) {
            const unsigned length = Len16(image, 1);
            if (3 + length > kVpdAreaSize)
                ThrowErr(eExit_Validation, "VPD max size exceeded. Id string: size: %u: \"%.*s\" ", length,
                         static_cast<int>(kVpdAreaSize - 3), image + 3);
            str_id.assign(image + 3, length);
            total_a += length;
            off += 3 + length;
        } else {
            // Keyword values have a one-byte length, so at most 255 bytes each.
            const unsigned length = At(image, off + 2);
            const unsigned valueEnd = off + 3 + length;
            if (valueEnd > total_a || valueEnd > kVpdBlockSize) {
                // Limits the printed value to the bytes left in the block; the inner min keeps the
                // subtraction from wrapping when off + 3 passes the block end.
                const unsigned shown = std::min(length, kVpdBlockSize - std::min(kVpdBlockSize, off + 3));
                ThrowErr(eExit_Validation, "VPD max size: %u exceeded. Tag \"%2.2s\"(%u): \"%.*s\" ", total_a,
                         image + off, length, static_cast<int>(shown), image + off + 3);
            }
            // The two keyword bytes get a terminator for the element constructor.
            char kw[3] = {image[off], image[off + 1], '\0'};
            push_back(CVpdElt(kw, std::string_view(image + off + 3, length)));
            // rvIndex keeps the last RV seen; the check after the loop accepts only a list whose
            // final element is RV.
            if (back().IsKeyword("RV")) rvIndex = static_cast<long>(size()) - 1;
            off = valueEnd;
        }
    }
    // A block without RV, or with keywords after it, is rejected.
    if (rvIndex < 0 || rvIndex != static_cast<long>(size()) - 1)
        ThrowErr(eExit_Validation, "VPD Tag \"RV\" is not the last ");
}

bool CVpdDataFile::Compare(const CVpdDataFile& other) const {
    // Every element here must occur in other with the same value; the count check below then
    // rejects an other with more elements.
    for (const CVpdElt& e : *this) {
        std::string theirs;
        if (!other.Find(e.tagcode, theirs)) {
            DebPrt(5, "2nd VPD list has not tag '%s' ", e.tagcode);
            return false;
        }
        if (theirs != e.value) {
            const std::string mine = e.ValueToPrint();
            DebPrt(5, " tag '%s' value '%s' does not match '%s' in 2nd VPD list", e.tagcode, mine.c_str(),
                   CVpdElt(e.tagcode, theirs).ValueToPrint());
            return false;
        }
    }
    if (other.size() > size()) {
        DebPrt(5, "2nd VPD list has more tags (%u) than 1st (%u)", static_cast<unsigned>(other.size()),
               static_cast<unsigned>(size()));
        return false;
    }
    return true;
}

void CVpdDataFile::Print() const {
    Prt(" 0x82  \"%.*s\" ", static_cast<int>(str_id.size()), str_id.c_str());
    Prt(" 0x90");
    for (const CVpdElt& e : *this) {
        if (e.IsKeyword("RV")) {
            if (e.value.size() != 1) PrtErr(" 'RV' tag has length bigger than 1");
            // RV is shown as its single byte in hex; an empty RV prints 00.
            Prt(" \"%s\"  %02Xh ", e.tagcode, e.value.empty() ? 0u : static_cast<uint8_t>(e.value[0]));
        } else {
            Prt(" \"%s\"  %s ", e.tagcode, e.ValueToPrint());
        }
    }
    Prt(" 0x78");
}

void CVpdDataFile::SaveToTextFile(CFile& file) const {
    for (const CVpdElt& e : *this) {
        // Stops at RV, which Pack keeps last, so the checksum never reaches the text file.
        if (e.IsKeyword("RV")) break;
        char line[513];
        // Each line is the keyword, a blank and the printed value, ended by CRLF; snprintf cuts a
        // line longer than the buffer.
        snprintf(line, sizeof line, "%s %s\r\n", e.tagcode, e.ValueToPrint());
        file.Put(line);
    }
}

void CVpdDataFile::SaveToFile(const char* fileName) {
    // The whole block is written, including the zero bytes after the end tag.
    if (!Pack(buffer)) ThrowErr(eExit_Validation, "VPD data invalid");
    WriteMemoryToFile(buffer, kVpdBlockSize, fileName);
}
