// The tills of a shop: a file that lists the registers a command runs on, one a line
// as NAME PORT SPEED STATION, and the run of a command on all of them. Tills on
// different ports work at the same time; tills on one port (several stations on one
// line) take turns.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Options.h"
#include "cli/Session.h"
#include "cli/TillsFile.h"
#include "cli/Vedlactl.h"

namespace vedla::cli {

// Runs the command of `options` on every till of options.tills; returns the worst
// exit status of the tills (a usage error before any till began, if there was one).
int RunTills(const std::vector<std::string> &args, const Options &options, Streams streams);

// The result of one till as a JSON object on one line.
struct TillReport {
    std::string till;
    std::string port;
    int32_t station = 0;
    std::string command;
    int records = 0;
    int transferred = 0;
    std::vector<int32_t> notTransferred;
    std::vector<int32_t> differences;
    std::optional<RunBase> base;  // write --only-changed from the history
    // write: the cells the register will hold otherwise than the file has them.
    std::vector<HeldCell> heldOtherwise;
    // write --merge: the merge, as a "merge" object (PriceLists.h's MergeJson); null
    // when it did not come to one. Left out for other commands.
    bool merging = false;
    std::shared_ptr<const MergePlan> merge;
    std::string problem;
    int status = 0;
};
std::string TillJson(const TillReport &report);

// The one JSON object of a run refused before any till began: no till, `problem`
// saying why, `status` its exit status.
std::string RefusedJson(Command command, const std::string &problem, int status);

// Of two exit statuses, the one that says more went wrong: a signal, then a usage or
// file error, no register, records not transferred, differences, success.
int WorseStatus(int a, int b);

}  // namespace vedla::cli
