// NVRAM: the 512-byte parameter block of every FC and FCoE port, and the NVRAM dat files it is
// kept in.
//
// Location: each port owns a 1024-byte slot after the first VPD region of its protocol (0x14 FC,
// 0xA9 FCoE); the first half of the slot is the port's VPD, the second half its NVRAM. So the
// NVRAM of port p lies at offset(region) + p * 1024 + 512.
//
// Checksum: the 128 little-endian 32-bit words of the block sum to zero; the last word holds the
// two's complement of the sum of the others.
//
// NVRAM dat dialect: the line structure of the hex dat files (comments, blank lines, the bit
// cursor, whole-byte alignment) with two other field lines:
//   <title> [<low>-<max>] = <value>                 decimal, the value may be negative; bits
//                                                   above the field width are dropped
//   <title> ["<len> Characters"] = "<text>"         len bytes of text, zero padded; the text
//                                                   holds no quote or apostrophe
#pragma once

#include "base/buffer.h"
#include "base/hexdat.h"
#include "base/types.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

static_assert(std::endian::native == std::endian::little, "NVRAM records are read in host order");

inline constexpr unsigned kNvramSize = 512;
// Distance between the slots of consecutive ports, and the NVRAM's place in a slot.
inline constexpr unsigned kNvramPortStride = 1024;
inline constexpr unsigned kNvramSlotOffset = 512;
// Bit of Firmware.options1: the node name is derived from the port name on load.
inline constexpr uint16_t kNvramNodeNameFromPortName = 0x4000;
// The longest string value of a dat line that is kept; longer texts are cut.
inline constexpr unsigned kNvramTextMax = 128;

#pragma pack(push, 1)
struct NVRAM_Boot_t {
    uint8_t portname[8];
    uint16_t lun;
    uint16_t reserved;
};

struct NVRAM_t {
    char id[4]; // "ISP "
    uint16_t version;
    uint16_t reserved0;
    struct {
        uint16_t version;
        uint16_t reserved;
        uint16_t maximum_frame_length;
        uint16_t execution_throttle;
        uint16_t exchange_count;
        uint16_t hard_previous_address;
        uint8_t portname[8]; // WWPN, first byte first
        uint8_t nodename[8]; // WWNN
        uint16_t login_retry_count;
        uint16_t link_down_on_nos_ols;
        uint16_t interrupt_delay_timer;
        uint16_t login_timeout;
    } Initialize;
    struct {
        uint16_t options1;
        uint16_t reserved1;
        uint16_t options2;
        uint16_t reserved2;
        uint16_t options3;
        uint16_t reserved3;
        uint16_t unused1[4];
        uint8_t MAC_addr[6]; // FCoE MAC address
        uint16_t unused3[13];
        uint16_t oem[8];
        uint16_t unused2[8];
        uint16_t reserved[4][16];
    } Firmware;
    struct {
        uint16_t options;
        uint16_t unused;
        uint8_t alt_portname[8];
        uint8_t alt_nodename[8];
        NVRAM_Boot_t Boot[4];
    } Host;
    struct {
        uint8_t parameters;
        uint8_t unused1;
    } Efi;
    struct {
        uint16_t reserved1;
        uint8_t reset_delay;
        uint8_t unused2;
        uint16_t reserved2;
        uint16_t boot_id_number;
        uint16_t reserved3;
        uint16_t max_luns_per_target;
        uint16_t reserved4;
        uint16_t port_down_retry_count;
        uint16_t link_down_timeout;
    } Param;
    struct {
        uint8_t parameters;
        uint8_t unused;
    } Fcode;
    struct {
        uint16_t unused[3];
    } Misc1;
    struct {
        uint32_t previous_driver;
        uint32_t previous_bios;
        uint32_t previous_efi;
        uint32_t previous_fw;
    } Versions;
    struct {
        uint16_t unused[8];
    } Misc2;
    struct {
        uint16_t unused[16];
    } Misc3[3];
    struct {
        char model[16];
    } Adapter;
    struct {
        uint32_t feature_mask;
        uint16_t firmware_signature;
        uint16_t firmware_offset;
        uint16_t ssvid;
        uint16_t ssdid;
        uint32_t checksum;
    } Hardware;
};
#pragma pack(pop)

