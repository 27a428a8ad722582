// Runs over several cards and functions: a flash-wide command runs once per card, each card keeps
// its own addresses, and no save of a run is lost, refused in vain or written over.
#include "base/vendor_ids.h"
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"
#include "support/vpd.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kFcVpd0 = 0x9C0000; // FC VPD of port N at + 0x400 N, its NVRAM at + 0x200
constexpr uint32_t kCnaBoardConfig = 0x370000;
constexpr uint32_t kResetSeq = 0x4F0000;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The WWPN in the FC NVRAM of a port.
std::string FcWwpn(const SimAdapter& card, uint32_t port) {
    return card.ReadFlash(kFcVpd0 + 0x400 * port + 0x200 + 20, 8);
}

// A VPD block with the identifier "X" and the keyword PN = "AB".
std::string SmallVpd() {
    return VpdBlock("X", {{"PN", "AB"}});
}

class CardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
        sim.Dir().Write("nvram.dat", FixtureText("nvram/nvram.dat"));
        sim.Dir().Write("fcnvram.dat", FixtureText("nvram/nvram.dat"));
    }

    // A 64xx card as the driver lists it: the FC functions of ports 0 and 1, then the FCoE
    // functions of the same ports, all in one slot. Hosts firstHost..firstHost+3.
    SimAdapter& AddCnaCard(int firstHost, int slot, const std::string& baseMac) {
        SimAdapter& card = sim.AddAdapter("vesna");
        card.Slot(slot);
        const uint16_t dids[] = {vesna_fc_dids[0], vesna_fc_dids[0], vesna_fcoe_dids[0], vesna_fcoe_dids[0]};
        for (int i = 0; i < 4; i++) {
            SimPort& p = card.AddPort(firstHost + i, dids[i]);
            p.prt = i % 2;
            p.fun = i;
            p.ssdid = 0x0200;
            p.modelName = "VC6402-D";
        }
        card.WriteFlash(0, Pattern(card.FlashSize(), static_cast<unsigned>(slot)));
        card.WriteFlash(kCnaBoardConfig, CnaBoardConfigImage(baseMac));
        return card;
    }

    Sim sim;
};

