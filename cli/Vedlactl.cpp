/*
 * Reads the command line and takes one of three ways: the help or version text, a run over a tills
 * file, or a single session. Arguments that do not parse and help text that cannot be written both
 * end with the usage status.
 */
#include "cli/Vedlactl.h"

#include <cstring>

#include "cli/JournalStream.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/Session.h"
#include "cli/Tills.h"
#include "link/Link.h"
#include "operations/Journal.h"
#include "table/WriteAll.h"

#ifndef VEDLACTL_VERSION
// A build can define the version itself; otherwise --version prints "unknown".
#define VEDLACTL_VERSION "unknown"
#endif

namespace vedla::cli {

int RunVedlactl(const std::vector<std::string> &args, Streams streams, LinkTraffic *traffic) {
    // Cleared before the first possible return, so a caller does not see counts left from an
    // earlier run.
    if (traffic != nullptr) {
        *traffic = LinkTraffic{};
    }
    const ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.ok) {
        WriteLines(streams.err, Priority::Error,
                   "vedlactl: " + parsed.error + "\nTry 'vedlactl --help' for more information.\n");
        return kExitUsage;
    }
    if (parsed.options.help || parsed.options.version) {
        // Help wins when both options are given.
        const std::string text =
            parsed.options.help ? HelpText() : std::string("vedlactl ") + VEDLACTL_VERSION + "\n";
        if (const int error = WriteAll(streams.out, text); error != 0) {
            WriteLines(streams.err, Priority::Error,
                       std::string("vedlactl: standard output: writing failed: ") +
                           std::strerror(error) + "\n");
            return kExitUsage;
        }
        return kExitOk;
    }
    // Set before either kind of run, as both write to the journal.
    SetJournalSource("vedlactl");
    if (!parsed.options.tills.empty()) {
        return RunTills(args, parsed.options, streams);
    }
    Session session(args, parsed.options, streams);
    const int status = session.Run();
    if (traffic != nullptr) {
        *traffic = session.Traffic();
    }
    return status;
}

}  // namespace vedla::cli
