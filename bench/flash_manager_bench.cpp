// Cost of the flash manager on the whole flash: reads and writes all 16 MiB of a 47xx card's
// flash through the control protocol, `repeat` times, and prints per operation the best and the
// median wall time as a ratio of the protocol's mandated pauses (12 ms per 64 KiB read chunk,
// 10 ms per 64 KiB sector write), the process's CPU time per operation, and the growth of the
// process's peak memory over what it held before the first operation (the destination buffer,
// one flash image, included).
//
// Runs inside the emulator: flash_manager_bench [repeat]
#include "base/buffer.h"
#include "base/console.h"
#include "base/options.h"
#include "flash/adapter.h"
#include "flash/flash_manager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

struct Sample {
    double wall, cpu;
};

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return sec(ru.ru_utime) + sec(ru.ru_stime);
}

long PeakKiB() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

template <typename F> Sample Measure(F f) {
    const double cpu0 = CpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(t1 - t0).count(), CpuSeconds() - cpu0};
}

void Report(const char* what, std::vector<Sample> s, double pauses, const char* target) {
    std::sort(s.begin(), s.end(), [](const Sample& a, const Sample& b) { return a.wall < b.wall; });
    const Sample& best = s.front();
    const Sample& median = s[(s.size() - 1) / 2];
    double cpu = 0;
    for (const Sample& x : s)
        cpu += x.cpu;
    printf("%-6s %8.3f %8.3f %8.3f %7.3f %7.3f %7.3f  %s\n", what, best.wall, median.wall, pauses,
           best.wall / pauses, median.wall / pauses, cpu / static_cast<double>(s.size()), target);
}

} // namespace

int main(int argc, char** argv) {
    const int repeat = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    try {
        options.adapterType = eAdapter_Tanner;
        options.quiet = true;
        g_adapterList.Discover();
        g_adapter = &g_adapterList[0];
        g_adapterIndex = 0;
        g_FlashMgr = new CFlashManager();
        const uint32_t size = g_FlashMgr->TotalSize();
        const double chunks = static_cast<double>(size) / kFlashSectorSize;

        const long baseKiB = PeakKiB();
        std::vector<Sample> reads, writes;
        for (int i = 0; i < repeat; i++) {
            CBuffer image(size);
            reads.push_back(Measure([&] { g_FlashMgr->Read(image, 0, size); }));
            writes.push_back(Measure([&] { g_FlashMgr->Write(image, 0, size); }));
        }
        const double growthMiB = static_cast<double>(PeakKiB() - baseKiB) / 1024;
        const double limitMiB = static_cast<double>(size) / (1 << 20) + 4;

        printf("%-6s %8s %8s %8s %7s %7s %7s  %s\n", "op", "best_s", "median_s", "pauses_s", "best_x",
               "median_x", "cpu_s", "target");
        Report("read", reads, chunks * 0.012, "ratio<=1.10");
        Report("write", writes, chunks * 0.010, "ratio<=1.10");
        printf("peak memory growth: %.1f MiB (target <= %.1f MiB: one flash image + 4 MiB)\n", growthMiB,
               limitMiB);
    } catch (const CTarnFlashException& e) {
        fprintf(stderr, "flash_manager_bench: %s (code %d)\n", e.m_message.c_str(), e.m_retcode);
        return 1;
    }
    return 0;
}
