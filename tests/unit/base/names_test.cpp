/*
 * Checks the fixed texts for protocol types and OEM codes, and how bootcode and VPD region codes
 * map to labels and protocol types. It also checks that a region code outside the table fails with
 * code 99, and that the failure message shows the code as two uppercase hex digits followed by h.
 */
#include "base/names.h"
#include "unit/base/expect_failure.h"

#include <gtest/gtest.h>

namespace {

TEST(Names, ProtocolAndOemTexts) {
    EXPECT_STREQ(GetProtocolTypeStr(is_FC), "FC");
    EXPECT_STREQ(GetProtocolTypeStr(is_FCoE), "FCoE");
    EXPECT_STREQ(GetProtocolTypeStr(is_SCSI), "iSCSI");
    EXPECT_STREQ(GetProtocolTypeStr(is_NIC), "NIC");
    // An undefined protocol type gets the placeholder "nnnn", just as an unknown OEM gets "<OEM>".
    EXPECT_STREQ(GetProtocolTypeStr(PrtcType_Undef), "nnnn");
    EXPECT_STREQ(GetOemStr(OEM_Veltro), "Veltro");
    EXPECT_STREQ(GetOemStr(OEM_Dell), "Dell");
    EXPECT_STREQ(GetOemStr(OEM_HP), "HP");
    EXPECT_STREQ(GetOemStr(OEM_IBM), "IBM");
    EXPECT_STREQ(GetOemStr(OEM_Unknown), "<OEM>");
}

TEST(Names, BootcodeRegions) {
    struct Case {
        unsigned short region;
        const char* label;
        EComponentProtocolType type;
    };
    // Codes 0x02 and 0x07 both give "(FC)" and FC, so one label covers more than one region code.
    for (const Case& c : {Case{0x02, "(FC)", is_FC}, Case{0x07, "(FC)", is_FC}, Case{0x2E, "(Nic)", is_NIC},
                          Case{0x4F, "(iSCSI)", is_SCSI}, Case{0xA2, "(FCoE)", is_FCoE}}) {
        EXPECT_STREQ(GetBootcodeTypeStr(c.region), c.label);
        EXPECT_EQ(GetBootcodeProtType(c.region), c.type);
    }
    EXPECT_FAILURE(99, "Invalid BIOS region code: 14h", GetBootcodeProtType(0x14));
    EXPECT_FAILURE(99, "Invalid BIOS region code: A3h", GetBootcodeTypeStr(0xA3));
}

TEST(Names, VpdRegions) {
    EXPECT_STREQ(VpdTypeStr(0x14), "FC");
    // VpdTypeStr takes a char, so codes from 0x80 up go through a cast. 0x81 names NIC, while its
    // neighbour 0x82 fails.
    EXPECT_STREQ(VpdTypeStr(static_cast<char>(0x81)), "NIC");
    EXPECT_STREQ(VpdTypeStr(static_cast<char>(0xA9)), "FCoE");
    EXPECT_FAILURE(99, "Invalid VPD region code: 82h", VpdTypeStr(static_cast<char>(0x82)));
}

} // namespace
