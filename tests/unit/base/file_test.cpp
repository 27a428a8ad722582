/*
 * Tests the file helpers in base/file.h: extension classing and trimming, in-place string cleanup,
 * unique names, directory checks and CFile line reading with its length limit. It also covers
 * CFile writing, the errors for open and write with their codes, and CBinaryFile sized reads.
 * Finally it checks CBuffer edge cases, the record of files saved in the run, and saves that reach
 * the destination only when Close() is called. Files are made in a ScratchDir.
 */
#include "base/file.h"
#include "expect_failure.h"
#include "support/run.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

// Codes are 1 for dat, 2 for def, 3 for bin and 4 for any other extension, with case ignored. Only
// the last dot of the file name counts; no extension, a leading dot, an empty path or null give 0.
TEST(GetFileExtensionType, ClassifiesByTheLastExtension) {
    struct Case {
        const char* path;
        int type;
    } cases[] = {
        {"a.dat", 1},   {"A.DAT", 1},  {"x.Def", 2}, {"x.Bin", 3}, {"x.txt", 4}, {"dir.v2/fw.bin", 3},
        {"x.", 0},      {".bin", 0},   {"bin", 0},   {"b", 0},     {"", 0},      {nullptr, 0},
        {"a.b.dat", 1}, {"a.datx", 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetFileExtensionType(c.path), c.type) << (c.path ? c.path : "(null)");
}

// A dot in first place is kept, so ".bin" stays whole.
TEST(GetFilenameWithoutExtension, CutsAtTheLastDotUnlessItIsFirst) {
    EXPECT_EQ(GetFilenameWithoutExtension("fw.bin"), "fw");
    EXPECT_EQ(GetFilenameWithoutExtension("a.b.c"), "a.b");
    EXPECT_EQ(GetFilenameWithoutExtension(".bin"), ".bin");
    EXPECT_EQ(GetFilenameWithoutExtension("plain"), "plain");
}

TEST(StringHelpers, TrimQuoteAndCutComments) {
    struct Case {
        const char* in;
        // Strips both ends, \r\n included.
        const char* trimmed;     // TrimSpaces
        const char* lastTrimmed; // TrimLastSpaces
        // Removes the quotes only when the whole string is quoted; a lone quote stays.
        const char* unquoted;    // UnQuoteString
        // Cuts only at a ';' that follows whitespace, along with the blanks before it, so "A;B" is
        // kept.
        const char* noComment;   // RemoveInlineComment
    } cases[] = {
        {"KEY = 5   ; note", "KEY = 5   ; note", "KEY = 5   ; note", "KEY = 5   ; note", "KEY = 5"},
        {"A;B", "A;B", "A;B", "A;B", "A;B"},
        {"V=1\t; tab", "V=1\t; tab", "V=1\t; tab", "V=1\t; tab", "V=1"},
        {"  \"a\" \r\n", "\"a\"", "  \"a\"", "  \"a\" \r\n", "  \"a\" \r\n"},
        {"\"a\"", "\"a\"", "\"a\"", "a", "\"a\""},
        {"\"", "\"", "\"", "\"", "\""},
        {"\"\"", "\"\"", "\"\"", "", "\"\""},
        {" \t ", "", "", " \t ", " \t "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        char buf[64];
        // Each helper works in place, so every one gets a fresh copy.
        snprintf(buf, sizeof buf, "%s", c.in);
        TrimSpaces(buf);
        EXPECT_STREQ(buf, c.trimmed);
        snprintf(buf, sizeof buf, "%s", c.in);
        TrimLastSpaces(buf);
        EXPECT_STREQ(buf, c.lastTrimmed);
        snprintf(buf, sizeof buf, "%s", c.in);
        EXPECT_STREQ(UnQuoteString(buf), c.unquoted);
        snprintf(buf, sizeof buf, "%s", c.in);
        RemoveInlineComment(buf);
        EXPECT_STREQ(buf, c.noComment);
    }
    // Null input is accepted without a crash.
    EXPECT_FALSE(IsQuotedString(nullptr));
    TrimSpaces(nullptr);
    RemoveInlineComment(nullptr);
}

TEST(MakeUniqueFilename, TakesTheFirstFreeNumber) {
    ScratchDir dir;
    std::string name = dir.File("out.bin");
    MakeUniqueFilename(name);
    EXPECT_EQ(name, dir.File("out.bin")) << "a free name is kept";
    dir.Write("out.bin", "x");
    dir.Write("out.bin.2", "x");
    MakeUniqueFilename(name);
    // Numbering skips .1: with out.bin and out.bin.2 taken, the first free number is 3.
    EXPECT_EQ(name, dir.File("out.bin.3"));
}

TEST(Directories, ExistMissingAndMade) {
    ScratchDir dir;
    EXPECT_TRUE(CheckDirectoryExist(dir.path().c_str()));
    const std::string sub = dir.File("sub");
    EXPECT_FALSE(CheckDirectoryExist(sub.c_str()));
    MakeSubDirectory(sub.c_str());
    EXPECT_TRUE(CheckDirectoryExist(sub.c_str()));
    // Making a directory that already exists raises no failure.
    MakeSubDirectory(sub.c_str()); // already there: not reported
    dir.Write("plain", "x");
    const std::string below = dir.File("plain/x");
    // A path through a plain file fails with code 7 and the system's error text.
    EXPECT_FAILURE(7, "Directory: " + below + " open error: Not a directory",
                   CheckDirectoryExist(below.c_str()));
}

namespace {
std::string Repeat(char c, size_t n) {
    return std::string(n, c);
}
} // namespace

TEST(GetLine, ReadsNumberedLinesWithoutTheirEnds) {
    ScratchDir dir;
    dir.Write("t.txt", "first  \r\n\n  second\t\nlast");
    CFile f(dir.File("t.txt").c_str(), "r");
    char buf[257];
    std::string lines;
    while (f.GetLine(buf, sizeof buf))
        lines += std::string("[") + buf + "]";
    // Trailing whitespace and line ends are dropped and leading blanks kept; an empty line yields
    // "", and a last line without a newline is still read.
    EXPECT_EQ(lines, "[first][][  second][last]");
    // LineNum counts the lines returned so far.
    EXPECT_EQ(f.LineNum(), 4u);
    EXPECT_TRUE(f.IsEof());
}

TEST(GetLine, RefusesALineLongerThanTheBuffer) {
    struct Case {
        std::string text;
        bool ok;
    } cases[] = {
        {Repeat('a', 300) + "\n", false},
        {"short\n" + Repeat('b', 300), false},
        {Repeat('c', 256), true}, // last line, no line end, fills the buffer exactly
        {Repeat('d', 255) + "\n", true},
        {Repeat('e', 256) + "\n", false}, // the buffer filled before the line end
    };
    ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        dir.Write("t.txt", c.text);
        const std::string path = dir.File("t.txt");
        CFile f(path.c_str(), "r");
        char buf[257];
        auto readAll = [&] {
            while (f.GetLine(buf, sizeof buf)) {
            }
        };
        if (c.ok) {
            readAll();
            // On success the last line read is the text up to its first line end.
            EXPECT_EQ(strlen(buf), c.text.find_first_of("\r\n") == std::string::npos
                                       ? c.text.size()
                                       : c.text.find_first_of("\r\n"));
        } else {
            auto failure = CatchFailure(readAll);
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->m_retcode, 8);
            // The message starts with the path and an opening parenthesis around the line number.
            EXPECT_EQ(failure->m_message.rfind("File: " + path + "(", 0), 0u) << failure->m_message;
            EXPECT_NE(failure->m_message.find(") length 256 exceeds 257"), std::string::npos)
                << failure->m_message;
        }
    }
}

