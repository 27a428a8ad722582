// Single firmware and binary image files, as the region commands load and compare them.
//
// Each reader takes at most a given number of bytes of the file (the size of the region it is meant
// for) and tests what it read before anything reaches the flash:
//   CRiscFirmwareFile  RISC firmware (FC, FCoE, MPI): its two checksummed segments
//   CPepFwBinaryFile   PEP firmware and PEP SoftROM: signature, length word and 32-bit sum
//   CBinaryImageFile   binary images with the 32-byte header at their end or start: signature,
//                      length and 32-bit sum (relaxed by the override option)
#pragma once

#include "base/file.h"
#include "images/records.h"

#include <cstdint>

// First little-endian word of a PEP image.
inline constexpr uint32_t kPepFirmwareSignature = 0x4B414D41;
inline constexpr uint32_t kPepSoftRomSignature = 0x47414E49;

// A file read up to a cap, knowing whether the file holds more than that.
class CImageFile : public CBinaryFile {
public:
    // Reads at most `size` bytes into buffer (sizeRead); m_fileSize is the file's whole length.
    void ReadCapped(const char* fileName, uint32_t size);
    bool IsCut() const { return m_cut; }
    // A file longer than the cap cannot be taken whole: code 13.
    void CheckNotCut() const;

    uint64_t m_fileSize = 0;
    uint32_t m_cap = 0;
    bool m_cut = false;
};

class CRiscFirmwareFile : public CImageFile {
public:
    explicit CRiscFirmwareFile(uint16_t region) : reg_code(region) {}

    // Reads the file and prints its version; the whole file must fit and its segments hold.
    void Read(const char* fileName, unsigned int size);

    uint16_t reg_code;
};

class CPepFwBinaryFile : public CImageFile {
public:
    CPepFwBinaryFile(uint32_t signature, uint16_t region) : m_signature(signature), reg_code(region) {}

    // Reads the file; signature, length (against the whole file) and checksum must hold (code 14,
    // never overridden).
    void Read(const char* fileName, unsigned int size);

    uint32_t m_signature;
    uint16_t reg_code;
};

class CBinaryImageFile : public CImageFile {
public:
    // The header in the last 32 bytes of the data read, or in the first 32. A file longer than the
    // cap is tested as cut, so it fails the length test. Without the override option a wrong
    // signature or length is code 14 and a sum other than 0 code 6.
    void CheckPciHeader(unsigned int signature);
    void CheckStartPciHeader(unsigned int signature);

private:
    // header: null when fewer than 32 bytes were read.
    void CheckBinaryHeaderCommon(const BinaryPciHeader_t* header, unsigned int signature);
};
