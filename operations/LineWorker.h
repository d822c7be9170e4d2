// One thread for the line work of a front end: jobs run on it one after another, in
// the order they were posted, so the link is only ever used from that thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vedla {

class LineWorker {
  public:
    LineWorker() = default;
    // Drops the jobs not yet started, waits for the one running and ends the thread.
    ~LineWorker();
    LineWorker(const LineWorker &) = delete;
    LineWorker &operator=(const LineWorker &) = delete;

    // Queues `job`; the thread starts with the first job.
    void Post(std::function<void()> job);
    // A job is queued or running.
    bool Busy() const;
    // Blocks until no job is queued or running.
    void WaitIdle() const;

  private:
    void Serve();

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace vedla
