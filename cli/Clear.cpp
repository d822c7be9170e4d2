// clear: the cleared table stored, after the backup when one is asked for.

#include "cli/Session.h"
#include "operations/WritePlan.h"

namespace vedla::cli {

int Session::Clear() {
    if (!Confirm("Clear " + std::to_string(kRecordCount) + " records of station " +
                 std::to_string(options_.station) + " on " + PortShown() + "?")) {
        // Not confirmed: a signal gives its own exit status, any other refusal the usage status.
        return Interrupted() ? InterruptedStatus() : kExitUsage;
    }
    if (int status = Connect(); status != kExitOk) {
        return status;
    }
    // Opened only after Connect has succeeded, so the early returns above leave no operation open;
    // from here every path reaches EndOperation.
    engine_.Memory().BeginOperation(HistoryKind::Clear, ArticleTable{});
    int status = kExitOk;
    if (!options_.backup.empty()) {
        status = Backup();
    }
    // A failed backup skips the clear, and its status becomes the command's.
    if (status == kExitOk) {
        const Outcome cleared = Operate(RunPurpose::Clear, AllRecords(), nullptr, "clear");
        Tally(cleared, "cleared");
        status = Report(cleared, "cleared");
    }
    engine_.Memory().EndOperation();
    return status;
}

}  // namespace vedla::cli
