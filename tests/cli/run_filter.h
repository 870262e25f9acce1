// Runs the built mavelo-conv with arguments and standard input, capturing its results.
//
// Standard input is a real pipe fed by a writer thread (the default, as in a shell pipeline),
// or a regular file (the seekable path `mavelo-conv < file` takes). Standard output comes back
// through a pipe or a terminal, to a string or to a sink that checks it as it comes, so that
// inputs of hundreds of megabytes need not be held by the test.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/files.h"

extern char** environ;

namespace mavelo::test {

enum class Stdin { Pipe, File };

inline const char* stdin_name(Stdin s) {
    return s == Stdin::Pipe ? "Pipe" : "File";
}

struct FilterResult {
    int status = -1;
    std::string out;
    std::string err;
    long peak_kib = 0;  // the filter's peak resident memory, when measured
};

// Gives the next piece of standard input in `chunk`; false at the end.
using Feed = std::function<bool(std::string& chunk)>;
// Takes each piece of standard output as it arrives.
using Sink = std::function<void(const char* p, std::size_t n)>;

struct FilterSetup {
    Stdin stdin_from = Stdin::Pipe;
    std::vector<std::string> env;  // NAME=value, set for the child
    rlim_t file_size_limit = RLIM_INFINITY;
    std::string stdout_path;  // standard output goes to this file instead of coming back
    // Standard output is a terminal (a pseudo-terminal in raw mode, which changes no byte)
    // instead of a pipe.
    bool stdout_terminal = false;
    off_t stdin_offset = 0;   // a file given as standard input is read from here
    // Runs the filter under GNU time for its peak memory: the peak wait4 gives a forked child
    // counts the memory of the process it was forked from.
    bool measure_peak = false;
};

inline Feed feed_string(const std::string& input) {
    return [input, done = false](std::string& chunk) mutable {
        if (done) return false;
        chunk = input;
        done = true;
        return true;
    };
}

inline FilterResult run_filter(const std::vector<std::string>& args, const Feed& feed,
                               const Sink& sink, const FilterSetup& setup = {}) {
    ScratchDir dir;
    const std::string in = dir.file("in"), err = dir.file("err");
    std::string chunk;
    if (setup.stdin_from == Stdin::File) {
        std::ofstream f(in, std::ios::binary | std::ios::trunc);
        while (feed(chunk)) f.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        if (!f) throw std::runtime_error("cannot write " + in);
    }
    // The writer thread sees EPIPE when the filter stops reading; the filter gets SIGPIPE back.
    ::signal(SIGPIPE, SIG_IGN);
    int to_child[2] = {-1, -1}, from_child[2] = {-1, -1};
    if (!setup.stdout_terminal && ::pipe2(from_child, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    if (setup.stdin_from == Stdin::Pipe && ::pipe2(to_child, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    const std::string peak = dir.file("peak");
    std::vector<std::string> time_args = {"/usr/bin/time", "-f", "%M", "-o", peak};
    std::vector<char*> argv;
    if (setup.measure_peak)
        for (auto& a : time_args) argv.push_back(a.data());
    argv.push_back(const_cast<char*>(MAVELO_CONV_PATH));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) {
        const std::string var = *e;
        bool replaced = false;
        for (const auto& set : setup.env)
            replaced =
                replaced || var.compare(0, set.find('=') + 1, set, 0, set.find('=') + 1) == 0;
        if (!replaced) env_strings.push_back(var);
    }
    env_strings.insert(env_strings.end(), setup.env.begin(), setup.env.end());
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid;
    if (setup.stdout_terminal) {
        termios raw{};
        cfmakeraw(&raw);
        pid = forkpty(&from_child[0], nullptr, &raw, nullptr);
    } else {
        pid = fork();
    }
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fi = setup.stdin_from == Stdin::Pipe ? to_child[0] : open(in.c_str(), O_RDONLY);
        const int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        lseek(fi, setup.stdin_offset, SEEK_SET);
        dup2(fi, 0);
        if (!setup.stdout_terminal)
            dup2(setup.stdout_path.empty() ? from_child[1]
                                           : open(setup.stdout_path.c_str(), O_WRONLY),
                 1);
        dup2(fe, 2);
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigaction(SIGPIPE, &dfl, nullptr);
        if (setup.file_size_limit != RLIM_INFINITY) {
            const struct rlimit limit = {setup.file_size_limit, setup.file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (!setup.stdout_terminal) ::close(from_child[1]);
    std::thread writer;
    if (setup.stdin_from == Stdin::Pipe) {
        ::close(to_child[0]);
        writer = std::thread([&feed, fd = to_child[1]] {
            std::string piece;
            bool open = true;
            while (open && feed(piece)) {
                for (std::size_t at = 0; at < piece.size();) {
                    const ssize_t n = ::write(fd, piece.data() + at, piece.size() - at);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) {  // the filter has stopped reading
                        open = false;
                        break;
                    }
                    at += static_cast<std::size_t>(n);
                }
            }
            ::close(fd);
        });
    }
    std::vector<char> buf(1 << 16);
    for (;;) {
        const ssize_t n = ::read(from_child[0], buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // a terminal gives EIO once the filter has closed it
        sink(buf.data(), static_cast<std::size_t>(n));
    }
    ::close(from_child[0]);
    if (writer.joinable()) writer.join();
    int wstatus = 0;
    ::waitpid(pid, &wstatus, 0);
    FilterResult r;
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.err = read_bytes(err);
    if (setup.measure_peak) {
        // GNU time's last line: the peak in KiB (a line before it may give the exit status).
        const std::string report = read_bytes(peak);
        const auto line = report.find_last_of('\n', report.size() - 2);
        r.peak_kib = std::atol(report.c_str() + (line == std::string::npos ? 0 : line + 1));
    }
    return r;
}

// Collects standard output in the result.
inline FilterResult run_filter(const std::vector<std::string>& args, const std::string& input,
                               const FilterSetup& setup) {
    std::string out;
    FilterResult r = run_filter(
        args, feed_string(input), [&out](const char* p, std::size_t n) { out.append(p, n); },
        setup);
    r.out = std::move(out);
    return r;
}

inline FilterResult run_filter(const std::vector<std::string>& args, const std::string& input = "",
                               Stdin stdin_from = Stdin::Pipe) {
    FilterSetup setup;
    setup.stdin_from = stdin_from;
    return run_filter(args, input, setup);
}

}  // namespace mavelo::test
