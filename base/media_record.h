// Fixed-layout records as stored on media (flash regions, image and table files): the bounded
// reader and writer through which every record is copied out of and back into a buffer, and the
// big-endian word type of records that are not in host order.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

// A 32-bit word stored big-endian (most significant byte first). Its only accessor returns the
// value in host order, so a stored word cannot be used unswapped by mistake.
struct be32_t {
    uint8_t bytes[4];

    constexpr uint32_t get() const {
        return static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
               static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    }
};
static_assert(sizeof(be32_t) == 4 && alignof(be32_t) == 1 && std::is_trivially_copyable_v<be32_t>);
static_assert(be32_t{{0x12, 0x34, 0x56, 0x78}}.get() == 0x12345678);

// True when [offset, offset + n) lies inside a buffer of `size` bytes (no 32-bit wrap-around).
constexpr bool RangeFits(uint32_t size, uint64_t offset, uint64_t n) {
    return offset <= size && n <= size - offset;
}

// Copies the record at `offset` of a buffer of `size` bytes into `out`; false (out untouched)
// when the record does not lie wholly inside the buffer.
template <typename T> bool ReadRecord(const char* buffer, uint32_t size, uint64_t offset, T& out) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (buffer == nullptr || !RangeFits(size, offset, sizeof(T))) return false;
    memcpy(&out, buffer + offset, sizeof(T));
    return true;
}

// Stores a (patched) record back; false when it would not lie wholly inside the buffer.
template <typename T> bool WriteRecord(char* buffer, uint32_t size, uint64_t offset, const T& in) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (buffer == nullptr || !RangeFits(size, offset, sizeof(T))) return false;
    memcpy(buffer + offset, &in, sizeof(T));
    return true;
}
