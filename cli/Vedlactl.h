// vedlactl: the cash register from the command line, on the operation engine.
#pragma once

#include <csignal>
#include <string>
#include <vector>

namespace vedla {
struct LinkTraffic;
}

namespace vedla::cli {

// Exit statuses.
inline constexpr int kExitOk = 0;
inline constexpr int kExitDifferences = 1;     // verify, diff, write --verify
inline constexpr int kExitUsage = 2;           // usage, input or output file error
inline constexpr int kExitNoRegister = 3;      // port not opened, or no answer
inline constexpr int kExitNotTransferred = 4;  // some records were not transferred
// A run ended by a signal: 128 + its number, 130 for Ctrl-C, 143 for SIGTERM, 129
// for SIGHUP.
constexpr int ExitStatusOfSignal(int signal) {
    return 128 + signal;
}
inline constexpr int kExitInterrupted = ExitStatusOfSignal(SIGINT);

// The streams a run talks through: the answer to a question comes from `in`, the
// article file of a read without -o and the result lines go to `out`, progress and
// messages to `err`.
struct Streams {
    int in = 0;
    int out = 1;
    int err = 2;
};

// Runs vedlactl with `args`, the arguments after the program name; returns the
// exit status. `traffic`, when given, receives the bytes the run sent and received
// on the line.
int RunVedlactl(const std::vector<std::string> &args, Streams streams = {},
                LinkTraffic *traffic = nullptr);

}  // namespace vedla::cli
