// Progress of long work on a terminal.
//
// A reporter is told how far an operation of a known number of bytes has come. The console's
// reporter draws a one-line bar on standard error, and only when standard error is a terminal and
// the run is not quiet:
//
//   Writing flash [##############                          ]  35%  5.6/16.0 MiB  1.9 MiB/s
//
// Standard output never sees the bar, so scripts and logs read exactly what they read without it.
// The bar is erased when the operation ends (also when it fails) and while a console line is
// printed, so console lines on the same terminal never run into it. When the console's text has
// left the cursor in the middle of a line ("Saving the entire flash dump ... "), the bar is drawn
// on the line below and the cursor is put back at the end of that text when the bar goes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

class CProgress {
public:
    virtual ~CProgress() = default;
    // Begins an operation of `total` bytes. False when an operation is already running: work
    // nested in a long operation is shown by the outer operation alone.
    virtual bool Start(const char* what, uint64_t total) = 0;
    // `done` bytes of the running operation are finished.
    virtual void Update(uint64_t done) = 0;
    // Ends the running operation and takes its bar off the screen.
    virtual void Finish() = 0;
};

// A reporter that shows nothing.
CProgress& NoProgress();

// The bar on a terminal stream that is `columns` wide. Redrawn at most every 100 ms (and at the
// end of the work); the line is kept one column short of the width so the terminal never wraps it.
class CTerminalProgress final : public CProgress {
public:
    using Clock = uint64_t (*)();  // milliseconds of a monotonic clock
    using Column = unsigned (*)(); // where other text left the cursor on this terminal (0: line start)
    CTerminalProgress(FILE* out, unsigned columns, Clock clock, Column column);
    ~CTerminalProgress() override;

    bool Start(const char* what, uint64_t total) override;
    void Update(uint64_t done) override;
    void Finish() override;
    // Erases the bar until the next update.
    void Hide();

private:
    void Draw(uint64_t done, uint64_t now);

    FILE* m_out;
    unsigned m_columns;
    Clock m_clock;
    Column m_column;
    std::string m_what;
    uint64_t m_total = 0;
    uint64_t m_started = 0;
    uint64_t m_lastDraw = 0;
    bool m_running = false;
    bool m_shown = false;
    unsigned m_below = 0; // drawn below a line of text that ended at this column
};

// The text of the bar: "<what> [<bar>] <percent>  <done>/<total> MiB  <rate> MiB/s", at most
// columns - 1 characters. The bar itself is dropped when the width leaves it too little room.
std::string FormatProgressLine(const char* what, uint64_t done, uint64_t total, uint64_t elapsedMs,
                               unsigned columns);

// The console's reporter. Each Start decides anew whether to draw: a bar on standard error when
// it is a terminal and the run is not quiet, else nothing.
CProgress& ConsoleProgress();
// The console printers call this with every text before they write it to standard output: the
// bar is erased, and the column where the text leaves the cursor is noted.
void NoteConsoleOutput(std::string_view text);

// One operation reported to a reporter for the lifetime of the scope: started by the
// constructor (unless the reporter is busy), finished by the destructor, so a failure that
// unwinds through the operation takes its bar off the screen as well.
//
// Work made of several flash requests (the components of a multiboot image) is shown as one
// operation: a scope on ConsoleProgress() over all of it, advanced part by part. The flash
// requests inside find the console's reporter busy and show nothing of their own.
class CProgressScope {
public:
    CProgressScope(CProgress& progress, const char* what, uint64_t total);
    ~CProgressScope();
    CProgressScope(const CProgressScope&) = delete;
    CProgressScope& operator=(const CProgressScope&) = delete;

    // `bytes` more bytes are finished.
    void Advance(uint64_t bytes);

private:
    CProgress* m_progress; // null when the reporter was busy
    uint64_t m_done = 0;
};
