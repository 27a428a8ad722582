// The Debian package as cpack builds it from this build: its name and control fields carry the
// program's own version, it holds the binary, the man page and the completion and nothing else,
// and once installed into a throwaway root the program there runs.
#include "support/run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// dpkg-deb -I prints each control field indented by one space, so a match must start with " Name:
// ". The value begins after that prefix: for "Version" it is 7 + 3 = 10 characters in. A field
// that is absent gives an empty string.
std::string Field(const std::string& control, const std::string& name) {
    for (const auto& line : Lines(control))
        if (line.rfind(" " + name + ": ", 0) == 0) return line.substr(name.size() + 3);
    return "";
}

// Reads the whole file in binary mode, so the man page and completion compare byte for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Strips only trailing spaces and newlines, enough for command output that ends in "\n". A string
// of nothing but those becomes empty, because npos + 1 wraps to 0.
std::string Trim(std::string s) {
    s.erase(s.find_last_not_of(" \n") + 1);
    return s;
}

TEST(Package, HoldsTheProgramManPageAndCompletionAndInstalls) {
    ScratchDir dir;
    // The host's architecture name appears both in the package file name and in its Architecture
    // field.
    const RunResult arch = RunProgram({"/usr/bin/dpkg", "--print-architecture"});
    ASSERT_EQ(arch.exitCode, 0);
    // For example, version 1.2.0 on amd64 gives tarn_1.2.0_amd64.deb.
    const std::string name = std::string("tarn_") + TARN_VERSION + "_" + Trim(arch.out) + ".deb";

    // cpack runs in the build directory with that build's config and writes into the scratch
    // directory, so the test never picks up an earlier package.
    const RunResult built = RunProgram({CPACK_BIN, "-G", "DEB", "--config",
                                        std::string(TARN_BUILD_DIR) + "/CPackConfig.cmake", "-B", dir.path()},
                                       TARN_BUILD_DIR);
    ASSERT_EQ(built.exitCode, 0) << built.out << built.err;
    ASSERT_TRUE(dir.Exists(name)) << built.out;
    const std::string deb = dir.File(name);

    const RunResult info = RunProgram({"/usr/bin/dpkg-deb", "-I", deb});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(Field(info.out, "Package"), "tarn");
    EXPECT_EQ(Field(info.out, "Version"), TARN_VERSION);
    EXPECT_EQ(Field(info.out, "Architecture"), Trim(arch.out));
    // A substring check, since Depends may carry version constraints and other libraries.
    EXPECT_NE(Field(info.out, "Depends").find("libc6"), std::string::npos) << info.out;
    EXPECT_EQ(Field(info.out, "Recommends"), "bash-completion") << "the completion needs it" << info.out;
    EXPECT_NE(Field(info.out, "Maintainer"), "");

    const RunResult contents = RunProgram({"/usr/bin/dpkg-deb", "-c", deb});
    ASSERT_EQ(contents.exitCode, 0) << contents.err;
    std::vector<std::string> files;
    // Listing lines are tar-style: 'd' in the first column marks a directory, which is skipped.
    // The path is cut from its "./".
    for (const auto& line : Lines(contents.out))
        if (line[0] != 'd') files.push_back(line.substr(line.find("./")));
    EXPECT_EQ(files,
              (std::vector<std::string>{"./usr/bin/tarn", "./usr/share/bash-completion/completions/tarn",
                                        "./usr/share/man/man1/tarn.1.gz"}))
        << contents.out;

    // A throwaway root: installed by dpkg with a database of its own where we may, else unpacked.
    const std::string root = dir.File("root");
    // dpkg needs these database directories under its --root.
    std::filesystem::create_directories(root + "/var/lib/dpkg/info");
    std::filesystem::create_directories(root + "/var/lib/dpkg/updates");
    RunResult installed;
    // Only root may run dpkg -i. It gets an empty status file of its own and --force-depends,
    // since that fresh database lists no libc6. Other users only unpack the files.
    if (geteuid() == 0) {
        dir.Write("root/var/lib/dpkg/status", "");
        installed =
            RunProgram({"/usr/bin/dpkg", "--root=" + root, "--force-depends", "--log=/dev/null", "-i", deb});
    } else {
        installed = RunProgram({"/usr/bin/dpkg-deb", "-x", deb, root});
    }
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

    // Runs the installed copy, so a broken install path or a missing runtime piece shows here.
    const RunResult usage = RunProgram({root + "/usr/bin/tarn", "/?"});
    EXPECT_EQ(usage.exitCode, 0) << usage.err;
    // rfind(..., 0) == 0 checks that the usage text starts with the banner carrying the package's
    // version.
    EXPECT_EQ(usage.out.rfind(std::string("    tarn  v") + TARN_VERSION + " ", 0), 0u)
        << usage.out.substr(0, 200);
    EXPECT_NE(usage.out.find(" /EFD=[filename] - Saving the entire flash dump into a binary file"),
              std::string::npos);

    EXPECT_EQ(ReadFile(root + "/usr/share/bash-completion/completions/tarn"), ReadFile(TARN_COMPLETION_FILE));
    // The man page is decompressed and compared with the source page, so the package must ship it
    // unchanged.
    const RunResult man = RunProgram({"/bin/gzip", "-dc", root + "/usr/share/man/man1/tarn.1.gz"});
    EXPECT_EQ(man.exitCode, 0);
    EXPECT_TRUE(man.out == ReadFile(std::string(SourceDir()) + "/docs/tarn.1"));
}

} // namespace
