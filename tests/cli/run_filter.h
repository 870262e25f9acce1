// Runs the built mavelo-conv with arguments and standard input, capturing its results.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

}  // namespace mavelo::test
