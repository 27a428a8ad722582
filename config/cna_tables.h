// The configuration tables of converged network adapters: firmware jump table, firmware preload
// table, iSCSI parameters and factory defaults, the iSCSI firmware control block built from the
// defaults, eport (DCBX) configuration, default and active configurations, feature configuration
// and user information. Each table lives in a region of the flash layout, is kept by the factory
// as a hex dat file (the iSCSI parameters in the NVRAM dialect) and is handled by a load / save /
// compare command triple driven by one row of a table.
//
// All records are little-endian. Checksums are additive: the units of the covered range sum to 0.
#pragma once

#include "base/hexdat.h"
#include "base/options.h"
#include "base/types.h"

#include <cstddef>
#include <cstdint>

class CTagStringList;

#pragma pack(push, 1)

// iSCSI parameters (region 0x65, copied to 0x94): the MAC addresses of the two iSCSI ports, most
// significant byte first, and a 16-bit checksum over the whole table.
struct iSCSI_Parameters_t {
    uint8_t unused_0[464];
    uint8_t MAC_0[6];
    uint8_t unused_1[554];
    uint8_t unused_2[464];
    uint8_t MAC_1[6];
    uint8_t unused_3[552];
    uint16_t checksum;
};
static_assert(sizeof(iSCSI_Parameters_t) == 2048);
static_assert(offsetof(iSCSI_Parameters_t, MAC_0) == 464 && offsetof(iSCSI_Parameters_t, unused_2) == 1024 &&
              offsetof(iSCSI_Parameters_t, MAC_1) == 1488 && offsetof(iSCSI_Parameters_t, checksum) == 2046);

// One 768-byte block of the iSCSI factory defaults: address control block, iSCSI qualified name
// (zero-padded) and IPv6 settings.
struct iSCSI_FD_Block_t {
    uint8_t ACB[256];
    char IQN_name[224];
    uint8_t reserved[36];
    uint8_t IPv6[252];
};
static_assert(sizeof(iSCSI_FD_Block_t) == 768);
static_assert(offsetof(iSCSI_FD_Block_t, IQN_name) == 256 && offsetof(iSCSI_FD_Block_t, IPv6) == 516);

// iSCSI factory defaults (region 0x6F). The eight blocks are, in order, the primary and secondary
// blocks of ports 1 to 4: 1, 1s, 2, 2s, 3, 3s, 4, 4s.
struct iSCSI_Factory_Defaults {
    uint32_t signature;
    uint32_t checksum;
    uint32_t headerSize;
    uint32_t dataSize;
    uint16_t port_Offset[4];
    uint16_t SSVID;
    uint16_t SSDID;
    uint8_t versionSubminor;
    uint8_t versionMinor;
    uint8_t versionMajor;
    uint8_t reserved0;
    iSCSI_FD_Block_t block[8];
};
static_assert(sizeof(iSCSI_Factory_Defaults) == 6176);
static_assert(offsetof(iSCSI_Factory_Defaults, checksum) == 4 &&
              offsetof(iSCSI_Factory_Defaults, SSVID) == 24 &&
              offsetof(iSCSI_Factory_Defaults, versionMajor) == 30 &&
              offsetof(iSCSI_Factory_Defaults, block) == 32);

// One port's eport (DCBX) configuration; four of them make the 4096-byte table that starts at
// region 0x76 and spans the per-port eport regions.
struct Eport_Config_Entry {
    uint32_t signature;
    uint32_t checksum;
    uint32_t HeaderSize;
    uint32_t Datasize;
    uint32_t Reserved_0;
    uint32_t Reserved_1;
    uint16_t SSVID;
    uint16_t SSDID;
    uint8_t version[3];
    uint8_t Reserved_2;
    uint8_t data[992];
};
static_assert(sizeof(Eport_Config_Entry) == 1024);
static_assert(offsetof(Eport_Config_Entry, checksum) == 4 && offsetof(Eport_Config_Entry, SSVID) == 24 &&
              offsetof(Eport_Config_Entry, version) == 28 && offsetof(Eport_Config_Entry, data) == 32);

