#include "base/parallel.h"

#include "base/console.h"
#include "base/options.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kRedrawMs = 500;

enum EStream { eStream_Out, eStream_Err, eStream_Count };

// A card's child and what it has written so far.
struct SChild {
    pid_t pid = -1;
    int fds[eStream_Count] = {-1, -1}; // read ends; -1 once at end of file
    std::string text[eStream_Count];
    std::chrono::steady_clock::time_point started;
    bool ended = false; // reaped; code is its exit code
    int code = 0;
    bool Running() const { return pid > 0 && !ended; }
};

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void WriteAll(FILE* f, const std::string& text) {
    if (!text.empty()) fwrite(text.data(), 1, text.size(), f);
    fflush(f);
}

// The child's side: its streams become the pipes, it runs its share and ends without running the
// parent's exit handlers or flushing the parent's buffers a second time.
[[noreturn]] void RunChild(const SParallelCard& card, const CardRunner& run, int (&pipes)[eStream_Count][2],
                           std::vector<SChild>& children) {
    for (SChild& other : children)
        for (int& fd : other.fds)
            CloseFd(fd);
    for (int s = 0; s < eStream_Count; s++) {
        close(pipes[s][0]);
        if (dup2(pipes[s][1], s == eStream_Out ? STDOUT_FILENO : STDERR_FILENO) < 0) _exit(99);
        close(pipes[s][1]);
    }
    int code = run(card);
    fflush(stdout);
    fflush(stderr);
    _exit(code);
}

// The lines of the running cards on a terminal.
class CCardStates {
public:
    explicit CCardStates(FILE* err) : m_err(err), m_on(!options.quiet && isatty(fileno(err))) {}
    ~CCardStates() { Erase(); }

    void Draw(const std::vector<SParallelCard>& cards, const std::vector<SChild>& children) {
        if (!m_on) return;
        Erase();
        auto now = std::chrono::steady_clock::now();
        for (size_t i = 0; i < children.size(); i++) {
            if (!children[i].Running()) continue;
            auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(now - children[i].started).count();
            fprintf(m_err, "%s\n", FormatCardState(cards[i].label, static_cast<unsigned>(seconds)).c_str());
            m_lines++;
        }
        fflush(m_err);
    }
    // Takes the lines off the screen: for each, one line up and clear it.
    void Erase() {
        if (!m_on || m_lines == 0) return;
        for (; m_lines > 0; m_lines--)
            fputs("\x1b[A\r\x1b[K", m_err);
        fflush(m_err);
    }

private:
    FILE* m_err;
    bool m_on;
    unsigned m_lines = 0;
};

} // namespace

std::string FormatCardState(const std::string& label, unsigned seconds) {
    return "Card " + label + ": running " + std::to_string(seconds) + " s";
}

int RunCardsInParallel(const std::vector<SParallelCard>& cards, size_t maxAtOnce, const CardRunner& run,
                       FILE* out, FILE* err) {
    if (maxAtOnce == 0 || maxAtOnce > cards.size()) maxAtOnce = cards.size();
    std::vector<SChild> children(cards.size());
    CCardStates states(err);
    size_t next = 0;    // the next card to start
    size_t printed = 0; // cards whose blocks are out
    size_t running = 0;
    int result = 0;
    auto lastDraw = std::chrono::steady_clock::now();
    bool changed = false; // a card started or a block was printed: the lines are drawn anew

    while (printed < cards.size()) {
        // Start cards while there is room. A card whose process cannot be made waits for a
        // running one to end; with none running it never could start.
        while (next < cards.size() && running < maxAtOnce) {
            int pipes[eStream_Count][2];
            bool piped = pipe2(pipes[eStream_Out], O_CLOEXEC) == 0;
            if (piped && pipe2(pipes[eStream_Err], O_CLOEXEC) != 0) {
                close(pipes[eStream_Out][0]);
                close(pipes[eStream_Out][1]);
                piped = false;
            }
            fflush(out);
            fflush(err);
            fflush(stdout);
            fflush(stderr);
            pid_t pid = piped ? fork() : -1;
            int error = errno;
            if (pid == 0) RunChild(cards[next], run, pipes, children);
            if (piped) {
                for (int s = 0; s < eStream_Count; s++) {
                    close(pipes[s][1]);
                    if (pid > 0)
                        children[next].fds[s] = pipes[s][0];
                    else
                        close(pipes[s][0]);
                }
            }
            if (pid < 0) {
                if (running == 0)
                    ThrowErr(eExit_Memory, "Can not start the process of card %s: %s",
                             cards[next].label.c_str(), strerror(error));
                break;
            }
            children[next].pid = pid;
            children[next].started = std::chrono::steady_clock::now();
            next++;
            running++;
            changed = true;
        }

        // Drain every open pipe; a child whose pipes are both at end of file is reaped.
        std::vector<pollfd> fds;
        std::vector<std::pair<size_t, int>> owners;
        for (size_t i = 0; i < children.size(); i++)
            for (int s = 0; s < eStream_Count; s++)
                if (children[i].fds[s] >= 0) {
                    fds.push_back({children[i].fds[s], POLLIN, 0});
                    owners.emplace_back(i, s);
                }
        if (!fds.empty() && poll(fds.data(), fds.size(), kRedrawMs) < 0 && errno != EINTR)
            ThrowErr(eExit_Internal, "poll: %s", strerror(errno));
        for (size_t k = 0; k < fds.size(); k++) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            SChild& child = children[owners[k].first];
            int& fd = child.fds[owners[k].second];
            char buf[65536];
            ssize_t n = read(fd, buf, sizeof buf);
            if (n > 0)
                child.text[owners[k].second].append(buf, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                CloseFd(fd);
        }
        for (SChild& child : children) {
            if (!child.Running() || child.fds[eStream_Out] >= 0 || child.fds[eStream_Err] >= 0) continue;
            int status = 0;
            while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
            }
            child.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            child.ended = true;
            running--;
        }

        // Print the blocks that are due, in card order.
        while (printed < cards.size() && children[printed].ended) {
            states.Erase(); // nothing once the lines are off
            changed = true;
            SChild& child = children[printed];
            WriteAll(out, child.text[eStream_Out]);
            WriteAll(err, child.text[eStream_Err]);
            child.text[eStream_Out].clear();
            child.text[eStream_Err].clear();
            if (result == 0) result = child.code;
            printed++;
        }
        auto now = std::chrono::steady_clock::now();
        if (changed || now - lastDraw >= std::chrono::milliseconds(kRedrawMs)) {
            states.Draw(cards, children);
            lastDraw = now;
            changed = false;
        }
    }
    states.Erase();
    return result;
}
