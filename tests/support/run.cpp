/*
 * Launches test programs and captures their output; also provides a self-deleting temporary folder
 * and a line splitter. RunProgram forks, puts three pipes on the child's standard streams and has
 * the child call ExecProgram. The parent then polls, feeding input while draining both outputs
 * until each reaches end of file, and reaps the child for its exit code. ScratchDir makes a unique
 * folder on construction and deletes it, with its contents, on destruction.
 */
#include "support/run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

const char* TarnBinary() {
    return TARN_BIN;
}
const char* TarnsimBinary() {
    return TARNSIM_BIN;
}
const char* SourceDir() {
    return TARN_SOURCE_DIR;
}

void ExecProgram(const std::vector<std::string>& argv, const std::string& cwd) {
    // _exit keeps the forked child from running atexit handlers or flushing stdio buffers copied
    // from the parent.
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // execv returns only on failure, and it takes args[0] as a path without a PATH search.
    _exit(127);
}

RunResult RunProgram(const std::vector<std::string>& argv, const std::string& cwd, const std::string& input) {
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe(inPipe) || pipe(outPipe) || pipe(errPipe)) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // Only 0, 1 and 2 may remain open. A stray copy of a write end, here or in the parent,
        // keeps its pipe open, and the read loop would never see end of file.
        for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
            close(fd);
        ExecProgram(argv, cwd);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);
    // Feed the input while collecting both outputs, so that no pipe fills up.
    RunResult r;
    size_t written = 0;
    int inFd = inPipe[1];
    // Empty input closes standard input at once, so a program that reads it sees end of file
    // instead of blocking.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
        if (poll(fds, n, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < n; i++) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                // Writes may be partial. Closing once everything is sent, or on an error, signals
                // end of file to the child.
                ssize_t w = write(inFd, input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                if (fds[i].fd == outPipe[0])
                    outOpen = false;
                else
                    errOpen = false;
                continue;
            }
            (fds[i].fd == outPipe[0] ? r.out : r.err).append(buf, static_cast<size_t>(got));
        }
    }
    if (inFd >= 0) close(inFd);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A signal death becomes 128 plus the signal number, so SIGKILL (9) gives 137.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

RunResult RunTarn(const std::vector<std::string>& args, const std::string& cwd, const std::string& input) {
    std::vector<std::string> argv{TarnBinary()};
    argv.insert(argv.end(), args.begin(), args.end());
    return RunProgram(argv, cwd, input);
}

ScratchDir::ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tarn-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

void ScratchDir::Write(const std::string& name, const std::string& contents) const {
    std::ofstream f(File(name), std::ios::binary);
    f << contents;
}

std::string ScratchDir::Read(const std::string& name) const {
    std::ifstream f(File(name), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool ScratchDir::Exists(const std::string& name) const {
    return std::filesystem::exists(File(name));
}

// Inner blank lines are kept, but a trailing newline adds no empty line, so text with or without a
// final newline splits alike.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}
