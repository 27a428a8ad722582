/*
 * Chooses the file each save of a run writes so that no name is written twice. ChooseSaveName asks
 * takenBy for the name as the request would use it. For a per-port save whose own card wrote the
 * plain name, it then asks for the port-suffixed name. Only then does it try names of its own,
 * built by InsertBeforeExtension and, when suffixed, WithPortSuffix. takenBy is the only state the
 * choice reads.
 */
#include "app/save_name.h"

namespace {

constexpr int kOwnNameTries = 9;

// Built by appending: the optimiser of the compiler warns wrongly about "-" + std::string.
std::string WithPortSuffix(const std::string& name, int port) {
    std::string suffixed = name;
    suffixed += '.';
    // The suffix is one-based: port 0 gives "nv.dat.1".
    suffixed += std::to_string(port + 1);
    return suffixed;
}

// Try k (from 1) of a name of its own.
std::string OwnName(const SSaveRequest& r, bool suffix, int k) {
    std::string tag = "-";
    tag += std::to_string(r.position);
    // Try 1 adds only "-P"; later tries add "-P-k": "d.bin" at position 2 becomes "d-2.bin", then
    // "d-2-2.bin" and so on.
    if (k > 1) {
        tag += '-';
        tag += std::to_string(k);
    }
    const std::string name = InsertBeforeExtension(r.given, tag);
    // The port suffix goes after the tag, so ".N" stays last: "d-2.bin.1".
    return suffix ? WithPortSuffix(name, r.port) : name;
}

} // namespace

std::string InsertBeforeExtension(const std::string& name, const std::string& tag) {
    const size_t slash = name.find_last_of('/');
    const size_t base = slash == std::string::npos ? 0 : slash + 1;
    // A dot before the last slash is no extension: in "dir.v/file" the dot at 3 lies before base
    // 6, so the result is "dir.v/file-2".
    const size_t dot = name.find_last_of('.');
    // A dot that starts the file name (".bin") hides the file, it begins no extension.
    if (dot == std::string::npos || dot <= base) return name + tag;
    std::string result = name.substr(0, dot);
    result += tag;
    result.append(name, dot, std::string::npos);
    return result;
}

SSaveName ChooseSaveName(const SSaveRequest& r, const std::function<int(const std::string&)>& takenBy) {
    bool suffix = r.suffixed;
    std::string name = suffix ? WithPortSuffix(r.given, r.port) : r.given;
    int owner = takenBy(name);
    if (owner < 0) return {ESaveName::Given, name, ""};
    // The port suffix is tried only when the same card wrote the name, the request is per-port and
    // the name is not suffixed yet.
    if (owner == r.card && !suffix && r.canSuffix) {
        const std::string suffixed = WithPortSuffix(r.given, r.port);
        const int suffixedOwner = takenBy(suffixed);
        if (suffixedOwner < 0) return {ESaveName::PortSuffix, suffixed, name};
        suffix = true;
        name = suffixed;
        owner = suffixedOwner;
    }
    // The kind follows the owner of the last name checked, which is the suffixed name when that
    // was tried.
    const ESaveName how = owner == r.card ? ESaveName::Repeat : ESaveName::OwnName;
    for (int k = 1; k <= kOwnNameTries; k++) {
        const std::string own = OwnName(r, suffix, k);
        if (takenBy(own) < 0) return {how, own, name};
    }
    // With every try taken, the taken name comes back as both the name and the earlier name.
    return {ESaveName::NoName, name, name};
}
