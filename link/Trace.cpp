// The line trace's formatter.
#include "link/Trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace vedla {

LineTrace::LineTrace(int fd) : fd_(fd), start_(Clock::now()) {}

LineTrace::~LineTrace() {
    Flush();
}

void LineTrace::Add(Direction direction, const uint8_t *bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (count_ > 0 && (direction != direction_ || count_ == kBytesPerLine)) {
            Flush();
        }
        if (count_ == 0) {
            direction_ = direction;
            first_ = Clock::now();
        }
        bytes_[count_++] = bytes[i];
    }
}

void LineTrace::Flush() {
    if (count_ == 0) {
        return;
    }
    // The time (10 characters, more after 115 days), the arrow, 3 per byte, the
    // newline.
    char line[40 + 3 * kBytesPerLine];
    const double seconds = std::chrono::duration<double>(first_ - start_).count();
    int length = std::snprintf(line, sizeof line, "%10.3f %s", seconds,
                               direction_ == Direction::ToRegister ? "->" : "<-");
    for (std::size_t i = 0; i < count_ && length > 0; ++i) {
        length += std::snprintf(line + length, sizeof line - static_cast<std::size_t>(length),
                                " %02X", bytes_[i]);
    }
    count_ = 0;
    if (length <= 0 || static_cast<std::size_t>(length) + 1 >= sizeof line) {
        return;
    }
    line[length++] = '\n';
    // A trace that cannot be written is given up line by line; the line work goes on.
    const char *next = line;
    std::size_t left = static_cast<std::size_t>(length);
    while (left > 0) {
        const ssize_t written = write(fd_, next, left);
        if (written > 0) {
            next += written;
            left -= static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return;
        }
    }
}

}  // namespace vedla
