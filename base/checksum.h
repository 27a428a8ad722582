// Additive checksums, the CRC-32 of the FRU images, signature comparison and search in memory,
// and the byte-by-byte comparison of flash contents with a file.
//
// An additive checksum field holds the two's complement of the sum of the other units of its
// range, so that the whole range (field included) sums to zero in the unit's width. Units are
// little-endian unless a format says otherwise.
#pragma once

#include "base/types.h"

#include <cstdint>

// Sums of count bytes, count little-endian 16-bit units, count little-endian 32-bit units.
uint8_t CalcChksum8(const char* p, unsigned count);
uint16_t CalcChksum16(const char* p, unsigned count);
uint32_t CalcChksum32(const char* p, unsigned count);
// Sum of count big-endian 32-bit units.
uint32_t BEndianChksum32(const unsigned* p, unsigned count);

// Makes buf[start..end] (inclusive) sum to zero in units of `size` bytes by writing the field
// at buf[offset]; the field may lie inside or outside the range. With `warn`, a field whose
// first byte is already non-zero is announced with an info line.
void UpdateChecksum(char* buf, unsigned offset, unsigned start, unsigned end, ECheckSumSize size, bool warn);
// Writes the CRC of buf[start..end] at buf[offset], most significant byte first. With
// skipField, bytes 2 and 3 of the range are left out of the CRC.
void UpdateChecksumCRC32(char* buf, unsigned offset, unsigned start, unsigned end, bool skipField);
// CRC-32 over polynomial 0x04C11DB7, register preset to all ones, augmented MSB-first form;
// with `reflect` every data byte is bit-reversed first. check = 0 returns the inverted
// register; check != 0 feeds `crc` after the data and returns the register as it is.
uint32_t crc32_ibm(int check, int reflect, const char* data, unsigned len, unsigned crc);

// The first strlen(sig) bytes of data equal sig.
bool CompareSignature(const char* data, const char* sig);
// The first len bytes are equal.
bool CompareSignatureLen(const char* a, const char* b, unsigned len);
// Code 14, "Invalid signature [%s]" when the first len bytes differ.
void CheckSignatureLen(const char* data, const char* sig, unsigned len);
// Offset of the first occurrence of the text str in the first size bytes of buf, or
// size - strlen(str) + 1 when there is none.
unsigned FindInRam(const char* buf, const char* str, unsigned size);
// All n bytes equal c (true for n <= 0).
bool IsMemByte(const char* p, char c, int n);
// Compares size bytes; prints a line for each of the first 20 differences (addresses from
// base) and stops at the 21st. True when nothing differed.
bool FlashMemCmp(const char* flash, const char* file, unsigned size, unsigned base);
