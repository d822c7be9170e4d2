// A TCP server on 127.0.0.1 that plays a script against one connection: the serial
// servers that misbehave (floods of Telnet commands, other line settings, their own
// words before they close), which ser2net does not do on request.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vedla::test {

class ScriptedServer {
  public:
    // The script gets the accepted connection and the server's stop flag; the
    // connection is closed when it returns.
    using Script = std::function<void(int fd, const std::atomic<bool> &stop)>;

    // Listens on a port the system picks, and serves the first connection with
    // `script` on a thread of its own.
    explicit ScriptedServer(Script script);
    ~ScriptedServer();  // sets the stop flag, ends the listening and joins
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    // "127.0.0.1:PORT"; empty when the server could not listen.
    const std::string &Address() const { return address_; }

    // Script steps.
    // Sends all of `bytes`; false once the client has gone.
    static bool Send(int fd, const std::vector<uint8_t> &bytes);
    // The RFC 2217 server side: agrees to COM-PORT-OPTION, then answers each of the
    // four line settings the client sets with `confirmed` (speed, data size,
    // parity, stop size; 0: the value the client asked for). False once the client
    // has gone or after 5 s without the four.
    static bool Negotiate(int fd, const std::atomic<bool> &stop,
                          std::array<uint32_t, 4> confirmed = {});
    // Waits for the client's first bytes and reads them, sends `words`, ends its side
    // of the connection and reads on until the client closes (or the stop).
    static void Says(int fd, const std::atomic<bool> &stop, const std::string &words);
    // Sends Telnet NOP commands without end, until the client goes or the stop.
    static void FloodNops(int fd, const std::atomic<bool> &stop);

  private:
    int listener_ = -1;
    std::string address_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vedla::test
