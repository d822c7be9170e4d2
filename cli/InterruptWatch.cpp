/*
 * Turns signals into stop requests for the engines at work. One thread sits in Serve, polling the
 * pipe: a signal is counted and passed to each attached engine, a quiet interval runs the tick.
 * mutex_ guards the engine map between that thread and the callers of Attach, Detach and
 * SetConnecting. The destructor wakes the thread through the same pipe and joins it.
 */
#include "cli/InterruptWatch.h"

#include <poll.h>

#include <cerrno>
#include <utility>

namespace vedla::cli {

namespace {

constexpr int kTickMs = 250;

}  // namespace

// Ctrl-C, and the end of the session: a shutdown or a closed terminal.
InterruptWatch::InterruptWatch(std::function<void()> tick)
    : tick_(std::move(tick)), pipe_{SIGINT, SIGTERM, SIGHUP} {
    if (pipe_.Catching()) {
        thread_ = std::thread([this] { Serve(); });
    }  // else Ctrl-C ends the program as it would any other
}

InterruptWatch::~InterruptWatch() {
    pipe_.StopCatching();
    if (thread_.joinable()) {
        pipe_.Wake();
        thread_.join();
    }
}

void InterruptWatch::Attach(Engine &engine) {
    std::lock_guard lock(mutex_);
    // Entered before the check, under the lock Serve holds while counting, so a signal is either
    // seen here or finds the engine in the map.
    engines_[&engine] = false;
    if (Interrupted()) {
        StopLocked(engine, false);
    }
}

void InterruptWatch::Detach(Engine &engine) {
    std::lock_guard lock(mutex_);
    // Waits for a round of stops in progress; afterwards Serve no longer reaches this engine.
    engines_.erase(&engine);
}

void InterruptWatch::SetConnecting(Engine &engine, bool connecting) {
    std::lock_guard lock(mutex_);
    const auto attached = engines_.find(&engine);
    if (attached != engines_.end()) {
        attached->second = connecting;
    }
}

void InterruptWatch::StopLocked(Engine &engine, bool connecting) {
    // Counts signals of any kind: SIGTERM followed by Ctrl-C makes 2 and aborts.
    if (interrupts_.load() > 1 || connecting) {
        engine.Abort();
    } else {
        engine.RequestStop();
    }
}

void InterruptWatch::Serve() {
    for (;;) {
        pollfd wake{pipe_.ReadEnd(), POLLIN, 0};
        const int ready = poll(&wake, 1, kTickMs);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        // A timeout and a poll interrupted by a signal (EINTR) both count as a tick.
        if (ready <= 0) {
            if (tick_) {
                tick_();
            }
            continue;
        }
        const SignalPipe::Taken taken = pipe_.Take();
        for (const int number : taken.numbers) {
            // Succeeds only while signal_ is still 0, so later signals leave the first number in
            // place.
            int none = 0;
            (void)signal_.compare_exchange_strong(none, number);
            std::lock_guard lock(mutex_);
            interrupts_.fetch_add(1);
            for (const auto &[engine, connecting] : engines_) {
                StopLocked(*engine, connecting);
            }
        }
        // Tested after the loop, so signals taken together with the wake still reach the engines.
        if (taken.woken) {
            return;
        }
    }
}

}  // namespace vedla::cli
