// The emulator's configuration: adapters with their flash, the ports (SCSI hosts) sharing each
// flash, an optional trace file and the faults to inject. Format described in sim/README.md.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

// The files of one host entry, in the order of their inode numbers.
enum class Attr { IspName, ModelName, ModelDesc, PciSynopsis, Optrom, OptromCtl, Count };
constexpr size_t kAttrCount = static_cast<size_t>(Attr::Count);

const char* AttrName(Attr a);
bool IsTextAttr(Attr a);

// When a counted fault fires: on the k-th event (1-based) only, or on every event.
struct Trigger {
    unsigned k = 0; // 0: never
    bool every = false;
    bool Fires(unsigned count) const { return every || (k != 0 && count == k); }
    bool Set() const { return every || k != 0; }
};

// The kinds of control command, by their first character '0'..'3'.
constexpr size_t kCtlKinds = 4;

enum class TextFault { None, Missing, Unreadable, Malformed };

struct AdapterConfig {
    std::string name;
    std::string family;
    uint32_t flashSize = 0;
    std::string flashPath; // absolute
    std::string trace;     // absolute path of the card's own trace, empty: none
    uint8_t flashMfg = 0;
    uint16_t flashDid = 0;
    uint8_t slot = 0;        // PCI slot of the card, inherited by its ports ("slt" of the synopsis)
    Trigger shortRead;       // k-th read window delivers half its bytes
    Trigger ctlEio;          // k-th write to a control file fails with EIO
    // k-th control command of a kind (its digit: 0 idle, 1 read, 2 write, 3 commit) fails with EIO
    std::array<Trigger, kCtlKinds> ctlKindEio{};
    Trigger writeEio;        // data writes of the k-th write window fail with EIO
    unsigned powerCut = 0;   // 0: never; k: power fails once k commits are in the flash
    Trigger flipBit;         // the k-th commit stores its window with one bit inverted, silently
    uint32_t flipOffset = 0; // the byte of that window whose lowest bit is inverted
    std::array<Trigger, kAttrCount> refuseOpen{};
    std::array<TextFault, kAttrCount> fileFault{}; // Missing for any file, others for text files
};

struct PortConfig {
    int host = -1;
    size_t adapter = 0; // index into Config::adapters
    // First lines of the text files (without the line end).
    std::string ispName, modelName, modelDesc, pciSynopsis;
};

struct Config {
    std::string trace; // absolute path, empty: no trace
    std::vector<AdapterConfig> adapters;
    std::vector<PortConfig> ports;
};

// Parses the configuration text; relative paths resolve against baseDir. On error returns false
// and sets `error` to "LINE: message" (LINE 0 for whole-file problems).
bool ParseConfig(const std::string& text, const std::string& baseDir, Config& cfg, std::string& error);

// Reads and parses the configuration file; error texts start with the file name.
bool LoadConfig(const std::string& path, Config& cfg, std::string& error);

// Flash size of a family name, 0 for an unknown family.
uint32_t FamilyFlashSize(const std::string& family);

} // namespace sim
