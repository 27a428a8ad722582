// The man page keeps up with the program: every option a user can see in the usage is described
// there, and its header carries the program's version.
#include "app/option_table.h"
#include "support/run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string ManPage() {
    std::ifstream f(std::string(SourceDir()) + "/docs/tarn.1");
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The key as a word of its own: not a prefix of a longer key (/V of /VRB, /FWL of /FWLX).
bool Mentions(const std::string& page, const std::string& key) {
    for (size_t at = page.find(key); at != std::string::npos; at = page.find(key, at + 1)) {
        const size_t end = at + key.size();
        if (end == page.size() || !isalnum(static_cast<unsigned char>(page[end]))) return true;
    }
    return false;
}

TEST(ManPage, DescribesEveryListedOption) {
    const std::string page = ManPage();
    ASSERT_FALSE(page.empty());
    for (const COptionInfo* row = g_OptInfoTable; row->key || row->call; ++row) {
        if (!row->call || (row->flags & OPT_HIDDEN)) continue;
        EXPECT_TRUE(Mentions(page, row->key)) << row->key << " - " << row->Descr;
    }
}

TEST(ManPage, HeaderCarriesTheProgramVersion) {
    const std::string page = ManPage();
    EXPECT_EQ(page.rfind(".TH TARN 1 ", 0), 0u);
    EXPECT_NE(page.substr(0, page.find('\n')).find(std::string("\"tarn ") + TARN_VERSION + "\""), std::string::npos);
}

} // namespace
