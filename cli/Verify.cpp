// verify: the register read and compared with an article file.

#include "cli/RecordShown.h"
#include "cli/Session.h"
#include "operations/HeldRecord.h"
#include "operations/WritePlan.h"
#include "table/RecordText.h"

namespace vedla::cli {

// Compares what the register holds with the rows of an article file. The file is loaded before
// connecting, so a file that fails to load costs no line traffic. Only records with a line in the
// read's outcome are compared, each with the text its row would leave in the register; the others
// are left to Report's status.
int Session::Verify() {
    const std::string &path = options_.files[0];
    ArticleTable table;
    if (!Load(path, table)) {
        return kExitUsage;
    }
    if (int status = Connect(); status != kExitOk) {
        return status;
    }
    engine_.Memory().BeginOperation(HistoryKind::Read, ArticleTable{});
    const Outcome outcome =
        Operate(RunPurpose::Read, options_.records.value_or(AllRecords()), nullptr, "verify");
    engine_.Memory().EndOperation();
    Tally(outcome, "read");
    int differences = 0;
    for (const auto &[record, line] : outcome.lines) {
        const HeldRow expected = HeldAfterWrite(table, record);
        const std::string held = HeldLineText(line);
        // A row that gives no record counts as a difference whatever the register holds, since
        // nothing could be written from it.
        if (expected.built.status != BuiltRecord::Status::Ok || expected.held != held) {
            ++differences;
            result_.differences.push_back(record);
            Output("record " + std::to_string(record) + ": expected " +
                   HeldShown(expected, record) + ", register holds " + QuotedRecord(held));
        }
    }
    const int status = Report(outcome, "read");
    if (differences > 0) {
        Error(Records(static_cast<std::size_t>(differences)) +
              (differences == 1 ? " differs from " : " differ from ") + path);
    }
    // A failed read outranks differences: with both, the caller gets Report's status and not
    // kExitDifferences.
    if (status != kExitOk) {
        return status;
    }
    if (differences == 0) {
        // Every record asked for was read and matches.
        Output("no record differs");
        return kExitOk;
    }
    return kExitDifferences;
}

}  // namespace vedla::cli
