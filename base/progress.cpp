#include "base/progress.h"

#include "base/options.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint64_t kRedrawMs = 100;      // the bar is redrawn at most this often
constexpr unsigned kMaxBarWidth = 40;    // the bar part between the brackets
constexpr unsigned kMinBarWidth = 10;    // narrower than this, the bar part is left out
constexpr unsigned kDefaultColumns = 80; // when the terminal does not say its width
constexpr double kMiB = 1024.0 * 1024.0;
constexpr const char* kEraseLine = "\r\033[K"; // back to column 0, clear to the end of the line

uint64_t SteadyMilliseconds() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

unsigned TerminalColumns(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
    return kDefaultColumns;
}

// Where standard output left the cursor: characters after the last line end.
unsigned s_consoleColumn = 0;
// Standard output is the terminal the bar is drawn on (decided when a bar starts).
bool s_stdoutOnBar = false;

unsigned ConsoleColumnOnBar() {
    return s_stdoutOnBar ? s_consoleColumn : 0;
}

bool SameTerminal(int a, int b) {
    struct stat sa = {};
    struct stat sb = {};
    return isatty(a) && isatty(b) && fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

class CSilentProgress final : public CProgress {
public:
    bool Start(const char*, uint64_t) override {
        if (m_running) return false;
        m_running = true;
        return true;
    }
    void Update(uint64_t) override {}
    void Finish() override { m_running = false; }

private:
    bool m_running = false;
};

// The console's reporter: the terminal bar on standard error, or nothing.
class CConsoleProgress final : public CProgress {
public:
    bool Start(const char* what, uint64_t total) override {
        if (m_running) return false;
        m_running = true;
        if (!options.quiet && isatty(STDERR_FILENO)) {
            s_stdoutOnBar = SameTerminal(STDOUT_FILENO, STDERR_FILENO);
            fflush(stdout);
            m_bar.emplace(stderr, TerminalColumns(STDERR_FILENO), SteadyMilliseconds, ConsoleColumnOnBar);
            m_bar->Start(what, total);
        }
        return true;
    }
    void Update(uint64_t done) override {
        if (!m_bar) return;
        fflush(stdout); // text the bar is drawn below must be on the screen first
        m_bar->Update(done);
    }
    void Finish() override {
        m_bar.reset(); // its destructor erases the bar
        m_running = false;
    }
    void Hide() {
        if (m_bar) m_bar->Hide();
    }

private:
    std::optional<CTerminalProgress> m_bar;
    bool m_running = false;
};

CConsoleProgress s_console;

} // namespace

CProgress& NoProgress() {
    static CSilentProgress s_none;
    return s_none;
}

std::string FormatProgressLine(const char* what, uint64_t done, uint64_t total, uint64_t elapsedMs,
                               unsigned columns) {
    done = std::min(done, total);
    const unsigned percent = total == 0 ? 100 : static_cast<unsigned>(done * 100 / total);
    char rate[24] = "-.- MiB/s";
    if (elapsedMs > 0)
        snprintf(rate, sizeof rate, "%.1f MiB/s",
                 static_cast<double>(done) / kMiB * 1000.0 / static_cast<double>(elapsedMs));
    char tail[96];
    snprintf(tail, sizeof tail, "%3u%%  %.1f/%.1f MiB  %s", percent, static_cast<double>(done) / kMiB,
             static_cast<double>(total) / kMiB, rate);

    const size_t width = columns > 0 ? columns - 1 : 0;
    const size_t fixed = strlen(what) + strlen(tail) + 4; // "what [" "] " around the bar
    std::string line = what;
    if (fixed + kMinBarWidth <= width) {
        const size_t bar = std::min<size_t>(kMaxBarWidth, width - fixed);
        const size_t filled = total == 0 ? bar : static_cast<size_t>(done * bar / total);
        line += " [" + std::string(filled, '#') + std::string(bar - filled, ' ') + "] ";
    } else {
        line += ' ';
    }
    line += tail;
    if (line.size() > width) line.resize(width);
    return line;
}

CTerminalProgress::CTerminalProgress(FILE* out, unsigned columns, Clock clock, Column column)
    : m_out(out), m_columns(columns), m_clock(clock), m_column(column) {}

CTerminalProgress::~CTerminalProgress() {
    Hide();
}

bool CTerminalProgress::Start(const char* what, uint64_t total) {
    if (m_running) return false;
    m_running = true;
    m_what = what;
    m_total = total;
    m_started = m_clock();
    Draw(0, m_started);
    return true;
}

void CTerminalProgress::Update(uint64_t done) {
    if (!m_running) return;
    const uint64_t now = m_clock();
    if (!m_shown || done >= m_total || now - m_lastDraw >= kRedrawMs) Draw(done, now);
}

void CTerminalProgress::Finish() {
    Hide();
    m_running = false;
}

void CTerminalProgress::Hide() {
    if (!m_shown) return;
    std::string erase = kEraseLine;
    if (m_below > 0) {
        // up to the line of text and right to where it ended
        char back[32];
        const unsigned column = m_below % std::max(m_columns, 1u);
        snprintf(back, sizeof back, column > 0 ? "\033[A\033[%uC" : "\033[A", column);
        erase += back;
    }
    fputs(erase.c_str(), m_out);
    fflush(m_out);
    m_shown = false;
    m_below = 0;
}

void CTerminalProgress::Draw(uint64_t done, uint64_t now) {
    if (!m_shown) m_below = m_column();
    // Below an open line of text the first draw starts a line of its own. Then back to column 0,
    // the line, and clear what a longer line left; one write per redraw.
    const std::string line = FormatProgressLine(m_what.c_str(), done, m_total, now - m_started, m_columns);
    fprintf(m_out, "%s\r%s\033[K", !m_shown && m_below > 0 ? "\n" : "", line.c_str());
    fflush(m_out);
    m_shown = true;
    m_lastDraw = now;
}

CProgress& ConsoleProgress() {
    return s_console;
}

void NoteConsoleOutput(std::string_view text) {
    s_console.Hide();
    const size_t end = text.find_last_of("\r\n");
    if (end == std::string_view::npos)
        s_consoleColumn += static_cast<unsigned>(text.size());
    else
        s_consoleColumn = static_cast<unsigned>(text.size() - end - 1);
}

CProgressScope::CProgressScope(CProgress& progress, const char* what, uint64_t total)
    : m_progress(progress.Start(what, total) ? &progress : nullptr) {}

CProgressScope::~CProgressScope() {
    if (m_progress) m_progress->Finish();
}

void CProgressScope::Advance(uint64_t bytes) {
    m_done += bytes;
    if (m_progress) m_progress->Update(m_done);
}
