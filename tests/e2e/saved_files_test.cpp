// A run never overwrites a file that one of its own saves wrote: a flash-wide save runs once per
// card, so a second card's dump takes the port suffix; a name taken even so, or a save whose name
// gets no suffix, is refused.
#include "support/output.h"
#include "support/sim.h"

#include <gtest/gtest.h>
#include <string>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(SavedFilesTest, EachCardsDumpGoesToItsOwnFile) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    // Single-port 47xx cards (list indexes 0, 1, 2), each flash with data of its own.
    SimAdapter* cards[3];
    for (int i = 0; i < 3; i++) {
        cards[i] = &sim.AddTanner(i, 1);
        cards[i]->WriteFlash(0x10000, Pattern(0x20000, static_cast<unsigned>(i + 1)));
    }

    RunResult r = sim.Tarn({"/TNR", "/EFD=d.bin"});
    // The third card's suffixed name is the second card's file: refused, nothing overwritten.
    EXPECT_EQ(r.exitCode, 7) << r.out;
    EXPECT_TRUE(
        Contains(r.out, "File d.bin was saved earlier in this run: adapter 1 (port 0) saves into d.bin.1"))
        << r.out;
    EXPECT_TRUE(
        Contains(r.out, "File d.bin was saved earlier in this run: adapter 2 (port 0) saves into d.bin.1"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "[ERROR] File: d.bin.1 was already saved in this run")) << r.out;
    EXPECT_EQ(Count(r.out, "Saving the entire flash dump Successful."), 2u) << r.out;
    EXPECT_TRUE(Contains(r.out, "Saving the entire flash dump Failed!!")) << r.out;
    EXPECT_EQ(CountCtl(sim.Trace(2), "1:"), 0u) << "refused before the third card's flash is read";
    ASSERT_TRUE(sim.Dir().Exists("d.bin") && sim.Dir().Exists("d.bin.1"));
    EXPECT_TRUE(sim.Dir().Read("d.bin") == cards[0]->ReadFlash()) << "d.bin is the first card's flash";
    EXPECT_TRUE(sim.Dir().Read("d.bin.1") == cards[1]->ReadFlash()) << "d.bin.1 is the second card's flash";
}

TEST(SavedFilesTest, ASaveWithoutPortSuffixIsRefusedOnTheSecondFlashWidePort) {
    Sim sim;
    if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    SimAdapter& card = sim.AddVesna(0); // flash-wide commands run on ports 0 and 2
    card.WriteFlash(0x3F0000, Pattern(0x80, 7));
    RunResult r = sim.Tarn({"ALL", "/VSN", "/FDS=fdt.bin"});
    EXPECT_EQ(r.exitCode, 7) << r.out;
    EXPECT_EQ(Count(r.out, "Saving Flash Descriptor table Successful."), 1u) << r.out;
    EXPECT_TRUE(Contains(r.out, "[ERROR] File: fdt.bin was already saved in this run")) << r.out;
    EXPECT_EQ(sim.Dir().Read("fdt.bin"), Pattern(0x80, 7));
}

} // namespace
