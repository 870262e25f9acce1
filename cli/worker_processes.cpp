// Worker processes over a socket pair each: the parent never blocks on one worker while
// another has an answer to give back (a worker blocked writing its answer, the parent blocked
// writing it the next request, would wait for each other), so it sends and receives only
// what poll() says will not block.
#include "worker_processes.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <utility>

#include "cli/output.h"
#include "files/io.h"

namespace mavelo::cli {
namespace {

// Requests and answers travel as their length, then their bytes.
using Length = std::uint64_t;

// Reads n bytes; 1 when read, 0 at the end before the first byte, -1 on an error or an end
// within them.
int read_exact(int fd, void* p, std::size_t n) {
    std::size_t got = 0;
    if (!files::read_full(fd, p, n, got)) return -1;
    return got == n ? 1 : got == 0 ? 0 : -1;
}

// A worker's life: requests in, answers out, until the parent closes its end.
[[noreturn]] void serve_requests(int fd, const WorkerProcesses::Serve& serve) {
    int status = 0;
    try {
        for (;;) {
            Length n = 0;
            const int head = read_exact(fd, &n, sizeof n);
            if (head <= 0) {
                status = head < 0;
                break;
            }
            std::string request(n, '\0');
            if (read_exact(fd, request.data(), n) <= 0) {
                status = 1;
                break;
            }
            std::string answer = serve(request);
            const Length m = answer.size();
            // A parent that has gone ends the worker here (SIGPIPE).
            if (!write_fd(fd, &m, sizeof m) || !write_fd(fd, answer.data(), m)) {
                status = 1;
                break;
            }
            // The memory of the request and its answer goes back to the system between
            // requests: freed, it would stay with each worker.
            std::string().swap(request);
            std::string().swap(answer);
            ::malloc_trim(0);
        }
    } catch (const std::exception& e) {
        complain(std::string("a worker process stopped: ") + e.what());
        status = 1;
    }
    // Nothing of the parent's (stdio buffers, destructors) runs in a worker.
    ::_exit(status);
}

}  // namespace

WorkerProcesses::WorkerProcesses(unsigned most, Serve serve)
    : most_(most < 1 ? 1 : most), serve_(std::move(serve)) {}

WorkerProcesses::~WorkerProcesses() {
    // A worker reading its next request sees the end and leaves; one still writing an answer
    // is ended by SIGPIPE.
    for (Worker& w : workers_)
        if (w.fd >= 0) ::close(w.fd);
    for (Worker& w : workers_) {
        int status;
        while (w.pid > 0 && ::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

bool WorkerProcesses::Fail(const std::string& what) {
    if (error_.empty()) error_ = what;
    return false;
}

bool WorkerProcesses::Start() {
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        return Fail(std::string("cannot start a worker process: ") + std::strerror(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int e = errno;
        ::close(sv[0]);
        ::close(sv[1]);
        return Fail(std::string("cannot start a worker process: ") + std::strerror(e));
    }
    if (pid == 0) {
        // The other workers' sockets are the parent's alone: a worker holding one would keep
        // that worker from seeing the end of its requests.
        for (const Worker& w : workers_)
            if (w.fd >= 0) ::close(w.fd);
        ::close(sv[0]);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, STDIN_FILENO);
            ::dup2(null, STDOUT_FILENO);
            if (null > STDERR_FILENO) ::close(null);
        }
        serve_requests(sv[1], serve_);
    }
    ::close(sv[1]);
    Worker w;
    w.pid = pid;
    w.fd = sv[0];
    workers_.push_back(std::move(w));
    return true;
}

bool WorkerProcesses::StartAll() {
    while (error_.empty() && workers_.size() < most_)
        if (!Start()) return false;
    return error_.empty();
}

bool WorkerProcesses::Give(Slot* slot, std::string first, std::string second) {
    if (!error_.empty()) return false;
    Worker* best = nullptr;
    for (Worker& w : workers_)
        if (w.fd >= 0 && (!best || w.waiting.size() < best->waiting.size())) best = &w;
    if ((!best || !best->waiting.empty()) && workers_.size() < most_) {
        if (!Start()) return false;
        best = &workers_.back();
    }
    if (!best) return Fail("no worker process is left");
    const Length n = first.size() + second.size();
    best->out.emplace_back(reinterpret_cast<const char*>(&n), sizeof n);
    // An empty part would stay in front of the queue.
    if (!first.empty()) best->out.push_back(std::move(first));
    if (!second.empty()) best->out.push_back(std::move(second));
    best->waiting.push_back(slot);
    slot->done = false;
    return Step(false);
}

bool WorkerProcesses::Collect(Slot* slot) {
    if (!Step(false)) return false;
    while (slot && !slot->done)
        if (!Step(true)) return false;
    return true;
}

bool WorkerProcesses::Step(bool wait) {
    if (!error_.empty()) return false;
    std::vector<pollfd> fds(workers_.size());
    for (std::size_t k = 0; k < workers_.size(); ++k) {
        const Worker& w = workers_[k];
        fds[k].events =
            static_cast<short>((w.out.empty() ? 0 : POLLOUT) | (w.waiting.empty() ? 0 : POLLIN));
        // poll() passes over a negative descriptor.
        fds[k].fd = fds[k].events && w.fd >= 0 ? w.fd : -1;
    }
    const int ready = ::poll(fds.data(), fds.size(), wait ? -1 : 0);
    if (ready < 0)
        return errno == EINTR ||
               Fail(std::string("cannot wait for the worker processes: ") + std::strerror(errno));
    for (std::size_t k = 0; k < workers_.size(); ++k) {
        const short got = fds[k].revents;
        if (fds[k].fd < 0 || !got) continue;
        if ((got & (POLLOUT | POLLERR)) && !Send(workers_[k])) return false;
        if ((got & (POLLIN | POLLHUP | POLLERR)) && workers_[k].fd >= 0 &&
            !workers_[k].waiting.empty() && !Receive(workers_[k]))
            return false;
    }
    return true;
}

bool WorkerProcesses::Send(Worker& w) {
    while (!w.out.empty()) {
        iovec parts[8];
        int count = 0;
        for (auto it = w.out.begin(); it != w.out.end() && count < 8; ++it, ++count) {
            const std::size_t skip = count == 0 ? w.sent : 0;
            parts[count].iov_base = const_cast<char*>(it->data()) + skip;
            parts[count].iov_len = it->size() - skip;
        }
        msghdr m{};
        m.msg_iov = parts;
        m.msg_iovlen = static_cast<std::size_t>(count);
        ssize_t n = ::sendmsg(w.fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EPIPE || errno == ECONNRESET) return Ended(w);
            return Fail(std::string("cannot write to a worker process: ") + std::strerror(errno));
        }
        // What was sent goes at once: a large request is not kept twice.
        while (n > 0) {
            const std::size_t left = w.out.front().size() - w.sent;
            if (static_cast<std::size_t>(n) < left) {
                w.sent += static_cast<std::size_t>(n);
                break;
            }
            n -= static_cast<ssize_t>(left);
            w.out.pop_front();
            w.sent = 0;
        }
    }
    return true;
}

bool WorkerProcesses::Receive(Worker& w) {
    // Each answer is read straight into its slot: first its length, then its bytes.
    while (!w.waiting.empty()) {
        Slot* s = w.waiting.front();
        const bool head = w.head_got < sizeof w.head;
        char* to = head ? w.head + w.head_got : s->answer.data() + w.got;
        const std::size_t want = head ? sizeof w.head - w.head_got : s->answer.size() - w.got;
        if (want > 0) {
            const ssize_t n = ::recv(w.fd, to, want, MSG_DONTWAIT);
            if (n < 0) {
                if (errno == EINTR) continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
                if (errno == ECONNRESET) return Ended(w);
                return Fail(std::string("cannot read from a worker process: ") +
                            std::strerror(errno));
            }
            if (n == 0) return Ended(w);
            if (!head) {
                w.got += static_cast<std::size_t>(n);
            } else if ((w.head_got += static_cast<std::size_t>(n)) == sizeof w.head) {
                Length length;
                std::memcpy(&length, w.head, sizeof length);
                s->answer.assign(length, '\0');
                w.got = 0;
            }
        }
        if (w.head_got == sizeof w.head && w.got == s->answer.size()) {
            s->done = true;
            w.waiting.pop_front();
            w.head_got = w.got = 0;
        }
    }
    return true;
}

bool WorkerProcesses::Ended(Worker& w) {
    ::close(w.fd);
    w.fd = -1;
    int status = 0;
    pid_t r;
    while ((r = ::waitpid(w.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    w.pid = -1;
    std::string how = "ended";
    if (r > 0 && WIFSIGNALED(status))
        how = "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
              strsignal(WTERMSIG(status)) + ")";
    else if (r > 0 && WIFEXITED(status))
        how = "stopped with exit status " + std::to_string(WEXITSTATUS(status));
    return Fail("a worker process " + how + " before it had answered");
}

}  // namespace mavelo::cli
