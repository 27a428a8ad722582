/*
 * Checksum, CRC and compare helpers for flash images. The additive sums read 8-, 16- or 32-bit
 * little-endian words. UpdateChecksum stores the negated sum, so the covered words and the field
 * add up to zero modulo the word size. crc32_ibm is a table-driven, most-significant-bit-first CRC
 * over the CRC-32 polynomial. UpdateChecksumCRC32 uses it with each input byte reflected and
 * stores the result big-endian. The other helpers are memcmp-based signature checks, a substring
 * search and a flash-against-file diff that records the first mismatch.
 */
#include "base/checksum.h"

#include "base/console.h"
#include "base/hex.h"
#include "base/options.h"
#include "base/record.h"

#include <array>
#include <cstring>
#include <string>

uint8_t CalcChksum8(const char* p, unsigned count) {
    uint8_t sum = 0;
    for (unsigned i = 0; i < count; ++i)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(p[i]));
    return sum;
}

uint16_t CalcChksum16(const char* p, unsigned count) {
    uint16_t sum = 0;
    for (unsigned i = 0; i < count; ++i)
        sum = static_cast<uint16_t>(sum + LEndian2(p + 2 * static_cast<size_t>(i)));
    return sum;
}

uint32_t CalcChksum32(const char* p, unsigned count) {
    uint32_t sum = 0;
    for (unsigned i = 0; i < count; ++i)
        sum += LEndian4(p + 4 * static_cast<size_t>(i));
    return sum;
}

uint32_t BEndianChksum32(const unsigned* p, unsigned count) {
    uint32_t sum = 0;
    for (unsigned i = 0; i < count; ++i)
        sum += BEndian4(p + i);
    return sum;
}

void UpdateChecksum(char* buf, unsigned offset, unsigned start, unsigned end, ECheckSumSize size, bool warn) {
    DebPrt(99, " UpdateChecksum:  offset:0x%08X start:0x%08X end:0x%08X", offset, start, end);
    if (size != nCHECKSUM8 && size != nCHECKSUM16 && size != nCHECKSUM32)
        ThrowErr(eExit_Internal, "Invalid Checksum Size: %d", static_cast<int>(size));
    // size is the word width in bytes, so 8 bytes with size 4 give 2 words; trailing bytes that
    // fill no whole word are left out: 7 bytes give 1.
    const unsigned count = (end - start + 1) / size;
    // The warning looks only at the first byte of the field.
    if (warn && buf[offset] != 0) PrtInfo("File already contains a checksum.");
    // Zero the field first so the sum is right whether it lies inside the range or not.
    memset(buf + offset, 0, size);
    switch (size) {
    case nCHECKSUM8:
        // Bytes summing to 0x37 store 0xC9, and 0x37 + 0xC9 wraps to 0.
        buf[offset] = static_cast<char>(-CalcChksum8(buf + start, count));
        break;
    case nCHECKSUM16:
        PutLEndian2(buf + offset, static_cast<uint16_t>(-CalcChksum16(buf + start, count)));
        break;
    case nCHECKSUM32:
        PutLEndian4(buf + offset, 0u - CalcChksum32(buf + start, count));
        break;
    }
}

namespace {
constexpr uint32_t kCrcPoly = 0x04C11DB7;

// Entry t is t·x^32 modulo the polynomial, most significant bit first.
constexpr std::array<uint32_t, 256> MakeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t t = 0; t < 256; ++t) {
        // The index enters as the top byte; eight shift-and-reduce steps divide it by the
        // polynomial.
        uint32_t c = t << 24;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 0x80000000u) ? (c << 1) ^ kCrcPoly : c << 1;
        table[t] = c;
    }
    return table;
}
constexpr std::array<uint32_t, 256> s_crcTable = MakeCrcTable();

uint8_t ReflectByte(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (b & (1u << i)) r |= static_cast<uint8_t>(0x80u >> i);
    return r;
}

// Augmented form: the byte enters at the bottom of the register while its top byte is folded
// back through the table.
inline void CrcFeed(uint32_t& reg, uint8_t b) {
    // The byte enters at the bottom while the byte shifted out at the top picks the reduction.
    reg = ((reg << 8) | b) ^ s_crcTable[reg >> 24];
}
} // namespace

