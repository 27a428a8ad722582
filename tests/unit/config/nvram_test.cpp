/*
 * Tests the NVRAM dat dialect at three levels. ParseNvramDatLine turns one "title [range] = value"
 * line into a CNvramField. CNvramDatFile reads a whole file into a fixed-size block buffer, then
 * seals it, adjusts its world-wide names and checks its OEM. CNvramTemplateDatFile writes a block
 * back out as text, taking the titles and comments of a template file. NvramRead writes text into
 * a scratch file and reads it at a fixed data size. Tests that change the global options hold an
 * OptionsGuard, because CheckOemSSVID and AdjustNvram read options shared by every test.
 */
#include "base/checksum.h"
#include "base/options.h"
#include "config/nvram.h"
#include "support/run.h"
#include "support/tables.h"
#include "unit/base/expect_failure.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Copies the global options when built and assigns them back when destroyed, so boardOem or
// override set inside a test do not leak into later tests.
struct OptionsGuard {
    COptions saved = options;
    ~OptionsGuard() { options = saved; }
};

// Later tests edit this text by searching for exact substrings, so those lines must stay in the
// fixture word for word, spacing included.
std::string Fixture() {
    return FixtureText("nvram/nvram.dat");
}

// Reads NVRAM dialect text into a buffer of `size` bytes (the data size must be `size`).
struct NvramRead {
    // Every Read rewrites the same "n.dat", so failure messages always name the path
    // r.dir.File("n.dat").
    ScratchDir dir;
    // One reader serves every Read of an NvramRead, so tests that read twice reuse it.
    CNvramDatFile dat{DatType_FC_NVRAM};
    void Read(const std::string& text, unsigned size = kNvramSize) {
        dir.Write("n.dat", text);
        dat.Read(dir.File("n.dat").c_str(), size);
    }
    // Uses the pointer-and-length string constructor, so zero bytes inside the block are kept and
    // compared.
    std::string Bytes(unsigned at, unsigned n) { return std::string(dat.Buffer() + at, n); }
};

} // namespace

// The second case shows that spaces inside the brackets and around "=" are accepted, text after
// the value is ignored, and -1 wraps to 0xFFFFFFFF in the 32-bit value.
TEST(NvramDatLine, DecimalAndStringFields) {
    struct Case {
        const char* line;
        ENvramLineResult result;
        bool isString;
        uint32_t max, value, length;
        const char* text;
    } cases[] = {
        {"Execution Throttle [0-65535] = 16", ENvramLineResult::Ok, false, 65535, 16, 0, ""},
        {"T[ 0 - 255 ]=  -1  trailing", ENvramLineResult::Ok, false, 255, 0xFFFFFFFF, 0, ""},
        {"Big [0-4294967295] = 4294967295", ENvramLineResult::Ok, false, 0xFFFFFFFF, 0xFFFFFFFF, 0, ""},
        {"Model [\"16 Characters\"] = \"VT4701-Q\"", ENvramLineResult::Ok, true, 0, 0, 16, "VT4701-Q"},
        {"Sig [\"4 Characters\"] = \"ISP \"", ENvramLineResult::Ok, true, 0, 0, 4, "ISP "},
        // accepted as soon as the length is read: no text gives an all-zero field
        {"Empty [\"8 Characters\"] = \"\"", ENvramLineResult::Ok, true, 0, 0, 8, ""},
        {"Bare [\"8\"] = \"text\"", ENvramLineResult::Ok, true, 0, 0, 8, ""},
        {"No equals [0-255] 5", ENvramLineResult::NotAssignment, false, 0, 0, 0, ""},
        // hex ranges, a missing title, values beyond 32 bits are not NVRAM lines
        {"Hex [0-FFh] = 5", ENvramLineResult::Unrecognized, false, 0, 0, 0, ""},
        {"[0-255] = 5", ENvramLineResult::Unrecognized, false, 0, 0, 0, ""},
        {"Huge [0-255] = 4294967296", ENvramLineResult::Unrecognized, false, 0, 0, 0, ""},
        {"Name [\"x Characters\"] = \"a\"", ENvramLineResult::Unrecognized, false, 0, 0, 0, ""},
        {"Neg [\"-4 Characters\"] = \"a\"", ENvramLineResult::Unrecognized, false, 0, 0, 0, ""},
    };
    // On a non-Ok result the field contents are not defined by the parser, so only the result is
    // checked.
    for (const Case& c : cases) {
        CNvramField f;
        EXPECT_EQ(ParseNvramDatLine(c.line, &f), c.result) << c.line;
        if (c.result != ENvramLineResult::Ok) continue;
        EXPECT_EQ(f.isString, c.isString) << c.line;
        // A string field is judged by its declared length (the number in the bracket) and its
        // text, a numeric field by the range maximum and the value.
        if (c.isString) {
            EXPECT_EQ(f.length, c.length) << c.line;
            EXPECT_EQ(f.text, c.text) << c.line;
        } else {
            EXPECT_EQ(f.max, c.max) << c.line;
            EXPECT_EQ(f.value, c.value) << c.line;
        }
    }
}

