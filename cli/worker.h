// A thread that runs the filter's jobs one at a time, beside the thread that gives them.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace mavelo::cli {

// Returns once done() holds, or after about 200 microseconds: a thread waits for another this
// long before it sleeps, as a thread asleep takes long to wake on a busy machine and the jobs
// the threads pass are short (a block's worth).
template <class Done>
void awhile(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(200);
    while (!done() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
}

// Runs one job at a time in a thread of its own, beside the thread that gives it; each side
// first waits for the other awhile without sleeping.
class Worker {
  public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker();
    // Starts job; false (and nothing started) when no thread is to be had.
    bool Begin(std::function<void()> job);
    // Waits for the job begun.
    void End();

  private:
    void Run();

    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> job_;  // under m_
    // Set under m_, read without it while waiting awhile.
    std::atomic<bool> busy_{false}, stop_{false};
};

}  // namespace mavelo::cli
