// Shared by the fuzz harnesses: the input as a file for the readers that read files, and the one
// expected way out of a reader, its failure exception.
#pragma once

#include "base/console.h"
#include "base/file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzz {

// A private folder of this process, made once; the harness's files live there.
inline const std::string& Folder() {
    static const std::string folder = [] {
        const char* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tarn-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) abort();
        return pattern;
    }();
    return folder;
}

inline std::string Path(const char* name) {
    return Folder() + "/" + name;
}

// Writes the bytes to the file `name` of the folder and returns its path.
inline std::string WriteFile(const char* name, const uint8_t* data, size_t size) {
    const std::string path = Path(name);
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size != 0 && fwrite(data, 1, size, f) != size) abort();
    if (fclose(f) != 0) abort();
    return path;
}

// Runs one pass of a reader: the program's own refusal ends it as expected, and the run's record
// of saved files is cleared, as every pass stands for a run of its own. With TARN_FUZZ_SHOW set
// in the environment each refusal is shown (code and message), to see where a seed stops.
template <typename F> void Run(F&& reader) {
    static const bool show = getenv("TARN_FUZZ_SHOW") != nullptr;
    try {
        reader();
    } catch (const CTarnFlashException& e) {
        if (show) fprintf(stderr, "refused: code %d: %s\n", e.m_retcode, e.m_message.c_str());
    }
    ForgetSavedFiles();
}

} // namespace fuzz
