// Parse throughput of hex dat files: a table of the largest size a dat file may describe,
// written as field lines of mixed widths, read a few times through the generic reader.
#include "bench/dat_parse_bench.h"

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 3;
    // Repeating group of 8 bytes: two nibbles, a byte, a 16-bit and a 32-bit field.
    return RunDatParseBench(
        "hexdat", rounds, 8,
        [](FILE* f, uint32_t n) {
            size_t bytes = 0;
            bytes += fprintf(f, "Low Nibble %-9u  [0-Fh] = %X\n", n, n & 0xF);
            bytes += fprintf(f, "High Nibble %-8u  [0-Fh] = %X\n", n, (n >> 4) & 0xF);
            bytes += fprintf(f, "Byte Field          [0-FFh] = %X\n", n & 0xFF);
            bytes += fprintf(f, "Word Field        [0-FFFFh] = 0x%X\n", n & 0xFFFF);
            bytes += fprintf(f, "Long Field    [0-FFFFFFFFh] = %X\n", n * 2654435761u);
            return bytes;
        },
        [] { return CHexDatFile(0, DatType_Unknown); });
}
