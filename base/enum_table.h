// Tables indexed by an enumeration: one row per enumerator, each row naming its own index.
#pragma once

#include <cstddef>

// The rows are exactly `count` (the enumeration's count) and row i names index i in `index`, so
// that the table can be read by the enumerator. For a static_assert beside the table.
template <typename Row, size_t N, typename Index>
constexpr bool RowsFollowEnum(const Row (&rows)[N], Index Row::*index, size_t count) {
    if (N != count) return false;
    for (size_t i = 0; i < N; i++)
        if (static_cast<size_t>(rows[i].*index) != i) return false;
    return true;
}
