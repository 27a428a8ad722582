// The fault matrix: every command that writes flash (or saves what it read) against faults on
// each kind of protocol operation, fired at the first, a middle and the last operation of the kind.
//
// Each row is one command with its fixture; each cell one run of it with one fault. What every
// cell must show:
//   - the fault fired where it was aimed (the emulator's trace);
//   - an EIO on a checked control command (read start, write start, commit, the idle command
//     that ends an operation) or on the data window fails the command with that file's error and
//     its "Failed!!" line; a short read fails; a power cut ends the run by the kill (137);
//   - an EIO on the unchecked idle command that opens an operation is absorbed: exit code 0,
//     "Successful." and exactly the expected result;
//   - the refused input of the row fails without writing a sector.
// The operations are counted on a fault-free run of the row first (which must itself succeed with
// the expected result).
//
// Whole-flash rows move 256 sectors at the protocol's pace (seconds per run), and the program
// knows only 16 MiB flashes: they take the first and the last operation only.
//
// The matrix's own check (tests/tools/matrix_mutants.sh) runs it against tarn with the error of
// one kind of control command ignored: every row that sends the kind must then fail.
#include "support/images.h"
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"
#include "support/vpd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

constexpr uint32_t kFlashSize = 0x1000000;
constexpr uint32_t kFdt = 0x3F0000; // region 0x1A of the 47xx layout
constexpr uint32_t kFdtSize = 0x80;
constexpr uint32_t kFlt = 0x3F1000; // region 0x1C
constexpr uint32_t kFltSize = 0x1000;

