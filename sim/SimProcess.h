// The vedla-sim program run as a child process, for tests and benchmarks that want
// the simulator as the operator runs it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace vedla {

class SimProcess {
  public:
    SimProcess() = default;
    ~SimProcess();  // stops
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;

    // Starts `program` with `arguments`, stdin from /dev/null, stderr to
    // `stderrPath` (inherited when empty), and waits up to 10 s for its first line,
    // which names the slave path. False with the reason in *error.
    bool Start(const std::string &program, const std::vector<std::string> &arguments,
               const std::string &stderrPath, std::string *error);
    const std::string &SlavePath() const { return slavePath_; }
    // Sends SIGTERM and waits for the exit; returns the exit status, or -1 when the
    // program did not exit normally or was not running.
    int Stop();

  private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string slavePath_;
};

}  // namespace vedla
