// The requests a simulated cash register accepted, for the tests that check what
// went on the line.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/Simulator.h"

namespace vedla::test {

// The request texts the simulator accepted, in order (device codes).
class RequestLog {
  public:
    void Attach(Simulator &sim) {
        sim.SetRequestObserver([this](std::string_view text) {
            std::function<void(const std::string &)> action;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.emplace_back(text);
                action = action_;
            }
            changed_.notify_all();
            if (action) {
                action(std::string(text));
            }
        });
    }
    std::vector<std::string> All() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    // How many requests start with `head`, such as "W0;5;".
    int Count(const std::string &head) const {
        const std::vector<std::string> all = All();
        return static_cast<int>(std::count_if(
            all.begin(), all.end(), [&](const std::string &r) { return r.rfind(head, 0) == 0; }));
    }
    // The requests whose text starts with `kind` ("R" or "W"), as "R0;17;".
    std::vector<std::string> Heads(char kind) const {
        std::vector<std::string> heads;
        for (const std::string &request : All()) {
            if (!request.empty() && request[0] == kind) {
                const std::size_t second = request.find(';', request.find(';') + 1);
                heads.push_back(request.substr(0, second + 1));
            }
        }
        return heads;
    }
    // Blocks until a request starting with `head` has come (false after 30 s).
    bool WaitFor(const std::string &head) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] {
            return std::any_of(requests_.begin(), requests_.end(),
                               [&](const std::string &r) { return r.rfind(head, 0) == 0; });
        });
    }
    // Runs on the simulator's thread for each request, before it is answered.
    void OnRequest(std::function<void(const std::string &)> action) {
        std::lock_guard<std::mutex> lock(mutex_);
        action_ = std::move(action);
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> requests_;
    std::function<void(const std::string &)> action_;
};

}  // namespace vedla::test
