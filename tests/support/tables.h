// Building configuration tables in tests: fixture text, little-endian words, word sums, and hex
// dat text that describes a given byte image.
#pragma once

#include "base/types.h"

#include <cstdint>
#include <string>

// The contents of a file under tests/fixtures (path relative to that folder).
std::string FixtureText(const std::string& relativePath);

// Little-endian 16- and 32-bit words as bytes, and read back from bytes.
std::string Le16(uint16_t v);
std::string Le32(uint32_t v);
uint32_t GetLe32(const std::string& s, size_t at);
// The 32-bit sum of the little-endian words of s (its size a multiple of 4).
uint32_t Sum32(const std::string& s);
// Stores at `at` the 32-bit word that makes the words of [start, start + size) sum to zero.
void Seal32(std::string& s, size_t at, size_t start, size_t size);

// Hex dat text (one line per 32-bit word, single-byte lines for a remainder) that reads back into
// exactly these bytes.
std::string HexDatFromBytes(const std::string& bytes);

// The bytes a dat text describes, read independently of the product's reader: hex field lines
// (`title [low-maxh] = value`), decimal ones of the NVRAM dialect (`title [low-max] = value`, the
// value may be negative) and text fields (`title ["N Characters"] = "text"`, zero padded). Fields
// pack from bit 0, least significant bit first; one of a whole number of bytes starts on a byte
// boundary. Comment lines (';') and blank lines are skipped; a line this reader does not know
// makes the result empty.
std::string DatBytes(const std::string& text);

// A valid CNA board configuration (20480 bytes) whose sixteen MAC entries are numbered from the
// base address (entry k: last byte + k / 2, + 8 for odd k; stored reversed), with the subsystem
// id words given.
std::string CnaBoardConfigImage(const std::string& baseMac, uint32_t ssidWord = 0x02001F5C);

// The family's flash layout table as the program selects it for a card of the family (4 KiB with
// its checksum), and a whole-flash image that carries it in the family's layout region, as a dump
// of a card of the family does.
std::string FamilyFltImage(EAdapterType family);
std::string WithFamilyFlt(std::string image, EAdapterType family);
