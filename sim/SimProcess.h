// The vedla-sim program run as a child process, for tests and benchmarks that want
// the simulator as the operator runs it.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace vedla {

// Starts `program` with `arguments` and the file actions given, with no signal
// blocked and `defaultSignals` back at their default handling, whatever the parent
// has set. Returns posix_spawn's result (0 when started, the child in *pid).
int SpawnProgram(const std::string &program, const std::vector<std::string> &arguments,
                 const posix_spawn_file_actions_t *actions,
                 std::initializer_list<int> defaultSignals, pid_t *pid);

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
