// The run record (/REC=FILE) end to end: a factory flow on an emulated 47xx card appends one JSON
// line per command and port and a closing line per run; every line is parsed with jq and its
// fields are checked against the console, the emulator's flash and its trace.
#include "support/images.h"
#include "support/output.h"
#include "support/sim.h"
#include "support/tables.h"
#include "support/vpd.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kFcVpd = 0x9C0000; // port N's block at + N * 0x400 (47xx)

const char* kVpdText = "Product Name  [I] <\"ID\"> = \"VT4701 Quad Port FC\"\n"
                       "Part Number   [R] <\"PN\"> = \"VT4701-Q\"\n"
                       "Serial Number [R] <\"SN\"> = *:10\n";

class RecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sim.Available()) GTEST_SKIP() << "tarnsim is not built";
    }
    // jq over the record file: its raw output lines; a parse error fails the test.
    std::vector<std::string> Jq(const std::string& filter, const std::string& file = "run.jsonl") {
        const RunResult r = RunProgram({"/usr/bin/env", "jq", "-r", filter, sim.Dir().File(file)});
        EXPECT_EQ(r.exitCode, 0) << filter << "\n" << r.err;
        return Lines(r.out);
    }
    // The lines that `select` picks, one text line each: the values of the jq paths joined by
    // blanks, strings as they are and anything else as JSON.
    std::vector<std::string> Fields(const std::string& select, const std::vector<std::string>& paths) {
        std::string filter = "select(" + select + ") | [";
        for (size_t i = 0; i < paths.size(); i++)
            filter += (i ? ", " : "") + paths[i];
        return Jq(filter + "] | map(if type == \"string\" then . else tojson end) | join(\" \")");
    }
    std::vector<std::string> Commands(const std::string& key, const std::vector<std::string>& paths) {
        return Fields(".kind == \"command\" and .command.key == \"" + key + "\"", paths);
    }
    Sim sim;
};

// What follows `label` on the console lines that hold it (a command's first line may follow its
// progress text), in order.
std::vector<std::string> Values(const std::string& out, const std::string& label) {
    std::vector<std::string> found;
    for (const std::string& l : Lines(out))
        if (const size_t at = l.find(label); at != std::string::npos)
            found.push_back(l.substr(at + label.size()));
    return found;
}

std::string Bytes(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

} // namespace

