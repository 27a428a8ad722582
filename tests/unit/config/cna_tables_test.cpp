/*
 * Tests the check of one family's preload table and the iSCSI name builder. Fwa fills a table with
 * a varied pattern, then stamps the signature, subsystem ids and checksum field.
 * CheckVesnaFwaTable either accepts the table and leaves the computed checksum in it, or fails
 * with code 14 and a message naming the fault. MakeIQN's result depends on the global
 * options.adapterType, so that test restores the options through OptionsGuard.
 */
#include "base/checksum.h"
#include "base/hex.h"
#include "base/options.h"
#include "config/cna_tables.h"
#include "unit/base/expect_failure.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Copies options when built and writes them back when destroyed, so a failed ASSERT that leaves
// the scope still restores them.
struct OptionsGuard {
    COptions saved = options;
    ~OptionsGuard() { options = saved; }
};

// A preload table with a varied body, the signature, subsystem ids and checksum field given.
std::vector<char> Fwa(uint16_t vendorID, uint16_t deviceID, uint32_t checksum) {
    std::vector<char> t(sizeof(FWA_t));
    // i * 31 % 253 keeps the body from being uniform, so a wrong word sum shows up.
    for (size_t i = 0; i < t.size(); i++)
        t[i] = static_cast<char>(i * 31 % 253);
    PutLEndian4(t.data(), kSignature_FWA_Vesna);
    PutLEndian2(t.data() + offsetof(FWA_t, vendorID), vendorID);
    PutLEndian2(t.data() + offsetof(FWA_t, deviceID), deviceID);
    PutLEndian4(t.data() + offsetof(FWA_t, checksum), checksum);
    return t;
}

// 0u - sum wraps modulo 2^32. If the words before the field sum to 5, this gives 0xFFFFFFFB.
uint32_t ExpectedChecksum(const std::vector<char>& t) {
    return 0u - CalcChksum32(t.data(), offsetof(FWA_t, checksum) / 4);
}

// These ids play the board's NVRAM values that the file's ids are compared against.
constexpr uint16_t kBoardSsvid = 0x1F5C, kBoardSsdid = 0x0200;

} // namespace

TEST(VesnaFwaTable, AcceptsWhatFitsTheBoardAndStoresTheChecksum) {
    const uint32_t good = ExpectedChecksum(Fwa(0, 0, 0));
    struct Case {
        uint16_t vendorID, deviceID;
        uint32_t checksum;
        // Stands for /OVR, which lets a wrong checksum or foreign ids through.
        bool override;
    } cases[] = {
        {0, 0, 0, false},                     // no ids, no checksum: the computed one is stored
        {0xFFFF, 0xFFFF, 0, false},           // 0xFFFF fits any board too
        {kBoardSsvid, kBoardSsdid, 0, false}, // the board's own ids
        {0, 0, good, false},                  // a correct checksum
        {0, 0, good ^ 1, true},               // a wrong checksum with /OVR
        {0x1028, 0x0999, 0, true},            // other ids with /OVR
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.deviceID);
        std::vector<char> t = Fwa(c.vendorID, c.deviceID, c.checksum);
        CheckVesnaFwaTable(t.data(), sizeof(FWA_t), "fwa.dat", c.override, kBoardSsvid, kBoardSsdid);
        // Whatever the file held, including good ^ 1, the stored field afterwards equals the
        // computed checksum, and the whole table sums to zero.
        EXPECT_EQ(LEndian4(t.data() + offsetof(FWA_t, checksum)), ExpectedChecksum(t));
        EXPECT_EQ(CalcChksum32(t.data(), sizeof(FWA_t) / 4), 0u);
    }
}

TEST(VesnaFwaTable, RefusesWhatDoesNotFit) {
    std::vector<char> t = Fwa(0, 0, 0);
    const uint32_t good = ExpectedChecksum(t);
    // The message shows the replaced signature in uppercase hex, followed by a trailing space.
    PutLEndian4(t.data(), 0xCABA8031);
    EXPECT_FAILURE(14, "Invalid FwArea File Signature CABA8031 ",
                   CheckVesnaFwaTable(t.data(), sizeof(FWA_t), "f.dat", false, 0, 0));

    t = Fwa(0, 0, 0);
    // A length one word short of FWA_t fails as an incomplete read that names the file.
    EXPECT_FAILURE(14, "Unable to read all FwArea Data from file f.dat.",
                   CheckVesnaFwaTable(t.data(), sizeof(FWA_t) - 4, "f.dat", false, 0, 0));

    t = Fwa(0, 0, 0x1234);
    char text[96];
    // The message gives both the file's checksum and the computed one as eight hex digits.
    snprintf(text, sizeof text, "Invalid FWA File Checksum 00001234.  Calculated checksum: %08X", good);
    EXPECT_FAILURE(14, text, CheckVesnaFwaTable(t.data(), sizeof(FWA_t), "f.dat", false, 0, 0));

    t = Fwa(0, 0x0201, 0);
    // The device id differs here, and the message shows the file's value before the NVRAM one.
    EXPECT_FAILURE(14, "Invalid Subsystem Device ID. File(0201) vs Nvram(0200)",
                   CheckVesnaFwaTable(t.data(), sizeof(FWA_t), "f.dat", false, kBoardSsvid, kBoardSsdid));
    t = Fwa(0x103C, kBoardSsdid, 0);
    EXPECT_FAILURE(14, "Invalid Subsystem Vendor ID. File(103C) vs Nvram(1F5C)",
                   CheckVesnaFwaTable(t.data(), sizeof(FWA_t), "f.dat", false, kBoardSsvid, kBoardSsdid));
}

TEST(IscsiName, ShowsTheMacMostSignificantDigitFirst) {
    OptionsGuard guard;
    // The address is kept reversed, so byte 0 is the last byte shown.
    const uint8_t entry[8] = {0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0, 0}; // 00:11:22:33:44:55 as stored
    struct Case {
        EAdapterType family;
        const char* suffix;
        const char* tail;
    } cases[] = {
        {eAdapter_Vesna, "4", ":isp6424.001122334455.4"},
        {eAdapter_TannerOnVesna, "5s", ":isp6424.001122334455.5s"},
        {eAdapter_Greta, "4", ":isp6824.001122334455.4"},
    };
    for (const Case& c : cases) {
        options.adapterType = c.family;
        // A 224-byte field followed by 8 guard bytes. Filling it with 'x' exposes both missing
        // padding and writes past the field.
        char dest[224 + 8];
        memset(dest, 'x', sizeof dest);
        MakeIQN(dest, entry, c.suffix, 1, "");
        const std::string name(dest);
        ASSERT_LT(name.size(), 224u);
        EXPECT_EQ(name.rfind("iqn.", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - strlen(c.tail)), c.tail) << name;
        // zero-padded to the field's size, nothing written after it
        EXPECT_EQ(std::string(dest + name.size(), dest + 224), std::string(224 - name.size(), '\0'));
        // The guard bytes must still hold 'x'.
        EXPECT_EQ(std::string(dest + 224, dest + sizeof dest), std::string(8, 'x'));
    }
}
