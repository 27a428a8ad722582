/*
 * Reads a port's 512-byte NVRAM block from flash, tests it, and moves blocks between images and
 * NVRAM dat text. CNvram finds the block through GetNvramOffset and reads it when constructed;
 * IsValid and IsNvramBlockValid both require the "ISP " signature and a zero 32-bit word sum.
 * ParseNvramDatLine turns one dialect line into a CNvramField. CNvramDatFile::ParseLine stores
 * that field at the byte and bit cursor through GetString or GetDecimal, and
 * CNvramTemplateDatFile::ParseLine uses the same parse to read each field back out of an image.
 * AdjustNvram and PreserveVitalData change the image without touching its checksum, so SealNvram
 * has to follow them.
 */
#include "config/nvram.h"

#include "base/checksum.h"
#include "base/console.h"
#include "base/family.h"
#include "base/hex.h"
#include "base/names.h"
#include "base/options.h"
#include "base/record.h"
#include "base/vendor_ids.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"
#include "flash/flt.h"

#include <cstring>

namespace {

// Only the four characters are compared; the array's terminating zero is not used.
constexpr char kNvramId[] = "ISP ";
constexpr unsigned kNvramWords = kNvramSize / 4;

// A decimal number as the field patterns take it: blanks, an optional sign, one or more digits.
// Values from -2147483648 to 4294967295 are accepted (negative ones in two's complement).
// Returns the position after it, or nullptr.
const char* ScanDecimal(const char* p, uint32_t* value) {
    p = DatSkipBlanks(p);
    bool negative = false;
    // A plus sign is accepted and leaves the number positive; blanks between the sign and the
    // digits are not skipped.
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return nullptr;
    // The 64-bit value cannot wrap: before each step v is at most 0xFFFFFFFF, so v*10+9 still
    // fits, and the limit is tested after every digit.
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++) {
        v = v * 10 + static_cast<unsigned>(*p - '0');
        // -2147483648 passes, while 4294967296 and -2147483649 return nullptr; -5 is stored as
        // 0xFFFFFFFB.
        if (v > (negative ? 0x80000000u : 0xFFFFFFFFu)) return nullptr;
    }
    *value = negative ? static_cast<uint32_t>(0u - static_cast<uint32_t>(v)) : static_cast<uint32_t>(v);
    return p;
}

// The title (one or more characters other than '['), then the '['; nullptr without either.
const char* AfterTitle(const char* line) {
    const char* p = strchr(line, '[');
    // A line that starts with '[' has no title and fails, as does a line with no '[' at all.
    return p == nullptr || p == line ? nullptr : p + 1;
}

// <title> [<low> - <max>] = <value>
bool ParseDecimalField(const char* line, CNvramField* field) {
    const char* p = AfterTitle(line);
    uint32_t low = 0, max = 0, value = 0;
    if (p != nullptr) p = ScanDecimal(p, &low); // the lower bound is not used
    if (p != nullptr) p = DatExpect(p, '-');
    if (p != nullptr) p = ScanDecimal(p, &max);
    if (p != nullptr) p = DatExpect(p, ']');
    if (p != nullptr) p = DatExpect(p, '=');
    if (p != nullptr) p = ScanDecimal(p, &value);
    if (p == nullptr) return false;
    // "Speed [0-3] = 2" gives max 3 and value 2. The value is not compared with max here; max is
    // only passed on to GetDecimal.
    field->isString = false;
    field->max = max;
    field->value = value;
    return true;
}

// A run of one or more characters that are neither quote nor apostrophe; nullptr when empty.
const char* ScanText(const char* p, std::string* out) {
    // strcspn stops at the first quote, the first apostrophe or the end of the line, so a parsed
    // text never contains either mark.
    const size_t n = strcspn(p, "'\"");
    if (n == 0) return nullptr;
    // With out null, the run is only skipped. Otherwise up to kNvramTextMax characters are kept,
    // so a 200-character text keeps its first 128.
    if (out != nullptr) out->assign(p, n < kNvramTextMax ? n : kNvramTextMax);
    return p + n;
}