std::string ReadSourceFile(const std::string& relative) {
    std::ifstream f(std::string(SourceDir()) + "/" + relative, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST_F(RecordTest, FactoryFlowIsRecordedLineByLine) {
    SimAdapter& card = sim.AddTanner();
    sim.Dir().Write("nvram.dat", ReadSourceFile("tests/fixtures/nvram/nvram.dat"));
    sim.Dir().Write("vpd.txt", kVpdText);
    sim.Dir().Write("scan.txt", "SN ks00000017\n");
    sim.Dir().Write("fw.bin", MakeRiscFw(9, 1, 4, 0, 0x400, 0x200, 0x40));
    const std::string rec = "/REC=run.jsonl";

    // NVRAM of every port: the WWPN each port got, as the console shows it and the flash holds it.
    RunResult r = sim.Tarn({"ALL", "/TNR", "/NVL=nvram.dat", "/WPN=2100001122334454", rec});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> wwpns = Values(r.out, "WWPN #");
    ASSERT_EQ(wwpns.size(), 4u) << r.out;
    const std::string flash = card.ReadFlash();
    std::vector<std::string> expected;
    for (int port = 0; port < 4; port++) {
        const std::string wwpn = wwpns[port].substr(3); // "0: 2100..."
        EXPECT_NE(flash.find(Bytes(wwpn)), std::string::npos) << wwpn << " is in the flash";
        const std::string p = std::to_string(port);
        expected.push_back(p + " " + p + " " + p + " 47xx 4B01 nvram.dat [\"" + wwpn + "\"] " +
                           std::to_string(CountCtl(sim.Trace(port), "2:")) +
                           R"( 0 ["/TNR","/WPN=2100001122334454","/REC=run.jsonl"])");
    }
    EXPECT_EQ(Commands("/NVL", {".port.index", ".port.host", ".port.port", ".port.family", ".port.did",
                                ".command.param", ".learnt.wwpns", ".outcome.sectors_written",
                                ".outcome.code", ".command.setters"}),
              expected);

    // VPD of every port: serial and part numbers as written (the scanned serial in upper case).
    r = sim.Tarn({"ALL", "/TNR", "/SCN=scan.txt", "/VPL=vpd.txt", rec});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::string block = VpdBlock("VT4701 Quad Port FC", {{"PN", "VT4701-Q"}, {"SN", "KS00000017"}});
    for (int port = 0; port < 4; port++)
        EXPECT_EQ(card.ReadFlash(kFcVpd + 0x400 * port, 512), block) << port;
    EXPECT_EQ(
        Commands("/VPL", {".port.port", ".learnt.serial_numbers", ".learnt.part_numbers"}),
        (std::vector<std::string>{R"(0 ["KS00000017"] ["VT4701-Q"])", R"(1 ["KS00000017"] ["VT4701-Q"])",
                                  R"(2 ["KS00000017"] ["VT4701-Q"])", R"(3 ["KS00000017"] ["VT4701-Q"])"}));

    // Firmware: the version of the file loaded, then the version the report finds in flash; the
    // report is flash-wide, so the card's other ports are recorded as skipped.
    r = sim.Tarn({"0", "/TNR", "/FWL=fw.bin", rec});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const size_t written = CountCtl(sim.Trace(0), "2:");
    EXPECT_EQ(Commands("/FWL", {".learnt.versions_file", ".outcome.sectors_written"}),
              (std::vector<std::string>{R"(["FC RISC FW Code v9.1.4"] )" + std::to_string(written)}));
    r = sim.Tarn({"ALL", "/TNR", "/PRV", rec});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(HasLine(Lines(r.out), "FC RISC FW Code  v9.1.4")) << r.out;
    EXPECT_EQ(Commands("/PRV", {".port.port", ".skipped", ".learnt.versions_found"}),
              (std::vector<std::string>{R"(0 false ["FC RISC FW Code v9.1.4"])", "1 true null", "2 true null",
                                        "3 true null"}));

    // The finished flash saved, then a compare that finds a changed byte: its line carries the
    // code, the message of the error line and the first address of the mismatch lines.
    r = sim.Tarn({"0", "/TNR", "/EFD=golden.bin", rec});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    EXPECT_TRUE(sim.Dir().Read("golden.bin") == card.ReadFlash());
    card.WriteFlash(0x123457, "\x5A");
    r = sim.Tarn({"0", "/TNR", "/FCM=golden.bin", rec});
    ASSERT_EQ(r.exitCode, 5) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] Flash compare failed!")) << r.out;
    ASSERT_FALSE(MismatchLines(r.out).empty()) << r.out;
    EXPECT_EQ(MismatchLines(r.out)[0].substr(0, 34), "Data Mismatch at ADDRESS: 00123457");
    EXPECT_EQ(Commands("/EFD", {".learnt.files_saved", ".outcome.sectors_read", ".outcome.code"}),
              (std::vector<std::string>{R"(["golden.bin"] 256 0)"}));
    EXPECT_EQ(Commands("/FCM", {".outcome.code", ".outcome.message", ".learnt.first_mismatch"}),
              (std::vector<std::string>{"5 Flash compare failed! 00123457"}));

    // Every line is one JSON object of schema 1; each run's lines share an id of their own and end
    // with its closing line, which counts the run's commands by outcome.
    EXPECT_EQ(Jq("[.schema, .tool, .version] | map(tostring) | join(\" \")"),
              std::vector<std::string>(Lines(sim.Dir().Read("run.jsonl")).size(),
                                       "1 tarn " + std::string(TARN_VERSION)));
    const std::vector<std::string> kinds = Fields("true", {".run", ".kind"});
    std::vector<std::string> runs;
    for (size_t i = 0; i < kinds.size(); i++) {
        const std::string id = kinds[i].substr(0, kinds[i].find(' '));
        const bool closing = kinds[i].substr(id.size()) == " run";
        if (runs.empty() || runs.back() == "closed") runs.push_back(id);
        EXPECT_EQ(id, runs.back()) << "line " << i;
        if (closing) runs.back() = "closed";
    }
    EXPECT_EQ(runs, std::vector<std::string>(6, "closed"));
    const std::vector<std::string> ids = Jq("select(.kind==\"run\") | .run");
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 6u) << "every run has an id of its own";
    EXPECT_EQ(Fields(".kind == \"run\"", {".exit_code", ".commands", ".outcomes", ".message"}),
              (std::vector<std::string>{R"(0 4 {"0":4} )", R"(0 4 {"0":4} )", R"(0 1 {"0":1} )",
                                        R"(0 4 {"0":1,"skipped":3} )", R"(0 1 {"0":1} )",
                                        R"(5 1 {"5":1} Flash compare failed!)"}));
    // Time stamps: ISO 8601 UTC with milliseconds.
    for (const std::string& t : Jq(".time"))
        EXPECT_TRUE(t.size() == 24 && t[10] == 'T' && t[19] == '.' && t[23] == 'Z') << t;
}