void Put(std::string& s, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// A dat file that describes exactly these bytes, one 8-bit field a line.
std::string DatOfBytes(const std::string& bytes) {
    std::string text = "; bytes of a table\n";
    char line[40];
    for (unsigned char b : bytes) {
        snprintf(line, sizeof line, "Byte [0-FFh] = %X\n", b);
        text += line;
    }
    return text;
}

// A layout table of two entries (All Regions, End) with its checksum: length + 16 bytes.
std::string FltTable(uint16_t version) {
    std::string t(40, '\0');
    Put(t, 0, version, 2);
    Put(t, 2, 16 * 2 - 8, 2);
    Put(t, 8, 0xFF, 1);
    Put(t, 12, kFlashSize, 4);
    Put(t, 20, kFlashSize - 1, 4);
    uint16_t sum = 0;
    for (size_t i = 0; i < t.size(); i += 2)
        sum = static_cast<uint16_t>(sum + (static_cast<uint8_t>(t[i]) | static_cast<uint8_t>(t[i + 1]) << 8));
    Put(t, 4, static_cast<uint16_t>(0x10000 - sum), 2);
    return t;
}

std::string Replace(std::string flash, uint32_t at, const std::string& bytes) {
    flash.replace(at, bytes.size(), bytes);
    return flash;
}

std::string Erased(const std::string& bytes, uint32_t size) {
    return bytes + std::string(size - bytes.size(), '\xFF');
}

// The descriptor record built for the emulator's default flash part (manufacturer 0xEF, device
// 0x4018, 16 MiB): fixed commands and sizes, the part's model and capacity, the 64 little-endian
// words summing to zero.
std::string DefaultFdt() {
    std::string r(kFdtSize, '\0');
    r.replace(0, 12, std::string("KVID") + Le16(1) + Le16(kFdtSize) + Le16(0) + "00");
    r.replace(12, 7, "W25Q128");
    r.replace(28, 12, Le16(0xEF) + Le16(0x4018) + std::string("\x01\xD8\x20\x06\x00\x01\x00\x9F", 8));
    r.replace(40, 12, Le32(0x10000) + Le32(0x1000) + Le32(16384));
    r.replace(56, 4, std::string("\x00\xBC\x02\xC7", 4));
    uint16_t sum = 0;
    for (size_t i = 0; i < r.size(); i += 2)
        sum = static_cast<uint16_t>(sum + (static_cast<uint8_t>(r[i]) | static_cast<uint8_t>(r[i + 1]) << 8));
    r.replace(8, 2, Le16(static_cast<uint16_t>(0x10000 - sum)));
    return r;
}

// The flash before every cell: data everywhere, a valid layout table and a descriptor record
// of bytes of its own. Input files: a dump, a layout table and a record, and refused versions.
std::string InitialFlash() {
    std::string flash = Pattern(kFlashSize, 1);
    flash = Replace(flash, kFdt, Pattern(kFdtSize, 2));
    return Replace(flash, kFlt, FltTable(1));
}

void PrepareFlash(const ScratchDir&, const SimAdapter& card) {
    card.WriteFlash(0, InitialFlash());
}

void PrepareDump(const ScratchDir& dir, const SimAdapter& card) {
    PrepareFlash(dir, card);
    dir.Write("dump.bin", WithFamilyFlt(Pattern(kFlashSize, 3), eAdapter_Tanner));
    dir.Write("short.bin", Pattern(kFlashSize - 1, 3));
}

void PrepareTables(const ScratchDir& dir, const SimAdapter& card) {
    PrepareFlash(dir, card);
    dir.Write("flt.dat", DatOfBytes(FltTable(2)));
    dir.Write("empty.dat", "; no entries\n");
    dir.Write("fdt.dat", DatOfBytes(Pattern(kFdtSize, 4)));
    dir.Write("fdt127.dat", DatOfBytes(Pattern(kFdtSize - 1, 4)));
}

// NVRAM: the fixture file and one cut short by its last line; a valid block in flash (the
// fixture's subsystem ids, so an update may keep them) for the update.
constexpr uint32_t kFcNvram0 = 0x9C0200; // port 0's NVRAM, after its VPD in region 0x14
constexpr uint32_t kFcVpd0 = 0x9C0000;
constexpr uint32_t kCnaBoardConfig = 0x370000; // region 0x71 of the 64xx layout

void WriteNvramFiles(const ScratchDir& dir) {
    const std::string fixture = FixtureText("nvram/nvram.dat");
    dir.Write("nvram.dat", fixture);
    dir.Write("short.dat", fixture.substr(0, fixture.rfind('\n', fixture.size() - 2) + 1));
    dir.Write("fcnvram.dat", fixture);
}

// The NVRAM block a load writes: the file's bytes with the port's names (the node name from the
// port name when Firmware.options1 bit 14 asks for it, its first byte's low nibble cleared; else
// zeros), the FCoE MAC when there is one, and the checksum word.
std::string NvramLoaded(const std::string& dat, const std::string& wwpn, const std::string& mac = "") {
    std::string nv = DatBytes(dat);
    if (nv.size() != 512) return "the dat file reads to " + std::to_string(nv.size()) + " bytes";
    std::string wwnn(8, '\0');
    if (static_cast<uint8_t>(nv[45]) & 0x40) {
        wwnn = wwpn;
        wwnn[0] = static_cast<char>(wwnn[0] & 0xF0);
    }
    nv.replace(20, 16, wwpn + wwnn);
    if (!mac.empty()) nv.replace(64, 6, mac);
    Seal32(nv, 508, 0, 512);
    return nv;
}

// An update keeps the port's own fields of the block in flash: {offset, size, mask of the bits
// kept (0: all)} (names, addresses, boot targets, versions, model, ids).
struct KeptField {
    size_t at, size;
    uint16_t mask;
};
const KeptField kKeptFields[] = {
    {20, 16, 0},    {44, 2, 0x4000}, {64, 6, 0},   {96, 16, 0},  {256, 2, 0x80CE}, {258, 2, 0},
    {260, 16, 0},   {276, 10, 0},    {288, 10, 0}, {300, 10, 0}, {312, 10, 0},     {324, 1, 0},
    {325, 1, 0xF8}, {332, 2, 0},     {344, 1, 0},  {352, 8, 0},  {384, 22, 0},     {416, 32, 0},
    {448, 16, 0},   {480, 16, 0},    {496, 4, 0},  {504, 4, 0}};

std::string NvramUpdated(const std::string& dat, const std::string& flash) {
    std::string nv = DatBytes(dat);
    if (nv.size() != 512) return "the dat file reads to " + std::to_string(nv.size()) + " bytes";
    for (const KeptField& f : kKeptFields)
        for (size_t i = 0; i < f.size; i++) {
            const uint8_t mask = f.mask == 0 ? 0xFF : static_cast<uint8_t>(f.mask >> (8 * i));
            nv[f.at + i] = static_cast<char>((flash[f.at + i] & mask) | (nv[f.at + i] & ~mask));
        }
    Seal32(nv, 508, 0, 512);
    return nv;
}

const std::string kWwpn("\x21\x00\x00\x11\x22\x33\x44\x54", 8); // /WPN=2100001122334454

void PrepareNvram(const ScratchDir& dir, const SimAdapter& card) {
    PrepareFlash(dir, card);
    WriteNvramFiles(dir);
    std::string block = "ISP " + Pattern(508, 5);
    block.replace(504, 4, Le16(8028) + Le16(256));
    Seal32(block, 508, 0, 512);
    card.WriteFlash(kFcNvram0, block);
}

// VPD: a text file without scanned values (so the block is known), and one with an unknown
// attribute.
const char* kVpdText = "Product [I] <\"ID\"> = \"VT4701 FC\"\n"
                       "Part    [R] <\"PN\"> = \"VT4701-Q\"\n"
                       "Serial  [R] <\"SN\"> = \"KS00000017\"\n";

std::string VpdOfText() {
    return VpdBlock("VT4701 FC", {{"PN", "VT4701-Q"}, {"SN", "KS00000017"}});
}

void PrepareVpd(const ScratchDir& dir, const SimAdapter& card) {
    PrepareFlash(dir, card);
    dir.Write("vpd.txt", kVpdText);
    dir.Write("bad.txt", std::string(kVpdText) + "Other   [Q] <\"V1\"> = \"1\"\n");
    card.WriteFlash(kFcVpd0, VpdOfText());
}

// Board configurations: the 47xx FC and PEP tables (data header, data, trailing signature).
std::string TannerTable(uint32_t sig, uint32_t words, unsigned seed) {
    return Le32(sig) + std::string("\x01\x02\x03\x04", 4) + Le32(0) + Le32(words) + std::string(48, '\0') +
           Pattern(4 * words - 68, seed) + Le32(sig);
}

// What a board configuration load leaves: the tables with their checksums set (the word at 8 of
// each makes its words sum to zero), the rest of an FC region erased, of the PEP region kept.
constexpr uint32_t kTannerFcBoardConfig = 0x9D0000, kTannerFcBoardConfigSize = 0x20000; // region 0xBA
constexpr uint32_t kPepBoardConfig = 0x040000;                                          // region 0xCF

std::string Sealed(std::string tables, const std::vector<uint32_t>& sizes) {
    size_t at = 0;
    for (uint32_t size : sizes) {
        Seal32(tables, at + 8, at, size);
        at += size;
    }
    return tables;
}

std::string FcBoardLoaded(const std::string& before) {
    const std::string tables =
        Sealed(TannerTable(0x27464243, 1152, 2) + TannerTable(0x27534C55, 300, 3), {4 * 1152, 4 * 300});
    return Replace(before, kTannerFcBoardConfig, Erased(tables, kTannerFcBoardConfigSize));
}

std::string PepBoardLoaded(const std::string& before) {
    return Replace(before, kPepBoardConfig, Sealed(TannerTable(0x5F4C545F, 64, 8), {4 * 64}));
}

void PrepareTannerBoard(const ScratchDir& dir, const SimAdapter& card) {
    PrepareFlash(dir, card);
    const std::string fc = TannerTable(0x27464243, 1152, 2) + TannerTable(0x27534C55, 300, 3);
    dir.Write("fbc.dat", HexDatFromBytes(fc));
    dir.Write("fbc_cut.dat", HexDatFromBytes(fc.substr(0, fc.size() - 4)));
    dir.Write("pep.dat", HexDatFromBytes(TannerTable(0x5F4C545F, 64, 8)));
    dir.Write("pep_sig.dat", HexDatFromBytes(TannerTable(0x5F4C5460, 64, 8)));
}

// The 64xx card: data everywhere and a CNA board configuration numbered from 00:11:22:33:44:50;
// NVRAM files, and CNA tables: another base, another subsystem id, and one word too many.
const std::string kCnaMac("\x00\x11\x22\x33\x44\x50", 6);

void PrepareVesna(const ScratchDir& dir, const SimAdapter& card) {
    card.WriteFlash(0, Pattern(card.FlashSize(), 1));
    card.WriteFlash(kCnaBoardConfig, CnaBoardConfigImage(kCnaMac));
    WriteNvramFiles(dir);
    dir.Write("vpd.txt", kVpdText);
    dir.Write("bad.txt", std::string(kVpdText) + "Other   [Q] <\"V1\"> = \"1\"\n");
    const std::string other = CnaBoardConfigImage(std::string("\x0A\x0B\x0C\x0D\x0E\x00", 6));
    dir.Write("brd.dat", HexDatFromBytes(other));
    dir.Write("brd_over.dat", HexDatFromBytes(other + Le32(0)));
    dir.Write("brd_ssid.dat",
              HexDatFromBytes(CnaBoardConfigImage(std::string("\x0A\x0B\x0C\x0D\x0E\x00", 6), 0x03001F5C)));
}

// The 64xx card's other regions: port p's FCoE NVRAM after its VPD in region 0xA9, the card's NIC
// VPD (0x81), the CRB init image (0x70), the iSCSI parameters and their backup (0x65, 0x94).
constexpr uint32_t kFcoeVpd0 = 0x9D0000, kNicVpd = 0x3E8C00, kCrbInit = 0x000000;
constexpr uint32_t kIscsiParams = 0x3A0000, kIscsiParamsBackup = 0x4B8000;

// Entry k of the board configuration's address list, as numbered from kCnaMac.
std::string CnaMac(unsigned k) {
    std::string mac = kCnaMac;
    mac[5] = static_cast<char>(mac[5] + k / 2 + (k % 2 ? 8 : 0));
    return mac;
}

// The FCoE port p of the card: its port name is 21:00 and the board's base address plus p, its
// MAC address entry 2 or 3 of the list (the two physical ports).
std::string FcoeWwpn(unsigned p) {
    std::string wwpn = std::string("\x21\x00", 2) + kCnaMac;
    wwpn[7] = static_cast<char>(wwpn[7] + p);
    return wwpn;
}
unsigned FcoeMacEntry(unsigned p) {
    return 2 + p % 2;
}

// Images on the 47xx card: a multiboot image of FC firmware, PEP firmware and boot code for its
// port (whose NVRAM and VPD the load reads and updates), one with a wrong signature, and a
// firmware file whole and cut short.
constexpr uint32_t kFcFirmware = 0x900000, kFcFirmwareSize = 0x80000;   // region 0x01
constexpr uint32_t kMpiFirmware = 0x010000, kMpiFirmwareSize = 0x10000; // region 0xD3
constexpr uint32_t kFcBootcode = 0x800000, kFcBootcodeSize = 0x80000;   // region 0x07

const std::string& FcFirmware() {
    static const std::string fw = MakeRiscFw(8, 1, 0, 0, 0x400, 0x200, 0x40);
    return fw;
}

// What the multiboot load leaves: each component at the start of its region, the rest of the
// region erased, and the image's version (3.10.5) as keyword V9 in the port's VPD. The boot code
// is fitted to the port: its x86 BIOS image (the first, 4 x 512 bytes) gets the device id as text
// at 9 ("4B01 " and a zero), the subsystem vendor id at 32 and the model name at 68 (12 bytes)
// from the port's NVRAM, and its 8-bit sum made zero again by its last byte; the EFI image
// already carries the device id and stays as it is.
constexpr uint32_t kPepFirmware = 0x020000, kPepFirmwareSize = 0x20000; // region 0xD1

std::string BootcodeFitted(std::string chain, const std::string& nvram) {
    const size_t size = 4 * 512;
    chain.replace(9, 6, std::string("4B01 ") + '\0');
    chain.replace(32, 2, nvram.substr(504, 2));
    chain.replace(68, 12, nvram.substr(480, 12));
    uint8_t sum = 0;
    for (size_t i = 0; i + 1 < size; i++)
        sum = static_cast<uint8_t>(sum + static_cast<uint8_t>(chain[i]));
    chain[size - 1] = static_cast<char>(0x100 - sum);
    return chain;
}

std::string MultibootLoaded(const std::string& before, const MbiLayout& layout) {
    std::string flash = before;
    const std::map<uint16_t, std::pair<uint32_t, uint32_t>> regions = {
        {0x01, {kFcFirmware, kFcFirmwareSize}},
        {0xD1, {kPepFirmware, kPepFirmwareSize}},
        {0x07, {kFcBootcode, kFcBootcodeSize}}};
    for (const MbiComponent& c : layout.components) {
        const auto& [at, size] = regions.at(c.region);
        const std::string bytes =
            c.region == 0x07 ? BootcodeFitted(c.bytes, before.substr(kFcNvram0, 512)) : c.bytes;
        flash = Replace(flash, at, Erased(bytes, size));
    }
    return Replace(flash, kFcVpd0,
                   VpdBlock("VT4701 FC", {{"PN", "VT4701-Q"}, {"SN", "KS00000017"}, {"V9", "031005"}}));
}

MbiLayout ImagesLayout() {
    MbiLayout layout;
    layout.lists = {{0, {{0x1F5C, 0x4B01, 0xFFFF, 0xFFFF}}}};
    layout.components = {{0x01, FcFirmware()},
                         {0xD1, MakePepFw(0x1000, 1, 2, 3, 4)},
                         {0x07, MakeChain({MakeRomImage(0, 0x4B01, 4), MakeRomImage(3, 0x4B01, 2)})}};
    layout.components[0].version[0] = 8;
    layout.components[0].version[1] = 1;
    return layout;
}

void PrepareImages(const ScratchDir& dir, const SimAdapter& card) {
    PrepareFlash(dir, card);
    card.WriteFlash(kFcNvram0, MakeNvramBlock(0x1F5C, 0x0100));
    card.WriteFlash(kFcVpd0, VpdOfText());
    MbiLayout layout = ImagesLayout();
    dir.Write("fc.mbi", BuildMbi(layout));
    layout.signature = "XILT";
    dir.Write("bad.mbi", BuildMbi(layout));
    dir.Write("fw.bin", FcFirmware());
    dir.Write("fw_cut.bin", FcFirmware().substr(0, 0x1000));
}

// CNA tables and a binary image on the 64xx card: an eport table of four entries, its copy with a
// wrong signature, iSCSI parameters whole and half, the CRB init image and one of another kind.
std::string EportTable(uint32_t signature) {
    std::string t = Pattern(4096, 6);
    for (unsigned e = 0; e < 4; e++)
        t.replace(1024 * e, 8, Le32(signature) + Le32(0));
    return t;
}

// NVRAM dialect text of 16-bit fields, one a line.
std::string HalfwordsDat(const std::string& bytes) {
    std::string text = "; halfwords\n";
    char line[48];
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        snprintf(
            line, sizeof line, "Word [0-65535] = %u\n",
            static_cast<unsigned>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
        text += line;
    }
    return text;
}

// The eport table as loaded: each 1024-byte entry with its checksum (the word at 4) set.
constexpr uint32_t kEport = 0x390000; // region 0x76 of the 64xx layout

std::string EportLoaded(const std::string& before) {
    std::string t = EportTable(0x58424344);
    for (size_t e = 0; e < t.size(); e += 1024)
        Seal32(t, e + 4, e, 1024);
    return Replace(before, kEport, t);
}

// The iSCSI parameters as loaded into both copies: the file's bytes with the MACs of the two
// iSCSI functions (address entries 4 and 5) at 464 and 1488, the 16-bit words summing to zero.
std::string IscsiLoaded(const std::string& before, const ScratchDir& dir) {
    std::string p = DatBytes(dir.Read("ip.dat"));
    if (p.size() != 2048) return "the dat file reads to " + std::to_string(p.size()) + " bytes";
    p.replace(464, 6, CnaMac(4));
    p.replace(1488, 6, CnaMac(5));
    p.replace(2046, 2, Le16(0));
    uint16_t sum = 0;
    for (size_t i = 0; i < p.size(); i += 2)
        sum = static_cast<uint16_t>(sum + (static_cast<uint8_t>(p[i]) | static_cast<uint8_t>(p[i + 1]) << 8));
    p.replace(2046, 2, Le16(static_cast<uint16_t>(0x10000 - sum)));
    return Replace(Replace(before, kIscsiParams, p), kIscsiParamsBackup, p);
}

void PrepareVesnaTables(const ScratchDir& dir, const SimAdapter& card) {
    PrepareVesna(dir, card);
    dir.Write("eport.dat", HexDatFromBytes(EportTable(0x58424344)));
    dir.Write("eport_sig.dat", HexDatFromBytes(EportTable(0x58424345)));
    dir.Write("ip.dat", HalfwordsDat(Pattern(2048, 14)));
    dir.Write("ip_short.dat", HalfwordsDat(Pattern(1024, 14)));
    dir.Write("crb.bin", MakeBinaryImage(0x40400000, 0x2000, false));
    dir.Write("crb_sig.bin", MakeBinaryImage(0x40400001, 0x2000, false));
}

enum class Positions { FirstMiddleLast, FirstLast };
// The card a row runs on: a single-port 47xx card, or a 64xx card (two FC functions, then two
// FCoE functions, ports 0..3).
enum class Card { Tanner, Vesna };

// What a row's command means to leave: the flash it writes (computed from the flash before it),
// or, for a save, the file it saves.
using Expected = std::function<std::string(const std::string& before, const ScratchDir& dir)>;

struct Row {
    const char* command; // words separated by blanks
    const char* refused; // a refused input of the same command, or ""
    void (*prepare)(const ScratchDir&, const SimAdapter&);
    Expected expected;
    const char* saved = ""; // the file a save writes; the flash stays as it was
    Positions positions = Positions::FirstMiddleLast;
    Card card = Card::Tanner;
    int port = 0;          // the port word, also the host whose trace counts
    bool savedDat = false; // the saved file is a dat text, compared by the bytes it describes
};

// clang-format off
const Row kRows[] = {
    {"/FWR=dump.bin", "/FWR=short.bin", PrepareDump, [](auto&, auto& dir) { return dir.Read("dump.bin"); }, "", Positions::FirstLast},
    {"/EFE=wipeentire", "/EFE=WipeEntire", PrepareFlash, [](auto&, auto&) { return std::string(kFlashSize, '\xFF'); }, "", Positions::FirstLast},
    {"/EFD=d.bin", "", PrepareFlash, [](auto& before, auto&) { return before; }, "d.bin", Positions::FirstLast},
    {"/FLL=flt.dat", "/FLL=empty.dat", PrepareTables, [](auto& before, auto&) { return Replace(before, kFlt, FltTable(2) + std::string(8, '\0')); }},
    {"/FDL=fdt.dat", "/FDL=fdt127.dat", PrepareTables, [](auto& before, auto&) { return Replace(before, kFdt, Pattern(kFdtSize, 4)); }},
    {"/FDL", "", PrepareTables, [](auto& before, auto&) { return Replace(before, kFdt, DefaultFdt()); }},
    {"/FLS=f.bin", "/FLS=f.txt", PrepareTables, [](auto& before, auto&) { return before.substr(kFlt, kFltSize); }, "f.bin"},
    {"/FDS=x.bin", "/FDS=x.txt", PrepareTables, [](auto& before, auto&) { return before.substr(kFdt, kFdtSize); }, "x.bin"},
    {"/NVL=nvram.dat /WPN=2100001122334454", "/NVL=short.dat /WPN=2100001122334454", PrepareNvram,
     [](auto& before, auto& dir) { return Replace(before, kFcNvram0, NvramLoaded(dir.Read("nvram.dat"), kWwpn)); }},
    {"/NVU=nvram.dat", "/NVU=short.dat", PrepareNvram,
     [](auto& before, auto& dir) { return Replace(before, kFcNvram0, NvramUpdated(dir.Read("nvram.dat"), before.substr(kFcNvram0, 512))); }},
    {"/NVS=n.dat", "", PrepareNvram, [](auto& before, auto&) { return before.substr(kFcNvram0, 512); }, "n.dat", Positions::FirstMiddleLast, Card::Tanner, 0, true},
    {"/VPL=vpd.txt", "/VPL=bad.txt", PrepareVpd, [](auto& before, auto&) { return Replace(before, kFcVpd0, VpdOfText()); }},
    {"/VPS=v.bin", "", PrepareVpd, [](auto&, auto&) { return VpdOfText(); }, "v.bin"},
    {"/FBL=fbc.dat", "/FBL=fbc_cut.dat", PrepareTannerBoard, [](auto& before, auto&) { return FcBoardLoaded(before); }},
    {"/PCL=pep.dat", "/PCL=pep_sig.dat", PrepareTannerBoard, [](auto& before, auto&) { return PepBoardLoaded(before); }},
    {"/FNL=nvram.dat", "/FNL=short.dat", PrepareVesna,
     [](auto& before, auto& dir) { return Replace(before, kFcoeVpd0 + 2 * 1024 + 512, NvramLoaded(dir.Read("nvram.dat"), FcoeWwpn(2), CnaMac(FcoeMacEntry(2)))); },
     "", Positions::FirstMiddleLast, Card::Vesna, 2},
    {"/EVL=vpd.txt", "/EVL=bad.txt", PrepareVesna, [](auto& before, auto&) { return Replace(before, kNicVpd, VpdOfText()); },
     "", Positions::FirstMiddleLast, Card::Vesna},
    {"/CFL=brd.dat /MAC=0011223344F0", "/CFL=brd_over.dat /MAC=0011223344F0", PrepareVesna,
     [](auto& before, auto&) { return Replace(before, kCnaBoardConfig, CnaBoardConfigImage(std::string("\x00\x11\x22\x33\x44\xF0", 6))); },
     "", Positions::FirstMiddleLast, Card::Vesna},
    {"/CFU=brd.dat", "/CFU=brd_ssid.dat", PrepareVesna,
     [](auto& before, auto&) { return Replace(before, kCnaBoardConfig, CnaBoardConfigImage(kCnaMac)); },
     "", Positions::FirstMiddleLast, Card::Vesna},
    {"/SIL=fc.mbi", "/SIL=bad.mbi", PrepareImages, [](auto& before, auto&) { return MultibootLoaded(before, ImagesLayout()); }},
    {"/FWL=fw.bin", "/FWL=fw_cut.bin", PrepareImages, [](auto& before, auto&) { return Replace(before, kFcFirmware, Erased(FcFirmware(), kFcFirmwareSize)); }},
    {"/MPE=mgmtwipe", "/MPE=mgmtwip", PrepareFlash, [](auto& before, auto&) { return Replace(before, kMpiFirmware, Erased("", kMpiFirmwareSize)); }},
    {"/BFE", "", PrepareFlash, [](auto& before, auto&) { return Replace(before, kFcBootcode, Erased("", kFcBootcodeSize)); }},
    {"/CIL=crb.bin", "/CIL=crb_sig.bin", PrepareVesnaTables, [](auto& before, auto& dir) { return Replace(before, kCrbInit, dir.Read("crb.bin")); },
     "", Positions::FirstMiddleLast, Card::Vesna},
    {"/ECL=eport.dat", "/ECL=eport_sig.dat", PrepareVesnaTables, [](auto& before, auto&) { return EportLoaded(before); }, "", Positions::FirstMiddleLast, Card::Vesna},
    {"/IPL=ip.dat", "/IPL=ip_short.dat", PrepareVesnaTables, IscsiLoaded, "", Positions::FirstMiddleLast, Card::Vesna},
};
// clang-format on

// The kinds of cell: a fault on one kind of protocol operation, placed by the operation's
// occurrence in the fault-free run's trace. An EIO on a checked control command (read start,
// write start, commit, the idle command that ends an operation) or on the data window must fail
// the command with the error of that file; an EIO on the idle command that opens an operation is
// unchecked and must be absorbed; a short read must fail; a power cut kills the run.
enum class Cell {
    RefusedInput,
    ReadStart,
    WriteStart,
    Commit,
    FinalIdle,
    OpeningIdle,
    DataWindow,
    ShortRead,
    PowerCut
};

struct CellKind {
    Cell cell;
    const char* name;
    const char* key;     // fault_<key>
    const char* command; // the control command kind it counts ("" for none), its first character
    const char* failure; // a part of the failure line it must end with ("" when it must be absorbed)
};
const CellKind kCells[] = {
    {Cell::RefusedInput, "refused_input", "", "", ""}, // the row's refused input, no fault
    {Cell::ReadStart, "read_start", "ctl_kind_eio", "1", "optrom_ctl FileWrite error: Input/output error"},
    {Cell::WriteStart, "write_start", "ctl_kind_eio", "2", "optrom_ctl FileWrite error: Input/output error"},
    {Cell::Commit, "commit", "ctl_kind_eio", "3", "optrom_ctl FileWrite error: Input/output error"},
    {Cell::FinalIdle, "final_idle", "ctl_kind_eio", "0", "optrom_ctl FileWrite error: Input/output error"},
    {Cell::OpeningIdle, "opening_idle", "ctl_kind_eio", "0", ""},
    {Cell::DataWindow, "data_window", "write_eio", "2", "optrom FileWrite error: Input/output error"},
    {Cell::ShortRead, "short_read", "short_read", "1", "Read flash error"},
    {Cell::PowerCut, "power_cut", "power_cut", "3", ""},
};

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

size_t CountPrefix(const std::vector<std::string>& trace, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& line : trace)
        n += StartsWith(line, prefix);
    return n;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The occurrences (from 1, among the commands of its kind) of the control commands a cell may
// hit: every command of the kind, or for idle commands those that end an operation (after a read
// start, a commit or a failed write) or those that open one (after another idle command, or first).
std::vector<size_t> Occurrences(const std::vector<std::string>& trace, const CellKind& kind) {
    std::vector<size_t> found;
    size_t seen = 0;
    std::string previous = "ctl 0:";
    for (const std::string& line : trace) {
        if (!StartsWith(line, "ctl ")) continue;
        if (StartsWith(line, std::string("ctl ") + kind.command)) {
            seen++;
            const bool ends = !StartsWith(previous, "ctl 0:");
            if (kind.cell == Cell::FinalIdle ? ends : kind.cell == Cell::OpeningIdle ? !ends : true)
                found.push_back(seen);
        }
        previous = line;
    }
    return found;
}

// The read windows of a trace: for each "ctl 1:S:N", N and the bytes the reads after it delivered.
std::vector<std::pair<uint32_t, uint32_t>> ReadWindows(const std::vector<std::string>& trace) {
    std::vector<std::pair<uint32_t, uint32_t>> windows;
    for (const std::string& line : trace) {
        unsigned start = 0, size = 0, offset = 0;
        if (sscanf(line.c_str(), "ctl 1:%X:%X", &start, &size) == 2 && !Contains(line, " E"))
            windows.push_back({size, 0});
        else if (sscanf(line.c_str(), "read %X %X", &offset, &size) == 2 && !windows.empty())
            windows.back().second += size;
    }
    return windows;
}

// Whether the cell's fault fired at its occurrence k, as the trace shows it.
bool Fired(const CellKind& kind, size_t k, const std::vector<std::string>& trace) {
    switch (kind.cell) {
    case Cell::ShortRead: {
        const auto windows = ReadWindows(trace);
        return windows.size() >= k && windows[k - 1].second == windows[k - 1].first / 2;
    }
    case Cell::PowerCut:
        return CountPrefix(trace, "power-cut") == 1 && CountPrefix(trace, "ctl 3:0:0") == k;
    case Cell::DataWindow: { // the first data write after the k-th write start
        size_t windows = 0;
        for (const std::string& line : trace) {
            windows += StartsWith(line, "ctl 2:");
            if (windows == k && StartsWith(line, "write ")) return Contains(line, " EIO");
        }
        return false;
    }
    default: {
        size_t seen = 0;
        for (const std::string& line : trace) {
            if (!StartsWith(line, std::string("ctl ") + kind.command)) continue;
            if (++seen == k) return Contains(line, " EIO");
        }
        return false;
    }
    }
}

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.command;
}

