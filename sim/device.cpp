/*
 * Emulates the per-host files through which a tool reads and writes an adapter's flash. There are
 * text identity files, an optrom data file the size of the flash, and an optrom_ctl file that
 * takes "K:START:SIZE" commands. Each Port runs a window state machine: 1 opens a read window; 2
 * opens a sector-aligned write window whose bytes collect in a buffer until 3 commits them to the
 * flash file; 0 returns to idle. The ports of one card share an AdapterState holding its flash,
 * trace, counters and power state under one mutex. The injected faults fire from the configured
 * Triggers against those counters.
 */
#include "sim/device.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sim {

namespace {

// One erase sector. Write windows and new flash files are built from whole sectors of this size.
constexpr uint32_t kSector = 0x10000;

// Control texts in the trace: printable characters as they are, anything else as \xHH, so that a
// trace line never breaks and a malformed command stays visible.
std::string Escape(const std::string& s) {
    // An empty command is shown as "" so that the trace line still has a visible field.
    if (s.empty()) return "\"\"";
    std::string out;
    for (unsigned char c : s) {
        // Space and backslash are escaped as well, so a traced command is always one word; "1 0"
        // appears as 1\x200.
        if (c > 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// Drops any run of trailing NUL and newline characters, such as the newline echo adds.
std::string StripCommandEnd(std::string s) {
    while (!s.empty() && (s.back() == '\0' || s.back() == '\n'))
        s.pop_back();
    return s;
}

bool ParseHex(const std::string& s, uint32_t& value) {
    // At most 8 digits, so the value always fits in 32 bits. There is no 0x prefix and no sign.
    if (s.empty() || s.size() > 8) return false;
    value = 0;
    for (char c : s) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        if (d < 0) return false;
        value = value * 16 + static_cast<uint32_t>(d);
    }
    return true;
}

} // namespace

Trace::~Trace() {
    if (m_fd >= 0) close(m_fd);
}

bool Trace::Open(const std::string& path, std::string& error) {
    // O_TRUNC gives each run a fresh trace, and O_APPEND puts every line at the end even when the
    // file is also opened elsewhere.
    m_fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        error = "cannot create trace file " + path + ": " + strerror(errno);
        return false;
    }
    return true;
}

void Trace::Line(int host, const std::string& text) {
    if (m_fd < 0) return;
    // Each line is prefixed with "hostN ", so a trace shared by several ports still shows which
    // port spoke.
    std::string line = "host" + std::to_string(host) + " " + text + "\n";
    ssize_t written = write(m_fd, line.data(), line.size());
    (void)written; // a trace that cannot be written does not change the device's answers
}

FlashFile::~FlashFile() {
    if (m_fd >= 0) close(m_fd);
}

// An existing file is used as it is, but its size must equal the family's flash size exactly.
bool FlashFile::Open(const std::string& path, uint32_t size, std::string& error) {
    m_size = size;
    m_fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0 && errno == ENOENT) {
        // A new flash is erased: build it under a temporary name so a half-made file never remains.
        std::string tmp = path + ".new";
        int fd = open(tmp.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = "cannot create flash file " + path + ": " + strerror(errno);
            return false;
        }
        std::vector<char> erased(kSector, static_cast<char>(0xFF));
        bool ok = true;
        // Fills whole sectors of 0xFF, the erased state. This assumes size is a multiple of
        // kSector, which holds for every family size in the configuration table.
        for (uint32_t off = 0; ok && off < size; off += kSector)
            ok = pwrite(fd, erased.data(), kSector, off) == static_cast<ssize_t>(kSector);
        if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
            error = "cannot create flash file " + path + ": " + strerror(errno);
            close(fd);
            unlink(tmp.c_str());
            return false;
        }
        // The descriptor opened under the temporary name still refers to the file after the
        // rename.
        m_fd = fd;
    }
    if (m_fd < 0) {
        error = "cannot open flash file " + path + ": " + strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(m_fd, &st) != 0 || static_cast<uint64_t>(st.st_size) != size) {
        char buf[64];
        snprintf(buf, sizeof buf, "%lld bytes, the family's flash has %u", static_cast<long long>(st.st_size),
                 size);
        error = "flash file " + path + " has " + buf;
        return false;
    }
    return true;
}

