/*
 * Accepts one TCP connection on loopback and hands it to a caller's script on a background thread.
 * The static functions are steps for such scripts: they take the connection's descriptor and,
 * where they can wait, the stop flag. Waits for the peer are cut into polls of 20 ms so that a set
 * flag is soon noticed. The destructor sets that flag, joins the thread and then closes the
 * listener, so a script that ignores the flag holds the destructor up.
 */
#include "tests/link/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

#include "link/Telnet.h"

namespace vedla::test {
namespace {

constexpr uint8_t kIac = kTelnetIac;
constexpr uint8_t kComPort = kTelnetComPortOption;

}  // namespace

ScriptedServer::ScriptedServer(Script script) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        // The address stays empty and no thread starts. The destructor copes with both this state
        // and a listener opened before the failure.
        return;
    }
    address_ = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    thread_ = std::thread([this, script = std::move(script)] {
        pollfd waiting{listener_, POLLIN, 0};
        while (!stop_.load()) {
            // The timeout bounds how long the destructor waits when no client ever connects.
            if (poll(&waiting, 1, 20) == 1) {
                const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    script(fd, stop_);
                    close(fd);
                }
                // One connection is the whole life of the thread, even when accept4 fails.
                return;
            }
        }
    });
}

ScriptedServer::~ScriptedServer() {
    // The thread polls the listener, so the descriptor may be closed only after the join.
    stop_.store(true);
    if (thread_.joinable()) {
        thread_.join();
    }
    if (listener_ >= 0) {
        close(listener_);
    }
}

bool ScriptedServer::Send(int fd, const std::vector<uint8_t> &bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // The kernel may take part of the bytes, hence the loop. Without MSG_NOSIGNAL, a client
        // that has closed would end the test process with SIGPIPE.
        const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool ScriptedServer::Negotiate(int fd, const std::atomic<bool> &stop,
                               std::array<uint32_t, 4> confirmed) {
    if (!Send(fd, {kIac, kTelnetDo, kComPort})) {
        return false;
    }
    std::vector<uint8_t> heard;
    // Bit command - 1 is set once that setting is answered, so 0x0F means all four, in whatever
    // order they came; a repeated setting is answered again but counts once.
    unsigned answered = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (answered != 0x0F && !stop.load() && std::chrono::steady_clock::now() < until) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 20) != 1) {
            continue;
        }
        uint8_t bytes[256];
        const ssize_t got = read(fd, bytes, sizeof bytes);
        if (got <= 0) {
            return false;
        }
        // Bytes are gathered across reads because a command may arrive in pieces.
        heard.insert(heard.end(), bytes, bytes + got);
        // Each complete IAC SB 44 command value... IAC SE is answered.
        for (std::size_t at = 0; at + 4 < heard.size(); ++at) {
            if (heard[at] != kIac || heard[at + 1] != kTelnetSb || heard[at + 2] != kComPort) {
                continue;
            }
            std::size_t end = at + 4;
            while (end + 1 < heard.size() && !(heard[end] == kIac && heard[end + 1] == kTelnetSe)) {
                ++end;
            }
            // The command has begun but its IAC SE has not arrived, so it stays in the buffer for
            // the next read.
            if (end + 1 >= heard.size()) {
                break;
            }
            const uint8_t command = heard[at + 3];
            if (command >= 1 && command <= 4) {
                std::vector<uint8_t> value(heard.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                           heard.begin() + static_cast<std::ptrdiff_t>(end));
                // A nonzero entry replaces the client's value; otherwise the value goes back byte
                // for byte as received.
                if (const uint32_t given = confirmed[command - 1]; given != 0) {
                    value.clear();
                    // Speed takes four bytes, highest first: 38400 is 0x9600 and goes out as 00 00
                    // 96 00. The other settings start at shift 0 and take one byte.
                    for (int shift = command == 1 ? 24 : 0; shift >= 0; shift -= 8) {
                        value.push_back(static_cast<uint8_t>(given >> shift));
                    }
                }
                std::vector<uint8_t> reply{kIac, kTelnetSb, kComPort,
                                           static_cast<uint8_t>(command + kComPortServerOffset)};
                reply.insert(reply.end(), value.begin(), value.end());
                reply.push_back(kIac);
                reply.push_back(kTelnetSe);
                if (!Send(fd, reply)) {
                    return false;
                }
                answered |= 1U << (command - 1);
            }
            // Removes everything up to and including IAC SE, along with whatever stood before the
            // command, such as the client's option requests, which get no answer here.
            heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(end + 2));
            // The loop's ++at wraps this value to 0, the new start of the shortened buffer.
            at = static_cast<std::size_t>(-1);  // from the start again
        }
    }
    return answered == 0x0F;
}

void ScriptedServer::Says(int fd, const std::atomic<bool> &stop, const std::string &words) {
    uint8_t sink[256];
    pollfd readable{fd, POLLIN, 0};
    while (!stop.load() && poll(&readable, 1, 20) != 1) {
    }
    // Takes what has already arrived without blocking.
    while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    (void)Send(fd, std::vector<uint8_t>(words.begin(), words.end()));
    // The client sees the end of the stream after the words, while this side can still read.
    shutdown(fd, SHUT_WR);
    // Closing a socket that holds unread bytes can reset the connection and cost the client the
    // words, so reading goes on until the client ends.
    while (!stop.load()) {
        if (poll(&readable, 1, 20) == 1 && recv(fd, sink, sizeof sink, 0) <= 0) {
            return;
        }
    }
}

void ScriptedServer::FloodNops(int fd, const std::atomic<bool> &stop) {
    std::vector<uint8_t> flood;
    for (std::size_t i = 0; i < 256; ++i) {
        flood.push_back(kIac);
        flood.push_back(kTelnetNop);
    }
    while (!stop.load()) {
        // A blocking send would hang on a client that does not read, and the stop flag would go
        // unseen.
        const ssize_t n = send(fd, flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;  // the client has gone
        }
        if (n < 0) {
            pollfd writable{fd, POLLOUT, 0};
            (void)poll(&writable, 1, 20);
        }
        uint8_t sink[256];
        // Drains what the client sends so that its own writes do not stall. A closed client merely
        // ends this loop; a later failing send ends the flood.
        while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
    }
}

}  // namespace vedla::test
