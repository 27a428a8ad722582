// The choice of a save's file in a run over several cards: a pure function of the request and of
// which card wrote which name.
#include "app/save_name.h"

#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

TEST(SaveName, InsertBeforeExtensionKeepsTheExtensionLast) {
    const struct {
        const char* name;
        const char* result;
    } cases[] = {
        {"d.bin", "d-2.bin"},           {"dump", "dump-2"},         {"a.b.dat", "a.b-2.dat"},
        {"out.d/dump", "out.d/dump-2"}, {"dir/.bin", "dir/.bin-2"}, {"/tmp/x.BIN", "/tmp/x-2.BIN"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InsertBeforeExtension(c.name, "-2"), c.result) << c.name;
}

TEST(SaveName, ChoosesBySlotAndListPosition) {
    // Names already written in the run, with the slot of the card that wrote each.
    const std::map<std::string, int> taken = {
        {"d.bin", 3},    {"nv.dat", 3},     {"nv.dat.1", 3},     {"n.dat.1", 5},
        {"full.bin", 3}, {"full-1.bin", 4}, {"full-1-2.bin", 4},
    };
    const auto takenBy = [&taken](const std::string& name) {
        const auto found = taken.find(name);
        return found == taken.end() ? -1 : found->second;
    };
    // Names no own name can free: every try taken.
    std::map<std::string, int> full = {{"z.bin", 1}, {"z-4.bin", 1}};
    for (int k = 2; k <= 9; k++)
        full["z-4-" + std::to_string(k) + ".bin"] = 1;
    const auto fullBy = [&full](const std::string& name) {
        const auto found = full.find(name);
        return found == full.end() ? -1 : found->second;
    };

    const struct {
        SSaveRequest request;
        ESaveName how;
        const char* name;
        const char* earlier;
    } cases[] = {
        // free names, with and without the port suffix
        {{"e.bin", false, false, 0, 3, 0}, ESaveName::Given, "e.bin", ""},
        {{"e.bin", true, true, 1, 3, 1}, ESaveName::Given, "e.bin.2", ""},
        // another card wrote the name: a name of its own, the extension last
        {{"d.bin", false, false, 0, 4, 2}, ESaveName::OwnName, "d-2.bin", "d.bin"},
        {{"n.dat", true, true, 0, 6, 4}, ESaveName::OwnName, "n-4.dat.1", "n.dat.1"},
        {{"full.bin", false, false, 0, 5, 1}, ESaveName::OwnName, "full-1-3.bin", "full.bin"},
        // another port of the card wrote a per-port name without suffix: the suffix
        {{"nv.dat", false, true, 1, 3, 1}, ESaveName::PortSuffix, "nv.dat.2", "nv.dat"},
        // ... unless the suffixed name is taken too: the card repeats it
        {{"nv.dat", false, true, 0, 3, 2}, ESaveName::Repeat, "nv-2.dat.1", "nv.dat.1"},
        // the card repeats a name (FC and FCoE function of one port)
        {{"n.dat", true, true, 0, 5, 2}, ESaveName::Repeat, "n-2.dat.1", "n.dat.1"},
        {{"d.bin", false, false, 0, 3, 0}, ESaveName::Repeat, "d-0.bin", "d.bin"},
    };
    for (const auto& c : cases) {
        const SSaveName got = ChooseSaveName(c.request, takenBy);
        EXPECT_EQ(got.how, c.how) << c.name;
        EXPECT_EQ(got.name, c.name);
        EXPECT_EQ(got.earlier, c.earlier) << c.name;
    }
    const SSaveName none = ChooseSaveName({"z.bin", false, false, 0, 2, 4}, fullBy);
    EXPECT_EQ(none.how, ESaveName::NoName);
    EXPECT_EQ(none.name, "z.bin");
}

} // namespace
