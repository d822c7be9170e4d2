/*
 * Runs posted jobs one at a time on a single thread, which the first Post starts. mutex_ guards
 * the queue and both flags; changed_ wakes Serve for a new job and WaitIdle after a finished one.
 */
#include "operations/LineWorker.h"

#include <utility>

namespace vedla {

LineWorker::~LineWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    // Joined outside the lock, because Serve needs mutex_ to see quit_ and return.
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LineWorker::Post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { Serve(); });
        }
    }
    changed_.notify_all();
}

bool LineWorker::Busy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ || !jobs_.empty();
}

void LineWorker::WaitIdle() const {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !running_ && jobs_.empty(); });
}

void LineWorker::Serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
        if (quit_) {
            return;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        running_ = true;
        // Post and Busy need not wait for a running job. running_ is set before unlocking, so
        // WaitIdle sees no idle moment in between.
        lock.unlock();
        job();
        lock.lock();
        running_ = false;
        changed_.notify_all();
    }
}

}  // namespace vedla
