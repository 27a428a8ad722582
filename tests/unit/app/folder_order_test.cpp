// The product folders import in one direction: base -> flash -> identity -> config -> images -> app.
// Every project include of every product source must name a folder the including folder may use.
#include "support/run.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

// The folders in their order; a folder may use itself and the folders before it.
const std::vector<std::string> kOrder = {"base", "flash", "identity", "config", "images", "app"};

std::set<std::string> MayUse(const std::string& folder) {
    std::set<std::string> allowed;
    for (const std::string& f : kOrder) {
        allowed.insert(f);
        if (f == folder) break;
    }
    return allowed;
}

TEST(FolderOrder, EveryIncludeNamesAFolderBelowOrItself) {
    const std::filesystem::path root = SourceDir();
    const std::regex include("^\\s*#\\s*include\\s+\"([a-z_]+)/[^\"]+\"");
    size_t files = 0;
    for (const std::string& folder : kOrder) {
        const std::set<std::string> allowed = MayUse(folder);
        for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            files++;
            std::ifstream in(entry.path());
            std::string line;
            for (int n = 1; std::getline(in, line); n++) {
                std::smatch m;
                if (!std::regex_search(line, m, include)) continue;
                EXPECT_TRUE(allowed.count(m[1].str()) != 0)
                    << folder << "/" << entry.path().filename().string() << ":" << n << " includes " << m[1];
            }
        }
    }
    EXPECT_GT(files, 50u) << "the product sources were not found under " << root;
}

} // namespace
