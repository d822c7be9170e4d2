// vedlactl: the cash register from the command line.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "cli/Progress.h"
#include "cli/Vedlactl.h"
#include "table/WriteAll.h"

namespace {

// A standard stream the program was started without is taken by /dev/null, opened
// the other way round: no file or port the program opens lands on it, and every
// write to a missing stdout fails (EBADF) instead of going somewhere else.
void TakeMissingStandardStreams() {
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int taken = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
            if (taken >= 0 && taken != fd) {
                close(taken);
            }
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    TakeMissingStandardStreams();
    // A reader that went away (| head -1) is a failed write to stdout, reported with
    // the run's summary, its journal line and status 2, not a death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    int status = vedla::cli::RunVedlactl(args);
    // Closing stdout is its last write: a file system may report only here that
    // the data did not fit or could not be stored.
    if (close(STDOUT_FILENO) != 0 && errno != EINTR) {
        vedla::WriteAll(STDERR_FILENO,
                        std::string("vedlactl: standard output: ") + std::strerror(errno) + "\n");
        if (status == vedla::cli::kExitOk || status == vedla::cli::kExitDifferences) {
            status = vedla::cli::kExitUsage;
        }
    }
    return status;
}
