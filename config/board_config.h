// Board configuration tables: they describe the board as a whole rather than one port.
//
// - CNA board configuration (64xx/42xx and 47xx-on-42xx boards), 20480 bytes in region 0x71:
//   the sixteen MAC addresses of the board's PCI functions, per-port eport blocks and the
//   subsystem ids. Its 5120 32-bit words sum to zero. A MAC entry holds the address with its
//   bytes reversed (entry byte 0 is the last address byte) and two zero bytes; entry e belongs to
//   port e & 1, function e / 2.
// - FC board configuration, region 0xBA: per-port FC settings and the serdes (transceiver
//   tuning) table, in a 64xx layout (one table with a serdes block) and a 47xx layout (two data
//   tables with the 64-byte data header).
// - PEP board configuration (47xx), region 0xCF: one data table with the data header.
#pragma once

#include "base/buffer.h"
#include "base/hexdat.h"

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "board configurations are read in host order");

inline constexpr uint32_t kCnaBoardConfigSize = 20480;
inline constexpr uint32_t kCnaBoardConfigSignature = 0x43424583;
inline constexpr unsigned kCnaMacEntries = 16;

inline constexpr uint32_t kVesnaFcBoardConfigSize = 11292;
inline constexpr uint32_t kVesnaFcBoardConfigSignature = 0x42434647; // "GFCB"
inline constexpr uint32_t kVesnaFcSerdesOffset = 2048;
inline constexpr char kVesnaFcSerdesSignature[] = "KFCS";

inline constexpr uint32_t kTannerFcBoardConfigSize = 65536;
inline constexpr uint32_t kTannerFcBoardConfigSignature1 = 0x27464243; // "CBF'"
inline constexpr uint32_t kTannerFcBoardConfigSignature2 = 0x27534C55; // "ULS'"

#pragma pack(push, 1)
struct CCNAMacEntry_t {
    uint8_t mac[6]; // reversed: byte 0 is the last byte of the address
    uint8_t pad[2];
};

// The CNA board configuration, as stored.
struct CCNABoardConfig {
    uint32_t signature; // kCnaBoardConfigSignature, or 0
    uint8_t version[4];
    uint32_t attributes;
    uint32_t length;
    uint32_t resvd1;
    uint32_t resvd2;
    uint32_t resvd3;
    uint32_t checksum;
    uint8_t unused_0[992];
    CCNAMacEntry_t MACs[kCnaMacEntries];
    uint8_t unused_1[896];
    uint8_t Eport_0[512];
    uint8_t Eport_1[512];
    uint8_t Eport_2[512];
    uint8_t Eport_3[512];
    uint8_t unused_2[2048];
    uint32_t SSIDs[16]; // pairs of 16-bit subsystem ids (low half, high half)
    uint8_t unused_3[1984];
    uint8_t unused_4[12288];

    // Not all 0xFF, not all 0x00, a known signature and a zero word sum (debug lines say why not).
    bool IsValid() const;
    // The whole region 0x71; with verify, an invalid table is code 12.
    void ReadFromFlash(bool verify);
    void WriteToFlash() const;
    // The 32-bit sum of the 5120 words.
    uint32_t Sum() const;
    // Sets the checksum so that the words sum to zero.
    void Seal();
    const char* Bytes() const { return reinterpret_cast<const char*>(this); }
    char* Bytes() { return reinterpret_cast<char*>(this); }
};

struct CFcSerdesHeader_t {
    char flashValid[4]; // "KFCS"
    uint8_t minorVersion;
    uint8_t majorVersion;
    uint16_t fun1offset;        // function 1's data from the serdes start, 0xFFFF with one function
    uint16_t noOfSerdesEntries; // entries - 1
    uint16_t entrySize;         // words per entry - 1
    uint16_t ssDID;
    uint16_t ssVID;
    uint32_t Checksum;
};

// The FC board configuration of the 64xx/42xx layout, at the start of region 0xBA.
struct CVesnaFcBoardConfig {
    uint32_t signature; // kVesnaFcBoardConfigSignature
    uint8_t version[4];
    uint16_t SSVID;
    uint16_t SSDID;
    uint32_t checksum; // over bytes 0..2047
    uint8_t port_0_data[1008];
    uint8_t reserved_1[16];
    uint8_t port_1_data[1008];
    CFcSerdesHeader_t FC_Serdes_hdr;
    uint8_t remaining_data[9224];

    // The signatures, a serdes block within the table and both parts summing to zero.
    bool IsValid() const;
    const char* Bytes() const { return reinterpret_cast<const char*>(this); }
    char* Bytes() { return reinterpret_cast<char*>(this); }
};

// The FC board configuration of the 47xx layout: two data tables, the second right after the
// first (the sizes below are those of a first table of 1152 words).
struct CTannerFcBoardConfig {
    CTannerDatHeader header1;
    uint8_t data1[4544];
    CTannerDatHeader header2;
    uint8_t data2[60864];

