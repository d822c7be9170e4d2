// vedlactl run as a child process, as a script or an operator runs it: its exit
// status, what it wrote to stdout and stderr, and the terminals it may be given.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestFiles.h"

namespace vedla::test {

// A pseudo-terminal for the child's stdin or stderr. What the child writes to it is
// collected by a thread of its own, so that the child never blocks on a full
// terminal.
class Terminal {
  public:
    Terminal();
    ~Terminal();
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    int Slave() const { return slave_; }
    // Types `text` as from the keyboard.
    void Type(const std::string &text);
    // Stops collecting (after the child has ended) and returns what it wrote.
    std::string Collected();

  private:
    int master_ = -1;
    int slave_ = -1;
    std::thread reader_;
    std::string collected_;
};

struct CliResult {
    int status = -1;  // the exit status; -1 when it did not exit normally
    std::string out;
    std::string err;  // empty when stderr was a terminal
};

// Where the child's stdout goes: a file that Wait() reads back, /dev/full (every
// write fails with ENOSPC), nowhere (closed, as the shell's >&- leaves it), a pipe
// whose reader has gone (as "| head -c 0" leaves it), or where stderr goes (as a
// systemd service's stdout and stderr are one stream of the journal).
enum class StdoutTo { File, DevFull, Closed, BrokenPipe, Stderr };

// How the child is started besides its arguments.
struct CliStart {
    int stdinFd = -1;   // stdin is /dev/null unless given
    int stderrFd = -1;  // stderr a file unless given
    StdoutTo out = StdoutTo::File;
    // Without the power to override file permissions, when the tests run as root:
    // the child then meets a read-only file as any user does.
    bool asPlainUser = false;
    // The folder whose data/ and state/ take the journal and the history
    // (XDG_DATA_HOME, XDG_STATE_HOME); a folder of the run's own, dropped with it,
    // unless given.
    std::string keepIn;
    // The time zone the child's clock shows (TZ), such as "UTC-5"; the system's when
    // empty.
    std::string timeZone;
};

class CliProcess {
  public:
    CliProcess() = default;
    ~CliProcess();  // ends a child still running
    CliProcess(const CliProcess &) = delete;
    CliProcess &operator=(const CliProcess &) = delete;

    // Starts vedlactl with `args`; stdin is /dev/null unless `stdinFd` is given,
    // stderr a file unless `stderrFd` is given.
    void Start(const std::vector<std::string> &args, int stdinFd = -1, int stderrFd = -1);
    void Start(const std::vector<std::string> &args, const CliStart &how);
    void Signal(int signal) const;
    CliResult Wait();

  private:
    pid_t pid_ = -1;
    int pipeEnd_ = -1;  // the writing end of a broken pipe, until the spawn
    TempDir dir_;
};

// Runs vedlactl to its end.
CliResult RunCli(const std::vector<std::string> &args, int stdinFd = -1, int stderrFd = -1);
CliResult RunCli(const std::vector<std::string> &args, const CliStart &how);

}  // namespace vedla::test
