/*
 * Writes a run record as JSON lines appended to one file: a "command" line for each finished or
 * skipped command, and a "run" line at the end. Nothing is recorded until RecordOpen succeeds.
 * Between RecordCommandBegin and RecordCommandEnd, notes and sector counts gather in the shared
 * s_rec and go into that command's line. Outcome counts accumulate over all commands for the run
 * line. A forked child passes its counts to the parent as text through RecordEndShare and
 * RecordAddShare.
 */
#include "base/record.h"

#include "base/console.h"
#include "base/options.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Maps a note kind to its member name in the "learnt" object of a command line.
struct NoteField {
    ERecordNote note;
    const char* name;
    bool single; // one value: the first noted
};

constexpr NoteField s_NoteFields[] = {
    {eRecNote_Wwpn, "wwpns", false},
    {eRecNote_Mac, "macs", false},
    {eRecNote_Serial, "serial_numbers", false},
    {eRecNote_Part, "part_numbers", false},
    {eRecNote_VersionFound, "versions_found", false},
    {eRecNote_VersionFile, "versions_file", false},
    {eRecNote_Saved, "files_saved", false},
    {eRecNote_FirstMismatch, "first_mismatch", true},
};

// Each row's note must equal its index, and the row count must equal eRecNote_Count. Code indexes
// s_NoteFields by note directly, so a row out of order stops the build here.
constexpr bool FieldsInEnumOrder() {
    for (size_t i = 0; i < std::size(s_NoteFields); i++)
        if (s_NoteFields[i].note != static_cast<ERecordNote>(i)) return false;
    return std::size(s_NoteFields) == eRecNote_Count;
}
static_assert(FieldsInEnumOrder(), "one row per note, in enum order");

// Set during static initialization, so the run line's "ms" counts from about process start rather
// than from RecordOpen.
const Clock::time_point s_processStart = Clock::now();

struct RunRecord {
    // -1 means no record file is open; RecordActive tests exactly this.
    int fd = -1;
    std::string path;
    std::string runId;
    int writeErrno = 0; // first failed write or sync
    std::vector<std::string> setters;
    // A std::map orders keys as strings, so outcomes print as "0", "12", "5", "skipped".
    std::map<std::string, unsigned> outcomes; // "0", "5", ..., "skipped"
    // The running command.
    bool commandOpen = false;
    CJsonObject port;
    std::string key, param;
    Clock::time_point started;
    std::string startTime;
    unsigned sectorsRead = 0, sectorsWritten = 0;
    std::vector<std::string> notes[eRecNote_Count];
};

RunRecord s_rec;

int64_t MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// ISO 8601 UTC with milliseconds: 2026-12-13T09:41:07.250Z.
std::string UtcNow() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm utc{};
    gmtime_r(&ts.tv_sec, &utc);
    char text[80];
    snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
             utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ts.tv_nsec / 1000000);
    return text;
}

// 64 random bits in hex; runs on several machines may share one record file. Without the
// kernel's randomness, the start time in nanoseconds and the process id stand in.
std::string NewRunId() {
    unsigned char bytes[8];
    // getentropy returns nonzero on failure; only then is the fallback mix used.
    if (getentropy(bytes, sizeof bytes) != 0) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        // The process id is shifted into high bits, so two processes started in the same
        // nanosecond still get different ids.
        const uint64_t mixed =
            (static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec)) ^
            (static_cast<uint64_t>(getpid()) << 40);
        // Byte i takes bits 8i to 8i+7 of the mixed value.
        for (size_t i = 0; i < sizeof bytes; i++)
            bytes[i] = static_cast<unsigned char>(mixed >> (8 * i));
    }
    std::string id;
    char pair[3];
    // Two lowercase hex digits per byte, so every id is 16 characters.
    for (unsigned char b : bytes) {
        snprintf(pair, sizeof pair, "%02x", b);
        id += pair;
    }
    return id;
}

// The members every line begins with; time is when the command (or the run's end) began.
CJsonObject LineHead(const char* kind, const std::string& time) {
    CJsonObject line;
    line.Add("schema", kRecordSchema)
        .Add("kind", kind)
        .Add("time", time)
        .Add("run", s_rec.runId)
        .Add("tool", "tarn")
        .Add("version", TARN_VERSION);
    return line;
}

