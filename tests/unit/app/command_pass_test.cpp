// Option pass 4 over a small table of recording commands: parameter handling and the port rules.
#include "app/option_table.h"
#include "base/options.h"
#include "flash/adapter.h"
#include "flash/card.h"
#include "unit/base/expect_failure.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Handler calls of the latest port only: RunPort clears this before each parse.
std::vector<std::string> s_calls;

// Records the word, the parameter the handler receives and the port text.
void Record() {
    // The word is kept as typed, so case and separator show in s_calls. An optional parameter
    // keeps its separator in g_param.
    s_calls.push_back(std::string(current_option) + "|" + g_param + "|" + PortNumberText());
}

// The first row is a title (empty key, no call) and the all-null row ends the table. Every handler
// is Record, so s_calls shows exactly which rows ran for a port.
const COptionInfo s_testTable[] = {
    {"", nullptr, 0, " - title"},
    {"/SET", Record, OPT_SETTER, "Setter"},
    {"/CMD", Record, OPT_COMMAND | OPT_PARAM, "Command%from file"},
    {"/OUT", Record, OPT_COMMAND | OPT_PARAM | OPT_PORT_FILE, "Output%into file"},
    {"/WIDE", Record, OPT_COMMAND | OPT_FLASH_WIDE, "Wide"},
    {"/ONCE", Record, OPT_COMMAND | OPT_RUN_ONCE | OPT_QUIET, "Once"},
    {"/OPTP", Record, OPT_COMMAND | OPT_OPT_PARAM, "Optional"},
    {"/VES", Record, OPT_COMMAND | OPT_VESNA, "Vesna only"},
    {"/TAN", Record, OPT_COMMAND | OPT_TANNER, "Tanner only"},
    {nullptr, nullptr, 0, nullptr},
};

// One port as a test hands it to pass 4.
struct Port {
    EAdapterType family;
    uint8_t portno;
    int index;           // position in the adapter list; -1 for the placeholder
    // A run-once command runs only when index equals this value, as the run-once cases show.
    uint16_t startIndex; // first selected port
    // Copied into busno. Ports that share a slot are one card for the flash-wide rule.
    uint8_t slot = 0;    // PCI slot: the card
};

class CommandPass : public ::testing::Test {
protected:
    // Saved here and put back in TearDown, so the test table and the test port never reach other
    // suites.
    void SetUp() override {
        m_savedTable = g_OptInfoTable;
        m_savedAdapter = g_adapter;
        m_savedIndex = g_adapterIndex;
        g_OptInfoTable = s_testTable;
    }
    void TearDown() override {
        g_OptInfoTable = m_savedTable;
        g_adapter = m_savedAdapter;
        g_adapterIndex = m_savedIndex;
        options = COptions();
        nothing_executed = true;
        g_param = "";
        current_option = "";
    }
    // Runs pass 4 for one port; returns the failure, if any. s_calls holds the handler calls.
    std::optional<CTarnFlashException> Run(std::vector<std::string> words, Port port, bool quad = false,
                                           bool executeAll = false) {
        // ForgetCards starts a new run, so flash-wide commands are judged without what earlier
        // Runs recorded.
        ForgetCards();
        return RunPort(std::move(words), port, quad, executeAll);
    }
    // The next port of the same run: the cards keep what earlier ports did.
    std::optional<CTarnFlashException> RunPort(std::vector<std::string> words, Port port, bool quad = false,
                                               bool executeAll = false) {
        // Fresh options for each port; only the fields given by the port and the flags differ from
        // the defaults.
        options = COptions();
        options.adapterType = port.family;
        options.quad = quad;
        options.execute_all = executeAll;
        options.startIndex = port.startIndex;
        nothing_executed = true;
        // A member, so g_adapter stays valid after RunPort returns until TearDown restores the
        // saved pointer.
        m_port = CPciAdapter();
        m_port.portno = port.portno;
        m_port.busno = port.slot;
        // A negative index means no adapter and selects g_DummyAdapter; with it the port text is
        // empty.
        g_adapter = port.index < 0 ? &g_DummyAdapter : &m_port;
        g_adapterIndex = port.index;
        s_calls.clear();
        // m_words owns the strings and m_argv points into them. Both are members, so the pointers
        // stay valid while Parse and its handlers use them.
        m_words = std::move(words);
        m_argv = {const_cast<char*>("tarn")};
        for (auto& w : m_words)
            m_argv.push_back(w.data());
        // The last argument selects pass 4. A thrown CTarnFlashException comes back as the
        // returned value.
        return CatchFailure([&] { options.Parse(static_cast<int>(m_argv.size()), m_argv.data(), 4); });
    }

    std::vector<std::string> m_words;
    std::vector<char*> m_argv;
    CPciAdapter m_port;
    const COptionInfo* m_savedTable = nullptr;
    CPciAdapter* m_savedAdapter = nullptr;
    int m_savedIndex = -1;
};