TEST(CFile, OpenFailuresNameTheFile) {
    ScratchDir dir;
    const std::string missing = dir.File("none.bin");
    // The constructor fails with code 7 and "not opened".
    EXPECT_FAILURE(7, "File: " + missing + " not opened: No such file or directory",
                   CFile(missing.c_str(), "rb"));
    CFile f;
    // TryOpen reports the failure as false, while Open fails with code 7 and different wording.
    EXPECT_FALSE(f.TryOpen(missing.c_str(), "rb"));
    EXPECT_FAILURE(7, "*** File: " + missing + " can not be opened: No such file or directory",
                   f.Open(missing.c_str(), "rb"));
}

TEST(CFile, WritesAndReadsBackWithSizeAndRewind) {
    ScratchDir dir;
    const std::string path = dir.File("w.txt");
    {
        CFile f(path.c_str(), "w");
        f.Print("line %d", 1);
        f.Say("%s", "two");
        f.Put(' ');
        f.Put("three");
        f.FileWrite("\n4", 2);
        f.Flush();
        EXPECT_EQ(f.FileSize(), 18u);
        f.Close();
        f.Close(); // closing twice is harmless
    }
    EXPECT_EQ(dir.Read("w.txt"), "line 1\ntwo three\n4");
    CFile f(path.c_str(), "r");
    char buf[32];
    ASSERT_TRUE(f.GetLine(buf, sizeof buf));
    ASSERT_TRUE(f.GetLine(buf, sizeof buf));
    EXPECT_EQ(f.LineNum(), 2u);
    f.Rewind();
    // Rewind sets the line count back to zero.
    EXPECT_EQ(f.LineNum(), 0u);
    ASSERT_TRUE(f.GetLine(buf, sizeof buf));
    EXPECT_STREQ(buf, "line 1");
}

