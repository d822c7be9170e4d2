// ser2net run as a child process in front of a serial device: the serial server that
// the network ports (socket://, rfc2217://) are tested against.
#pragma once

#include <sys/types.h>

#include <string>

namespace vedla::test {

// A TCP port of 127.0.0.1 on which nothing listens at the moment it is returned;
// another program may take it at any time after.
int FreeLocalPort();

// A TCP port of 127.0.0.1 that this object holds bound and not listening while it
// lives: a connection to it is refused, and no other program can take the port.
class RefusingLocalPort {
  public:
    RefusingLocalPort();
    ~RefusingLocalPort();
    RefusingLocalPort(const RefusingLocalPort &) = delete;
    RefusingLocalPort &operator=(const RefusingLocalPort &) = delete;
    // The port; -1 when none could be bound.
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = -1;
};

class Ser2net {
  public:
    enum class Accepter { RawTcp, Rfc2217 };

    Ser2net() = default;
    ~Ser2net();  // stops it, and removes its configuration
    Ser2net(const Ser2net &) = delete;
    Ser2net &operator=(const Ser2net &) = delete;

    // Starts ser2net in the foreground, serving `device` with its own line settings
    // `settings` (ser2net's form: speed, parity, data bits, stop bits) on a free port
    // of 127.0.0.1 through `accepter`, and waits up to 5 s until ser2net itself
    // listens on that port (another port is tried when another program took the
    // first meanwhile). False with the reason in *error, ser2net's own output included;
    // a ser2net that cannot be found is such a failure.
    bool Start(const std::string &device, Accepter accepter, std::string *error,
               const std::string &settings = "38400n82");
    // The port name the link opens it by: socket://127.0.0.1:PORT or
    // rfc2217://127.0.0.1:PORT.
    const std::string &Url() const { return url_; }
    // Ends ser2net (SIGTERM) and waits for it: its connections close with it.
    void Stop();

  private:
    enum class Started { Listening, PortTaken, Failed };
    static constexpr int kStartTries = 5;
    Started StartOn(const std::string &program, int port, const std::string &device,
                    Accepter accepter, const std::string &settings, std::string *error);
    Started AwaitListening(int port, const std::string &log, std::string *error);
    // Sends `signal` to ser2net and waits for it to end.
    void End(int signal);

    pid_t pid_ = -1;
    std::string folder_;
    std::string url_;
};

}  // namespace vedla::test
