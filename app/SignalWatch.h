// SignalWatch: turns SIGTERM and SIGHUP into a Qt signal on the window's thread, so
// that a session being ended (a shutdown, a closed terminal) ends the program as its
// own controls would, instead of cutting it off mid-record. The signals come through
// a SignalPipe (operations/SignalPipe.h), whose reading end the event loop watches.
#pragma once

#include <QObject>

#include "operations/SignalPipe.h"

class QSocketNotifier;

namespace vedla {

class SignalWatch : public QObject {
    Q_OBJECT
  public:
    // Catches SIGTERM and SIGHUP from now on; one watch at a time.
    explicit SignalWatch(QObject *parent = nullptr);
    // The signals' earlier handling comes back.
    ~SignalWatch() override;

  signals:
    void received(int signalNumber);

  private:
    void Drain();

    SignalPipe pipe_;
    QSocketNotifier *notifier_ = nullptr;
};

}  // namespace vedla
