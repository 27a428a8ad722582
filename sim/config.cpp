/*
 * Reads the emulator's INI-like configuration into a Config in two passes. Run feeds each trimmed
 * line to Section or KeyValue. Keys go to the top level, to the newest adapter, or to the newest
 * port's PortFields, which holds identity fields that may still be unset. Finish then checks each
 * adapter, fills in default slots, and builds every port's ISP name and PCI synopsis from its
 * fields, the defaults and its adapter's flash part. Errors stop at the first failure and carry
 * the line that caused it.
 */
#include "sim/config.h"

#include "base/vendor_ids.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace sim {

namespace {

// 0xFFFF is below a sector (0x10000), and write windows are whole sectors, so a flip offset up to
// this value always lands inside the committed window.
constexpr unsigned long kMaxFlipOffset = 0xFFFF; // every write window holds at least one sector

// The order must match the Attr enum, because ParseAttr and AttrName index this array by the
// enum's value.
constexpr const char* s_attrNames[kAttrCount] = {"isp_name",     "model_name", "model_desc",
                                                 "pci_synopsis", "optrom",     "optrom_ctl"};

// A family's flash size and the flash part assumed for it. The part's manufacturer and device id
// are used only when the adapter gives no flash_mfg or flash_did.
struct FamilyInfo {
    const char* name;
    const char* aliases[2]; // other names; null when unused
    uint32_t flashSize;
    uint8_t mfg; // default flash part
    uint16_t did;
};

// Flash size by family and a flash part of that size as the default.
// clang-format off
constexpr FamilyInfo s_families[] = {
    {"tanner",          {"47xx", nullptr}, 0x1000000, 0xEF, 0x4018},
    {"tanner-on-vesna", {nullptr, nullptr}, 0x1000000, 0xEF, 0x4018},
    {"vesna",           {"64xx", "42xx"},  0x1000000, 0xEF, 0x4018},
    {"greta",           {nullptr, nullptr}, 0x1000000, 0xEF, 0x4018},
    {"r4r",             {nullptr, nullptr}, 0x800000,  0xC2, 0x2017},
    {"m8",              {nullptr, nullptr}, 0x200000,  0x01, 0x0214},
};
// clang-format on

const FamilyInfo* FindFamily(const std::string& name) {
    // Matches the canonical name or either alias, so "64xx" and "42xx" both yield the vesna entry.
    for (const auto& f : s_families) {
        if (name == f.name) return &f;
        for (const char* alias : f.aliases)
            if (alias && name == alias) return &f;
    }
    return nullptr;
}

// Strips only spaces, tabs and carriage returns. The CR matters because LoadConfig reads in binary
// mode, so files with CRLF line ends still parse.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    // A line of only blanks becomes empty, and Run skips it.
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Accepts only plain digits of the base, with an optional 0x or 0X prefix in hex. Signs, blanks
// and suffixes are rejected. "0x10" gives 16, while "0x" alone keeps its 'x' and fails.
std::optional<unsigned long> ParseNumber(const std::string& text, int base, unsigned long max) {
    std::string t = text;
    if (base == 16 && t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t = t.substr(2);
    if (t.empty()) return std::nullopt;
    for (char c : t)
        if (!(base == 16 ? isxdigit(static_cast<unsigned char>(c)) : isdigit(static_cast<unsigned char>(c))))
            return std::nullopt;
    errno = 0;
    unsigned long v = strtoul(t.c_str(), nullptr, base);
    // errno catches strtoul overflow; max is the key's own limit, e.g. 0xFF for flash_mfg.
    if (errno || v > max) return std::nullopt;
    return v;
}

std::optional<Attr> ParseAttr(const std::string& name) {
    for (size_t i = 0; i < kAttrCount; i++)
        if (name == s_attrNames[i]) return static_cast<Attr>(i);
    return std::nullopt;
}

// The identity fields of a port before its texts are made.
struct PortFields {
    // The line of the [port] header, used as the error line for problems found in Finish.
    int line = 0;
    std::optional<unsigned long> isp, prt, slt, fun, vid, did, ssvid, ssdid, rev;
    // Only the four text keys land here, keyed by the key name.
    std::map<std::string, std::string> texts; // explicit first lines by file name
};

class Parser {
public:
    // The parser writes straight into cfg, and cfg stays half-filled if parsing fails.
    Parser(const std::string& baseDir, Config& cfg) : m_baseDir(baseDir), m_cfg(cfg) {}

    bool Run(const std::string& text, std::string& error) {
        std::istringstream in(text);
        std::string raw;
        while (std::getline(in, raw)) {
            m_line++;
            std::string line = Trim(raw);
            // Lines starting with '#' or ';' are comments. Nothing marks a comment after a value,
            // so it stays part of the value.
            if (line.empty() || line[0] == '#' || line[0] == ';') continue;
            if (!(line[0] == '[' ? Section(line) : KeyValue(line))) {
                // Errors during the line pass report the current line. m_errorLine holds the same
                // value, because Fail sets it.
                error = std::to_string(m_line) + ": " + m_error;
                return false;
            }
        }
        // Finish sets m_line to the section that caused its error, so m_errorLine is used to
        // report it.
        if (!Finish()) {
            error = std::to_string(m_errorLine) + ": " + m_error;
            return false;
        }
        return true;
    }

private:
    enum class Where { Top, Adapter, Port };

    // Returns false so callers can write "return Fail(...)". It also records which line the error
    // belongs to.
    bool Fail(const std::string& msg) {
        m_error = msg;
        m_errorLine = m_line;
        return false;
    }

    bool Section(const std::string& line) {
        if (line.back() != ']') return Fail("section header without ']'");
        // The text between the brackets must be exactly two words. "[adapter]" lacks a name and
        // "[port 1 x]" has one word too many.
        std::istringstream words(line.substr(1, line.size() - 2));
        std::string kind, arg, extra;
        words >> kind >> arg >> extra;
        if (!extra.empty() || arg.empty())
            return Fail("section header must be [adapter NAME] or [port HOST]");
        // Duplicate-key detection is per section, so each section may set the same keys again.
        m_keys.clear();
        if (kind == "adapter") {
            for (const auto& a : m_cfg.adapters)
                if (a.name == arg) return Fail("adapter '" + arg + "' defined twice");
            m_cfg.adapters.emplace_back();
            m_cfg.adapters.back().name = arg;
            // These two vectors run in step with cfg.adapters by index, and Finish reads them by
            // the same index.
            m_adapterLines.push_back(m_line);
            m_adapterSlotGiven.push_back(false);
            m_where = Where::Adapter;
            return true;
        }
        if (kind == "port") {
            // A port belongs to the adapter section nearest above it, which is why an adapter must
            // come first.
            if (m_cfg.adapters.empty()) return Fail("a [port] section needs an [adapter] section above it");
            // Host numbers are decimal from 0 to 99999 and unique across all adapters.
            auto host = ParseNumber(arg, 10, 99999);
            if (!host) return Fail("host number '" + arg + "' is not a decimal number up to 99999");
            for (const auto& p : m_cfg.ports)
                if (p.host == static_cast<int>(*host)) return Fail("host " + arg + " defined twice");
            m_cfg.ports.emplace_back();
            m_cfg.ports.back().host = static_cast<int>(*host);
            m_cfg.ports.back().adapter = m_cfg.adapters.size() - 1;
            // m_fields runs in step with cfg.ports by index, so PortKey always fills the newest
            // port.
            m_fields.emplace_back();
            m_fields.back().line = m_line;
            m_where = Where::Port;
            return true;
        }
        return Fail("unknown section [" + kind + "]");
    }

    bool KeyValue(const std::string& line) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) return Fail("expected KEY = VALUE");
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        // Fault keys that may appear many times in one section, one line per file or command kind.
        // They skip the duplicate check and are never added to m_keys.
        static const std::set<std::string> repeatable = {"fault_refuse_open", "fault_ctl_kind_eio",
                                                         "fault_missing", "fault_unreadable",
                                                         "fault_malformed"};
        // The key enters m_keys before its handler runs, so by the time AdapterKey checks for
        // flash_mfg or flash_did, any such key already given is recorded.
        if (!repeatable.count(key) && !m_keys.insert(key).second)
            return Fail("key '" + key + "' given twice");
        switch (m_where) {
        case Where::Top:
            return TopKey(key, value);
        case Where::Adapter:
            return AdapterKey(m_cfg.adapters.back(), key, value);
        case Where::Port:
            return PortKey(m_fields.back(), key, value);
        }
        return false;
    }

