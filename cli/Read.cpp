// read: the register's records into an article file or stdout.

#include "cli/Session.h"
#include "operations/WritePlan.h"
#include "table/RecordText.h"

namespace vedla::cli {

int Session::Read() {
    if (options_.output.empty()) {
        // The table is for stdout: one that cannot take it is found before the read.
        if (const std::string problem = StdoutProblem(); !problem.empty()) {
            Error("standard output: " + problem + "; nothing read");
            return kExitUsage;
        }
    }
    ArticleTable table;
    if (!options_.base.empty() && !Load(options_.base, table)) {
        return kExitUsage;
    }
    if (int status = Connect(); status != kExitOk) {
        return status;
    }
    // The history keeps what came in any case.
    engine_.Memory().BeginOperation(HistoryKind::Read, table);
    const Outcome outcome =
        Operate(RunPurpose::Read, options_.records.value_or(AllRecords()), nullptr, "read");
    engine_.Memory().EndOperation();
    Tally(outcome, "read");
    Disconnect();
    const int status = Report(outcome, "read");
    if (status != kExitOk && !options_.partial) {
        // A table with rows missing is not what was asked for: an existing file
        // stays as it was, and no new one or stdout gets it.
        if (outcome.interrupted) {
            Error("nothing written");
        } else {
            Error("read incomplete; " +
                  (options_.output.empty() ? std::string("nothing written to standard output")
                                           : options_.output + " not written") +
                  " (--partial writes the rows that came)");
        }
        return status;
    }
    for (const auto &[record, line] : outcome.lines) {
        StoreRecordLine(table, record, line);
    }
    if (!Save(options_.output, table)) {
        return options_.output.empty() ? status : kExitUsage;
    }
    return status;
}

}  // namespace vedla::cli
