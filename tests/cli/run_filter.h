// Runs the built mavelo-conv with arguments and standard input, capturing its results.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/files.h"

namespace mavelo::test {

struct FilterResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline FilterResult run_filter(const std::vector<std::string>& args,
                               const std::string& input = "") {
    ScratchDir dir;
    const std::string in = dir.file("in"), out = dir.file("out"), err = dir.file("err");
    write_bytes(in, input);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fi = open(in.c_str(), O_RDONLY);
        const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fi, 0);
        dup2(fo, 1);
        dup2(fe, 2);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(MAVELO_CONV_PATH));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(MAVELO_CONV_PATH, argv.data());
        _exit(127);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    FilterResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = read_bytes(out);
    r.err = read_bytes(err);
    return r;
}

// What standard input and output are in run_filter_as: a pipe in, or a terminal out.
enum class Stdio { PipeIn, TerminalOut };

// Runs the filter with standard input from a pipe (the input written into it), or with
// standard output on a terminal (a pseudo-terminal in raw mode, which changes no byte), under
// the locale LC_ALL=locale.
inline FilterResult run_filter_as(Stdio how, const std::vector<std::string>& args,
                                  const std::string& input, const char* locale) {
    ScratchDir dir;
    const std::string in = dir.file("in"), out = dir.file("out"), err = dir.file("err");
    write_bytes(in, input);
    int pipe_fds[2] = {-1, -1};
    int master = -1;
    pid_t pid;
    // A filter that stops reading must not end the test with SIGPIPE.
    signal(SIGPIPE, SIG_IGN);
    if (how == Stdio::PipeIn) {
        if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
        pid = fork();
    } else {
        termios raw{};
        cfmakeraw(&raw);
        pid = forkpty(&master, nullptr, &raw, nullptr);
    }
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (how == Stdio::PipeIn) {
            const int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(pipe_fds[0], 0);
            dup2(fo, 1);
            close(pipe_fds[1]);
        } else {
            const int fi = open(in.c_str(), O_RDONLY);
            dup2(fi, 0);
        }
        dup2(fe, 2);
        setenv("LC_ALL", locale, 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(MAVELO_CONV_PATH));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(MAVELO_CONV_PATH, argv.data());
        _exit(127);
    }
    FilterResult r;
    if (how == Stdio::PipeIn) {
        close(pipe_fds[0]);
        for (std::size_t at = 0; at < input.size();) {
            const ssize_t n = write(pipe_fds[1], input.data() + at, input.size() - at);
            if (n <= 0) break;  // the filter stopped reading
            at += static_cast<std::size_t>(n);
        }
        close(pipe_fds[1]);
    } else {
        char buf[4096];
        for (;;) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) {
                r.out.append(buf, static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;  // EIO once the filter has closed the terminal
            }
        }
        close(master);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    if (how == Stdio::PipeIn) r.out = read_bytes(out);
    r.err = read_bytes(err);
    return r;
}

}  // namespace mavelo::test
