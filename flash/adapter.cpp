#include "flash/adapter.h"

#include "base/console.h"
#include "base/family.h"
#include "base/file.h"
#include "base/options.h"
#include "base/types.h"
#include "base/vendor_ids.h"

#include <bitset>
#include <cstdio>
#include <cstring>
#include <dirent.h>

CPciAdapterList g_adapterList;
CPciAdapter g_DummyAdapter;
CPciAdapter* g_adapter = &g_DummyAdapter;
int g_adapterIndex = -1;

namespace {
constexpr int kMaxHost = 1023;
constexpr const char* kHostDir = "/sys/class/scsi_host";
constexpr const char* kIspNamePath = "/sys/class/scsi_host/host%d/isp_name";
constexpr const char* kSynopsisPath = "/sys/class/scsi_host/host%d/device/pci_synopsis";
constexpr const char* kModelDescPath = "/sys/class/scsi_host/host%d/model_desc";
constexpr const char* kModelNamePath = "/sys/class/scsi_host/host%d/model_name";
constexpr const char* kOptromPath = "/sys/class/scsi_host/host%d/device/optrom";
constexpr const char* kOptromCtlPath = "/sys/class/scsi_host/host%d/device/optrom_ctl";

// Every sysfs text is read as one line of at most 255 characters.
constexpr int kLineSize = 256;

// Protocol labels of the adapter list, tested in this order. With /IGN a pilot card's id (1 for
// FCoE, 0 for NIC) gets a label too.
struct SLabel {
    const char* label;
    int pilotDid; // -1: none
    const uint16_t* dids[5];
};
constexpr SLabel s_labels[] = {
    {"FC", -1, {m8_fc_dids, vesna_fc_dids, tanner_fc_dids, nullptr}},
    {"FCoE", 1, {kramer_fcoe_dids, r4r_fcoe_dids, vesna_fcoe_dids, greta_fcoe_dids, nullptr}},
    {"NIC", 0, {vesna_nic_dids, greta_nic_dids, nullptr}},
};

// Copies text into a fixed field, cut to the field's length.
template <size_t N> void CopyText(char (&field)[N], const char* text) {
    const size_t len = strnlen(text, N - 1);
    memcpy(field, text, len);
    field[len] = '\0';
}

// Reads the first line of a file into line (kLineSize bytes); false when it cannot be opened,
// nothing can be read or the stream reports an error.
bool ReadFirstLine(const char* path, char* line) {
    line[0] = '\0';
    FILE* f = fopen(path, "r");
    if (!f) return false;
    bool ok = fgets(line, kLineSize, f) != nullptr && !ferror(f);
    fclose(f);
    if (!ok) line[0] = '\0';
    return ok;
}

// The host number of a directory entry "hostN", N written as "host%d" writes it (no sign, no
// leading zero); -1 for any other name and for N above kMaxHost.
int HostNumber(const char* name) {
    if (strncmp(name, "host", 4) != 0) return -1;
    const char* digits = name + 4;
    size_t len = strlen(digits);
    if (len == 0 || len > 4 || (digits[0] == '0' && len > 1)) return -1;
    int n = 0;
    for (const char* c = digits; *c; c++) {
        if (*c < '0' || *c > '9') return -1;
        n = n * 10 + (*c - '0');
    }
    return n <= kMaxHost ? n : -1;
}

// The host numbers present in the SCSI host directory, read in one pass; an unreadable
// directory has no hosts.
std::bitset<kMaxHost + 1> PresentHosts() {
    std::bitset<kMaxHost + 1> present;
    DIR* dir = opendir(kHostDir);
    if (!dir) return present;
    while (const dirent* entry = readdir(dir)) {
        int host = HostNumber(entry->d_name);
        if (host >= 0) present.set(static_cast<size_t>(host));
    }
    closedir(dir);
    return present;
}

const char* ProtocolLabel(uint16_t did) {
    for (const SLabel& row : s_labels) {
        if (options.ignore && row.pilotDid == did) return row.label;
        for (const uint16_t* const* list = row.dids; *list; list++)
            if (CheckDidInsideList(*list, did)) return row.label;
    }
    return "*";
}

const char* RevisionText(uint8_t hwType) {
    static char text[8];
    for (const SRevisionText& row : CurrentFamily().revisions)
        if (row.hwType == hwType) return row.text;
    snprintf(text, sizeof text, "0x%02x", hwType);
    return text;
}
} // namespace

bool CheckDidInsideList(const unsigned short* list, unsigned short did) {
    for (; *list != kDidListEnd; list++)
        if (*list == did) return true;
    return false;
}

const char* CPciAdapter::GetHostSysfsString(const char* pathFormat, int host) {
    static char text[kLineSize];
    char path[256];
    snprintf(path, sizeof path, pathFormat, host);
    if (!ReadFirstLine(path, text)) return "";
    TrimLastSpaces(text);
    return text;
}

int ParsePciSynopsis(const char* line, CPciAdapter& a) {
    // The fields read before a mismatch are kept; the others stay at their defaults.
    return sscanf(line,
                  "prt:%02hhd slt:%02hhX fun:%02hhX id(%04hX,%04hX) ssid(%04hX,%04hX) rev:%02hhX "
                  "part(%02hhX,%04hX)",
                  reinterpret_cast<signed char*>(&a.portno), &a.busno, &a.devno, &a.vid, &a.did, &a.ssvid,
                  &a.ssdid, &a.hwType, &a.flash_mfg_id, &a.flash_did);
}