TEST(CFile, WriteErrorsAreCode8) {
    CFile f("/dev/full", "w");
    // Unbuffered, the disk-full error comes from FileWrite itself rather than from a later flush.
    setvbuf(f.file, nullptr, _IONBF, 0);
    EXPECT_FAILURE(8, "File: /dev/full FileWrite error: No space left on device", f.FileWrite("abc", 3));
}

TEST(CBinaryFile, ReadsUpToTheGivenSize) {
    ScratchDir dir;
    const std::string path = dir.File("img.bin");
    WriteMemoryToFile("\x01\x02\x03\x04\x05", 5, path.c_str());
    CBinaryFile small;
    small.Read(path.c_str(), 3);
    EXPECT_EQ(small.SizeRead(), 3u);
    EXPECT_EQ(memcmp(static_cast<char*>(small.buffer), "\x01\x02\x03", 3), 0);
    CBinaryFile big;
    big.Read(path.c_str(), 16);
    // The buffer is sized by the request, SizeRead holds the bytes actually read, and the file is
    // closed afterwards.
    EXPECT_EQ(big.SizeRead(), 5u) << "a short read is left to the caller";
    EXPECT_EQ(big.buffer.Size(), 16u);
    EXPECT_EQ(big.file, nullptr);
}

TEST(CBuffer, EmptyAndZeroSizedBlocks) {
    CBuffer empty;
    // A CBuffer without a block ignores Set and converts to null.
    empty.Set('x'); // no block: nothing happens
    EXPECT_EQ(static_cast<char*>(empty), nullptr);
    CBuffer zero(0);
    // A zero-sized CBuffer still gets a block.
    EXPECT_NE(static_cast<char*>(zero), nullptr);
    EXPECT_EQ(zero.Size(), 0u);
    static_cast<char*>(zero)[3] = 1; // the 4 spare bytes exist
    CBuffer b(8);
    b.Set('\x5A');
    EXPECT_EQ(std::string(b, 8), std::string(8, '\x5A'));
}

TEST(SavedFiles, AFileSavedInTheRunIsNotWrittenAgainUnderAnyName) {
    ScratchDir dir;
    const std::string path = dir.File("d.bin");
    const std::string alias = dir.path() + "/./d.bin";
    dir.Write("old.bin", "before the run");
    EXPECT_FALSE(IsSavedInRun(path.c_str()));
    WriteMemoryToFile("first", 5, path.c_str());
    // A path spelled another way is recognised as the same saved file.
    EXPECT_TRUE(IsSavedInRun(alias.c_str()));
    EXPECT_FAILURE(7, "File: " + alias + " was already saved in this run",
                   WriteMemoryToFile("second", 6, alias.c_str()));
    EXPECT_EQ(dir.Read("d.bin"), "first");
    // Reading it back, and replacing a file the run did not save, stay allowed.
    CFile reader(path.c_str(), "rb");
    reader.Close();
    WriteMemoryToFile("new", 3, dir.File("old.bin").c_str());
    EXPECT_EQ(dir.Read("old.bin"), "new");
    // ForgetSavedFiles clears the record of files saved in the run.
    ForgetSavedFiles();
    EXPECT_FALSE(IsSavedInRun(path.c_str()));
}

namespace {
// Returns the sorted file names in the directory, so whole listings can be compared.
std::vector<std::string> Names(const ScratchDir& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}
} // namespace

// A save shows nothing at the destination until Close() puts the whole file there; a save given
// up (an error unwinding past it) leaves the earlier file and no temporary file.
TEST(CFile, ASaveReplacesTheFileOnlyWhenClosed) {
    ScratchDir dir;
    dir.Write("out.txt", "earlier");
    const std::string path = dir.File("out.txt");
    {
        CFile f(path.c_str(), "w");
        f.Put("half");
        f.Flush();
        EXPECT_EQ(dir.Read("out.txt"), "earlier");
        // The two entries are the destination and the temporary file.
        EXPECT_EQ(Names(dir).size(), 2u) << "a temporary file beside the destination";
    }
    // Leaving scope without Close() throws away the temporary file and keeps the earlier contents.
    EXPECT_EQ(dir.Read("out.txt"), "earlier");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.txt"});
    CFile f(path.c_str(), "w");
    f.Put("whole");
    f.Close();
    // Close() replaces the file in one step, leaving no other entry.
    EXPECT_EQ(dir.Read("out.txt"), "whole");
    EXPECT_EQ(Names(dir), std::vector<std::string>{"out.txt"});
    EXPECT_TRUE(IsSavedInRun(path.c_str())) << "recorded under the destination's name";
    ForgetSavedFiles();
}