// <title> ["<len> <anything>"] = "<text>". The line is a string field as soon as the length is
// read; a text that does not follow leaves the field all zero.
bool ParseStringField(const char* line, CNvramField* field) {
    const char* p = AfterTitle(line);
    // The quote must follow the '[' at once, with no blank between them.
    if (p == nullptr || *p != '"') return false;
    uint32_t length = 0;
    p = ScanDecimal(p + 1, &length);
    // A negative length wraps to a large value, so "-1" becomes 0xFFFFFFFF and is rejected here.
    if (p == nullptr || length > 0x7FFFFFFFu) return false;
    field->isString = true;
    field->length = length;
    field->text.clear();
    // The description after the length, such as "Characters", is skipped.
    p = ScanText(DatSkipBlanks(p), nullptr);
    if (p != nullptr && *p == '"' && p[1] == ']')
        p = p + 2;
    else
        return true;
    // From here on, failures no longer reject the line. A missing '=', a missing opening quote or
    // an empty value leaves text empty, and the function still returns true.
    p = DatExpect(p, '=');
    if (p != nullptr) p = DatExpect(p, '"');
    if (p != nullptr) ScanText(p, &field->text);
    return true;
}

} // namespace

const char* GetNvramProtocolName(EComponentProtocolType type) {
    return GetProtocolTypeStr(type == is_FC ? is_FC : is_FCoE);
}

uint32_t GetNvramOffset(EComponentProtocolType type, unsigned port) {
    const uint8_t region = type == is_FC ? eRegion_FcVpd0 : eRegion_FcoeVpd0;
    // For example, FC port 1 lies at the FcVpd0 region offset + 1024 + 512.
    return g_flt.GetRegionOffset(region) + port * kNvramPortStride + kNvramSlotOffset;
}

bool IsNvramBlockValid(const char* block) {
    // The sum covers all 128 words, the checksum word included, so a sealed block sums to zero.
    return memcmp(block, kNvramId, 4) == 0 && CalcChksum32(block, kNvramWords) == 0;
}

void UpdateNvramChecksum(char* block) {
    ::UpdateChecksum(block, offsetof(NVRAM_t, Hardware.checksum), 0, kNvramSize - 1, nCHECKSUM32, false);
}

// ---- CNvram ----

CNvram::CNvram(EComponentProtocolType protocol, uint8_t port) : type(protocol), port_num(port) {
    nvram_buffer.Alloc(kNvramSize);
    if (port_num == 0xFF) port_num = g_adapter->portno;
    // The type is rewritten before the read below, so Offset() and later messages use the FCoE
    // region for iSCSI.
    if (type == is_SCSI) {
        DebPrt(40, "  Using FCoE NVRAM for iSCSI function.");
        type = is_FCoE;
    }
    if (type == is_FCoE)
        CheckAdapterType(CurrentFamily().cna);
    else if (type != is_FC)
        ThrowErr(eExit_Internal, "Invalid NVRAM type: %u ", static_cast<unsigned>(type));
    // The block is read once, at construction; later flash writes are not seen by this object.
    g_FlashMgr->Read(nvram_buffer, Offset(), kNvramSize);
}

bool CNvram::IsValid() const {
    if (memcmp(Buffer(), kNvramId, 4) != 0) {
        // %4.4s prints at most four bytes, because the block has no terminating zero after the
        // signature.
        DebPrt(40, "  Invalid %s NVRAM in flash.  sign.: '%4.4s' ", GetNvramProtocolName(type), Buffer());
        return false;
    }
    if (CalcChksum32(Buffer(), kNvramWords) != 0) {
        // The value shown is the stored checksum word, not the non-zero sum that failed.
        PrtInfo("Invalid NVRAM Checksum = 0x%08X found on the board.", Addr()->Hardware.checksum);
        return false;
    }
    return true;
}

void CNvram::UpdateChecksum() {
    UpdateNvramChecksum(Buffer());
}

void CNvram::PrintWWN() const {
    const char* name = GetNvramProtocolName(type);
    if (!IsValid()) {
        PrtWarn("No valid %s NVRAM is detected.", name);
        return;
    }
    const NVRAM_t* nv = Addr();
    Prt(" %4s WWPN #%d :  %s", name, port_num,
        MakeHexStr(reinterpret_cast<const char*>(nv->Initialize.portname), 8));
    Prt(" %4s WWNN #%d :  %s", name, port_num,
        MakeHexStr(reinterpret_cast<const char*>(nv->Initialize.nodename), 8));
}

