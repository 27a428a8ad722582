// The flash descriptor table commands end to end under the emulator: /FDL, /FDS and /FDC with and
// without a file, and the flash part line.
#include "support/output.h"
#include "support/sim.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The record's flash address; every read and write in these tests, and the address 003F0031 in the
// mismatch line, are offsets from it.
constexpr uint32_t kFdt = 0x3F0000; // region 0x1A in every family's layout
// The record is 128 bytes, so the checksum loop visits 64 words, and a .BIN save must hold exactly
// this many bytes.
constexpr uint32_t kFdtSize = 0x80;

// Reads two bytes at `at` as a little-endian 16-bit value: bytes 0x19 then 0xBA give 0xBA19. Each
// byte passes through unsigned char so that a byte of 0x80 or more is not sign-extended into the
// upper bits. Requires at + 1 < s.size().
uint16_t Word(const std::string& s, size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1])
                                                                         << 8);
}

class FdtE2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test of this fixture is skipped, not failed, when the emulator binary is missing.
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    Sim sim;
};

TEST_F(FdtE2eTest, LoadBuildsTheRecordOfThePortsFlashPartAndSaveBinCopiesIt) {
    SimAdapter& card = sim.AddTanner().FlashPart(0x20, 0xBA19);
    // The marker starts at the first byte past the record, so a load that wrote more than 128
    // bytes would overwrite it.
    card.WriteFlash(kFdt + kFdtSize, "expansion"); // the rest of the sector stays

    RunResult r = sim.Tarn({"0", "/TNR", "/V", "/FDL"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLine(Lines(r.out), "[INFO] Flash device: N25Q256  [20,BA19]")) << r.out;
    const std::string fdt = card.ReadFlash(kFdt, kFdtSize);
    EXPECT_EQ(fdt.substr(0, 4), "KVID");
    // Eight bytes from offset 12: the seven characters of the name and one zero byte.
    EXPECT_EQ(fdt.substr(12, 8), std::string("N25Q256") + '\0');
    EXPECT_EQ(Word(fdt, 28), 0x20);
    EXPECT_EQ(Word(fdt, 30), 0xBA19);
    // 32768 KiB is 32 MiB.
    EXPECT_EQ(Word(fdt, 48), 32768); // capacity in KiB
    // The 64 words, summed with 16-bit wraparound, must come to zero: the loaded record has to
    // carry a checksum word that balances the others.
    uint16_t sum = 0;
    for (size_t i = 0; i < kFdtSize; i += 2)
        sum = static_cast<uint16_t>(sum + Word(fdt, i));
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(card.ReadFlash(kFdt + kFdtSize, 9), "expansion");

    // The .BIN save is compared with the bytes just read from flash, so any header or trailer in
    // the file would fail the check.
    r = sim.Tarn({"0", "/TNR", "/FDS=fdt.BIN"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(sim.Dir().Read("fdt.BIN"), fdt) << "exactly the 128 bytes of the record";
}

TEST_F(FdtE2eTest, UnknownFlashPartIsRefusedAndNothingWritten) {
    SimAdapter& card = sim.AddTanner().FlashPart(0xAB, 0x1234);
    const RunResult r = sim.Tarn({"0", "/TNR", "/FDL"});
    EXPECT_EQ(r.exitCode, 12) << r.out;
    // The device ID is printed with five hex digits: 0x1234 shows as 01234.
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] FDT for the flash part (AB,01234) not available")) << r.out;
    // Host 0's control trace holds no entry with the prefix that the other file counts as a flash
    // write.
    EXPECT_EQ(CountCtl(sim.Trace(0), "2:"), 0u);
    // The record area still holds its erased 0xFF bytes.
    EXPECT_EQ(card.ReadFlash(kFdt, kFdtSize), std::string(kFdtSize, '\xFF'));
}

TEST_F(FdtE2eTest, DatFileSavedFromFlashLoadsBackTheSameBytes) {
    SimAdapter& card = sim.AddTanner();
    // A record no part of the table would build: every byte different.
    std::string record = "KVID";
    // Because 3 is odd, i*3+1 gives distinct values modulo 256 for these 124 indices: i = 4 gives
    // 13, and i = 127 gives 382, stored as 126.
    for (uint32_t i = 4; i < kFdtSize; i++)
        record += static_cast<char>(i * 3 + 1);
    card.WriteFlash(kFdt, record);

    // Here the file name follows a colon, and the extension is in mixed case.
    RunResult r = sim.Tarn({"0", "/TNR", "/FDS:saved.Dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // Erasing the record forces the next load to restore every byte from the file.
    card.WriteFlash(kFdt, std::string(kFdtSize, '\xFF'));

    r = sim.Tarn({"0", "/TNR", "/FDL=saved.Dat"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(card.ReadFlash(kFdt, kFdtSize), record);

    // The same file compares equal; one changed byte is reported at its flash address.
    r = sim.Tarn({"0", "/TNR", "/FDC=saved.Dat"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    // record[0x31] is 0x31*3+1 = 148 = 0x94, so writing 0x77 there changes exactly one byte.
    card.WriteFlash(kFdt + 0x31, "\x77");
    r = sim.Tarn({"0", "/TNR", "/FDC=saved.Dat"});
    EXPECT_EQ(r.exitCode, 5) << r.out;
    char expected[80];
    snprintf(expected, sizeof expected, "Data Mismatch at ADDRESS: 003F0031  FLASH: 77 FILE: %02x",
             static_cast<unsigned char>(record[0x31]));
    EXPECT_EQ(MismatchLines(r.out), std::vector<std::string>{expected});
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Flash compare failed!"));
}

TEST_F(FdtE2eTest, SaveWithoutFileShowsTheDefinitionTextAndRefusesOtherTypes) {
    sim.AddTanner();
    RunResult r = sim.Tarn({"0", "/TNR", "/FDL"});
    ASSERT_EQ(r.exitCode, 0) << r.out;

    r = sim.Tarn({"0", "/TNR", "/FDS"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const auto lines = Lines(r.out);
    // The record loaded above is the one for the emulator's default part.
    EXPECT_TRUE(HasLine(lines, "flash_model[16]      = \"W25Q128\"")) << r.out;
    // 0x4000 KiB is 16 MiB.
    EXPECT_TRUE(HasLine(lines, "flash_size           = 0x00004000"));
    EXPECT_TRUE(HasLine(lines, "exp_reserved[65]     = \"\""));

    // In a file the text fields keep their zero bytes.
    r = sim.Tarn({"0", "/TNR", "/FDS=fdt.def"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string def = sim.Dir().Read("fdt.def");
    // rfind with position 0 tests only whether the file starts with the heading.
    EXPECT_EQ(def.rfind("Flash Descriptor Table\n\n", 0), 0u) << def;
    // The 16-byte field holds seven characters and nine zero bytes, all written inside the quotes.
    EXPECT_NE(def.find("flash_model[16]      = \"W25Q128" + std::string(9, '\0') + "\"\n"),
              std::string::npos);

    r = sim.Tarn({"0", "/TNR", "/FDS=fdt.txt"});
    EXPECT_EQ(r.exitCode, 7) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Unknown type of file: fdt.txt (allowed types .DEF/.DAT/.BIN)"))
        << r.out;
    // The refused type creates no file at all.
    EXPECT_FALSE(sim.Dir().Exists("fdt.txt"));
}

TEST_F(FdtE2eTest, CompareWithoutFileWritesTheBuiltRecordAndReportsTheOldOne) {
    SimAdapter& card = sim.AddTanner();
    RunResult r = sim.Tarn({"0", "/TNR", "/FDC"});
    // The old record area differs from the built record at 20 reported places.
    EXPECT_EQ(r.exitCode, 5) << r.out;
    EXPECT_EQ(MismatchLines(r.out).size(), 20u);
    // The built record is written even though the compare reports mismatches.
    EXPECT_EQ(card.ReadFlash(kFdt, 4), "KVID");

    // The second run compares against the record the first run wrote, so it finds no difference.
    r = sim.Tarn({"0", "/TNR", "/FDC"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(MismatchLines(r.out).empty());
}

} // namespace
