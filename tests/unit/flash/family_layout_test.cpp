// The family record against the embedded layout tables it names: every family with a table has
// a flash of the table's size, and the table holds the regions the row's traits work on.
#include "base/family.h"
#include "flash/flt.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

bool HasRegion(const CFltTable& t, uint8_t code) {
    CFltEntry e;
    return CFltTable::SearchRegionInFLT(t.m_flt_table, t.m_flt_size, code, &e);
}

TEST(FamilyRecord, LayoutTablesFitTheirRows) {
    int withTable = 0;
    for (int i = 0; i < eAdapter_MAX; i++) {
        const SFamily& f = Family(static_cast<EAdapterType>(i));
        EXPECT_EQ(f.type, i);
        CFltTable t;
        ASSERT_EQ(t.SetEmbeddedTable(f.type), f.layout != eLayout_None) << f.name;
        if (f.layout == eLayout_None) continue;
        withTable++;
        CFltEntry all;
        ASSERT_TRUE(CFltTable::SearchRegionInFLT(t.m_flt_table, t.m_flt_size, eRegion_AllRegions, &all));
        EXPECT_EQ(all.size, f.flashSize) << f.name;
        std::vector<uint8_t> regions = {eRegion_Flt, eRegion_FcFw, eRegion_FcBootcode, eRegion_FcVpd0};
        if (f.cna)
            regions.insert(regions.end(), {eRegion_BoardConfig, eRegion_FcoeFw, eRegion_FcoeVpd0,
                                           eRegion_NicVpd, eRegion_FcPreloadJumpArea});
        if (f.card47xx)
            regions.insert(regions.end(), {eRegion_MainJumpTable, eRegion_FcFwSecondary, eRegion_MpiFw,
                                           eRegion_PepFw, eRegion_PepSoftRom, eRegion_ImageStatusPrimary,
                                           static_cast<uint8_t>(eRegion_FcVpd0 + 3)});
        for (uint8_t code : regions)
            EXPECT_TRUE(HasRegion(t, code)) << f.name << " region " << int{code};
    }
    EXPECT_EQ(withTable, 3);
    // A value outside the enumeration reads the row of no family.
    EXPECT_STREQ(Family(eAdapter_MAX).name, "xxx");
    EXPECT_FALSE(Family(eAdapter_MAX).chosen);
}

} // namespace
