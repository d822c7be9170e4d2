/*
 * Runs the command-line program as a child process and gathers its exit status and output, and
 * offers a pseudo-terminal that records what is written to it. Start prepares the environment and
 * descriptors and spawns the child; Wait reaps it and then reads the output files in dir_. As
 * these are plain files, nothing has to drain them while the child runs. A terminal does need
 * draining, so Terminal does it on a thread that ends once the slave side is closed everywhere.
 */
#include "tests/cli/CliProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "sim/SimProcess.h"

namespace vedla::test {

Terminal::Terminal() {
    // O_NOCTTY keeps this from becoming the test's controlling terminal, and O_CLOEXEC keeps a
    // child from inheriting a stray copy of it.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128] = {};
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) {
        throw std::runtime_error(std::string(name) + ": " + std::strerror(errno));
    }
    // What is typed is not echoed back into what the child wrote.
    termios tio{};
    tcgetattr(slave_, &tio);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(slave_, TCSANOW, &tio);
    // Reading all along keeps a child from blocking on a full terminal buffer. Only this thread
    // touches collected_ until it is joined, so there is no lock.
    reader_ = std::thread([this] {
        char chunk[4096];
        for (;;) {
            const ssize_t got = read(master_, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return;  // EIO once no one holds the slave side
            }
            collected_.append(chunk, static_cast<std::size_t>(got));
        }
    });
}

// The reader is joined before master_ closes, so it never reads a closed descriptor.
Terminal::~Terminal() {
    (void)Collected();
    if (master_ >= 0) {
        close(master_);
    }
}

void Terminal::Type(const std::string &text) {
    (void)!write(master_, text.data(), text.size());
}

// Blocks until every other holder of the slave side, such as a running child, has closed it too. A
// second call returns the same text.
std::string Terminal::Collected() {
    if (slave_ >= 0) {
        close(slave_);
        slave_ = -1;
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    return collected_;
}

// Covers a child that was started but not waited for; Wait sets pid_ to -1.
CliProcess::~CliProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void CliProcess::Start(const std::vector<std::string> &args, int stdinFd, int stderrFd) {
    CliStart how;
    how.stdinFd = stdinFd;
    how.stderrFd = stderrFd;
    Start(args, how);
}

void CliProcess::Start(const std::vector<std::string> &args, const CliStart &how) {
    std::string program = VEDLACTL_PROGRAM;
    std::vector<std::string> arguments = args;
    if (how.asPlainUser && geteuid() == 0) {
        // Root keeps its file permission override across exec unless the bounding
        // set loses it.
        const std::string caps = "-dac_override,-dac_read_search";
        // The program's own path goes in after "--", so this must come before program is replaced:
        // arguments {x} become {--bounding-set=…, --inh-caps=…, --, program, x}.
        arguments.insert(arguments.begin(),
                         {"--bounding-set=" + caps, "--inh-caps=" + caps, "--", program});
        program = "/usr/bin/setpriv";
    }
    // The child takes its environment from this process at the spawn.
    const std::string keep = how.keepIn.empty() ? dir_.Path("keep") : how.keepIn;
    // Keeps the child out of the user's own data and state. Runs given the same keepIn share
    // theirs.
    setenv("XDG_DATA_HOME", (keep + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (keep + "/state").c_str(), 1);
    if (how.timeZone.empty()) {
        // Drops a zone left by an earlier Start, since setenv changes this process for good.
        unsetenv("TZ");
    } else {
        setenv("TZ", how.timeZone.c_str(), 1);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (how.stdinFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, how.stdinFd, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    const std::string out = dir_.Path("stdout");
    const std::string err = dir_.Path("stderr");
    switch (how.out) {
        case StdoutTo::File:
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            break;
        case StdoutTo::DevFull:
            // Opening /dev/full succeeds, but each write to it fails with ENOSPC.
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/full", O_WRONLY, 0);
            break;
        case StdoutTo::Closed:
            posix_spawn_file_actions_addclose(&actions, 1);
            break;
        case StdoutTo::BrokenPipe: {
            int ends[2];
            if (pipe2(ends, O_CLOEXEC) == 0) {
                close(ends[0]);  // no one reads
                posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
                // Kept open until after the spawn, because the dup2 added above only runs then.
                pipeEnd_ = ends[1];
            }
            break;
        }
        case StdoutTo::Stderr:
            break;  // once stderr is set, below
    }
    if (how.stderrFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, how.stderrFd, 2);
    } else {
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    // File actions run in the order they were added, so descriptor 2 must already be set when it
    // is copied to 1.
    if (how.out == StdoutTo::Stderr) {
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
    }
    // The child starts with the default signal handling whatever the test runner
    // has set.
    const int spawned = SpawnProgram(program, arguments, &actions, {SIGINT, SIGPIPE}, &pid_);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeEnd_ >= 0) {
        close(pipeEnd_);
        pipeEnd_ = -1;
    }
    // The error comes as the return value, not in errno. With pid_ at -1 the destructor and Signal
    // do nothing.
    if (spawned != 0) {
        pid_ = -1;
        throw std::runtime_error(program + ": " + std::strerror(spawned));
    }
}

// The check matters after Wait: kill with -1 would signal every process the test may signal.
void CliProcess::Signal(int signal) const {
    if (pid_ > 0) {
        kill(pid_, signal);
    }
}

CliResult CliProcess::Wait() {
    CliResult result;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    // A child ended by a signal gives -1, which no normal exit can, as those are 0 to 255.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(dir_.Path("stdout"));
    result.err = ReadFile(dir_.Path("stderr"));
    return result;
}

CliResult RunCli(const std::vector<std::string> &args, int stdinFd, int stderrFd) {
    CliProcess process;
    process.Start(args, stdinFd, stderrFd);
    return process.Wait();
}

CliResult RunCli(const std::vector<std::string> &args, const CliStart &how) {
    CliProcess process;
    process.Start(args, how);
    return process.Wait();
}

}  // namespace vedla::test
