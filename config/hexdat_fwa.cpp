// The firmware preload table of the 64xx/42xx and 47xx-on-42xx families: 10752 bytes with a
// signature, a version, the firmware area settings, the subsystem ids the table is meant for and
// a 32-bit checksum. The table must suit the board, so it is checked against the port's NVRAM.
#include "base/checksum.h"
#include "base/console.h"
#include "base/hex.h"
#include "base/hexdat.h"
#include "base/options.h"
#include "config/cna_tables.h"
#include "config/nvram.h"

namespace {

constexpr uint32_t kFwaSize = sizeof(FWA_t);
constexpr const char* kNoNvramText =
    "Invalid NVRAM found on the board.\nFlash a valid NVRAM before flashing the Firmware Area.";

// A subsystem id of 0 or 0xFFFF in the table fits every board.
bool IdFits(uint16_t table, uint16_t board) {
    return table == 0 || table == 0xFFFF || table == board;
}

} // namespace

void CheckVesnaFwaTable(char* buf, unsigned dataSize, const char* file_name, bool override, uint16_t ssvid,
                        uint16_t ssdid) {
    const uint32_t signature = LEndian4(buf + offsetof(FWA_t, signature));
    if (signature != kSignature_FWA_Vesna)
        ThrowErr(eExit_Validation, "Invalid FwArea File Signature %08X ", signature);
    if (dataSize != kFwaSize)
        ThrowErr(eExit_Validation, "Unable to read all FwArea Data from file %s.", file_name);

    const uint32_t stored = LEndian4(buf + offsetof(FWA_t, checksum));
    const uint32_t computed = 0u - CalcChksum32(buf, offsetof(FWA_t, checksum) / 4);
    if (stored != 0 && !override && stored != computed)
        ThrowErr(eExit_Validation, "Invalid FWA File Checksum %08X.  Calculated checksum: %08X", stored,
                 computed);

    PrtInfo("FwArea File Version v%02d.%02d.%02d.%02d",
            static_cast<uint8_t>(buf[offsetof(FWA_t, fileMajorVersion)]),
            static_cast<uint8_t>(buf[offsetof(FWA_t, fileMinorVersion)]),
            static_cast<uint8_t>(buf[offsetof(FWA_t, fileSubMinorVersion)]),
            static_cast<uint8_t>(buf[offsetof(FWA_t, fileTestVersion)]));

    if (!override) {
        const uint16_t deviceID = LEndian2(buf + offsetof(FWA_t, deviceID));
        if (!IdFits(deviceID, ssdid))
            ThrowErr(eExit_Validation, "Invalid Subsystem Device ID. File(%04X) vs Nvram(%04X)", deviceID,
                     ssdid);
        const uint16_t vendorID = LEndian2(buf + offsetof(FWA_t, vendorID));
        if (!IdFits(vendorID, ssvid))
            ThrowErr(eExit_Validation, "Invalid Subsystem Vendor ID. File(%04X) vs Nvram(%04X)", vendorID,
                     ssvid);
    }
    PutLEndian4(buf + offsetof(FWA_t, checksum), computed);
}

void CVesnaFWADatFile::Read(const char* file_name, unsigned psize) {
    NVRAM_t nvram;
    if (!GetNvram(nvram)) {
        if (!options.override) ThrowErr(eExit_FlashContents, "%s", kNoNvramText);
        PrtInfo("%s", kNoNvramText);
    }
    if (psize != kFwaSize) ThrowErr(eExit_Internal, "FWA read data size: is not 0x%X ", kFwaSize);
    const CInputFileScope scope(file_name);
    CHexDatFile::Read(file_name, psize);
    CheckVesnaFwaTable(buffer, sizeRead, file_name, options.override, nvram.Hardware.ssvid,
                       nvram.Hardware.ssdid);
}
