#include "base/file.h"

#include "base/record.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <set>
#include <sys/stat.h>

namespace {

// The files this run has saved, by their resolved path, so that another name of the same file
// (./d.bin, a link) is recognised too.
std::set<std::string> s_savedFiles;

// Creating or truncating; appending replaces nothing.
bool IsWriteMode(const char* mode) {
    return mode[0] == 'w';
}

std::string ResolvedPath(const char* path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? std::string(resolved) : std::string();
}

// A save must not replace what an earlier save of the same run wrote: code 7.
void CheckNotSaved(const char* path, const char* mode) {
    if (IsWriteMode(mode) && IsSavedInRun(path)) ThrowErr(7, "File: %s was already saved in this run", path);
}

void NoteSaved(const char* path, const char* mode) {
    if (!IsWriteMode(mode)) return;
    const std::string resolved = ResolvedPath(path);
    if (!resolved.empty()) s_savedFiles.insert(resolved);
    RecordNote(eRecNote_Saved, path);
}

} // namespace

bool IsSavedInRun(const char* path) {
    const std::string resolved = ResolvedPath(path);
    return !resolved.empty() && s_savedFiles.count(resolved) != 0;
}

void ForgetSavedFiles() {
    s_savedFiles.clear();
}

CFilePtr::CFilePtr(const char* path, const char* mode) {
    DebPrt(2550, "  Open file: '%s'  mode: '%s' ", path, mode);
    CheckNotSaved(path, mode);
    file = fopen(path, mode);
    if (file == nullptr) ThrowErr(7, "File: %s not opened", path);
    NoteSaved(path, mode);
}

CFilePtr::~CFilePtr() {
    if (file != nullptr) fclose(file);
}

CFilePtr& CFilePtr::operator=(FILE* f) {
    if (file != nullptr && file != f) fclose(file);
    file = f;
    return *this;
}

CFile::CFile(const char* path, const char* mode) : CFilePtr(path, mode), m_fname(path) {}

CFile::~CFile() = default;

bool CFile::TryOpen(const char* path, const char* mode) {
    if (file != nullptr) {
        const int rc = fclose(file);
        file = nullptr;
        if (rc != 0) ThrowErr(7, "*** File: %s can not be closed", m_fname.c_str());
    }
    m_lineNum = 0;
    sizeRead = 0;
    m_fname = path;
    DebPrt(2550, "   Open file: '%s'  mode: '%s' ", path, mode);
    CheckNotSaved(path, mode);
    file = fopen(path, mode);
    if (file == nullptr) {
        DebPrt(10, "*** File: %s not opened", path);
        return false;
    }
    NoteSaved(path, mode);
    return true;
}

void CFile::Open(const char* path, const char* mode) {
    if (!TryOpen(path, mode)) ThrowErr(7, "*** File: %s can not be opened", path);
}

void CFile::Close() {
    if (file == nullptr) return;
    DebPrt(2550, "CFile::Close - %s", m_fname.c_str());
    const int rc = fclose(file);
    file = nullptr;
    m_lineNum = 0;
    if (rc != 0) ThrowErr(7, "*** File: %s can not be closed", m_fname.c_str());
}

namespace {
[[noreturn]] void IoError(const std::string& name, const char* what, int err) {
    ThrowErr(8, "File: %s %s error: %s", name.c_str(), what, strerror(err));
}
} // namespace

void CFile::CheckErr(const char* what) {
    if (file != nullptr && ferror(file)) IoError(m_fname, what, errno);
}

void CFile::Rewind() {
    if (file == nullptr || fseek(file, 0, SEEK_SET) != 0)
        IoError(m_fname, "Rewind", file == nullptr ? EBADF : errno);
    clearerr(file);
    m_lineNum = 0;
}

