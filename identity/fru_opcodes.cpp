// Opcodes of FRU templates that place literal data, files and checksums, and the lines that set
// up the image (type, device address, offset, OEM).
#include "identity/fru.h"

#include "base/checksum.h"
#include "base/hex.h"
#include "base/options.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
// Image size of each TYPE code 1 to 8.
constexpr uint32_t s_FruTypeSizes[] = {256, 4096, 8192, 512, 65536, 0, 4096, 16384};

// Reads a whole file of at most `limit` bytes; `size` is the file's real size, which may be larger.
std::string ReadSmallFile(const char* path, uint32_t limit, uint64_t& size) {
    CFile f(path, "rb");
    size = f.FileSize();
    std::string data(size < limit ? size : limit, '\0');
    const uint32_t got = f.FileRead(data.data(), static_cast<uint32_t>(data.size()));
    data.resize(got);
    f.Close();
    return data;
}

// One to four hex digits of a checksum range.
bool ParseHexField(const char* s, uint64_t& out) {
    if (*s == '\0' || !IsHexDigital(s)) return false;
    out = strtoul(s, nullptr, 16);
    return true;
}
} // namespace

// The number's bytes, most significant first: "1234" in two bytes is 12 34.
void CI2cTemplateFile::I2cOp_DATA() {
    if (value_len > 4) Fail("Invalid DATA length '%s' ", length);
    if (value_len < 8 && val >> (8 * value_len) != 0) Fail("Invalid hex data value '%s' ", value);
    for (uint32_t i = 0; i < value_len; ++i)
        Field()[i] = static_cast<char>(val >> (8 * (value_len - 1 - i)));
}

void CI2cTemplateFile::I2cOp_HEX() {
    if (strlen(value) != 2 * static_cast<size_t>(value_len) || !HexToBytes(value, Field(), value_len))
        Fail("Invalid hex data value '%s' ", value);
}

void CI2cTemplateFile::I2cOp_FILL() {
    if (val > 0xFF) Fail("Invalid FILL value '%s' ", value);
    memset(Field(), static_cast<int>(val), value_len);
}

// Text without terminator; a typed text must have exactly the field's length.
void CI2cTemplateFile::WriteText(const char* text, size_t len, bool exact) {
    if (exact && len != value_len)
        Fail("Invalid length %d, expected: %d. Value '%s' ", static_cast<int>(len),
             static_cast<int>(value_len), text);
    const size_t n = len < value_len ? len : value_len;
    memcpy(Field(), text, n);
    memset(Field() + n, 0, value_len - n);
}

void CI2cTemplateFile::I2cOp_CHAR() {
    WriteText(value, strlen(value), !is_input_value);
}

void CI2cTemplateFile::I2cOp_BINF() {
    uint64_t size = 0;
    const std::string data = ReadSmallFile(value, FRU_size + 1, size);
    // The file must fill the field exactly: a larger file is refused, never cut.
    if (size != value_len || data.size() != value_len)
        Fail("File: %s size is not equal to %d", value, static_cast<int>(value_len));
    memcpy(Field(), data.data(), value_len);
}

void CI2cTemplateFile::I2cOp_TYPE() {
    if (val < 1 || val > 8) Fail("Invalid TYPE value '%s' ", value);
    const uint32_t size = s_FruTypeSizes[val - 1];
    // A later TYPE line may shrink the image: checksums registered so far must still lie in it.
    for (const CChksumRange& r : chksums)
        if (r.range2 >= size || r.off + r.Size() > size) Fail("FRU size is exceeded");
    TypeCode = static_cast<uint32_t>(val);
    FRU_size = size;
    buffer.Alloc(FRU_size);
    buffer.Set(0);
}

void CI2cTemplateFile::I2cOp_ADDR() {
    if (val > 0xFF) Fail("Invalid ADDR value '%s' ", value);
    FRU_Dev_Addr = static_cast<uint8_t>(val);
}

void CI2cTemplateFile::I2cOp_OFFS() {
    if (strlen(value) != 6) Fail("Offest value %s is invalid", value);
    if (val > FRU_size) Fail("Offest is bigger than FRU size %d", static_cast<int>(FRU_size));
    offset = static_cast<uint32_t>(val);
}