static_assert(sizeof(NVRAM_Boot_t) == 12);
static_assert(sizeof(NVRAM_t) == kNvramSize);
static_assert(offsetof(NVRAM_t, Initialize) == 8 && offsetof(NVRAM_t, Firmware) == 44 &&
              offsetof(NVRAM_t, Host) == 256 && offsetof(NVRAM_t, Efi) == 324 &&
              offsetof(NVRAM_t, Param) == 326 && offsetof(NVRAM_t, Fcode) == 344 &&
              offsetof(NVRAM_t, Misc1) == 346 && offsetof(NVRAM_t, Versions) == 352 &&
              offsetof(NVRAM_t, Misc2) == 368 && offsetof(NVRAM_t, Misc3) == 384 &&
              offsetof(NVRAM_t, Adapter) == 480 && offsetof(NVRAM_t, Hardware) == 496);
static_assert(offsetof(NVRAM_t, Initialize.portname) == 20 && offsetof(NVRAM_t, Initialize.nodename) == 28 &&
              offsetof(NVRAM_t, Initialize.login_timeout) == 42);
static_assert(offsetof(NVRAM_t, Firmware.MAC_addr) == 64 && offsetof(NVRAM_t, Firmware.oem) == 96 &&
              offsetof(NVRAM_t, Firmware.unused2) == 112 && offsetof(NVRAM_t, Firmware.reserved) == 128);
static_assert(offsetof(NVRAM_t, Host.alt_portname) == 260 && offsetof(NVRAM_t, Host.alt_nodename) == 268 &&
              offsetof(NVRAM_t, Host.Boot) == 276);
static_assert(offsetof(NVRAM_t, Param.reset_delay) == 328 && offsetof(NVRAM_t, Param.boot_id_number) == 332 &&
              offsetof(NVRAM_t, Param.link_down_timeout) == 342);
static_assert(offsetof(NVRAM_t, Hardware.ssvid) == 504 && offsetof(NVRAM_t, Hardware.ssdid) == 506 &&
              offsetof(NVRAM_t, Hardware.checksum) == 508);

// "FC" or "FCoE" (iSCSI is served by the FCoE NVRAM).
const char* GetNvramProtocolName(EComponentProtocolType type);
// Flash address of a port's NVRAM of the protocol (FC or FCoE).
uint32_t GetNvramOffset(EComponentProtocolType type, unsigned port);

// A block of kNvramSize bytes: signature "ISP " and a zero word sum.
bool IsNvramBlockValid(const char* block);
// Stores the checksum word that makes the block's words sum to zero.
void UpdateNvramChecksum(char* block);

// One port's NVRAM read from flash.
class CNvram {
public:
    // port_num 0xFF: the current port. iSCSI reads the FCoE NVRAM; FCoE needs a CNA family
    // (code 11); any other type is code 99.
    CNvram(EComponentProtocolType protocol, uint8_t port = 0xFF);

    bool IsValid() const;
    void UpdateChecksum();
    // The port and node names of a valid block, or the warning that there is none.
    void PrintWWN() const;

    NVRAM_t* Addr() const { return reinterpret_cast<NVRAM_t*>(nvram_buffer.get()); }
    char* Buffer() const { return nvram_buffer; }
    EComponentProtocolType Type() const { return type; }
    uint16_t SSVID() const { return Addr()->Hardware.ssvid; }
    uint16_t SSDID() const { return Addr()->Hardware.ssdid; }
    // Flash address of the block.
    uint32_t Offset() const { return GetNvramOffset(type, port_num); }

