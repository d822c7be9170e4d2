#include "app/SignalWatch.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <iterator>

namespace vedla {
namespace {

// The write end of the watch's pipe: all a signal handler may touch.
volatile sig_atomic_t gWakeFd = -1;

constexpr int kSignals[] = {SIGTERM, SIGHUP};
struct sigaction gEarlier[2];

void OnSignal(int number) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (gWakeFd >= 0) {
        (void)!write(gWakeFd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

SignalWatch::SignalWatch(QObject *parent) : QObject(parent) {
    if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
        pipe_[0] = pipe_[1] = -1;
        return;
    }
    gWakeFd = pipe_[1];
    notifier_ = new QSocketNotifier(pipe_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(kSignals[i], &action, &gEarlier[i]);
    }
}

SignalWatch::~SignalWatch() {
    if (pipe_[0] < 0) {
        return;
    }
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], &gEarlier[i], nullptr);
    }
    gWakeFd = -1;
    close(pipe_[0]);
    close(pipe_[1]);
}

void SignalWatch::Drain() {
    unsigned char byte = 0;
    while (read(pipe_[0], &byte, 1) == 1) {
        emit received(byte);
    }
}

}  // namespace vedla