// One line, one write(2): with O_APPEND the line lands whole at the end of the file.
void WriteLine(const CJsonObject& line) {
    const std::string text = line.Text() + "\n";
    ssize_t n;
    do {
        n = write(s_rec.fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    // A short write sets no errno, so ENOSPC is stored for it. Only the first failure is kept and
    // reported at the run's end.
    if (n != static_cast<ssize_t>(text.size()) && s_rec.writeErrno == 0)
        s_rec.writeErrno = n < 0 ? errno : ENOSPC;
}

CJsonObject CommandObject(const char* key, const char* param) {
    CJsonObject command;
    // Every command line repeats all setters recorded so far.
    command.Add("key", key).Add("param", param).Add("setters", s_rec.setters);
    return command;
}

// Sector counts are reset as well, so they never carry into the next command's line.
void ClearCommand() {
    s_rec.commandOpen = false;
    s_rec.sectorsRead = s_rec.sectorsWritten = 0;
    for (auto& list : s_rec.notes)
        list.clear();
}

// Members appear in table order, and kinds with no values are left out. A single field gives a
// string, the others give an array.
CJsonObject Learnt() {
    CJsonObject learnt;
    for (const NoteField& f : s_NoteFields) {
        const std::vector<std::string>& values = s_rec.notes[f.note];
        if (values.empty()) continue;
        if (f.single)
            learnt.Add(f.name, values.front());
        else
            learnt.Add(f.name, values);
    }
    return learnt;
}

void WriteCommandLine(const CJsonObject& port, const char* key, const char* param, bool skipped, int code,
                      const std::string& message, int64_t ms) {
    CJsonObject outcome;
    outcome.Add("code", code)
        .Add("message", message)
        .Add("ms", ms)
        .Add("sectors_read", s_rec.sectorsRead)
        .Add("sectors_written", s_rec.sectorsWritten);
    // A skipped command never had a start time, so it is stamped with the current time.
    CJsonObject line = LineHead("command", skipped ? UtcNow() : s_rec.startTime);
    line.Add("port", port).Add("command", CommandObject(key, param)).Add("skipped", skipped);
    line.Add("outcome", outcome).Add("learnt", Learnt());
    WriteLine(line);
    // Code 5 counts under "5"; a skipped command counts under "skipped" whatever its code.
    s_rec.outcomes[skipped ? "skipped" : std::to_string(code)]++;
}

} // namespace

void RecordOpen(const char* path) {
    // The check comes before open, so the first file stays in use.
    if (s_rec.fd >= 0)
        ThrowErr(eExit_CommandLine, "Invalid option: %s. Only one record file is allowed.", current_option);
    // No O_TRUNC: an existing record keeps its lines, and O_APPEND makes each new line land at the
    // end.
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) ThrowErr(eExit_FileOpen, "File: %s not opened", path);
    s_rec.fd = fd;
    s_rec.path = path;
    // A child forked later inherits s_rec, so its lines carry this same run id.
    s_rec.runId = NewRunId();
}

bool RecordActive() {
    return s_rec.fd >= 0;
}

// No RecordActive check: setters parsed before the record option still appear in later command
// lines.
void RecordSetter(const char* word) {
    s_rec.setters.emplace_back(word);
}

void RecordNote(ERecordNote note, std::string_view value) {
    // Notes outside an open command are dropped, and the range check guards the array index.
    if (!s_rec.commandOpen || note < 0 || note >= eRecNote_Count) return;
    std::vector<std::string>& values = s_rec.notes[note];
    // A single field keeps its first value only. Any field ignores a value it already holds.
    if (s_NoteFields[note].single && !values.empty()) return;
    if (std::find(values.begin(), values.end(), value) == values.end()) values.emplace_back(value);
}

void RecordUnnote(ERecordNote note, std::string_view value) {
    if (!s_rec.commandOpen || note < 0 || note >= eRecNote_Count) return;
    std::vector<std::string>& values = s_rec.notes[note];
    // Removes every equal value; nothing happens when the value is absent.
    values.erase(std::remove(values.begin(), values.end(), value), values.end());
}

void RecordNoteHex(ERecordNote note, const unsigned char* bytes, size_t size) {
    if (!s_rec.commandOpen) return;
    std::string text;
    char pair[3];
    for (size_t i = 0; i < size; i++) {
        // Uppercase digits: bytes 0x10, 0x00, 0xAB give "1000AB".
        snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += pair;
    }
    RecordNote(note, text);
}

