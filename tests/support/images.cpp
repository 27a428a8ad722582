/*
 * Builds firmware and option-ROM fixtures from the record structs. Get and Put copy a struct from
 * or to a byte offset, with Put growing the string with 0xFF when it writes past the end, and the
 * balancing helpers set one word so the words sum to zero. ROM images carry an 8-bit x86 checksum
 * that FixX86Checksum recomputes after a PCI data structure changes, which SetRomData and
 * MakeChain rely on. BuildMbi lays out the header and region table, then the card-type lists, then
 * each component padded to 16 bytes.
 */
#include "support/images.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

void PutBe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[at + i] = static_cast<char>(v >> (24 - 8 * i));
}

uint32_t GetLe32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--)
        v = v << 8 | static_cast<uint8_t>(s[at + i]);
    return v;
}

void PutLe32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// Big-endian words with a zero sum: the last word balances the others.
std::string BeSegment(std::vector<uint32_t> words) {
    // Sums every word but the last, which then takes the negation, e.g. {1, 2, x} gets x =
    // 0xFFFFFFFD; the vector must not be empty.
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < words.size(); i++)
        sum += words[i];
    words.back() = 0u - sum;
    std::string s(4 * words.size(), '\0');
    for (size_t i = 0; i < words.size(); i++)
        PutBe32(s, 4 * i, words[i]);
    return s;
}

// Makes the little-endian word sum of s zero through the word at `at`.
void BalanceLe32(std::string& s, size_t at) {
    // Zeroing the target word first keeps its previous bytes out of the sum; trailing bytes short
    // of a whole word are not summed.
    PutLe32(s, at, 0);
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= s.size(); i += 4)
        sum += GetLe32(s, i);
    PutLe32(s, at, 0u - sum);
}

// Byte i is (7i + 13 seed + i / 256) mod 256, so with seed 0 byte 256 is 1 rather than 0.
std::string Filler(size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i++)
        s[i] = static_cast<char>((i * 7 + seed * 13 + (i >> 8)) & 0xFF);
    return s;
}

template <typename T> T Get(const std::string& s, size_t at) {
    T v{};
    // A struct that does not fit completely comes back value-initialised, all zero, rather than
    // partly read.
    if (at + sizeof v <= s.size()) memcpy(&v, s.data() + at, sizeof v);
    return v;
}

template <typename T> void Put(std::string& s, size_t at, const T& v) {
    // Writing at or past the end appends, with any gap filled with 0xFF; BuildMbi appends records
    // this way by passing at = size().
    if (s.size() < at + sizeof v) s.resize(at + sizeof v, '\xFF');
    memcpy(s.data() + at, &v, sizeof v);
}

void FixX86Checksum(std::string& chain, uint32_t offset) {
    const Pci_Header_t rom = Get<Pci_Header_t>(chain, offset);
    const Pci_Data_t data = Get<Pci_Data_t>(chain, offset + rom.dataoffset);
    // The image length in 512-byte units comes from reserved[0] of the ROM header.
    const uint32_t n = rom.reserved[0] * 512u;
    // Only code types 0 and 2 get a checksum; a zero length or an image running past the chain
    // leaves the bytes as they are.
    if ((data.codetype != 0 && data.codetype != 2) || n == 0 || offset + n > chain.size()) return;
    // The last byte is zeroed before summing and then set to 0x100 minus the sum, e.g. a sum of
    // 0x37 stores 0xC9 and the image then sums to zero.
    chain[offset + n - 1] = 0;
    chain[offset + n - 1] = static_cast<char>(0x100 - RomChecksum(chain, offset));
}

} // namespace