const Port kNoAdapter{eAdapter_NotUsed, 0, -1, 0xFFFF};
Port Vesna(uint8_t portno, int index = 0) {
    return {eAdapter_Vesna, portno, index, 0};
}
Port Tanner(uint8_t portno, int index = 0) {
    return {eAdapter_Tanner, portno, index, 0};
}

TEST_F(CommandPass, HandsTheParameterAndThePortText) {
    struct Case {
        std::vector<std::string> words;
        Port port;
        bool quad;
        std::vector<std::string> calls;
    };
    // The cases cover these rules. The setter /SET is skipped in pass 4, and a key matches in any
    // case. An empty parameter stays empty. /OUT adds port+1 to the file name on Vesna but not on
    // Tanner or without an adapter. Quad mode adds it even without the port-file flag (port 2
    // gives .3). An optional parameter keeps its separator.
    const std::vector<Case> cases = {
        {{"/SET", "/cmd:in.dat"}, Vesna(1), false, {"/cmd:in.dat|in.dat| for port 1"}},
        {{"/CMD="}, Vesna(0), false, {"/CMD=||" + std::string(" for port 0")}},
        {{"/CMD=in.dat"}, kNoAdapter, false, {"/CMD=in.dat|in.dat|"}},
        {{"/OUT=o.dat"}, Vesna(0), false, {"/OUT=o.dat|o.dat.1| for port 0"}},
        {{"/OUT=o.dat"}, Vesna(1), false, {"/OUT=o.dat|o.dat.2| for port 1"}},
        {{"/OUT=o.dat"}, Tanner(1), false, {"/OUT=o.dat|o.dat| for port 1"}},
        {{"/OUT=o.dat"}, kNoAdapter, false, {"/OUT=o.dat|o.dat|"}},
        {{"/CMD=in.dat"}, Vesna(2), true, {"/CMD=in.dat|in.dat.3| for port 2"}},
        {{"/OPTP"}, Vesna(0), false, {"/OPTP|| for port 0"}},
        {{"/OPTP=5"}, Vesna(0), false, {"/OPTP=5|=5| for port 0"}},
        {{"/optp:5"}, Vesna(0), false, {"/optp:5|:5| for port 0"}},
    };
    for (const auto& c : cases) {
        const auto failure = Run(c.words, c.port, c.quad);
        // The streamed message is built only when the expectation fails, so failure-> is read only
        // when a failure exists.
        EXPECT_FALSE(failure.has_value()) << c.words.back() << ": " << failure->m_message;
        EXPECT_EQ(s_calls, c.calls) << c.words.back();
        EXPECT_FALSE(nothing_executed);
    }
}

TEST_F(CommandPass, FlashWideCommandsRunOncePerFlashPart) {
    struct Case {
        Port port;
        bool runs;
    };
    // Vesna runs the command on even ports, Tanner only on port 0, and without an adapter it runs
    // once.
    const Case cases[] = {
        {Vesna(0), true},  {Vesna(1), false},  {Vesna(2), true},   {Vesna(3), false},
        {Tanner(0), true}, {Tanner(1), false}, {Tanner(2), false}, {kNoAdapter, true},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(Run({"/WIDE"}, c.port).has_value());
        // a flash-wide command has no port text
        EXPECT_EQ(s_calls, c.runs ? std::vector<std::string>{"/WIDE||"} : std::vector<std::string>{})
            << int(c.port.portno);
        EXPECT_EQ(nothing_executed, !c.runs) << int(c.port.portno);
    }
    // a skipped command does not count for the one-command rule
    ASSERT_FALSE(Run({"/WIDE", "/CMD=a"}, Vesna(1)).has_value());
    EXPECT_EQ(s_calls, (std::vector<std::string>{"/CMD=a|a| for port 1"}));

    // One run over the ports of two cards: the first port of a card that may run the command runs
    // it, the card's other functions skip it; each of two flash-wide commands runs once per card.
    struct RunCase {
        Port port;
        std::vector<std::string> calls;
    };
    const RunCase run[] = {
        {{eAdapter_Vesna, 1, 0, 0, 5}, {}},                     // odd port
        {{eAdapter_Vesna, 0, 1, 0, 5}, {"/WIDE||", "/wide||"}}, // first that may
        {{eAdapter_Vesna, 0, 2, 0, 5}, {}},                     // FCoE function of port 0
        {{eAdapter_Vesna, 2, 3, 0, 5}, {}},                     // even, but the same card
        {{eAdapter_Vesna, 0, 4, 0, 6}, {"/WIDE||", "/wide||"}}, // the next card
    };
    // Called once, before the loop: RunPort keeps the card memory, so after index 1 runs the
    // commands, indexes 2 and 3 on the same slot skip them.
    ForgetCards();
    for (const auto& c : run) {
        // /WIDE and /wide find the same row, yet each word runs once per card.
        ASSERT_FALSE(RunPort({"/WIDE", "/wide"}, c.port, false, true).has_value());
        EXPECT_EQ(s_calls, c.calls) << c.port.index;
    }
}

