// Firmware and binary image files as the region commands read them (at most the region's size)
// and test them before a write: RISC firmware segments, PEP firmware and SoftROM headers and
// sums, binary images with their header last or first; and the same format checks on the bytes
// as a plain buffer, as multiboot components use them.
// Covers: images/firmware_file.cpp
#include "base/options.h"
#include "fuzz_input.h"
#include "images/component.h"
#include "images/firmware_file.h"

#include <cstdlib>
#include <vector>

namespace {
// The binary image kinds, found once among the region codes.
const std::vector<BinaryImageKind>& BinaryKinds() {
    static const std::vector<BinaryImageKind> kinds = [] {
        std::vector<BinaryImageKind> found;
        for (unsigned region = 0; region <= 0xFF; region++)
            if (const BinaryImageKind* k = FindBinaryImageKind(static_cast<uint16_t>(region)))
                found.push_back(*k);
        return found;
    }();
    return kinds;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || BinaryKinds().empty()) return 0;
    const unsigned reader = data[0] % 4;
    const BinaryImageKind& kind = BinaryKinds()[(data[0] >> 2) % BinaryKinds().size()];
    options.override = (data[0] & 0x80) != 0;
    // The cap: the region's size, from 16 bytes up to a little more than the input.
    const uint32_t cap = 16u + data[1] * 64u;
    const char* bytes = reinterpret_cast<const char*>(data + 2);
    const uint32_t n = static_cast<uint32_t>(size - 2);
    const std::string path = fuzz::WriteFile("image.bin", data + 2, n);
    fuzz::Run([&] {
        switch (reader) {
        case 0:
            CRiscFirmwareFile(0x01).Read(path.c_str(), cap);
            break;
        case 1:
            CPepFwBinaryFile(kPepFirmwareSignature, 0xD1).Read(path.c_str(), cap);
            break;
        case 2:
            CPepFwBinaryFile(kPepSoftRomSignature, 0xD1).Read(path.c_str(), cap);
            break;
        default: {
            CBinaryImageFile file;
            file.ReadCapped(path.c_str(), cap);
            if (kind.headerFirst)
                file.CheckStartPciHeader(kind.signature);
            else
                file.CheckPciHeader(kind.signature);
            break;
        }
        }
    });
    fuzz::Run([&] {
        uint32_t revision[3];
        GetRiscFwRevision(bytes, n, revision);
        CheckRiscFwSegments(bytes, n, "fuzz");
        // The bytes the segments cover lie inside the image.
        if (RiscFwSegmentsSize(bytes, n, true) > n || RiscFwSegmentsSize(bytes, n, false) > n) abort();
        CheckPepFwImage(bytes, n, "fuzz");
        CheckBinaryImage(bytes, n, kind.region, "fuzz");
    });
    options.override = false;
    return 0;
}
