// Signals turned into bytes on a pipe, for a program that answers them on a thread
// or in an event loop of its own: the handler only writes the signal's number to
// the pipe (all that is safe in a signal handler), and the owner watches the pipe's
// reading end. The window answers SIGTERM and SIGHUP this way (app/SignalWatch),
// vedlactl Ctrl-C as well (cli/InterruptWatch).
#pragma once

#include <signal.h>

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace vedla {

class SignalPipe {
  public:
    // The most signals one pipe catches.
    static constexpr std::size_t kMostSignals = 4;

    // Catches the signals `numbers` from now on; at most one pipe catches at a
    // time. When the pipe cannot be made, nothing is caught and the signals keep
    // their handling.
    explicit SignalPipe(std::initializer_list<int> numbers);
    // Stops catching and closes the pipe.
    ~SignalPipe();
    SignalPipe(const SignalPipe &) = delete;
    SignalPipe &operator=(const SignalPipe &) = delete;

    // Whether the signals are caught (until StopCatching).
    bool Catching() const { return caught_ > 0; }
    // The end to watch for reading (poll, a socket notifier); -1 without a pipe.
    int ReadEnd() const { return pipe_[0]; }

    struct Taken {
        std::vector<int> numbers;  // the signals, in the order they came
        bool woken = false;        // Wake was called
    };
    // What has come since the last Take, without waiting for more.
    Taken Take();
    // Makes the reading end readable without a signal, such as to end a thread that
    // waits on it.
    void Wake();
    // Gives the signals their earlier handling back; the pipe stays open.
    void StopCatching();

  private:
    int pipe_[2] = {-1, -1};
    int signals_[kMostSignals] = {};
    struct sigaction earlier_[kMostSignals] {};
    std::size_t caught_ = 0;
};

}  // namespace vedla
