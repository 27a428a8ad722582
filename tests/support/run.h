// Running the real tarn binary from tests.
#pragma once

#include <string>
#include <vector>

struct RunResult {
    int exitCode = -1;
    std::string out; // standard output
    std::string err; // standard error
};

// Paths fixed at build time.
const char* TarnBinary();
const char* TarnsimBinary(); // empty when the emulator is not built
const char* SourceDir();

// Runs argv[0] with the given arguments in folder cwd (empty: current folder), feeding `input`
// on standard input; captures standard output, standard error and the exit code.
RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd = "",
                     const std::string& input = "");

// In a forked child: changes to folder cwd (empty: stays) and runs argv[0] with the arguments;
// never returns (exit code 126 when the folder is missing, 127 when the program cannot run).
[[noreturn]] void ExecProgram(const std::vector<std::string>& argv, const std::string& cwd);

// Runs tarn itself without an emulator (no adapter is reachable).
RunResult RunTarn(const std::vector<std::string>& args, const std::string& cwd = "",
                  const std::string& input = "");

// A fresh scratch folder under the system's temporary folder, removed by the destructor.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    void Write(const std::string& name, const std::string& contents) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

private:
    std::string m_path;
};

// Splits text into lines (without their line ends).
std::vector<std::string> Lines(const std::string& text);
