// The filter's helper thread.
#include "cli/worker.h"

#include <system_error>
#include <utility>

namespace mavelo::cli {

Worker::~Worker() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        // Set under the lock, so the change cannot fall between Run's test and its sleep, where
        // the wake-up would be lost.
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

bool Worker::Begin(std::function<void()> job) {
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        // There is one slot: End must come between two calls, or this job replaces one not yet
        // taken.
        job_ = std::move(job);
        busy_ = true;
    }
    cv_.notify_all();
    return true;
}

void Worker::End() {
    awhile([&] { return !busy_; });
    std::unique_lock<std::mutex> lock(m_);
    // The lock also makes what the job wrote visible to the caller.
    cv_.wait(lock, [&] { return !busy_; });
}

void Worker::Run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        if (!busy_ && !stop_) {
            lock.unlock();
            awhile([&] { return busy_ || stop_; });
            lock.lock();
        }
        cv_.wait(lock, [&] { return busy_ || stop_; });
        // busy_ goes before stop_, so a job already begun is still run before the thread ends.
        if (!busy_) return;
        const std::function<void()> job = std::move(job_);
        lock.unlock();
        job();
        lock.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

}  // namespace mavelo::cli