    // Relative paths join the configuration's folder; lexically_normal folds "." and ".." without
    // touching the file system.
    std::string Resolve(const std::string& path) const {
        std::filesystem::path p(path);
        if (p.is_relative()) p = std::filesystem::path(m_baseDir) / p;
        return p.lexically_normal().string();
    }

    // A file name, resolved against the configuration's folder.
    bool PathValue(const std::string& key, const std::string& value, std::string& path) {
        if (value.empty()) return Fail(key + " needs a file name");
        path = Resolve(value);
        return true;
    }

    bool TopKey(const std::string& key, const std::string& value) {
        // The only key allowed before the first section.
        if (key == "trace") return PathValue(key, value, m_cfg.trace);
        return Fail("unknown key '" + key + "' before the first section");
    }

    // "all" fires on every event and a count k fires on the k-th event only. Zero is rejected
    // because a count of 0 means "never".
    bool ParseTrigger(const std::string& value, Trigger& t) {
        if (value == "all") {
            t.every = true;
            return true;
        }
        auto k = ParseNumber(value, 10, UINT_MAX);
        if (!k || *k == 0) return Fail("expected a count from 1 or 'all', got '" + value + "'");
        t.k = static_cast<unsigned>(*k);
        return true;
    }

    // A later line for the same file replaces the earlier kind. Any file may be missing, but only
    // text files may be unreadable or malformed.
    bool FileFault(AdapterConfig& a, const std::string& value, TextFault kind) {
        auto attr = ParseAttr(value);
        if (!attr) return Fail("unknown file '" + value + "'");
        if (kind != TextFault::Missing && !IsTextAttr(*attr))
            return Fail("only text files (isp_name, model_name, model_desc, pci_synopsis) can be unreadable "
                        "or malformed");
        a.fileFault[static_cast<size_t>(*attr)] = kind;
        return true;
    }