uint32_t crc32_ibm(int check, int reflect, const char* data, unsigned len, unsigned crc) {
    // The register starts at all ones, so leading zero bytes still change the result.
    uint32_t reg = 0xFFFFFFFFu;
    for (unsigned i = 0; i < len; ++i) {
        const auto b = static_cast<uint8_t>(data[i]);
        CrcFeed(reg, reflect ? ReflectByte(b) : b);
    }
    // In check mode the given CRC is fed after the data, high byte first, and the raw register is
    // returned without inversion.
    if (check)
        for (int shift = 24; shift >= 0; shift -= 8)
            CrcFeed(reg, static_cast<uint8_t>(crc >> shift));
    // Four zero bytes push the last data bytes through the augmented register; without them the
    // last 32 bits would not be reduced.
    for (int i = 0; i < 4; ++i)
        CrcFeed(reg, 0);
    return check ? reg : ~reg;
}

void UpdateChecksumCRC32(char* buf, unsigned offset, unsigned start, unsigned end, bool skipField) {
    unsigned n = end - start + 1;
    DebPrt(99, "  UpdateChecksumCRC32:  offset:0x%08X start:0x%08X end:0x%08X", offset, start, end);
    std::string work(buf + start, n);
    if (skipField && n > 2) {
        // Bytes 2 and 3 of the range, as far as the range has them.
        const unsigned cut = n - 2 < 2 ? n - 2 : 2;
        work.erase(2, cut);
        n -= cut;
    }
    // Input bytes are reflected, but the result is not, and it is stored big-endian whatever the
    // host order.
    const uint32_t crc = crc32_ibm(0, 1, work.data(), n, 0);
    PutBEndian4(buf + offset, crc);
    DebPrt(99, "  crc32:  0x%08X", crc);
}

static void SaySignatureCompare(const char* title, const char* a, const char* b, unsigned len) {
    if (!DebugOn(3000)) return;
    say("  [DBG]   [%s: ", title);
    sayhex(a, len);
    say(" with ");
    sayhex(b, len);
    say("\n");
}

bool CompareSignature(const char* data, const char* sig) {
    // Only strlen(sig) bytes of data are compared, so data needs no terminator.
    const auto len = static_cast<unsigned>(strlen(sig));
    SaySignatureCompare("Comparing Signature", data, sig, len);
    return memcmp(data, sig, len) == 0;
}

bool CompareSignatureLen(const char* a, const char* b, unsigned len) {
    SaySignatureCompare("Comparing Signature Len", a, b, len);
    return memcmp(a, b, len) == 0;
}

void CheckSignatureLen(const char* data, const char* sig, unsigned len) {
    if (!CompareSignatureLen(data, sig, len))
        ThrowErr(eExit_Validation, "Invalid signature [%s]", MakeHexStr(data, len));
}

unsigned FindInRam(const char* buf, const char* str, unsigned size) {
    const auto len = static_cast<unsigned>(strlen(str));
    // The not-found value is one past the last possible start: size 10 and a 3-character string
    // give 8.
    const unsigned notFound = size - len + 1;
    if (len > size) return notFound;
    for (unsigned i = 0; i + len <= size; ++i)
        if (memcmp(buf + i, str, len) == 0) return i;
    return notFound;
}

bool IsMemByte(const char* p, char c, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != c) return false;
    return true;
}

bool FlashMemCmp(const char* flash, const char* file, unsigned size, unsigned base) {
    constexpr int kMaxReported = 20;
    int differences = 0;
    for (unsigned i = 0; i < size; ++i) {
        if (flash[i] == file[i]) continue;
        // At most 20 mismatches are printed; the 21st stops the scan, and the result is false in
        // either case.
        if (++differences > kMaxReported) break;
        // Only the first mismatch goes to the run record, as an address offset by base.
        if (differences == 1) RecordNotef(eRecNote_FirstMismatch, "%08X", base + i);
        Prt("Data Mismatch at ADDRESS: %08X  FLASH: %02hhx FILE: %02hhx", base + i,
            static_cast<unsigned char>(flash[i]), static_cast<unsigned char>(file[i]));
    }
    return differences == 0;
}
