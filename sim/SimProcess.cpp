/*
 * Runs a program as a child process and learns from its first output line which terminal path it
 * serves. Start spawns the child through SpawnProgram with a pipe as its stdout and reads up to a
 * newline; Stop closes the pipe, sends SIGTERM and reaps the child. Both work on pid_ and output_,
 * which a failed Start may leave set for Stop or the destructor to clear up, so Stop comes before
 * another Start.
 */
#include "sim/SimProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char **environ;

namespace vedla {

int SpawnProgram(const std::string &program, const std::vector<std::string> &arguments,
                 const posix_spawn_file_actions_t *actions,
                 std::initializer_list<int> defaultSignals, pid_t *pid) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (const int signal : defaultSignals) {
        sigaddset(&defaults, signal);
    }
    // A blocked mask and ignored signals outlive exec; without this reset the child could inherit
    // them and not react to SIGTERM.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments) {
        argv.push_back(const_cast<char *>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const int spawned =
        posix_spawn(pid, program.c_str(), actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    return spawned;
}

SimProcess::~SimProcess() {
    (void)Stop();
}

bool SimProcess::Start(const std::string &program, const std::vector<std::string> &arguments,
                       const std::string &stderrPath, std::string *error) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        *error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    if (!stderrPath.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    const int spawned = SpawnProgram(program, arguments, &actions, {SIGINT, SIGTERM}, &pid_);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the writing end must go, or read would not report end of file when the
    // child exits.
    close(pipeFds[1]);
    output_ = pipeFds[0];
    if (spawned != 0) {
        pid_ = -1;
        *error = program + ": " + std::strerror(spawned);
        return false;
    }

    // The first line: "vedla-sim: station N on /dev/pts/K[ (link PATH)]".
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos) {
        // Worked out anew each round, so that a line arriving in pieces does not stretch the 10
        // seconds.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{output_, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
            *error = "no start-up line from " + program;
            return false;
        }
        char chunk[256];
        const ssize_t got = read(output_, chunk, sizeof chunk);
        if (got <= 0) {
            *error = program + " ended before it was ready";
            return false;
        }
        line.append(chunk, static_cast<std::size_t>(got));
    }
    const std::size_t on = line.find(" on ");
    if (on == std::string::npos) {
        *error = "unexpected start-up line: " + line;
        return false;
    }
    // For "vedla-sim: station 1 on /dev/pts/5\n" `on` is 20 and begin 24; the path runs to the
    // newline, or to the space before "(link".
    const std::size_t begin = on + 4;
    slavePath_ = line.substr(begin, line.find_first_of(" \n", begin) - begin);
    return true;
}

int SimProcess::Stop() {
    if (output_ >= 0) {
        // Closed before the wait, so that a child blocked on a full pipe gets an error and can
        // end.
        close(output_);
        output_ = -1;
    }
    if (pid_ <= 0) {
        return -1;
    }
    kill(pid_, SIGTERM);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(pid_, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // A second Stop then returns -1 and signals no process that has since been given the number.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace vedla
