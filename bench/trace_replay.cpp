// A minimal client of the flash control protocol: replays one host's lines of an emulator trace
// against the sysfs files of that host, with nothing but the protocol's pauses that tarn keeps.
// Used by sil_replay.bench to see what a flash load costs beyond its own traffic.
//
//   trace_replay TRACE HOST
// For each line "hostHOST ctl TEXT" it writes TEXT and a NUL to optrom_ctl in one write (the file
// opened for writing with truncation, once per command); "read OFF SIZE" reads SIZE bytes of the
// data window at flash offset OFF; "write OFF SIZE" writes SIZE bytes of 0xFF there. The pauses:
// 10 ms after a "0:0:0" that opens a read or write window (the one command tarn sends unchecked,
// and only there), 2 ms between opening a read window and reading it. Lines of other hosts are
// skipped; a failed or unknown line of the host stops the replay (exit code 2). The pauses are
// timed as tarn times them (nanosleep with a timer slack of 1 ns), so that both sides pay the same
// overshoot.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {
constexpr long kIdlePauseMs = 10;
constexpr long kReadPauseMs = 2;

void Pause(long ms) {
    timespec ts{0, ms * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

struct Step {
    enum Kind { Ctl, Read, Write } kind;
    std::string text; // Ctl: the command
    unsigned long offset = 0;
    unsigned long size = 0;
};

[[noreturn]] void Fail(const std::string& what) {
    fprintf(stderr, "trace_replay: %s\n", what.c_str());
    exit(2);
}

std::vector<Step> LoadSteps(const char* path, const std::string& host) {
    std::ifstream in(path);
    if (!in) Fail(std::string("cannot open ") + path);
    std::vector<Step> steps;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string who, kind, a, b, extra;
        words >> who >> kind >> a >> b >> extra;
        if (who != host) continue;
        if (kind == "ctl" && b.empty()) {
            steps.push_back({Step::Ctl, a});
        } else if ((kind == "read" || kind == "write") && !b.empty() && extra.empty()) {
            steps.push_back({kind == "read" ? Step::Read : Step::Write, "", std::stoul(a, nullptr, 16),
                             std::stoul(b, nullptr, 16)});
        } else {
            Fail("cannot replay: " + line);
        }
    }
    return steps;
}

int OpenOrFail(const std::string& path, int flags) {
    int fd = open(path.c_str(), flags, 0644);
    if (fd < 0) Fail(path + ": " + strerror(errno));
    return fd;
}

void Transfer(bool write, const std::string& path, char* buf, unsigned long size, off_t at) {
    int fd = OpenOrFail(path, write ? O_WRONLY | O_CREAT | O_TRUNC : O_RDONLY);
    ssize_t n = write ? pwrite(fd, buf, size, at) : pread(fd, buf, size, at);
    if (n != static_cast<ssize_t>(size)) Fail(path + (write ? ": short write" : ": short read"));
    close(fd);
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s TRACE HOST\n", argv[0]);
        return 2;
    }
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const std::string dir = std::string("/sys/class/scsi_host/host") + argv[2] + "/device/";
    const std::string ctlPath = dir + "optrom_ctl", dataPath = dir + "optrom";
    const std::vector<Step> steps = LoadSteps(argv[1], std::string("host") + argv[2]);
    std::vector<char> buf;
    unsigned long window = 0; // flash offset of the open window: data file offset 0
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (s.kind != Step::Ctl) {
            if (buf.size() < s.size) buf.assign(s.size, '\xFF');
            Transfer(s.kind == Step::Write, dataPath, buf.data(), s.size,
                     static_cast<off_t>(s.offset - window));
            continue;
        }
        int fd = OpenOrFail(ctlPath, O_WRONLY | O_CREAT | O_TRUNC);
        const size_t len = s.text.size() + 1; // the text with its NUL
        if (write(fd, s.text.c_str(), len) != static_cast<ssize_t>(len))
            Fail(ctlPath + ": " + strerror(errno));
        const char next = i + 1 < steps.size() && steps[i + 1].kind == Step::Ctl ? steps[i + 1].text[0] : 0;
        if (s.text == "0:0:0" && (next == '1' || next == '2')) Pause(kIdlePauseMs);
        close(fd);
        if (s.text[0] == '1' || s.text[0] == '2') window = std::stoul(s.text.substr(2), nullptr, 16);
        if (s.text[0] == '1') Pause(kReadPauseMs);
    }
    return 0;
}