EComponentProtocolType GetNvramProtocolOfDid(uint16_t did) {
    return CheckDidInsideList(nvram_fc_dids, did) ? is_FC : is_FCoE;
}

bool GetNvram(NVRAM_t& out) {
    // out is filled with 0xFF first, so the caller has defined bytes when false is returned.
    memset(&out, 0xFF, sizeof out);
    // The protocol follows the adapter's device id and the port is the current one; flash is read
    // on every call.
    const CNvram nvram(GetNvramProtocolOfDid(g_adapter->did));
    if (!nvram.IsValid()) return false;
    memcpy(&out, nvram.Buffer(), sizeof out);
    return true;
}

bool IsNvramValid(EComponentProtocolType type) {
    return CNvram(type).IsValid();
}

// ---- NVRAM dat dialect ----

ENvramLineResult ParseNvramDatLine(const char* line, CNvramField* field) {
    if (strchr(line, '=') == nullptr) return ENvramLineResult::NotAssignment;
    // The decimal pattern is tried first. String lines always fail it, because a quote follows
    // their '[' where a number is needed.
    if (ParseDecimalField(line, field) || ParseStringField(line, field)) return ENvramLineResult::Ok;
    return ENvramLineResult::Unrecognized;
}

bool GetDecimal(char* buf, uint32_t size, uint32_t max, uint32_t value, uint32_t* byte, uint32_t* bit) {
    return SaveHex(buf, size, max, value, byte, bit);
}

bool GetString(char* buf, uint32_t size, uint32_t length, const std::string& text, uint32_t* byte,
               uint32_t* bit) {
    // Text always starts on a byte boundary, so a cursor at byte 5 bit 3 first moves to byte 6 bit
    // 0.
    if (*bit != 0) {
        (*byte)++;
        *bit = 0;
    }
    // The sum is widened to 64 bits so that a large length cannot wrap past the check.
    if (static_cast<uint64_t>(*byte) + length > size) {
        PrtErr("Data value exceed buffer");
        return false;
    }
    const size_t n = text.size() < length ? text.size() : length;
    memcpy(buf + *byte, text.data(), n);
    // With length 16 and text "ABC", 3 bytes are copied and 13 zeros follow, and a longer text is
    // cut to the length. The cursor advances by the declared length in every case.
    memset(buf + *byte + n, 0, length - n);
    *byte += length;
    return true;
}

CNvramDatFile::CNvramDatFile(EDatFileType type) : CHexDatFile(0, type) {}

void CNvramDatFile::Read(const char* file_name, unsigned psize) {
    CHexDatFile::Read(file_name, psize);
    if (DataSize() != psize)
        ThrowErr(eExit_InputFormat, "Invalid data size: %u in file: %s", DataSize(), file_name);
    if (DebugOn(800)) say_hex_data("\nRead NVRAM data: ", buffer, psize);
}

bool CNvramDatFile::ParseLine(char* line, uint32_t* byte, uint32_t* bit) {
    CNvramField f;
    switch (ParseNvramDatLine(line, &f)) {
    case ENvramLineResult::NotAssignment:
        PrtErr("Line is not an assignment: '%s'", line);
        return false;
    case ENvramLineResult::Unrecognized:
        PrtErr("Failed to recognize NVRAM line: '%s'", line);
        return false;
    case ENvramLineResult::Ok:
        break;
    }
    const bool stored = f.isString ? GetString(buffer, buffer.size, f.length, f.text, byte, bit)
                                   : GetDecimal(buffer, buffer.size, f.max, f.value, byte, bit);
    if (!stored) PrtErr("Nvram overflow encountered on line: '%s'", line);
    return stored;
}

void CNvramDatFile::CheckOemSSVID() {
    const CInputFileScope scope(FileName());
    const uint16_t ssvid = Nvram()->Hardware.ssvid;
    // With /OVR the test is skipped entirely; otherwise the file's subsystem vendor id must pass
    // CheckSSVID.
    if (!options.override && !CheckSSVID(ssvid))
        ThrowErr(eExit_CommandLine, "Board OEM: %s does not match the SSVID (0x%04X) of the NVRAM dat file",
                 GetOemStr(options.boardOem), ssvid);
}