    bool AdapterKey(AdapterConfig& a, const std::string& key, const std::string& value) {
        // The stored family is always the canonical name, so aliases are resolved here.
        if (key == "family") {
            const FamilyInfo* f = FindFamily(value);
            if (!f)
                return Fail("unknown family '" + value +
                            "' (tanner/47xx, tanner-on-vesna, vesna/64xx/42xx, greta, r4r, m8)");
            a.family = f->name;
            a.flashSize = f->flashSize;
            // The family supplies the flash part only where none was given explicitly. Because
            // m_keys records keys before they run, an explicit flash_mfg wins whether it appears
            // before or after family.
            if (!m_keys.count("flash_mfg")) a.flashMfg = f->mfg;
            if (!m_keys.count("flash_did")) a.flashDid = f->did;
            return true;
        }
        if (key == "flash") return PathValue(key, value, a.flashPath);
        if (key == "trace") return PathValue(key, value, a.trace);
        if (key == "flash_mfg" || key == "flash_did") {
            auto v = ParseNumber(value, 16, key == "flash_mfg" ? 0xFF : 0xFFFF);
            if (!v) return Fail(key + " must be a hex number up to " + (key == "flash_mfg" ? "FF" : "FFFF"));
            if (key == "flash_mfg")
                a.flashMfg = static_cast<uint8_t>(*v);
            else
                a.flashDid = static_cast<uint16_t>(*v);
            return true;
        }
        // An explicit slot is flagged so that Finish does not replace it with the adapter's
        // position.
        if (key == "slt") {
            auto v = ParseNumber(value, 16, 0xFF);
            if (!v) return Fail("slt must be a hex number up to FF");
            a.slot = static_cast<uint8_t>(*v);
            m_adapterSlotGiven.back() = true;
            return true;
        }
        if (key == "fault_short_read") return ParseTrigger(value, a.shortRead);
        if (key == "fault_ctl_eio") return ParseTrigger(value, a.ctlEio);
        if (key == "fault_write_eio") return ParseTrigger(value, a.writeEio);
        // The value is a command digit and a trigger, e.g. "2 3", which fails the third write
        // command (kind 2) with EIO. The trigger is reset first, so a repeated line for the same
        // digit replaces the earlier one instead of merging with it.
        if (key == "fault_ctl_kind_eio") {
            std::istringstream words(value);
            std::string kind, when, extra;
            words >> kind >> when >> extra;
            if (kind.size() != 1 || kind[0] < '0' || kind[0] >= static_cast<char>('0' + kCtlKinds) ||
                when.empty() || !extra.empty())
                return Fail("fault_ctl_kind_eio takes a command digit (0-3) and a count");
            Trigger& t = a.ctlKindEio[static_cast<size_t>(kind[0] - '0')];
            t = Trigger{};
            return ParseTrigger(when, t);
        }
        // A plain count with no "all": power fails once that many commits have been stored.
        if (key == "fault_power_cut") {
            auto k = ParseNumber(value, 10, UINT_MAX);
            if (!k || *k == 0) return Fail("fault_power_cut needs a number of commits from 1");
            a.powerCut = static_cast<unsigned>(*k);
            return true;
        }
        // The order is the trigger first, then the offset. Without an offset flipOffset stays 0,
        // and an empty value fails in ParseTrigger.
        if (key == "fault_flip_bit") {
            std::istringstream words(value);
            std::string when, offset, extra;
            words >> when >> offset >> extra;
            if (!extra.empty()) return Fail("fault_flip_bit takes a count and an optional hex offset");
            if (!offset.empty()) {
                auto o = ParseNumber(offset, 16, kMaxFlipOffset);
                if (!o) return Fail("fault_flip_bit: the offset must be hex below 10000 (within a sector)");
                a.flipOffset = static_cast<uint32_t>(*o);
            }
            return ParseTrigger(when, a.flipBit);
        }
        // With no count the file is refused on every open. "optrom 2" refuses only the second
        // open.
        if (key == "fault_refuse_open") {
            std::istringstream words(value);
            std::string file, when, extra;
            words >> file >> when >> extra;
            auto attr = ParseAttr(file);
            if (!attr || !extra.empty())
                return Fail("fault_refuse_open takes a file name and an optional count");
            Trigger& t = a.refuseOpen[static_cast<size_t>(*attr)];
            t = Trigger{};
            return ParseTrigger(when.empty() ? "all" : when, t);
        }
        if (key == "fault_missing") return FileFault(a, value, TextFault::Missing);
        if (key == "fault_unreadable") return FileFault(a, value, TextFault::Unreadable);
        if (key == "fault_malformed") return FileFault(a, value, TextFault::Malformed);
        return Fail("unknown adapter key '" + key + "'");
    }

