// The byte channel on the open port: sending with a deadline, receiving with the
// 300 ms time-out, both woken at once by a cancel; port faults; the line trace.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "link/Channel.h"
#include "link/Link.h"
#include "link/Trace.h"

namespace vedla {
namespace {

using Clock = std::chrono::steady_clock;

// The protocol's read time-out: a byte that has not come 300 ms after the read began
// is missing.
constexpr auto kByteWait = std::chrono::milliseconds(300);

std::atomic<bool> gCancel{false};
std::atomic<int> gFault{0};
LinkTraffic gTraffic;
int32_t gSpeed = 9600;
// When everything handed to the port will have left the line. A serial port takes
// bytes into its queues at once and sends them at the line speed afterwards, so the
// waits that follow a send count from here, not from when write() returned.
Clock::time_point gLineIdle{};

// The trace file of VEDLAPRG_TRACE, open while a port is.
struct TraceFile {
    explicit TraceFile(int descriptor) : fd(descriptor), trace(descriptor) {}
    ~TraceFile() {
        trace.Flush();
        close(fd);
    }
    int fd;
    LineTrace trace;
};
std::unique_ptr<TraceFile> gTraceFile;
LineTrace *gTrace = nullptr;  // null: no trace, and no cost

// Wakes waits on the port when the cancel is set. Created once, never closed.
int WakeDescriptor() {
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

void ClearWake() {
    uint64_t count = 0;
    (void)!read(WakeDescriptor(), &count, sizeof count);
}

// Notes `count` bytes handed to the port from `handedFrom` on: they start once
// everything before them has left, and the line is busy for their 11 bits each; no
// earlier than the hand-over ended.
void NoteSent(Clock::time_point handedFrom, std::size_t count) {
    const Clock::time_point start = std::max(gLineIdle, handedFrom);
    gLineIdle = std::max(start + LineTime(count), Clock::now());
}

// The moment a wait that follows the bytes sent so far begins.
Clock::time_point WaitStart() {
    return std::max(Clock::now(), gLineIdle);
}

void NoteFault(int error) {
    int none = 0;
    (void)gFault.compare_exchange_strong(none, error != 0 ? error : EIO);
}

enum class Wait { Ready, TimedOut, Cancelled, Failed };

// Waits until `fd` is ready for `events`, the deadline passes or the cancel is set.
// A hang-up or error of the port is noted as its fault.
Wait WaitFor(int fd, short events, Clock::time_point deadline) {
    const int wake = WakeDescriptor();
    for (;;) {
        if (gCancel.load()) {
            return Wait::Cancelled;
        }
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        const Clock::duration left = std::max(deadline - Clock::now(), Clock::duration::zero());
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                         static_cast<long>(nanoseconds % 1000000000)};
        if (gTrace != nullptr && gTrace->Pending()) {
            // The trace file is brought up to date before the thread waits, so that
            // it shows everything up to a hang; not between bytes already there.
            timespec now{0, 0};
            if (ppoll(fds, wake >= 0 ? 2 : 1, &now, nullptr) == 0) {
                gTrace->Flush();
            }
        }
        const int ready = ppoll(fds, wake >= 0 ? 2 : 1, &timeout, nullptr);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            NoteFault(errno);
            return Wait::Failed;
        }
        if (ready == 0) {
            return Wait::TimedOut;
        }
        if (fds[1].revents != 0) {
            if (gCancel.load()) {
                return Wait::Cancelled;
            }
            ClearWake();  // left from a cancel already cleared
        }
        if ((fds[0].revents & events) != 0) {
            return Wait::Ready;
        }
        if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            NoteFault(EIO);
            return Wait::Failed;
        }
    }
}

