/*
 * Maps protocol, board-maker, boot code region and VPD region codes to the short texts used in
 * messages. A boot code region's label and protocol come from the same table row, so the two
 * lookups always agree. Unknown boot code or VPD region codes end in ThrowErr, while an unknown
 * protocol or board maker gets a placeholder text.
 */
#include "base/names.h"

#include "base/console.h"

namespace {

// Boot code regions of the flash layout table and what they hold.
struct SBootRegion {
    unsigned short region;
    const char* label;
    EComponentProtocolType type;
};

// Codes are not unique by kind: two rows both give "(FC)" and is_FC. A lookup returns the first
// row whose code matches.
constexpr SBootRegion s_bootRegions[] = {
    {0x02, "(FC)", is_FC},      {0x07, "(FC)", is_FC},     {0x2E, "(Nic)", is_NIC},
    {0x4F, "(iSCSI)", is_SCSI}, {0xA2, "(FCoE)", is_FCoE},
};

// Linear scan over the five rows. A code missing from the table ends in ThrowErr, so callers never
// receive a fallback row.
const SBootRegion& FindBootRegion(unsigned short region) {
    for (const auto& r : s_bootRegions)
        if (r.region == region) return r;
    ThrowErr(eExit_Internal, "Invalid BIOS region code: %02Xh", region);
}

} // namespace

const char* GetProtocolTypeStr(EComponentProtocolType type) {
    switch (type) {
    case is_FC:
        return "FC";
    case is_FCoE:
        return "FCoE";
    case is_SCSI:
        return "iSCSI";
    case is_NIC:
        return "NIC";
    default:
        return "nnnn";
    }
}

const char* GetOemStr(EBoardType oem) {
    switch (oem) {
    case OEM_Veltro:
        return "Veltro";
    case OEM_Dell:
        return "Dell";
    case OEM_HP:
        return "HP";
    case OEM_IBM:
        return "IBM";
    default:
        return "<OEM>";
    }
}

const char* GetBootcodeTypeStr(unsigned short region) {
    return FindBootRegion(region).label;
}

EComponentProtocolType GetBootcodeProtType(unsigned short region) {
    return FindBootRegion(region).type;
}

const char* VpdTypeStr(char region) {
    // The char is widened as unsigned so codes of 0x80 and above meet their case labels. With a
    // signed char, 0x81 would otherwise arrive as -127 and miss the "NIC" case.
    switch (static_cast<unsigned char>(region)) {
    case 0x14:
        return "FC";
    case 0x81:
        return "NIC";
    case 0xA9:
        return "FCoE";
    default:
        ThrowErr(eExit_Internal, "Invalid VPD region code: %02Xh", static_cast<unsigned char>(region));
    }
}
