// Parse throughput of hex dat files: a table of the largest size a dat file may describe,
// written as field lines of mixed widths, read a few times through the generic reader.
#include "config/hexdat.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 3;
    char path[] = "/tmp/tarn_hexdat_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 2;
    FILE* f = fdopen(fd, "w");
    // Repeating group of 8 bytes: two nibbles, a byte, a 16-bit and a 32-bit field, with a
    // comment line every 64 groups, as factory tables look.
    const uint32_t size = kMaxDatDataSize;
    size_t textBytes = 0;
    for (uint32_t at = 0, n = 0; at < size; at += 8, n++) {
        if (n % 64 == 0) textBytes += fprintf(f, "\n;   Group %u \n\n", n);
        textBytes += fprintf(f, "Low Nibble %-9u  [0-Fh] = %X\n", n, n & 0xF);
        textBytes += fprintf(f, "High Nibble %-8u  [0-Fh] = %X\n", n, (n >> 4) & 0xF);
        textBytes += fprintf(f, "Byte Field          [0-FFh] = %X\n", n & 0xFF);
        textBytes += fprintf(f, "Word Field        [0-FFFFh] = 0x%X\n", n & 0xFFFF);
        textBytes += fprintf(f, "Long Field    [0-FFFFFFFFh] = %X\n", n * 2654435761u);
    }
    fclose(f);

    double best = 1e9;
    unsigned dataSize = 0;
    for (int r = 0; r < rounds; r++) {
        CHexDatFile dat(0, DatType_Unknown);
        const auto t0 = std::chrono::steady_clock::now();
        dat.Read(path, size);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        dataSize = dat.DataSize();
        if (s < best) best = s;
    }
    unlink(path);
    if (dataSize != size) {
        fprintf(stderr, "hexdat: read %u bytes, expected %u\n", dataSize, size);
        return 1;
    }
    printf("hexdat parse: %.1f MB of text in %.3f s = %.1f MB/s (target >= 20 MB/s), best of %d\n",
           textBytes / 1e6, best, textBytes / 1e6 / best, rounds);
    return 0;
}