uint32_t CFile::FileSize() {
    if (file == nullptr) ThrowErr(7, "File: %s not opened", m_fname.c_str());
    const long here = ftell(file);
    if (here < 0 || fseek(file, 0, SEEK_END) != 0) IoError(m_fname, "FileSize", errno);
    const long size = ftell(file);
    if (size < 0 || fseek(file, here, SEEK_SET) != 0) IoError(m_fname, "FileSize", errno);
    return static_cast<uint32_t>(size);
}

uint32_t CFile::FileRead(char* buf, uint32_t n) {
    if (file == nullptr) ThrowErr(7, "File: %s not opened", m_fname.c_str());
    if (feof(file)) {
        DebPrt(2700, "    .. fread()   EOF");
        return 0;
    }
    const auto got = static_cast<uint32_t>(fread(buf, 1, n, file));
    DebPrt(2700, "    .. fread()   max_size: %08X  read: %08X", n, got);
    CheckErr("FileRead");
    return got;
}

void CFile::FileWrite(const char* buf, uint32_t n) {
    if (file == nullptr) ThrowErr(7, "File: %s not opened", m_fname.c_str());
    const auto put = static_cast<uint32_t>(fwrite(buf, 1, n, file));
    DebPrt(2700, "    .. fwrite()   size: %08X  written: %08X", n, put);
    CheckErr("FileWrite");
    if (put != n) IoError(m_fname, "FileWrite", errno != 0 ? errno : EIO);
}

void CFile::FileWriteNoCheck(const char* buf, uint32_t n) {
    if (file == nullptr) return;
    const auto put = static_cast<uint32_t>(fwrite(buf, 1, n, file));
    DebPrt(2700, "    .. fwrite_no_check()   size: %08X  written: %08X", n, put);
}

void CFile::Put(char c) {
    if (file == nullptr) ThrowErr(7, "File: %s not opened", m_fname.c_str());
    fputc(c, file);
    CheckErr("put char");
}

void CFile::Put(const char* s) {
    if (file == nullptr) ThrowErr(7, "File: %s not opened", m_fname.c_str());
    fputs(s, file);
    DebPrt(2700, "    .. fputs(): '%s' ", s);
    CheckErr("put string");
}

void CFile::Flush() {
    if (file == nullptr) return;
    if (fflush(file) != 0) IoError(m_fname, "flush", errno);
    CheckErr("flush");
}

void CFile::Print(const char* fmt, ...) {
    if (file == nullptr) ThrowErr(7, "File: %s not opened", m_fname.c_str());
    va_list ap;
    va_start(ap, fmt);
    vfprintf(file, fmt, ap);
    va_end(ap);
    fputc('\n', file);
    CheckErr("Print");
}

void CFile::Say(const char* fmt, ...) {
    if (file == nullptr) ThrowErr(7, "File: %s not opened", m_fname.c_str());
    va_list ap;
    va_start(ap, fmt);
    vfprintf(file, fmt, ap);
    va_end(ap);
    CheckErr("Say");
}

bool CFile::GetLine(char* buf, uint32_t n) {
    if (file == nullptr) ThrowErr(7, "File: %s not opened", m_fname.c_str());
    if (n < 2 || feof(file)) return false;
    const char* got = fgets(buf, static_cast<int>(n), file);
    CheckErr("GetLine");
    if (got == nullptr) return false;
    ++m_lineNum;
    const size_t len = strlen(buf);
    const bool lineEnd = len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r');
    if (!lineEnd) {
        // A full buffer may end exactly at the end of the file: look one character ahead.
        const int next = fgetc(file);
        CheckErr("GetLine");
        if (next != EOF)
            ungetc(next, file);
        else if (!feof(file))
            IoError(m_fname, "GetLine", errno);
        if (next != EOF)
            ThrowErr(8, "File: %s(%d) length %d exceeds %d", m_fname.c_str(), static_cast<int>(m_lineNum),
                     static_cast<int>(len), static_cast<int>(n));
    }
    TrimLastSpaces(buf);
    DebPrt(2700, "    .. fgets(): '%s' ", buf);
    return true;
}

