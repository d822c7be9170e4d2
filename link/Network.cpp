// Network ports: a serial server's line reached over TCP, raw (socket://) or through
// Telnet with COM-PORT-OPTION (rfc2217://).
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "link/Ascii.h"
#include "link/Link.h"
#include "link/Transport.h"

namespace vedla {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kSocketScheme = "socket://";
constexpr std::string_view kTelnetScheme = "rfc2217://";

}  // namespace

// Only the prefix is looked at, so a scheme followed by a malformed address still counts as a
// network port. OpenPortPath then sends it to OpenNetwork, where it fails as an address instead of
// being opened as a device file.
bool IsNetworkPortName(std::string_view path) {
    return StartsWithIgnoringCase(path, kSocketScheme) ||
           StartsWithIgnoringCase(path, kTelnetScheme);
}

bool ParseNetworkPort(std::string_view path, NetworkPort *out) {
    NetworkPort port;
    if (StartsWithIgnoringCase(path, kSocketScheme)) {
        path.remove_prefix(kSocketScheme.size());
    } else if (StartsWithIgnoringCase(path, kTelnetScheme)) {
        path.remove_prefix(kTelnetScheme.size());
        port.telnet = true;
    } else {
        return false;
    }
    std::string_view service;
    // An IPv6 address holds colons of its own, so brackets mark where the host ends.
    if (path.starts_with('[')) {
        const std::size_t close = path.find(']');
        // The bracket must be followed directly by a colon: "[::1]" and "[::1]4001" are both
        // refused.
        if (close == std::string_view::npos || close + 1 >= path.size() || path[close + 1] != ':') {
            return false;
        }
        port.host = std::string(path.substr(1, close - 1));
        service = path.substr(close + 2);
    } else {
        // Without brackets only one colon may appear. "::1:4001" is refused, as its host and port
        // cannot be told apart.
        const std::size_t colon = path.rfind(':');
        if (colon == std::string_view::npos ||
            path.substr(0, colon).find(':') != std::string_view::npos) {
            return false;
        }
        port.host = std::string(path.substr(0, colon));
        service = path.substr(colon + 1);
    }
    // At most five digits keep the number below 100000, so the sum further down cannot overflow.
    if (port.host.empty() || service.empty() || service.size() > 5) {
        return false;
    }
    uint32_t number = 0;
    for (char c : service) {
        if (c < '0' || c > '9') {
            return false;
        }
        number = number * 10 + static_cast<uint32_t>(c - '0');
    }
    // Five digits can still exceed a TCP port: "70000" ends here, and so does "0".
    if (number < 1 || number > 65535) {
        return false;
    }
    port.service = std::string(service);
    *out = std::move(port);
    return true;
}

