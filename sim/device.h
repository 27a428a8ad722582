// The emulated driver side of each host: its text files, the flash data window and the control
// file's state machine, the shared flash of an adapter, injected faults and the trace.
// Nothing here knows about FUSE; every operation returns 0 / a byte count or a negative errno.
#pragma once

#include "sim/config.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace sim {

// One line per protocol event. Each line is one write(2) to a file opened for appending, so that a
// killed run keeps what happened and lines written by several threads never mix or wait for a lock.
class Trace {
public:
    Trace() = default;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    ~Trace();
    bool Open(const std::string& path, std::string& error);
    bool IsOpen() const { return m_fd >= 0; }
    // Writes "host<N> <text>" and a line end.
    void Line(int host, const std::string& text);

private:
    int m_fd = -1;
};

// The backing file of one adapter's flash; created erased (all 0xFF) when missing.
class FlashFile {
public:
    ~FlashFile();
    bool Open(const std::string& path, uint32_t size, std::string& error);
    uint32_t Size() const { return m_size; }
    bool Read(char* dest, uint32_t offset, uint32_t size) const;
    bool Write(const char* src, uint32_t offset, uint32_t size);

private:
    int m_fd = -1;
    uint32_t m_size = 0;
};

// What the ports of one adapter share: the flash, the fault counters and the card's own trace.
// The lock serialises the requests of the card's ports (their protocol state, the counters, the
// flash); requests to other cards go on meanwhile.
struct AdapterState {
    explicit AdapterState(const AdapterConfig& c) : cfg(c) {}
    const AdapterConfig& cfg;
    FlashFile flash;
    Trace trace;
    std::mutex lock;
    unsigned readWindows = 0, writeWindows = 0, ctlWrites = 0, commits = 0;
    unsigned opens[kAttrCount] = {};
    unsigned ctlKinds[kCtlKinds] = {}; // control commands of each kind
    bool powerLost = false;
};

class Port {
public:
    // onPowerCut gets the process that issued the commit after which the power failed.
    using PowerCutHandler = std::function<void(pid_t)>;
    Port(const PortConfig& cfg, AdapterState& adapter, Trace& trace, PowerCutHandler onPowerCut);

    int Host() const { return m_cfg.host; }
    bool Exists(Attr a) const;
    uint64_t Size(Attr a) const;

    int Open(Attr a, bool read, bool write);
    // Text files: the bytes of the file at [offset, offset+size).
    int ReadText(Attr a, uint64_t offset, size_t size, std::string& out) const;
    // requester: the process that wrote the command (0 when unknown).
    int Control(const char* data, size_t size, pid_t requester = 0);
    ssize_t ReadData(char* dest, size_t size, uint64_t offset);
    ssize_t WriteData(const char* src, size_t size, uint64_t offset);

private:
    enum class State { Idle, Reading, Writing, Committed };
    std::string Text(Attr a) const;
    int Refuse(const std::string& text, int err);
    // A trace line to the run's trace and to the card's.
    void TraceLine(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    const PortConfig& m_cfg;
    AdapterState& m_adapter;
    Trace& m_trace;
    PowerCutHandler m_onPowerCut;
    State m_state = State::Idle;
    uint32_t m_start = 0, m_size = 0; // the current window
    uint32_t m_readable = 0;          // bytes a read window delivers (less with a short-read fault)
    bool m_writeFails = false;        // the current write window has the write fault
    // The data of a write window: kept between windows, so that a window costs no allocation and
    // no filling; only the bytes written into it are ever read back, since a commit needs them all.
    std::unique_ptr<char[]> m_data;
    uint32_t m_capacity = 0;
    // The parts of the window written so far: sorted, disjoint, not touching ([begin, end) pairs).
    std::vector<std::pair<uint32_t, uint32_t>> m_written;
    void MarkWritten(uint32_t begin, uint32_t end);
    bool AllWritten() const { return m_written.size() == 1 && m_written[0] == std::make_pair(0u, m_size); }
};

// All adapters and ports of a configuration. Port operations may be called from several threads:
// each takes its adapter's lock.
class Emulator {
public:
    bool Open(const Config& cfg, std::string& error);
    void SetPowerCutHandler(Port::PowerCutHandler handler) { m_onPowerCut = std::move(handler); }
    std::vector<Port>& Ports() { return m_ports; }

private:
    Config m_cfg;
    Trace m_trace;
    std::vector<std::unique_ptr<AdapterState>> m_adapters;
    std::vector<Port> m_ports;
    Port::PowerCutHandler m_onPowerCut;
};

// Parses a control command "C:START:SIZE" (C a digit, hex numbers without prefix, trailing NULs and
// line ends allowed). Returns false when malformed.
bool ParseControl(const std::string& text, unsigned& cmd, uint32_t& start, uint32_t& size);

} // namespace sim
