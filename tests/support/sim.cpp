/*
 * Builds the emulator configuration for end-to-end tests and runs programs under it. SimAdapter
 * collects one card's family, flash file, slot, faults and ports and renders them as a config
 * section. Sim owns the scratch folder and a deque of adapters, so references returned by
 * AddAdapter, AddTanner and AddVesna stay valid as more cards are added. Every Run writes sim.conf
 * from all adapters, then starts tarnsim run with that file and the command in the scratch folder.
 * Flash files are read and written directly between runs.
 */
#include "support/sim.h"

#include "base/vendor_ids.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Flash size in bytes per family: 8 MiB for r4r, 2 MiB for m8, and 16 MiB for every other name.
uint32_t FamilySize(const std::string& family) {
    if (family == "r4r") return 0x800000;
    if (family == "m8") return 0x200000;
    return 0x1000000;
}

std::string Hex(unsigned v, int width) {
    char buf[16];
    // Upper-case hex, zero padded to width: Hex(0x4B01, 4) is 4B01 and Hex(5, 2) is 05.
    snprintf(buf, sizeof buf, "%0*X", width, v);
    return buf;
}

} // namespace

SimAdapter::SimAdapter(std::string name, std::string family, std::string flashPath)
    : m_name(std::move(name)), m_family(std::move(family)), m_flashPath(std::move(flashPath)) {}

SimPort& SimAdapter::AddPort(int host, uint16_t did) {
    m_ports.emplace_back();
    m_ports.back().host = host;
    m_ports.back().did = did;
    return m_ports.back();
}

SimAdapter& SimAdapter::Fault(const std::string& name, const std::string& value) {
    m_faults.emplace_back("fault_" + name, value);
    return *this;
}

SimAdapter& SimAdapter::FlashPart(uint8_t mfg, uint16_t did) {
    m_part = std::make_pair(mfg, did);
    return *this;
}

SimAdapter& SimAdapter::OwnTrace() {
    // Swaps the flash file's extension, so a flash path ending in card0.bin gives card0.trace
    // beside it.
    m_tracePath = m_flashPath.substr(0, m_flashPath.rfind('.')) + ".trace";
    return *this;
}

