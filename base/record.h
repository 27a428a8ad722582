// The run record (/REC=FILE): a machine-readable account of the run, appended to FILE as JSON
// Lines. Each command on each port it was meant for gives one line (a skipped port too), and the
// run ends with one closing line; the schema is documented in the man page (field "schema").
//
// Appending is safe for several writers: the file is opened with O_APPEND when the setter runs,
// before any flash work, and every line goes out in one write(2) call, so lines of runs (or of
// processes of one run) that share the file never interleave. The file is synced at the end.
//
// Any folder adds what a command learnt or wrote through RecordNote; the values are collected
// for the running command and written with its line. Without /REC every call does nothing.
#pragma once

#include "base/json.h"

#include <string>
#include <string_view>

// Schema version of the lines; grows when fields change meaning or go.
inline constexpr int kRecordSchema = 1;

// What a command learnt or wrote; the names are the member names of "learnt" in a line.
enum ERecordNote {
    eRecNote_Wwpn,          // "wwpns": WWPNs written (16 hex digits)
    eRecNote_Mac,           // "macs": MAC addresses written (12 hex digits)
    eRecNote_Serial,        // "serial_numbers": VPD "SN" values written or read
    eRecNote_Part,          // "part_numbers": VPD "PN" values written or read
    eRecNote_VersionFound,  // "versions_found": image versions found in flash
    eRecNote_VersionFile,   // "versions_file": versions of the images taken from the input file
    eRecNote_Saved,         // "files_saved": names of the files written
    eRecNote_FirstMismatch, // "first_mismatch": flash address of the first difference (one value)
    eRecNote_Count
};

// Opens (creates) the record file for appending; code 7, "File: %s not opened" when it cannot.
// A second /REC in one run is refused: code 3, "Invalid option: %s. Only one record file is
// allowed." with the command-line word.
void RecordOpen(const char* path);
bool RecordActive();

// A setter word of the command line, in order ("setters" of the command lines).
void RecordSetter(const char* word);

// Adds a value to the running command's notes (a value already noted is not repeated; for a
// one-value note the first stays).
void RecordNote(ERecordNote note, std::string_view value);
// Takes a value back (a saved file that was removed again, say).
void RecordUnnote(ERecordNote note, std::string_view value);
void RecordNoteHex(ERecordNote note, const unsigned char* bytes, size_t size); // upper-case hex
void RecordNotef(ERecordNote note, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// Flash sectors (64 KiB chunks) the running command read or wrote.
void RecordSectors(unsigned read, unsigned written);

// A command starts on a port (port: the port's fields, or an empty object without a port).
void RecordCommandBegin(const CJsonObject& port, const char* key, const char* param);
// The running command ends: its line is written with the exit class (0 for success) and the
// error message as printed. Does nothing when no command is running.
void RecordCommandEnd(int code, const std::string& message);
// A command that is not run on this port (also one that began and then found it is not to run
// here): its line marked skipped.
void RecordCommandSkipped(const CJsonObject& port, const char* key, const char* param);

// Ends the record: the failing command's line (when one is running), the closing line, fsync,
// close. Returns the exit code, which becomes 8 (after an error line) when the run succeeded but
// the record could not be written completely.
int RecordEndRun(int code, const std::string& message);

// A run over several cards at once: the process of each card ends its share with RecordEndShare
// (the failing command's line, when one is running, and no closing line) and hands the returned
// text, its outcome counts, to the parent, which adds it with RecordAddShare before RecordEndRun.
// code becomes 8 as in RecordEndRun when the card's lines could not be written.
std::string RecordEndShare(int& code, const std::string& message);
void RecordAddShare(const std::string& share);