    // Both data tables valid as read from flash: signatures, lengths and zero sums.
    bool IsValid() const;
    const char* Bytes() const { return reinterpret_cast<const char*>(this); }
    char* Bytes() { return reinterpret_cast<char*>(this); }
};
#pragma pack(pop)

static_assert(sizeof(CCNAMacEntry_t) == 8);
static_assert(sizeof(CCNABoardConfig) == kCnaBoardConfigSize);
static_assert(offsetof(CCNABoardConfig, checksum) == 28 && offsetof(CCNABoardConfig, MACs) == 1024 &&
              offsetof(CCNABoardConfig, Eport_0) == 2048 && offsetof(CCNABoardConfig, Eport_3) == 3584 &&
              offsetof(CCNABoardConfig, SSIDs) == 6144 && offsetof(CCNABoardConfig, unused_4) == 8192);
static_assert(sizeof(CFcSerdesHeader_t) == 20);
static_assert(sizeof(CVesnaFcBoardConfig) == kVesnaFcBoardConfigSize);
static_assert(offsetof(CVesnaFcBoardConfig, checksum) == 12 &&
              offsetof(CVesnaFcBoardConfig, port_1_data) == 1040 &&
              offsetof(CVesnaFcBoardConfig, FC_Serdes_hdr) == kVesnaFcSerdesOffset &&
              offsetof(CVesnaFcBoardConfig, remaining_data) == 2068);
static_assert(sizeof(CTannerFcBoardConfig) == kTannerFcBoardConfigSize);
static_assert(offsetof(CTannerFcBoardConfig, header2) == 4608 &&
              offsetof(CTannerFcBoardConfig, data2) == 4672);

// Serdes block size from the header counts: one function E + 276 bytes, two 2 * E + 532, E being
// the entry bytes of one function.
uint64_t VesnaSerdesBlockSize(const CFcSerdesHeader_t& hdr);

// The CNA board configuration read from a dat file.
class CCNABoardConfigDatFile : public CHexDatFile {
public:
    CCNABoardConfigDatFile();

    // Reads the file into psize bytes and clears a checksum it holds. The MACs are assigned by
    // AssignMacsAndSeal.
    void Read(const char* file_name, unsigned psize) override;
    // Builds the table from the file, keeping the MAC entries of the table in flash; unless
    // /OVR the subsystem ids must match flash (code 14).
    void Update(const char* file_name, unsigned psize) override;

    // Numbers the MAC entries from the base MAC (quadIndex: the port's place in the adapter
    // list in quad-port mode, else -1), sets the checksum and prints both ports' entries.
    void AssignMacsAndSeal(const unsigned char* baseMac, int quadIndex);

    CCNABoardConfig* Config() const { return reinterpret_cast<CCNABoardConfig*>(buffer.get()); }
};

// Entry k gets the base with its last byte + bus_offset + k / 2 (+ 8 for odd k), modulo 256.
void AssignMacAddresses(CCNABoardConfig* cfg, const unsigned char* MAC, unsigned bus_offset);
// Entries 0 and 1 get base + bus_offset and base + bus_offset + 1 (last byte); others are kept.
void AssignMacAddressesQuad(CCNABoardConfig* cfg, const unsigned char* MAC, unsigned bus_offset);
// The eight entries of a port, "MAC-%d" with the address in transmission order.
void PrintMacAddresses(const CCNABoardConfig* cfg, unsigned port);

class CVesnaFcBoardConfigDatFile : public CHexDatFile {
public:
    CVesnaFcBoardConfigDatFile() : CHexDatFile(0, DatType_FC_Brd_Cfg) {}
    // Reads, checks the signatures and the serdes size, sets both checksums.
    void Read(const char* file_name, unsigned psize) override;
};

class CTannerFcBoardConfigDatFile : public CHexDatFile {
public:
    CTannerFcBoardConfigDatFile() : CHexDatFile(0, DatType_FC_Brd_Cfg) {}
    // Reads, checks both table headers and sets both checksums.
    void Read(const char* file_name, unsigned psize) override;
};

// Readers by family (others: code 3).
CDatFile* CreateFcBoardConfigHandler();
CDatFile* CreateCNABoardConfigHandler();

// Validity of the tables in flash, for the multiboot card check and the address commands.
bool IsCNABoardCfgValid();
bool IsFcBoardCfgValid();
// Code 12 unless region 0x71 is exactly one CNA board configuration.
void CheckCnaBoardConfigRegion();

// Commands.
void Option_LoadFcBoardConfig();     // /FBL
void Option_SaveFcBoardConfig();     // /FBS
void Option_CompareFcBoardConfig();  // /FBC
void Option_LoadCNABoardConfig();    // /CFL
void Option_UpdateCNABoardConfig();  // /CFU
void Option_SaveCNABoardConfig();    // /CFS
void Option_CompareCNABoardConfig(); // /CFC
void Option_LoadPepBrdConfig();      // /PCL
void Option_SavePepBrdConfig();      // /PCS
void Option_ComparePepBrdConfig();   // /PCC