// The declared length of 200 is accepted as written; only the stored text is capped at
// kNvramTextMax characters.
TEST(NvramDatLine, OverLongTextIsCutToTheHolder) {
    const std::string text(200, 'x');
    CNvramField f;
    ASSERT_EQ(ParseNvramDatLine(("S [\"200 Characters\"] = \"" + text + "\"").c_str(), &f),
              ENvramLineResult::Ok);
    EXPECT_EQ(f.text, std::string(kNvramTextMax, 'x'));
}

TEST(NvramDatFile, StoresFieldsLikeTheHexDialect) {
    NvramRead r;
    // 300 in a byte field keeps its low 8 bits; strings are cut or zero padded to their length;
    // a string after a bit field starts on the next byte; the filler describes the rest.
    r.Read("a [0-255] = 300\n"
           "b [0-3] = 2\n"
           "s [\"4 Characters\"] = \"ABCDEFG\"\n"
           "t [\"3 Characters\"] = \"Z\"\n"
           "n [0-65535] = -2\n"
           "f [\"501 Characters\"] = \"\"\n");
    // Trace: 300 is 0x12C, so byte 0 is 0x2C; byte 1 holds 2; bytes 2..5 are "ABCD"; bytes 6..8
    // are "Z" plus two zeros; -2 in the 16-bit field is 0xFFFE, stored little-endian as FE FF at
    // 9..10; byte 11 is the first filler zero. The fields add up to 1+1+4+3+2+501 = 512 bytes.
    EXPECT_EQ(r.Bytes(0, 12), std::string("\x2C\x02"
                                          "ABCD"
                                          "Z\0\0"
                                          "\xFE\xFF"
                                          "\0",
                                          12));
}

TEST(NvramDatFile, SizeAndOverflowRefusals) {
    NvramRead r;
    EXPECT_FAILURE(13, "Invalid data size: 511 in file: " + r.dir.File("n.dat"),
                   r.Read("f [\"511 Characters\"] = \"\"\n"));
    EXPECT_FAILURE(8, "File: " + r.dir.File("n.dat") + "(2) Parsing error",
                   r.Read("f [\"511 Characters\"] = \"\"\nw [0-65535] = 1\n"));
    EXPECT_FAILURE(8, "File: " + r.dir.File("n.dat") + "(1) Parsing error",
                   r.Read("f [\"513 Characters\"] = \"\"\n"));
    EXPECT_FAILURE(8, "File: " + r.dir.File("n.dat") + "(2) Parsing error",
                   r.Read("; hex lines are not NVRAM lines\nx [0-FFh] = 1\n"));
}

TEST(NvramDatFile, FixtureDescribesTheBlock) {
    NvramRead r;
    r.Read(Fixture());
    // Nvram() views the buffer as the NVRAM_t layout, so these checks read the fields at their
    // struct offsets.
    const NVRAM_t* nv = r.dat.Nvram();
    EXPECT_EQ(std::string(nv->id, 4), "ISP ");
    EXPECT_EQ(nv->Initialize.maximum_frame_length, 2048);
    EXPECT_EQ(nv->Firmware.options1, 0x4000 | 0x80 | 0x02);
    EXPECT_EQ(nv->Param.link_down_timeout, 45);
    // Nine bytes are compared so that the zero padding after the eight model characters is checked
    // too.
    EXPECT_EQ(std::string(nv->Adapter.model, 9), std::string("VT4701-Q\0", 9));
    EXPECT_EQ(nv->Hardware.ssvid, 0x1F5C);
    EXPECT_EQ(nv->Hardware.ssdid, 0x100);
}

// Putting a large value into the last "= 0" field upsets any checksum the fixture text carried.
// SealNvram must still make the block sum to zero.
TEST(NvramDatFile, SealMakesTheWordsSumToZeroWhateverTheFileHolds) {
    NvramRead r;
    std::string text = Fixture();
    text.replace(text.rfind("= 0"), 3, "= 305419896");
    r.Read(text);
    r.dat.SealNvram();
    // CalcChksum32 counts in 32-bit words, so 128 words cover the whole 512-byte block.
    EXPECT_EQ(CalcChksum32(r.dat.Buffer(), 128), 0u);
    EXPECT_TRUE(IsNvramBlockValid(r.dat.Buffer()));
}

