// Throughput of the adapter emulator: the whole flash read in 64 KiB windows and written in 64 KiB
// sectors through one host's optrom_ctl and optrom with tarn's file pattern: unbuffered stdio, the
// control file opened per command (text with its NUL, one write, a flush), the data file opened
// per window.
//
// Two modes:
//   fast    no pauses: what the emulator costs per chunk when nothing else waits.
//   paced   tarn's pauses (10 ms before closing every unchecked "0:0:0", 2 ms between starting a
//           read and reading): each chunk's time is split into the time spent in the pauses and
//           the time spent in the file operations, so that the overshoot of the pauses (the
//           machine's timer and scheduling latency) is told apart from the emulator's own cost.
//
// Run under tarnsim: sim_io_bench HOST FLASH_FILE ROUNDS [paced]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/prctl.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kWindow = 0x10000;
constexpr int kIdlePauseMs = 10, kReadPauseMs = 2;
std::string g_ctl, g_data;
bool g_paced = false;
double g_pauseSeconds = 0;     // time spent in pauses since the last reset (measured, not nominal)
std::vector<double> g_chunkIo; // paced: per chunk, its time outside the pauses

void Fail(const char* what) {
    fprintf(stderr, "sim_io_bench: %s (%s)\n", what, strerror(errno));
    exit(1);
}

double Since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void Pause(int ms) {
    if (!g_paced) return;
    auto t0 = Clock::now();
    timespec ts{0, ms * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    g_pauseSeconds += Since(t0);
}

FILE* OpenUnbuffered(const std::string& path, const char* mode) {
    FILE* f = fopen(path.c_str(), mode);
    if (!f) Fail("open failed");
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

// pauseBeforeClose: tarn's unchecked "0:0:0", which pauses with the control file still open.
void Control(bool pauseBeforeClose, const char* fmt, unsigned a = 0, unsigned b = 0) {
    char cmd[50];
    int n = snprintf(cmd, sizeof cmd, fmt, a, b);
    FILE* f = OpenUnbuffered(g_ctl, "wb");
    if (fwrite(cmd, 1, static_cast<size_t>(n) + 1, f) != static_cast<size_t>(n) + 1 || fflush(f) != 0)
        Fail("control write failed");
    if (pauseBeforeClose) Pause(kIdlePauseMs);
    fclose(f);
}

// Notes one chunk's time outside its pauses.
class ChunkTimer {
public:
    ChunkTimer() : m_pauses(g_pauseSeconds), m_t0(Clock::now()) {}
    ~ChunkTimer() { g_chunkIo.push_back(Since(m_t0) - (g_pauseSeconds - m_pauses)); }

private:
    double m_pauses;
    Clock::time_point m_t0;
};

void ReadAll(std::vector<char>& flash) {
    for (unsigned off = 0; off < flash.size(); off += kWindow) {
        ChunkTimer timer;
        Control(true, "0:0:0");
        Control(false, "1:%X:%X", off, kWindow);
        Pause(kReadPauseMs);
        FILE* f = OpenUnbuffered(g_data, "rb");
        if (fread(flash.data() + off, 1, kWindow, f) != kWindow) Fail("short read");
        fclose(f);
        Control(false, "0:0:0");
    }
}

void WriteAll(const std::vector<char>& flash) {
    for (unsigned off = 0; off < flash.size(); off += kWindow) {
        ChunkTimer timer;
        Control(true, "0:0:0");
        Control(false, "2:%X:%X", off, kWindow);
        FILE* f = OpenUnbuffered(g_data, "wb");
        if (fwrite(flash.data() + off, 1, kWindow, f) != kWindow || fflush(f) != 0 || fclose(f) != 0)
            Fail("data write failed");
        Control(false, "3:0:0");
        Control(false, "0:0:0");
    }
}

struct Sample {
    double wall, pauses;
    std::vector<double> chunkIo; // paced: per chunk, its time outside the pauses
    double Io() const { return wall - pauses; }
};

template <typename F> Sample Measure(F&& f) {
    g_pauseSeconds = 0;
    g_chunkIo.clear();
    auto t0 = Clock::now();
    f();
    return {Since(t0), g_pauseSeconds, std::move(g_chunkIo)};
}

std::vector<char> FileBytes(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) Fail("cannot open the flash file");
    std::vector<char> bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

void Report(const char* what, std::vector<Sample> s, size_t bytes, int nominalMs) {
    std::sort(s.begin(), s.end(), [](const Sample& a, const Sample& b) { return a.wall < b.wall; });
    const Sample& best = s.front();
    const Sample& median = s[s.size() / 2];
    const double chunks = static_cast<double>(bytes / kWindow);
    if (!g_paced) {
        printf("%-6s %zu MiB in %.0f x 64 KiB: best %.3f s, median %.3f s (%.0f MiB/s), %.3f ms per 64 KiB\n",
               what, bytes >> 20, chunks, best.wall, median.wall,
               static_cast<double>(bytes >> 20) / median.wall, median.wall * 1000.0 / chunks);
        return;
    }
    // The chunks of the median run give the spread of the file operations.
    const double nominal = chunks * nominalMs / 1000.0;
    std::vector<double> io = median.chunkIo;
    std::sort(io.begin(), io.end());
    auto ms = [&](double q) {
        return io[static_cast<size_t>(q * static_cast<double>(io.size() - 1))] * 1000.0;
    };
    printf("%-6s paced: wall %.3f s = %.3f x the pauses; per 64 KiB: pause overshoot %.3f ms, "
           "file operations %.3f ms (median %.3f, 90%% %.3f, max %.3f)\n",
           what, median.wall, median.wall / nominal, (median.pauses - nominal) * 1000.0 / chunks,
           median.Io() * 1000.0 / chunks, ms(0.5), ms(0.9), ms(1.0));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4 && !(argc == 5 && strcmp(argv[4], "paced") == 0))
        Fail("usage: sim_io_bench HOST FLASH_FILE ROUNDS [paced]");
    g_paced = argc == 5;
    // Pauses as tarn makes them: without the kernel's default timer slack.
    if (g_paced) prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::string dir = std::string("/sys/class/scsi_host/host") + argv[1] + "/device/";
    g_ctl = dir + "optrom_ctl";
    g_data = dir + "optrom";
    int rounds = std::max(1, atoi(argv[3]));
    std::vector<char> expected = FileBytes(argv[2]);
    std::vector<char> flash(expected.size());
    std::vector<Sample> reads, writes;
    for (int r = 0; r < rounds; r++) {
        reads.push_back(Measure([&] { ReadAll(flash); }));
        if (flash != expected) Fail("the flash read differs from the flash file");
    }
    for (auto& c : flash)
        c = static_cast<char>(~c);
    for (int r = 0; r < rounds; r++)
        writes.push_back(Measure([&] { WriteAll(flash); }));
    if (FileBytes(argv[2]) != flash) Fail("the flash file differs from what was written");
    Report("read", reads, flash.size(), kIdlePauseMs + kReadPauseMs);
    Report("write", writes, flash.size(), kIdlePauseMs);
    return 0;
}
