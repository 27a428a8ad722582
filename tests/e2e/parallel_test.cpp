// Several cards programmed at once (/PAR): the same flash, files, console and exit code as the run
// card after card; a card that dies leaves the others done; what cards would share is refused
// before anything is written.
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// Four cards of two ports each. The record test below expects kCards * kPortsPerCard + 1 lines.
constexpr int kCards = 4;
constexpr int kPortsPerCard = 2;

// Counts trace lines that begin with "ctl " plus the prefix. The tests use "2:" for "nothing is
// written" and "1:" for "no card is read".
size_t CountCtl(const std::vector<std::string>& trace, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(trace.begin(), trace.end(), [&](const std::string& line) {
        return line.rfind("ctl " + prefix, 0) == 0;
    }));
}

// Four dual-port 47xx cards, each flash holding a pattern of its own.
std::vector<SimAdapter*> AddCards(Sim& sim) {
    std::vector<SimAdapter*> cards;
    for (int c = 0; c < kCards; c++) {
        SimAdapter& card = sim.AddTanner(c * kPortsPerCard, kPortsPerCard);
        // Seeds 11 to 14 give every card different contents, so data that lands on the wrong card
        // shows up when flashes are compared.
        card.WriteFlash(0, Pattern(card.FlashSize(), 11 + static_cast<unsigned>(c)));
        cards.push_back(&card);
    }
    return cards;
}

// The files of the scratch folder but the emulator's own (configuration, trace, flash files).
std::map<std::string, std::string> SavedFiles(const Sim& sim) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(sim.Dir().path())) {
        const std::string name = entry.path().filename().string();
        // Skips the emulator's configuration, traces and files starting with "card". Only files
        // the program itself saved are compared between runs.
        if (name == "sim.conf" || name.find("trace") != std::string::npos || name.rfind("card", 0) == 0)
            continue;
        files[name] = sim.Dir().Read(name);
    }
    return files;
}

// One run's result: its console output and exit code, every card's flash in card order, and the
// files it saved.
struct SOutcome {
    RunResult run;
    std::vector<std::string> flashes;
    std::map<std::string, std::string> files;
};

// A whole-flash image for the cards: a dump of a 47xx card, with the family's layout table.
std::string FlashImage(const std::vector<SimAdapter*>& cards) {
    // Seed 99 differs from the cards' own seeds, so a successful /FWR visibly changes each flash.
    // The first card's flash size is used for all of them, since AddCards makes every card alike.
    return WithFamilyFlt(Pattern(cards.front()->FlashSize(), 99), eAdapter_Tanner);
}

// Each run gets a fresh emulator and cards, so the sequential and parallel runs start from
// identical flash.
SOutcome RunOnFourCards(const std::vector<std::string>& args) {
    Sim sim;
    std::vector<SimAdapter*> cards = AddCards(sim);
    sim.Dir().Write("image.bin", FlashImage(cards));
    SOutcome outcome;
    outcome.run = sim.Tarn(args);
    for (SimAdapter* card : cards)
        outcome.flashes.push_back(card->ReadFlash());
    outcome.files = SavedFiles(sim);
    return outcome;
}

class ParallelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A throwaway Sim is built only to ask whether the emulator exists.
        if (!Sim().Available()) GTEST_SKIP() << "tarnsim is not built";
    }
};

