// Ctrl-C while vedlactl works on the line, and SIGTERM and SIGHUP (a shutdown, a
// closed terminal), which end it the same way. The signals come through a
// SignalPipe (operations/SignalPipe.h); a thread of its own reads the pipe and
// asks every engine attached to stop, so the record under way is finished or given
// up cleanly and the port can be closed. A second Ctrl-C also cuts short the
// transaction under way. The same thread calls a tick function every 250 ms while it
// waits, for the progress display.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "operations/Engine.h"
#include "operations/SignalPipe.h"

namespace vedla::cli {

class InterruptWatch {
  public:
    // Installs the handler of SIGINT, SIGTERM and SIGHUP; at most one watch exists at
    // a time.
    explicit InterruptWatch(std::function<void()> tick);
    // Puts the earlier dispositions back and ends the thread.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch &) = delete;
    InterruptWatch &operator=(const InterruptWatch &) = delete;

    // An engine to stop on a signal, from now until Detach. One attached after a
    // signal came is asked to stop at once.
    void Attach(Engine &engine);
    void Detach(Engine &engine);

    bool Interrupted() const { return interrupts_.load() > 0; }
    // The first signal that came; SIGINT when none did.
    int SignalNumber() const {
        const int number = signal_.load();
        return number != 0 ? number : SIGINT;
    }
    // While set for an engine, the first Ctrl-C cuts its presence check short at once.
    void SetConnecting(Engine &engine, bool connecting);

  private:
    void Serve();

    // Asks `engine` to stop as the signals so far say; with mutex_ held.
    void StopLocked(Engine &engine, bool connecting);

    std::function<void()> tick_;
    std::mutex mutex_;
    std::map<Engine *, bool> engines_;  // attached, and whether each is connecting
    SignalPipe pipe_;
    std::atomic<int> signal_{0};
    std::atomic<int> interrupts_{0};
    std::thread thread_;
};

}  // namespace vedla::cli
