// Process layout of a run:
//
//   tarnsim (its main thread waits for signals and COMMAND's end; serving threads, one per adapter
//            and one more, take the FUSE requests)
//     └─ reaper: first process of a private PID namespace; forwards signals, reports the status
//          └─ COMMAND (and whatever it starts)
//
// The mount namespace is private, so the mounts are never seen outside and vanish with the last
// process of the run. When the reaper ends, the kernel kills whatever COMMAND left behind in the
// PID namespace; both the reaper and COMMAND die with their parent, so a killed tarnsim leaves
// nothing running either. Without PID namespaces (unavailable) COMMAND is started directly.
#include "sim/run.h"

#include "sim/config.h"
#include "sim/device.h"
#include "sim/fs.h"

#define FUSE_USE_VERSION 31
#include <fuse3/fuse_lowlevel.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sim {

namespace {

constexpr const char* kMountPoint = "/sys/class/scsi_host";
constexpr int kForwarded[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void Complain(const std::string& text) {
    fprintf(stderr, "tarnsim: %s\n", text.c_str());
}

bool IsDir(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// A private mount namespace (inside a user namespace when not root), with nothing propagating back.
bool EnterMountNamespace(std::string& error) {
    uid_t uid = geteuid();
    gid_t gid = getegid();
    int flags = CLONE_NEWNS | (uid != 0 ? CLONE_NEWUSER : 0);
    if (unshare(flags) != 0) {
        error = std::string("cannot create a private mount namespace: ") + strerror(errno) +
                (uid != 0 ? " (run as root, or enable unprivileged user namespaces)" : "");
        return false;
    }
    if (uid != 0) {
        // Root inside, so that the mount is made directly and not through a setuid helper.
        if (!WriteFile("/proc/self/setgroups", "deny") ||
            !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            error = std::string("cannot map the user into the new user namespace: ") + strerror(errno);
            return false;
        }
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        error = std::string("cannot make the mounts private: ") + strerror(errno);
        return false;
    }
    return true;
}

// When the mount point is missing (no SCSI host on this machine) or cannot be mounted over, a
// tmpfs replaces /sys/class in the private namespace; the classes that were there are bound back.
bool ProvideMountPoint(std::string& error) {
    if (!IsDir("/sys/class")) {
        if (!IsDir("/sys") || mount("tarnsim", "/sys", "tmpfs", 0, "mode=755") != 0 ||
            mkdir("/sys/class", 0755) != 0) {
            error = std::string("cannot provide /sys/class: ") + strerror(errno);
            return false;
        }
    } else {
        int old = open("/sys/class", O_PATH | O_DIRECTORY | O_CLOEXEC);
        std::vector<std::string> names;
        if (DIR* d = opendir("/sys/class")) {
            while (dirent* e = readdir(d))
                if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..") && strcmp(e->d_name, "scsi_host"))
                    names.push_back(e->d_name);
            closedir(d);
        }
        if (mount("tarnsim", "/sys/class", "tmpfs", 0, "mode=755") != 0) {
            error = std::string("cannot mount a tmpfs over /sys/class: ") + strerror(errno);
            if (old >= 0) close(old);
            return false;
        }
        for (const auto& name : names) {
            std::string from = "/proc/self/fd/" + std::to_string(old) + "/" + name;
            std::string to = "/sys/class/" + name;
            if (mkdir(to.c_str(), 0755) == 0 &&
                mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
                rmdir(to.c_str()); // best effort: the program only needs scsi_host
        }
        if (old >= 0) close(old);
    }
    if (mkdir(kMountPoint, 0755) != 0 && errno != EEXIST) {
        error = std::string("cannot create ") + kMountPoint + ": " + strerror(errno);
        return false;
    }
    return true;
}

fuse_session* Mount(Emulator& emu, std::string& error) {
    if (IsDir(kMountPoint)) {
        if (fuse_session* se = MountFilesystem(emu, kMountPoint, error)) return se;
    }
    if (!ProvideMountPoint(error)) return nullptr;
    return MountFilesystem(emu, kMountPoint, error);
}

[[noreturn]] void ExecCommand(const std::vector<std::string>& command, const sigset_t& mask) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (int sig : kForwarded)
        signal(sig, SIG_DFL);
    signal(SIGCHLD, SIG_DFL);
    sigprocmask(SIG_SETMASK, &mask, nullptr);
    std::vector<char*> argv;
    for (const auto& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    int err = errno;
    fprintf(stderr, "tarnsim: cannot run %s: %s\n", argv[0], strerror(err));
    _exit(err == ENOENT ? kExitNotFound : kExitCannotRun);
}

void NoteSignal(int) {}

// The first process of the PID namespace: starts COMMAND, passes on the signals tarnsim forwards,
// reaps orphans and reports COMMAND's wait status through the pipe. Its end ends the namespace.
[[noreturn]] void Reaper(const std::vector<std::string>& command, const sigset_t& waited,
                         const sigset_t& mask, int statusFd) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The first process of a PID namespace only gets signals it handles; they stay blocked and are
    // taken with sigwaitinfo.
    for (int sig : kForwarded)
        signal(sig, NoteSignal);
    signal(SIGCHLD, NoteSignal);
    // COMMAND gets a /proc of its own PID namespace: a program that looks itself up there by its
    // process id (the leak checker of sanitizer builds does) would otherwise read the entry of an
    // unrelated process of the host. A mount namespace of its own keeps tarnsim's /proc as it is.
    if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        fprintf(stderr, "tarnsim: cannot mount /proc for the command: %s\n", strerror(errno));
    pid_t cmd = fork();
    if (cmd < 0) {
        fprintf(stderr, "tarnsim: cannot start %s: %s\n", command[0].c_str(), strerror(errno));
        _exit(kExitCannotRun);
    }
    if (cmd == 0) {
        close(statusFd);
        ExecCommand(command, mask);
    }
    for (;;) {
        siginfo_t si;
        if (sigwaitinfo(&waited, &si) < 0) continue;
        if (si.si_signo != SIGCHLD) {
            if (si.si_code <= 0) // sent by tarnsim; terminal signals reach COMMAND by themselves
                kill(cmd, si.si_signo);
            continue;
        }
        int status;
        pid_t p;
        while ((p = waitpid(-1, &status, WNOHANG)) > 0) {
            if (p == cmd) {
                ssize_t w = write(statusFd, &status, sizeof status);
                (void)w;
                _exit(0);
            }
        }
    }
}

// Threads that take requests from the FUSE device until told to stop. The device is non-blocking:
// every idle thread wakes when a request comes and one gets it; the others find nothing (EAGAIN)
// and wait again. A request of one card never waits for another card's, since each card's
// requests hold only that card's lock.
class Servers {
public:
    Servers(fuse_session* se, size_t count) : m_se(se) {
        if (pipe2(m_stop, O_CLOEXEC) != 0) return;
        fcntl(fuse_session_fd(se), F_SETFL, fcntl(fuse_session_fd(se), F_GETFL) | O_NONBLOCK);
        for (size_t i = 0; i < count; i++)
            m_threads.emplace_back([this] { Serve(); });
    }
    bool Started() const { return !m_threads.empty(); }
    // Ends the threads once their current request is answered.
    void Stop() {
        if (m_threads.empty()) return;
        ssize_t w = write(m_stop[1], "x", 1);
        (void)w;
        for (auto& t : m_threads)
            t.join();
        m_threads.clear();
    }
    ~Servers() {
        Stop();
        for (int fd : m_stop)
            if (fd >= 0) close(fd);
    }

private:
    void Serve() {
        // Signals are taken by the main thread alone, through its signalfd.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        fuse_buf buf;
        memset(&buf, 0, sizeof buf);
        for (;;) {
            pollfd fds[2] = {{m_stop[0], POLLIN, 0}, {fuse_session_fd(m_se), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[0].revents) break;
            if (!(fds[1].revents & (POLLIN | POLLERR | POLLHUP))) continue;
            int res = fuse_session_receive_buf(m_se, &buf);
            if (res > 0)
                fuse_session_process_buf(m_se, &buf);
            else if (res != -EINTR && res != -EAGAIN && res != -ENOENT)
                break; // the connection is gone; the main thread waits for the command to end
        }
        free(buf.mem);
    }

    fuse_session* m_se;
    int m_stop[2] = {-1, -1};
    std::vector<std::thread> m_threads;
};

int ExitCodeOf(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int RunCommand(const std::string& configPath, const std::vector<std::string>& command) {
    std::string error;
    Config cfg;
    if (!LoadConfig(configPath, cfg, error)) {
        Complain(error);
        return kExitSimFailure;
    }
    Emulator emu;
    if (!emu.Open(cfg, error)) {
        Complain(error);
        return kExitSimFailure;
    }
    int probe = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (probe < 0) {
        Complain(std::string("/dev/fuse is not usable (") + strerror(errno) +
                 "); the emulator needs FUSE (package fuse3, device /dev/fuse)");
        return kExitSimFailure;
    }
    close(probe);
    if (!EnterMountNamespace(error)) {
        Complain(error);
        return kExitSimFailure;
    }
    fuse_session* se = Mount(emu, error);
    if (!se) {
        Complain(error);
        return kExitSimFailure;
    }
    int fuseFd = fuse_session_fd(se);
    fcntl(fuseFd, F_SETFD, FD_CLOEXEC);

    sigset_t waited, oldMask;
    sigemptyset(&waited);
    for (int sig : kForwarded)
        sigaddset(&waited, sig);
    sigaddset(&waited, SIGCHLD);
    sigprocmask(SIG_BLOCK, &waited, &oldMask);
    int sigFd = signalfd(-1, &waited, SFD_CLOEXEC | SFD_NONBLOCK);
    int statusPipe[2];
    if (sigFd < 0 || pipe2(statusPipe, O_CLOEXEC) != 0) {
        Complain(std::string("cannot set up the run: ") + strerror(errno));
        fuse_session_unmount(se);
        fuse_session_destroy(se);
        return kExitSimFailure;
    }

    // A fork into a new PID namespace; tarnsim itself stays in its own, so that its later
    // children (if any) are unaffected.
    bool ownPidNamespace = true;
    pid_t child =
        static_cast<pid_t>(syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, 0));
    if (child < 0) {
        ownPidNamespace = false;
        child = fork();
    }
    if (child < 0) {
        Complain(std::string("cannot start the command: ") + strerror(errno));
        fuse_session_unmount(se);
        fuse_session_destroy(se);
        return kExitSimFailure;
    }
    if (child == 0) {
        close(fuseFd);
        close(sigFd);
        close(statusPipe[0]);
        if (ownPidNamespace) Reaper(command, waited, oldMask, statusPipe[1]);
        ExecCommand(command, oldMask);
    }
    close(statusPipe[1]);
    // A power cut ends the process that issued the commit (for a plain run, COMMAND itself); other
    // processes, working on other cards, go on. Without a known issuer the whole run is ended.
    emu.SetPowerCutHandler([child](pid_t requester) { kill(requester > 0 ? requester : child, SIGKILL); });

    Servers servers(se, cfg.adapters.size() + 1);
    if (!servers.Started()) {
        Complain(std::string("cannot start the serving threads: ") + strerror(errno));
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        fuse_session_unmount(se);
        fuse_session_destroy(se);
        return kExitSimFailure;
    }
    int status = 0;
    for (bool running = true; running;) {
        pollfd fds[1] = {{sigFd, POLLIN, 0}};
        if (poll(fds, 1, -1) < 0) continue;
        signalfd_siginfo si;
        while (read(sigFd, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
            if (si.ssi_signo != SIGCHLD) {
                if (si.ssi_code <= 0) // sent by a process; terminal signals reach COMMAND by themselves
                    kill(child, static_cast<int>(si.ssi_signo));
            } else if (waitpid(child, &status, WNOHANG) == child) {
                running = false;
                break;
            }
        }
    }
    servers.Stop();
    if (ownPidNamespace) {
        int reported;
        if (read(statusPipe[0], &reported, sizeof reported) == static_cast<ssize_t>(sizeof reported))
            status = reported;
    }
    close(statusPipe[0]);
    close(sigFd);
    fuse_session_unmount(se);
    fuse_session_destroy(se);
    return ExitCodeOf(status);
}

} // namespace sim