void RecordNotef(ERecordNote note, const char* fmt, ...) {
    if (!s_rec.commandOpen) return;
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    // vsnprintf truncates the text to 255 characters.
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    RecordNote(note, text);
}

void RecordSectors(unsigned read, unsigned written) {
    // Counted even with no command open; ClearCommand zeroes the counts at each begin and end.
    s_rec.sectorsRead += read;
    s_rec.sectorsWritten += written;
}

void RecordCommandBegin(const CJsonObject& port, const char* key, const char* param) {
    if (!RecordActive()) return;
    // Clearing first means nothing noted earlier, including the notes of a command begun and not
    // ended, reaches this command's line.
    ClearCommand();
    s_rec.commandOpen = true;
    s_rec.port = port;
    s_rec.key = key;
    s_rec.param = param;
    s_rec.started = Clock::now();
    s_rec.startTime = UtcNow();
}

void RecordCommandEnd(int code, const std::string& message) {
    // Does nothing without an open command, so a second call writes no second line.
    if (!s_rec.commandOpen) return;
    WriteCommandLine(s_rec.port, s_rec.key.c_str(), s_rec.param.c_str(), false, code, message,
                     MsSince(s_rec.started));
    ClearCommand();
}

void RecordCommandSkipped(const CJsonObject& port, const char* key, const char* param) {
    if (!RecordActive()) return;
    // A command that turns out not to run here keeps the parameter it started with.
    const std::string startedParam = s_rec.commandOpen ? s_rec.param : param;
    ClearCommand();
    WriteCommandLine(port, key, startedParam.c_str(), true, 0, "", 0);
}

int RecordEndRun(int code, const std::string& message) {
    if (!RecordActive()) return code;
    // A command still open is closed with the run's code and message, so it is written and counted
    // before the totals.
    RecordCommandEnd(code, message);
    CJsonObject outcomes;
    unsigned commands = 0;
    for (const auto& [outcome, count] : s_rec.outcomes) {
        outcomes.Add(outcome.c_str(), count);
        commands += count;
    }
    CJsonObject line = LineHead("run", UtcNow());
    line.Add("exit_code", code).Add("message", message).Add("ms", MsSince(s_processStart));
    // The total includes skipped commands.
    line.Add("commands", commands).Add("outcomes", outcomes);
    WriteLine(line);
    // fsync and close errors are kept only when no earlier error was stored.
    if (fsync(s_rec.fd) != 0 && s_rec.writeErrno == 0) s_rec.writeErrno = errno;
    if (close(s_rec.fd) != 0 && s_rec.writeErrno == 0) s_rec.writeErrno = errno;
    s_rec.fd = -1;
    if (s_rec.writeErrno == 0) return code;
    PrtErr("File: %s FileWrite error: %s", s_rec.path.c_str(), strerror(s_rec.writeErrno));
    // A write failure turns success into 8; a nonzero code is kept.
    return code == 0 ? 8 : code;
}

// The child's side: it closes any open command but writes no run line and leaves the file open.
// The result looks like "0 3\nskipped 1\n", and a write failure turns a zero code into 8.
std::string RecordEndShare(int& code, const std::string& message) {
    if (!RecordActive()) return "";
    RecordCommandEnd(code, message);
    std::string share;
    for (const auto& [outcome, count] : s_rec.outcomes)
        share += outcome + " " + std::to_string(count) + "\n";
    if (s_rec.writeErrno != 0) {
        PrtErr("File: %s FileWrite error: %s", s_rec.path.c_str(), strerror(s_rec.writeErrno));
        if (code == 0) code = 8;
    }
    return share;
}

// The parent's side: "5 2" adds 2 to outcome "5". Lines without a blank are skipped, and a last
// line without a newline is still read.
void RecordAddShare(const std::string& share) {
    if (!RecordActive()) return;
    size_t at = 0;
    while (at < share.size()) {
        size_t end = share.find('\n', at);
        if (end == std::string::npos) end = share.size();
        const std::string line = share.substr(at, end - at);
        at = end + 1;
        const size_t blank = line.find(' ');
        if (blank == std::string::npos) continue;
        s_rec.outcomes[line.substr(0, blank)] +=
            static_cast<unsigned>(strtoul(line.c_str() + blank + 1, nullptr, 10));
    }
}