std::string MakeRiscFw(uint32_t major, uint32_t minor, uint32_t sub, uint32_t mask, uint32_t words1,
                       uint32_t words2, uint32_t words3, uint32_t tail) {
    // Header words 0 to 8 are written over the pattern, so words1 must be at least 9, and at least
    // 10 to keep the mask clear of the balancing word; words2 needs at least 5 for the same
    // reason.
    std::vector<uint32_t> s1(words1);
    for (uint32_t i = 0; i < words1; i++)
        s1[i] = 0x11000000u + i * 0x01010101u;
    s1[0] = 0x0501F000;
    s1[1] = 0;
    s1[2] = 0x100000;
    s1[3] = words1;
    s1[4] = major;
    s1[5] = minor;
    s1[6] = sub;
    s1[7] = 0;
    s1[8] = mask;
    std::vector<uint32_t> s2(words2);
    for (uint32_t i = 0; i < words2; i++)
        s2[i] = 0x22000000u + i * 0x00030507u;
    s2[2] = 0x200000;
    s2[3] = words2;
    std::string fw = BeSegment(s1) + BeSegment(s2);
    // The third part is filler with its word count at byte 8 and no balancing word; 4ull keeps the
    // byte count from wrapping in 32 bits.
    if (words3 != 0) {
        std::string s3 = Filler(4ull * words3, 3);
        PutBe32(s3, 8, words3);
        fw += s3;
    }
    return fw + std::string(tail, '\xA5');
}

std::string MakePepFw(uint32_t bytes, uint8_t major, uint8_t minor, uint8_t sub, uint8_t build) {
    std::string fw = Filler(bytes, 5);
    CPepFWHeader h{};
    // The header starts as the filler's own bytes, so fields not set below keep filler content;
    // bytes must be at least sizeof(CPepFWHeader).
    memcpy(&h, fw.data(), sizeof h);
    h.PEP_signature = 0x4B414D41;
    h.PEP_length = bytes / 4;
    h.image_version[0] = build;
    h.image_version[1] = sub;
    h.image_version[2] = minor;
    h.image_version[3] = major;
    Put(fw, 0, h);
    // Balancing comes after the header is written, since the checksum covers the whole image,
    // header included.
    BalanceLe32(fw, offsetof(CPepFWHeader, PEP_checksum));
    return fw;
}

std::string MakeBinaryImage(uint32_t signature, uint32_t bytes, bool headerFirst, uint8_t major,
                            uint8_t minor, uint8_t sub) {
    std::string img = Filler(bytes, 9);
    // Unlike the PEP header, this one is zero-initialised, so unset fields are 0; bytes must be at
    // least 32.
    BinaryPciHeader_t h{};
    h.signature = signature;
    h.version[0] = major;
    h.version[1] = minor;
    h.version[2] = sub;
    h.length = bytes - 32;
    const size_t at = headerFirst ? 0 : bytes - 32;
    Put(img, at, h);
    BalanceLe32(img, at + offsetof(BinaryPciHeader_t, checksum));
    return img;
}

std::string IpxeRom(const std::string& name) {
    std::ifstream in("/usr/lib/ipxe/qemu/" + name, std::ios::binary);
    // A file that cannot be opened leaves the stream failed, and the iterators then yield an empty
    // string.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string MakeRomImage(uint8_t codetype, uint16_t did, uint16_t units, uint8_t pcidatarev, uint8_t major,
                         uint8_t minor, uint16_t vid) {
    // The filler seed varies with the code type and the device id.
    std::string img = Filler(units * 512u, codetype + did);
    Pci_Header_t rom{};
    rom.signature[0] = 0x55;
    rom.signature[1] = 0xAA;
    // Only the low 8 bits of units fit here, while imagelength below keeps all 16.
    rom.reserved[0] = static_cast<uint8_t>(units);
    rom.dataoffset = 0x60; // clear of the places the boot-code patch writes
    Put(img, 0, rom);
    Pci_Data_t data{};
    memcpy(data.signature, "PCIR", 4);
    data.vid = vid;
    data.did = did;
    data.pcidatalen = 0x1C;
    data.pcidatarev = pcidatarev;
    data.classcode[2] = 0x0C;
    data.imagelength = units;
    data.revisionlevel[0] = minor;
    data.revisionlevel[1] = major;
    data.codetype = codetype;
    // Bit 7 of the indicator marks the last image, so a lone image passes RomProblem; MakeChain
    // sets or clears it by position.
    data.indicator = 0x80;
    Put(img, rom.dataoffset, data);
    // The checksum is fixed last, after every byte it covers has been written.
    FixX86Checksum(img, 0);
    return img;
}