void CI2cTemplateFile::I2cOp_OEMT() {
    static const struct {
        const char* name;
        EBoardType oem;
    } s_oems[] = {{"KVG", OEM_Veltro}, {"IBM", OEM_IBM}, {"HP", OEM_HP}, {"DELL", OEM_Dell}};
    for (const auto& o : s_oems)
        if (strcasecmp(value, o.name) == 0 && options.boardOem != o.oem)
            Fail("Invalid OEM value '%s' ", value);
}

// The binary template is the image's starting content, copied to offset 0.
void CI2cTemplateFile::I2cOp_TBIN() {
    if (IS_UNDEFINED(TypeCode)) Fail("FRU Type is not yet defined");
    constexpr uint32_t kMaxTemplate = 0x100000;
    uint64_t size = 0;
    binTemplate = ReadSmallFile(value, kMaxTemplate, size);
    if (size > FRU_size)
        Fail("Binary template '%s' is bigger than template size: %d", value, static_cast<int>(FRU_size));
    binTemplFname = value;
    memcpy(buffer, binTemplate.data(), binTemplate.size());
}

// The 16-bit checksum of the binary template: the two's complement of the sum of its
// little-endian words, an odd last byte standing alone as the low byte of its word.
void CI2cTemplateFile::I2cOp_TCHK() {
    std::string words = binTemplate;
    if (words.size() % 2 != 0) words.push_back('\0');
    const uint16_t sum = CalcChksum16(words.data(), static_cast<unsigned>(words.size() / 2));
    if (binTemplFname.empty() || val > 0xFFFF || static_cast<uint16_t>(-sum) != val)
        Fail("Invalid binary template '%s' checksum.", binTemplFname.c_str());
}

// "$ first $ last": a checksum field at the current offset over image bytes first..last.
void CI2cTemplateFile::RegisterChecksum(uint32_t crcFlag) {
    char first[8] = {}, last[8] = {};
    uint64_t from = 0, to = 0;
    int end = 0;
    // Up to 4 digits each and nothing after them: a fifth digit is not cut off silently.
    if (sscanf(value, "$ %4s $ %4s%n", first, last, &end) != 2 || value[end] != '\0' ||
        !ParseHexField(first, from) || !ParseHexField(last, to))
        Fail("Invalid checksum range: %s", value);
    if (value_len != 1 && value_len != 2 && value_len != 4) Fail("Invalid checksum size: %s", length);
    // The range must lie inside the image, first byte first.
    if (from > to || to >= FRU_size) Fail("Invalid checksum range: %s", value);
    chksums.push_back({offset, static_cast<uint32_t>(from), static_cast<uint32_t>(to), value_len | crcFlag});
}

void CI2cTemplateFile::I2cOp_CR32() {
    RegisterChecksum(CChksumRange::kCrc32);
}

void CI2cTemplateFile::I2cOp_CKSM() {
    RegisterChecksum(0);
}

// "$UUI..." takes the UUID from the file uuid.txt of the working folder (dashes allowed); 32 hex
// digits give it directly.
void CI2cTemplateFile::I2cOp_UUID() {
    char bytes[16];
    if (strncmp(value, "$UUI", 4) == 0) {
        uint64_t size = 0;
        std::string text = ReadSmallFile("uuid.txt", 256, size);
        text.resize(strnlen(text.c_str(), text.size()));
        char trimmed[260];
        snprintf(trimmed, sizeof trimmed, "%s", text.c_str());
        TrimSpaces(trimmed);
        const int got = size > 256 ? -1 : DashedHexStrToBytes(trimmed, bytes, 16);
        if (got != 16) Fail("File 'uuid.txt' has invalid UUID value: '%s'  errc: %d", trimmed, got);
    } else if (strlen(value) != 32 || !HexToBytes(value, bytes, 16)) {
        Fail("Invalid UUID value '%s' ", value);
    }
    memcpy(Field(), bytes, 16);
}

// The version string of the multiboot version record, the last 64 bytes of the multiboot region.
void CI2cTemplateFile::I2cOp_VERS() {
    if (strncmp(value, "$MBV", 4) != 0) InvalidNamedValue();
    if (!m_adapter.HasAdapter()) Fail("%s can not be used without an adapter", opcode);
    IBM_MBI_Version_t rec;
    if (!m_adapter.ReadMultibootVersion(rec)) Fail("Invalid MBI version structure signature: 0x%08X ", 0u);
    if (memcmp(rec.signature, "KMBV", 4) != 0)
        Fail("Invalid MBI version structure signature: 0x%08X ", LEndian4(rec.signature));
    memcpy(Field(), rec.version_string, sizeof rec.version_string);
}