// The port name passed to AdjustNvram lands at byte 20 and the node name at byte 28, 8 bytes each.
// With the first OEM the node name is the port name with its first byte 0x21 changed to 0x20. With
// the second OEM it is the port name plus one in the last byte, and 0xFF wraps to 0x00 with no
// carry into byte 6. With the flag line set to 0, the node name keeps the fixture's all-zero
// bytes.
TEST(NvramDatFile, NodeNameRulesOfTheBoardOem) {
    OptionsGuard guard;
    struct Case {
        EBoardType oem;
        bool fromPortName;
        std::vector<uint8_t> wwpn, wwnn;
    } cases[] = {
        {OEM_Veltro,
         true,
         {0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55},
         {0x20, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55}},
        {OEM_HP,
         true,
         {0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55},
         {0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x56}},
        {OEM_HP,
         true,
         {0x50, 1, 0, 0x11, 0x22, 0x33, 0x44, 0xFF},
         {0x50, 1, 0, 0x11, 0x22, 0x33, 0x44, 0x00}},
        {OEM_Veltro, false, {0x21, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55}, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        options.boardOem = c.oem;
        // A fresh reader per case, so no node name left by an earlier case is read.
        NvramRead r;
        std::string text = Fixture();
        if (!c.fromPortName)
            text.replace(text.find("Node Name From Port Name          [0-1] = 1"), 44,
                         "Node Name From Port Name          [0-1] = 0");
        r.Read(text);
        r.dat.AdjustNvram(is_FC, c.wwpn.data(), nullptr, 0);
        EXPECT_EQ(r.Bytes(20, 8), std::string(c.wwpn.begin(), c.wwpn.end()));
        EXPECT_EQ(r.Bytes(28, 8), std::string(c.wwnn.begin(), c.wwnn.end())) << c.oem;
    }
}

TEST(NvramDatFile, OemAndSubsystemVendorCheck) {
    OptionsGuard guard;
    NvramRead r;
    std::string text = Fixture();
    // 8028 is 0x1F5C, the SSVID checked in FixtureDescribesTheBlock. 16 is the length of the
    // searched text "[0-65535] = 8028".
    text.replace(text.find("[0-65535] = 8028"), 16, "[0-65535] = 4136"); // 0x1028
    r.Read(text);
    options.boardOem = OEM_HP;
    EXPECT_FAILURE(3,
                   "Board OEM: HP does not match the SSVID (0x1028) of the NVRAM dat file" +
                       InFile(r.dir.File("n.dat")),
                   r.dat.CheckOemSSVID());
    // With override set, the same mismatch passes without a failure.
    options.override = true;
    r.dat.CheckOemSSVID();
    options.override = false;
    // Under this OEM value, SSVID 0x1028 is accepted.
    options.boardOem = OEM_Dell;
    r.dat.CheckOemSSVID();
}

TEST(NvramTemplate, SavedTextReadsBackIntoTheSameBytes) {
    ScratchDir dir;
    dir.Write("tmpl.dat", Fixture());
    std::string block(kNvramSize, '\0');
    // The i*7+3 pattern, cut to a char, gives neighbouring bytes different values, so a field
    // written at a shifted offset shows up in the byte comparison.
    for (unsigned i = 0; i < kNvramSize; i++)
        block[i] = static_cast<char>(i * 7 + 3);
    block.replace(480, 16, std::string("MODEL\0\0\0\0\0\0\0\0\0\0\0", 16)); // text fields stop at a zero
    block.replace(0, 4, "ISP ");
    CNvramTemplateDatFile(dir.File("tmpl.dat").c_str())
        .WriteFromTemplate(block.data(), dir.File("out.dat").c_str(), kNvramSize);
    const std::string out = dir.Read("out.dat");
    EXPECT_NE(out.find("; Hardware\n"), std::string::npos) << "comments are copied";
    EXPECT_NE(out.find("Model Name                        [\"16 Characters\"] = \"MODEL\"\n"),
              std::string::npos);

    // The output is read as an ordinary dat file, and it must give back every byte of the block,
    // including the signature and the model text.
    CNvramDatFile back(DatType_FC_NVRAM);
    back.Read(dir.File("out.dat").c_str(), kNvramSize);
    EXPECT_EQ(std::string(back.Buffer(), kNvramSize), block);
}

TEST(NvramTemplate, TemplateMustDescribeTheBlock) {
    ScratchDir dir;
    dir.Write("short.dat", "a [0-255] = 1\n");
    dir.Write("bad.dat", "a [0-FFh] = 1\n");
    const std::string block(kNvramSize, '\0');
    EXPECT_FAILURE(13, "Invalid data size: 1 in file: " + dir.File("short.dat"),
                   CNvramTemplateDatFile(dir.File("short.dat").c_str())
                       .WriteFromTemplate(block.data(), dir.File("o1").c_str(), kNvramSize));
    EXPECT_FAILURE(14, "Invalid line: 1  in file: " + dir.File("bad.dat"),
                   CNvramTemplateDatFile(dir.File("bad.dat").c_str())
                       .WriteFromTemplate(block.data(), dir.File("o2").c_str(), kNvramSize));
    EXPECT_FAILURE(7, "*** File: " + dir.File("none.dat") + " can not be opened: No such file or directory",
                   CNvramTemplateDatFile(dir.File("none.dat").c_str())
                       .WriteFromTemplate(block.data(), dir.File("o3").c_str(), kNvramSize));
}