    // The numeric keys come from a table of member pointers giving each one's base and limit. prt
    // alone is decimal, up to 99.
    bool PortKey(PortFields& p, const std::string& key, const std::string& value) {
        struct NumKey {
            const char* name;
            std::optional<unsigned long> PortFields::*field;
            int base;
            unsigned long max;
        };
        static const NumKey numKeys[] = {
            {"isp", &PortFields::isp, 16, 0xFFFF},     {"prt", &PortFields::prt, 10, 99},
            {"slt", &PortFields::slt, 16, 0xFF},       {"fun", &PortFields::fun, 16, 0xFF},
            {"vid", &PortFields::vid, 16, 0xFFFF},     {"did", &PortFields::did, 16, 0xFFFF},
            {"ssvid", &PortFields::ssvid, 16, 0xFFFF}, {"ssdid", &PortFields::ssdid, 16, 0xFFFF},
            {"rev", &PortFields::rev, 16, 0xFF},
        };
        for (const auto& k : numKeys) {
            if (key != k.name) continue;
            auto v = ParseNumber(value, k.base, k.max);
            if (!v) {
                char limit[32];
                // Builds the limit text from the table, e.g. "hex number up to FFFF" for vid.
                snprintf(limit, sizeof limit,
                         k.base == 16 ? "hex number up to %lX" : "decimal number up to %lu", k.max);
                return Fail(key + " must be a " + limit);
            }
            p.*k.field = v;
            return true;
        }
        if (key == "isp_name" || key == "model_name" || key == "model_desc" || key == "pci_synopsis") {
            p.texts[key] = value;
            return true;
        }
        return Fail("unknown port key '" + key + "'");
    }

