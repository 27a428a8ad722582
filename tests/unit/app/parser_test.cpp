/*
 * Tests the parser's building blocks and option pass 1. The number converters are checked against
 * text, base and maximum. FindOption and the descriptor views are checked against the real option
 * table, and AddPortTofileName against g_adapter and g_param. PassOne resets the global run
 * options, builds an argv from words and runs COptions::Parse in pass 1. It then reads back either
 * the globals the setters filled or the failure that was thrown.
 */
#include "app/handlers.h"
#include "app/option_table.h"
#include "app/parser.h"
#include "app/usage.h"
#include "base/options.h"
#include "flash/adapter.h"
#include "images/region_commands.h"
#include "unit/base/expect_failure.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct ShortCase {
    const char* text;
    int base;
    unsigned short max;
    bool ok;
    unsigned short value;
};

TEST(ConvertParamShort, AcceptsOnlyWholeNumbersInRange) {
    // Base 0 takes 0x hex and 0 octal. Empty text, trailing characters and a sign are refused, and
    // 257 exceeds max 256 by one. In base 16 the digit count matters too: for max 255, "a" and
    // "0ab" are refused though their values fit.
    const ShortCase cases[] = {
        {"256", 0, 256, true, 256},   {"257", 0, 256, false, 0},    {"0x10", 0, 256, true, 16},
        {"010", 0, 256, true, 8},     {"0", 0, 256, true, 0},       {"", 0, 256, false, 0},
        {"12a", 0, 256, false, 0},    {"-1", 0, 256, false, 0},     {"ab", 16, 255, true, 0xAB},
        {"a", 16, 255, false, 0},     {"0ab", 16, 255, false, 0},   {"00ab", 16, 65535, true, 0xAB},
        {"abc", 16, 65535, false, 0}, {"ab", 16, 4095, true, 0xAB},
    };
    for (const auto& c : cases) {
        // 0x5555 is a marker no passing case yields, so an unchanged value shows that a failing
        // call left out alone.
        unsigned short out = 0x5555;
        EXPECT_EQ(ConvertParamShort(c.text, &out, c.base, c.max, "bad"), c.ok) << c.text;
        EXPECT_EQ(out, c.ok ? c.value : 0x5555) << c.text; // untouched on failure
    }
}

TEST(ConvertParamLong, StoresTheValueEvenWhenOutOfRange) {
    unsigned out = 0;
    // Unlike ConvertParamShort, this stores the value before the range check, so out holds 10001
    // even though the call fails.
    EXPECT_TRUE(ConvertParamLong("0x800", &out, 0, 10000, "bad"));
    EXPECT_EQ(out, 2048u);
    EXPECT_FALSE(ConvertParamLong("10001", &out, 0, 10000, "bad"));
    EXPECT_EQ(out, 10001u);
    // A trailing space counts as trailing text and fails.
    EXPECT_FALSE(ConvertParamLong("12 ", &out, 0, 10000, "bad"));
    EXPECT_FALSE(ConvertParamLong("x", &out, 0, 10000, "bad"));
}

TEST(FindOption, MatchesKeyCaseInsensitivelyUpToANonAlphanumericCharacter) {
    struct Case {
        const char* word;
        const char* key; // null: no match
    };
    // The key ends at the first non-alphanumeric character of the word. So /DBG-5 finds /DBG,
    // while /DBG5 and /FWLX=a find nothing. Prefixes never match: /H misses /HELP, and /V finds
    // only the row keyed /V.
    const Case cases[] = {
        {"/fwl=a.bin", "/FWL"}, {"/FwL:a.bin", "/FWL"}, {"/FWL", "/FWL"},   {"/FWLX=a", nullptr},
        {"/VRB", "/VRB"},       {"/V", "/V"},           {"/VRBX", nullptr}, {"/VRB=1", "/VRB"},
        {"-H", "-h"},           {"/HELP", "/HELP"},     {"/H", nullptr},    {"/DBG5", nullptr},
        {"/DBG-5", "/DBG"},     {"/?", "/?"},           {"", nullptr},      {"/", nullptr},
    };
    for (const auto& c : cases) {
        const COptionInfo* row = COptions::FindOption(g_OptInfoTable, c.word);
        if (!c.key) {
            EXPECT_EQ(row, nullptr) << c.word;
            continue;
        }
        ASSERT_NE(row, nullptr) << c.word;
        EXPECT_STREQ(row->key, c.key) << c.word;
    }
}