bool FlashFile::Read(char* dest, uint32_t offset, uint32_t size) const {
    // Succeeds only if the whole count was transferred; a short pread counts as failure.
    return pread(m_fd, dest, size, offset) == static_cast<ssize_t>(size);
}

bool FlashFile::Write(const char* src, uint32_t offset, uint32_t size) {
    return pwrite(m_fd, src, size, offset) == static_cast<ssize_t>(size);
}

// Accepts "K:START:SIZE" with K from 0 to 3 and both numbers in hex, e.g. "1:20000:1000" gives cmd
// 1, start 0x20000, size 0x1000. A third colon makes the size field fail ParseHex.
bool ParseControl(const std::string& text, unsigned& cmd, uint32_t& start, uint32_t& size) {
    std::string s = StripCommandEnd(text);
    size_t c1 = s.find(':');
    size_t c2 = c1 == std::string::npos ? c1 : s.find(':', c1 + 1);
    if (c1 != 1 || c2 == std::string::npos || s[0] < '0' || s[0] > '3') return false;
    cmd = static_cast<unsigned>(s[0] - '0');
    return ParseHex(s.substr(c1 + 1, c2 - c1 - 1), start) && ParseHex(s.substr(c2 + 1), size);
}

Port::Port(const PortConfig& cfg, AdapterState& adapter, Trace& trace, PowerCutHandler onPowerCut)
    : m_cfg(cfg), m_adapter(adapter), m_trace(trace), m_onPowerCut(std::move(onPowerCut)) {}

// A file is absent only under the Missing fault; every other fault leaves it present.
bool Port::Exists(Attr a) const {
    return m_adapter.cfg.fileFault[static_cast<size_t>(a)] != TextFault::Missing;
}

// The text files' contents, one line each ending in "\n". Under the Malformed fault they become
// deliberately damaged versions.
std::string Port::Text(Attr a) const {
    TextFault fault = m_adapter.cfg.fileFault[static_cast<size_t>(a)];
    switch (a) {
    case Attr::IspName:
        return fault == TextFault::Malformed ? "ISP?\n" : m_cfg.ispName + "\n";
    case Attr::PciSynopsis:
        if (fault == TextFault::Malformed) {
            // The identity up to the ids, without the subsystem ids, revision and flash part.
            size_t cut = m_cfg.pciSynopsis.find(" ssid(");
            return m_cfg.pciSynopsis.substr(0,
                                            cut == std::string::npos ? m_cfg.pciSynopsis.size() / 2 : cut) +
                   "\n";
        }
        return m_cfg.pciSynopsis + "\n";
    case Attr::ModelName:
        return fault == TextFault::Malformed ? "" : m_cfg.modelName + "\n";
    case Attr::ModelDesc:
        return fault == TextFault::Malformed ? "" : m_cfg.modelDesc + "\n";
    default:
        return "";
    }
}

// Text sizes come from Text itself, so they match what ReadText delivers, faults included.
uint64_t Port::Size(Attr a) const {
    if (a == Attr::Optrom) return m_adapter.flash.Size();
    if (a == Attr::OptromCtl) return 0;
    return Text(a).size();
}

int Port::Open(Attr a, bool read, bool write) {
    std::lock_guard<std::mutex> guard(m_adapter.lock);
    if (m_adapter.powerLost) return -EIO;
    size_t i = static_cast<size_t>(a);
    // Each open attempt on the file counts, even one refused later for its access mode, so a count
    // k refers to the k-th open overall.
    if (m_adapter.cfg.refuseOpen[i].Fires(++m_adapter.opens[i])) {
        TraceLine("open %s EACCES", AttrName(a));
        return -EACCES;
    }
    // optrom_ctl is write-only and the text files are read-only; optrom accepts both.
    if ((a == Attr::OptromCtl && read) || (IsTextAttr(a) && write)) return -EACCES;
    return 0;
}

int Port::ReadText(Attr a, uint64_t offset, size_t size, std::string& out) const {
    // The lock guards only the power flag; the text comes from configuration, which does not
    // change.
    std::unique_lock<std::mutex> guard(m_adapter.lock);
    bool powerLost = m_adapter.powerLost;
    guard.unlock();
    if (powerLost || m_adapter.cfg.fileFault[static_cast<size_t>(a)] == TextFault::Unreadable) return -EIO;
    std::string text = Text(a);
    // An offset at or past the end yields an empty string, which signals end of file.
    out = offset < text.size() ? text.substr(offset, size) : "";
    return 0;
}

