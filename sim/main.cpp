// vedla-sim: the simulated cash register on a pseudo-terminal, for the operator and
// the developer. Runs until SIGINT or SIGTERM.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "link/Link.h"
#include "sim/Simulator.h"
#include "table/RecordList.h"

namespace {

constexpr const char *kUsage =
    "usage: vedla-sim [options]\n"
    "Serves a simulated cash register on the master side of a pseudo-terminal and\n"
    "prints the slave side's path; point VEDLAPRG_COMn at it (or at --link).\n"
    "  --link PATH        make PATH a symbolic link to the slave side\n"
    "  --station N        answer as station N, 1..99 (default 1); given more than\n"
    "                     once, every station named is served on the one line,\n"
    "                     each with records of its own\n"
    "  --baud B           pace both directions as a line at B bit/s, 11 bits a byte\n"
    "  --trace            every byte on the line in hex on stderr, with the time in\n"
    "                     seconds; \"->\" toward the cash register, \"<-\" from it\n"
    "                     (the program writes the same with VEDLAPRG_TRACE=FILE)\n"
    "  --load FILE        start the first station from the records of an article\n"
    "                     text file (else from the cleared table, as the others)\n"
    "  --save FILE        save the first station's records as an article text file\n"
    "                     on exit\n"
    "  --seed S           seed of the fault generator (default 1)\n"
    "  --silence RATE     no answer to a request, with chance RATE (0..1)\n"
    "  --nak RATE         refusal (NAK) of a request\n"
    "  --error RATE       an error line in answer to a request\n"
    "  --fill RATE        fill bytes inside the reply line\n"
    "  --cut RATE         the reply broken off in the middle of its line\n"
    "  --silence-at LIST, --nak-at LIST, --error-at LIST, --fill-at LIST, --cut-at LIST\n"
    "                     the same, on every request for the record numbers in\n"
    "                     LIST (such as 5,17,3000)\n"
    "Runs until SIGINT or SIGTERM, then saves (with --save) and removes the link.\n";

// Indexed by SimFault, so the order must match that enum: the same index picks the slot in the
// rate and records arrays. "error" at index 2 serves both --error, which sets rate[2], and
// --error-at, which sets records[2].
constexpr std::string_view kFaultNames[vedla::kSimFaultKinds] = {"silence", "nak", "error", "fill",
                                                                 "cut"};

// Ends the program with status 2, so callers need no error path of their own. Status 1 is left for
// a failed save at the end of main.
[[noreturn]] void Fail(const std::string &message) {
    std::fprintf(stderr, "vedla-sim: %s\n", message.c_str());
    std::exit(2);
}

long ParseLong(const char *text, long low, long high, const char *option) {
    char *end = nullptr;
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // make a good number look bad.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    // The whole text must be the number: an empty text leaves end at its start, and "12x" leaves
    // it at the x. Both bounds are themselves allowed.
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        Fail(std::string("bad value for ") + option + ": " + text);
    }
    return value;
}

double ParseRate(const char *text, const char *option) {
    char *end = nullptr;
    const double value = std::strtod(text, &end);
    // Written as a negated range test so that "nan", which strtod accepts, is refused: every
    // comparison with it is false. Infinity fails the upper bound, so errno need not be looked at.
    if (end == text || *end != '\0' || !(value >= 0.0 && value <= 1.0)) {
        Fail(std::string("bad rate for ") + option + " (0..1): " + text);
    }
    return value;
}

// A record list of a fault option; the item refused is named in the message.
std::set<int32_t> ParseRecords(const char *text, const char *option) {
    vedla::RecordListError error;
    const auto records = vedla::ParseRecordList(text, &error);
    if (!records) {
        Fail(std::string("bad value for ") + option + ": " + error.item);
    }
    // Going into a set sorts the numbers and drops repeats.
    return {records->begin(), records->end()};
}