TEST_F(CardsTest, EachCnaCardGetsTheWwpnsOfItsOwnBoardConfiguration) {
    SimAdapter& first = AddCnaCard(0, 5, std::string("\x00\x11\x22\x33\x44\x50", 6));
    SimAdapter& second = AddCnaCard(4, 6, std::string("\x00\x55\x66\x77\x88\x90", 6));
    const RunResult r = sim.Tarn({"ALL", "/VSN", "/NVL=nvram.dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(FcWwpn(first, 0), std::string("\x21\x00\x00\x11\x22\x33\x44\x50", 8));
    EXPECT_EQ(FcWwpn(first, 1), std::string("\x21\x00\x00\x11\x22\x33\x44\x51", 8));
    EXPECT_EQ(FcWwpn(second, 0), std::string("\x21\x00\x00\x55\x66\x77\x88\x90", 8));
    EXPECT_EQ(FcWwpn(second, 1), std::string("\x21\x00\x00\x55\x66\x77\x88\x91", 8));
}

TEST_F(CardsTest, ABaseGivenOnceAddressesOneCard) {
    // Two dual-port 47xx cards (hosts 0-1 and 2-3); the run's one base would give the second
    // card's port 0 the WWPN of the first card's port 0.
    SimAdapter& first = sim.AddTanner(0, 2);
    SimAdapter& second = sim.AddTanner(2, 2);
    sim.Dir().Write("label.txt", "WWN1 2100001122334454\n");
    const std::string before = second.ReadFlash();
    for (const char* base : {"/SCN=label.txt", "/WPN=2100001122334454"}) {
        SCOPED_TRACE(base);
        const RunResult r = sim.Tarn({"ALL", "/TNR", base, "/NVL=nvram.dat"});
        EXPECT_EQ(r.exitCode, 14) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out,
                                  "[ERROR] Address 2100001122334454 was written in this run to adapter 0 "
                                  "(port 0) of another card: adapter 2 (port 0) is not written"))
            << r.out;
        EXPECT_EQ(FcWwpn(first, 0), std::string("\x21\x00\x00\x11\x22\x33\x44\x54", 8));
        EXPECT_EQ(FcWwpn(first, 1), std::string("\x21\x00\x00\x11\x22\x33\x44\x55", 8));
        EXPECT_EQ(CountCtl(sim.Trace(2), "2:"), 0u) << "nothing written to the second card";
        EXPECT_TRUE(second.ReadFlash() == before);
    }

    // A base for the whole run: the MACs of a board configuration, given once for two CNA cards.
    Sim cna;
    SimAdapter& a = cna.AddVesna(0);
    SimAdapter& b = cna.AddVesna(4);
    for (SimAdapter* card : {&a, &b})
        card->WriteFlash(kCnaBoardConfig, CnaBoardConfigImage(std::string("\x0A\x0B\x0C\x0D\x0E\x00", 6)));
    cna.Dir().Write("brd.dat",
                    HexDatFromBytes(CnaBoardConfigImage(std::string("\x0A\x0B\x0C\x0D\x0E\x00", 6))));
    const std::string bBefore = b.ReadFlash(kCnaBoardConfig, 0x5000);
    const RunResult r = cna.Tarn({"ALL", "/VSN", "/CFL=brd.dat", "/MAC=0011223344F0"});
    EXPECT_EQ(r.exitCode, 14) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Address 0011223344F0 was written in this run to adapter 0 "
                                     "(port 0) of another card: adapter 4 (port 0) is not written"))
        << r.out;
    EXPECT_EQ(a.ReadFlash(kCnaBoardConfig + 1024, 6), std::string("\xF0\x44\x33\x22\x11\x00", 6));
    EXPECT_TRUE(b.ReadFlash(kCnaBoardConfig, 0x5000) == bBefore);
    EXPECT_EQ(CountCtl(cna.Trace(4), "2:"), 0u);
}

