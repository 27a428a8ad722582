// Firmware and binary image files built by tests: every image is valid (checksums hold) unless a
// test changes it afterwards.
#pragma once

#include <cstdint>
#include <string>

// Little- and big-endian words in a byte string.
void PutLE32(std::string& s, size_t at, uint32_t v);
void PutBE32(std::string& s, size_t at, uint32_t v);
uint32_t GetLE32(const std::string& s, size_t at);
// Sum of the 32-bit little-endian words of s (its length rounded down to whole words).
uint32_t SumLE32(const std::string& s);

// A binary image of `size` bytes (a multiple of 4, header included) with the 32-byte header
// (signature, version major.minor.sub, length = size - 32, checksum) at its end, or at its start
// when `leading`; the content is Pattern(…, seed).
std::string BinaryImage(uint32_t size, uint32_t signature, bool leading, unsigned seed, uint8_t major = 1,
                        uint8_t minor = 2, uint8_t sub = 3);

// A PEP image of `size` bytes (a multiple of 4, at least 104): signature, length in words,
// version bytes 76..79 = sub2, sub, minor, major, and its checksum word.
std::string PepImage(uint32_t size, uint32_t signature, unsigned seed, uint8_t major = 4, uint8_t minor = 3,
                     uint8_t sub = 2, uint8_t sub2 = 1);

// RISC firmware: a first segment of `words1` 32-bit words (its header carries the preamble
// 05 01 F0, the length, the version and the image mask) and a second one of `words2` words, each
// summing to zero as big-endian words, then `tail` bytes of a third part.
std::string RiscFirmware(uint32_t words1, uint32_t words2, unsigned seed, uint32_t major, uint32_t minor,
                         uint32_t sub, uint32_t mask = 0, uint32_t tail = 0);

// One PCI expansion-ROM image of `size` bytes (a multiple of 512): the ROM header (initialisation
// size = the whole image) and the PCI data structure at 0x60, after the texts that are patched into
// x86 images, with the device id, data structure revision, version, code type and last-image flag.
struct RomSpec {
    uint8_t codetype = 0;
    uint16_t did = 0x4701;
    uint8_t major = 2, minor = 1;
    uint8_t pcidatarev = 3;
    bool last = true;
};
std::string RomImage(uint32_t size, const RomSpec& spec, unsigned seed);
