#include "base/file.h"

#include "base/record.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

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
    if (IsWriteMode(mode) && IsSavedInRun(path))
        ThrowErr(eExit_FileOpen, "File: %s was already saved in this run", path);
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

CFilePtr::~CFilePtr() {
    if (file != nullptr) fclose(file);
}

CFilePtr& CFilePtr::operator=(FILE* f) {
    if (file != nullptr && file != f) fclose(file);
    file = f;
    return *this;
}

namespace {

// Where a save to `path` writes: empty when the destination exists and is not a regular file
// (written directly); else the file the save replaces, a symbolic link's target.
std::string SaveDestination(const char* path) {
    struct stat st {};
    if (lstat(path, &st) != 0) return path; // new file
    if (S_ISLNK(st.st_mode)) {
        // A link is followed; a dangling one is written through as before.
        if (stat(path, &st) != 0) return std::string();
        const std::string target = ResolvedPath(path);
        return S_ISREG(st.st_mode) ? target : std::string();
    }
    return S_ISREG(st.st_mode) ? std::string(path) : std::string();
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A temporary name beside `path`: ".<name>.tmp-XXXXXX" in the same folder, so that the rename
// stays within one filesystem.
std::string TempNameBeside(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return folder + "." + name + ".tmp-XXXXXX";
}

// The permissions a new file gets from fopen: 0666 less the umask; a replaced file keeps its own.
mode_t SaveMode(const std::string& dest) {
    struct stat st {};
    if (stat(dest.c_str(), &st) == 0) return st.st_mode & 07777;
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Makes a rename in `folder` durable; a folder that cannot be synced (some filesystems) is no error.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Opens a temporary file for a save to `dest`; null with errno set when it cannot be made.
FILE* OpenTemp(const std::string& dest, const char* mode, std::string& temp) {
    std::string name = TempNameBeside(dest);
    const int fd = mkstemp(name.data());
    if (fd < 0) return nullptr;
    FILE* f = nullptr;
    if (fchmod(fd, SaveMode(dest)) == 0) f = fdopen(fd, mode);
    if (f == nullptr) {
        const int err = errno;
        close(fd);
        unlink(name.c_str());
        errno = err;
        return nullptr;
    }
    temp = name;
    return f;
}

} // namespace

CFile::CFile(const char* path, const char* mode) : m_fname(path) {
    DebPrt(2550, "  Open file: '%s'  mode: '%s' ", path, mode);
    const CInputFileScope own(path);
    if (!TryOpen(path, mode)) ThrowErr(eExit_FileOpen, "File: %s not opened: %s", path, strerror(errno));
}

CFile::~CFile() {
    Discard();
}

bool CFile::TryOpen(const char* path, const char* mode) {
    if (file != nullptr) Close();
    m_lineNum = 0;
    sizeRead = 0;
    m_fname = path;
    DebPrt(2550, "   Open file: '%s'  mode: '%s' ", path, mode);
    CheckNotSaved(path, mode);
    std::string dest = IsWriteMode(mode) ? SaveDestination(path) : std::string();
    // A file this user may not write is refused as before, though its folder would take a new one.
    if (!dest.empty() && access(dest.c_str(), F_OK) == 0 && access(dest.c_str(), W_OK) != 0) {
        const int err = errno;
        DebPrt(10, "*** File: %s not opened", path);
        errno = err;
        return false;
    }
    if (!dest.empty()) {
        file = OpenTemp(dest, mode, m_tempName);
        // A folder that takes no new file while its file may be rewritten, or a name too long
        // for the temporary name: written in place.
        if (file == nullptr && (errno == EACCES || errno == EPERM || errno == ENAMETOOLONG)) dest.clear();
    }
    if (dest.empty()) file = fopen(path, mode);
    if (file != nullptr && !IsWriteMode(mode)) {
        struct stat st {};
        if (fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
            fclose(file);
            file = nullptr;
            errno = EISDIR;
        }
    }
    if (file == nullptr) {
        const int err = errno;
        DebPrt(10, "*** File: %s not opened", path);
        errno = err;
        return false;
    }
    m_destName = dest;
    if (m_tempName.empty()) NoteSaved(path, mode);
    return true;
}

void CFile::Open(const char* path, const char* mode) {
    const CInputFileScope own(path);
    if (!TryOpen(path, mode))
        ThrowErr(eExit_FileOpen, "*** File: %s can not be opened: %s", path, strerror(errno));
}

void CFile::Discard() {
    if (m_tempName.empty()) return;
    if (file != nullptr) fclose(file);
    file = nullptr;
    unlink(m_tempName.c_str());
    m_tempName.clear();
}

// The temporary file goes into place only once all of it is on the disk.
void CFile::Commit() {
    if (fflush(file) != 0) IoError("flush", errno);
    if (fsync(fileno(file)) != 0) IoError("sync", errno);
    const int rc = fclose(file);
    const int err = errno;
    file = nullptr;
    if (rc != 0) {
        Discard();
        ThrowErr(eExit_FileOpen, "*** File: %s can not be closed: %s", m_fname.c_str(), strerror(err));
    }
    if (rename(m_tempName.c_str(), m_destName.c_str()) != 0) IoError("rename", errno);
    m_tempName.clear();
    SyncFolder(FolderOf(m_destName));
    NoteSaved(m_fname.c_str(), "w");
}

void CFile::Close() {
    if (file == nullptr) return;
    DebPrt(2550, "CFile::Close - %s", m_fname.c_str());
    m_lineNum = 0;
    if (!m_tempName.empty()) {
        Commit();
        return;
    }
    const int rc = fclose(file);
    const int err = errno;
    file = nullptr;
    if (rc != 0)
        ThrowErr(eExit_FileOpen, "*** File: %s can not be closed: %s", m_fname.c_str(), strerror(err));
}

// A failed call's own errno; a stream error without one (a short count at end of file) is EIO.
void CFile::IoError(const char* what, int err) {
    Discard();
    // The error names this file, not the input being read meanwhile (a template beside its output).
    const CInputFileScope own(m_fname);
    ThrowErr(eExit_FileIo, "File: %s %s error: %s", m_fname.c_str(), what, strerror(err != 0 ? err : EIO));
}

void CFile::CheckErr(const char* what) {
    if (file != nullptr && ferror(file)) IoError(what, errno);
}

void CFile::Rewind() {
    if (file == nullptr) IoError("Rewind", EBADF);
    if (fseek(file, 0, SEEK_SET) != 0) IoError("Rewind", errno);
    clearerr(file);
    m_lineNum = 0;
}

uint64_t CFile::FileSize() {
    if (file == nullptr)
        ThrowErr(eExit_FileOpen, "File: %s not opened: %s", m_fname.c_str(), strerror(EBADF));
    const off_t here = ftello(file);
    if (here < 0 || fseeko(file, 0, SEEK_END) != 0) IoError("FileSize", errno);
    const off_t size = ftello(file);
    if (size < 0 || fseeko(file, here, SEEK_SET) != 0) IoError("FileSize", errno);
    return static_cast<uint64_t>(size);
}

uint32_t CFile::FileRead(char* buf, uint32_t n) {
    if (file == nullptr)
        ThrowErr(eExit_FileOpen, "File: %s not opened: %s", m_fname.c_str(), strerror(EBADF));
    if (feof(file)) {
        DebPrt(2700, "    .. fread()   EOF");
        return 0;
    }
    errno = 0;
    const auto got = static_cast<uint32_t>(fread(buf, 1, n, file));
    const int err = errno;
    DebPrt(2700, "    .. fread()   max_size: %08X  read: %08X", n, got);
    if (ferror(file)) IoError("FileRead", err);
    return got;
}

void CFile::FileWrite(const char* buf, uint32_t n) {
    if (file == nullptr)
        ThrowErr(eExit_FileOpen, "File: %s not opened: %s", m_fname.c_str(), strerror(EBADF));
    errno = 0;
    const auto put = static_cast<uint32_t>(fwrite(buf, 1, n, file));
    const int err = errno;
    DebPrt(2700, "    .. fwrite()   size: %08X  written: %08X", n, put);
    if (put != n || ferror(file)) IoError("FileWrite", err);
}

void CFile::FileWriteNoCheck(const char* buf, uint32_t n) {
    if (file == nullptr) return;
    const auto put = static_cast<uint32_t>(fwrite(buf, 1, n, file));
    DebPrt(2700, "    .. fwrite_no_check()   size: %08X  written: %08X", n, put);
}

void CFile::Put(char c) {
    if (file == nullptr)
        ThrowErr(eExit_FileOpen, "File: %s not opened: %s", m_fname.c_str(), strerror(EBADF));
    errno = 0;
    if (fputc(c, file) == EOF || ferror(file)) IoError("put char", errno);
}

void CFile::Put(const char* s) {
    if (file == nullptr)
        ThrowErr(eExit_FileOpen, "File: %s not opened: %s", m_fname.c_str(), strerror(EBADF));
    errno = 0;
    const bool ok = fputs(s, file) != EOF && !ferror(file);
    const int err = errno;
    DebPrt(2700, "    .. fputs(): '%s' ", s);
    if (!ok) IoError("put string", err);
}

void CFile::Flush() {
    if (file == nullptr) return;
    errno = 0;
    if (fflush(file) != 0 || ferror(file)) IoError("flush", errno);
}

void CFile::Print(const char* fmt, ...) {
    if (file == nullptr)
        ThrowErr(eExit_FileOpen, "File: %s not opened: %s", m_fname.c_str(), strerror(EBADF));
    va_list ap;
    va_start(ap, fmt);
    errno = 0;
    bool ok = vfprintf(file, fmt, ap) >= 0;
    va_end(ap);
    ok = ok && fputc('\n', file) != EOF && !ferror(file);
    if (!ok) IoError("Print", errno);
}

void CFile::Say(const char* fmt, ...) {
    if (file == nullptr)
        ThrowErr(eExit_FileOpen, "File: %s not opened: %s", m_fname.c_str(), strerror(EBADF));
    va_list ap;
    va_start(ap, fmt);
    errno = 0;
    const bool ok = vfprintf(file, fmt, ap) >= 0 && !ferror(file);
    va_end(ap);
    if (!ok) IoError("Say", errno);
}

bool CFile::GetLine(char* buf, uint32_t n) {
    if (file == nullptr)
        ThrowErr(eExit_FileOpen, "File: %s not opened: %s", m_fname.c_str(), strerror(EBADF));
    if (n < 2 || feof(file)) return false;
    // At the end the caller's buffer keeps the last line.
    errno = 0;
    const int first = fgetc(file);
    if (ferror(file)) IoError("GetLine", errno);
    if (first == EOF) return false;
    ungetc(first, file);
    // A non-zero filler shows where fgets put its terminator: the last NUL of the buffer. A NUL
    // before it came from the file.
    memset(buf, '\n', n);
    const char* got = fgets(buf, static_cast<int>(n), file);
    if (ferror(file)) IoError("GetLine", errno);
    if (got == nullptr) return false;
    ++m_lineNum;
    const size_t len = strlen(buf);
    const auto* end = static_cast<const char*>(memrchr(buf, '\0', n));
    if (end != buf + len)
        ThrowErr(eExit_FileIo, "File: %s(%d) holds a NUL byte at column %d", m_fname.c_str(),
                 static_cast<int>(m_lineNum), static_cast<int>(len + 1));
    const bool lineEnd = len > 0 && (buf[len - 1] == '\n' || buf[len - 1] == '\r');
    if (!lineEnd) {
        // A full buffer may end exactly at the end of the file: look one character ahead.
        errno = 0;
        const int next = fgetc(file);
        if (ferror(file)) IoError("GetLine", errno);
        if (next != EOF) {
            ungetc(next, file);
            ThrowErr(eExit_FileIo, "File: %s(%d) length %d exceeds %d", m_fname.c_str(),
                     static_cast<int>(m_lineNum), static_cast<int>(len), static_cast<int>(n));
        }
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
    if (sizeRead == 0) ThrowErr(eExit_InputFormat, "File: %s is empty", path);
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
            ThrowErr(eExit_FileOpen, "File: %s not opened: %s", name.c_str(), strerror(ENAMETOOLONG));
        if (!FileExists(candidate)) break;
    }
    name = candidate;
}

void MakeSubDirectory(const char* path) {
    mkdir(path, 0744);
}

CTempDirectory::CTempDirectory(const char* path) : m_path(path) {
    std::string name = TempNameBeside(m_path);
    if (mkdtemp(name.data()) == nullptr)
        ThrowErr(eExit_FileOpen, "Directory: %s not created: %s", path, strerror(errno));
    chmod(name.c_str(), 0744);
    m_temp = name;
}

CTempDirectory::~CTempDirectory() {
    if (m_temp.empty()) return;
    if (DIR* dir = opendir(m_temp.c_str())) {
        while (const dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                unlink((m_temp + "/" + e->d_name).c_str());
        closedir(dir);
    }
    rmdir(m_temp.c_str());
}

// rename() would replace an empty folder of that name: a folder made since is kept instead.
void CTempDirectory::Commit() {
    if (CheckDirectoryExist(m_path.c_str()))
        ThrowErr(eExit_FileOpen, "Output directory: %s already exists", m_path.c_str());
    SyncFolder(m_temp);
    if (rename(m_temp.c_str(), m_path.c_str()) != 0)
        ThrowErr(eExit_FileOpen, "Directory: %s not created: %s", m_path.c_str(), strerror(errno));
    m_temp.clear();
    SyncFolder(FolderOf(m_path));
}

bool CheckDirectoryExist(const char* path) {
    DIR* dir = opendir(path);
    if (dir != nullptr) {
        closedir(dir);
        return true;
    }
    if (errno == ENOENT) return false;
    ThrowErr(eExit_FileOpen, "Directory: %s open error: %s", path, strerror(errno));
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
