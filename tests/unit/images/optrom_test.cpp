// Option-ROM chains: the walk and its bounds, version texts, the per-adapter patches and the
// NVRAM copy, on synthetic images and on the PCI expansion ROMs of the ipxe-qemu package.
#include "images/optrom.h"

#include "../base/expect_failure.h"
#include "base/options.h"
#include "base/vendor_ids.h"
#include "flash/flt.h"
#include "support/images.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Unit tests for option-ROM chains: walking them, reporting versions, patching each image for an
// adapter, and copying NVRAM into it. The tests run on synthetic images built by MakeRomImage and
// MakeChain and on ROM files from the ipxe-qemu package. Each test starts from default options
// with verbose on, and with the Vesna embedded table loaded into the global g_flt. Printed results
// are captured through gtest's stdout capture and compared as exact text. Patch bundles building a
// chain, filling a CBootPatch and capturing what PatchBootcodeChain prints.
class OptRom : public ::testing::Test {
protected:
    void SetUp() override {
        CaptureStdout();
        // The title is printed with its output captured and thrown away, so it never reaches the
        // test log.
        PrintTitle(true);
        GetCapturedStdout();
        options = COptions();
        options.verbose = true;
        g_flt.SetEmbeddedTable(eAdapter_Vesna);
    }
    void TearDown() override { options = COptions(); }

    // An empty result is recorded as a test failure but still returned, so the assertions that
    // follow also fail instead of the test crashing.
    static std::string Ipxe(const char* name) {
        std::string rom = IpxeRom(name);
        if (rom.empty()) ADD_FAILURE() << "ipxe-qemu ROM " << name << " missing (scripts/setup installs it)";
        return rom;
    }
};

// Runs fn with stdout captured and returns the captured text; fn must not start its own capture.
template <typename Fn> std::string Output(Fn&& fn) {
    CaptureStdout();
    fn();
    return GetCapturedStdout();
}

// Returns the offset of each header the walk yields, in chain order, and stores how the walk ended
// in *end.
std::vector<uint32_t> Offsets(std::string& chain, EPciChainEnd* end) {
    std::vector<uint32_t> at;
    for (const CPciHeader& h : WalkPciChain(chain.data(), static_cast<uint32_t>(chain.size()), end))
        at.push_back(h.Offset());
    return at;
}

TEST_F(OptRom, WalksChainsOfRealAndSyntheticImages) {
    // BIOS, FCode and EFI images back to back, the EFI one flagged last: three steps.
    std::string chain =
        MakeChain({Ipxe("pxe-e1000.rom"), MakeRomImage(1, 0x6401, 4), SplitRom(Ipxe("efi-e1000.rom"))[1]});
    EPciChainEnd end{};
    // The length of pxe-e1000.rom, so the second image starts here because the walk steps by each
    // image's length.
    const uint32_t x86 = 75264;
    // The FCode image is 4 blocks, and 4 × 512 = 2048, so the EFI image starts at x86 + 2048.
    EXPECT_EQ(Offsets(chain, &end), (std::vector<uint32_t>{0, x86, x86 + 2048}));
    EXPECT_EQ(end, PciChain_Last);
    EXPECT_TRUE(ValidateAllPciHeaders(chain.data(), static_cast<uint32_t>(chain.size())));

    // The real two-image ROM as shipped.
    std::string efi = Ipxe("efi-e1000.rom");
    EXPECT_EQ(Offsets(efi, &end), (std::vector<uint32_t>{0, x86}));
    EXPECT_EQ(end, PciChain_Last);
}

