// Parse throughput of NVRAM dat files: a table of the largest size a dat file may describe,
// written as NVRAM-dialect field lines (decimal fields of mixed widths, negative values, bit
// fields and strings), read a few times through the NVRAM reader.
#include "config/nvram.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 3;
    char path[] = "/tmp/tarn_nvram_dat_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 2;
    FILE* f = fdopen(fd, "w");
    // Repeating group of 32 bytes: two bit fields, a byte, a 16-bit word, a negative 16-bit word,
    // a 32-bit word and a 22-character string, with a comment line every 64 groups.
    const uint32_t size = kMaxDatDataSize;
    size_t textBytes = 0;
    for (uint32_t at = 0, n = 0; at < size; at += 32, n++) {
        if (n % 64 == 0) textBytes += fprintf(f, "\n;   Group %u \n\n", n);
        textBytes += fprintf(f, "Enable Flag %-8u  [0-1] = %u\n", n, n & 1);
        textBytes += fprintf(f, "Mode Bits           [0-127] = %u\n", n & 0x7F);
        textBytes += fprintf(f, "Retry Count         [0-255] = %u\n", n & 0xFF);
        textBytes += fprintf(f, "Frame Length      [0-65535] = %u\n", n & 0xFFFF);
        textBytes += fprintf(f, "Offset            [0-65535] = -%u\n", n % 1000);
        textBytes += fprintf(f, "Version      [0-4294967295] = %u\n", n * 2654435761u);
        textBytes += fprintf(f, "Name     [\"22 Characters\"] = \"Port %-10u name\"\n", n);
    }
    fclose(f);

    double best = 1e9;
    unsigned dataSize = 0;
    for (int r = 0; r < rounds; r++) {
        CNvramDatFile dat(DatType_FC_NVRAM);
        const auto t0 = std::chrono::steady_clock::now();
        dat.Read(path, size);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        dataSize = dat.DataSize();
        if (s < best) best = s;
    }
    unlink(path);
    if (dataSize != size) {
        fprintf(stderr, "nvram_dat: read %u bytes, expected %u\n", dataSize, size);
        return 1;
    }
    printf("NVRAM dat parse: %.1f MB of text in %.3f s = %.1f MB/s (target >= 20 MB/s), best of %d\n",
           textBytes / 1e6, best, textBytes / 1e6 / best, rounds);
    return 0;
}
