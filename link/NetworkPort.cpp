// A link's port on a TCP connection to a serial server: raw (socket://), or Telnet
// with COM-PORT-OPTION (rfc2217://).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "link/Transport.h"

namespace vedla {
namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

ssize_t TcpPort::Read(uint8_t *bytes, std::size_t count) {
    return read(Fd(), bytes, count);
}

ssize_t TcpPort::Write(const uint8_t *wire, std::size_t count) {
    return send(Fd(), wire, count, MSG_NOSIGNAL);
}

// Input left unread would make the close a reset, which may cost the server the last
// bytes sent (the release): it is read first, and the sending side ended before the
// close.
bool TcpPort::Close() {
    uint8_t sink[256];
    while (recv(Fd(), sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    (void)shutdown(Fd(), SHUT_WR);
    return close(Fd()) == 0;
}

ssize_t TcpPort::ReadLeftover(uint8_t *bytes, std::size_t count) {
    const ssize_t got = recv(Fd(), bytes, count, MSG_DONTWAIT);
    return got > 0 ? got : -1;
}

void Rfc2217Port::SendAnswers() {
    std::vector<uint8_t> &answers = telnet_.Answers();
    if (!answers.empty()) {
        (void)WriteCommands(answers, Clock::now() + std::chrono::milliseconds(kWriteMarginMs));
        answers.clear();
    }
}

bool Rfc2217Port::WriteCommands(const std::vector<uint8_t> &bytes, Clock::time_point deadline) {
    auto room = [&] {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd out{Fd(), POLLOUT, 0};
        (void)poll(&out, 1, static_cast<int>(left.count()));
        return true;
    };
    return HandOver(
               *this, bytes.data(), bytes.size(), 0, [](Clock::time_point, std::size_t) {}, room) ==
           HandOverEnd::Done;
}

// Only the data bytes are left; the server's commands are answered at once.
ssize_t Rfc2217Port::Read(uint8_t *bytes, std::size_t count) {
    const ssize_t got = TcpPort::Read(bytes, count);
    if (got <= 0) {
        return got;
    }
    const std::size_t kept = telnet_.TakeAll(bytes, static_cast<std::size_t>(got));
    SendAnswers();
    if (kept == 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(kept);
}

bool Rfc2217Port::Encode(const uint8_t *bytes, std::size_t count, std::vector<uint8_t> *out) const {
    Telnet::Escape(bytes, count, out);
    return true;
}

// The server is asked to change its own modem lines.
void Rfc2217Port::ChangeModemLine(ModemLine change) {
    const Telnet::Control control = change == ModemLine::RaiseDtr   ? Telnet::Control::DtrOn
                                    : change == ModemLine::LowerRts ? Telnet::Control::RtsOff
                                                                    : Telnet::Control::DtrOff;
    const std::vector<uint8_t> command = Telnet::ControlCommand(control);
    telnet_.Answers().insert(telnet_.Answers().end(), command.begin(), command.end());
    SendAnswers();
}

// The server's commands among them are taken, not answered: the connection is over.
ssize_t Rfc2217Port::ReadLeftover(uint8_t *bytes, std::size_t count) {
    const ssize_t got = TcpPort::ReadLeftover(bytes, count);
    if (got < 0) {
        return got;
    }
    return static_cast<ssize_t>(telnet_.TakeAll(bytes, static_cast<std::size_t>(got)));
}

}  // namespace vedla