TEST_F(OptRom, ChainEndsAndBrokenImages) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> spoil;
        EPciChainEnd end;
        size_t images;
    };
    // Every case spoils the same chain of two 1024-byte images at offsets 0 and 1024. `images`
    // counts the headers yielded before the walk stops.
    const Case cases[] = {
        {"last image not a driver image",
         [](std::string& c) {
             Pci_Data_t d = RomData(c, 1024);
             d.did = 2;
             SetRomData(c, 1024, d);
         },
         PciChain_NotFound, 2},
        {"next image missing",
         [](std::string& c) {
             // Only the first image is left, and its last byte is cleared, so the walk has nothing
             // after it to reach.
             c.resize(1024);
             c[1024 - 1] = 0;
         },
         PciChain_NotFound, 1},
        {"image length 0",
         [](std::string& c) {
             Pci_Data_t d = RomData(c, 0);
             d.imagelength = 0;
             SetRomData(c, 0, d);
         },
         PciChain_Broken, 0},
        {"image length past the chain",
         [](std::string& c) {
             Pci_Data_t d = RomData(c, 1024);
             d.imagelength = 3;
             SetRomData(c, 1024, d);
         },
         PciChain_Broken, 1},
        {"data structure past the chain",
         [](std::string& c) {
             // Overwrites the second header's pointer to its data structure with a value far
             // beyond the chain.
             c[1024 + 24] = '\xF0';
             c[1024 + 25] = '\x7F';
         },
         PciChain_NotFound, 1},
        {"header cut short", [](std::string& c) { c.resize(1024 + 20); }, PciChain_NotFound, 1},
    };
    for (const Case& c : cases) {
        std::string chain = MakeChain({MakeRomImage(0, 0x6401, 2), MakeRomImage(3, 0x6401, 2)});
        c.spoil(chain);
        EPciChainEnd end{};
        EXPECT_EQ(Offsets(chain, &end).size(), c.images) << c.what;
        EXPECT_EQ(end, c.end) << c.what;
        const std::string out = Output(
            [&] { EXPECT_FALSE(ValidateAllPciHeaders(chain.data(), static_cast<uint32_t>(chain.size()))); });
        // Every way the chain can end short of a proper last image gives the same validation
        // error, whatever the end code is.
        EXPECT_NE(out.find("[ERROR] Last PCI Image not found\n"), std::string::npos) << c.what << out;
    }
}

TEST_F(OptRom, VersionTexts) {
    struct Case {
        EComponentProtocolType protocol;
        uint8_t codetype, rev, major, minor;
        const char* text;
    };
    // Code type and protocol choose the format. PXE (NIC, type 0) splits the major byte 0x31 into
    // 3.0.1, and EFI splits it into 3.1. FC BIOS and FCode print plain two-digit decimals.
    // Revision 3 is shown as "3.X" and revision 1 as "2.1". Code type 2 gives no text.
    const Case cases[] = {
        {is_NIC, 0, 3, 0x31, 0x05, "Pxe(3.X) v3.0.1.05"},
        {is_NIC, 0, 1, 0x31, 0x05, "Pxe(2.1) v3.0.1.05"},
        {is_NIC, 1, 1, 0x2A, 0x10, "Fcode v2.0.A.10"},
        {is_NIC, 3, 3, 0x31, 0x05, "Efi v3.1.05"},
        {is_FC, 0, 1, 3, 22, "Bios(2.1) v03.22"},
        {is_FCoE, 0, 3, 3, 22, "Bios(3.X) v03.22"},
        {is_FC, 1, 1, 4, 7, "Fcode v04.07"},
        {is_SCSI, 3, 3, 0x31, 0x05, "Efi v3.1.05"},
        {is_FC, 3, 3, 2, 9, "Efi v02.09"},
        {is_FC, 2, 3, 2, 9, ""},
    };
    for (const Case& c : cases) {
        std::string rom = MakeRomImage(c.codetype, 0x6401, 2, c.rev, c.major, c.minor);
        EXPECT_EQ(PciImageVersionText(CPciHeader(rom.data(), static_cast<uint32_t>(rom.size())), c.protocol),
                  c.text);
    }
    std::string efi = Ipxe("efi-e1000.rom");
    EXPECT_EQ(BiosVersionsText(efi.data(), static_cast<uint32_t>(efi.size()), is_FC, "(FC)"),
              "(FC) Bios(3.X) v00.01 | Efi v00.00");
    // An all-0xFF block holds no image, so nothing is printed.
    std::string none = std::string(1024, '\xFF');
    EXPECT_EQ(Output([&] { PrintBiosVersions(none.data(), 1024, is_FC, "(FC)"); }), "");
}

