// VPD binary blocks as read from flash or a saved file: the walks that check a block in place,
// then the unpacked list, packed again, which must unpack to the same list.
// Covers: identity/vpd.cpp
#include "fuzz_input.h"
#include "vpd_fuzz.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kVpdBlockSize) return 0;
    char image[kVpdBlockSize] = {};
    memcpy(image, data, size);
    fuzz::Run([&] {
        IsValidVpd(image, kVpdAreaSize);
        VpdCheckSum(image, kVpdAreaSize);
        FindField(image, kVpdAreaSize, "RV");
        FindField(image, kVpdAreaSize, "SN");
        // The checksum byte after "RV" makes the bytes up to it sum to zero; bytes between it and
        // the end tag are the block's own (a packed block has none), so no sum is asserted here.
        char patched[kVpdBlockSize];
        memcpy(patched, image, sizeof patched);
        if (PatchCheckSum(patched, kVpdAreaSize)) VpdCheckSum(patched, kVpdAreaSize);
        VpdLength(image, kVpdAreaSize);
    });
    fuzz::Run([&] {
        CVpdDataFile vpd;
        vpd.Unpack(image);
        vpd.Print();
        char packed[kVpdBlockSize];
        if (!vpd.Pack(packed)) return;
        CVpdDataFile back;
        back.Unpack(packed);
        if (!fuzz::SameVpd(vpd, back)) abort();
    });
    return 0;
}