TEST_F(ParallelTest, CardsAtOnceDoWhatCardAfterCardDoes) {
    struct {
        std::vector<std::string> args;
    } cases[] = {
        {{"ALL", "/TNR", "/FWR=image.bin"}},
        {{"ALL", "/TNR", "/EFD=dump.bin"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[2] + " " + c.args.back());
        const SOutcome sequential = RunOnFourCards(c.args);
        std::vector<std::string> args = c.args;
        // /PAR goes right after the port selector. It is then replaced by /PAR=2 to run the cards
        // two at a time.
        args.insert(args.begin() + 1, "/PAR");
        const SOutcome parallel = RunOnFourCards(args);
        args[1] = "/PAR=2";
        const SOutcome twoAtOnce = RunOnFourCards(args);

        ASSERT_EQ(sequential.run.exitCode, 0) << sequential.run.out;
        for (const SOutcome* run : {&parallel, &twoAtOnce}) {
            EXPECT_EQ(run->run.exitCode, 0) << run->run.out << run->run.err;
            // Output must match exactly, so parallel runs have to print each card's text in card
            // order, as the sequential run does.
            EXPECT_EQ(run->run.out, sequential.run.out);
            EXPECT_EQ(run->run.err, sequential.run.err);
            EXPECT_TRUE(run->flashes == sequential.flashes);
            EXPECT_TRUE(run->files == sequential.files);
        }
        // After /FWR every card must hold the image. After /EFD at least four dump files must
        // exist.
        if (c.args.back() == "/FWR=image.bin")
            for (const std::string& flash : parallel.flashes)
                EXPECT_TRUE(flash ==
                            WithFamilyFlt(Pattern(static_cast<uint32_t>(flash.size()), 99), eAdapter_Tanner));
        else
            EXPECT_GE(sequential.files.size(), 4u) << "each card saves a file of its own";
    }
}

TEST_F(ParallelTest, APowerCutOnOneCardLeavesTheOthersDone) {
    Sim sim;
    std::vector<SimAdapter*> cards = AddCards(sim);
    // Only card 1 is faulted. Its own trace keeps its last line apart from the others.
    cards[1]->Fault("power_cut", "3").OwnTrace();
    const std::string image = FlashImage(cards);
    sim.Dir().Write("image.bin", image);
    const RunResult r = sim.Tarn({"ALL", "/PAR", "/TNR", "/FWR=image.bin"});
    // 137 is the usual shell status for a process killed by SIGKILL (128 + 9). The run as a whole
    // reports the dead card.
    EXPECT_EQ(r.exitCode, 137) << r.out;
    for (int c : {0, 2, 3})
        EXPECT_TRUE(cards[static_cast<size_t>(c)]->ReadFlash() == image) << "card " << c;
    // The dead card was left part-written, not finished.
    EXPECT_FALSE(cards[1]->ReadFlash() == image);
    const std::vector<std::string> trace = cards[1]->Trace();
    ASSERT_FALSE(trace.empty());
    EXPECT_NE(trace.back().find("power-cut"), std::string::npos) << trace.back();
    // Each card's block in card order; the dead card's ends where its process died.
    EXPECT_NE(r.out.find("\n\nLoading the entire flash ... Loading the entire flash Successful.\n\n"
                         "Loading the entire flash ... \n"
                         "Loading the entire flash ... Loading the entire flash Successful.\n\n"
                         "Loading the entire flash ... Loading the entire flash Successful.\n"),
              std::string::npos)
        << r.out;
}

TEST_F(ParallelTest, WhatCardsWouldShareIsRefusedBeforeAnyWrite) {
    struct {
        std::vector<std::string> args;
        int code;
        std::string line;
    } cases[] = {
        {{"ALL", "/PAR", "/TNR", "/VPL=vpd.dat"},
         3,
         "Option: /VPL=vpd.dat may ask for values on the console: with /PAR give them in a scanned text file "
         "(/SCN)"},
        {{"ALL", "/PAR", "/TNR", "/NVL=nvram.dat"},
         3,
         "Option: /NVL=nvram.dat may ask for values on the console: with /PAR give them in a scanned text "
         "file "
         "(/SCN)"},
        {{"ALL", "/PAR", "/TNR", "/WPN=2100001122334450", "/NVL=nvram.dat"},
         14,
         "Option: /NVL=nvram.dat. The base address of the run addresses one card: 4 cards are selected"},
        {{"ALL", "/PAR", "/TNR", "/SCN=label.txt", "/NVL=nvram.dat"},
         14,
         "Option: /NVL=nvram.dat. The base address of the run addresses one card: 4 cards are selected"},
        {{"ALL", "/PAR", "/TNR", "/FAS=fwa.dat"},
         3,
         "Option: /FAS=fwa.dat saves into a file of a fixed name: with /PAR select one card"},
    };
    // Every case gets fresh cards, the NVRAM fixture and a scan file. Each refusal therefore comes
    // from the check itself, not from a missing input.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        Sim sim;
        std::vector<SimAdapter*> cards = AddCards(sim);
        sim.Dir().Write("nvram.dat", FixtureText("nvram/nvram.dat"));
        sim.Dir().Write("label.txt", "WWN1 2100001122334450\n");
        std::vector<std::string> before;
        for (SimAdapter* card : cards)
            before.push_back(card->ReadFlash());
        // The WWPN on standard input would answer any prompt, so a run that asked instead of
        // refusing would go on and write.
        const RunResult r = sim.Tarn(c.args, "2100001122334450\n");
        EXPECT_EQ(r.exitCode, c.code) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, c.line)) << r.out;
        EXPECT_EQ(CountCtl(sim.Trace(), "2:"), 0u) << "nothing is written";
        // Checks that no file was saved under the fixed name that /FAS uses.
        EXPECT_FALSE(sim.Dir().Exists("FWAREA.SAV"));
        for (size_t i = 0; i < cards.size(); i++)
            EXPECT_TRUE(cards[i]->ReadFlash() == before[i]);
    }
}

TEST_F(ParallelTest, ACountOfCardsOutsideOneTo256IsRefused) {
    Sim sim;
    AddCards(sim);
    // Covers zero, one past 256, a non-number, and a count without "=".
    for (const char* word : {"/PAR=0", "/PAR=257", "/PAR=two", "/PAR2"}) {
        SCOPED_TRACE(word);
        const RunResult r = sim.Tarn({"ALL", word, "/TNR", "/EFD=dump.bin"});
        EXPECT_EQ(r.exitCode, 3) << r.out;
        EXPECT_FALSE(sim.Dir().Exists("dump.bin"));
        // When no card is touched, the trace may not exist at all.
        EXPECT_TRUE(sim.Trace().empty() || CountCtl(sim.Trace(), "1:") == 0u) << "no card is read";
    }
}

TEST_F(ParallelTest, TheRecordCountsEveryCardsCommands) {
    Sim sim;
    sim.Dir().Write("image.bin", FlashImage(AddCards(sim)));
    const RunResult r = sim.Tarn({"ALL", "/PAR", "/TNR", "/REC=run.jsonl", "/FWR=image.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> lines = Lines(sim.Dir().Read("run.jsonl"));
    // One line per port, 4 × 2 = 8, plus the closing line.
    ASSERT_EQ(lines.size(), static_cast<size_t>(kCards * kPortsPerCard + 1));
    // One line per port (the second port of each card skips the flash-wide command), then the
    // closing line, written by the parent once every card has ended.
    EXPECT_NE(lines.back().find("\"kind\":\"run\""), std::string::npos) << lines.back();
    // 8 commands: exit code 0 on each card's first port and skipped on each second port.
    EXPECT_NE(lines.back().find("\"commands\":8,\"outcomes\":{\"0\":4,\"skipped\":4}"), std::string::npos)
        << lines.back();
}

} // namespace
