#include "app/SignalWatch.h"

#include <QSocketNotifier>
#include <csignal>

namespace vedla {

SignalWatch::SignalWatch(QObject *parent) : QObject(parent), pipe_{SIGTERM, SIGHUP} {
    if (pipe_.ReadEnd() < 0) {
        return;
    }
    notifier_ = new QSocketNotifier(pipe_.ReadEnd(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
}

SignalWatch::~SignalWatch() {
    // The notifier lets go of the pipe before the pipe closes.
    delete notifier_;
}

void SignalWatch::Drain() {
    for (const int number : pipe_.Take().numbers) {
        emit received(number);
    }
}

}  // namespace vedla