TEST_F(RecordTest, ARecordFileThatCannotBeOpenedRefusesTheRunBeforeAnyFlashWork) {
    SimAdapter& card = sim.AddTanner();
    const std::string before = Pattern(card.FlashSize(), 5);
    card.WriteFlash(0, before);
    // The setter is taken before any command, wherever it stands on the line.
    for (const std::string& path : {std::string("missing/run.jsonl"), sim.Dir().path()}) {
        const RunResult r = sim.Tarn({"ALL", "/TNR", "/EFE=wipeentire", "/REC=" + path});
        EXPECT_EQ(r.exitCode, 7) << r.out;
        EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] File: " + path + " not opened")) << r.out;
        EXPECT_EQ(Count(r.out, "Erasing the entire flash memory"), 0u) << r.out;
        EXPECT_TRUE(sim.Trace().empty()) << "no control command reached the card";
    }
    EXPECT_FALSE(sim.Dir().Exists("missing"));
    EXPECT_TRUE(card.ReadFlash() == before);
}

TEST_F(RecordTest, OddBytesInAVpdValueAndAFileNameStayValidJson) {
    SimAdapter& card = sim.AddTanner();
    // Invalid UTF-8 (0xFF, a lone 0xC3), a control byte, a quote, a backslash, a line end, and a
    // well-formed "é".
    const std::string serial = "\xFF\x01\"\\\n\xC3\xA9-\xC3";
    card.WriteFlash(kFcVpd + 0x400, VpdBlock("VT4701", {{"PN", "P\tN"}, {"SN", serial}}));
    const std::string name = "vpd-\xFE.bin";
    const RunResult r = sim.Tarn({"1", "/TNR", "/VPS=" + name, "/REC=odd.jsonl"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    ASSERT_TRUE(sim.Dir().Exists(name));
    // Each byte outside UTF-8 reads back as the code point of its value.
    const auto codePoints = [&](const std::string& path) {
        return Jq("select(.kind == \"command\") | " + path + " | explode | map(tostring) | join(\",\")",
                  "odd.jsonl");
    };
    EXPECT_EQ(codePoints(".learnt.serial_numbers[0]"), std::vector<std::string>{"255,1,34,92,10,233,45,195"});
    EXPECT_EQ(codePoints(".learnt.part_numbers[0]"), std::vector<std::string>{"80,9,78"});
    EXPECT_EQ(codePoints(".learnt.files_saved[0]"),
              std::vector<std::string>{"118,112,100,45,254,46,98,105,110"});
    EXPECT_EQ(codePoints(".command.param"), std::vector<std::string>{"118,112,100,45,254,46,98,105,110"});
    // One line per object: the line ends inside values are escaped.
    EXPECT_EQ(Lines(sim.Dir().Read("odd.jsonl")).size(), 2u);
}

TEST_F(RecordTest, RunsAppendingAtOnceKeepEveryLineWhole) {
    // Two cards in two emulators, each run reading the addresses of four ports, both appending to
    // one file at the same time.
    Sim other;
    sim.AddTanner();
    other.AddTanner();
    const std::string rec = "/REC=" + sim.Dir().File("run.jsonl");
    RunResult first, second;
    std::thread a([&] { first = sim.Tarn({"ALL", "/TNR", "/PRN", rec}); });
    std::thread b([&] { second = other.Tarn({"ALL", "/TNR", "/PRN", rec}); });
    a.join();
    b.join();
    ASSERT_EQ(first.exitCode, 0) << first.out;
    ASSERT_EQ(second.exitCode, 0) << second.out;
    const std::vector<std::string> lines = Fields("true", {".run", ".kind", ".port.port"});
    ASSERT_EQ(lines.size(), 10u) << sim.Dir().Read("run.jsonl");
    std::map<std::string, std::vector<std::string>> byRun;
    for (const std::string& l : lines)
        byRun[l.substr(0, l.find(' '))].push_back(l.substr(l.find(' ') + 1));
    ASSERT_EQ(byRun.size(), 2u);
    for (const auto& [id, kinds] : byRun)
        EXPECT_EQ(kinds,
                  (std::vector<std::string>{"command 0", "command 1", "command 2", "command 3", "run null"}))
            << id;
}

TEST_F(RecordTest, MacsOfTheCnaBoardConfigAndTheFcoeNvramAreRecorded) {
    constexpr uint32_t kCnaBoardConfig = 0x370000, kCnaBoardConfigSize = 0x5000;
    SimAdapter& card = sim.AddVesna();
    sim.Dir().Write("brd.dat", HexDatFromBytes(CnaBoardConfigImage(std::string(6, '\0'))));
    sim.Dir().Write("nvram.dat", ReadSourceFile("tests/fixtures/nvram/nvram.dat"));

    RunResult r = sim.Tarn({"0", "/VSN", "/V", "/CFL=brd.dat", "/MAC=0011223344A0", "/REC=run.jsonl"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    std::vector<std::string> shown;
    for (std::string mac : Values(r.out, " : ")) {
        mac.erase(std::remove(mac.begin(), mac.end(), ':'), mac.end());
        shown.push_back(mac);
    }
    ASSERT_EQ(shown.size(), 16u) << r.out;
    std::vector<std::string> recorded = Jq("select(.kind == \"command\") | .learnt.macs[]");
    const std::string table = card.ReadFlash(kCnaBoardConfig, kCnaBoardConfigSize);
    for (const std::string& mac : recorded) {
        std::string stored = Bytes(mac); // the table keeps each address byte-reversed
        std::reverse(stored.begin(), stored.end());
        EXPECT_NE(table.find(stored), std::string::npos) << mac;
    }
    std::sort(shown.begin(), shown.end());
    std::sort(recorded.begin(), recorded.end());
    EXPECT_EQ(recorded, shown);

    // The FCoE NVRAM of each function takes its MAC and WWPN from that table.
    r = sim.Tarn({"ALL", "/VSN", "/FNL=nvram.dat", "/REC=run.jsonl"});
    ASSERT_EQ(r.exitCode, 0) << r.out;
    const std::vector<std::string> macs = Values(r.out, "MAC FCoE #"), wwpns = Values(r.out, "WWPN #");
    ASSERT_EQ(macs.size(), 4u) << r.out;
    ASSERT_EQ(wwpns.size(), 4u) << r.out;
    std::vector<std::string> expected;
    for (size_t i = 0; i < 4; i++) {
        expected.push_back(std::to_string(i) + " " + wwpns[i].substr(3) + " " + macs[i].substr(3));
        EXPECT_NE(card.ReadFlash().find(Bytes(wwpns[i].substr(3))), std::string::npos) << wwpns[i];
    }
    EXPECT_EQ(Commands("/FNL", {".port.index", ".learnt.wwpns[0]", ".learnt.macs[0]"}), expected);
}

TEST_F(RecordTest, ARecordThatCannotBeWrittenFailsARunThatWouldHaveSucceeded) {
    sim.AddTanner();
    // The commands run; the lost record turns success into a write error at the end.
    RunResult r = sim.Tarn({"0", "/TNR", "/PRN", "/REC=/dev/full"});
    EXPECT_EQ(r.exitCode, 8) << r.out;
    EXPECT_TRUE(HasLineEnding(r.out, "[ERROR] File: /dev/full FileWrite error: No space left on device"))
        << r.out;
    EXPECT_FALSE(sim.Trace(0).empty()) << "the command ran";

    // One record per run: a second /REC is a command-line error, before any flash work.
    r = sim.Tarn({"0", "/TNR", "/PRN", "/REC=a.jsonl", "/REC=b.jsonl"});
    EXPECT_EQ(r.exitCode, 3) << r.out;
    EXPECT_TRUE(
        HasLineEnding(r.out, "[ERROR] Invalid option: /REC=b.jsonl. Only one record file is allowed."))
        << r.out;
    EXPECT_TRUE(sim.Trace().empty());
    EXPECT_FALSE(sim.Dir().Exists("b.jsonl"));
}