std::vector<std::string> SplitRom(const std::string& rom) {
    std::vector<std::string> images;
    size_t at = 0;
    // Each image's length comes from its own PCIR structure, e.g. imagelength 3 takes 1536 bytes;
    // the walk stops at a zero length, at an image running past the end, or after the image
    // flagged last, and any bytes after that are dropped.
    while (at + sizeof(Pci_Header_t) <= rom.size()) {
        const Pci_Data_t data = RomData(rom, static_cast<uint32_t>(at));
        const size_t len = data.imagelength * 512u;
        if (len == 0 || at + len > rom.size()) break;
        images.push_back(rom.substr(at, len));
        if (data.indicator & 0x80) break;
        at += len;
    }
    return images;
}

std::string MakeChain(const std::vector<std::string>& images) {
    std::string chain;
    for (size_t i = 0; i < images.size(); i++) {
        const uint32_t at = static_cast<uint32_t>(chain.size());
        chain += images[i];
        Pci_Data_t data = RomData(chain, at);
        // Bit 7 is set on the last image and cleared on the others; SetRomData then rewrites the
        // structure and redoes that image's checksum.
        data.indicator =
            static_cast<uint8_t>(i + 1 == images.size() ? data.indicator | 0x80 : data.indicator & 0x7F);
        SetRomData(chain, at, data);
    }
    return chain;
}

// Offsets past the end read as zeroed structs through Get.
Pci_Data_t RomData(const std::string& chain, uint32_t offset) {
    const Pci_Header_t rom = Get<Pci_Header_t>(chain, offset);
    return Get<Pci_Data_t>(chain, offset + rom.dataoffset);
}

void SetRomData(std::string& chain, uint32_t offset, const Pci_Data_t& data) {
    const Pci_Header_t rom = Get<Pci_Header_t>(chain, offset);
    Put(chain, offset + rom.dataoffset, data);
    // Must follow the Put, because the new structure bytes are part of the checksummed range.
    FixX86Checksum(chain, offset);
}

uint8_t RomChecksum(const std::string& chain, uint32_t offset) {
    // The length in 512-byte units is byte 2 of the ROM header; bytes past the end of the string
    // are not summed, and the sum wraps at 256.
    const uint32_t n = static_cast<uint8_t>(chain[offset + 2]) * 512u;
    uint8_t sum = 0;
    for (uint32_t i = 0; i < n && offset + i < chain.size(); i++)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(chain[offset + i]));
    return sum;
}

// Checks run in this order and the first failure is returned as text, e.g. imagelength 2 on a
// 1536-byte image gives "image length 1024 for 1536".
std::string RomProblem(const std::string& image, bool alone) {
    if (image.size() < 32 || static_cast<uint8_t>(image[0]) != 0x55 || static_cast<uint8_t>(image[1]) != 0xAA)
        return "no 0x55AA signature";
    const Pci_Header_t rom = Get<Pci_Header_t>(image, 0);
    if (rom.dataoffset + sizeof(Pci_Data_t) > image.size()) return "PCI data structure outside the image";
    const Pci_Data_t data = RomData(image);
    if (memcmp(data.signature, "PCIR", 4) != 0) return "no PCIR";
    if (data.imagelength * 512u != image.size())
        return "image length " + std::to_string(data.imagelength * 512u) + " for " +
               std::to_string(image.size());
    // With alone false, an image without bit 7, such as one inside a chain, still passes.
    if (alone && !(data.indicator & 0x80)) return "not flagged last";
    // Only x86 code types 0 and 2 must sum to zero.
    if ((data.codetype == 0 || data.codetype == 2) && RomChecksum(image) != 0)
        return "checksum " + std::to_string(RomChecksum(image));
    return "";
}

