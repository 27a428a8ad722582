// The self-checks of the option table: the table passes them (they also run as its static_asserts),
// and each one refuses a copy of the table altered the way a careless edit would alter it.
#include "app/option_table.h"
#include "app/option_table_check.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// The copy must end like the real table, so the checks can walk rows.data() to the end row.
std::vector<COptionInfo> CopyOfTable() {
    std::vector<COptionInfo> rows;
    const COptionInfo* row = g_OptInfoTable;
    for (; !IsTableEnd(*row); ++row)
        rows.push_back(*row);
    // Pushes the end row itself; the loop stops before copying it.
    rows.push_back(*row);
    return rows;
}

// The nth row (from 0) of the key.
COptionInfo& Row(std::vector<COptionInfo>& rows, const char* key, int nth = 0) {
    // Keys compare exactly, so lookups name keys in table case. nth is decremented on each
    // matching row, and the row where it reaches zero is returned.
    for (COptionInfo& row : rows)
        if (row.key != nullptr && strcmp(row.key, key) == 0 && nth-- == 0) return row;
    // A key missing from the table throws and fails the test, instead of silently altering
    // nothing.
    throw std::invalid_argument(key);
}

struct Verdicts {
    bool keys, eraseWords, cnaOrder;
};

// Runs all three checks on the same rows, so each case can show which one refused.
Verdicts Check(const std::vector<COptionInfo>& rows) {
    return {OptionKeysUnique(rows.data()), EraseWordsMatch(rows.data()),
            CnaTableCommandsInOrder(rows.data())};
}

TEST(OptionTableCheck, TheTablePassesEveryCheck) {
    const Verdicts v = Check(CopyOfTable());
    EXPECT_TRUE(v.keys);
    EXPECT_TRUE(v.eraseWords);
    EXPECT_TRUE(v.cnaOrder);
}

TEST(OptionTableCheck, EachCheckRefusesItsFault) {
    using Rows = std::vector<COptionInfo>;
    struct Case {
        const char* fault;
        std::function<void(Rows&)> alter;
        Verdicts expected;
    };
    // Each alteration must trip exactly one check while the other two still pass. Renaming /RSL to
    // "/fll" is refused, so keys are compared without regard to case.
    const Case cases[] = {
        {"a key given to a second row, in another case",
         [](Rows& r) { Row(r, "/RSL").key = "/fll"; },
         {false, true, true}},
        {"the Raravoz row of a shared key before the boot-loader row",
         [](Rows& r) { std::swap(Row(r, "/BLL", 0).call, Row(r, "/BLL", 1).call); },
         {false, true, true}},
        {"a shared key on rows other than the boot-loader and Raravoz ones",
         [](Rows& r) { Row(r, "/BLS", 1).call = RegionSave<eRow_MiniDump>; },
         {false, true, true}},
        {"an erase showing a word its region row does not hold",
         [](Rows& r) { Row(r, "/CIE").Descr = "Erasing CRB Init$=suhvjzvnvlhx"; },
         {true, false, true}},
        {"an erase showing another row's word",
         [](Rows& r) { Row(r, "/MPE").Descr = Row(r, "/PFE").Descr; },
         {true, false, true}},
        {"the whole-flash erase showing another word",
         [](Rows& r) { Row(r, "/EFE").Descr = "Erasing the entire flash memory$=wipeall"; },
         {true, false, true}},
        {"an erase with a word whose parameter is not required",
         [](Rows& r) { Row(r, "/FCE").flags &= ~OPT_PARAM; },
         {true, false, true}},
        {"an erase with a word run for a region without one",
         [](Rows& r) { Row(r, "/SRE").call = RegionErase<eRow_FcoeBootcode>; },
         {true, false, true}},
        {"an erase without a word that takes a parameter",
         [](Rows& r) { Row(r, "/BFE").flags |= OPT_PARAM; },
         {true, false, true}},
        {"a table's save after its compare",
         [](Rows& r) { std::swap(Row(r, "/IPS").call, Row(r, "/IPC").call); },
         {true, true, false}},
        {"a table's command missing", [](Rows& r) { Row(r, "/UIC").call = nullptr; }, {true, true, false}},
        {"a table's command twice",
         [](Rows& r) { Row(r, "/FJC").call = CnaCompare<eCna_FirmwareArea>; },
         {true, true, false}},
        {"two tables out of the order of their rows",
         [](Rows& r) {
             // Swapping all three calls of /FA and /FJ exchanges the two tables, while each stays
             // complete and in its own order.
             for (const char* op : {"L", "S", "C"}) {
                 const std::string fa = std::string("/FA") + op, fj = std::string("/FJ") + op;
                 std::swap(Row(r, fa.c_str()).call, Row(r, fj.c_str()).call);
             }
         },
         {true, true, false}},
        {"a title row between a table's rows",
         [](Rows& r) {
             auto at = std::find_if(r.begin(), r.end(), [](const COptionInfo& row) {
                 return row.key != nullptr && strcmp(row.key, "/LDC") == 0;
             });
             // The title row is inserted right after the /LDC row.
             r.insert(at + 1, COptionInfo{"", nullptr, 0, " - inserted"});
         },
         {true, true, false}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so the alterations never add up.
        Rows rows = CopyOfTable();
        c.alter(rows);
        const Verdicts v = Check(rows);
        EXPECT_EQ(v.keys, c.expected.keys) << c.fault;
        EXPECT_EQ(v.eraseWords, c.expected.eraseWords) << c.fault;
        EXPECT_EQ(v.cnaOrder, c.expected.cnaOrder) << c.fault;
    }
}

} // namespace