TEST_F(CardsTest, EverySaveOverAllFunctionsOfACnaCardSucceeds) {
    SimAdapter& card = AddCnaCard(0, 5, std::string("\x00\x11\x22\x33\x44\x50", 6));
    card.WriteFlash(kFcVpd0, SmallVpd());
    card.WriteFlash(kFcVpd0 + 0x400, SmallVpd());
    struct Case {
        const char* command;
        std::vector<std::string> files; // what the run leaves, with the flash bytes each holds
        std::vector<std::string> bytes;
        size_t repeats; // functions that repeat a save of their card with the same bytes
    };
    const Case cases[] = {
        {"/EFD=d.bin", {"d.bin.1"}, {card.ReadFlash()}, 0},
        {"/RSS=r.bin", {"r.bin"}, {card.ReadFlash(kResetSeq, 0x4000)}, 0},
        {"/VPS=v.bin", {"v.bin.1", "v.bin.2"}, {SmallVpd(), SmallVpd()}, 2},
        {"/NVS=n.dat", {"n.dat.1", "n.dat.2"}, {"", ""}, 2},
        {"/SVD=s.txt", {"s.txt"}, {""}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const RunResult r = sim.Tarn({"ALL", "/VSN", c.command});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        for (size_t i = 0; i < c.files.size(); i++) {
            ASSERT_TRUE(sim.Dir().Exists(c.files[i])) << c.files[i] << "\n" << r.out;
            if (!c.bytes[i].empty()) {
                EXPECT_TRUE(sim.Dir().Read(c.files[i]) == c.bytes[i]) << c.files[i];
            }
        }
        EXPECT_EQ(Count(r.out, "writes no second file"), c.repeats) << r.out;
        EXPECT_FALSE(Contains(r.out, "saves into")) << r.out;
    }
    EXPECT_TRUE(
        HasLineEnding(sim.Tarn({"ALL", "/VSN", "/REC=r.jsonl", "/NVS=n.dat"}).out,
                      "File n.dat.1 holds these bytes already: adapter 2 (port 0) writes no second file"));
    EXPECT_FALSE(sim.Dir().Exists("n-2.dat.1")) << "the repeat's own file is gone";
    // The run record names the files that stand, not the repeat's removed one.
    EXPECT_TRUE(Contains(sim.Dir().Read("r.jsonl"), "\"n.dat.1\""));
    EXPECT_FALSE(Contains(sim.Dir().Read("r.jsonl"), "n-2.dat.1"));

    // Two saves of one card into one name with other bytes: the second keeps a name of its own.
    const RunResult r = sim.Tarn({"0", "/VSN", "/OPT=x", "/NVS=x.dat", "/VPS=x.dat"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "File x.dat.1 was saved earlier in this run with other bytes: adapter 0 "
                                     "(port 0) saves into x-0.dat.1"))
        << r.out;
    EXPECT_EQ(sim.Dir().Read("x-0.dat.1"), SmallVpd());
    EXPECT_TRUE(Contains(sim.Dir().Read("x.dat.1"), "Port Name")) << "the NVRAM file stands";
}

TEST_F(CardsTest, ThreeCardsDumpThreeFiles) {
    // Single-port 47xx cards (list positions 0, 1, 2), each flash with data of its own.
    SimAdapter* cards[3];
    for (int i = 0; i < 3; i++) {
        cards[i] = &sim.AddTanner(i, 1);
        cards[i]->WriteFlash(0x10000, Pattern(0x20000, static_cast<unsigned>(i + 1)));
    }
    const RunResult r = sim.Tarn({"/TNR", "/EFD=d.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> lines = Lines(r.out);
    EXPECT_TRUE(HasLine(
        lines,
        "File d.bin was saved earlier in this run by another card: adapter 1 (port 0) saves into d-1.bin"))
        << r.out;
    EXPECT_TRUE(HasLine(
        lines,
        "File d.bin was saved earlier in this run by another card: adapter 2 (port 0) saves into d-2.bin"))
        << r.out;
    EXPECT_EQ(Count(r.out, "Saving the entire flash dump Successful."), 3u) << r.out;
    const char* names[] = {"d.bin", "d-1.bin", "d-2.bin"};
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(sim.Dir().Exists(names[i])) << names[i];
        EXPECT_TRUE(sim.Dir().Read(names[i]) == cards[i]->ReadFlash()) << names[i] << " is card " << i;
    }

    // The same run again: the dumps are replaced, still one per card.
    cards[1]->WriteFlash(0x10000, Pattern(0x20000, 9));
    EXPECT_EQ(sim.Tarn({"/TNR", "/EFD=d.bin"}).exitCode, 0);
    EXPECT_TRUE(sim.Dir().Read("d-1.bin") == cards[1]->ReadFlash());
}

TEST_F(CardsTest, AFlashWideLoadWritesTheCardsFlashOnce) {
    SimAdapter& card = AddCnaCard(0, 5, std::string("\x00\x11\x22\x33\x44\x50", 6));
    const std::string image = WithFamilyFlt(Pattern(card.FlashSize(), 77), eAdapter_Vesna);
    sim.Dir().Write("image.bin", image);
    const RunResult r = sim.Tarn({"ALL", "/VSN", "/VRB", "/FWR=image.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Count(r.out, "Loading the entire flash Successful."), 1u) << r.out;
    EXPECT_EQ(Count(r.out, "[INFO] Loading the entire flash is skipped on port 0"), 1u)
        << "the FCoE function";
    EXPECT_EQ(Count(r.out, "[INFO] Loading the entire flash is skipped on port 1"), 2u) << r.out;
    EXPECT_EQ(CountCtl(sim.Trace(0), "3:"), card.FlashSize() / 0x10000) << "every sector once";
    for (int host = 1; host < 4; host++)
        EXPECT_TRUE(sim.Trace(host).empty()) << host;
    EXPECT_TRUE(card.ReadFlash() == image);
}

} // namespace