// One entry of the default (region 0x91) or active (region 0x93) configuration.
struct Config_Entry {
    uint32_t signature;
    uint32_t configBitMask;
    uint8_t portNum;
    uint8_t reserved_0;
    uint16_t reserved_1;
    uint32_t flagBits;
    uint16_t maxBandwidth;
    uint16_t minBandwidth;
    uint32_t VLAN_tag;
    uint32_t MAC_ADDRESS_LO;
    uint32_t MAC_ADDRESS_HI;
    uint8_t unused[222];
    uint16_t checksum;
};
static_assert(sizeof(Config_Entry) == 256);
static_assert(offsetof(Config_Entry, flagBits) == 12 && offsetof(Config_Entry, MAC_ADDRESS_HI) == 28 &&
              offsetof(Config_Entry, checksum) == 254);

// Firmware preload table of the 64xx/42xx and 47xx-on-42xx families (region 0x13).
struct FWA_t {
    uint32_t signature;
    uint8_t fileTestVersion;
    uint8_t fileSubMinorVersion;
    uint8_t fileMinorVersion;
    uint8_t fileMajorVersion;
    uint32_t FWAreaOptions;
    uint32_t AutoLoadFlags;
    uint32_t FlashSema;
    uint32_t FCoEPreloadAddr;
    uint32_t FCPreloadAddr;
    uint32_t SoftROMAddr;
    uint32_t TailSignatureAddr;
    uint8_t filler[10708];
    uint16_t vendorID; // subsystem vendor id the table is meant for (0 or 0xFFFF: any)
    uint16_t deviceID; // subsystem device id the table is meant for (0 or 0xFFFF: any)
    uint32_t checksum; // makes the 2688 words sum to 0
};
static_assert(sizeof(FWA_t) == 10752);
static_assert(offsetof(FWA_t, fileMajorVersion) == 7 && offsetof(FWA_t, TailSignatureAddr) == 32 &&
              offsetof(FWA_t, vendorID) == 10744 && offsetof(FWA_t, deviceID) == 10746 &&
              offsetof(FWA_t, checksum) == 10748);

// Feature configuration (region 0xA6).
struct Feature_Config_Table {
    uint32_t signature;
    uint8_t data_0[12];
    uint8_t version[4]; // shown as bytes 3, 2, 1, 0
    uint32_t update_version;
    uint8_t data[224];
    uint16_t SSVID;
    uint16_t SSDID;
    uint32_t checksum;
};
static_assert(sizeof(Feature_Config_Table) == 256);
static_assert(offsetof(Feature_Config_Table, version) == 16 && offsetof(Feature_Config_Table, SSVID) == 248 &&
              offsetof(Feature_Config_Table, checksum) == 252);

// User information (region 0x80).
struct User_Info_t {
    uint32_t signature;
    uint32_t checksum;
    uint16_t SSVID;
    uint16_t SSDID;
    uint8_t versionSubminor;
    uint8_t versionMinor;
    uint8_t versionMajor;
    uint8_t reserved0;
    uint32_t reserved1, reserved2, reserved3, reserved4;
    uint8_t data[224];
};
static_assert(sizeof(User_Info_t) == 256);
static_assert(offsetof(User_Info_t, checksum) == 4 && offsetof(User_Info_t, versionSubminor) == 12 &&
              offsetof(User_Info_t, versionMajor) == 14 && offsetof(User_Info_t, data) == 32);

#pragma pack(pop)

inline constexpr uint32_t kSignature_FWA_Vesna = 0xCABA8030;
inline constexpr uint32_t kSignature_iSCSI_FD = 0x5555AAAA;
inline constexpr uint32_t kSignature_Eport = 0x58424344;   // "DCBX"
inline constexpr uint32_t kSignature_Config = 0xFADEFADE;  // marks a used configuration entry
inline constexpr uint32_t kSignature_Feature = 0x47434647; // "GFCG"
inline constexpr uint32_t kSignature_UserInfo = 0x5A5A5A5A;

inline constexpr uint32_t kEportTableSize = 4 * sizeof(Eport_Config_Entry);
inline constexpr uint32_t kConfigTableSize = 4096;
inline constexpr uint32_t kFwaTannerSize = 24576;

// Flash address of the OEM version record written from the additional input file.
inline constexpr uint32_t kOemVersionInfoOffset = 0x391000;