// One byte, by `deadline`.
bool ReceiveByteBy(uint8_t *byte, Clock::time_point deadline) {
    const int fd = LinkState.handle;
    if (fd < 0 || gCancel.load() || gFault.load() != 0) {
        return false;
    }
    for (;;) {
        if (WaitFor(fd, POLLIN, deadline) != Wait::Ready) {
            return false;
        }
        const ssize_t got = read(fd, byte, 1);
        if (got == 1) {
            ++gTraffic.received;
            if (gTrace != nullptr) {
                gTrace->Add(LineTrace::Direction::FromRegister, byte, 1);
            }
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Readable yet nothing to read is the end of the line: a hang-up.
        NoteFault(got < 0 ? errno : EIO);
        return false;
    }
}

// Reads and drops input until none has come for `quiet` (counted from `from` at
// first), at most until `limit`.
void DropInput(Clock::duration quiet, Clock::time_point from, Clock::time_point limit) {
    const int fd = LinkState.handle;
    if (fd < 0 || gCancel.load() || gFault.load() != 0) {
        return;
    }
    for (;;) {
        const Clock::time_point deadline = std::min(std::max(Clock::now(), from) + quiet, limit);
        if (WaitFor(fd, POLLIN, deadline) != Wait::Ready) {
            return;
        }
        uint8_t sink[64];
        const ssize_t got = read(fd, sink, sizeof sink);
        if (got > 0) {
            gTraffic.received += static_cast<uint64_t>(got);
            if (gTrace != nullptr) {
                gTrace->Add(LineTrace::Direction::FromRegister, sink,
                            static_cast<std::size_t>(got));
            }
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            NoteFault(got < 0 ? errno : EIO);
            return;
        }
    }
}

// Writes without blocking, waiting for room in the output queue up to `deadline`.
bool WriteBy(int fd, const uint8_t *bytes, std::size_t count, Clock::time_point deadline) {
    while (count > 0) {
        const Clock::time_point handedFrom = Clock::now();
        const ssize_t written = write(fd, bytes, count);
        if (written > 0) {
            const auto done = static_cast<std::size_t>(written);
            NoteSent(handedFrom, done);
            gTraffic.sent += done;
            if (gTrace != nullptr) {
                gTrace->Add(LineTrace::Direction::ToRegister, bytes, done);
            }
            bytes += done;
            count -= done;
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            NoteFault(errno);
            return false;
        }
        // The output queue is full: wait for room.
        if (WaitFor(fd, POLLOUT, deadline) != Wait::Ready) {
            return false;
        }
    }
    return true;
}

// Runs `transfer` with the port in non-blocking mode, so that no write waits beyond
// its deadline; the port is blocking again afterwards, as its reads expect.
template <typename Transfer>
bool NonBlocking(int fd, Transfer transfer) {
    const int flags = fcntl(fd, F_GETFL);
    const bool changed = flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
    const bool done = transfer();
    if (changed) {
        (void)fcntl(fd, F_SETFL, flags);
    }
    return done;
}

}  // namespace

void ChannelOpened(int32_t speed) {
    gSpeed = speed;
    gLineIdle = Clock::time_point{};
    gFault.store(0);
    gTrace = nullptr;
    gTraceFile.reset();
    const char *path = std::getenv("VEDLAPRG_TRACE");
    if (path != nullptr && *path != '\0') {
        const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            gTraceFile = std::make_unique<TraceFile>(fd);
            gTrace = &gTraceFile->trace;
        }
    }
}

void ChannelClosing() {
    gTrace = nullptr;
    gTraceFile.reset();
}

LinkTraffic Traffic() {
    return gTraffic;
}

void SetLinkCancel(bool cancel) {
    gCancel.store(cancel);
    if (cancel) {
        const uint64_t one = 1;
        (void)!write(WakeDescriptor(), &one, sizeof one);
    } else {
        ClearWake();
    }
}

bool LinkCancelled() {
    return gCancel.load();
}

int LinkFault() {
    return gFault.load();
}

bool SendBytes(const uint8_t *bytes, std::size_t count) {
    const int fd = LinkState.handle;
    if (fd < 0 || gCancel.load() || gFault.load() != 0) {
        return false;
    }
    // What is queued ahead of these bytes has to leave first.
    const Clock::time_point deadline =
        WaitStart() + LineTime(count) + std::chrono::milliseconds(kWriteMarginMs);
    return NonBlocking(fd, [&] { return WriteBy(fd, bytes, count, deadline); });
}

