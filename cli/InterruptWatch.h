// Ctrl-C while vedlactl works on the line, and SIGTERM and SIGHUP (a shutdown, a
// closed terminal), which end it the same way. The handler only writes a byte to
// a pipe (which is safe in a signal handler); a thread of its own reads the pipe and
// asks the engine to stop, so the record under way is finished or given up cleanly
// and the port can be closed. A second Ctrl-C also cuts short the transaction under
// way. The same thread calls a tick function every 250 ms while it waits, for the
// progress display.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <thread>

#include "operations/Engine.h"

namespace vedla::cli {

class InterruptWatch {
  public:
    // Installs the handler of SIGINT, SIGTERM and SIGHUP; at most one watch exists at
    // a time.
    InterruptWatch(Engine &engine, std::function<void()> tick);
    // Puts the earlier dispositions back and ends the thread.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    bool Interrupted() const { return interrupts_.load() > 0; }
    // The first signal that came; SIGINT when none did.
    int SignalNumber() const {
        const int number = signal_.load();
        return number != 0 ? number : SIGINT;
    }
    // While set, the first Ctrl-C cuts the presence check short at once.
    void SetConnecting(bool connecting) { connecting_.store(connecting); }

  private:
    void Serve();

    Engine &engine_;
    std::function<void()> tick_;
    int pipe_[2] = {-1, -1};
    struct sigaction saved_[3]{};
    bool installed_[3] = {false, false, false};
    std::atomic<int> signal_{0};
    std::atomic<int> interrupts_{0};
    std::atomic<bool> connecting_{false};
    std::thread thread_;
};

}  // namespace vedla::cli
