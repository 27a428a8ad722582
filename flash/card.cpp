/*
 * Keeps one record per PCI slot in a map keyed by the port's busno. CardOf makes a record on first
 * use and stamps its slot, and SavedByCard looks for a file's SaveNameKey in every record's saved
 * names.
 */
#include "flash/card.h"

#include <filesystem>
#include <system_error>

namespace {
std::map<uint8_t, CCard> s_cards;
} // namespace

CCard& CardOf(const CPciAdapter& port) {
    CCard& card = s_cards[port.busno];
    card.slot = port.busno;
    return card;
}

const std::map<uint8_t, CCard>& Cards() {
    return s_cards;
}

void ForgetCards() {
    s_cards.clear();
}

SPortRef PortRefOf(const CPciAdapter& port) {
    return {port.index, port.portno};
}

std::string SaveNameKey(const std::string& name) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(name, ec);
    // When the path cannot be made absolute, the name is only normalised lexically, so the same
    // relative name still yields the same key.
    if (ec) return std::filesystem::path(name).lexically_normal().string();
    // Links and "..": the same file under another name is the same file.
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, ec);
    // weakly_canonical resolves as much of the path as exists, so a file not yet written still
    // gets a key; if it fails, the absolute path is normalised lexically instead.
    return (ec ? absolute.lexically_normal() : resolved).string();
}

int SavedByCard(const std::string& name) {
    const std::string key = SaveNameKey(name);
    for (const auto& [slot, card] : s_cards)
        if (card.savedNames.count(key) != 0) return slot;
    return -1;
}
