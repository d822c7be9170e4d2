/*
 * Turns caught signals into bytes on a non-blocking pipe and reads them back as a list. The
 * constructor publishes the writing end in gWriteEnd before it installs OnSignal, so the handler
 * finds a pipe from its first run; Take drains the bytes and tells Wake's zero from signal
 * numbers. StopCatching restores the earlier handlers before it withdraws the writing end, and the
 * destructor calls it before closing the pipe.
 */
#include "operations/SignalPipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace vedla {
namespace {

// No signal has the number 0: the byte of a Wake.
constexpr unsigned char kWakeByte = 0;

// The writing end of the pipe that catches: all a signal handler touches.
std::atomic<int> gWriteEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads it");

void OnSignal(int number) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = gWriteEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        (void)!write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> numbers) {
    if (numbers.size() > kMostSignals) {
        throw std::invalid_argument("SignalPipe: too many signals");
    }
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    gWriteEnd.store(pipe_[1]);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : numbers) {
        // caught_ advances on success alone, so signals_ and earlier_ stay paired without gaps for
        // StopCatching.
        if (sigaction(number, &action, &earlier_[caught_]) == 0) {
            signals_[caught_++] = number;
        }
    }
}

SignalPipe::~SignalPipe() {
    StopCatching();
    for (int &fd : pipe_) {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
}

void SignalPipe::StopCatching() {
    for (std::size_t i = 0; i < caught_; ++i) {
        (void)sigaction(signals_[i], &earlier_[i], nullptr);
    }
    caught_ = 0;
    // The exchange clears gWriteEnd just when it still holds this pipe's end.
    int mine = pipe_[1];
    (void)gWriteEnd.compare_exchange_strong(mine, -1);
}

SignalPipe::Taken SignalPipe::Take() {
    Taken taken;
    if (pipe_[0] < 0) {
        return taken;
    }
    unsigned char bytes[16];
    for (;;) {
        const ssize_t got = read(pipe_[0], bytes, sizeof bytes);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // An empty pipe ends the loop here with EAGAIN, as its reading end does not block.
        if (got <= 0) {
            return taken;
        }
        for (ssize_t i = 0; i < got; ++i) {
            if (bytes[i] == kWakeByte) {
                taken.woken = true;
            } else {
                taken.numbers.push_back(bytes[i]);
            }
        }
    }
}

void SignalPipe::Wake() {
    if (pipe_[1] < 0) {
        return;
    }
    const unsigned char byte = kWakeByte;
    while (write(pipe_[1], &byte, 1) < 0 && errno == EINTR) {
    }
}

}  // namespace vedla
