/*
 * Builds firmware fixture images in byte strings. Pattern supplies the content, the Put/Get
 * helpers place 32-bit words in either byte order, and each builder writes its header fields
 * before its checksum word, because the checksum is computed over the finished bytes.
 * Little-endian images balance one word so the whole image sums to zero, while RISC firmware
 * balances each big-endian segment on its own.
 */
#include "support/firmware_images.h"

#include "support/output.h"

void PutLE32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

void PutBE32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[at + i] = static_cast<char>(v >> (8 * (3 - i)));
}

uint32_t GetLE32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    return v;
}

// Additions wrap modulo 2^32 and up to three trailing bytes are left out, e.g. a 10-byte string
// sums only its first two words.
uint32_t SumLE32(const std::string& s) {
    uint32_t sum = 0;
    for (size_t at = 0; at + 4 <= s.size(); at += 4)
        sum += GetLE32(s, at);
    return sum;
}

namespace {

uint32_t GetBE32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; i++)
        v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

// Makes words [first, first + words) of s sum to zero as big-endian words through its last word.
void FixBESegment(std::string& s, size_t first, uint32_t words) {
    // The balancing word is zeroed before the sum so its old content does not enter it; words must
    // be at least 1.
    const size_t last = first + 4 * (words - 1);
    PutBE32(s, last, 0);
    uint32_t sum = 0;
    for (size_t at = first; at < first + 4 * words; at += 4)
        sum += GetBE32(s, at);
    PutBE32(s, last, 0u - sum);
}

} // namespace

std::string BinaryImage(uint32_t size, uint32_t signature, bool leading, unsigned seed, uint8_t major,
                        uint8_t minor, uint8_t sub) {
    std::string img = Pattern(size, seed);
    // The header is the first or the last 32 bytes and is zeroed first, so its unset bytes and its
    // checksum word are 0 while the sum is taken.
    const size_t h = leading ? 0 : size - 32;
    img.replace(h, 32, std::string(32, '\0'));
    PutLE32(img, h, signature);
    img[h + 4] = static_cast<char>(major);
    img[h + 5] = static_cast<char>(minor);
    img[h + 6] = static_cast<char>(sub);
    PutLE32(img, h + 12, size - 32);
    // The checksum word at header byte 28 takes the two's complement of the rest, e.g. a sum of
    // 0x10 stores 0xFFFFFFF0 and the total becomes zero.
    PutLE32(img, h + 28, 0u - SumLE32(img));
    return img;
}

std::string PepImage(uint32_t size, uint32_t signature, unsigned seed, uint8_t major, uint8_t minor,
                     uint8_t sub, uint8_t sub2) {
    std::string img = Pattern(size, seed);
    PutLE32(img, 0, signature);
    // Clears the checksum word so the Pattern bytes there are not summed; the length at 12 counts
    // words, e.g. 1024 bytes gives 256.
    PutLE32(img, 8, 0);
    PutLE32(img, 12, size / 4);
    img[76] = static_cast<char>(sub2);
    img[77] = static_cast<char>(sub);
    img[78] = static_cast<char>(minor);
    img[79] = static_cast<char>(major);
    PutLE32(img, 8, 0u - SumLE32(img));
    return img;
}

std::string RiscFirmware(uint32_t words1, uint32_t words2, unsigned seed, uint32_t major, uint32_t minor,
                         uint32_t sub, uint32_t mask, uint32_t tail) {
    std::string img = Pattern(4 * (words1 + words2) + tail, seed);
    img[0] = 0x05;
    img[1] = 0x01;
    img[2] = static_cast<char>(0xF0);
    PutBE32(img, 12, words1);
    PutBE32(img, 16, major);
    PutBE32(img, 20, minor);
    PutBE32(img, 24, sub);
    PutBE32(img, 32, mask);
    // Each segment's last word balances it, so words1 must exceed 9 and words2 must exceed 4, or
    // the balancing word overwrites the mask at 32 or the second length at 12; the tail bytes are
    // in neither sum.
    FixBESegment(img, 0, words1);
    const size_t second = 4 * words1;
    PutBE32(img, second + 12, words2);
    FixBESegment(img, second, words2);
    return img;
}

std::string RomImage(uint32_t size, const RomSpec& spec, unsigned seed) {
    std::string img = Pattern(size, seed);
    img[0] = 0x55;
    img[1] = static_cast<char>(0xAA);
    // Byte 2 and PCIR bytes 16 and 17 hold size / 512, e.g. 1024 bytes gives 2; byte 2 keeps only
    // the low 8 bits.
    img[2] = static_cast<char>(size / 512);
    img[24] = 0x60;
    img[25] = 0;
    std::string pcir(32, '\0');
    pcir.replace(0, 4, "PCIR");
    // PCIR bytes 4 to 7 are the little-endian vendor id 0x1F5C and then the device id.
    pcir[4] = 0x5C;
    pcir[5] = 0x1F;
    pcir[6] = static_cast<char>(spec.did);
    pcir[7] = static_cast<char>(spec.did >> 8);
    pcir[10] = 0x18;
    pcir[12] = static_cast<char>(spec.pcidatarev);
    pcir[16] = static_cast<char>(size / 512);
    pcir[17] = static_cast<char>(size / 512 >> 8);
    pcir[18] = static_cast<char>(spec.minor);
    pcir[19] = static_cast<char>(spec.major);
    pcir[20] = static_cast<char>(spec.codetype);
    pcir[21] = static_cast<char>(spec.last ? 0x80 : 0);
    img.replace(0x60, 32, pcir);
    return img;
}
