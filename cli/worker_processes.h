// Worker processes that answer requests: each is forked from the caller, which must then be
// single-threaded and must not yet have set up what does not survive a fork (GLib's type
// system, GMime). A worker shares no lock with the others, as threads of one process would
// (the loader's, GLib's). Requests and answers are byte strings carried over a socket per
// worker; each worker answers its requests in the order it was given them.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace mavelo::cli {

class WorkerProcesses {
  public:
    // Where the answer to one request arrives.
    struct Slot {
        std::string answer;
        bool done = false;
    };
    // Runs in a worker process, once per request, and returns the answer. An exception ends
    // the worker, and with it the caller's work (error() says so).
    using Serve = std::function<std::string(std::string& request)>;

    // Up to `most` workers, started as requests come, or all at once by StartAll().
    WorkerProcesses(unsigned most, Serve serve);
    // Ends the workers and waits for them.
    ~WorkerProcesses();
    WorkerProcesses(const WorkerProcesses&) = delete;
    WorkerProcesses& operator=(const WorkerProcesses&) = delete;

    // Queues a request, `first` followed by `second` (two parts, so that a large one goes
    // without being copied), with the worker that has the fewest in hand; a new worker starts
    // while every one has some and fewer than `most` run. False after a failure.
    bool Give(Slot* slot, std::string first, std::string second = {});
    // Starts every worker now. A worker is a copy of this process as it is when it starts, and
    // keeps what this process then held for its whole life: started before the input is read,
    // the workers hold none of it (started by a large request, each would keep its copy).
    // False after a failure.
    bool StartAll();
    // Sends and collects what can be sent and collected without waiting; with `slot`, waits
    // until its answer has come. False after a failure.
    bool Collect(Slot* slot);
    bool Poll() { return Collect(nullptr); }

    // Why the work stopped, "" while it goes on.
    const std::string& error() const { return error_; }

  private:
    struct Worker {
        pid_t pid = -1;
        int fd = -1;                  // the parent's end of the worker's socket
        std::deque<std::string> out;  // still to be sent, from `sent` on in the first
        std::size_t sent = 0;
        std::deque<Slot*> waiting;  // the requests given, in order, not yet answered
        // The next answer as it comes: its length, then `got` of its bytes.
        char head[sizeof(std::uint64_t)];
        std::size_t head_got = 0;
        std::size_t got = 0;
    };
    bool Start();
    bool Step(bool wait);
    bool Send(Worker& w);
    bool Receive(Worker& w);
    bool Ended(Worker& w);
    bool Fail(const std::string& what);

    unsigned most_;
    Serve serve_;
    std::vector<Worker> workers_;
    std::string error_;
};

}  // namespace mavelo::cli
