/*
 * Loads single firmware and binary image files for the region commands and refuses bad ones before
 * any flash write. Each reader takes at most the region's size, records whether the file held
 * more, then applies the test for its kind. RISC firmware goes through the same segment check as a
 * multiboot component. PEP firmware checks its signature, its length word against the whole file
 * and its 32-bit sum. Binary images check the header signature, the length and the sum, and the
 * override option reduces those failures to debug lines. ReadCapped has to run first, since every
 * check works on buffer and sizeRead.
 */
#include "images/firmware_file.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/options.h"
#include "base/record.h"
#include "flash/flt.h"
#include "images/component.h"

void CImageFile::ReadCapped(const char* fileName, uint32_t size) {
    DebPrt(2700, "CBinaryFile::Read() file=%s  size=0x%zX", fileName, static_cast<size_t>(size));
    m_cap = size;
    buffer.Alloc(size);
    Open(fileName, "rb");
    sizeRead = FileRead(buffer, size);
    DebPrt(2700, "CBinaryFile::Read() sizeRead=0x%zX", static_cast<size_t>(sizeRead));
    char extra = 0;
    // Reading one byte past the cap shows whether the file is longer than the region. Only then is
    // the real size asked for, so m_fileSize equals sizeRead for a file that fit.
    m_cut = FileRead(&extra, 1) != 0;
    m_fileSize = m_cut ? FileSize() : sizeRead;
    Close();
    if (sizeRead == 0) ThrowErr(eExit_InputFormat, "File: %s is empty", fileName);
}

void CImageFile::CheckNotCut() const {
    if (IsCut())
        ThrowErr(eExit_InputFormat, "Image file: %s - size 0x%llX exceeds the region size 0x%X", FileName(),
                 static_cast<unsigned long long>(m_fileSize), m_cap);
}

void CRiscFirmwareFile::Read(const char* fileName, unsigned int size) {
    DebPrt(5, "CRiscFirmwareFile::Read() file=%s  size=0x%zX", fileName, static_cast<size_t>(size));
    ReadCapped(fileName, size);
    CheckNotCut();
    const char* name = GetRegionName(reg_code);
    uint32_t revision[3];
    // The version is printed whenever the header can be read, even if the segment check below then
    // refuses the file.
    if (GetRiscFwRevision(buffer, sizeRead, revision)) {
        PrtInfo("%s  Version: %d.%d.%d", name, revision[0], revision[1], revision[2]);
        RecordNotef(eRecNote_VersionFile, "%s v%d.%d.%d", name, revision[0], revision[1], revision[2]);
    }
    // Firmware regions are erased before they are written: an empty or damaged file must not get
    // that far.
    if (!CheckRiscFwSegments(buffer, sizeRead, name))
        ThrowErr(eExit_Validation, "Image file: %s - File Validation failed.", fileName);
}

void CPepFwBinaryFile::Read(const char* fileName, unsigned int size) {
    DebPrt(5, "CPepFwBinaryFile::Read() file=%s  size=0x%zX", fileName, static_cast<size_t>(size));
    ReadCapped(fileName, size);
    uint32_t signature = 0;
    ReadRecord(buffer, sizeRead, 0, signature);
    if (signature != m_signature)
        ThrowErr(eExit_Validation, "PEP FW signature 0x%08X is invalid, expected 0x%08X.", signature,
                 m_signature);
    // The length word counts 32-bit words and must match the whole file, which must hold the header.
    CPepFWHeader h{};
    const bool whole = ReadRecord(buffer, sizeRead, 0, h);
    // Widened to 64 bits so a large word count cannot wrap. For example, PEP_length 0x4000 needs a
    // file of exactly 0x10000 bytes, and a file cut at the cap fails even when its length word
    // matches.
    const uint64_t length = 4ull * h.PEP_length;
    if (!whole || IsCut() || length != m_fileSize)
        ThrowErr(eExit_Validation, "PEP OP FW size in header: %d is different from file size: %d",
                 static_cast<int>(length), static_cast<int>(m_fileSize));
    // The count passed is sizeRead/4 whole words, so any bytes past the last whole word are not
    // part of the sum. The stored PEP_checksum only appears on the debug line.
    const uint32_t sum = CalcChksum32(buffer, sizeRead / 4);
    if (sum != 0) {
        DebPrt(1, "PEP OP FW checksum is invalid. In header: %08X  total: %08X", h.PEP_checksum, sum);
        ThrowErr(eExit_Validation, "PEP OP FW checksum is invalid: %08X ", sum);
    }
    const uint8_t* v = h.image_version;
    // Bytes 3, 2 and 1 of image_version are printed in that order; byte 0 is not shown.
    PrtInfo("%s Version: %0d.%0d.%0d", GetRegionName(reg_code), v[3], v[2], v[1]);
    RecordNotef(eRecNote_VersionFile, "%s v%d.%d.%d", GetRegionName(reg_code), v[3], v[2], v[1]);
}

void CBinaryImageFile::CheckPciHeader(unsigned int signature) {
    BinaryPciHeader_t h;
    CheckBinaryHeaderCommon(GetBinaryHeader(buffer, sizeRead, false, h) ? &h : nullptr, signature);
}

void CBinaryImageFile::CheckStartPciHeader(unsigned int signature) {
    BinaryPciHeader_t h;
    CheckBinaryHeaderCommon(GetBinaryHeader(buffer, sizeRead, true, h) ? &h : nullptr, signature);
}

void CBinaryImageFile::CheckBinaryHeaderCommon(const BinaryPciHeader_t* header, unsigned int signature) {
    // A null header means fewer than 32 bytes were read; found then shows as 0 on the debug line.
    const uint32_t found = header != nullptr ? header->signature : 0;
    // The length must count the bytes besides the header, so 0x1020 bytes read need a length of
    // 0x1000. The 64-bit sum keeps a length near 0xFFFFFFFF from wrapping into a match.
    if (header == nullptr || found != signature || uint64_t{header->length} + sizeof *header != sizeRead) {
        DebPrt(10, "CBinaryImageFile::CheckPciHeader() file=%s  size=0x%zX  sign: %08X", FileName(),
               static_cast<size_t>(sizeRead), found);
        // With the override option, a wrong or missing header stays a debug line and the checksum
        // below is still tested.
        if (!options.override)
            ThrowErr(eExit_Validation, "Image file: %s - File Validation failed.", FileName());
    }
    const uint32_t sum = CalcChksum32(buffer, sizeRead / 4);
    if (sum != 0) {
        DebPrt(10, "CBinaryImageFile::CheckPciHeader() file=%s  checksum: %08X calculated:  %08X", FileName(),
               header != nullptr ? header->checksum : 0, sum);
        if (!options.override)
            ThrowErr(eExit_Checksum, "Image file: %s - Checksum validation failed.", FileName());
    }
}
