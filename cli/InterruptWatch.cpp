#include "cli/InterruptWatch.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>

namespace vedla::cli {

namespace {

constexpr char kQuit = 'q';  // no signal's number
// Ctrl-C, and the end of the session: a shutdown or a closed terminal.
constexpr int kWatched[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kTickMs = 250;

// The pipe's writing end, for the handler.
std::atomic<int> gWakeFd{-1};

void OnInterrupt(int number) {
    const int savedErrno = errno;
    const int fd = gWakeFd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(number);
        (void)!write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

InterruptWatch::InterruptWatch(std::function<void()> tick) : tick_(std::move(tick)) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;  // Ctrl-C then ends the program as it would any other
    }
    gWakeFd.store(pipe_[1]);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kWatched); ++i) {
        installed_[i] = sigaction(kWatched[i], &action, &saved_[i]) == 0;
    }
    thread_ = std::thread([this] { Serve(); });
}

InterruptWatch::~InterruptWatch() {
    for (std::size_t i = 0; i < std::size(kWatched); ++i) {
        if (installed_[i]) {
            (void)sigaction(kWatched[i], &saved_[i], nullptr);
        }
    }
    if (thread_.joinable()) {
        const char byte = kQuit;
        while (write(pipe_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    gWakeFd.store(-1);
    for (int fd : pipe_) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void InterruptWatch::Attach(Engine &engine) {
    std::lock_guard lock(mutex_);
    engines_[&engine] = false;
    if (Interrupted()) {
        StopLocked(engine, false);
    }
}

void InterruptWatch::Detach(Engine &engine) {
    std::lock_guard lock(mutex_);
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
    if (interrupts_.load() > 1 || connecting) {
        engine.Abort();
    } else {
        engine.RequestStop();
    }
}

void InterruptWatch::Serve() {
    for (;;) {
        pollfd wake{pipe_[0], POLLIN, 0};
        const int ready = poll(&wake, 1, kTickMs);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if (ready <= 0) {
            if (tick_) {
                tick_();
            }
            continue;
        }
        char bytes[16];
        const ssize_t got = read(pipe_[0], bytes, sizeof bytes);
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] == kQuit) {
                return;
            }
            int none = 0;
            (void)signal_.compare_exchange_strong(none, static_cast<unsigned char>(bytes[i]));
            std::lock_guard lock(mutex_);
            interrupts_.fetch_add(1);
            for (const auto &[engine, connecting] : engines_) {
                StopLocked(*engine, connecting);
            }
        }
    }
}

}  // namespace vedla::cli
