// Operator input: the prompts for a value the scanned text lacks, answered from standard input,
// which is the input here (after its first byte, which picks the prompt). A prompt asks again
// after a refused answer and ends the command at the end of input. What a prompt accepts must
// pass its checks: the length and pattern of a checked value, the bounds of a text, the hex
// digits of a byte string (which reads back to the same bytes).
// Covers: identity/scanned_text.cpp
#include "fuzz_input.h"
#include "identity/scanned_text.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// The prompts print to standard error: kept out of the fuzzer's log while a pass runs.
class QuietStderr {
public:
    QuietStderr() : m_saved(dup(STDERR_FILENO)) {
        const int null = open("/dev/null", O_WRONLY);
        if (m_saved < 0 || null < 0 || dup2(null, STDERR_FILENO) < 0) abort();
        close(null);
    }
    ~QuietStderr() {
        fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }

private:
    int m_saved;
};

struct CheckedPrompt {
    const char* name;
    unsigned len;
    const char* lo;
    const char* hi;
    const char* pattern;
    const char* tag;
};
const CheckedPrompt kChecked[] = {
    {"Serial Number", 10, "", "", "aaddddhhhh", "SN"},
    {"Part Number", 0, "", "", "", "PN"},
    {"Revision", 3, "100", "899", "ddd", "EC"},
    {"Date", 0, "", "", "dd/dd/dddd", "MD"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::string path = fuzz::WriteFile("answers.txt", data + 1, size - 1);
    if (freopen(path.c_str(), "r", stdin) == nullptr) abort();
    const unsigned pick = data[0] % 6;
    g_scanned_text.Clear();
    g_scanned_vpds.Clear();
    QuietStderr quiet;
    fuzz::Run([&] {
        if (pick < 4) {
            const CheckedPrompt& p = kChecked[pick];
            std::string value;
            if (!g_scanned_text.Scan(p.name, value, p.len, p.lo, p.hi, p.pattern, p.tag)) abort();
            if (p.len != 0 && value.size() != p.len) abort();
            if (*p.pattern && !Match(value.c_str(), p.pattern)) abort();
            if (value.find('\n') != std::string::npos) abort();
        } else if (pick == 4) {
            const std::string text = g_scanned_text.GetString(16, 4, "PN", "Part Number");
            if (text.size() < 4 || text.size() > 16 || text.find('\n') != std::string::npos) abort();
        } else {
            char bytes[6];
            g_scanned_text.GetHexString(bytes, sizeof bytes, "MAC1", "MAC address");
            // the answer is kept under its tag: the same bytes read back without a prompt
            char again[6];
            g_scanned_text.GetHexString(again, sizeof again, "MAC1", "MAC address");
            if (memcmp(bytes, again, sizeof bytes) != 0) abort();
        }
    });
    return 0;
}