// The last lines of a trace, for a report.
std::string Tail(const std::vector<std::string>& trace) {
    std::string text;
    for (size_t i = trace.size() > 8 ? trace.size() - 8 : 0; i < trace.size(); i++)
        text += trace[i] + "\n";
    return text;
}

// Where two results differ: their sizes, and the first ranges of differing bytes.
std::string Differences(const std::string& got, const std::string& want) {
    std::string text =
        "(" + std::to_string(got.size()) + " bytes, expected " + std::to_string(want.size()) + ")";
    char range[48];
    int ranges = 0;
    for (size_t i = 0; i < std::min(got.size(), want.size()) && ranges < 8; i++) {
        if (got[i] == want[i]) continue;
        size_t end = i;
        while (end < std::min(got.size(), want.size()) && got[end] != want[end])
            end++;
        snprintf(range, sizeof range, " at 0x%zX-0x%zX", i, end - 1);
        text += range;
        ranges++;
        i = end;
    }
    return text;
}

std::string Name(const Row& row) {
    std::string name;
    for (const char* p = row.command + 1; *p; p++) // after the slash
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

struct Outcome {
    RunResult run;
    std::vector<std::string> trace;
    std::string result; // the flash, or the saved file ("" when it was not saved)
};

// A planted fault for the matrix's own check (tests/tools/ignore_ctl_error.cpp): with
// TARN_MATRIX_MUTANT=LIBRARY:C set, tarn runs with the library preloaded and ignores a failed
// control command of kind C. The matrix must then fail.
std::vector<std::string> MutantPrefix() {
    const char* mutant = getenv("TARN_MATRIX_MUTANT");
    if (!mutant || !*mutant) return {};
    const std::string setting(mutant);
    const size_t colon = setting.rfind(':');
    const char* asan = getenv("ASAN_OPTIONS");
    // The sanitizers' runtime must come first among the libraries unless told otherwise.
    return {"env", "LD_PRELOAD=" + setting.substr(0, colon),
            "TARN_IGNORE_CTL_ERROR=" + setting.substr(colon + 1),
            std::string("ASAN_OPTIONS=verify_asan_link_order=0") + (asan ? std::string(":") + asan : "")};
}

class FaultMatrixTest : public ::testing::TestWithParam<Row> {
protected:
    // One run of the row's command (or the refused one) on a fresh card, with the faults given.
    Outcome Run(const char* command, const std::vector<std::pair<std::string, std::string>>& faults = {}) {
        const Row& row = GetParam();
        Sim sim;
        SimAdapter& card = row.card == Card::Vesna ? sim.AddVesna() : sim.AddTanner(0, 1);
        row.prepare(sim.Dir(), card);
        before = card.ReadFlash();
        for (const auto& [key, value] : faults)
            card.Fault(key, value);
        std::vector<std::string> args = MutantPrefix();
        args.push_back(TarnBinary());
        args.push_back(std::to_string(row.port));
        args.push_back(row.card == Card::Vesna ? "/VSN" : "/TNR");
        std::istringstream words(command);
        for (std::string word; words >> word;)
            args.push_back(word);
        Outcome o;
        o.run = sim.Run(args);
        o.trace = sim.Trace(row.port);
        if (*row.saved == '\0')
            o.result = card.ReadFlash();
        else if (sim.Dir().Exists(row.saved))
            o.result = row.savedDat ? DatBytes(sim.Dir().Read(row.saved)) : sim.Dir().Read(row.saved);
        expected = row.expected(before, sim.Dir());
        return o;
    }

    void Report(const char* fault, size_t k, size_t n, const Outcome& o, const char* verdict) {
        printf("  %-38s %-12s %5zu of %-5zu exit %3d  %s\n", GetParam().command, fault, k, n, o.run.exitCode,
               verdict);
        fflush(stdout);
    }

    std::string before, expected;
};

// The cell kinds a run covers: all, or only the one named by TARN_MATRIX_CELLS (the planted-fault
// check runs the cells of one kind).
bool Selected(const CellKind& kind) {
    const char* only = getenv("TARN_MATRIX_CELLS");
    return !only || !*only || std::string(only) == kind.name;
}

TEST_P(FaultMatrixTest, EveryCellSucceedsExactlyOrFails) {
    const Row& row = GetParam();
    if (!Sim().Available()) GTEST_SKIP() << "tarnsim is not built";

    const Outcome clean = Run(row.command);
    ASSERT_EQ(clean.run.exitCode, 0) << clean.run.out;
    ASSERT_TRUE(HasLineEnding(clean.run.out, "Successful.")) << clean.run.out;
    ASSERT_TRUE(clean.result == expected)
        << row.command << ": the fault-free run left other bytes " << Differences(clean.result, expected);
    Report("none", 0, 0, clean, "success, exact");

    size_t cellsRun = 0;
    for (const CellKind& kind : kCells) {
        if (kind.cell == Cell::RefusedInput || !Selected(kind)) continue;
        const std::vector<size_t> hits = Occurrences(clean.trace, kind);
        if (hits.empty()) {
            Report(kind.name, 0, 0, clean, "no such operation");
            continue;
        }
        // The first, a middle and the last occurrence; an unchecked idle command keeps one cell.
        std::vector<size_t> cells{hits.front()};
        if (kind.cell != Cell::OpeningIdle) {
            const size_t middle = hits[(hits.size() - 1) / 2];
            if (row.positions == Positions::FirstMiddleLast && middle != cells.back())
                cells.push_back(middle);
            if (hits.back() != cells.back()) cells.push_back(hits.back());
        }
        for (size_t k : cells) {
            SCOPED_TRACE(std::string(row.command) + " " + kind.name + " at " + std::to_string(k));
            const std::string value = std::string(kind.key) == "ctl_kind_eio"
                                          ? std::string(kind.command) + " " + std::to_string(k)
                                          : std::to_string(k);
            const Outcome o = Run(row.command, {{kind.key, value}});
            cellsRun++;
            EXPECT_TRUE(Fired(kind, k, o.trace)) << "the fault did not fire\n" << o.run.out << Tail(o.trace);
            if (kind.cell == Cell::OpeningIdle) {
                EXPECT_EQ(o.run.exitCode, 0) << "an unchecked command's error was not absorbed\n"
                                             << o.run.out;
                EXPECT_TRUE(HasLineEnding(o.run.out, "Successful.")) << o.run.out;
                EXPECT_TRUE(o.result == expected)
                    << "the result differs " << Differences(o.result, expected) << "\n"
                    << o.run.out;
                Report(kind.name, k, hits.size(), o, "success, exact (absorbed)");
            } else if (kind.cell == Cell::PowerCut) {
                EXPECT_FALSE(Contains(o.run.out, "Successful.")) << o.run.out;
                EXPECT_EQ(o.run.exitCode, 137) << o.run.out;
                Report(kind.name, k, hits.size(), o, "power cut");
            } else {
                EXPECT_FALSE(Contains(o.run.out, "Successful.")) << o.run.out;
                EXPECT_NE(o.run.exitCode, 0) << o.run.out;
                EXPECT_NE(o.run.exitCode, 99) << "an internal error\n" << o.run.out;
                EXPECT_TRUE(Contains(o.run.out + o.run.err, kind.failure)) << o.run.out << o.run.err;
                EXPECT_TRUE(HasLineEnding(o.run.out, "Failed!!")) << o.run.out << o.run.err;
                Report(kind.name, k, hits.size(), o, "failed");
            }
            // One wrong cell fails the row; the cells after it would only repeat the report.
            if (HasFailure()) return;
        }
    }
    if (cellsRun == 0 && !Selected(kCells[0])) GTEST_SKIP() << row.command << " sends no such operation";

    if (*row.refused != '\0' && Selected(kCells[0])) {
        const Outcome o = Run(row.refused);
        EXPECT_NE(o.run.exitCode, 0) << o.run.out;
        EXPECT_TRUE(HasLineEnding(o.run.out, "Failed!!")) << o.run.out;
        EXPECT_EQ(CountPrefix(o.trace, "ctl 2:"), 0u) << row.refused << " wrote a sector";
        if (*row.saved == '\0') {
            EXPECT_TRUE(o.result == before) << row.refused << " changed the flash";
        }
        printf("  %-38s refused input exit %3d\n", row.refused, o.run.exitCode);
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrixTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return Name(info.param); });

} // namespace