bool IsSymlink(const std::string &path) {
    struct stat info {};
    // lstat looks at the link itself, where stat would follow it: a link whose pseudo-terminal is
    // gone still counts. A missing path or an ordinary file gives false, which keeps the callers
    // from removing a real file.
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace

int main(int argc, char **argv) {
    vedla::SimOptions options;
    std::vector<int32_t> stations;  // as given, the first station first
    std::string linkPath, loadPath, savePath;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--trace") {
            options.trace = true;
            continue;
        }
        // Every option from here on takes a value. At the last argument an unknown option and a
        // missing value cannot be told apart yet, so the message names both.
        if (i + 1 >= argc) {
            Fail(std::string("unknown option or missing value: ") + argv[i] + "\n" + kUsage);
        }
        // This moves i on to the value, so argv[i - 1] is the option's own name in the messages
        // below.
        const char *value = argv[++i];
        bool known = true;
        if (option == "--link") {
            linkPath = value;
        } else if (option == "--station") {
            const auto station = static_cast<int32_t>(
                ParseLong(value, vedla::kFirstStation, vedla::kLastStation, argv[i - 1]));
            // SimOptions would ignore a repeated station without a word; here it ends the program
            // instead.
            if (std::find(stations.begin(), stations.end(), station) != stations.end()) {
                Fail("station " + std::to_string(station) + " given twice");
            }
            stations.push_back(station);
        } else if (option == "--baud") {
            options.baud = static_cast<uint32_t>(ParseLong(value, 1, 4000000, argv[i - 1]));
        } else if (option == "--load") {
            loadPath = value;
        } else if (option == "--save") {
            savePath = value;
        } else if (option == "--seed") {
            // The bounds are those of uint32_t, so the cast loses nothing.
            options.faults.seed =
                static_cast<uint32_t>(ParseLong(value, 0, 4294967295L, argv[i - 1]));
        } else {
            // What is left can only be a fault option: "--nak" fills rate[1] and "--nak-at" fills
            // records[1]. A name that matches neither form for any kind leaves known false.
            known = false;
            for (std::size_t kind = 0; kind < vedla::kSimFaultKinds; ++kind) {
                const std::string name = "--" + std::string(kFaultNames[kind]);
                if (option == name) {
                    options.faults.rate[kind] = ParseRate(value, argv[i - 1]);
                    known = true;
                } else if (option == name + "-at") {
                    // A repeated option replaces the earlier list and does not add to it: after
                    // "--nak-at 5 --nak-at 17" only 17 is left.
                    options.faults.records[kind] = ParseRecords(value, argv[i - 1]);
                    known = true;
                }
            }
        }
        if (!known) {
            Fail(std::string("unknown option: ") + argv[i - 1] + "\n" + kUsage);
        }
    }

    if (!stations.empty()) {
        // The first station named is the one that --load and --save act on, since both calls below
        // leave their station argument at 0.
        options.station = stations.front();
        options.alsoStations.assign(stations.begin() + 1, stations.end());
    } else {
        // Puts the default station in the list too, so that the line printed at the start names
        // it.
        stations.push_back(options.station);
    }

    // The signals that end the run are taken by sigwait below; blocked before any
    // thread starts, so that every thread inherits the mask. A blocked signal is
    // never discarded, even where a shell started this program with it ignored.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A hangup, as when the terminal window closes, thus also goes through the save and the
    // removal of the link.
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    vedla::Simulator simulator(options);
    std::string error;
    // Loaded before Start, so the first request already meets these records. A failed load may
    // leave part of the table filled, but the program ends before serving it.
    if (!loadPath.empty() && !simulator.LoadTable(loadPath, &error)) {
        Fail(error);
    }
    if (!simulator.Start(&error)) {
        Fail(error);
    }
    if (!linkPath.empty()) {
        // symlink refuses a path that exists, so a link left by an earlier run has to go first.
        // Anything else at that path stays, and symlink then fails with the reason.
        if (IsSymlink(linkPath)) {
            unlink(linkPath.c_str());
        }
        if (symlink(simulator.SlavePath().c_str(), linkPath.c_str()) != 0) {
            Fail(linkPath + ": " + std::strerror(errno));
        }
    }
    // "vedla-sim: station 1 on PATH", or "vedla-sim: stations 1, 2 on PATH".
    std::string named;
    for (const int32_t station : stations) {
        named += (named.empty() ? "" : ", ") + std::to_string(station);
    }
    std::printf("vedla-sim: station%s %s on %s", stations.size() > 1 ? "s" : "", named.c_str(),
                simulator.SlavePath().c_str());
    if (!linkPath.empty()) {
        std::printf(" (link %s)", linkPath.c_str());
    }
    std::printf("\n");
    // Into a pipe or a file, stdout is buffered in full; without the flush a script waiting for
    // the path would see nothing while sigwait blocks.
    std::fflush(stdout);

    int signal = 0;
    // The main thread sleeps here while the simulator serves in its own. A nonzero return is an
    // error and not a signal, so the wait is repeated; which signal came makes no difference.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    // Serving ends before the table is saved, so no request can change a record while the file is
    // being written.
    simulator.Stop();
    int status = 0;
    // Checked again because the path may have been replaced during the run; only a symbolic link
    // is removed.
    if (!linkPath.empty() && IsSymlink(linkPath)) {
        unlink(linkPath.c_str());
    }
    if (!savePath.empty() && !simulator.SaveTable(savePath, &error)) {
        std::fprintf(stderr, "vedla-sim: %s\n", error.c_str());
        status = 1;
    }
    return status;
}
