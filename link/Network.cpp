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

#include "link/Link.h"
#include "link/Telnet.h"

namespace vedla {
namespace {

using Clock = std::chrono::steady_clock;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

constexpr std::string_view kSocketScheme = "socket://";
constexpr std::string_view kTelnetScheme = "rfc2217://";

// Writes all of `bytes` to the non-blocking socket `fd` by `deadline`; for the
// Telnet negotiation, which is not line data.
bool WriteAll(int fd, const std::vector<uint8_t> &bytes, Clock::time_point deadline) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (written > 0) {
            done += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno != EAGAIN) {
            return false;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            errno = ETIMEDOUT;
            return false;
        }
        pollfd out{fd, POLLOUT, 0};
        (void)poll(&out, 1, static_cast<int>(left.count()));
    }
    return true;
}

}  // namespace

bool IsNetworkPortName(std::string_view path) {
    return StartsWithNoCase(path, kSocketScheme) || StartsWithNoCase(path, kTelnetScheme);
}

bool ParseNetworkPort(std::string_view path, NetworkPort *out) {
    NetworkPort port;
    if (StartsWithNoCase(path, kSocketScheme)) {
        path.remove_prefix(kSocketScheme.size());
    } else if (StartsWithNoCase(path, kTelnetScheme)) {
        path.remove_prefix(kTelnetScheme.size());
        port.telnet = true;
    } else {
        return false;
    }
    std::string_view service;
    if (path.starts_with('[')) {
        const std::size_t close = path.find(']');
        if (close == std::string_view::npos || close + 1 >= path.size() || path[close + 1] != ':') {
            return false;
        }
        port.host = std::string(path.substr(1, close - 1));
        service = path.substr(close + 2);
    } else {
        const std::size_t colon = path.rfind(':');
        if (colon == std::string_view::npos ||
            path.substr(0, colon).find(':') != std::string_view::npos) {
            return false;
        }
        port.host = std::string(path.substr(0, colon));
        service = path.substr(colon + 1);
    }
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
    if (number < 1 || number > 65535) {
        return false;
    }
    port.service = std::string(service);
    *out = std::move(port);
    return true;
}

// A connected, non-blocking TCP socket to `address`, or -1 with errno and the
// failing call in *call. Every address the name gives is tried in turn.
int Link::Connect(const NetworkPort &address, Clock::time_point deadline, const char **call) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (getaddrinfo(address.host.c_str(), address.service.c_str(), &hints, &found) != 0 ||
        found == nullptr) {
        *call = "getaddrinfo";
        errno = EHOSTUNREACH;
        return -1;
    }
    *call = "connect";
    int error = ECONNREFUSED;
    int fd = -1;
    for (addrinfo *at = found; at != nullptr && fd < 0; at = at->ai_next) {
        fd = socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            error = errno;
            *call = "socket";
            continue;
        }
        *call = "connect";
        if (connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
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

void Link::SendTelnetAnswers(int fd) {
    std::vector<uint8_t> &answers = telnet_->Answers();
    if (!answers.empty()) {
        (void)WriteAll(fd, answers, Clock::now() + std::chrono::milliseconds(kWriteMarginMs));
        answers.clear();
    }
}

// Agrees COM-PORT-OPTION with the server and has it confirm the line settings.
// Returns null when done; else "rfc2217" with errno set.
const char *Link::NegotiateTelnet(int fd, int32_t speed, Clock::time_point deadline) {
    auto until = [&](auto done) {
        while (!done()) {
            if (telnet_->ComPortRefused()) {
                errno = EPROTONOSUPPORT;
                return false;
            }
            const Wait wait = WaitFor(fd, POLLIN, deadline);
            if (wait != Wait::Ready) {
                errno = wait == Wait::TimedOut    ? ETIMEDOUT
                        : wait == Wait::Cancelled ? ECANCELED
                                                  : ECONNRESET;
                return false;
            }
            uint8_t bytes[256];
            const ssize_t got = read(fd, bytes, sizeof bytes);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                errno = got == 0 ? ECONNRESET : errno;
                return false;
            }
            if (got > 0) {
                // Nothing is asked of the register yet: data now is noise, or the
                // server's words before it closes.
                Heard(bytes, telnet_->TakeAll(bytes, static_cast<std::size_t>(got)));
                SendTelnetAnswers(fd);
            }
            // A server that keeps talking without agreeing ends at the deadline too.
            if (Clock::now() >= deadline && !done()) {
                errno = ETIMEDOUT;
                return false;
            }
        }
        return true;
    };
    if (!WriteAll(fd, telnet_->Greeting(), deadline) ||
        !until([&] { return telnet_->ComPortAgreed(); })) {
        return "rfc2217";
    }
    if (!WriteAll(fd, telnet_->AskLineSettings(static_cast<uint32_t>(speed)), deadline) ||
        !until([&] { return telnet_->LineSettingsConfirmed(); })) {
        return "rfc2217";
    }
    if (!telnet_->ConfirmedAsAsked()) {
        // The server's UART would run otherwise than the register: nothing would
        // answer, and only this names why.
        errno = EPROTO;
        return "rfc2217";
    }
    return nullptr;
}

int32_t Link::OpenNetwork(const char *path, int32_t speed) {
    DropLeftoverHandle();
    auto failed = [&](int32_t result, const char *call, int error) {
        state_.handle = kInvalidHandle;
        state_.status = -1;
        network_ = false;
        telnet_.reset();
        return Report(result, path, call, error);
    };
    NetworkPort address;
    if (!ParseNetworkPort(path, &address)) {
        return failed(kOpenNoPort, "address", EINVAL);
    }
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    const char *call = "";
    const int fd = Connect(address, deadline, &call);
    if (fd < 0) {
        return failed(kOpenNoPort, call, errno);
    }
    network_ = true;
    telnet_.reset();
    heard_.clear();
    if (address.telnet) {
        telnet_ = std::make_unique<Telnet>();
        if (NegotiateTelnet(fd, speed, deadline) != nullptr) {
            const int error = errno;
            close(fd);
            std::string said;
            if (error == EPROTO) {
                said = "the server confirmed " + telnet_->ConfirmedText() + ", not " +
                       telnet_->AskedText();
            } else {
                said = LastWords();
            }
            const int32_t result = failed(kOpenRefused, "rfc2217", error);
            said.copy(portError_.said, sizeof portError_.said - 1);
            state_.handle = kNullHandle;
            return result;
        }
    }
    state_.handle = fd;
    return Opened(fd, kPathPort, speed, path);
}

ssize_t Link::ReadPort(int fd, uint8_t *bytes, std::size_t count) {
    const ssize_t got = read(fd, bytes, count);
    if (got <= 0 || telnet_ == nullptr) {
        return got;
    }
    const std::size_t kept = telnet_->TakeAll(bytes, static_cast<std::size_t>(got));
    SendTelnetAnswers(fd);
    if (kept == 0) {
        errno = EAGAIN;
        return -1;
    }
    return static_cast<ssize_t>(kept);
}

}  // namespace vedla
