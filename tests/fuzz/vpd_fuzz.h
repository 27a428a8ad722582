// Shared by the VPD harnesses: the exact comparison of two element lists, for the round trips
// through the binary block.
#pragma once

#include "identity/vpd.h"

#include <cstring>

namespace fuzz {

// The same identifier and the same keywords with the same values in the same order.
inline bool SameVpd(const CVpdDataFile& a, const CVpdDataFile& b) {
    if (a.str_id != b.str_id || a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (memcmp(a[i].tagcode, b[i].tagcode, 2) != 0 || a[i].value != b[i].value) return false;
    return true;
}

} // namespace fuzz
