// Self-checks of the option table: the table's static_asserts run them at compile time and its
// unit test runs them over altered copies. Each walks a table up to its terminating row.
//   keys        every key names one row, but for the keys that the boot-loader and Raravoz
//               commands share: there the boot-loader row comes first, so FindOption reaches it
//   erase words the erase of a region shows its region row's confirmation word as its required
//               parameter ("$=word"), /EFE the whole-flash erase's; the erase of a region
//               without a word takes no parameter
//   CNA tables  each CNA table has its load, save and compare rows, one after the other, and the
//               tables follow the order of their rows
#pragma once

#include "app/handlers.h"
#include "app/option_table.h"
#include "config/cna_tables.h"
#include "flash/whole_flash.h"
#include "images/region_commands.h"

#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

using OptionHandler = void (*)();

// Whether the compiler compares handlers' addresses at compile time. It does not where it keeps
// null-pointer checks (under the undefined-behaviour sanitizer, a function's address might be
// null): the table's static_asserts then stand aside and its unit test runs the checks alone.
template <auto F>
concept ConstantAddress = requires {
    typename std::bool_constant<(F != nullptr)>;
};
inline constexpr bool kChecksAtCompileTime = ConstantAddress<&Option_Usage>;

constexpr bool IsTableEnd(const COptionInfo& row) {
    return row.key == nullptr && row.call == nullptr;
}

// A row that FindOption can reach.
constexpr bool HasOptionKey(const COptionInfo& row) {
    return row.key != nullptr && row.key[0] != '\0' && row.call != nullptr;
}

constexpr char KeyUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Keys compare as FindOption compares them: without regard to case.
constexpr bool SameOptionKey(const char* a, const char* b) {
    for (; *a != '\0' && KeyUpper(*a) == KeyUpper(*b); ++a, ++b) {
    }
    return KeyUpper(*a) == KeyUpper(*b);
}

constexpr bool SameWord(const char* a, const char* b) {
    for (; *a != '\0' && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// The rows that share a key, the one FindOption reaches first.
struct SharedOptionKey {
    OptionHandler first;
    OptionHandler second;
};
inline constexpr SharedOptionKey kSharedOptionKeys[] = {
    {RegionLoad<eRow_BootLoader>, RegionLoad<eRow_Raravoz>},
    {RegionSave<eRow_BootLoader>, RegionSave<eRow_Raravoz>},
    {RegionCompare<eRow_BootLoader>, RegionCompare<eRow_Raravoz>},
};

constexpr bool MayShareOptionKey(OptionHandler first, OptionHandler second) {
    for (const SharedOptionKey& s : kSharedOptionKeys)
        if (s.first == first && s.second == second) return true;
    return false;
}

constexpr bool OptionKeysUnique(const COptionInfo* table) {
    for (const COptionInfo* a = table; !IsTableEnd(*a); ++a) {
        if (!HasOptionKey(*a)) continue;
        for (const COptionInfo* b = a + 1; !IsTableEnd(*b); ++b)
            if (HasOptionKey(*b) && SameOptionKey(a->key, b->key) && !MayShareOptionKey(a->call, b->call))
                return false;
    }
    return true;
}

// The text after the description's "$", or null.
constexpr const char* DescrParamText(const char* descr) {
    for (; *descr != '\0'; ++descr)
        if (*descr == '$') return descr + 1;
    return nullptr;
}

template <size_t... I>
constexpr std::array<OptionHandler, sizeof...(I)> RegionEraseCommands(std::index_sequence<I...>) {
    return {RegionErase<static_cast<ERegionRow>(I)>...};
}
inline constexpr auto kRegionEraseCommands = RegionEraseCommands(std::make_index_sequence<eRow_Count>());

constexpr bool EraseWordFits(const COptionInfo& row, const char* word) {
    const char* param = DescrParamText(row.Descr);
    if (word == nullptr) return param == nullptr && !(row.flags & (OPT_PARAM | OPT_OPT_PARAM));
    return (row.flags & OPT_PARAM) && param != nullptr && param[0] == '=' && SameWord(param + 1, word);
}

constexpr bool EraseWordsMatch(const COptionInfo* table) {
    for (const COptionInfo* row = table; !IsTableEnd(*row); ++row) {
        if (row->call == Option_EraseFlash && !EraseWordFits(*row, kEraseFlashWord)) return false;
        for (size_t r = 0; r < kRegionEraseCommands.size(); r++)
            if (row->call == kRegionEraseCommands[r] && !EraseWordFits(*row, kRegionRows[r].confirm))
                return false;
    }
    return true;
}

// The load, save and compare command of every CNA table, in the order of the tables.
template <size_t... I>
constexpr std::array<OptionHandler, 3 * sizeof...(I)> CnaTableCommands(std::index_sequence<I...>) {
    std::array<OptionHandler, 3 * sizeof...(I)> all{};
    const OptionHandler loads[] = {CnaLoad<static_cast<ECnaTable>(I)>...};
    const OptionHandler saves[] = {CnaSave<static_cast<ECnaTable>(I)>...};
    const OptionHandler compares[] = {CnaCompare<static_cast<ECnaTable>(I)>...};
    for (size_t t = 0; t < sizeof...(I); t++) {
        all[3 * t] = loads[t];
        all[3 * t + 1] = saves[t];
        all[3 * t + 2] = compares[t];
    }
    return all;
}
inline constexpr auto kCnaTableCommands = CnaTableCommands(std::make_index_sequence<eCna_Count>());

// The CNA commands are in the table once each, and in the order of kCnaTableCommands: a table's three
// rows one after the other.
constexpr bool CnaTableCommandsInOrder(const COptionInfo* table) {
    size_t next = 0;                       // index into kCnaTableCommands of the command expected next
    const COptionInfo* previous = nullptr; // the row of the command before it
    for (const COptionInfo* row = table; !IsTableEnd(*row); ++row) {
        bool isCna = false;
        for (OptionHandler h : kCnaTableCommands)
            isCna = isCna || row->call == h;
        if (!isCna) continue;
        if (next == kCnaTableCommands.size() || row->call != kCnaTableCommands[next]) return false;
        if (next % 3 != 0 && row != previous + 1) return false;
        previous = row;
        next++;
    }
    return next == kCnaTableCommands.size();
}