TEST(FindOption, SharedKeysReachTheFirstRow) {
    // These keys sit on more than one row, and FindOption returns the first, the boot-loader one.
    EXPECT_EQ(COptions::FindOption(g_OptInfoTable, "/BLL=x")->call, &RegionLoad<eRow_BootLoader>);
    EXPECT_EQ(COptions::FindOption(g_OptInfoTable, "/bls:x")->call, &RegionSave<eRow_BootLoader>);
    EXPECT_EQ(COptions::FindOption(g_OptInfoTable, "/BLC=x")->call, &RegionCompare<eRow_BootLoader>);
}

TEST(DescriptorViews, SplitShortContinuationAndParameter) {
    struct Case {
        const char *descr, *shortText, *fullText, *paramText;
    };
    // '%' ends the short text and becomes a space in the full text, which keeps any later '%'
    // unchanged. '$' starts the parameter text and ends the other two views. Without '$' the
    // parameter text is "=[filename]".
    const Case cases[] = {
        {"Loading FC NVRAM%from file", "Loading FC NVRAM", "Loading FC NVRAM from file", "=[filename]"},
        {"Comparing FCoE NVRAM%from file%with a file", "Comparing FCoE NVRAM",
         "Comparing FCoE NVRAM from file%with a file", "=[filename]"},
        {"Set MAC address $=[xxxxxxxxxxxx]    ", "Set MAC address ", "Set MAC address ",
         "=[xxxxxxxxxxxx]    "},
        {"Erasing CRB Init$=suhvjzvnvlht", "Erasing CRB Init", "Erasing CRB Init", "=suhvjzvnvlht"},
        {"Saving FW Preload Table%into FWAREA.SAV file$=[template-file]", "Saving FW Preload Table",
         "Saving FW Preload Table into FWAREA.SAV file", "=[template-file]"},
        {"Print usage", "Print usage", "Print usage", "=[filename]"},
        {"", "", "", "=[filename]"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(GetShortDescriptorText(c.descr), c.shortText) << c.descr;
        EXPECT_STREQ(GetFullDescriptorText(c.descr), c.fullText) << c.descr;
        EXPECT_STREQ(GetParamText(c.descr), c.paramText) << c.descr;
    }
}

TEST(DescriptorViews, EachViewKeepsItsOwnBoundedCopy) {
    const std::string longText(300, 'd');
    const char* shortText = GetShortDescriptorText(longText.c_str());
    // 300 characters are cut to 128.
    EXPECT_EQ(strlen(shortText), 128u);
    const char* fullText = GetFullDescriptorText("Loading FC NVRAM%from file");
    // Each view has its own buffer, so a later call of another view leaves the first result
    // intact.
    EXPECT_EQ(strlen(shortText), 128u); // not overwritten by the other view
    EXPECT_STREQ(fullText, "Loading FC NVRAM from file");
    const std::string longParam = "x$" + std::string(300, 'p');
    // The descriptor is bounded to 128 characters before the split, so after "x$" only 126 remain
    // for the parameter.
    EXPECT_EQ(strlen(GetParamText(longParam.c_str())), 126u); // the copy holds 128 characters
}

TEST(AddPortTofileName, AppendsPortNumberPlusOneWithinTheLimit) {
    CPciAdapter port;
    port.portno = 2;
    CPciAdapter* saved = g_adapter;
    const char* savedParam = g_param;
    g_adapter = &port;
    g_param = "out.dat";
    // Port number 2 gives the suffix .3.
    AddPortTofileName();
    EXPECT_STREQ(g_param, "out.dat.3");
    const std::string longName(300, 'n');
    g_param = longName.c_str();
    AddPortTofileName();
    // The result is capped at 255 characters, so the 300-character name is cut to fit.
    EXPECT_EQ(strlen(g_param), 255u);
    // Restored by hand; EXPECT failures do not return, so these lines always run.
    g_adapter = saved;
    g_param = savedParam;
}

// Option pass 1 over a command line, starting from fresh run options.
class PassOne : public ::testing::Test {
protected:
    void TearDown() override { Reset(); }
    // Clears every global that pass 1 writes, so each Parse starts from defaults.
    static void Reset() {
        options = COptions();
        nothing_executed = true;
        g_param = "";
        current_option = "";
    }
    // m_words owns the strings and m_argv points into them. argv[0] is a program name, so the
    // first word is option[1] in messages.
    std::optional<CTarnFlashException> Parse(std::vector<std::string> words) {
        Reset();
        m_words = std::move(words);
        m_argv = {const_cast<char*>("tarn")};
        for (auto& w : m_words)
            m_argv.push_back(w.data());
        // The last argument selects pass 1.
        return CatchFailure([&] { options.Parse(static_cast<int>(m_argv.size()), m_argv.data(), 1); });
    }

private:
    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
};

struct SetterCase {
    std::vector<std::string> words;
    std::function<bool()> check;
};

TEST_F(PassOne, SettersFillTheRunOptions) {
    // Order matters: /TNR after /MCD=8 sets the divider to 4, while /MCD=8 after /TNR keeps 8.
    // /QUD implies Vesna. /DBG alone sets level 40 and verbose, and it keeps quiet off whichever
    // side /SLT or /S is on. A bare number selects one adapter index; ALL selects 0..0xFFFF.
    const SetterCase cases[] = {
        {{"/MCD=8", "/TNR"},
         [] { return options.macDivider == 4 && options.adapterType == eAdapter_Tanner; }},
        {{"/TNR", "/MCD=8"}, [] { return options.macDivider == 8; }},
        {{"/MCD=64"}, [] { return options.macDivider == 64; }},
        {{"/MCD:1"}, [] { return options.macDivider == 1; }},
        {{"/MAC=0011223344F0"}, [] { return memcmp(options.MACaddr, "\x00\x11\x22\x33\x44\xF0", 6) == 0; }},
        {{"/TNR", "/WPN=2100001122334404"},
         [] { return memcmp(options.WWPN, "\x21\x00\x00\x11\x22\x33\x44\x04", 8) == 0; }},
        {{"/HWR=0a"}, [] { return options.HwRevision == 0x0A; }},
        {{"/DID=4B01", "/VID=1F5C", "/SID=00aB"},
         [] { return options.DID == 0x4B01 && options.VID == 0x1F5C && options.SSDID == 0x00AB; }},
        {{"/QUD"}, [] { return options.quad && options.adapterType == eAdapter_Vesna; }},
        {{"/VSN", "/QUD"}, [] { return options.quad && options.adapterType == eAdapter_Vesna; }},
        {{"/NOA"}, [] { return options.adapterType == eAdapter_NotUsed; }},
        {{"/DLB"}, [] { return options.boardOem == OEM_Dell; }},
        {{"/HPB", "/MLB"}, [] { return options.boardOem == OEM_IBM; }},
        {{"/OVR", "/IGN", "/V"}, [] { return options.override && options.ignore && options.verbose; }},
        {{"/DBG"}, [] { return options.DebugLvl == 40 && options.verbose; }},
        {{"/DBG=0x800"}, [] { return options.DebugLvl == 2048; }},
        {{"/DBG:010"}, [] { return options.DebugLvl == 8; }},
        {{"/DBG=10000"}, [] { return options.DebugLvl == 10000; }},
        {{"/DBG=0"}, [] { return options.DebugLvl == 0 && !options.verbose; }},
        {{"/SLT"}, [] { return options.quiet; }},
        {{"/S", "/DBG"}, [] { return !options.quiet && options.DebugLvl == 40; }},
        {{"/DBG", "/SLT"}, [] { return !options.quiet; }},
        {{"/OPT=wxsvb"},
         [] {
             // Each letter of /OPT sets a flag; x alone sets only execute_all, as the next case
             // shows.
             return options.nowrite && options.execute_all && options.quiet && options.verbose &&
                    options.output_bin;
         }},
        {{"/OPT:x"}, [] { return options.execute_all && !options.nowrite && !options.quiet; }},
        {{"/OPT"}, [] { return !options.execute_all && !options.nowrite && !options.quiet; }},
        {{"ALL", "/TNR"}, [] { return options.startIndex == 0 && options.endIndex == 0xFFFF; }},
        {{"all"}, [] { return options.startIndex == 0 && options.endIndex == 0xFFFF; }},
        {{"0x10"}, [] { return options.startIndex == 16 && options.endIndex == 16; }},
        {{"256"}, [] { return options.startIndex == 256 && options.endIndex == 256; }},
    };
    for (const auto& c : cases) {
        const auto failure = Parse(c.words);
        // The message if there was a failure, otherwise an empty text.
        EXPECT_FALSE(failure.has_value()) << c.words[0] << ": " << (failure ? failure->m_message : "");
        EXPECT_TRUE(c.check()) << c.words[0];
    }
}

TEST_F(PassOne, BadValuesAndCombinationsFail) {
    struct Case {
        std::vector<std::string> words;
        int code;
        const char* message;
    };
    // Code 3 marks a bad option or value, 2 a bad adapter index, 11 a command not allowed for the
    // family. By default MAC must divide by 16, and by 4 with /TNR; /MCD=8 requires the WWPN to
    // divide by 8. Index 256 passes but 257 fails.
    const Case cases[] = {
        {{"/MCD=0"}, 3, "Invalid Mac Address Divider: 0"},
        {{"/MCD=3"}, 3, "Invalid Mac Address Divider: 3"},
        {{"/MCD=128"}, 3, "Invalid Mac Address Divider: 128"},
        {{"/MCD="}, 3, "Invalid Mac Address Divider: "},
        {{"/MAC=0011223344F1"}, 3, "MAC addr is not divided by 16"},
        {{"/TNR", "/MAC=001122334402"}, 3, "MAC addr is not divided by 4"},
        {{"/MAC=00112233445"}, 3, "MAC address must be 12 hexadecimal characters"},
        {{"/MAC=0011223344GG"}, 3, "MAC address must be 12 hexadecimal characters"},
        {{"/WPN=21000011223344"}, 3, "WWPN must be 16 hexadecimal characters"},
        {{"/MCD=8", "/WPN=2100001122334404"}, 3, "WWPN is not divided by 8"},
        {{"/HWR=A"}, 3, "Invalid Hardware Revision: A"},
        {{"/HWR=0G"}, 3, "Invalid Hardware Revision: 0G"},
        {{"/DID=470"}, 3, "Invalid PCI DID: 470"},
        {{"/VID=1F5CX"}, 3, "Invalid PCI VID: 1F5CX"},
        {{"/SID=12"}, 3, "Invalid SSDID: 12"},
        {{"/TNR", "/VSN"}, 3, "Invalid option: /VSN. Only one adapter type is allowed. "},
        {{"/QUD", "/VSN"}, 3, "Invalid option: /VSN. Only one adapter type is allowed. "},
        {{"/NOA", "/TNR"}, 3, "Invalid option: /TNR. Only one adapter type is allowed. "},
        {{"/TNR", "/QUD"}, 3, "Invalid option /QUD for the adapter: 47xx. "},
        {{"/GRT"}, 3, "Option: /GRT is not implemented"},
        {{"/r4r"}, 3, "Option: /r4r is not implemented"},
        {{"/DBG=10001"}, 3, "Invalid option: /DBG=10001"},
        {{"/DBG=x"}, 3, "Invalid option: /DBG=x"},
        {{"/DBG-5"}, 3, "Invalid option or parameter: /DBG-5"},
        {{"/VRB=1"}, 3, "Invalid option: /VRB=1"},
        {{"/VRBX"}, 3, "Unknown option: /VRBX"},
        {{"/MAC"}, 3, "Missing parameter in option[1]: /MAC"},
        {{"0", "/HWR"}, 3, "Missing parameter in option[2]: /HWR"},
        {{"257"}, 2, "Invalid adapter index: 257"},
        {{"x1", "/TNR"}, 2, "Invalid adapter index: x1"},
        // the checks of the whole line, before any command runs: the first failing command is named
        {{"/TNR", "/NVL=a", "/nvs:b"}, 3, "Option: /nvs:b. Only one excecutable option per run is allowed."},
        {{"/TNR", "/NVL=a", "/OPT=x", "/NVS"}, 3, "Missing parameter in option[4]: /NVS"},
        {{"/TNR", "/CFL=a"}, 11, "Invalid adapter type for option: '/CFL=a'"},
        {{"/TNR", "/SIS=a.mbi", "/OPT=x", "/NVL=b"}, 3, "Option /NVL=b is not allowed in image build mode"},
    };
    for (const auto& c : cases) {
        const auto failure = Parse(c.words);
        ASSERT_TRUE(failure.has_value()) << c.words.back();
        EXPECT_EQ(failure->m_retcode, c.code) << c.words.back();
        EXPECT_EQ(failure->m_message, c.message);
    }
    // A failing setter leaves the settings made before it.
    ASSERT_TRUE(Parse({"/VRB", "/HWR=1", "/SLT"}).has_value());
    EXPECT_TRUE(options.verbose);
    EXPECT_FALSE(options.quiet);
    EXPECT_TRUE(IS_UNDEFINED(options.HwRevision));
}

TEST_F(PassOne, CountsCommandsWithoutRunningThem) {
    // Pass 1 only counts the commands: three here (NVL, nvs, FWL), with /NOA and /OPT=x as
    // setters. Unlike the two-command /TNR line above, this line is not refused.
    ASSERT_FALSE(Parse({"/NOA", "/NVL=a", "/nvs:b", "/FWL=c", "/OPT=x"}).has_value());
    EXPECT_EQ(options.Executables, 3);
    EXPECT_FALSE(options.img_build_mode);
    EXPECT_TRUE(nothing_executed);
    EXPECT_EQ(g_OptInfo->call, &Option_SetOptions); // the last row this pass took

    // /SIS counts as one command and turns on image build mode already in pass 1.
    ASSERT_FALSE(Parse({"/TNR", "/SIS=x.mbi"}).has_value());
    EXPECT_EQ(options.Executables, 1);
    EXPECT_TRUE(options.img_build_mode);
}

} // namespace