TEST_F(CommandPass, RunOnceCommandsRunForTheFirstSelectedPortOnly) {
    // Index 0 with startIndex 0 is the first selected port, so the command runs.
    ASSERT_FALSE(Run({"/ONCE"}, {eAdapter_Vesna, 0, 0, 0}).has_value());
    EXPECT_EQ(s_calls.size(), 1u);
    // Index 1 is not the first selected port, so the command is skipped. nothing_executed still
    // turns false, as it would for a run.
    ASSERT_FALSE(Run({"/ONCE"}, {eAdapter_Vesna, 1, 1, 0}).has_value());
    EXPECT_TRUE(s_calls.empty());
    EXPECT_FALSE(nothing_executed);
    // With startIndex 3, index 3 is the first selected port and runs the command.
    ASSERT_FALSE(Run({"/ONCE"}, {eAdapter_Vesna, 3, 3, 3}).has_value());
    EXPECT_EQ(s_calls.size(), 1u);
}

// The one-command rule is a check of the whole line, made in pass 1 before anything runs; pass 4
// runs the commands it is given.
TEST_F(CommandPass, RunsEveryCommandOfTheLine) {
    // /SET is a setter and is skipped. Both commands run in line order, and /OUT gets the Vesna
    // suffix .1.
    ASSERT_FALSE(Run({"/CMD=a", "/SET", "/OUT=b"}, Vesna(0)).has_value());
    EXPECT_EQ(s_calls, (std::vector<std::string>{"/CMD=a|a| for port 0", "/OUT=b|b.1| for port 0"}));
}

TEST_F(CommandPass, FamilyAndModeChecksComeFirst) {
    struct Case {
        std::vector<std::string> words;
        Port port;
        int code;
        std::string message;
    };
    // Code 11 marks a command not made for the family, code 3 a parameter fault. TannerOnVesna
    // counts as Vesna for /VES but not as Tanner for /TAN. Option numbers count words from 1, so
    // after "0" /CMD-x is option[2]; '-' is no separator, so its parameter is missing. /WIDE=5 is
    // refused on Vesna port 1 even though that port would skip the command.
    const std::vector<Case> cases = {
        {{"/VES"}, Tanner(0), 11, "Invalid adapter type for option: '/VES'"},
        {{"/VES"}, kNoAdapter, 11, "Invalid adapter type for option: '/VES'"},
        {{"/TAN"}, Vesna(0), 11, "Invalid adapter type for option: '/TAN'"},
        {{"/TAN"}, {eAdapter_TannerOnVesna, 0, 0, 0}, 11, "Invalid adapter type for option: '/TAN'"},
        {{"/CMD"}, Vesna(0), 3, "Missing parameter in option[1]: /CMD"},
        {{"0", "/CMD-x"}, Vesna(0), 3, "Missing parameter in option[2]: /CMD-x"},
        {{"/OPTP-5"}, Vesna(0), 3, "Invalid option or parameter: /OPTP-5"},
        {{"/WIDE=5"}, Vesna(1), 3, "Invalid option: /WIDE=5"},
    };
    for (const auto& c : cases) {
        const auto failure = Run(c.words, c.port);
        ASSERT_TRUE(failure.has_value()) << c.words.back();
        EXPECT_EQ(failure->m_retcode, c.code) << c.words.back();
        EXPECT_EQ(failure->m_message, c.message);
        // A failed check never reaches a handler.
        EXPECT_TRUE(s_calls.empty());
    }
    // The family pairs refused above pass when they match.
    ASSERT_FALSE(Run({"/VES"}, {eAdapter_TannerOnVesna, 0, 0, 0}).has_value());
    ASSERT_FALSE(Run({"/TAN"}, Tanner(0)).has_value());
}

TEST_F(CommandPass, PrintsProgressAndSuccessLines) {
    testing::internal::CaptureStdout();
    const auto failure = Run({"/CMD=a"}, Vesna(1));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(failure.has_value());
    // The short descriptor text (before '%') with the port text, then " ... ", then the same text
    // followed by "Successful.".
    EXPECT_NE(out.find("\nCommand for port 1 ... Command for port 1 Successful.\n"), std::string::npos)
        << out;

    testing::internal::CaptureStdout();
    ASSERT_FALSE(Run({"/ONCE"}, Vesna(0)).has_value());
    // OPT_QUIET suppresses both lines.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ""); // quiet command
}

} // namespace