TEST_F(OptRom, NvramCopyNeedsTheWholeBlockBeforeTheImageEnd) {
    const std::string nvram(kNvramSize, 'N');
    for (const uint32_t before : {511u, 512u, 513u, 514u, 600u}) {
        std::string image(4096, '\0');
        // The marker starts `before` bytes from the end, and the NVRAM block is written two bytes
        // past it.
        memcpy(image.data() + image.size() - before, "MEISP ", 6);
        const bool ok = FindAndSetNvram(image.data(), static_cast<unsigned>(image.size()), nvram.data());
        // The copy only succeeds when the whole block fits before the end: 514 fits and 513 does
        // not.
        EXPECT_EQ(ok, before >= 514) << before;
        if (ok) {
            EXPECT_EQ(image.substr(image.size() - before + 2, kNvramSize), nvram);
        }
    }
    std::string image(600, '\0');
    EXPECT_FALSE(FindAndSetNvram(image.data(), 600, nvram.data()));
    // Only 10 bytes are left from offset 590, so not even the data after the marker fits.
    memcpy(image.data() + 590, "MEISP", 5); // the marker cut by the end
    EXPECT_FALSE(FindAndSetNvram(image.data(), 600, nvram.data()));
}

// A valid NVRAM block with its subsystem vendor id and model name.
std::string Nvram() {
    std::string n(kNvramSize, '\0');
    memcpy(n.data(), "ISP ", 4);
    // The model name at 480 shows up in the patched image at offset 68, cut to 12 bytes.
    memcpy(n.data() + 480, "VC6402-D-MODEL", 14);
    // The two bytes at 504 are copied to image offset 32 as the subsystem vendor id.
    n[504] = '\x3C';
    n[505] = '\x10';
    return n;
}

struct Patched {
    std::string chain;
    std::string out;
};

Patched Patch(const std::vector<std::string>& images, EAdapterType family, EComponentProtocolType type,
              const std::string* nvram, uint16_t adapterDid = 0x4B01) {
    Patched p{MakeChain(images), ""};
    CBootPatch patch;
    patch.family = family;
    patch.bootType = type;
    patch.adapterDid = adapterDid;
    patch.nvram = nvram ? nvram->data() : nullptr;
    // A null nvram pointer marks the NVRAM as invalid, which is how the "invalid NVRAM" path is
    // tested.
    patch.nvramValid = nvram != nullptr;
    p.out = Output([&] { PatchBootcodeChain(p.chain.data(), static_cast<uint32_t>(p.chain.size()), patch); });
    return p;
}

TEST_F(OptRom, PatchFitsEveryImageToTheAdapter) {
    const std::string nvram = Nvram();
    std::string x86 = MakeRomImage(0, 0x1111, 4);
    memcpy(x86.data() + 1000, "MEISP ", 6);
    // The marker at 1000 in the x86 image means the NVRAM lands at 1002.
    const Patched p = Patch({x86, SplitRom(Ipxe("efi-e1000.rom"))[1]}, eAdapter_Vesna, is_FCoE, &nvram);
    EXPECT_EQ(RomData(p.chain, 0).did, kVesnaFcoeBootcodeDid);
    EXPECT_EQ(RomData(p.chain, 2048).did, kVesnaFcoeBootcodeDid);
    // Changing the device id, its text and the NVRAM must leave the x86 image's byte sum at zero.
    EXPECT_EQ(RomChecksum(p.chain, 0), 0);
    EXPECT_EQ(p.chain.substr(1002, kNvramSize), nvram);
    EXPECT_EQ(p.chain.substr(9, 6), std::string("6402 \0", 6));
    EXPECT_EQ(p.chain.substr(32, 2), "\x3C\x10");
    EXPECT_EQ(p.chain.substr(68, 12), "VC6402-D-MOD");
    EXPECT_EQ(p.out, "[INFO] NVRAM in FCoE BIOS Image is updated.\n");
    // The EFI image keeps its bytes but the device id.
    const std::string efi = SplitRom(Ipxe("efi-e1000.rom"))[1];
    // Everything from 0x40 onward is compared, so a change to any byte past the device id would
    // fail this test.
    EXPECT_EQ(p.chain.substr(2048 + 0x40), efi.substr(0x40));
}