bool ParseIspName(const char* line, unsigned short* id) {
    return sscanf(line, "ISP%4hX", id) == 1;
}

bool CPciAdapter::Discover(int host, unsigned short ispDid) {
    host_idx = static_cast<uint16_t>(host);
    snprintf(ioPath, sizeof ioPath, kOptromPath, host);
    snprintf(ctrlPath, sizeof ctrlPath, kOptromCtlPath, host);
    DebPrt(2550, "    ioPath: %s ", ioPath);

    CopyText(modelDescr, GetHostSysfsString(kModelDescPath, host));
    CopyText(modelName, GetHostSysfsString(kModelNamePath, host));

    char path[256];
    char line[kLineSize];
    snprintf(path, sizeof path, kSynopsisPath, host);
    if (!ReadFirstLine(path, line)) {
        PrtWarn("Can not access PCI data file: %s", path);
        return false;
    }
    TrimLastSpaces(line);

    const int fields = ParsePciSynopsis(line, *this);
    if (fields < 10) PrtWarn(" PCI data format is not recognized: %s ", line);
    if (did != ispDid) PrtWarn(" Adapter DID:%04X not equal to ISP DID:%04X  ", did, ispDid);

    if (!IS_UNDEFINED(options.DID) && options.DID != did) return false;
    if (!IS_UNDEFINED(options.VID) && options.VID != vid) return false;
    if (!IS_UNDEFINED(options.HwRevision) && options.HwRevision != hwType) return false;
    if (!IS_UNDEFINED(options.SSDID) && options.SSDID != ssdid) return false;
    return true;
}

void CPciAdapter::PrintAdapterInfo(bool withFlash) const {
    const SFamily& family = CurrentFamily();
    const char* label = family.protocolLabel ? ProtocolLabel(did) : family.listLabel;
    char suffix[16] = "";
    if (label != nullptr) snprintf(suffix, sizeof suffix, " (%s)", label);
    say("Index #%i(%d): %04X (%s)  [%04X.%04X.%04X.%04X.(%X)%X]%s", index, portno, did, RevisionText(hwType),
        vid, did, ssvid, ssdid, busno, devno, suffix);
    if (withFlash) say(" flash_id[%02X.%04X]", flash_mfg_id, flash_did);
    say("\n");
}

void CPciAdapterList::Discover() {
    if (!IsAdapterUsed()) return;
    const uint16_t* dids = CurrentFamily().dids;
    int candidates = 0;
    // The directory is listed once and its hosts visited in numeric order: probing every possible
    // name costs a lookup per number.
    const std::bitset<kMaxHost + 1> present = PresentHosts();
    for (int host = 0; host <= kMaxHost; host++) {
        if (!present.test(static_cast<size_t>(host))) continue;
        char path[256];
        char line[kLineSize];
        snprintf(path, sizeof path, kIspNamePath, host);
        if (!ReadFirstLine(path, line)) continue;
        TrimLastSpaces(line);
        unsigned short id = 0;
        if (!ParseIspName(line, &id)) {
            PrtErr("Path: %s has wronf data: %s ", path, line);
            continue;
        }
        DebPrt(10, "Path: %s  DID: 0x%04X ", path, id);
        if (!((options.ignore && id == 0) || CheckDidInsideList(dids, id))) continue;
        // The index counts every candidate, also those the filters then drop.
        CPciAdapter adapter;
        adapter.index = static_cast<uint8_t>(candidates++);
        if (adapter.Discover(host, id)) m_list.push_back(adapter);
    }
    if (!m_list.empty()) return;
    if (CurrentFamily().chosen) {
        // Where to look next: the ports show up there only while the adapters' driver runs.
        Prt("Looked for %s adapter ports in /sys/class/scsi_host (hosts 0-%d); the adapters' kernel "
            "driver must be loaded for their ports to appear there.",
            GetAdapterFamilyId(options.adapterType), kMaxHost);
        ThrowErr(eExit_Adapter, "No compatible adapters are found.");
    }
    ThrowErr(eExit_Adapter, "Unknown adapter type. Please provide adapter type option.");
}

void CPciAdapterList::Print() const {
    for (const CPciAdapter& adapter : m_list)
        adapter.PrintAdapterInfo(true);
}

CJsonObject RecordPortFields() {
    CJsonObject port;
    if (g_adapterIndex < 0 || g_adapter == nullptr) return port;
    const CPciAdapter& a = *g_adapter;
    char ids[4][5];
    const uint16_t values[4] = {a.vid, a.did, a.ssvid, a.ssdid};
    for (int i = 0; i < 4; i++)
        snprintf(ids[i], sizeof ids[i], "%04X", values[i]);
    port.Add("index", g_adapterIndex).Add("host", static_cast<int>(a.host_idx));
    port.Add("family", GetAdapterFamilyId(options.adapterType)).Add("slot", static_cast<int>(a.busno));
    port.Add("port", static_cast<int>(a.portno)).Add("function", static_cast<int>(a.devno));
    port.Add("vid", ids[0]).Add("did", ids[1]).Add("ssvid", ids[2]).Add("ssdid", ids[3]);
    port.Add("model", a.modelName);
    return port;
}

void PrintAdapterList() {
    Prt("   Adapter List:");
    g_adapterList.Print();
}

void Option_ListAll() {
    PrintAdapterList();
}
