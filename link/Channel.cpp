// The byte channel on a link's open port: sending with a deadline, receiving with
// the 300 ms time-out, both woken at once by the link's cancel; port faults; the
// line trace.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "link/Link.h"
#include "link/Trace.h"
#include "link/Transport.h"

namespace vedla {
namespace {

using Clock = std::chrono::steady_clock;

// How many reads of what a closed connection left unread are taken at most.
constexpr int kLeftoverReads = 16;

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

void Link::ClearWake() {
    uint64_t count = 0;
    (void)!read(wake_, &count, sizeof count);
}

// Notes `count` bytes handed to the port from `handedFrom` on: they start once
// everything before them has left, and the line is busy for their 11 bits each; no
// earlier than the hand-over ended.
void Link::NoteSent(Clock::time_point handedFrom, std::size_t count) {
    const Clock::time_point start = std::max(lineIdle_, handedFrom);
    lineIdle_ = std::max(start + LineTime(count), Clock::now());
}

// The moment a wait that follows the bytes sent so far begins.
Link::Clock::time_point Link::WaitStart() const {
    return std::max(Clock::now(), lineIdle_);
}

void Link::NoteFault(int error) {
    int none = 0;
    if (fault_.compare_exchange_strong(none, error != 0 ? error : EIO) && state_.handle >= 0) {
        // A server that closed may have said why first: a write that met the closed
        // connection leaves those words unread.
        Transport &port = Port();
        uint8_t bytes[256];
        for (int reads = 0; reads < kLeftoverReads; ++reads) {
            const ssize_t kept = port.ReadLeftover(bytes, sizeof bytes);
            if (kept < 0) {
                break;
            }
            Heard(bytes, static_cast<std::size_t>(kept));
        }
    }
}

// Whether a transfer may begin: a port open, no cancel, no fault.
bool Link::Usable() const {
    return state_.handle >= 0 && !cancel_.load() && fault_.load() == 0;
}

void Link::Traced(bool toRegister, const uint8_t *bytes, std::size_t count) {
    if (trace_ != nullptr) {
        trace_->Add(
            toRegister ? LineTrace::Direction::ToRegister : LineTrace::Direction::FromRegister,
            bytes, count);
    }
}

// Waits until `fd` is ready for `events`, the deadline passes or the cancel is set.
// A hang-up or error of the port is noted as its fault.
Link::Wait Link::WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        if (cancel_.load()) {
            return Wait::Cancelled;
        }
        pollfd fds[2] = {{fd, events, 0}, {wake_, POLLIN, 0}};
        const nfds_t count = wake_ >= 0 ? 2 : 1;
        const Clock::duration left = std::max(deadline - Clock::now(), Clock::duration::zero());
        const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        timespec timeout{static_cast<time_t>(nanoseconds / 1000000000),
                         static_cast<long>(nanoseconds % 1000000000)};
        if (trace_ != nullptr && trace_->Pending()) {
            // The trace file is brought up to date before the thread waits, so that
            // it shows everything up to a hang; not between bytes already there.
            timespec now{0, 0};
            if (ppoll(fds, count, &now, nullptr) == 0) {
                trace_->Flush();
            }
        }
        const int ready = ppoll(fds, count, &timeout, nullptr);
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
            if (cancel_.load()) {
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
bool Link::ReceiveByteBy(uint8_t *byte, Clock::time_point deadline) {
    if (!Usable()) {
        return false;
    }
    const int fd = state_.handle;
    for (;;) {
        if (WaitFor(fd, POLLIN, deadline) != Wait::Ready) {
            return false;
        }
        const ssize_t got = Port().Read(byte, 1);
        if (got == 1) {
            ++traffic_.received;
            Traced(false, byte, 1);
            Heard(byte, 1);
            return true;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
            // A server that sends nothing but Telnet commands keeps the port
            // readable: the deadline holds all the same.
            if (Clock::now() >= deadline) {
                return false;
            }
            continue;
        }
        // Readable yet nothing to read is the end of the line: a hang-up, or the
        // server closing the connection.
        NoteFault(got < 0 ? errno : Port().EndOfInputError());
        return false;
    }
}

// Reads and drops input until none has come for `quiet` (counted from `from` at
// first), at most until `limit`.
void Link::DropInput(Clock::duration quiet, Clock::time_point from, Clock::time_point limit) {
    if (!Usable()) {
        return;
    }
    const int fd = state_.handle;
    for (;;) {
        const Clock::time_point deadline = std::min(std::max(Clock::now(), from) + quiet, limit);
        if (WaitFor(fd, POLLIN, deadline) != Wait::Ready) {
            return;
        }
        uint8_t sink[64];
        const ssize_t got = Port().Read(sink, sizeof sink);
        if (got > 0) {
            traffic_.received += static_cast<uint64_t>(got);
            Traced(false, sink, static_cast<std::size_t>(got));
            Heard(sink, static_cast<std::size_t>(got));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            NoteFault(got < 0 ? errno : Port().EndOfInputError());
            return;
        }
        // Input that never stops (noise, a server's flood) ends at the limit.
        if (Clock::now() >= limit) {
            return;
        }
    }
}

void Link::Heard(const uint8_t *bytes, std::size_t count) {
    if (transport_ == nullptr || !transport_->KeepsServerWords()) {
        return;
    }
    heard_.append(reinterpret_cast<const char *>(bytes), count);
    if (heard_.size() > 2 * kServerWordsSize) {
        heard_.erase(0, heard_.size() - kServerWordsSize);
    }
}

std::string Link::ServerWords() const {
    return fault_.load() != 0 ? LastWords() : std::string();
}

std::string Link::LastWords() const {
    // The last line that holds anything, if it is plain text through and through.
    std::string_view heard = heard_;
    while (!heard.empty() && (heard.back() == '\r' || heard.back() == '\n')) {
        heard.remove_suffix(1);
    }
    const std::size_t start = heard.find_last_of("\r\n");
    std::string_view line = start == std::string_view::npos ? heard : heard.substr(start + 1);
    if (line.size() >= kServerWordsSize) {
        line = line.substr(line.size() - (kServerWordsSize - 1));
    }
    for (char c : line) {
        if (c < 0x20 || c > 0x7E) {
            return {};
        }
    }
    const std::size_t first = line.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(line.substr(first));
}

// Writes without blocking, waiting for room in the output queue up to `deadline`.
bool Link::WriteBy(const uint8_t *bytes, std::size_t count, Clock::time_point deadline,
                   int maxWrites) {
    Transport &port = Port();
    std::vector<uint8_t> encoded;
    const bool differs = port.Encode(bytes, count, &encoded);
    const uint8_t *wire = differs ? encoded.data() : bytes;
    const std::size_t wireSize = differs ? encoded.size() : count;
    std::size_t noted = 0;    // data bytes counted as sent
    std::size_t notedTo = 0;  // the wire bytes they took
    auto took = [&](Clock::time_point handedFrom, std::size_t put) {
        const std::size_t from = noted;
        while (noted < count && notedTo + port.WireSize(bytes[noted]) <= put) {
            notedTo += port.WireSize(bytes[noted]);
            ++noted;
        }
        if (noted > from) {
            NoteSent(handedFrom, noted - from);
            traffic_.sent += noted - from;
            Traced(true, bytes + from, noted - from);
        }
    };
    // The output queue is full: wait for room.
    auto room = [&] { return WaitFor(port.Fd(), POLLOUT, deadline) == Wait::Ready; };
    const HandOverEnd end = HandOver(port, wire, wireSize, maxWrites, took, room);
    if (end == HandOverEnd::Failed) {
        NoteFault(errno);
    }
    return end == HandOverEnd::Done;
}

void Link::ChannelOpened(int32_t speed) {
    speed_ = speed;
    lineIdle_ = Clock::time_point{};
    fault_.store(0);
    heard_.clear();
    ChannelClosing();
    if (!tracePath_.empty()) {
        const int fd = open(tracePath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            traceFd_ = fd;
            trace_ = std::make_unique<LineTrace>(fd);
        }
    }
}

void Link::ChannelClosing() {
    trace_.reset();  // writes what is pending
    if (traceFd_ >= 0) {
        close(traceFd_);
        traceFd_ = -1;
    }
}

void Link::SetTrace(std::string path) {
    tracePath_ = std::move(path);
}

void Link::SetLinkCancel(bool cancel) {
    cancel_.store(cancel);
    if (cancel) {
        const uint64_t one = 1;
        (void)!write(wake_, &one, sizeof one);
    } else {
        ClearWake();
    }
}

bool Link::SendBytes(const uint8_t *bytes, std::size_t count) {
    if (!Usable()) {
        return false;
    }
    const int fd = state_.handle;
    // What is queued ahead of these bytes has to leave first.
    const Clock::time_point deadline =
        WaitStart() + LineTime(count) + std::chrono::milliseconds(kWriteMarginMs);
    return NonBlocking(fd, [&] { return WriteBy(bytes, count, deadline, 0); });
}

bool Link::SendFill(std::size_t count) {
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

bool Link::SendRelease(std::size_t before, std::size_t after) {
    static constexpr uint8_t kPair[2] = {kDc3, kDc3};
    return SendFill(before) && SendBytes(kPair, sizeof kPair) && SendFill(after);
}

bool Link::SendLineRelease() {
    return SendRelease(8, 8);
}

bool Link::SendPriorityByte(uint8_t byte) {
    if (!Usable()) {
        return false;
    }
    const int fd = state_.handle;
    const Clock::time_point deadline =
        WaitStart() + LineTime(1) + std::chrono::milliseconds(kWriteMarginMs);
    const int writes = Port().PriorityByteWrites();
    return NonBlocking(fd, [&] { return WriteBy(&byte, 1, deadline, writes); });
}

bool Link::ReceiveByte(uint8_t *byte) {
    return ReceiveByteBy(byte, WaitStart() + kByteWait);
}

std::chrono::steady_clock::duration Link::LineTime(std::size_t count) const {
    const auto speed = static_cast<uint64_t>(speed_ > 0 ? speed_ : kSpeedBeforeOpen);
    return std::chrono::microseconds(count * kBitsPerByte * 1000000U / speed);
}

void Link::DiscardInput() {
    const Clock::time_point now = Clock::now();
    // What is there now; a flood is cut off after a byte's wait.
    DropInput(Clock::duration::zero(), now, now + kByteWait);
}

void Link::SettleInput() {
    const Clock::duration quiet =
        std::max<Clock::duration>(std::chrono::milliseconds(kSettleQuietMs), LineTime(3));
    // The register may still be taking what was sent last, and answer after it.
    const Clock::time_point start = WaitStart();
    DropInput(quiet, start, start + std::chrono::milliseconds(kSettleLimitMs));
}

LineRead Link::ReceiveLine(uint8_t *buffer, std::size_t size, bool keepFill, std::size_t *length) {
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
            if (Clock::now() >= limit) {
                *length = count;
                return LineRead::Overdue;  // fill that never ends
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
