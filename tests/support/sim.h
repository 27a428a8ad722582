// End-to-end test bench: emulated adapters (tarnsim) in a scratch folder.
//
//   Sim sim;
//   SimAdapter& card = sim.AddTanner();            // one 47xx card, hosts 0..3, ports 0..3
//   card.WriteFlash(0x10000, bytes);               // prepare the flash before the run
//   card.Fault("short_read", "2");                 // fault keys of sim/README.md, without "fault_"
//   RunResult r = sim.Tarn({"0", "/TNR", "/LST"}); // tarn under `tarnsim run`, cwd = the scratch folder
//   std::string flash = card.ReadFlash(0, 0x1000); // bytes of the flash file after the run
//   std::vector<std::string> t = sim.Trace(0);     // protocol lines of host0, e.g. "ctl 0:0:0", "read 0
//   10000"
//   card.OwnTrace(); ... card.Trace();              // the card's own trace, "hostN ..." lines
//
// Every run rewrites the configuration from the builder and truncates the trace. Flash files stay
// between runs of one Sim; each Sim has its own folder, so tests run in parallel.
#pragma once

#include "base/vendor_ids.h"
#include "support/run.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One SCSI host of an adapter. Unset fields take the emulator's defaults (sim/README.md).
struct SimPort {
    int host = 0;
    uint16_t did = 0;
    std::optional<uint16_t> isp; // id in isp_name; default did
    std::optional<int> prt, slt, fun, rev;
    std::optional<uint16_t> vid, ssvid, ssdid;
    std::string modelName, modelDesc;
    std::optional<std::string> ispName, pciSynopsis; // exact first lines, replacing the generated ones
};

class SimAdapter {
public:
    SimAdapter(std::string name, std::string family, std::string flashPath);

    // Adds a host; fields can be changed through the returned reference until the next AddPort.
    SimPort& AddPort(int host, uint16_t did);
    // A fault of the adapter: name without the "fault_" prefix ("short_read", "ctl_eio", "write_eio",
    // "power_cut", "flip_bit", "refuse_open", "missing", "unreadable", "malformed"), value as in the file.
    SimAdapter& Fault(const std::string& name, const std::string& value);
    SimAdapter& FlashPart(uint8_t mfg, uint16_t did);
    // Gives the card a trace of its own ("cardN.trace" beside its flash), besides the run's.
    SimAdapter& OwnTrace();
    // The lines of the card's own trace after a run.
    std::vector<std::string> Trace() const;
    // The card's PCI slot, inherited by every port without an slt of its own.
    SimAdapter& Slot(int slot) {
        m_slot = slot;
        return *this;
    }

    const std::string& Name() const { return m_name; }
    const std::string& FlashPath() const { return m_flashPath; }
    uint32_t FlashSize() const;
    std::vector<SimPort>& Ports() { return m_ports; }

    // The flash file: created erased at the family's size when missing, like the emulator does.
    std::string ReadFlash(uint32_t offset, uint32_t size) const;
    std::string ReadFlash() const { return ReadFlash(0, FlashSize()); }
    void WriteFlash(uint32_t offset, const std::string& bytes) const;

    std::string ConfigText() const;

private:
    void EnsureFlash() const;
    std::string m_name, m_family, m_flashPath;
    std::optional<std::pair<uint8_t, uint16_t>> m_part;
    std::string m_tracePath; // empty: no trace of its own
    std::optional<int> m_slot;
    std::vector<SimPort> m_ports;
    std::vector<std::pair<std::string, std::string>> m_faults;
};

class Sim {
public:
    Sim();
    bool Available() const; // tarnsim is built (tests GTEST_SKIP otherwise)

    // An adapter of the family (tanner, vesna, tanner-on-vesna, greta, r4r, m8) with flash file
    // "cardN.bin" in the scratch folder, N counting adapters from 0.
    SimAdapter& AddAdapter(const std::string& family);
    // A 47xx card (slot 3 + 0x10 per card added before): `ports` FC ports with device id `did`, hosts
    // firstHost.., port numbers 0..
    SimAdapter& AddTanner(int firstHost = 0, int ports = 4, uint16_t did = 0x4B01);
    // A 64xx card (slot 5 + 0x10 per card added before): two FC (6401) then two FCoE (6402) functions, hosts
    // firstHost..firstHost+3, port numbers 0..3.
    SimAdapter& AddVesna(int firstHost = 0);

    // Runs tarn with these arguments under the emulator; cwd is the scratch folder.
    RunResult Tarn(const std::vector<std::string>& args, const std::string& input = "");
    // Runs any command under the emulator (argv[0] searched in PATH); cwd is the scratch folder.
    RunResult Run(const std::vector<std::string>& argv, const std::string& input = "");

    // Trace of the last run: every line, or the lines of one host without their "hostN " prefix.
    std::vector<std::string> Trace() const;
    std::vector<std::string> Trace(int host) const;

    const ScratchDir& Dir() const { return m_dir; }
    std::string ConfigPath() const { return m_dir.File("sim.conf"); }
    std::string TracePath() const { return m_dir.File("trace.log"); }
    // Writes the configuration file (done by every run) and returns its text.
    std::string WriteConfig() const;

private:
    int CardSlot(int first) const;
    ScratchDir m_dir;
    std::deque<SimAdapter> m_adapters;
};

// The path of the sysfs files of host N inside a run, e.g. SysfsPath(3, "device/optrom").
std::string SysfsPath(int host, const std::string& file);
