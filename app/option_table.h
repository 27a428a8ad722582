// The option table: one row per command-line switch, setter or command, in usage order.
#pragma once

#include <cstdint>

// Flag bits of a row.
inline constexpr uint32_t OPT_SETTER = 0x1;        // taken in pass 1, once per run
inline constexpr uint32_t OPT_COMMAND = 0x4;       // taken in pass 4, once per selected port
inline constexpr uint32_t OPT_FLASH_WIDE = 0x8;    // runs on one port per card (flash part)
inline constexpr uint32_t OPT_PARAM = 0x10;        // "=" or ":" and a parameter are required
inline constexpr uint32_t OPT_PORT_FILE = 0x20;    // output file name gets the port suffix
inline constexpr uint32_t OPT_OPT_PARAM = 0x40;    // parameter may follow "=" or ":"
inline constexpr uint32_t OPT_QUIET = 0x80;        // no progress, success or failure lines
inline constexpr uint32_t OPT_RUN_ONCE = 0x100;    // runs for the first selected port only
inline constexpr uint32_t OPT_IMG_BUILD = 0x200;   // image-build command (implies run-once)
inline constexpr uint32_t OPT_FULL_USAGE = 0x1000; // listed by the full usage only
inline constexpr uint32_t OPT_VESNA = 0x2000;      // 64xx/42xx family row
inline constexpr uint32_t OPT_TANNER = 0x4000;     // 47xx family row
inline constexpr uint32_t OPT_HIDDEN = 0x8000;     // never listed by the usage

// The parameter names the file the command writes.
inline constexpr uint32_t OPT_SAVES_FILE = 0x10000;
// The command saves into a file of a fixed name (not its parameter): the name cannot be made the
// card's own, so cards at once (/PAR) cannot share the run.
inline constexpr uint32_t OPT_FIXED_SAVE = 0x20000;

// One row. The description is the short text, optionally "%" and a continuation shown by the
// usage, optionally "$" and the parameter text of the usage. Title and blank rows of the usage
// have an empty key and no handler; the table ends with a row whose key and handler are null.
struct COptionInfo {
    const char* key;
    void (*call)();
    uint32_t flags;
    const char* Descr;
};

// The table (first row) and the row being run by the parser, or null.
extern const COptionInfo* g_OptInfoTable;
extern const COptionInfo* g_OptInfo;
