// The flash descriptor table (FDT): a 128-byte record at the start of flash region 0x1A that
// tells the adapter's firmware how to drive its serial flash chip (identity, command opcodes,
// block sizes, capacity). The program builds it for the chip that the port reports, writes it,
// saves it as binary, dat or definition text, loads it from a dat file and compares it.
#pragma once

#include "base/hexdat.h"
#include "flash/flt.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "the flash descriptor record is laid out in host order, which must be little-endian");

// Region of the flash that holds the record; it must be exactly kFdtSize bytes long.
inline constexpr uint8_t kFdtRegion = eRegion_FlashDescriptor;
inline constexpr unsigned kFdtSize = 0x80;

#pragma pack(push, 1)
class CFlashDescriptor {
public:
    // An all-zero record.
    CFlashDescriptor();
    // An all-zero record, then Fill(manuf, did).
    CFlashDescriptor(char manuf, unsigned short did);

    // Builds the record for a known flash part; an unknown part fails with code 12.
    void Fill(unsigned char manuf, unsigned short did);
    // Reads the record from the start of the FDT region.
    void ReadFromFlash();
    // Writes the 128 bytes to a binary file.
    void SaveToBin(const char* fileName) const;
    // Writes the definition text to the file, or to the console when fileName is null.
    void SaveToDef(const char* fileName) const;
    // The definition text: with `full` the text fields show all their bytes (zeros included), as
    // in a file; without it they stop at the first zero byte, as on the console.
    std::string DefinitionText(bool full) const;

    char* Bytes() { return reinterpret_cast<char*>(this); }
    const char* Bytes() const { return reinterpret_cast<const char*>(this); }

    char signature[4];
    uint16_t flash_version;
    uint16_t flash_len;
    uint16_t flash_checksum;
    char flash_unused[2];
    char flash_model[16];
    uint16_t flash_manuf;
    uint16_t flash_did;
    uint8_t flash_flag;
    uint8_t erase_cmd;
    uint8_t alt_erase_cmd;
    uint8_t write_enable_cmd;
    uint8_t write_enable_bits;
    uint8_t write_statusreg_cmd;
    uint8_t unprotect_sector_cmd;
    uint8_t read_manuf_cmd;
    uint32_t block_size;
    uint32_t alt_block_size;
    uint32_t flash_size; // capacity in KiB; 0 marks an empty record
    uint32_t write_enable_data;
    uint8_t readid_address_len;
    uint8_t write_disable_bits;
    uint8_t read_device_id_len;
    uint8_t chip_erase_cmd;
    uint16_t read_timeout;
    uint8_t protect_sector_cmd;
    char exp_reserved[65];
};
#pragma pack(pop)

static_assert(sizeof(CFlashDescriptor) == kFdtSize);
static_assert(offsetof(CFlashDescriptor, flash_version) == 4);
static_assert(offsetof(CFlashDescriptor, flash_checksum) == 8);
static_assert(offsetof(CFlashDescriptor, flash_unused) == 10);
static_assert(offsetof(CFlashDescriptor, flash_model) == 12);
static_assert(offsetof(CFlashDescriptor, flash_manuf) == 28);
static_assert(offsetof(CFlashDescriptor, flash_did) == 30);
static_assert(offsetof(CFlashDescriptor, flash_flag) == 32);
static_assert(offsetof(CFlashDescriptor, read_manuf_cmd) == 39);
static_assert(offsetof(CFlashDescriptor, block_size) == 40);
static_assert(offsetof(CFlashDescriptor, flash_size) == 48);
static_assert(offsetof(CFlashDescriptor, write_enable_data) == 52);
static_assert(offsetof(CFlashDescriptor, readid_address_len) == 56);
static_assert(offsetof(CFlashDescriptor, chip_erase_cmd) == 59);
static_assert(offsetof(CFlashDescriptor, read_timeout) == 60);
static_assert(offsetof(CFlashDescriptor, protect_sector_cmd) == 62);
static_assert(offsetof(CFlashDescriptor, exp_reserved) == 63);

// The record together with its dat file form.
class CFlashDescriptorFile : public CFlashDescriptor, public CHexDatFile {
public:
    CFlashDescriptorFile();
    ~CFlashDescriptorFile() override;

    // Writes the record as a dat file; a record with flash_size 0 fails with code 12.
    void SaveToDat(const char* fileName);
    // Reads a dat file whose fields fill exactly 128 bytes into the record (code 13 otherwise);
    // the checksum of the file is kept as it is.
    void ReadData(const char* fileName);
};

// Model name of a known flash part ("?" for any other) in a static 17-byte buffer that the
// next call overwrites.
const char* GetFlashPartModel(char manuf, unsigned short did);

// Command handlers; each takes an optional "=file" or ":file" parameter.
void Option_LoadFdtTable();    // /FDL
void Option_SaveFdtTable();    // /FDS
void Option_CompareFdtTable(); // /FDC