    EComponentProtocolType type;
    uint8_t port_num;
    CBuffer nvram_buffer;
};

// The current port's NVRAM of the protocol its device id calls for: a copy of a valid block in
// out, else false and out all 0xFF.
bool GetNvram(NVRAM_t& out);
// The current port's NVRAM of the protocol is valid.
bool IsNvramValid(EComponentProtocolType type);
// The protocol whose NVRAM a function of this PCI device id uses.
EComponentProtocolType GetNvramProtocolOfDid(uint16_t did);

// One field line of the NVRAM dialect.
struct CNvramField {
    bool isString = false;
    uint32_t max = 0;    // decimal field: the maximum, giving the width
    uint32_t value = 0;  // decimal field: the value (negative values in two's complement)
    uint32_t length = 0; // string field: the declared length in bytes
    std::string text;    // string field: the text (at most kNvramTextMax characters)
};

enum class ENvramLineResult {
    Ok,
    NotAssignment, // no '='
    Unrecognized   // neither a decimal nor a string field line
};

// Matches a field line (leading blanks skipped) as a decimal field, then as a string field.
ENvramLineResult ParseNvramDatLine(const char* line, CNvramField* field);
// Stores a decimal field like a hex field of the same maximum; false when it does not fit.
bool GetDecimal(char* buf, uint32_t size, uint32_t max, uint32_t value, uint32_t* byte, uint32_t* bit);
// Stores `length` bytes of text, zero padded, from the next byte boundary; false when they
// would pass the end of the buffer.
bool GetString(char* buf, uint32_t size, uint32_t length, const std::string& text, uint32_t* byte,
               uint32_t* bit);

// Reads an NVRAM dat file into an image that the file must describe exactly.
class CNvramDatFile : public CHexDatFile {
public:
    explicit CNvramDatFile(EDatFileType type);

    // Reads the file into psize bytes; the data size must be psize (code 13).
    void Read(const char* file_name, unsigned psize) override;
    bool ParseLine(char* line, uint32_t* byte, uint32_t* bit) override;

    NVRAM_t* Nvram() const { return reinterpret_cast<NVRAM_t*>(buffer.get()); }

    // Unless /OVR: the subsystem vendor id of the file must fit the board OEM (code 3).
    void CheckOemSSVID();
    // Writes the port's addresses into the image: port name, the FCoE MAC (mac is null for FC),
    // and the node name derived by Firmware.options1 and the board OEM.
    void AdjustNvram(EComponentProtocolType type, const unsigned char* wwpn, const unsigned char* mac,
                     unsigned port);
    // The subsystem ids of the image equal those of the flash block (code 14, also with /OVR).
    void CheckSSIDs(const CNvram& nvram);
    // Copies the port's vital fields (names, boot targets, versions, ids...) from the flash block.
    void PreserveVitalData(const CNvram& from);
    // The checksum word over the 128 words (a checksum already in the file is announced).
    void SealNvram();
};

// Writes an NVRAM image to text by following a template in the NVRAM dialect.
class CNvramTemplateDatFile : public CDatTemplateWriter<CNvramDatFile> {
public:
    explicit CNvramTemplateDatFile(const char* template_name)
        : CDatTemplateWriter(template_name, DatType_Unknown) {}

    // The template must describe exactly psize bytes (code 13), each field taken from mem_buf.
    void WriteFromTemplate(const char* mem_buf, const char* out_fname, unsigned psize) {
        WriteTable(mem_buf, psize, out_fname);
    }

    bool ParseLine(char* line, uint32_t* byte, uint32_t* bit) override;
};

// Commands.
void Option_LoadFcNvram();      // /NVL
void Option_LoadFcoeNvram();    // /FNL
void Option_UpdateFcNvram();    // /NVU
void Option_SaveFcNvram();      // /NVS
void Option_SaveFcoeNvram();    // /FNS
void Option_CompareFcNvram();   // /NVC
void Option_CompareFcoeNvram(); // /FNC