TEST_F(OptRom, PatchWithoutNvramOrMarker) {
    const std::string x86 = MakeRomImage(0, 0x1111, 4);
    // No valid NVRAM: device-id text only; the subsystem vendor id and model bytes stay.
    Patched p = Patch({x86}, eAdapter_Vesna, is_FC, nullptr);
    EXPECT_EQ(p.out, "[WARNING] NVRAM in flash is invalid, bootcode patch skipped.\n");
    EXPECT_EQ(p.chain.substr(32, 2), x86.substr(32, 2));
    EXPECT_EQ(p.chain.substr(68, 12), x86.substr(68, 12));
    EXPECT_EQ(p.chain.substr(9, 6), std::string("6401 \0", 6));
    // Even when only the device-id text changes, the checksum is brought back to zero.
    EXPECT_EQ(RomChecksum(p.chain), 0);

    // A valid NVRAM but no marker: every byte kept but the device id, its text, ids and checksum.
    const std::string nvram = Nvram();
    p = Patch({x86}, eAdapter_Vesna, is_FC, &nvram);
    EXPECT_EQ(p.out, "[WARNING] Unable to find NVRAM in FC BIOS Image, bootcode patch skipped.\n");
    // The final byte is left out of the comparison. The allowed ranges are the device-id text
    // (9–14), the subsystem vendor id (32–33), the model name (68–79), and bytes 6–7 of the
    // structure at 0x60.
    for (size_t i = 0; i + 1 < x86.size(); i++) {
        const bool patched = (i >= 9 && i < 15) || i == 32 || i == 33 || (i >= 68 && i < 80) ||
                             (i >= 0x60 + 6 && i < 0x60 + 8);
        if (!patched) {
            ASSERT_EQ(p.chain[i], x86[i]) << i;
        }
    }

    // iSCSI boot code: device id and texts, never an NVRAM copy.
    std::string marked = x86;
    memcpy(marked.data() + 1000, "MEISP ", 6);
    p = Patch({marked}, eAdapter_TannerOnVesna, is_SCSI, &nvram);
    // iSCSI never copies NVRAM, so the 600 bytes from the marker onward stay the same even with a
    // valid NVRAM.
    EXPECT_EQ(p.chain.substr(1000, 600), marked.substr(1000, 600));
    EXPECT_EQ(p.chain.substr(9, 6), std::string("6404 \0", 6));
    EXPECT_EQ(p.chain.substr(32, 2), "\x3C\x10");
    EXPECT_EQ(p.out, "");

    // NIC boot code on 64xx: nothing at all changes.
    p = Patch({marked}, eAdapter_Vesna, is_NIC, &nvram);
    EXPECT_EQ(p.chain, MakeChain({marked}));
}

TEST_F(OptRom, TannerFcodeMustMatchTheAdapterUpToBit10) {
    const std::string nvram = Nvram();
    const std::string x86 = MakeRomImage(0, 0x1111, 2);
    const Patched p =
        Patch({x86, MakeRomImage(1, 0x4B01 | 0x400, 2)}, eAdapter_Tanner, is_FC, &nvram, 0x4B01);
    EXPECT_EQ(RomData(p.chain, 0).did, 0x4B01);
    EXPECT_EQ(RomData(p.chain, 1024).did, 0x4F01); // not patched
    std::string other = MakeChain({x86, MakeRomImage(1, 0x4B02, 2)});
    CBootPatch patch;
    patch.family = eAdapter_Tanner;
    patch.bootType = is_FC;
    patch.adapterDid = 0x4B01;
    // 0x4B02 differs in a bit other than bit 10, so patching is refused. The double space in the
    // message is exactly what the code prints.
    EXPECT_FAILURE(4, "FCode DID: 0x4B02 does not match  adapter DID: 0x4B01h",
                   PatchBootcodeChain(other.data(), static_cast<uint32_t>(other.size()), patch));
    // The 47xx FC functions can carry FCode at all.
    for (const uint16_t* did = tanner_fc_dids; *did != kDidListEnd; did++)
        EXPECT_EQ(*did & 0x400, 0) << std::hex << *did;
}

} // namespace
