// The progress display of vedlactl: one line on a terminal, redrawn in place.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vedla::cli {

// "1:05", or "1:02:05" from an hour on.
std::string FormatDuration(std::chrono::seconds duration);

// The progress line: what is done, a bar, records handled of the total, those
// skipped, the time so far and the time still expected (when known), such as
// "write [##########..........]  1500/3000  skipped 2  elapsed 2:31  left 2:30".
std::string ProgressLine(std::string_view what, int handled, int total, int skipped,
                         std::chrono::seconds elapsed, std::optional<std::chrono::seconds> left);

// Draws the progress line on a terminal. All calls may come from any thread; when
// the display is off, they do nothing.
class ProgressDisplay {
  public:
    ProgressDisplay(int fd, bool on);
    bool On() const { return on_; }

    // A record operation begins: `what` names it, `total` records are to come.
    void Start(std::string what, int total);
    // One more record handled; `skipped` when it was not transferred.
    void Record(bool skipped);
    // A line of its own in place of the bar (such as the presence check under way).
    void Status(std::string text);
    // Redraws the line when it is due (the elapsed time moves on).
    void Refresh();
    // Erases the line; the terminal's line is free for a message.
    void Clear();

  private:
    void DrawLocked(bool force);

    const int fd_;
    const bool on_;
    std::mutex mutex_;
    bool shown_ = false;
    bool counting_ = false;
    std::string what_;
    std::string status_;
    int total_ = 0;
    int handled_ = 0;
    int skipped_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point drawn_;
};

}  // namespace vedla::cli