void Port::TraceLine(const char* fmt, ...) {
    // Formatting is skipped when neither the global trace nor the card's trace is open.
    if (!m_trace.IsOpen() && !m_adapter.trace.IsOpen()) return;
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    // The first pass measures the length and the second fills the string. The copy of the va_list
    // is needed because the first pass consumes ap.
    int len = vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(len > 0 ? static_cast<size_t>(len) : 0, '\0');
    vsnprintf(text.data(), text.size() + 1, fmt, again);
    va_end(again);
    m_trace.Line(Host(), text);
    m_adapter.trace.Line(Host(), text);
}

int Port::Refuse(const std::string& text, int err) {
    TraceLine("ctl %s %s", Escape(text).c_str(), err == EIO ? "EIO" : "EINVAL");
    return -err;
}

// Counters are counted before any check so that fault counts follow the raw command stream. The
// order of checks is: power loss and EIO faults, then syntax (EINVAL), then the state rules of
// each command.
int Port::Control(const char* data, size_t size, pid_t requester) {
    std::lock_guard<std::mutex> guard(m_adapter.lock);
    std::string text = StripCommandEnd(std::string(data, size));
    // The kind counter increases even for a command that turns out malformed or is refused.
    bool kindFault = false; // every command counts for its kind, whatever else befalls it
    if (!text.empty() && text[0] >= '0' && text[0] < static_cast<char>('0' + kCtlKinds)) {
        const size_t kind = static_cast<size_t>(text[0] - '0');
        kindFault = m_adapter.cfg.ctlKindEio[kind].Fires(++m_adapter.ctlKinds[kind]);
    }
    if (m_adapter.powerLost || m_adapter.cfg.ctlEio.Fires(++m_adapter.ctlWrites) || kindFault)
        return Refuse(text, EIO);
    unsigned cmd = 0;
    uint32_t start = 0, len = 0;
    if (!ParseControl(text, cmd, start, len)) return Refuse(text, EINVAL);
    uint64_t end = static_cast<uint64_t>(start) + len;
    switch (cmd) {
    // "0:0:0" is the only valid form of this command.
    case 0: // back to idle from any state; an uncommitted write window is dropped
        if (start || len) return Refuse(text, EINVAL);
        m_state = State::Idle;
        m_written.clear();
        break;
    case 1:
        // Reads start only from Idle; after a commit, command 0 must come first. The window must
        // lie inside the flash.
        if (m_state != State::Idle || len == 0 || end > m_adapter.flash.Size()) return Refuse(text, EINVAL);
        m_state = State::Reading;
        m_start = start;
        m_size = len;
        // A short read window makes only half its bytes readable: a window of 0x1000 ends at
        // 0x800, and reads beyond that return end of file.
        m_readable = m_adapter.cfg.shortRead.Fires(++m_adapter.readWindows) ? len / 2 : len;
        break;
    case 2:
        // Write windows must start and end on sector boundaries. The EIO fault is decided once per
        // window, when it opens.
        if (m_state != State::Idle || len == 0 || start % kSector || len % kSector ||
            end > m_adapter.flash.Size())
            return Refuse(text, EINVAL);
        m_state = State::Writing;
        m_start = start;
        m_size = len;
        m_writeFails = m_adapter.cfg.writeEio.Fires(++m_adapter.writeWindows);
        // The buffer only grows and is reused by later windows; m_written tracks which of its
        // bytes this window has filled.
        if (len > m_capacity) {
            m_data.reset(new char[len]);
            m_capacity = len;
        }
        m_written.clear();
        break;
    case 3:
        // A commit needs an open write window that is fully written.
        if (start || len || m_state != State::Writing || !AllWritten()) return Refuse(text, EINVAL);
        // The commit count includes a commit whose flash write then fails.
        const unsigned commit = ++m_adapter.commits;
        // a cell that keeps the wrong bit: the commit succeeds, the flash holds other data
        if (m_adapter.cfg.flipBit.Fires(commit)) m_data[m_adapter.cfg.flipOffset] ^= 1;
        if (!m_adapter.flash.Write(m_data.get(), m_start, m_size)) return Refuse(text, EIO);
        m_state = State::Committed;
        TraceLine("ctl %s", text.c_str());
        // The power cut comes after the data is stored, yet the command reports EIO. From then on
        // every operation on every port of the card fails with EIO.
        if (m_adapter.cfg.powerCut && commit == m_adapter.cfg.powerCut) {
            m_adapter.powerLost = true;
            TraceLine("power-cut");
            if (m_onPowerCut) m_onPowerCut(requester);
            return -EIO;
        }
        return 0;
    }
    TraceLine("ctl %s", text.c_str());
    return 0;
}

