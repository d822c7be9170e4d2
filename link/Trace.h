// The trace of the bytes on a line, written by vedla-sim --trace and by a link that
// has a trace file set (Link::SetTrace).
//
// One text line per run of bytes in one direction, at most 24 bytes a line:
//
//          1.254 -> FF FF FF FF FF FF FF FF FF FF 11 11 30 31 FF FF FF FF FF FF FF FF FF FF
//          1.261 <- 0A 30 31 3B 30 3B 0D 80 C2
//
// the time of the run's first byte in seconds since the trace began, to the
// millisecond, right-aligned in 10 characters; "->" for bytes toward the cash
// register, "<-" for bytes from it; then each byte in hex.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vedla {

class LineTrace {
  public:
    enum class Direction { ToRegister, FromRegister };

    // Writes its lines to `fd`, which it does not own, each line in one write().
    explicit LineTrace(int fd);
    ~LineTrace();  // writes what is pending
    LineTrace(const LineTrace &) = delete;
    LineTrace &operator=(const LineTrace &) = delete;

    // Notes bytes that went the way of `direction` just now. A line is written when
    // the direction changes or the line is full; Flush() writes a partial one.
    void Add(Direction direction, const uint8_t *bytes, std::size_t count);
    void Flush();
    bool Pending() const { return count_ > 0; }

    static constexpr std::size_t kBytesPerLine = 24;

  private:
    using Clock = std::chrono::steady_clock;

    int fd_;
    Clock::time_point start_;
    Clock::time_point first_;  // arrival of the pending line's first byte
    Direction direction_ = Direction::ToRegister;
    std::size_t count_ = 0;
    uint8_t bytes_[kBytesPerLine] = {};
};

}  // namespace vedla