void CNvramDatFile::AdjustNvram(EComponentProtocolType type, const unsigned char* wwpn,
                                const unsigned char* mac, unsigned port) {
    NVRAM_t* nv = Nvram();
    // The port name is written for both protocols; only an FCoE port given a MAC also gets the
    // MAC.
    memcpy(nv->Initialize.portname, wwpn, 8);
    RecordNoteHex(eRecNote_Wwpn, wwpn, 8);
    if (type == is_FCoE && mac != nullptr) {
        memcpy(nv->Firmware.MAC_addr, mac, 6);
        RecordNoteHex(eRecNote_Mac, mac, 6);
        Prt("MAC FCoE #%X: %s", port, MakeHexStr(reinterpret_cast<const char*>(mac), 6));
    }
    if (nv->Firmware.options1 & kNvramNodeNameFromPortName) {
        memcpy(nv->Initialize.nodename, wwpn, 8);
        // HP boards take the port name with its last byte plus one, so 0xFF wraps to 0x00. Other
        // boards clear the low nibble of the first byte. Port name 21 00 00 24 FF 12 34 56 gives
        // 21 00 00 24 FF 12 34 57 on HP and 20 00 00 24 FF 12 34 56 elsewhere.
        if (options.boardOem == OEM_HP)
            nv->Initialize.nodename[7] = static_cast<uint8_t>(wwpn[7] + 1);
        else
            nv->Initialize.nodename[0] &= 0xF0;
    } else {
        memset(nv->Initialize.nodename, 0, 8);
    }
    if (!options.img_build_mode) {
        Prt("WWPN #%X: %s", port, MakeHexStr(reinterpret_cast<const char*>(nv->Initialize.portname), 8));
        Prt("WWNN #%X: %s", port, MakeHexStr(reinterpret_cast<const char*>(nv->Initialize.nodename), 8));
    }
}

void CNvramDatFile::CheckSSIDs(const CNvram& nvram) {
    const CInputFileScope scope(FileName());
    const NVRAM_t* nv = Nvram();
    // Unlike CheckOemSSVID, no override skips this test.
    if (nv->Hardware.ssvid != nvram.SSVID() || nv->Hardware.ssdid != nvram.SSDID())
        ThrowErr(eExit_Validation,
                 "SSVID:%04X or SSDID:%04X in file do not match the %s NVRAM data in flash [%04X,%04X].",
                 nv->Hardware.ssvid, nv->Hardware.ssdid, GetNvramProtocolName(nvram.Type()), nvram.SSVID(),
                 nvram.SSDID());
}

namespace {

// A vital field of the block: `size` bytes at `offset` kept from flash; a mask other than 0 keeps
// only those bits of a 16-bit word (size 2) or of a byte (size 1).
struct SVitalField {
    uint16_t offset;
    uint16_t size;
    uint16_t mask;
};

#define NV_AT(field) static_cast<uint16_t>(offsetof(NVRAM_t, field))
// The ssvid entry ends at byte 508, so the file's checksum word is never replaced from flash.
// Misc3[0] keeps only the first 22 of its 32 bytes.
constexpr SVitalField s_vitalFields[] = {
    {NV_AT(Initialize.portname), 16, 0}, // port and node name
    {NV_AT(Firmware.options1), 2, kNvramNodeNameFromPortName},
    {NV_AT(Firmware.MAC_addr), 6, 0},
    {NV_AT(Firmware.oem), 16, 0},
    {NV_AT(Host.options), 2, 0x80CE},
    {NV_AT(Host.unused), 2, 0},
    {NV_AT(Host.alt_portname), 16, 0}, // alternate port and node name
    {NV_AT(Host.Boot[0]), 10, 0},      // boot targets: port name and LUN, not the reserved word
    {NV_AT(Host.Boot[1]), 10, 0},
    {NV_AT(Host.Boot[2]), 10, 0},
    {NV_AT(Host.Boot[3]), 10, 0},
    {NV_AT(Efi.parameters), 1, 0},
    {NV_AT(Efi.unused1), 1, 0xF8},
    {NV_AT(Param.boot_id_number), 2, 0},
    {NV_AT(Fcode.parameters), 1, 0},
    {NV_AT(Versions.previous_driver), 8, 0}, // driver and BIOS versions
    {NV_AT(Misc3[0]), 22, 0},
    {NV_AT(Misc3[1]), 32, 0},
    {NV_AT(Misc3[2]), 16, 0},
    {NV_AT(Adapter.model), 16, 0},
    {NV_AT(Hardware.feature_mask), 4, 0},
    {NV_AT(Hardware.ssvid), 4, 0}, // subsystem vendor and device id
};
#undef NV_AT
// Entries 7, 16 and 21 are pinned to offsets 276, 384 and 504, so adding or removing an entry
// ahead of them stops the build.
static_assert(s_vitalFields[7].offset == 276 && s_vitalFields[16].offset == 384 &&
              s_vitalFields[21].offset == 504);

} // namespace

