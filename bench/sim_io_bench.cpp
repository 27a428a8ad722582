// Throughput of the adapter emulator: the whole flash read in 64 KiB windows and written in 64 KiB
// sectors through one host's optrom_ctl and optrom, the way tarn does it (stdio, a control file
// opened per command, the data file opened per window) but without tarn's pauses.
// Run under tarnsim: sim_io_bench HOST FLASH_FILE ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr unsigned kWindow = 0x10000;
std::string g_ctl, g_data;

void Fail(const char* what) {
    fprintf(stderr, "sim_io_bench: %s\n", what);
    exit(1);
}

void Control(const char* fmt, unsigned a = 0, unsigned b = 0) {
    char cmd[50];
    int n = snprintf(cmd, sizeof cmd, fmt, a, b);
    FILE* f = fopen(g_ctl.c_str(), "wb");
    if (!f || fwrite(cmd, 1, static_cast<size_t>(n) + 1, f) != static_cast<size_t>(n) + 1 || fclose(f) != 0)
        Fail("control write failed");
}

void ReadAll(std::vector<char>& flash) {
    for (unsigned off = 0; off < flash.size(); off += kWindow) {
        Control("0:0:0");
        Control("1:%X:%X", off, kWindow);
        FILE* f = fopen(g_data.c_str(), "rb");
        if (!f || fread(flash.data() + off, 1, kWindow, f) != kWindow)
            Fail("short read");
        fclose(f);
        Control("0:0:0");
    }
}

void WriteAll(const std::vector<char>& flash) {
    for (unsigned off = 0; off < flash.size(); off += kWindow) {
        Control("0:0:0");
        Control("2:%X:%X", off, kWindow);
        FILE* f = fopen(g_data.c_str(), "wb");
        if (!f || fwrite(flash.data() + off, 1, kWindow, f) != kWindow || fclose(f) != 0)
            Fail("data write failed");
        Control("3:0:0");
        Control("0:0:0");
    }
}

template <typename F> double Seconds(F&& f) {
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::vector<char> FileBytes(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f)
        Fail("cannot open the flash file");
    std::vector<char> bytes;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

void Report(const char* what, std::vector<double> times, size_t bytes) {
    std::sort(times.begin(), times.end());
    double median = times[times.size() / 2];
    printf("%-10s %zu MiB in %zu x 64 KiB: best %.3f s, median %.3f s (%.0f MiB/s), %.1f ms per 64 KiB\n", what,
           bytes >> 20, bytes / kWindow, times.front(), median, static_cast<double>(bytes >> 20) / median,
           median * 1000.0 * kWindow / static_cast<double>(bytes));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        Fail("usage: sim_io_bench HOST FLASH_FILE ROUNDS");
    std::string dir = std::string("/sys/class/scsi_host/host") + argv[1] + "/device/";
    g_ctl = dir + "optrom_ctl";
    g_data = dir + "optrom";
    int rounds = atoi(argv[3]);
    std::vector<char> expected = FileBytes(argv[2]);
    std::vector<char> flash(expected.size());
    std::vector<double> reads, writes;
    for (int r = 0; r < rounds; r++) {
        reads.push_back(Seconds([&] { ReadAll(flash); }));
        if (flash != expected)
            Fail("the flash read differs from the flash file");
    }
    for (auto& c : flash)
        c = static_cast<char>(~c);
    for (int r = 0; r < rounds; r++)
        writes.push_back(Seconds([&] { WriteAll(flash); }));
    if (FileBytes(argv[2]) != flash)
        Fail("the flash file differs from what was written");
    Report("read", reads, flash.size());
    Report("write", writes, flash.size());
    return 0;
}