std::string MakeNvramBlock(uint16_t ssvid, uint16_t ssdid) {
    std::string n(512, '\0');
    memcpy(n.data(), "ISP ", 4);
    memcpy(n.data() + 480, "VT-MULTIBOOT", 12);
    n[504] = static_cast<char>(ssvid);
    n[505] = static_cast<char>(ssvid >> 8);
    n[506] = static_cast<char>(ssdid);
    n[507] = static_cast<char>(ssdid >> 8);
    // Word 508 is the block's last, balanced so all 128 little-endian words sum to zero.
    BalanceLe32(n, 508);
    return n;
}

uint16_t IltChecksum(const std::string& bytes) {
    uint16_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        sum = static_cast<uint16_t>(
            sum + (static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    // A trailing odd byte is ignored, and the result plus the word sum is 0 modulo 65536, e.g. a
    // sum of 0x1234 gives 0xEDCC and a sum of 0 gives 0.
    return static_cast<uint16_t>(0x10000 - sum);
}

std::string BuildMbi(const MbiLayout& layout) {
    const size_t n = layout.components.size();
    ILT_Header_t h{};
    // At most 4 signature bytes are copied, and a shorter signature leaves the rest zero.
    memcpy(h.signature, layout.signature.data(), std::min<size_t>(4, layout.signature.size()));
    h.tableVersion = layout.tableVersion;
    h.numOfEntries = layout.numOfEntries.value_or(static_cast<uint16_t>(n + 1));
    h.cardListExists = layout.cardListExists;
    h.versionMajor = layout.version[0];
    h.versionMinor = layout.version[1];
    h.versionSubMinor = layout.version[2];

    // Holds 32-byte slots: the header at 0, region entry i at 32 × (i + 1), and one slot more; the
    // card-type header and lists are appended after them.
    std::string table(32 * (n + 2), '\0');
    ILT_CardType_Header_t ch{};
    ch.noCardTypeList = static_cast<uint16_t>(layout.lists.size());
    // Putting at table.size() appends, so the lists follow the slots in layout order, each list
    // header before its entries.
    Put(table, table.size(), ch);
    for (const MbiCardList& list : layout.lists) {
        ILT_CardTypeList_t lh{};
        lh.listForCardType = list.cardType;
        lh.noEntriesInList = static_cast<uint16_t>(list.entries.size());
        Put(table, table.size(), lh);
        for (const ILT_CardTypeList_Entry_t& e : list.entries)
            Put(table, table.size(), e);
    }
    std::string out = table;
    // The table is padded with 0xFF to a multiple of 16 before the header goes into slot 0 and the
    // components follow.
    out.resize((out.size() + 15) / 16 * 16, '\xFF');
    Put(out, 0, h);
    for (size_t i = 0; i < n; i++) {
        const MbiComponent& c = layout.components[i];
        const uint32_t at = static_cast<uint32_t>(out.size());
        out += c.bytes;
        // Each component is padded to 16 bytes, so the next one starts aligned; the default size
        // is still the unpadded byte count.
        out.resize((out.size() + 15) / 16 * 16, '\xFF');
        ILT_Region_t r{};
        r.regionType = c.region;
        r.regionVerMajor = c.version[0];
        r.regionVerMinor = c.version[1];
        r.regionVerUpdate = c.version[2];
        // A set offset or size replaces the real placement; both are split into 16-bit halves,
        // e.g. 0x12345 stores Lo 0x2345 and Hi 0x0001.
        const uint32_t offset = c.offset.value_or(at);
        const uint32_t size = c.size.value_or(static_cast<uint32_t>(c.bytes.size()));
        r.offsetLo = static_cast<uint16_t>(offset);
        r.offsetHi = static_cast<uint16_t>(offset >> 16);
        r.sizeLo = static_cast<uint16_t>(size);
        r.sizeHi = static_cast<uint16_t>(size >> 16);
        r.swapModeCardType = c.cardMask;
        r.ChipRev = c.chipRev;
        // The default checksum covers the component's unpadded bytes only.
        r.checksum = c.checksum.value_or(IltChecksum(c.bytes));
        Put(out, 32 * (i + 1), r);
    }
    // Padding to minSize comes after the last component and uses 0xFF.
    if (out.size() < layout.minSize) out.resize(layout.minSize, '\xFF');
    return out;
}
