// The run options: one record filled by the setters of option pass 1 and read everywhere,
// and the few globals that describe the command being run.
#pragma once

#include "base/types.h"

#include <cstdint>

struct COptionInfo;

class COptions {
public:
    COptions();

    // One option pass over the command line; mask is 1 (setters) or 4 (commands).
    void Parse(int argc, char** argv, unsigned mask);
    static const COptionInfo* FindOption(const COptionInfo* table, const char* word);

    bool quiet = false;
    bool verbose = false;
    uint32_t DebugLvl = 0;
    bool img_build_mode = false;
    bool nowrite = false;
    bool override = false;
    bool verify = false; // every flash write is read back and compared
    bool quad = false;
    bool ignore = false;
    bool execute_all = false;
    bool output_bin = false;
    bool UsePortAddrScheme = false;
    bool parallel = false;    // /PAR: each card's share of the run in a process of its own
    unsigned parallelMax = 0; // /PAR=N: at most N cards at once (0: every card)
    unsigned char MACaddr[6] = {};
    unsigned char WWPN[8] = {};
    unsigned char HwRevision = 0xFF;
    unsigned char macDivider = 16;
    uint16_t startIndex = 0xFFFF;
    uint16_t endIndex = 0xFFFF;
    uint16_t DID = 0xFFFF;
    uint16_t VID = 0xFFFF;
    uint16_t SSDID = 0xFFFF;
    int Executables = 0;
    EBoardType boardOem = OEM_Veltro;
    EAdapterType adapterType = eAdapter_Undef;
};

extern COptions options;

// The command-line word being processed and its parameter text (after "=" or ":" for commands
// with a required parameter, from the "=" or ":" on for an optional one).
extern const char* current_option;
extern const char* g_param;
// True until the first command starts.
extern bool nothing_executed;

// " for port %u" while a per-port command runs, else empty (static buffer of 100 bytes).
char* PortNumberText();
void SetPortNumberText(int portNumber); // a negative number clears the text

// True when a real port is worked on: an adapter family is used and this is not an image build.
bool IsAdapterUsed();

// Family text used in messages: "47xx", "42xx/64xx", ... or "xxx".
const char* GetAdapterFamilyId(EAdapterType type);

// The parameter text of the running command: its input file name.
const char* GetInpFileName();
// The file name of a command whose parameter is optional ("=name" or ":name"), or null when the
// command was given without one.
const char* GetOptionalFileName();

// Confirmation word of a protected erase command: fails with code 99, "Invalid option password: %s"
// when the parameter differs from `expected` (exact, case-sensitive).
void CheckPasswordParameter(const char* expected);

// Fails with code 11, "Invalid adapter type for option: '%s'", when ok is false.
void CheckAdapterType(bool ok);
