// Adapter discovery end to end: which SCSI hosts become ports of the family, the adapter list
// lines, the port filters, and how bad sysfs data is reported.
#include "support/output.h"
#include "support/sim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps only the list entries, in output order: rfind at position 0 is a prefix test, so the
// header, hint, warning and error lines drop out.
std::vector<std::string> ListLines(const RunResult& r) {
    std::vector<std::string> out;
    for (const auto& l : Lines(r.out))
        if (l.rfind("Index #", 0) == 0) out.push_back(l);
    return out;
}

// The "Index #N" numbers of the list.
std::vector<int> Indices(const RunResult& r) {
    std::vector<int> out;
    // substr(7) skips "Index #", and stoi stops at the "(", so "Index #4(0): 4B01 ..." yields 4.
    for (const auto& l : ListLines(r))
        out.push_back(std::stoi(l.substr(7)));
    return out;
}

class DiscoveryTest : public ::testing::Test {
protected:
    // gtest builds a fresh fixture for each test, so each test starts with its own empty Sim;
    // every test is skipped when the emulator is missing.
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    Sim sim;
};

TEST_F(DiscoveryTest, FamilySwitchAloneListsItsPorts) {
    sim.AddTanner(0, 2);
    SimAdapter& cna = sim.AddVesna(4); // the second card: slot 15
    cna.AddPort(8, 0x6403);            // a NIC function: never a port
    // Ports left at the default revision print as "(A0)". Revision 2 prints as "(B0)", and 0x10
    // has no letter, so it prints raw as "(0x10)".
    cna.Ports()[1].rev = 2;
    cna.Ports()[2].rev = 0x10;

    // A listing run without a port word ends with exit code 1 in these cases, after the list and
    // the hint line. Only the Tanner card's two ports appear; the Vesna ports and its NIC function
    // at host 8 do not.
    RunResult r = sim.Tarn({"/TNR"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(
        Body(r),
        (std::vector<std::string>{
            "   Adapter List:", "Index #0(0): 4B01 (A0)  [1F5C.4B01.1F5C.0100.(3)0] (FC) flash_id[EF.4018]",
            "Index #1(1): 4B01 (A0)  [1F5C.4B01.1F5C.0100.(3)1] (FC) flash_id[EF.4018]", kHintLine}));

    r = sim.Tarn({"/VSN"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(
        Body(r),
        (std::vector<std::string>{
            "   Adapter List:", "Index #0(0): 6401 (A0)  [1F5C.6401.1F5C.0200.(15)0] (FC) flash_id[EF.4018]",
            "Index #1(1): 6401 (B0)  [1F5C.6401.1F5C.0200.(15)1] (FC) flash_id[EF.4018]",
            "Index #2(2): 6402 (0x10)  [1F5C.6402.1F5C.0200.(15)2] (FCoE) flash_id[EF.4018]",
            "Index #3(3): 6402 (A0)  [1F5C.6402.1F5C.0200.(15)3] (FCoE) flash_id[EF.4018]", kHintLine}));
}

TEST_F(DiscoveryTest, WithoutFamilyTheDefaultListIsShownPlain) {
    SimAdapter& card = sim.AddTanner(0, 1);
    card.FlashPart(0x20, 0xBA18);
    // With no family switch, the line carries no type tag such as "(FC)". Revision 1 prints raw as
    // "(0x01)", and the flash part set above shows as "20.BA18".
    RunResult r = sim.Tarn({});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(Body(r),
              (std::vector<std::string>{
                  "   Adapter List:",
                  "Index #0(0): 4B01 (0x01)  [1F5C.4B01.1F5C.0100.(3)0] flash_id[20.BA18]", kHintLine}));
}

// Families without a command-line switch, listed through the library.
TEST_F(DiscoveryTest, ListLineFormatOfOtherFamilies) {
    SimAdapter& card = sim.AddAdapter("tanner");
    SimPort& p = card.AddPort(0, 0x4B01);
    p.rev = 0x54;
    SimAdapter& tov = sim.AddAdapter("tanner-on-vesna");
    tov.AddPort(1, 0x4721).rev = 2;
    struct {
        const char* family;
        std::string line;
    } cases[] = {
        {"r4r", "Index #0(0): 4B01 (B0)  [1F5C.4B01.1F5C.0000.(0)0] (R4R) flash_id[EF.4018]"},
        {"m8", "Index #0(0): 4B01 (0x54)  [1F5C.4B01.1F5C.0000.(0)0] flash_id[EF.4018]"},
        // the second adapter of the configuration: slot 1 by default
        {"tov", "Index #0(0): 4721 (B0)  [1F5C.4721.1F5C.0000.(1)0] (*) flash_id[EF.4018]"},
    };
    // Each family runs the probe binary's list command, which exits 0. Revision 0x54 reads as
    // "(B0)" under r4r but raw under m8. tov sees only the 4721 port at host 1.
    for (const auto& c : cases) {
        RunResult r = sim.Run({FLASHPROBE_BIN, "-f", c.family, "list"});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(Lines(r.out), (std::vector<std::string>{"   Adapter List:", c.line})) << c.family;
    }
}

TEST_F(DiscoveryTest, NoPortOfTheFamilyEndsWithCode4) {
    // The only card is a Vesna, so /TNR finds no 47xx port. Under /VSN, the /DID=6409 filter
    // leaves no port either. Both end with exit code 4.
    sim.AddVesna(0);
    // with a family, the run says where it looked and what makes ports appear there
    const std::string looked = "Looked for %s adapter ports in /sys/class/scsi_host (hosts 0-1023); the "
                               "adapters' kernel driver must be loaded for their ports to appear there.";
    struct {
        std::vector<std::string> args;
        std::string family; // empty: no such line
        std::string error;
    } cases[] = {
        {{}, "", "Unknown adapter type. Please provide adapter type option."},
        {{"/TNR"}, "47xx", "No compatible adapters are found."},
        {{"0", "/TNR", "/LST"}, "47xx", "No compatible adapters are found."},
        {{"/VSN", "/DID=6409"}, "42xx/64xx", "No compatible adapters are found."},
    };
    for (const auto& c : cases) {
        RunResult r = sim.Tarn(c.args);
        EXPECT_EQ(r.exitCode, 4) << r.out;
        std::vector<std::string> body;
        // The "%s" is replaced on a copy, so looked stays a template for the next case. A case
        // with no family expects no "Looked for" line at all.
        if (!c.family.empty()) body.push_back(std::string(looked).replace(looked.find("%s"), 2, c.family));
        body.push_back("[ERROR] " + c.error);
        body.push_back(kHintLine);
        EXPECT_EQ(Body(r), body) << r.out;
    }
}

TEST_F(DiscoveryTest, PilotCardsAreListedOnlyWithIgn) {
    SimAdapter& card = sim.AddAdapter("tanner");
    card.AddPort(0, 0x4B01);
    card.AddPort(1, 0x0000);              // pilot card: isp_name ISP0000
    card.AddPort(2, 0x0001).isp = 0x0000; // pilot FCoE function
    card.AddPort(3, 0x6401);              // another family's id

    // Without /IGN, the ports with device id 0000 or ISP id 0000 are hidden. The 6401 port is
    // never listed under /TNR.
    RunResult r = sim.Tarn({"/TNR"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(ListLines(r),
              (std::vector<std::string>{
                  "Index #0(0): 4B01 (A0)  [1F5C.4B01.1F5C.0000.(0)0] (FC) flash_id[EF.4018]"}));

    r = sim.Tarn({"/TNR", "/IGN"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(ListLines(r),
              (std::vector<std::string>{
                  "Index #0(0): 4B01 (A0)  [1F5C.4B01.1F5C.0000.(0)0] (FC) flash_id[EF.4018]",
                  "Index #1(1): 0000 (A0)  [1F5C.0000.1F5C.0000.(0)1] (NIC) flash_id[EF.4018]",
                  "Index #2(2): 0001 (A0)  [1F5C.0001.1F5C.0000.(0)2] (FCoE) flash_id[EF.4018]"}));
    // Port 2 has device id 0001 but ISP id 0000, so /IGN both lists it as FCoE and warns about the
    // mismatch.
    EXPECT_NE(r.out.find("[WARNING]  Adapter DID:0001 not equal to ISP DID:0000  \n"), std::string::npos);
}

TEST_F(DiscoveryTest, FiltersDropPortsButKeepTheirIndex) {
    // Ports default to DID 4B01, VID 1F5C, SSID 0100 and revision 1; each case changes one port so
    // that one filter singles it out.
    SimAdapter& card = sim.AddTanner(0, 4);
    card.Ports()[1].did = 0x4B02;
    card.Ports()[2].vid = 0x1F5D;
    card.Ports()[2].ssdid = 0x0200;
    card.Ports()[3].rev = 2;
    struct {
        std::vector<std::string> filters;
        std::vector<int> indices;
    } cases[] = {
        {{"/DID=4B02"}, {1}},
        {{"/VID=1F5D"}, {2}},
        {{"/SID=0200"}, {2}},
        {{"/HWR=02"}, {3}},
        {{"/DID=4B01", "/HWR=01"}, {0, 2}},
        {{"/VID=1F5C", "/SID=0100"}, {0, 1, 3}},
    };
    // Filters combine as AND and keep the original index. For example, /DID=4B01 drops port 1 and
    // /HWR=01 drops port 3, leaving {0, 2}.
    for (const auto& c : cases) {
        std::vector<std::string> args = {"/TNR"};
        args.insert(args.end(), c.filters.begin(), c.filters.end());
        RunResult r = sim.Tarn(args);
        EXPECT_EQ(r.exitCode, 1) << r.out;
        // c.filters[0] names the failing case in the message.
        EXPECT_EQ(Indices(r), c.indices) << c.filters[0];
    }

    // The port word counts positions in the list, not the shown index.
    RunResult r = sim.Tarn({"0", "/TNR", "/DID=4B02", "/LST", "/DBG=10"});
    // Under /DID=4B02 the list has one entry, shown as "Index #1". Port word 0 selects it, as the
    // debug line "port:1" shows.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("  [DBG] Adapter(0)  port:1  VID:1F5C  DID:4B02 "), std::string::npos) << r.out;
    // Port word 1 falls past the one-entry list, so the run ends with code 1.
    r = sim.Tarn({"1", "/TNR", "/DID=4B02", "/LST"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
}

TEST_F(DiscoveryTest, BadSysfsDataIsReportedAndTheRestListed) {
    SimAdapter& card = sim.AddTanner(0, 4);
    card.Ports()[0].ispName = "ISP?";                                   // not a candidate
    // This synopsis lacks the ssid, rev and part fields. The port is still listed, with 0000.0000
    // subsystem ids, "(0xff)" and flash_id "FF.FFFF".
    card.Ports()[1].pciSynopsis = "prt:01 slt:03 fun:02 id(1F5C,4B01)"; // four fields
    // The synopsis id 4B02 differs from the ISP name's 4B01. The warning reports this, and the
    // list shows 4B02.
    card.Ports()[2].pciSynopsis = "prt:02 slt:03 fun:02 id(1F5C,4B02) ssid(1F5C,0100) rev:01 part(EF,4018)";
    SimAdapter& unreadable = sim.AddTanner(4, 1);
    unreadable.Fault("unreadable", "pci_synopsis");
    sim.AddTanner(5, 1);

    RunResult r = sim.Tarn({"/TNR"});
    // Host 0's bad isp_name takes no index, so Index #0 is host 1. The unreadable host 4 still
    // uses index 3, so host 5 is shown as Index #4.
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(
        Body(r),
        (std::vector<std::string>{
            "[ERROR] Path: /sys/class/scsi_host/host0/isp_name has wronf data: ISP? ",
            "[WARNING]  PCI data format is not recognized: prt:01 slt:03 fun:02 id(1F5C,4B01) ",
            "[WARNING]  Adapter DID:4B02 not equal to ISP DID:4B01  ",
            "[WARNING] Can not access PCI data file: /sys/class/scsi_host/host4/device/pci_synopsis",
            "   Adapter List:", "Index #0(1): 4B01 (0xff)  [1F5C.4B01.0000.0000.(3)2] (FC) flash_id[FF.FFFF]",
            "Index #1(2): 4B02 (A0)  [1F5C.4B02.1F5C.0100.(3)2] (FC) flash_id[EF.4018]",
            "Index #2(3): 4B01 (A0)  [1F5C.4B01.1F5C.0100.(3)3] (FC) flash_id[EF.4018]",
            "Index #4(0): 4B01 (A0)  [1F5C.4B01.1F5C.0100.(23)0] (FC) flash_id[EF.4018]", kHintLine}));
}

TEST_F(DiscoveryTest, OnlyHostsUpTo1023AreExamined) {
    SimAdapter& card = sim.AddAdapter("tanner");
    // prt sets the number shown in parentheses. Only host 1023 lies in the range examined, so only
    // "(0)" is listed.
    card.AddPort(1023, 0x4B01).prt = 0;
    card.AddPort(1024, 0x4B01).prt = 1;
    RunResult r = sim.Tarn({"/TNR"});
    EXPECT_EQ(r.exitCode, 1) << r.out;
    EXPECT_EQ(ListLines(r),
              (std::vector<std::string>{
                  "Index #0(0): 4B01 (A0)  [1F5C.4B01.1F5C.0000.(0)0] (FC) flash_id[EF.4018]"}));
}

// The hosts are taken from one listing of the host folder, which the emulator gives in the order of
// its configuration; the list still follows the host numbers, across gaps and digit counts.
TEST_F(DiscoveryTest, HostsAreListedInNumericOrderWhateverTheFolderOrder) {
    SimAdapter& card = sim.AddAdapter("tanner");
    const int hosts[] = {100, 3, 1024, 12, 0, 99, 9, 1023, 10, 2000};
    // The prt of each host records its position in this array, so each listed "(prt)" tells which
    // host produced the line.
    for (int i = 0; i < static_cast<int>(std::size(hosts)); i++)
        card.AddPort(hosts[i], 0x4B01).prt = i; // prt: the position in the configuration
    RunResult r = sim.Tarn({"/TNR", "/LST"});
    // With /LST and no port word, the listing run exits 0.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> ports;
    // Cutting at the first ':' keeps "Index #N(prt)". The expected order follows the numeric host
    // order: 0 was added at position 4, 3 at 1, 9 at 6, and so on.
    for (const auto& l : ListLines(r))
        ports.push_back(l.substr(0, l.find(':')));
    // Hosts 0, 3, 9, 10, 12, 99, 100, 1023; 1024 and 2000 are never examined.
    EXPECT_EQ(ports, (std::vector<std::string>{"Index #0(4)", "Index #1(1)", "Index #2(6)", "Index #3(8)",
                                               "Index #4(3)", "Index #5(5)", "Index #6(0)", "Index #7(7)"}))
        << r.out;
}

} // namespace