ssize_t Port::ReadData(char* dest, size_t size, uint64_t offset) {
    std::lock_guard<std::mutex> guard(m_adapter.lock);
    if (m_adapter.powerLost) return -EIO;
    // The offset is relative to the window. Outside a read window, or past its readable part, a
    // read returns 0, meaning end of file.
    if (m_state != State::Reading || offset >= m_readable) return 0;
    // Clamps the read to the readable rest, so a large read near the end returns fewer bytes.
    uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(size, m_readable - offset));
    if (!m_adapter.flash.Read(dest, m_start + static_cast<uint32_t>(offset), n)) return -EIO;
    TraceLine("read %X %X", m_start + static_cast<uint32_t>(offset), n);
    return n;
}

ssize_t Port::WriteData(const char* src, size_t size, uint64_t offset) {
    std::lock_guard<std::mutex> guard(m_adapter.lock);
    if (m_adapter.powerLost) return -EIO;
    // The offset counts from the window start, and the data must fit inside the window.
    bool inWindow = m_state == State::Writing && offset + size <= m_size;
    // The trace shows the flash address during a write window, and the raw file offset otherwise.
    uint64_t shown = m_state == State::Writing ? m_start + offset : offset;
    if (!inWindow || m_writeFails) {
        TraceLine("write %llX %zX %s", static_cast<unsigned long long>(shown), size,
                  inWindow ? "EIO" : "EINVAL");
        return inWindow ? -EIO : -EINVAL;
    }
    memcpy(m_data.get() + offset, src, size);
    MarkWritten(static_cast<uint32_t>(offset), static_cast<uint32_t>(offset + size));
    TraceLine("write %llX %zX", static_cast<unsigned long long>(shown), size);
    return static_cast<ssize_t>(size);
}

// m_written is a sorted list of disjoint half-open ranges. For example, with {0,100} and {200,300}
// present, adding [100,200) touches both, and they merge into {0,300}.
void Port::MarkWritten(uint32_t begin, uint32_t end) {
    if (begin == end) return;
    // The first part that ends at or after begin; every part from there that starts at or before
    // end touches or overlaps the new one and is merged into it.
    auto first = std::lower_bound(
        m_written.begin(), m_written.end(), begin,
        [](const std::pair<uint32_t, uint32_t>& part, uint32_t b) { return part.second < b; });
    auto last = first;
    while (last != m_written.end() && last->first <= end) {
        begin = std::min(begin, last->first);
        end = std::max(end, last->second);
        ++last;
    }
    first = m_written.erase(first, last);
    m_written.insert(first, {begin, end});
}

// Adapter states live behind unique_ptr so that the references Ports keep stay valid while the
// vector grows. Ports are made only after every adapter is open. The first failure returns at
// once.
bool Emulator::Open(const Config& cfg, std::string& error) {
    m_cfg = cfg;
    if (!m_cfg.trace.empty() && !m_trace.Open(m_cfg.trace, error)) return false;
    for (const auto& a : m_cfg.adapters) {
        m_adapters.push_back(std::make_unique<AdapterState>(a));
        if (!m_adapters.back()->flash.Open(a.flashPath, a.flashSize, error)) return false;
        if (!a.trace.empty() && !m_adapters.back()->trace.Open(a.trace, error)) return false;
    }
    for (const auto& p : m_cfg.ports)
        m_ports.emplace_back(p, *m_adapters[p.adapter], m_trace, [this](pid_t requester) {
            if (m_onPowerCut) m_onPowerCut(requester);
        });
    return true;
}

} // namespace sim