void CNvramDatFile::PreserveVitalData(const CNvram& from) {
    char* dst = buffer;
    const char* src = from.Buffer();
    for (const SVitalField& f : s_vitalFields) {
        if (f.mask == 0) {
            memcpy(dst + f.offset, src + f.offset, f.size);
        } else if (f.size == 2) {
            // For Host.options, flash 0xFFFF and file 0x0000 give 0x80CE, with the masked bits
            // taken from flash.
            const uint16_t kept = static_cast<uint16_t>((LEndian2(src + f.offset) & f.mask) |
                                                        (LEndian2(dst + f.offset) & ~f.mask));
            PutLEndian2(dst + f.offset, kept);
        } else {
            // A masked entry whose size is not 2 is treated as one byte. For Efi.unused1, flash
            // 0xFF and file 0x05 give 0xFD.
            dst[f.offset] = static_cast<char>((src[f.offset] & f.mask) | (dst[f.offset] & ~f.mask));
        }
    }
}

// This must run after every change to the image, or the word sum is no longer zero.
void CNvramDatFile::SealNvram() {
    // The checksum covers the 128 words of the block, bytes 0 to 511.
    UpdateChecksum(offsetof(NVRAM_t, Hardware.checksum), 0, kNvramSize - 1, nCHECKSUM32, true);
}

// ---- Template writer ----

bool CNvramTemplateDatFile::ParseLine(char* line, uint32_t* byte, uint32_t* bit) {
    CNvramField f;
    const ENvramLineResult r = ParseNvramDatLine(line, &f);
    const char* eq = strchr(line, '=');
    if (r == ENvramLineResult::NotAssignment) {
        PrtErr("Line is not an assignment:  %s", line);
    } else if (r == ENvramLineResult::Unrecognized) {
        PrtErr("Failed to recognize NVRAM template line:  %s", line);
    } else if (f.isString) {
        // The string is aligned to a byte boundary exactly as GetString does, so reading and
        // writing walk the same offsets.
        if (*bit != 0) {
            (*byte)++;
            *bit = 0;
        }
        if (static_cast<uint64_t>(*byte) + f.length <= m_memSize) {
            // The template's own value is replaced by the table's, up to its first zero byte.
            const char* text = m_memData + *byte;
            PutFieldName(line, eq);
            // strnlen stops at the declared length, so a 16-byte field with no zero byte prints 16
            // characters without reading past it.
            m_fout.Say(" \"%.*s\"\n", static_cast<int>(strnlen(text, f.length)), text);
            *byte += f.length;
            return true;
        }
        PrtErr("Nvram overflow encountered on line:  %s", line);
    } else {
        uint32_t value = 0;
        // The value is fetched with UnsaveHex, using the same max that GetDecimal passes to
        // SaveHex.
        if (UnsaveHex(m_memData, m_memSize, f.max, &value, byte, bit)) {
            PutFieldName(line, eq);
            m_fout.Say(" %lu\n", static_cast<unsigned long>(value));
            return true;
        }
        PrtErr("Nvram overflow encountered on line:  %s", line);
    }
    // Every error branch reaches FailLine after printing its message.
    FailLine();
}