    bool Finish() {
        m_line = 0;
        std::set<std::string> flashes;
        for (size_t i = 0; i < m_cfg.adapters.size(); i++) {
            AdapterConfig& a = m_cfg.adapters[i];
            m_line = m_adapterLines[i];
            if (a.family.empty()) return Fail("adapter '" + a.name + "' has no family");
            if (a.flashPath.empty()) return Fail("adapter '" + a.name + "' has no flash file");
            // Adapters are compared by resolved path text, so two spellings of the same relative
            // path clash once normalised.
            if (!flashes.insert(a.flashPath).second)
                return Fail("adapter '" + a.name + "' uses the flash file of another adapter");
            // Without an slt of its own each card sits in a slot of its own: its position.
            if (!m_adapterSlotGiven[i]) a.slot = static_cast<uint8_t>(i);
        }
        if (m_cfg.ports.empty()) {
            m_line = 0;
            return Fail("no [port] section");
        }
        std::vector<unsigned> portsSoFar(m_cfg.adapters.size(), 0);
        for (size_t i = 0; i < m_cfg.ports.size(); i++) {
            PortConfig& port = m_cfg.ports[i];
            PortFields& f = m_fields[i];
            const AdapterConfig& a = m_cfg.adapters[port.adapter];
            m_line = f.line;
            // A port's position is its index among its own adapter's ports in file order, and it
            // is the default prt. The second port under an adapter gets prt 1, and fun follows prt
            // unless given.
            unsigned position = portsSoFar[port.adapter]++;
            bool explicitIsp = f.texts.count("isp_name"), explicitSyn = f.texts.count("pci_synopsis");
            // A did is needed unless both isp_name and pci_synopsis are given, since those are the
            // only texts derived from it.
            if (!f.did && (!explicitIsp || !explicitSyn))
                return Fail("port of host " + std::to_string(port.host) + " has no did");
            unsigned long did = f.did.value_or(0);
            unsigned long prt = f.prt.value_or(position);
            unsigned long vid = f.vid.value_or(kVeltroPciVendorId);
            char buf[160];
            // The default ISP name is the isp field, or else the did, as four hex digits. A did of
            // 2532 with no isp gives "ISP2532".
            snprintf(buf, sizeof buf, "ISP%04lX", f.isp.value_or(did));
            port.ispName = explicitIsp ? f.texts["isp_name"] : buf;
            // The defaults are: slot from the adapter, fun equal to prt, ssvid equal to vid, ssdid
            // 0 and rev 1. The part comes from the adapter's flash_mfg and flash_did.
            snprintf(
                buf, sizeof buf,
                "prt:%02lu slt:%02lX fun:%02lX id(%04lX,%04lX) ssid(%04lX,%04lX) rev:%02lX part(%02X,%04X)",
                prt, f.slt.value_or(a.slot), f.fun.value_or(prt), vid, did, f.ssvid.value_or(vid),
                f.ssdid.value_or(0), f.rev.value_or(1), a.flashMfg, a.flashDid);
            port.pciSynopsis = explicitSyn ? f.texts["pci_synopsis"] : buf;
            // operator[] yields an empty string for an absent key, so these texts default to
            // empty.
            port.modelName = f.texts["model_name"];
            port.modelDesc = f.texts["model_desc"];
        }
        return true;
    }

    std::string m_baseDir;
    Config& m_cfg;
    Where m_where = Where::Top;
    int m_line = 0, m_errorLine = 0;
    std::string m_error;
    std::set<std::string> m_keys; // keys of the current section
    // The header line of each adapter, so that Finish can report its errors there.
    std::vector<int> m_adapterLines;
    std::vector<bool> m_adapterSlotGiven;
    std::vector<PortFields> m_fields;
};

} // namespace

// The argument must be one of the six real attributes; Attr::Count would index past the array.
const char* AttrName(Attr a) {
    return s_attrNames[static_cast<size_t>(a)];
}

bool IsTextAttr(Attr a) {
    // Every attribute except the two optrom files counts as a text file.
    return a != Attr::Optrom && a != Attr::OptromCtl;
}

// Accepts aliases too, because it uses the same lookup as the family key.
uint32_t FamilyFlashSize(const std::string& family) {
    const FamilyInfo* f = FindFamily(family);
    return f ? f->flashSize : 0;
}

bool ParseConfig(const std::string& text, const std::string& baseDir, Config& cfg, std::string& error) {
    // Clears cfg first so that nothing from an earlier parse survives.
    cfg = Config{};
    return Parser(baseDir, cfg).Run(text, error);
}

bool LoadConfig(const std::string& path, Config& cfg, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open: " + strerror(errno);
        return false;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    std::error_code ec;
    // The base folder is the absolute folder of the file, so relative paths inside it do not
    // depend on the working directory.
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    std::string base = abs.parent_path().string();
    if (!ParseConfig(ss.str(), base, cfg, error)) {
        // The result is "PATH:LINE: message", because ParseConfig's error starts with the line
        // number.
        error = path + ":" + error;
        return false;
    }
    return true;
}

} // namespace sim
