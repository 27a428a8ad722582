/*
 * Runs a program with a pseudo-terminal as its standard error, so output meant only for terminals
 * can be captured. The captured bytes can then be replayed into screen lines. RunOnTerminal forks
 * a child that makes the slave side its controlling terminal, then polls the master side, and any
 * stdout pipe, until both close or the program stays silent too long. SimCommand builds the
 * argument list Sim::Run would use. Screen is a small cursor model for the escapes the program
 * emits.
 */
#include "support/terminal.h"

#include "support/run.h"
#include "support/sim.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int kQuietLimitMs = 60000; // the longest silence before the program is given up
} // namespace

TerminalRun RunOnTerminal(const std::vector<std::string>& argv, const std::string& cwd, bool stdoutToo,
                          unsigned columns, const std::string& typed) {
    int master = -1, slave = -1;
    winsize ws{};
    // The program reads this window size as the terminal's width; the row count is fixed at 40.
    ws.ws_row = 40;
    ws.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty failed");
    int outPipe[2] = {-1, -1};
    if (!stdoutToo && pipe(outPipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // setsid comes first because TIOCSCTTY only succeeds for a session leader without a
        // controlling terminal.
        setsid();
        ioctl(slave, TIOCSCTTY, 0); // the terminal of the new session, as a login's would be
        int null = open("/dev/null", O_RDONLY);
        dup2(typed.empty() ? null : slave, 0);
        dup2(stdoutToo ? slave : outPipe[1], 1);
        dup2(slave, 2);
        // Closing only descriptors above 2 skips the -1 entries of an unused pipe. Leftover copies
        // of the slave or the pipe would keep the parent's reads from ending.
        for (int fd : {null, master, slave, outPipe[0], outPipe[1]})
            if (fd > 2) close(fd);
        ExecProgram(argv, cwd);
    }
    close(slave);
    if (!stdoutToo) close(outPipe[1]);
    // Typed ahead: the terminal keeps it until the program reads it.
    if (!typed.empty() && write(master, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size()))
        throw std::runtime_error("cannot type on the terminal");

    TerminalRun r;
    bool termOpen = true, outOpen = !stdoutToo;
    while (termOpen || outOpen) {
        pollfd fds[2];
        int n = 0;
        if (termOpen) fds[n++] = {master, POLLIN, 0};
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        // The timeout restarts on every poll, so it bounds silence, not the whole run. After
        // SIGKILL, waitpid reports 128 + 9 = 137.
        const int ready = poll(fds, n, kQuietLimitMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) { // a program that hangs fails its test instead of stopping the suite
            kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < n; i++) {
            if (!fds[i].revents) continue;
            const bool isTerm = fds[i].fd == master;
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            // The terminal side reads EIO once the last holder of the terminal has closed it.
            if (got <= 0) {
                (isTerm ? termOpen : outOpen) = false;
                continue;
            }
            (isTerm ? r.terminal : r.out).append(buf, static_cast<size_t>(got));
        }
    }
    close(master);
    if (!stdoutToo) close(outPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::vector<std::string> SimCommand(const Sim& sim, const std::vector<std::string>& argv) {
    // Writes the configuration now, because the caller runs the command itself instead of going
    // through Sim::Run.
    sim.WriteConfig();
    std::vector<std::string> full{TarnsimBinary(), "run", sim.ConfigPath(), "--"};
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
}

std::vector<std::string> Screen(const std::string& bytes) {
    std::vector<std::string> lines(1);
    size_t row = 0, col = 0;
    auto put = [&](char c) {
        std::string& line = lines[row];
        // Writing past a line's end pads it with spaces, so moving the cursor right with ESC[<n>C
        // leaves a gap.
        if (line.size() <= col) line.resize(col + 1, ' ');
        line[col++] = c;
    };
    for (size_t i = 0; i < bytes.size(); i++) {
        const char c = bytes[i];
        if (c == '\r') {
            col = 0;
        } else if (c == '\n') {
            if (++row == lines.size()) lines.emplace_back();
        } else if (c == '\033' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            size_t j = i + 2;
            unsigned n = 0;
            bool digits = false;
            while (j < bytes.size() && isdigit(static_cast<unsigned char>(bytes[j]))) {
                n = n * 10 + static_cast<unsigned>(bytes[j++] - '0');
                digits = true;
            }
            if (j == bytes.size()) throw std::runtime_error("escape sequence cut off");
            // A missing count means 1, so ESC[A moves one line up and ESC[3C moves three columns
            // right.
            if (!digits) n = 1;
            switch (bytes[j]) {
            case 'K':
                // Clears from the cursor to the end of the line: 50%, then CR, ESC[K and 75%,
                // shows 75%.
                if (lines[row].size() > col) lines[row].resize(col);
                break;
            case 'A':
                // Moving up more rows than exist stops at the top line.
                row = n > row ? 0 : row - n;
                break;
            case 'C':
                col += n;
                break;
            default:
                throw std::runtime_error(std::string("unexpected escape sequence ESC[") + bytes[j]);
            }
            i = j;
        } else {
            put(c);
        }
    }
    for (auto& line : lines)
        line.erase(line.find_last_not_of(' ') + 1);
    // Only the last line is dropped when empty, so bytes ending in a newline show no extra line.
    if (lines.back().empty()) lines.pop_back();
    return lines;
}
