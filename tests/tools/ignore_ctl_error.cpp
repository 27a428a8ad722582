// A planted fault for checking the fault matrix: preloaded into tarn (LD_PRELOAD), it makes the
// program blind to a failed write of one kind of control command, as if its error check on that
// command were missing. TARN_IGNORE_CTL_ERROR=C names the kind by the command's first character
// ('0' idle, '1' read start, '2' write start, '3' commit). A write of such a command to an
// optrom_ctl file that fails is reported to the program as written in full, and the stream's
// error is cleared. Everything else passes through unchanged.
//
// The program writes a command with fwrite on an unbuffered stream and checks fwrite, fflush and
// ferror: the stream calls are the ones wrapped (the C library's own write(2) inside fwrite cannot
// be reached by a preload).
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <mutex>
#include <set>

namespace {

std::mutex g_lock;
std::set<FILE*> g_ctlStreams;     // open streams of optrom_ctl files
std::set<FILE*> g_ignoredStreams; // of these, the ones whose error was hidden

template <typename F> F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool IsCtlPath(const char* path) {
    static const char kName[] = "/optrom_ctl";
    const size_t n = strlen(path), k = sizeof kName - 1;
    return n >= k && strcmp(path + n - k, kName) == 0;
}

FILE* Remember(FILE* f, const char* path) {
    if (f && IsCtlPath(path)) {
        std::lock_guard<std::mutex> hold(g_lock);
        g_ctlStreams.insert(f);
    }
    return f;
}

bool Ignores(const void* data, size_t bytes) {
    const char* kind = getenv("TARN_IGNORE_CTL_ERROR");
    return kind && kind[0] && bytes > 0 && static_cast<const char*>(data)[0] == kind[0];
}

} // namespace

extern "C" {

FILE* fopen(const char* path, const char* mode) {
    return Remember(Next<FILE* (*)(const char*, const char*)>("fopen")(path, mode), path);
}

FILE* fopen64(const char* path, const char* mode) {
    return Remember(Next<FILE* (*)(const char*, const char*)>("fopen64")(path, mode), path);
}

size_t fwrite(const void* data, size_t size, size_t count, FILE* f) {
    const size_t done = Next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite")(data, size, count, f);
    if (done == count) return done;
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_ctlStreams.count(f) || !Ignores(data, size * count)) return done;
    g_ignoredStreams.insert(f);
    clearerr(f);
    errno = 0;
    return count;
}

int fflush(FILE* f) {
    const int r = Next<int (*)(FILE*)>("fflush")(f);
    std::lock_guard<std::mutex> hold(g_lock);
    if (r == 0 || !g_ignoredStreams.count(f)) return r;
    clearerr(f);
    errno = 0;
    return 0;
}

int fclose(FILE* f) {
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_ctlStreams.erase(f);
        g_ignoredStreams.erase(f);
    }
    return Next<int (*)(FILE*)>("fclose")(f);
}
}
