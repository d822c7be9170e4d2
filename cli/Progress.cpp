/*
 * Keeps one terminal line current in place: Start, Status and Record change the shared state under
 * one mutex, and DrawLocked turns that state into text written over the old line. Start selects
 * the bar, Status a plain text instead. Redraws asked for by Record and Refresh are held to one
 * per 100 ms while a line is shown, whereas Start and Status draw at once. Clear wipes the line,
 * and Refresh then does nothing until something is drawn again.
 */
#include "cli/Progress.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "table/WriteAll.h"

namespace vedla::cli {

namespace {

constexpr int kBarWidth = 24;
// A redraw at most this often while records come quickly.
constexpr std::chrono::milliseconds kRedrawInterval{100};

}  // namespace

// A negative duration counts as zero. 3599 s gives "59:59", 3600 s "1:00:00".
std::string FormatDuration(std::chrono::seconds duration) {
    const long long total = duration.count() < 0 ? 0 : duration.count();
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

std::string ProgressLine(std::string_view what, int handled, int total, int skipped,
                         std::chrono::seconds elapsed, std::optional<std::chrono::seconds> left) {
    std::string line(what);
    line += " [";
    // A total of 0 gives an empty bar instead of a division by zero; 1500 of 3000 fills 12 of 24.
    // `handled` must not exceed `total`, or the count of dots goes negative and becomes a huge
    // size_t.
    const int filled = total > 0 ? handled * kBarWidth / total : 0;
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(kBarWidth - filled), '.');
    line += "]  ";
    line += std::to_string(handled) + "/" + std::to_string(total);
    line += "  skipped " + std::to_string(skipped);
    line += "  elapsed " + FormatDuration(elapsed);
    if (left) {
        line += "  left " + FormatDuration(*left);
    }
    return line;
}

ProgressDisplay::ProgressDisplay(int fd, bool on) : fd_(fd), on_(on) {}

void ProgressDisplay::Start(std::string what, int total) {
    std::lock_guard<std::mutex> lock(mutex_);
    counting_ = true;
    status_.clear();
    what_ = std::move(what);
    total_ = total;
    handled_ = 0;
    skipped_ = 0;
    started_ = std::chrono::steady_clock::now();
    DrawLocked(true);
}

void ProgressDisplay::Record(bool skipped) {
    std::lock_guard<std::mutex> lock(mutex_);
    ++handled_;
    skipped_ += skipped ? 1 : 0;
    // The last record is drawn even within the redraw interval, so the line ends on the full
    // count.
    DrawLocked(handled_ == total_);
}

void ProgressDisplay::Status(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    counting_ = false;
    status_ = std::move(text);
    DrawLocked(true);
}

void ProgressDisplay::Refresh() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (shown_) {
        DrawLocked(false);
    }
}

void ProgressDisplay::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (on_ && shown_) {
        WriteAll(fd_, "\r\033[K");
    }
    shown_ = false;
    counting_ = false;
    status_.clear();
}

// The caller holds mutex_, which is not recursive: locking it here would deadlock.
void ProgressDisplay::DrawLocked(bool force) {
    if (!on_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!force && shown_ && now - drawn_ < kRedrawInterval) {
        return;
    }
    std::string line;
    if (counting_) {
        const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - started_);
        std::optional<std::chrono::seconds> left;
        // No rate is known before the first record, and the division needs one. 500 of 2000
        // records in 50 s leave 50 * 1500 / 500 = 150 s.
        if (handled_ > 0) {
            left = std::chrono::duration_cast<std::chrono::seconds>((now - started_) *
                                                                    (total_ - handled_) / handled_);
        }
        line = ProgressLine(what_, handled_, total_, skipped_, elapsed, left);
    } else {
        line = status_;
    }
    // The erase after the text removes the tail of a longer line drawn before.
    WriteAll(fd_, "\r" + line + "\033[K");
    shown_ = true;
    drawn_ = now;
}

}  // namespace vedla::cli
