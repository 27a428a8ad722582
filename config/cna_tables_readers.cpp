// Readers of the CNA tables that have a layout of their own: the file is read as a hex dat
// file, then signatures and sizes are checked and the checksums filled in.
#include "base/checksum.h"
#include "base/console.h"
#include "base/hex.h"
#include "config/cna_tables.h"

#include <cstring>

// When report is set, a checksum field that IsMemByte does not find all zero is announced before
// it is overwritten. The checksum is then recomputed over bytes 0 through len-1, which is the
// whole entry that holds the field.
void SetTableChecksum(char* buf, unsigned field, unsigned len, ECheckSumSize size, bool report) {
    if (report && !IsMemByte(buf + field, 0, static_cast<int>(size)))
        PrtInfo("File already contains a checksum.");
    UpdateChecksum(buf, field, 0, len - 1, size, false);
}

void CEportConfigDatFile::Read(const char* file_name, unsigned psize) {
    const CInputFileScope scope(file_name);
    CHexDatFile::Read(file_name, psize);
    // The table covers the eport entries of all four ports.
    if (sizeRead != kEportTableSize) ThrowErr(eExit_Validation, "Invalid Eport Data size: ");
    // Each of the four entries lies at e times the entry size and has its own signature and its
    // own 32-bit checksum. One bad signature ends the read before any later entry is touched.
    for (unsigned e = 0; e < 4; e++) {
        char* entry = buffer + e * sizeof(Eport_Config_Entry);
        if (LEndian4(entry) != kSignature_Eport) ThrowErr(eExit_Validation, "Invalid Eport Config signature");
        SetTableChecksum(entry, offsetof(Eport_Config_Entry, checksum), sizeof(Eport_Config_Entry),
                         nCHECKSUM32, true);
    }
    // The version is taken from the first entry only, and its three bytes are printed in stored
    // order.
    const char* version = buffer + offsetof(Eport_Config_Entry, version);
    PrtInfo("Eport Config Table version : %d.%d.%d", static_cast<uint8_t>(version[0]),
            static_cast<uint8_t>(version[1]), static_cast<uint8_t>(version[2]));
}

void CConfigurationDatFile::Read(const char* file_name, unsigned psize) {
    CHexDatFile::Read(file_name, psize);
    // At least one whole entry must be present before the signature word at offset 0 is read.
    if (buffer.size < sizeof(Config_Entry) || LEndian4(buffer) != kSignature_Config)
        ThrowErr(eExit_Validation, "Invalid Config data signature from file: %s", file_name);
    // The used entries come first; the first entry without the signature ends them.
    for (unsigned at = 0; at + sizeof(Config_Entry) <= buffer.size; at += sizeof(Config_Entry)) {
        char* entry = buffer + at;
        if (LEndian4(entry) != kSignature_Config) break;
        // Only whole entries count: with room for 2.5 entries, the loop stops after the second.
        // These checksums are 16-bit and are filled in without announcing a value already there.
        SetTableChecksum(entry, offsetof(Config_Entry, checksum), sizeof(Config_Entry), nCHECKSUM16, false);
    }
}

void CFeatureConfigDatFile::Read(const char* file_name, unsigned psize) {
    CHexDatFile::Read(file_name, psize);
    // The size test guards the four-byte signature read. The exact length is checked only
    // afterwards, so a wrong signature is reported before a short file.
    if (buffer.size < 4 || LEndian4(buffer) != kSignature_Feature)
        ThrowErr(eExit_Validation, "Invalid Feature Config data signature from file: %s", file_name);
    if (sizeRead != sizeof(Feature_Config_Table))
        ThrowErr(eExit_Validation, "Unable to read all  Feature Config Data from file %s.", file_name);
    SetTableChecksum(buffer, offsetof(Feature_Config_Table, checksum), sizeof(Feature_Config_Table),
                     nCHECKSUM32, true);
    const char* version = buffer + offsetof(Feature_Config_Table, version);
    // The version bytes are printed from the highest offset down, so stored bytes 01 02 03 04 show
    // as 4.3.2.1.
    PrtInfo("Feature Config Table version : %d.%d.%d.%d", static_cast<uint8_t>(version[3]),
            static_cast<uint8_t>(version[2]), static_cast<uint8_t>(version[1]),
            static_cast<uint8_t>(version[0]));
}

void CUserInfoDatFile::Read(const char* file_name, unsigned psize) {
    CHexDatFile::Read(file_name, psize);
    if (buffer.size < 4 || LEndian4(buffer) != kSignature_UserInfo)
        ThrowErr(eExit_Validation, "Invalid User Info data signature from file: %s", file_name);
    if (sizeRead != sizeof(User_Info_t))
        ThrowErr(eExit_Validation, "Unable to read all User Info Data from file %s.", file_name);
    SetTableChecksum(buffer, offsetof(User_Info_t, checksum), sizeof(User_Info_t), nCHECKSUM32, true);
    // Unlike the feature table, the three version parts come from separate fields, printed major
    // first.
    PrtInfo("User Info Table version : %d.%d.%d",
            static_cast<uint8_t>(buffer[offsetof(User_Info_t, versionMajor)]),
            static_cast<uint8_t>(buffer[offsetof(User_Info_t, versionMinor)]),
            static_cast<uint8_t>(buffer[offsetof(User_Info_t, versionSubminor)]));
}
