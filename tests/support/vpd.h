// VPD blocks built in tests, byte by byte from the format: identifier (0x82), read-only area
// (0x90) with the keywords and the "RV" checksum, end tag (0x78), zeros to 512 bytes.
#pragma once

#include <string>
#include <utility>
#include <vector>

using VpdKeywords = std::vector<std::pair<std::string, std::string>>;

// The first two bytes of each keyword are used; the checksum makes the bytes up to and including
// it sum to zero.
std::string VpdBlock(const std::string& id, const VpdKeywords& keywords);
