// VPD text parse and pack of a full block: a text file whose keywords fill the 496-byte VPD
// area, parsed (which packs it into the 512-byte block) many times; then unpack and repack of
// the block.
#include "identity/vpd.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
// Elapsed steady-clock time since t0, as a fractional count of microseconds.
double Micros(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// Takes the vector by value, so sorting leaves the caller's samples in their order; with an even
// count it returns the upper middle, e.g. index 2 of 4.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}
} // namespace

int main(int argc, char** argv) {
    // The first argument sets the number of rounds, and 2000 is used without one.
    const int rounds = argc > 1 ? atoi(argv[1]) : 2000;
    // mkstemp replaces the six X characters in place, so the name must be a writable array.
    char path[] = "/tmp/tarn_vpd_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 2;
    FILE* f = fdopen(fd, "w");
    // Every value form but the scanned one (which would ask on the console), with comments.
    fprintf(f, "; VPD of a quad-port Fibre Channel adapter\n\n");
    fprintf(f, "Product Name        [I] <\"ID\"> = \"Veltro VT4701 Quad Port 32Gb Fibre Channel Adapter\"\n");
    fprintf(f, "Part Number         [R] <\"PN\"> = \"VT4701-Q-0100-A\"\n");
    fprintf(f, "Engineering Change  [R] <\"EC\"> = \"B2\"\n");
    fprintf(f, "Serial Number       [R] <\"SN\"> = \"KS00000017\"\n");
    fprintf(f, "Manufacture ID      [R] <\"MN\"> = 0x1F\n");
    fprintf(f, "Multiboot Version   [R] <\"V0\"> = $MB\n");
    fprintf(f, "Firmware Version    [R] <\"V1\"> = $RISC\n");
    fprintf(f, "Option Block        [R] <\"V2\"> = $OFMENA02\n");
    // The doubled percent sign makes fprintf write a single one.
    fprintf(f, "Flags               [R] <0x56> = %%\n");
    fprintf(f, "; padding keywords\n");
    // Keywords V3 to V8, then V9, fill the rest of the area so the packed block is nearly full.
    for (int i = 3; i <= 8; i++)
        fprintf(f, "Reserved %d          [R] <\"V%d\"> = .30\n", i, i);
    fprintf(f, "Reserved 9          [R] <\"V9\"> = .17\n");
    fprintf(f, "Dropped             [X] <\"YA\"> = \"not packed\"\n");
    fclose(f);

    std::vector<double> parse, repack;
    unsigned size = 0;
    for (int r = 0; r < rounds; r++) {
        // A fresh object each round, so each parse starts from an empty state.
        CVpdDataFile vpd;
        auto t0 = std::chrono::steady_clock::now();
        vpd.Parse(path);
        parse.push_back(Micros(t0));
        size = vpd.GetTotalSize();

        CVpdDataFile copy;
        t0 = std::chrono::steady_clock::now();
        // Unpack and Pack are timed together; Pack writes into the copy's own buffer.
        copy.Unpack(vpd.buffer);
        const bool packed = copy.Pack(copy.buffer);
        repack.push_back(Micros(t0));
        // Pack failing or any byte of the whole block differing ends the run with exit code 1,
        // after removing the temporary file.
        if (!packed || std::string(copy.buffer, kVpdBlockSize) != std::string(vpd.buffer, kVpdBlockSize)) {
            fprintf(stderr, "vpd: the repacked block differs\n");
            unlink(path);
            return 1;
        }
    }
    unlink(path);
    // Uses the last round's size, which must come within 6 bytes of the area: with an area of 496,
    // a size of 490 passes and 489 fails.
    if (size + 6 < kVpdAreaSize) {
        fprintf(stderr, "vpd: the block is not full (%u of %u bytes)\n", size, kVpdAreaSize);
        return 1;
    }
    // Reports the median and the fastest round of each timing.
    printf("vpd text parse and pack (%u of %u bytes): median %.1f us, best %.1f us (target well under "
           "1000 us), %d rounds\n",
           size, kVpdAreaSize, Median(parse), *std::min_element(parse.begin(), parse.end()), rounds);
    printf("vpd unpack and repack: median %.1f us, best %.1f us\n", Median(repack),
           *std::min_element(repack.begin(), repack.end()));
    return 0;
}
