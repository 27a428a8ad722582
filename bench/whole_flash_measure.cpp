// Runs a command and reports what it cost: wall time, the CPU time of the process (user and
// system) and its peak resident memory. Used by whole_flash.bench inside the emulator's
// namespace, so that only the measured command is counted, not the emulator.
//
//   whole_flash_measure COMMAND [ARG...]
// prints one line "wall=<s> user=<s> sys=<s> maxrss_kib=<n> status=<exit code>" on standard
// error and exits with the command's exit code.
#include <chrono>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s COMMAND [ARG...]\n", argv[0]);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 2;
    }
    if (pid == 0) {
        execvp(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        perror("wait4");
        return 2;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    fprintf(stderr, "wall=%.3f user=%.3f sys=%.3f maxrss_kib=%ld status=%d\n", wall,
            usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6,
            usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6, usage.ru_maxrss, code);
    return code;
}
