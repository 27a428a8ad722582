// FRU template compile time: a template that fills a 64 KiB image (TYPE 5) line by line with
// hex rows, text, fills and numbers, closed by a checksum over every 256-byte block, a CRC-32 and
// a checksum over the whole image (which must wait for all the others), compiled through /FRU's
// own entry point without an adapter and written as a hex file. Reports the process CPU time of
// one compile, best of the rounds.
#include "base/options.h"
#include "identity/fru.h"
#include "identity/scanned_text.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {
double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}
} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? atoi(argv[1]) : 5;
    char dir[] = "/tmp/tarn_fru_bench_XXXXXX";
    if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 2;

    // 256 blocks of 256 bytes: 14 hex rows of 16 bytes, a 15-character text, a fill, a 16-bit
    // number and the block's 8-bit checksum; the last block also holds a CRC-32 of the first 255
    // blocks and an 8-bit sum of the whole image, which covers every other checksum field.
    std::string text = "; 64 KiB FRU image\nFRU type <TYPE> [0] = \"5\"\nI2C address <ADDR> [0] = \"A2\"\n";
    char line[160];
    unsigned lines = 3;
    for (unsigned block = 0; block < 256; ++block) {
        const unsigned base = block * 256;
        for (unsigned row = 0; row < 14; ++row, ++lines) {
            std::string hex;
            for (unsigned i = 0; i < 16; ++i) {
                char b[3];
                snprintf(b, sizeof b, "%02X", (base + row * 16 + i) * 7 & 0xFF);
                hex += b;
            }
            snprintf(line, sizeof line, "Row %05X  <HEX>  [16] = %s\n", base + row * 16, hex.c_str());
            text += line;
        }
        snprintf(line, sizeof line, "Label %03u  <CHAR> [15] = \"Block number%03u\"\n", block, block);
        text += line;
        const bool last = block == 255;
        snprintf(line, sizeof line, "Fill %03u   <FILL> [%u] = 0x%02X\n", block, last ? 9u : 14u, block);
        text += line;
        snprintf(line, sizeof line, "Word %03u   <DATA> [2] = 0d%u\n", block, block * 211);
        text += line;
        if (last) {
            text += "Image CRC  <CR32> [4] = $0000 $FEFF\n";
            text += "Image sum  <CKSM> [1] = $0000 $FFFD\n";
            lines += 2;
        }
        snprintf(line, sizeof line, "Sum %03u    <CKSM> [1] = $%04X $%04X\n", block, base, base + 254);
        text += line;
        lines += 4;
    }
    FILE* f = fopen("bench.fru", "w");
    if (f == nullptr) return 2;
    fputs(text.c_str(), f);
    fclose(f);

    options.adapterType = eAdapter_NotUsed;
    options.quiet = true;
    g_scanned_text.SetString("TI2C", "BE0C");
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        const double t0 = CpuSeconds();
        try {
            ParseFruTemplate("bench.fru");
        } catch (const CTarnFlashException& e) {
            fprintf(stderr, "fru: %s\n", e.m_message.c_str());
            return 1;
        }
        const double s = CpuSeconds() - t0;
        if (s < best) best = s;
    }
    FILE* out = fopen("5VPDBE0C.A2", "r");
    long outSize = 0;
    if (out != nullptr) {
        fseek(out, 0, SEEK_END);
        outSize = ftell(out);
        fclose(out);
    }
    unlink("5VPDBE0C.A2");
    unlink("bench.fru");
    rmdir(dir);
    if (outSize != 65537L * 9) {
        fprintf(stderr, "fru: hex file of %ld bytes, expected %ld\n", outSize, 65537L * 9);
        return 1;
    }
    printf("fru compile: 64 KiB image from %u lines (%.0f KB of template text, 258 checksums) in %.1f ms "
           "of CPU (target: well under 50 ms), best of %d\n",
           lines, text.size() / 1e3, best * 1e3, rounds);
    return 0;
}
