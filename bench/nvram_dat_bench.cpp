// Parse throughput of NVRAM dat files: a table of the largest size a dat file may describe,
// written as NVRAM-dialect field lines (decimal fields of mixed widths, negative values, bit
// fields and strings), read a few times through the NVRAM reader.
#include "bench/dat_parse_bench.h"
#include "config/nvram.h"

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 3;
    // Repeating group of 32 bytes: two bit fields, a byte, a 16-bit word, a negative 16-bit word,
    // a 32-bit word and a 22-character string.
    return RunDatParseBench(
        "NVRAM dat", rounds, 32,
        [](FILE* f, uint32_t n) {
            size_t bytes = 0;
            bytes += fprintf(f, "Enable Flag %-8u  [0-1] = %u\n", n, n & 1);
            bytes += fprintf(f, "Mode Bits           [0-127] = %u\n", n & 0x7F);
            bytes += fprintf(f, "Retry Count         [0-255] = %u\n", n & 0xFF);
            bytes += fprintf(f, "Frame Length      [0-65535] = %u\n", n & 0xFFFF);
            bytes += fprintf(f, "Offset            [0-65535] = -%u\n", n % 1000);
            bytes += fprintf(f, "Version      [0-4294967295] = %u\n", n * 2654435761u);
            bytes += fprintf(f, "Name     [\"22 Characters\"] = \"Port %-10u name\"\n", n);
            return bytes;
        },
        [] { return CNvramDatFile(DatType_FC_NVRAM); });
}