std::vector<std::string> SimAdapter::Trace() const {
    std::ifstream in(m_tracePath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

uint32_t SimAdapter::FlashSize() const {
    return FamilySize(m_family);
}

void SimAdapter::EnsureFlash() const {
    // An existing file is left as it is, whatever its size; only a missing file is created, filled
    // with 0xFF bytes.
    if (access(m_flashPath.c_str(), F_OK) == 0) return;
    std::string erased(FlashSize(), '\xFF');
    FILE* f = fopen(m_flashPath.c_str(), "wb");
    if (!f || fwrite(erased.data(), 1, erased.size(), f) != erased.size() || fclose(f) != 0)
        throw std::runtime_error("cannot create flash file " + m_flashPath);
}

std::string SimAdapter::ReadFlash(uint32_t offset, uint32_t size) const {
    EnsureFlash();
    int fd = open(m_flashPath.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes(size, '\0');
    ssize_t got = fd < 0 ? -1 : pread(fd, bytes.data(), size, offset);
    if (fd >= 0) close(fd);
    // A short read, such as a range past the end of the file, throws rather than returning fewer
    // bytes.
    if (got != static_cast<ssize_t>(size)) throw std::runtime_error("cannot read flash file " + m_flashPath);
    return bytes;
}

void SimAdapter::WriteFlash(uint32_t offset, const std::string& bytes) const {
    EnsureFlash();
    // The sum is taken in 64 bits so that an offset near the top of the 32-bit range cannot wrap
    // around the check.
    if (static_cast<uint64_t>(offset) + bytes.size() > FlashSize())
        throw std::runtime_error("WriteFlash beyond the flash size");
    int fd = open(m_flashPath.c_str(), O_WRONLY | O_CLOEXEC);
    ssize_t put = fd < 0 ? -1 : pwrite(fd, bytes.data(), bytes.size(), offset);
    if (fd >= 0) close(fd);
    if (put != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("cannot write flash file " + m_flashPath);
}

std::string SimAdapter::ConfigText() const {
    // Adapter keys come first, then one port section per port. Each adapter's text ends with a
    // blank line, which keeps consecutive adapters' sections apart.
    std::string t = "[adapter " + m_name + "]\nfamily = " + m_family + "\nflash = " + m_flashPath + "\n";
    if (m_slot) t += "slt = " + Hex(static_cast<unsigned>(*m_slot), 2) + "\n";
    if (m_part)
        t += "flash_mfg = " + Hex(m_part->first, 2) + "\nflash_did = " + Hex(m_part->second, 4) + "\n";
    if (!m_tracePath.empty()) t += "trace = " + m_tracePath + "\n";
    for (const auto& [key, value] : m_faults)
        t += key + " = " + value + "\n";
    for (const auto& p : m_ports) {
        t += "\n[port " + std::to_string(p.host) + "]\ndid = " + Hex(p.did, 4) + "\n";
        // Writes a key only when its optional is set. prt prints in decimal and the rest in hex,
        // so a port with prt 1 and fun 1 yields prt = 1 and fun = 01.
        auto num = [&t](const char* key, const auto& v, bool hex, int width) {
            if (v)
                t += std::string(key) + " = " +
                     (hex ? Hex(static_cast<unsigned>(*v), width) : std::to_string(*v)) + "\n";
        };
        num("isp", p.isp, true, 4);
        num("prt", p.prt, false, 0);
        num("slt", p.slt, true, 2);
        num("fun", p.fun, true, 2);
        num("rev", p.rev, true, 2);
        num("vid", p.vid, true, 4);
        num("ssvid", p.ssvid, true, 4);
        num("ssdid", p.ssdid, true, 4);
        if (!p.modelName.empty()) t += "model_name = " + p.modelName + "\n";
        if (!p.modelDesc.empty()) t += "model_desc = " + p.modelDesc + "\n";
        if (p.ispName) t += "isp_name = " + *p.ispName + "\n";
        if (p.pciSynopsis) t += "pci_synopsis = " + *p.pciSynopsis + "\n";
    }
    return t + "\n";
}

Sim::Sim() = default;

bool Sim::Available() const {
    return TarnsimBinary()[0] != '\0';
}

SimAdapter& Sim::AddAdapter(const std::string& family) {
    // Names count adapters from 0, so the third card is card2, with flash file card2.bin in the
    // scratch folder.
    std::string name = "card" + std::to_string(m_adapters.size());
    m_adapters.emplace_back(name, family, m_dir.File(name + ".bin"));
    return m_adapters.back();
}

// Callers call this after AddAdapter, so size() - 1 counts the cards added before this one: the
// second Tanner gets 0x03 + 0x10 = 0x13.
int Sim::CardSlot(int first) const {
    // The n-th card of the bench (from 0) sits in slot first + 0x10 n: one card per slot.
    return first + 0x10 * static_cast<int>(m_adapters.size() - 1);
}

SimAdapter& Sim::AddTanner(int firstHost, int ports, uint16_t did) {
    SimAdapter& a = AddAdapter("tanner");
    a.Slot(CardSlot(0x03));
    // Port i gets port and function number i, and the model name embeds the device id in hex.
    for (int i = 0; i < ports; i++) {
        SimPort& p = a.AddPort(firstHost + i, did);
        p.prt = i;
        p.fun = i;
        p.ssdid = 0x0100;
        p.modelName = "VT" + Hex(did, 4) + "-Q";
        p.modelDesc = "Veltro quad-port 32Gb Fibre Channel adapter";
    }
    return a;
}

SimAdapter& Sim::AddVesna(int firstHost) {
    SimAdapter& a = AddAdapter("vesna");
    a.Slot(CardSlot(0x05));
    // Uses the first entries of the FC and FCoE id tables, two functions each, in that order.
    const uint16_t dids[] = {vesna_fc_dids[0], vesna_fc_dids[0], vesna_fcoe_dids[0], vesna_fcoe_dids[0]};
    for (int i = 0; i < 4; i++) {
        SimPort& p = a.AddPort(firstHost + i, dids[i]);
        p.prt = i;
        p.fun = i;
        p.ssdid = 0x0200;
        p.modelName = "VC6402-D";
        p.modelDesc = "Veltro dual-port 25Gb converged network adapter";
    }
    return a;
}

std::string Sim::WriteConfig() const {
    std::string text = "# written by the test bench\ntrace = " + TracePath() + "\n\n";
    for (const auto& a : m_adapters)
        text += a.ConfigText();
    m_dir.Write("sim.conf", text);
    return text;
}

RunResult Sim::Run(const std::vector<std::string>& argv, const std::string& input) {
    if (!Available()) throw std::runtime_error("tarnsim is not built");
    WriteConfig();
    // The command follows --, after the configuration path.
    std::vector<std::string> full{TarnsimBinary(), "run", ConfigPath(), "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return RunProgram(full, m_dir.path(), input);
}

RunResult Sim::Tarn(const std::vector<std::string>& args, const std::string& input) {
    std::vector<std::string> argv{TarnBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, input);
}

std::vector<std::string> Sim::Trace() const {
    return Lines(m_dir.Read("trace.log"));
}

std::vector<std::string> Sim::Trace(int host) const {
    // The trailing space keeps host1 from matching lines of host10; a line host0 ctl 0:0:0 comes
    // back as ctl 0:0:0.
    std::string prefix = "host" + std::to_string(host) + " ";
    std::vector<std::string> out;
    for (const auto& line : Trace())
        if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
    return out;
}

std::string SysfsPath(int host, const std::string& file) {
    return "/sys/class/scsi_host/host" + std::to_string(host) + "/" + file;
}
