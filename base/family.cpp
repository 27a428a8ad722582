#include "base/family.h"

#include "base/options.h"

#include <iterator>

namespace {

constexpr SRevisionText s_r4rRevisions[] = {{0x50, "A0"}, {0x54, "B0"}, {0x58, "C0"}, {0x5C, "D0"}};
constexpr SRevisionText s_revisions[] = {{1, "A0"}, {2, "B0"}};

// A run without a family switch looks for the 47xx device ids.
constexpr SFamily s_families[] = {
    {.type = eAdapter_Undef, .chosen = false, .dids = tanner_did_list},
    {.type = eAdapter_NotUsed, .usesAdapter = false, .dids = tanner_did_list},
    {.type = eAdapter_M4, .name = "38xx", .dids = tanner_did_list},
    {.type = eAdapter_M8, .name = "41xx", .flashSize = 0x200000, .dids = tanner_did_list},
    {.type = eAdapter_Kramer, .name = "58xx", .dids = tanner_did_list},
    {.type = eAdapter_R4R,
     .name = "61xx",
     .flashSize = 0x800000,
     .dids = tanner_did_list,
     .revisions = s_r4rRevisions,
     .listLabel = "R4R"},
    {.type = eAdapter_Vesna,
     .name = "42xx/64xx",
     .flashSize = 0x1000000,
     .layout = eLayout_64xx,
     .cna = true,
     .fcWwnShown = true,
     .fcoeWwnShown = true,
     .datReader = eDatReader_Vesna,
     .fwaReader = eDatReader_Vesna,
     .fcBoardConfig = eDatReader_Vesna,
     .jumpTableSignature = kSignature_FJT_Vesna,
     .dids = vesna_did_list_fcoe,
     .revisions = s_revisions,
     .protocolLabel = true},
    {.type = eAdapter_Greta,
     .name = "68xx",
     .flashSize = 0x1000000,
     .fcoeWwnShown = true,
     .dids = tanner_did_list,
     .iscsiChip = "isp6824"},
    {.type = eAdapter_TannerOnVesna,
     .name = "47xx on 42xx",
     .flashSize = 0x1000000,
     .layout = eLayout_47xxOn42xx,
     .cna = true,
     .fcWwnShown = true,
     .fcoeWwnShown = true,
     .datReader = eDatReader_Tanner,
     .fwaReader = eDatReader_Vesna,
     .fcBoardConfig = eDatReader_Vesna,
     .jumpTableSignature = kSignature_FJT_Tanner,
     .dids = tanner_on_vesna_did_list,
     .revisions = s_revisions,
     .protocolLabel = true},
    {.type = eAdapter_Tanner,
     .name = "47xx",
     .flashSize = 0x1000000,
     .layout = eLayout_47xx,
     .card47xx = true,
     .flashWide = eFlashWide_Port0,
     .portFiles = false,
     .fcWwnShown = true,
     .datReader = eDatReader_Tanner,
     .fwaReader = eDatReader_Tanner,
     .fcBoardConfig = eDatReader_Tanner,
     .jumpTableSignature = kSignature_FJT_Tanner,
     .macDivider = 4,
     .dids = tanner_did_list,
     .revisions = s_revisions,
     .protocolLabel = true},
};

// One row per family in enumeration order, and rows that agree with themselves: a layout table
// describes a flash of 16 MiB and comes with the dat readers of its tables; a CNA family and the
// 47xx card have a layout; a label is either the protocol or a text.
constexpr bool RowsWellFormed() {
    if (std::size(s_families) != eAdapter_MAX) return false;
    for (size_t i = 0; i < std::size(s_families); i++) {
        const SFamily& f = s_families[i];
        // A null name or list is no constant expression: the assertion then fails to compile.
        if (f.type != static_cast<EAdapterType>(i) || f.name[0] == '\0' || f.dids[0] == kDidListEnd)
            return false;
        if (f.jumpTableSignature != kSignature_FJT_Vesna && f.jumpTableSignature != kSignature_FJT_Tanner)
            return false;
        const bool layout = f.layout != eLayout_None;
        if (layout && (f.flashSize != 0x1000000 || f.datReader == eDatReader_None ||
                       f.fwaReader == eDatReader_None || f.fcBoardConfig == eDatReader_None))
            return false;
        if ((f.cna || f.card47xx) && (!layout || f.cna == f.card47xx)) return false;
        if (f.flashSize != 0 && (f.flashSize & (f.flashSize - 1)) != 0) return false;
        if (f.macDivider & (f.macDivider - 1)) return false;
        if (f.protocolLabel && f.listLabel != nullptr) return false;
        if (!f.usesAdapter && (f.flashSize != 0 || !f.chosen)) return false;
    }
    return true;
}
static_assert(RowsWellFormed(), "s_families: one consistent row per EAdapterType, in order");

} // namespace

const SFamily& Family(EAdapterType type) {
    const auto i = static_cast<size_t>(type);
    return i < std::size(s_families) ? s_families[i] : s_families[eAdapter_Undef];
}

const SFamily& CurrentFamily() {
    return Family(options.adapterType);
}