// Sets the checksum field at buf[field] (width `size`) so that the `len` bytes at buf sum to 0
// in units of that width. With `report`, a non-zero field is announced first ("File already
// contains a checksum."). The caller keeps field and len within buf.
void SetTableChecksum(char* buf, unsigned field, unsigned len, ECheckSumSize size, bool report);

// Readers of the tables with a layout of their own. Each checks what it reads and fills in the
// checksums; every check runs before anything is written.
class CEportConfigDatFile : public CHexDatFile {
public:
    CEportConfigDatFile() : CHexDatFile(0, DatType_EPort_Cfg) {}
    void Read(const char* file_name, unsigned psize) override;
};

class CConfigurationDatFile : public CHexDatFile {
public:
    explicit CConfigurationDatFile(EDatFileType type) : CHexDatFile(0, type) {}
    void Read(const char* file_name, unsigned psize) override;
};

class CFeatureConfigDatFile : public CHexDatFile {
public:
    CFeatureConfigDatFile() : CHexDatFile(0, DatType_FCA_table) {}
    void Read(const char* file_name, unsigned psize) override;
};

class CUserInfoDatFile : public CHexDatFile {
public:
    CUserInfoDatFile() : CHexDatFile(0, DatType_User_Info) {}
    void Read(const char* file_name, unsigned psize) override;
};

// Checks of a 64xx/42xx preload table read from a file: signature, size, checksum and (unless
// `override`) the subsystem ids against the port's NVRAM; stores the checksum. Used by
// CVesnaFWADatFile::Read once the NVRAM has been read.
void CheckVesnaFwaTable(char* buf, unsigned dataSize, const char* file_name, bool override, uint16_t ssvid,
                        uint16_t ssdid);

// Generated values.
// The iSCSI name of a port: "<naming authority>:<chip>.<mac>.<suffix>", in a zeroed 225-byte
// buffer, of which 224 bytes are copied to ifd_dest. `mac` is a board configuration MAC entry
// (least significant byte first); the name shows the address most significant digit first.
void MakeIQN(char* ifd_dest, const uint8_t* mac, const char* suffix, int nport, const char* t1);
// MAC entries 4 and 5 of the board configuration into the iSCSI parameters (buf holds at least
// sizeof(iSCSI_Parameters_t) bytes).
void FillIscsiParamsBlock(char* buf);
// The names of iSCSI ports 1 and 2 (primary and secondary) into the factory defaults.
void FillIscsiFactoryDefault(char* buf);

// The iSCSI firmware control block (region 0x69) built from the factory defaults in flash.
void PopulateIFCBfromISCSIfactoryDefaults();
void VerifyIFCBfromISCSIfactoryDefaults();

// Writes the OEM version record of every entry of the additional input list.
void ProcessAdditionalInput(CTagStringList& list, const char* file);

// The tables, in the order of their rows (and of their commands in the option table).
enum ECnaTable : uint8_t {
    eCna_FirmwareArea,
    eCna_JumpTable,
    eCna_IscsiParams,
    eCna_IscsiFactoryDefaults,
    eCna_EportConfig,
    eCna_DefaultConfig,
    eCna_ActiveConfig,
    eCna_FeatureConfig,
    eCna_UserInfo,
    eCna_Count
};

// The three commands over a table's row: a load or compare reads `file`; a save writes its
// template's text to the file `param` names, or to the row's fixed file with `param` as template.
void LoadCnaTable(ECnaTable table, const char* file);
void SaveCnaTable(ECnaTable table, const char* param);
void CompareCnaTable(ECnaTable table, const char* file);

// The commands as the option table names them, one instance per table: /IPL is
// CnaLoad<eCna_IscsiParams>.
template <ECnaTable T> void CnaLoad() {
    LoadCnaTable(T, GetInpFileName());
}
template <ECnaTable T> void CnaSave() {
    SaveCnaTable(T, GetInpFileName());
}
template <ECnaTable T> void CnaCompare() {
    CompareCnaTable(T, GetInpFileName());
}

// The other commands of these tables.
void Option_PopulateIFCB();        // /IFC
void Option_VerifyIFCB();          // /IFV
void Option_LoadAdditionalInput(); // /IDT