bool SendFill(std::size_t count) {
    static constexpr uint8_t kRun[16] = {kFill, kFill, kFill, kFill, kFill, kFill, kFill, kFill,
                                         kFill, kFill, kFill, kFill, kFill, kFill, kFill, kFill};
    while (count > 0) {
        const std::size_t part = std::min(count, sizeof kRun);
        if (!SendBytes(kRun, part)) {
            return false;
        }
        count -= part;
    }
    return true;
}

bool SendRelease(std::size_t before, std::size_t after) {
    static constexpr uint8_t kPair[2] = {kDc3, kDc3};
    return SendFill(before) && SendBytes(kPair, sizeof kPair) && SendFill(after);
}

bool SendLineRelease() {
    return SendRelease(8, 8);
}

bool SendPriorityByte(uint8_t byte) {
    const int fd = LinkState.handle;
    if (fd < 0 || gCancel.load() || gFault.load() != 0) {
        return false;
    }
    const Clock::time_point deadline =
        WaitStart() + LineTime(1) + std::chrono::milliseconds(kWriteMarginMs);
    return NonBlocking(fd, [&] {
        for (int attempt = 0; attempt < kPriorityByteTries; ++attempt) {
            const Clock::time_point handedFrom = Clock::now();
            const ssize_t written = write(fd, &byte, 1);
            if (written == 1) {
                NoteSent(handedFrom, 1);
                ++gTraffic.sent;
                if (gTrace != nullptr) {
                    gTrace->Add(LineTrace::Direction::ToRegister, &byte, 1);
                }
                return true;
            }
            if (written < 0 && errno != EINTR && errno != EAGAIN) {
                NoteFault(errno);
                return false;
            }
            if (written < 0 && errno == EAGAIN && WaitFor(fd, POLLOUT, deadline) != Wait::Ready) {
                return false;
            }
        }
        return false;
    });
}

bool ReceiveByte(uint8_t *byte) {
    return ReceiveByteBy(byte, WaitStart() + kByteWait);
}

std::chrono::steady_clock::duration LineTime(std::size_t count) {
    const auto speed = static_cast<uint64_t>(gSpeed > 0 ? gSpeed : 9600);
    return std::chrono::microseconds(count * kBitsPerByte * 1000000U / speed);
}

std::chrono::steady_clock::time_point LineIdleAt() {
    return gLineIdle;
}

void DiscardInput() {
    const Clock::time_point now = Clock::now();
    DropInput(Clock::duration::zero(), now, now);
}

void SettleInput() {
    const Clock::duration quiet =
        std::max<Clock::duration>(std::chrono::milliseconds(kSettleQuietMs), LineTime(3));
    // The register may still be taking what was sent last, and answer after it.
    const Clock::time_point start = WaitStart();
    DropInput(quiet, start, start + std::chrono::milliseconds(kSettleLimitMs));
}

LineRead ReceiveLine(uint8_t *buffer, std::size_t size, bool keepFill, std::size_t *length) {
    const Clock::time_point start = WaitStart();
    const Clock::time_point limit =
        start + std::chrono::milliseconds(kLineLimitMs) + LineTime(size);
    Clock::time_point lastUseful = start;  // the last byte other than fill
    bool fillSince = false;
    std::size_t count = 0;
    for (;;) {
        uint8_t byte = 0;
        if (!ReceiveByteBy(&byte, std::min(lastUseful + kByteWait, limit))) {
            *length = count;
            return fillSince || Clock::now() >= limit ? LineRead::Overdue : LineRead::Missing;
        }
        if (byte == kFill) {
            fillSince = true;
            if (keepFill && count < size) {
                buffer[count] = byte;
            }
            continue;
        }
        lastUseful = Clock::now();
        fillSince = false;
        if (byte == kCr) {
            buffer[count] = kCr;
            *length = count;
            return LineRead::Complete;
        }
        if (count + 1 >= size) {
            *length = count;
            return LineRead::TooLong;
        }
        buffer[count++] = byte;
    }
}

}  // namespace vedla
