// The measuring half of the dat parse benchmarks: a table of the largest size a dat file may
// describe is written once as text into a temporary file, read `rounds` times through a reader,
// and the best time is printed as text throughput.
#pragma once

#include "base/hexdat.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

// `writeGroup(f, n)` writes the lines of group n (of `groupBytes` data bytes) and returns the
// characters written; `makeReader()` returns a fresh reader (a CHexDatFile or one derived from it).
template <typename WriteGroup, typename MakeReader>
int RunDatParseBench(const char* name, int rounds, uint32_t groupBytes, WriteGroup writeGroup,
                     MakeReader makeReader) {
    char path[] = "/tmp/tarn_dat_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 2;
    FILE* f = fdopen(fd, "w");
    const uint32_t size = kMaxDatDataSize;
    size_t textBytes = 0;
    // A comment line every 64 groups, as factory tables look.
    for (uint32_t at = 0, n = 0; at < size; at += groupBytes, n++) {
        if (n % 64 == 0) textBytes += fprintf(f, "\n;   Group %u \n\n", n);
        textBytes += writeGroup(f, n);
    }
    fclose(f);

    double best = 1e9;
    unsigned dataSize = 0;
    for (int r = 0; r < rounds; r++) {
        auto dat = makeReader();
        const auto t0 = std::chrono::steady_clock::now();
        dat.Read(path, size);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        dataSize = dat.DataSize();
        if (s < best) best = s;
    }
    unlink(path);
    if (dataSize != size) {
        fprintf(stderr, "%s: read %u bytes, expected %u\n", name, dataSize, size);
        return 1;
    }
    printf("%s parse: %.1f MB of text in %.3f s = %.1f MB/s (target >= 20 MB/s), best of %d\n", name,
           textBytes / 1e6, best, textBytes / 1e6 / best, rounds);
    return 0;
}
