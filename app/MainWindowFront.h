// The main window's side of an operation that the engine runs on the line worker.
// Each call from the worker is carried out on the window's thread, and the worker
// waits for its answer: so the window shows every record before the next one starts,
// and a click on "Стоп" made meanwhile lands before it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include "app/MainWindow.h"
#include "operations/Engine.h"

namespace vedla {

class MainWindow::WindowFront : public vedla::OperationFront {
  public:
    explicit WindowFront(MainWindow *window) : window_(window) {}

    void RecordFinished(const vedla::RecordResult &result) override;
    bool ContinueAfterFailure(const vedla::RecordResult &result) override;
    // A read or write asks the operator after every failed record; a clear does not.
    bool AsksAfterFailure() const override { return true; }

    // The window is going away: a call waiting for it returns at once (as "stop").
    void Abandon();

  private:
    // Runs `call` on the window's thread and returns its answer, given back one turn
    // of the event loop later; false once abandoned.
    bool OnWindow(std::function<bool()> call);
    void Answer(bool answer);

    MainWindow *window_;
    std::mutex mutex_;
    std::condition_variable answered_;
    bool waiting_ = false;
    bool answer_ = false;
    bool abandoned_ = false;
};

}  // namespace vedla
