// Files: a self-closing stdio handle, the checked file class with line reading, whole binary
// files, and a few file-name and in-place text helpers. Open, close and directory failures end
// the command with code 7, read and write failures with code 8; every such message ends with the
// system's reason for the failing call.
//
// Saves are all-or-nothing: a file opened for writing ("w" modes) whose destination is missing or
// a regular file is written into a temporary file beside the destination (beside a symbolic
// link's target), and Close() flushes it to the disk and renames it over the destination. A save
// that fails, or a file destroyed before Close(), removes the temporary file and leaves the
// destination as it was. A destination that exists and is not a regular file (a device, a FIFO)
// is written directly.
#pragma once

#include "base/buffer.h"
#include "base/console.h"

#include <cstdint>
#include <cstdio>
#include <string>

class CFilePtr {
public:
    CFilePtr() = default;
    CFilePtr(const CFilePtr&) = delete;
    CFilePtr& operator=(const CFilePtr&) = delete;
    ~CFilePtr();

    operator FILE*() const { return file; }
    CFilePtr& operator=(FILE* f);

    FILE* file = nullptr;
};

class CFile : public CFilePtr {
public:
    CFile() = default;
    CFile(const char* path, const char* mode);
    virtual ~CFile();

    // False, with errno set, when the file cannot be opened; a folder is refused for reading.
    bool TryOpen(const char* path, const char* mode);
    void Open(const char* path, const char* mode);
    // Completes a save (flush, sync, rename into place); code 7 or 8 when that fails.
    void Close();
    void Rewind();
    uint64_t FileSize();
    uint32_t FileRead(char* buf, uint32_t n);
    void FileWrite(const char* buf, uint32_t n);
    void FileWriteNoCheck(const char* buf, uint32_t n);
    void Put(char c);
    void Put(const char* s);
    void Flush();
    void Print(const char* fmt, ...) TARN_PRINTF(2, 3);
    void Say(const char* fmt, ...) TARN_PRINTF(2, 3);
    // Reads one line of at most n-1 characters, trailing white space removed; false at the end.
    // A line holding a NUL byte is refused (code 8): text files never hold one.
    bool GetLine(char* buf, uint32_t n);
    void CheckErr(const char* what);

    bool IsEof() const;
    uint32_t LineNum() const { return m_lineNum; }
    const char* FileName() const { return m_fname.c_str(); }
    uint32_t SizeRead() const { return sizeRead; }

    CBuffer buffer;
    std::string m_fname;
    uint32_t m_lineNum = 0;
    char m_line[257] = {};
    uint32_t sizeRead = 0;

private:
    [[noreturn]] void IoError(const char* what, int err);
    void Discard();
    void Commit();
    std::string m_tempName; // the temporary file of a save in progress, else empty
    std::string m_destName; // where that save goes (a symbolic link's target)
};

class CBinaryFile : public CFile {
public:
    // Reads up to size bytes of the file into buffer; the caller checks SizeRead(). An empty
    // file describes nothing and is refused with code 13.
    void Read(const char* path, uint32_t size);
};

void WriteMemoryToFile(const char* data, uint32_t size, const char* path);

// Files saved by this run: every file written through CFile is recorded under its destination,
// and opening a recorded file for writing again fails with code 7, "File: %s was already saved
// in this run", so that no save of a run overwrites what another save of the same run wrote.
bool IsSavedInRun(const char* path);
// Clears the record (for callers that run the readers and writers many times in one process).
void ForgetSavedFiles();
void MakeUniqueFilename(std::string& name);
void MakeSubDirectory(const char* path);

// A folder made all-or-nothing: created under a temporary name beside `path`; Commit() renames it
// to `path` (which must not exist). Destroyed before Commit(), it is removed with the files in it.
class CTempDirectory {
public:
    explicit CTempDirectory(const char* path);
    CTempDirectory(const CTempDirectory&) = delete;
    CTempDirectory& operator=(const CTempDirectory&) = delete;
    ~CTempDirectory();
    const std::string& Name() const { return m_temp; }
    void Commit();

private:
    std::string m_path;
    std::string m_temp;
};
bool CheckDirectoryExist(const char* path);
std::string GetFilenameWithoutExtension(const char* path);
// 0 none, 1 "DAT", 2 "DEF", 3 "BIN", 4 any other extension.
int GetFileExtensionType(const char* path);

void TrimSpaces(char* s);
void TrimLastSpaces(char* s);
bool IsQuotedString(const char* s);
char* UnQuoteString(char* s);
void RemoveInlineComment(char* s);