bool CFile::IsEof() const {
    return file == nullptr || feof(file);
}

void CBinaryFile::Read(const char* path, uint32_t size) {
    DebPrt(2700, "CBinaryFile::Read() file=%s  size=0x%zX", path, static_cast<size_t>(size));
    sizeRead = 0;
    buffer.Alloc(size);
    Open(path, "rb");
    sizeRead = FileRead(buffer, size);
    DebPrt(2700, "CBinaryFile::Read() sizeRead=0x%zX", static_cast<size_t>(sizeRead));
    Close();
}

void WriteMemoryToFile(const char* data, uint32_t size, const char* path) {
    CFile f(path, "wb");
    f.FileWrite(data, size);
    f.Close();
}

namespace {
bool FileExists(const char* path) {
    FILE* f = fopen(path, "r");
    if (f == nullptr) return false;
    fclose(f);
    return true;
}
} // namespace

void MakeUniqueFilename(std::string& name) {
    if (!FileExists(name.c_str())) return;
    char candidate[256];
    for (int i = 2;; ++i) {
        const int len = snprintf(candidate, sizeof candidate, "%s.%d", name.c_str(), i);
        // A name too long for its number would be cut and never become free.
        if (len < 0 || static_cast<size_t>(len) >= sizeof candidate)
            ThrowErr(7, "File: %s not opened", name.c_str());
        if (!FileExists(candidate)) break;
    }
    name = candidate;
}

void MakeSubDirectory(const char* path) {
    mkdir(path, 0744);
}

bool CheckDirectoryExist(const char* path) {
    DIR* dir = opendir(path);
    if (dir != nullptr) {
        closedir(dir);
        return true;
    }
    if (errno == ENOENT) return false;
    ThrowErr(7, "Directory: %s open error", path);
}

std::string GetFilenameWithoutExtension(const char* path) {
    const std::string text(path);
    const size_t dot = text.rfind('.');
    if (dot == std::string::npos || dot == 0) return text;
    return text.substr(0, dot);
}

int GetFileExtensionType(const char* path) {
    if (path == nullptr) return 0;
    const size_t len = strlen(path);
    if (len < 2) return 0;
    const char* dot = strrchr(path, '.');
    if (dot == nullptr || dot == path || dot[1] == '\0') return 0;
    static const struct {
        const char* ext;
        int type;
    } s_types[] = {{"DAT", 1}, {"DEF", 2}, {"BIN", 3}};
    for (const auto& t : s_types)
        if (strcasecmp(dot + 1, t.ext) == 0) return t.type;
    return 4;
}

void TrimLastSpaces(char* s) {
    if (s == nullptr) return;
    size_t len = strlen(s);
    while (len > 0 && isspace(static_cast<unsigned char>(s[len - 1])))
        --len;
    s[len] = '\0';
}

void TrimSpaces(char* s) {
    if (s == nullptr) return;
    TrimLastSpaces(s);
    size_t lead = 0;
    while (s[lead] != '\0' && isspace(static_cast<unsigned char>(s[lead])))
        ++lead;
    if (lead > 0) memmove(s, s + lead, strlen(s + lead) + 1);
}

bool IsQuotedString(const char* s) {
    if (s == nullptr) return false;
    const size_t len = strlen(s);
    return len >= 2 && s[0] == '"' && s[len - 1] == '"';
}

char* UnQuoteString(char* s) {
    if (!IsQuotedString(s)) return s;
    const size_t len = strlen(s);
    memmove(s, s + 1, len - 2);
    s[len - 2] = '\0';
    return s;
}

void RemoveInlineComment(char* s) {
    if (s == nullptr) return;
    char* cut = strstr(s, " ;");
    if (cut == nullptr) cut = strstr(s, "\t;");
    if (cut == nullptr) return;
    *cut = '\0';
    TrimLastSpaces(s);
}
