// NVRAM dat files: read into the 512-byte block, then given the port's addresses and sealed as a
// load does, and the sealed block checked. The block read also writes back through the file as
// template into a file that reads to the same block.
// Then the commands' paths over the in-memory flash: the OEM check of a load; the sealed block
// written to port 0's place reads back through the port's NVRAM reader, valid exactly when it
// carries the "ISP " signature; and an update or compare with the same file (subsystem ids
// checked, the port's vital fields kept from the flash, sealed) gives exactly the block in flash.
// Covers: config/nvram.cpp
#include "base/checksum.h"
#include "base/options.h"
#include "config/nvram.h"
#include "flash_image.h"
#include "fuzz_input.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the protocol and the board OEM (the node name rule differs).
    const EComponentProtocolType protocol = (data[0] & 1) ? is_FCoE : is_FC;
    options.boardOem = (data[0] & 2) ? OEM_HP : OEM_Veltro;
    const std::string path = fuzz::WriteFile("nvram.dat", data + 1, size - 1);
    fuzz::Run([&] {
        CNvramDatFile file(protocol == is_FC ? DatType_FC_NVRAM : DatType_FCoE_NVRAM);
        file.Read(path.c_str(), kNvramSize);
        const std::string saved = fuzz::Path("saved.dat");
        CNvramTemplateDatFile writer(path.c_str());
        writer.WriteFromTemplate(file.Buffer(), saved.c_str(), kNvramSize);
        CNvramDatFile again(DatType_FC_NVRAM);
        again.Read(saved.c_str(), kNvramSize);
        if (memcmp(again.Buffer(), file.Buffer(), kNvramSize) != 0) abort();
    });
    fuzz::Run([&] {
        CNvramDatFile file(protocol == is_FC ? DatType_FC_NVRAM : DatType_FCoE_NVRAM);
        file.Read(path.c_str(), kNvramSize);
        const unsigned char wwpn[8] = {0x21, 0x00, 0x00, 0xA0, 0xB1, 0xC2, 0xD3, 0xC0};
        const unsigned char mac[6] = {0x00, 0xA0, 0xB1, 0xC2, 0xD3, 0xE0};
        file.AdjustNvram(protocol, wwpn, protocol == is_FCoE ? mac : nullptr, data[0] >> 4);
        file.SealNvram();
        // A sealed block sums to zero whatever the file held.
        if (CalcChksum32(file.Buffer(), kNvramSize / 4) != 0) abort();
    });

    fuzz::UseFlashImage(protocol == is_FCoE ? eAdapter_Vesna : eAdapter_Tanner);
    options.boardOem = (data[0] & 2) ? OEM_HP : OEM_Veltro;
    options.override = (data[0] & 4) != 0;
    const uint32_t at = GetNvramOffset(protocol, 0);
    EraseFlashArea(at, kNvramSize);
    fuzz::Run([&] {
        CNvramDatFile file(protocol == is_FC ? DatType_FC_NVRAM : DatType_FCoE_NVRAM);
        file.Read(path.c_str(), kNvramSize);
        file.CheckOemSSVID();
    });
    fuzz::Run([&] {
        CNvramDatFile file(protocol == is_FC ? DatType_FC_NVRAM : DatType_FCoE_NVRAM);
        file.Read(path.c_str(), kNvramSize);
        const unsigned char wwpn[8] = {0x21, 0x00, 0x00, 0xA0, 0xB1, 0xC2, 0xD3, 0xC0};
        const unsigned char mac[6] = {0x00, 0xA0, 0xB1, 0xC2, 0xD3, 0xE0};
        file.AdjustNvram(protocol, wwpn, protocol == is_FCoE ? mac : nullptr, 0);
        file.SealNvram();
        g_FlashMgr->Write(file.Buffer(), at, kNvramSize);
        const CNvram flash(protocol, 0);
        if (flash.IsValid() != (memcmp(file.Buffer(), "ISP ", 4) == 0)) abort();
        flash.PrintWWN();
        if (!flash.IsValid()) return;
        fuzz::MustPass([&] {
            CNvramDatFile update(protocol == is_FC ? DatType_FC_NVRAM : DatType_FCoE_NVRAM);
            update.Read(path.c_str(), kNvramSize);
            update.CheckSSIDs(flash);
            update.PreserveVitalData(flash);
            update.SealNvram();
            if (memcmp(update.Buffer(), flash.Buffer(), kNvramSize) != 0) abort();
        });
    });
    return 0;
}
