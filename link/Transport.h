// What carries a link's bytes: a serial device (termios), a raw TCP connection to a
// serial server (socket://) or a Telnet connection that speaks RFC 2217
// (rfc2217://). The link chooses one when its port opens and goes through it for
// every transfer; what one of them does differently from the others is said here
// and done in its own file (SerialPort.cpp, NetworkPort.cpp), nowhere else.
//
// A transport owns the descriptor of the open port (the link's State().handle) from
// the open until Close(). The link does the waiting (poll with its cancel), the
// deadlines, the line time, the trace and the counters; a transport only moves bytes.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "link/Link.h"
#include "link/Telnet.h"

struct termios;

namespace vedla {

// The protocol's read time-out: a byte that has not come this long after the read
// began is missing. A serial device is set to give up its reads after it too (VTIME,
// in tenths of a second).
inline constexpr auto kByteWait = std::chrono::milliseconds(300);
static_assert(kByteWait.count() % 100 == 0 && kByteWait.count() / 100 <= 255);

class Transport {
  public:
    explicit Transport(int fd) : fd_(fd) {}
    virtual ~Transport() = default;
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    // The descriptor the link polls.
    int Fd() const { return fd_; }

    // Reads up to `count` data bytes; as read(): 0 at the end of input, -1 with
    // errno. A read that brought no data byte (only a server's commands) fails with
    // EAGAIN.
    virtual ssize_t Read(uint8_t *bytes, std::size_t count) = 0;
    // Hands `count` bytes as they go on the connection (Encode) to the port; as
    // write(): how many it took, or -1 with errno.
    virtual ssize_t Write(const uint8_t *wire, std::size_t count) = 0;
    // The data bytes as they go on the connection into *out; false when they go as
    // they are (no copy made).
    virtual bool Encode(const uint8_t *bytes, std::size_t count, std::vector<uint8_t> *out) const;
    // The bytes one data byte takes on the connection.
    virtual std::size_t WireSize(uint8_t byte) const;

    // Asks the port for a modem line change; failures are ignored: pseudo-terminals
    // and some adapters have no modem lines, a raw connection has none at all.
    virtual void ChangeModemLine(ModemLine change) = 0;
    // Waits until the output queue the system can see has gone out (before DTR
    // falls at close); what lies beyond it is counted by the line time alone.
    virtual void Drain() {}
    // Ends the port and closes the descriptor: the device's settings found at open
    // come back. The result of close().
    virtual bool Close() = 0;

    // The errno that the end of input stands for: the port hung up, or the server
    // closed the connection.
    virtual int EndOfInputError() const = 0;
    // Whether what the port receives may hold a server's words of its own (see
    // Link::ServerWords); a serial device carries the register's bytes only.
    virtual bool KeepsServerWords() const { return false; }
    // After a fault: data bytes still waiting unread (a server's last words before
    // it closed), without waiting; how many, or -1 when none are left.
    virtual ssize_t ReadLeftover(uint8_t *bytes, std::size_t count);
    // How many writes a priority byte is offered to the port in: a serial driver may
    // refuse it; 0 where there is no queue to jump and the byte goes as any other,
    // as many writes as its deadline allows.
    virtual int PriorityByteWrites() const { return 0; }

  private:
    int fd_;
};

// How HandOver ended.
enum class HandOverEnd {
    Done,     // every byte taken
    Failed,   // a write failed; errno tells why
    NoRoom,   // the queue stayed full: `room` said to give up
    NoTries,  // `maxWrites` writes did not take them all
};

// Hands `count` bytes to `port`, retrying short and interrupted writes; `took(from,
// put)` hears of every write that took some (`from`: when that write began, `put`:
// how many of the bytes are taken so far); when the queue is full `room()` waits for
// room and says whether to go on. At most `maxWrites` writes, 0: no limit.
template <typename Took, typename Room>
HandOverEnd HandOver(Transport &port, const uint8_t *bytes, std::size_t count, int maxWrites,
                     Took took, Room room) {
    std::size_t put = 0;
    for (int writes = 0; put < count; ++writes) {
        if (maxWrites > 0 && writes == maxWrites) {
            return HandOverEnd::NoTries;
        }
        const auto from = std::chrono::steady_clock::now();
        const ssize_t written = port.Write(bytes + put, count - put);
        if (written > 0) {
            put += static_cast<std::size_t>(written);
            took(from, put);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            return HandOverEnd::Failed;
        }
        if (!room()) {
            return HandOverEnd::NoRoom;
        }
    }
    return HandOverEnd::Done;
}

// SerialPort.cpp: whether a serial device can run at `speed` bit/s (the speeds a
// mode text may name).
bool SerialSpeedKnown(uint32_t speed);

// SerialPort.cpp: a serial device.
class SerialPort final : public Transport {
  public:
    // Opens the device at `path` for the exclusive use of this program; -1 with
    // errno, and *step the step that failed, when it cannot be had.
    static int OpenDevice(const char *path, PortStep *step);
    explicit SerialPort(int fd);
    ~SerialPort() override;

    // Sets the line as `settings` says and keeps what it was for Close(). The step
    // that failed (errno tells why), or PortStep::None.
    PortStep Apply(const LineSettings &settings);

    ssize_t Read(uint8_t *bytes, std::size_t count) override;
    ssize_t Write(const uint8_t *wire, std::size_t count) override;
    void ChangeModemLine(ModemLine change) override;
    void Drain() override;
    bool Close() override;
    int EndOfInputError() const override { return EIO; }
    int PriorityByteWrites() const override { return kPriorityByteTries; }

  private:
    // The device's settings found at open, put back at close; null when none are kept.
    std::unique_ptr<termios> saved_;
};

// NetworkPort.cpp: a TCP connection to a serial server, as it is (socket://).
class TcpPort : public Transport {
  public:
    using Transport::Transport;

    ssize_t Read(uint8_t *bytes, std::size_t count) override;
    ssize_t Write(const uint8_t *wire, std::size_t count) override;
    void ChangeModemLine(ModemLine) override {}
    bool Close() override;
    int EndOfInputError() const override { return ECONNRESET; }
    bool KeepsServerWords() const override { return true; }
    ssize_t ReadLeftover(uint8_t *bytes, std::size_t count) override;
};

// NetworkPort.cpp: a Telnet connection that speaks COM-PORT-OPTION (rfc2217://):
// data bytes 0xFF doubled on the connection, the server's commands answered and
// never passed on as data, the modem lines the server's own.
class Rfc2217Port final : public TcpPort {
  public:
    using TcpPort::TcpPort;

    Telnet &Protocol() { return telnet_; }
    // Sends the answers the Telnet side has collected, within kWriteMarginMs.
    void SendAnswers();
    // Writes all of `bytes` (Telnet commands, not line data) by `deadline`; false
    // with errno (ETIMEDOUT: no room by then) when they did not all go.
    bool WriteCommands(const std::vector<uint8_t> &bytes,
                       std::chrono::steady_clock::time_point deadline);

    ssize_t Read(uint8_t *bytes, std::size_t count) override;
    bool Encode(const uint8_t *bytes, std::size_t count, std::vector<uint8_t> *out) const override;
    std::size_t WireSize(uint8_t byte) const override { return Telnet::WireSize(byte); }
    void ChangeModemLine(ModemLine change) override;
    ssize_t ReadLeftover(uint8_t *bytes, std::size_t count) override;

  private:
    Telnet telnet_;
};

}  // namespace vedla
