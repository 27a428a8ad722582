// Adapter ports: finding the ports of the chosen family among the SCSI hosts of sysfs, their PCI
// identity and the paths of their flash attributes, and the adapter list.
//
// A host N is a port of the family when the device id in the first line of
// /sys/class/scsi_host/hostN/isp_name ("ISP" and four hex digits) is in the family's list. Its
// identity then comes from the one-line PCI synopsis of hostN/device/pci_synopsis.
#pragma once

#include "base/json.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CPciAdapter {
public:
    // Reads the files of host `host` and applies the port filters of the run options; true when
    // the port is to be used. ispDid is the device id read from the host's isp_name.
    bool Discover(int host, unsigned short ispDid);

    // First line (at most 255 characters, trailing white space removed) of the file named by the
    // path format and the host number; empty when the file cannot be opened or read. The text
    // lives in a static buffer until the next call.
    static const char* GetHostSysfsString(const char* pathFormat, int host);

    // One line of the adapter list; withFlash adds the flash part ids.
    void PrintAdapterInfo(bool withFlash) const;

    uint8_t index = 0xFF;  // number shown in the adapter list
    uint8_t portno = 0;    // port number of the adapter ("prt", decimal)
    uint8_t busno = 0;     // PCI slot ("slt", hex)
    uint8_t devno = 0;     // PCI function ("fun", hex)
    uint16_t vid = 0;      // PCI vendor id
    uint16_t did = 0;      // PCI device id
    uint16_t ssvid = 0;    // PCI subsystem vendor id
    uint16_t ssdid = 0;    // PCI subsystem device id
    uint8_t hwType = 0xFF; // hardware revision ("rev")
    uint8_t flash_mfg_id = 0xFF;
    uint16_t flash_did = 0xFFFF;
    uint16_t host_idx = 0xFFFF; // SCSI host number N
    char ioPath[129] = {};      // flash data window (optrom)
    char ctrlPath[129] = {};    // flash control attribute (optrom_ctl)
    char modelDescr[257] = {};
    char modelName[25] = {};
};

class CPciAdapterList {
public:
    // Scans hosts 0 to 1023 (those listed in /sys/class/scsi_host, in numeric order) for ports of
    // the family. Without an adapter in use (no-adapter or
    // image-build mode) the list stays empty; with an adapter in use and no port found the run
    // fails with code 4.
    void Discover();
    // PrintAdapterInfo(true) for every port, in discovery order.
    void Print() const;
    size_t Size() const { return m_list.size(); }
    CPciAdapter& operator[](size_t i) { return m_list[i]; }
    const CPciAdapter& operator[](size_t i) const { return m_list[i]; }

private:
    std::vector<CPciAdapter> m_list;
};

// The first line of hostN/device/pci_synopsis,
// "prt:%02d slt:%02X fun:%02X id(VID,DID) ssid(SSVID,SSDID) rev:%02X part(MFG,DID)": fills the
// fields of `a` up to the first mismatch and returns how many were read (10 for a whole line).
int ParsePciSynopsis(const char* line, CPciAdapter& a);
// The first line of hostN/isp_name, "ISP" and up to four hex digits: the device id.
bool ParseIspName(const char* line, unsigned short* id);

// True when did occurs in the list before its terminator (0xFFFF).
bool CheckDidInsideList(const unsigned short* list, unsigned short did);

extern CPciAdapterList g_adapterList;
extern CPciAdapter g_DummyAdapter; // default contents; the port of runs without an adapter
extern CPciAdapter* g_adapter;     // the port being worked on (initially &g_DummyAdapter)
extern int g_adapterIndex;         // its position in g_adapterList, -1 for the placeholder

// The run record's fields of the port being worked on (list position, SCSI host, family, slot,
// port, function, PCI ids, model); an empty object when no adapter port is used.
CJsonObject RecordPortFields();

// /LST: prints "   Adapter List:" and the list.
// "   Adapter List:" and one line per discovered port (also the /LST command).
void PrintAdapterList();
void Option_ListAll();
