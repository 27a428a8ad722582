/*
 * Builds, reads, writes and saves the flash descriptor record kept in the FDT region of the layout
 * table. A CFlashDescriptor checks the region size and is zeroed on construction, then is either
 * filled from the part table by JEDEC manufacturer and device id or read raw from flash.
 * CFlashDescriptorFile adds reading and writing the record as a dat file. The option handlers tie
 * these together: load writes a record from a file or one built for the port's flash part, save
 * picks binary, definition or dat output by file type, and compare checks flash against a file or
 * a freshly built record.
 */
#include "flash/fdt.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/file.h"
#include "base/hex.h"
#include "base/options.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"
#include "flash/whole_flash.h"

#include <cstdarg>
#include <cstring>

namespace {

// One known flash part: its JEDEC ids, model name and capacity, and the fields in which it
// differs from the common values (the member defaults).
struct SFlashPart {
    uint8_t manuf;
    uint16_t did;
    const char* model;
    uint32_t flash_size; // KiB
    // These defaults hold for most rows; a row sets only the fields in which its part differs.
    uint8_t alt_erase_cmd = 0x20;
    uint32_t alt_block_size = 0x1000;
    uint8_t write_disable_bits = 0xBC;
    uint8_t read_device_id_len = 2;
    uint16_t read_timeout = 0;
};

// Rows are matched on the pair of ids, since a device id alone repeats across makers: 0x2016 is
// M25P32 under 0x20 and MX25L3205A under 0xC2.
constexpr SFlashPart s_FlashParts[] = {
    {.manuf = 0x01,
     .did = 0x0214,
     .model = "S25FL016A",
     .flash_size = 2048,
     .alt_erase_cmd = 0,
     .write_disable_bits = 0x9C,
     .read_timeout = 200},
    {.manuf = 0x01,
     .did = 0x0216,
     .model = "S25FL064A",
     .flash_size = 8192,
     .alt_erase_cmd = 0,
     .write_disable_bits = 0x9C,
     .read_timeout = 200},
    {.manuf = 0x01,
     .did = 0x2018,
     .model = "S25FL128P",
     .flash_size = 16384,
     .alt_block_size = 0x40000,
     .read_device_id_len = 3},
    {.manuf = 0x1C,
     .did = 0x3018,
     .model = "EN25Q128",
     .flash_size = 16384,
     .alt_block_size = 0x40000,
     .read_device_id_len = 3},
    {.manuf = 0x20,
     .did = 0x2015,
     .model = "M25P16",
     .flash_size = 2048,
     .alt_erase_cmd = 0,
     .alt_block_size = 0,
     .write_disable_bits = 0x9C},
    {.manuf = 0x20,
     .did = 0x2016,
     .model = "M25P32",
     .flash_size = 4096,
     .alt_erase_cmd = 0,
     .alt_block_size = 0,
     .write_disable_bits = 0x9C},
    {.manuf = 0x20,
     .did = 0x2017,
     .model = "M25P64",
     .flash_size = 4096,
     .alt_erase_cmd = 0,
     .alt_block_size = 0,
     .write_disable_bits = 0x9C},
    {.manuf = 0x20,
     .did = 0xBA18,
     .model = "N25Q128",
     .flash_size = 16384,
     .alt_block_size = 0x40000,
     .write_disable_bits = 0xDC,
     .read_device_id_len = 3},
    {.manuf = 0x20,
     .did = 0xBA19,
     .model = "N25Q256",
     .flash_size = 32768,
     .alt_block_size = 0x40000,
     .write_disable_bits = 0xDC,
     .read_device_id_len = 3},
    {.manuf = 0x89,
     .did = 0x8911,
     .model = "INTELS33M16",
     .flash_size = 2048,
     .alt_erase_cmd = 0x40,
     .write_disable_bits = 0x9C},
    {.manuf = 0xC2, .did = 0x2016, .model = "MX25L3205A", .flash_size = 4096},
    {.manuf = 0xC2, .did = 0x2017, .model = "MX25L6405A", .flash_size = 8192},
    {.manuf = 0xC2, .did = 0x2018, .model = "MX25L128", .flash_size = 16384},
    {.manuf = 0xEF, .did = 0x3015, .model = "W25X16", .flash_size = 2048},
    {.manuf = 0xEF, .did = 0x3016, .model = "W25X32", .flash_size = 4096},
    {.manuf = 0xEF, .did = 0x3017, .model = "W25X64", .flash_size = 16384},
    {.manuf = 0xEF, .did = 0x4018, .model = "W25Q128", .flash_size = 16384},
};

// Any part missing from the table: model "?" and no capacity, which refuses the record.
constexpr SFlashPart s_UnknownPart = {.manuf = 0, .did = 0, .model = "?", .flash_size = 0};

// A linear search returns the first row matching both ids. An unmatched pair gets s_UnknownPart,
// whose zero flash_size makes Fill throw.
const SFlashPart& FindFlashPart(unsigned char manuf, unsigned short did) {
    for (const SFlashPart& part : s_FlashParts)
        if (part.manuf == manuf && part.did == did) return part;
    return s_UnknownPart;
}

// The record always fills its region exactly; a layout table saying otherwise is a program fault.
void CheckFdtRegionSize() {
    // The size comes from the layout table, and every read, write and compare here moves exactly
    // kFdtSize bytes.
    const unsigned size = g_flt.GetRegionSize(kFdtRegion);
    if (size != kFdtSize) ThrowErr(eExit_Internal, "Invalid %s size: 0x%X", GetRegionName(kFdtRegion), size);
}

unsigned FdtOffset() {
    return g_flt.GetRegionOffset(kFdtRegion);
}

// Overwrites the whole record at the FDT region's offset with kFdtSize bytes.
void WriteFdtToFlash(const CFlashDescriptor& fdt) {
    g_FlashMgr->Write(fdt.Bytes(), FdtOffset(), kFdtSize);
}

void Append(std::string& out, const char* fmt, ...) TARN_PRINTF(2, 3);
void Append(std::string& out, const char* fmt, ...) {
    // vsnprintf cuts each piece to 127 characters; the definition lines are far shorter.
    char line[128];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    out += line;
}

// A text field of the definition text: the title padded to 21 characters, "= " and the text in
// double quotes; all n bytes when `full`, else up to the first zero byte.
void AppendText(std::string& out, const char* title, const char* text, size_t n, bool full) {
    // "%-21s" pads the title so its "=" lines up with the Append lines: "flash_model[16]" (15
    // characters) gets 6 spaces.
    Append(out, "%-21s= \"", title);
    // With full, all n bytes go out, zero bytes included; otherwise the text stops at the first
    // zero byte.
    out.append(text, full ? n : strnlen(text, n));
    out += "\"\n";
}

// Line kinds of the FDT dat file.
enum class EDatLine { Blank, Num, Chars };

// One line group of the FDT dat file: a field of `width` bits (Num) or `width` characters
// written as numbers (Chars) at `offset` of the record, its name padded to `pad` characters.
struct SFdtDatLine {
    EDatLine kind;
    const char* name;
    // Rows written through the macros use 23; the first three hand-written rows use 22.
    unsigned pad;
    unsigned offset;
    // Bits for Num rows, bytes for Chars rows.
    unsigned width;
};

// The member name is stringized as the dat line name; flash_manuf and flash_id are written out by
// hand, the latter because its name differs from the member flash_did.
#define FDT_NUM(field, bits)                                                                                 \
    { EDatLine::Num, #field, 23, offsetof(CFlashDescriptor, field), bits }
// The width is the member's size in bytes, so every character of the array is written.
#define FDT_CHARS(field)                                                                                     \
    { EDatLine::Chars, #field, 23, offsetof(CFlashDescriptor, field), sizeof CFlashDescriptor::field }
// Prints an empty separator line; its other fields are unused.
constexpr SFdtDatLine kBlank = {EDatLine::Blank, "", 0, 0, 0};

// The signature line comes first and always carries "KVID"; the fields follow in record order,
// so that the dat reader packs them back into the same 128 bytes.
constexpr SFdtDatLine s_FdtDatLayout[] = {
    {EDatLine::Num, "flash_version", 22, offsetof(CFlashDescriptor, flash_version), 16},
    {EDatLine::Num, "flash_len", 22, offsetof(CFlashDescriptor, flash_len), 16},
    {EDatLine::Num, "flash_checksum", 22, offsetof(CFlashDescriptor, flash_checksum), 16},
    kBlank,
    FDT_CHARS(flash_unused),
    FDT_CHARS(flash_model),
    kBlank,
    {EDatLine::Num, "flash_manuf", 23, offsetof(CFlashDescriptor, flash_manuf), 16},
    {EDatLine::Num, "flash_id", 23, offsetof(CFlashDescriptor, flash_did), 16},
    FDT_NUM(flash_flag, 8),
    FDT_NUM(erase_cmd, 8),
    FDT_NUM(alt_erase_cmd, 8),
    FDT_NUM(write_enable_cmd, 8),
    FDT_NUM(write_enable_bits, 8),
    FDT_NUM(write_statusreg_cmd, 8),
    FDT_NUM(unprotect_sector_cmd, 8),
    FDT_NUM(read_manuf_cmd, 8),
    kBlank,
    FDT_NUM(block_size, 32),
    FDT_NUM(alt_block_size, 32),
    FDT_NUM(flash_size, 32),
    kBlank,
    FDT_NUM(write_enable_data, 32),
    FDT_NUM(readid_address_len, 8),
    FDT_NUM(write_disable_bits, 8),
    FDT_NUM(read_device_id_len, 8),
    FDT_NUM(chip_erase_cmd, 8),
    FDT_NUM(read_timeout, 16),
    FDT_NUM(protect_sector_cmd, 8),
    kBlank,
    FDT_CHARS(exp_reserved),
};
#undef FDT_NUM
#undef FDT_CHARS

// "KVID" read as a little-endian word.
constexpr uint32_t kFdtSignatureWord = 0x4449564B;

// bits picks the read: 8 reads one byte, 16 a little-endian halfword, anything else four bytes.
// For example, block_size 0x10000 is read from the bytes 00 00 01 00.
uint32_t FieldValue(const char* record, unsigned offset, unsigned bits) {
    switch (bits) {
    case 8:
        return static_cast<uint8_t>(record[offset]);
    case 16:
        return LEndian2(record + offset);
    default:
        return LEndian4(record + offset);
    }
}

} // namespace

// The region check runs before any field is touched, so a faulty layout table throws before a
// record exists.
CFlashDescriptor::CFlashDescriptor() {
    CheckFdtRegionSize();
    memset(Bytes(), 0, kFdtSize);
}

// The char is cast back to unsigned char so ids above 0x7F, such as 0xC2, compare equal to the
// table's uint8_t.
CFlashDescriptor::CFlashDescriptor(char manuf, unsigned short did) : CFlashDescriptor() {
    Fill(static_cast<unsigned char>(manuf), did);
}

void CFlashDescriptor::Fill(unsigned char manuf, unsigned short did) {
    const SFlashPart& part = FindFlashPart(manuf, did);
    // Zeroing again lets Fill reuse a record without keeping anything from before.
    memset(Bytes(), 0, kFdtSize);
    memcpy(signature, "KVID", sizeof signature);
    flash_version = 1;
    flash_len = kFdtSize;
    memcpy(flash_unused, "00", sizeof flash_unused);
    memcpy(flash_model, part.model,
           strnlen(part.model, sizeof flash_model)); // zero-padded, no terminator needed
    flash_manuf = manuf;
    flash_did = did;
    flash_flag = 1;
    erase_cmd = 0xD8;
    alt_erase_cmd = part.alt_erase_cmd;
    write_enable_cmd = 0x06;
    write_statusreg_cmd = 0x01;
    read_manuf_cmd = 0x9F;
    block_size = 0x10000;
    alt_block_size = part.alt_block_size;
    flash_size = part.flash_size;
    write_disable_bits = part.write_disable_bits;
    read_device_id_len = part.read_device_id_len;
    chip_erase_cmd = 0xC7;
    read_timeout = part.read_timeout;
    // The 64 words of the record, this field included, sum to zero.
    flash_checksum = static_cast<uint16_t>(0u - CalcChksum16(Bytes(), kFdtSize / 2));
    // The check comes last, so the record is already filled with model "?" and zero capacity when
    // it throws.
    if (flash_size == 0)
        ThrowErr(eExit_FlashContents, "FDT for the flash part (%02X,%05X) not available", manuf, did);
}

// Reads the raw bytes; neither the signature nor the checksum is checked.
void CFlashDescriptor::ReadFromFlash() {
    g_FlashMgr->Read(Bytes(), FdtOffset(), kFdtSize);
}

void CFlashDescriptor::SaveToBin(const char* fileName) const {
    WriteMemoryToFile(Bytes(), kFdtSize, fileName);
}

// The lines follow the record's field order; full controls whether text fields keep their bytes
// after a zero.
std::string CFlashDescriptor::DefinitionText(bool full) const {
    std::string out = "Flash Descriptor Table\n\n";
    AppendText(out, "flash_signature[4]", signature, sizeof signature, full);
    Append(out, "flash_version        = 0x%04X\n", flash_version);
    Append(out, "flash_len            = 0x%04X\n", flash_len);
    Append(out, "flash_checksum       = 0x%04X\n", flash_checksum);
    AppendText(out, "flash_unused[2]", flash_unused, sizeof flash_unused, full);
    AppendText(out, "flash_model[16]", flash_model, sizeof flash_model, full);
    Append(out, "flash_manuf          = 0x%04X\n", flash_manuf);
    Append(out, "flash_id             = 0x%04X\n", flash_did);
    Append(out, "flash_flag           = 0x%02X\n", flash_flag);
    Append(out, "erase_cmd            = 0x%02X\n", erase_cmd);
    Append(out, "alt_erase_cmd        = 0x%02X\n", alt_erase_cmd);
    Append(out, "write_enable_cmd     = 0x%02X\n", write_enable_cmd);
    Append(out, "write_enable_bits    = 0x%02X\n", write_enable_bits);
    Append(out, "write_statusreg_cmd  = 0x%02X\n", write_statusreg_cmd);
    Append(out, "unprotect_sector_cmd = 0x%02X\n", unprotect_sector_cmd);
    Append(out, "read_manuf_cmd       = 0x%02X\n", read_manuf_cmd);
    Append(out, "block_size           = 0x%08X\n", block_size);
    Append(out, "alt_block_size       = 0x%08X\n", alt_block_size);
    Append(out, "flash_size           = 0x%08X\n", flash_size);
    Append(out, "write_enable_data    = 0x%08X\n", write_enable_data);
    Append(out, "readid_address_len   = 0x%02X\n", readid_address_len);
    Append(out, "write_disable_bits   = 0x%02X\n", write_disable_bits);
    Append(out, "read_device_id_len   = 0x%02X\n", read_device_id_len);
    Append(out, "chip_erase_cmd       = 0x%02X\n", chip_erase_cmd);
    Append(out, "read_timeout         = 0x%04X\n", read_timeout);
    Append(out, "protect_sector_cmd   = 0x%02X\n", protect_sector_cmd);
    AppendText(out, "exp_reserved[65]", exp_reserved, sizeof exp_reserved, full);
    return out;
}

// A record with zero flash_size, such as a freshly constructed one, is refused. Console output
// cuts text fields at the first zero byte, while file output keeps every byte.
void CFlashDescriptor::SaveToDef(const char* fileName) const {
    if (flash_size == 0) ThrowErr(eExit_FlashContents, "FDT is not populated");
    if (fileName == nullptr) {
        say("%s", DefinitionText(false).c_str());
        return;
    }
    const std::string text = DefinitionText(true);
    CFile file(fileName, "w");
    file.FileWrite(text.data(), static_cast<uint32_t>(text.size()));
    file.Close();
}

CFlashDescriptorFile::CFlashDescriptorFile() : CHexDatFile(0, DatType_Flash_Descr) {}

CFlashDescriptorFile::~CFlashDescriptorFile() = default;

void CFlashDescriptorFile::SaveToDat(const char* fileName) {
    if (flash_size == 0) ThrowErr(eExit_FlashContents, "FDT is not populated");
    Open(fileName, "w");
    // The header text is fixed and does not depend on the record.
    Print(";Document number: xxxxxx  File name: FDTMC128.DAT                        ");
    Print(";Document Description: FDT DATA for %s       ",
          MakeString(flash_model, sizeof flash_model).c_str());
    PutRevisionHistory();
    Print(";  Four ASCII bytes in reversed order.                                   ");
    // The signature is written from the constant, not from the record, so the dat file carries it
    // even when the record read from flash does not.
    PutNumFieldHex("Signature  'KVID'     ", 32, kFdtSignatureWord, true);
    for (const SFdtDatLine& line : s_FdtDatLayout) {
        char title[32];
        // The name is padded to the row's width so the values line up; the 32-byte title holds
        // every name in the table.
        snprintf(title, sizeof title, "%-*s", static_cast<int>(line.pad), line.name);
        switch (line.kind) {
        case EDatLine::Blank:
            Print("%s", "");
            break;
        case EDatLine::Num:
            PutNumFieldHex(title, line.width, FieldValue(Bytes(), line.offset, line.width), true);
            break;
        case EDatLine::Chars:
            PutCharFieldAsNumbers(title, line.width, Bytes() + line.offset, true);
            break;
        }
    }
    Close();
}

void CFlashDescriptorFile::ReadData(const char* fileName) {
    const CInputFileScope scope(fileName);
    // Up to 0x10000 bytes are accepted for reading, but only data of exactly kFdtSize is used; for
    // example, 126 bytes of data throw. The checksum is not verified.
    Read(fileName, 0x10000);
    if (DataSize() != kFdtSize) ThrowErr(eExit_InputFormat, "Invalid data size in file: %s ", fileName);
    memcpy(Bytes(), buffer, kFdtSize);
}

// The model is copied into a static buffer that is valid until the next call; an unknown part
// gives "?".
const char* GetFlashPartModel(char manuf, unsigned short did) {
    static char s_model[17];
    snprintf(s_model, sizeof s_model, "%s", FindFlashPart(static_cast<unsigned char>(manuf), did).model);
    return s_model;
}

// A record from a file is written as read, with no checksum recomputed. Without a file, the record
// is built from the flash part ids of the port's PCI synopsis.
void Option_LoadFdtTable() {
    if (const char* name = GetOptionalFileName()) {
        CFlashDescriptorFile fdt;
        fdt.ReadData(name);
        WriteFdtToFlash(fdt);
    } else {
        const CFlashDescriptor fdt(static_cast<char>(g_adapter->flash_mfg_id), g_adapter->flash_did);
        WriteFdtToFlash(fdt);
    }
}

// With no file name, the definition text goes to the console. By the error message, types 1, 2 and
// 3 are .DAT, .DEF and .BIN.
void Option_SaveFdtTable() {
    CFlashDescriptorFile fdt;
    fdt.ReadFromFlash();
    const char* name = GetOptionalFileName();
    if (name == nullptr) {
        fdt.SaveToDef(nullptr);
        return;
    }
    switch (GetFileExtensionType(name)) {
    case 1:
        fdt.SaveToDat(name);
        break;
    case 2:
        fdt.SaveToDef(name);
        break;
    case 3:
        fdt.SaveToBin(name);
        break;
    default:
        ThrowErr(eExit_FileOpen, "Unknown type of file: %s (allowed types .DEF/.DAT/.BIN)", name);
    }
}

void Option_CompareFdtTable() {
    if (const char* name = GetOptionalFileName()) {
        // The file is read first, so a bad file throws before flash is read.
        CFlashDescriptorFile file;
        file.ReadData(name);
        CFlashDescriptor flash;
        flash.ReadFromFlash();
        FlashAndFileCompare(flash.Bytes(), file.Bytes(), kFdtSize, FdtOffset());
        return;
    }
    // Without a file the record built for the port's flash part is written, and the record that
    // was in flash before is compared with it.
    CFlashDescriptor before;
    before.ReadFromFlash();
    const CFlashDescriptor built(static_cast<char>(g_adapter->flash_mfg_id), g_adapter->flash_did);
    // The write happens before the comparison, so flash holds the built record even when
    // differences are reported.
    WriteFdtToFlash(built);
    FlashAndFileCompare(before.Bytes(), built.Bytes(), kFdtSize, FdtOffset());
}
