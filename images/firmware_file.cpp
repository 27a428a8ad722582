#include "images/firmware_file.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/hex.h"
#include "base/options.h"
#include "flash/flt.h"

namespace {

// PEP image header: the fields the file test reads (32-bit little-endian words).
constexpr uint32_t kPepLengthOffset = 12;  // image length in 32-bit words
constexpr uint32_t kPepVersionOffset = 76; // 4 version bytes, byte 79 the most significant
constexpr uint32_t kPepHeaderSize = 104;

// Binary image header (32 bytes): signature at 0, image length without the header at 12.
constexpr uint32_t kBinaryHeaderSize = 32;
constexpr uint32_t kBinaryLengthOffset = 12;

// RISC firmware: revision words 4, 5 and 6 of the first segment header (big-endian).
constexpr uint32_t kRiscRevisionOffset = 16;

} // namespace

void CImageFile::ReadCapped(const char* fileName, uint32_t size) {
    DebPrt(2700, "CBinaryFile::Read() file=%s  size=0x%zX", fileName, static_cast<size_t>(size));
    m_cap = size;
    buffer.Alloc(size);
    Open(fileName, "rb");
    sizeRead = FileRead(buffer, size);
    char extra = 0;
    m_cut = FileRead(&extra, 1) != 0;
    m_fileSize = m_cut ? FileSize() : sizeRead; // for messages: 32 bits wide
    Close();
}

void CImageFile::CheckNotCut() const {
    if (IsCut())
        ThrowErr(13, "Image file: %s - size 0x%X exceeds the region size 0x%X", FileName(), m_fileSize,
                 m_cap);
}

void CRiscFirmwareFile::Read(const char* fileName, unsigned int size) {
    DebPrt(5, "CRiscFirmwareFile::Read() file=%s  size=0x%zX", fileName, static_cast<size_t>(size));
    ReadCapped(fileName, size);
    CheckNotCut();
    const char* name = GetRegionName(reg_code);
    if (sizeRead >= kRiscRevisionOffset + 12) {
        const char* rev = buffer + kRiscRevisionOffset;
        PrtInfo("%s  Version: %d.%d.%d", name, BEndian4(rev), BEndian4(rev + 4), BEndian4(rev + 8));
    }
}

void CPepFwBinaryFile::Read(const char* fileName, unsigned int size) {
    DebPrt(5, "CPepFwBinaryFile::Read() file=%s  size=0x%zX", fileName, static_cast<size_t>(size));
    ReadCapped(fileName, size);
    const uint32_t signature = sizeRead >= 4 ? LEndian4(buffer) : 0;
    if (signature != m_signature)
        ThrowErr(14, "PEP FW signature 0x%08X is invalid, expected 0x%08X.", signature, m_signature);
    // The length word counts 32-bit words; a file shorter than the header has no valid length.
    const uint64_t length = sizeRead >= kPepLengthOffset + 4 ? 4ull * LEndian4(buffer + kPepLengthOffset) : 0;
    if (length != m_fileSize || IsCut() || sizeRead < kPepHeaderSize)
        ThrowErr(14, "PEP OP FW size in header: %d is different from file size: %d", static_cast<int>(length),
                 static_cast<int>(m_fileSize));
    const uint32_t sum = CalcChksum32(buffer, sizeRead / 4);
    if (sum != 0) {
        DebPrt(1, "PEP OP FW checksum is invalid. In header: %08X  total: %08X", LEndian4(buffer + 8), sum);
        ThrowErr(14, "PEP OP FW checksum is invalid: %08X ", sum);
    }
    const unsigned char* v = reinterpret_cast<const unsigned char*>(buffer + kPepVersionOffset);
    PrtInfo("%s Version: %0d.%0d.%0d", GetRegionName(reg_code), v[3], v[2], v[1]);
}

void CBinaryImageFile::CheckPciHeader(unsigned int signature) {
    CheckBinaryHeaderCommon(sizeRead >= kBinaryHeaderSize ? buffer + sizeRead - kBinaryHeaderSize : nullptr,
                            signature);
}

void CBinaryImageFile::CheckStartPciHeader(unsigned int signature) {
    CheckBinaryHeaderCommon(sizeRead >= kBinaryHeaderSize ? static_cast<const char*>(buffer) : nullptr,
                            signature);
}

void CBinaryImageFile::CheckBinaryHeaderCommon(const char* header, unsigned int signature) {
    const uint32_t found = header != nullptr ? LEndian4(header) : 0;
    const uint64_t expectedSize =
        header != nullptr ? uint64_t{LEndian4(header + kBinaryLengthOffset)} + kBinaryHeaderSize : 0;
    if (header == nullptr || found != signature || expectedSize != sizeRead) {
        DebPrt(10, "CBinaryImageFile::CheckPciHeader() file=%s  size=0x%zX  sign: %08X", FileName(),
               static_cast<size_t>(sizeRead), found);
        if (!options.override) ThrowErr(14, "Image file: %s - File Validation failed.", FileName());
    }
    const uint32_t sum = CalcChksum32(buffer, sizeRead / 4);
    if (sum != 0) {
        DebPrt(10, "CBinaryImageFile::CheckPciHeader() file=%s  checksum: %08X calculated:  %08X", FileName(),
               header != nullptr ? LEndian4(header + 28) : 0, sum);
        if (!options.override) ThrowErr(6, "Image file: %s - Checksum validation failed.", FileName());
    }
}