// A connected, non-blocking TCP socket to `address`, or -1 with errno and the
// failing step in *step. Every address the name gives is tried in turn.
int Link::Connect(const NetworkPort &address, Clock::time_point deadline, PortStep *step) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The service is digits by now, so no service name needs to be looked up.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(address.host.c_str(), address.service.c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        *step = PortStep::Getaddrinfo;
        // getaddrinfo reports through its own return codes, so errno is given one fixed value for
        // the caller.
        errno = EHOSTUNREACH;
        return -1;
    }
    *step = PortStep::Connect;
    // Keeps the latest failure apart from errno, which close and freeaddrinfo may change before it
    // is reported.
    int error = ECONNREFUSED;
    int fd = -1;
    // The loop ends at the first address that connects. All addresses share the one deadline; it
    // does not start afresh for each.
    for (addrinfo *at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            error = errno;
            *step = PortStep::Socket;
            continue;
        }
        *step = PortStep::Connect;
        if (connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                // A non-blocking connect that has ended makes the socket writable whether it
                // worked or not. SO_ERROR tells which: it sets error to 0 on success, and
                // otherwise to the reason, such as ECONNREFUSED.
                const Wait wait = WaitFor(fd, POLLOUT, deadline);
                socklen_t size = sizeof error;
                if (wait == Wait::Ready &&
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                    error = errno;
                } else if (wait == Wait::TimedOut) {
                    error = ETIMEDOUT;
                } else if (wait == Wait::Cancelled) {
                    error = ECANCELED;
                } else if (wait == Wait::Failed) {
                    error = EIO;
                }
            }
            // With fd back at -1 the loop goes on to the next address; a connected fd is left open
            // and ends it.
            if (error != 0) {
                close(fd);
                fd = -1;
            }
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    // Every byte of the line goes out as it is written, not gathered for later.
    const int one = 1;
    (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

// Two rounds under one deadline: agree on COM-PORT-OPTION, then ask for the line settings and wait
// until they are confirmed. On false errno holds the reason, and the socket stays open for the
// caller to close.
bool Link::NegotiateTelnet(Rfc2217Port &port, int32_t speed, Clock::time_point deadline) {
    Telnet &telnet = port.Protocol();
    // Reads and answers the server until done() holds. The condition is tested before each wait,
    // because one read may already have brought everything awaited.
    auto until = [&](auto done) {
        while (!done()) {
            // A refusal is final, so it ends the wait at once instead of running to the deadline.
            if (telnet.ComPortRefused()) {
                errno = EPROTONOSUPPORT;
                return false;
            }
            const Wait wait = WaitFor(port.Fd(), POLLIN, deadline);
            if (wait != Wait::Ready) {
                errno = wait == Wait::TimedOut    ? ETIMEDOUT
                        : wait == Wait::Cancelled ? ECANCELED
                                                  : ECONNRESET;
                return false;
            }
            uint8_t bytes[256];
            const ssize_t got = read(port.Fd(), bytes, sizeof bytes);
            // An end of stream gives no errno, so it is reported as a reset. EINTR and EAGAIN only
            // lead to another wait.
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                errno = got == 0 ? ECONNRESET : errno;
                return false;
            }
            if (got > 0) {
                // Nothing is asked of the register yet: data now is noise, or the
                // server's words before it closes.
                Heard(bytes, telnet.TakeAll(bytes, static_cast<std::size_t>(got)));
                port.SendAnswers();
            }
            // A server that keeps talking without agreeing ends at the deadline too.
            if (Clock::now() >= deadline && !done()) {
                errno = ETIMEDOUT;
                return false;
            }
        }
        return true;
    };
    if (!port.WriteCommands(telnet.Greeting(), deadline) ||
        !until([&] { return telnet.ComPortAgreed(); })) {
        return false;
    }
    // The settings are asked for only after the server has agreed to the option that carries them.
    if (!port.WriteCommands(telnet.AskLineSettings(static_cast<uint32_t>(speed)), deadline) ||
        !until([&] { return telnet.LineSettingsConfirmed(); })) {
        return false;
    }
    if (!telnet.ConfirmedAsAsked()) {
        // The server's UART would run otherwise than the register: nothing would
        // answer, and only this names why.
        errno = EPROTO;
        return false;
    }
    return true;
}

int32_t Link::OpenNetwork(const char *path, int32_t speed) {
    DropLeftoverHandle();
    NetworkPort address;
    if (!ParseNetworkPort(path, &address)) {
        return NotOpened(kOpenNoPort, path, PortStep::Address, EINVAL, kInvalidHandle);
    }
    // One time limit covers both the connecting and the Telnet negotiation.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    PortStep step = PortStep::None;
    const int fd = Connect(address, deadline, &step);
    if (fd < 0) {
        return NotOpened(kOpenNoPort, path, step, errno, kInvalidHandle);
    }
    // Emptied before the negotiation, which records the data the server sends.
    heard_.clear();
    if (!address.telnet) {
        transport_ = std::make_unique<TcpPort>(fd);
    } else {
        auto telnet = std::make_unique<Rfc2217Port>(fd);
        // The reference stays good after the move: the object itself does not move, only its
        // ownership passes to transport_.
        Rfc2217Port &port = *telnet;
        transport_ = std::move(telnet);  // what the server says is kept from now on
        if (!NegotiateTelnet(port, speed, deadline)) {
            // Saved first, as close may overwrite errno.
            const int error = errno;
            close(fd);
            // The text is put together before NotOpened, which resets transport_ and so destroys
            // the port it is read from. It is copied into portError_ afterwards, because Report
            // empties that field.
            std::string said;
            if (error == EPROTO) {
                said = "the server confirmed ";
                said += port.Protocol().ConfirmedText();
                said += ", not ";
                said += port.Protocol().AskedText();
            } else {
                said = LastWords();
            }
            const int32_t result =
                NotOpened(kOpenRefused, path, PortStep::Rfc2217, error, kNullHandle);
            said.copy(portError_.said, sizeof portError_.said - 1);
            return result;
        }
    }
    // Must be set before Opened: Port() compares this handle with the transport's, and on a
    // difference would put a SerialPort in its place.
    state_.handle = fd;
    return Opened(kPathPort, speed, path);
}

}  // namespace vedla
