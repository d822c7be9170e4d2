// merge: a price list merged into an article table file by article code, the changes
// shown and the merged table written; no register involved.

#include "cli/PriceLists.h"
#include "cli/RecordShown.h"
#include "cli/Session.h"

namespace vedla::cli {

// Loads both files and merges in memory before it touches the output, so a failed load or a
// refused merge returns kExitUsage without calling Save. ReadPriceList and MergeList report
// failure through a null pointer and a text, which becomes the problem line here. On success
// MergeList has already changed `table`, and the plan it returns serves just for reporting.
int Session::Merge() {
    const std::string &tablePath = options_.files[0];
    const std::string &listPath = options_.files[1];
    ArticleTable table;
    if (!Load(tablePath, table)) {
        return kExitUsage;
    }
    const PriceListRead read = ReadPriceList(listPath, options_.sheet);
    if (read.list == nullptr) {
        Problem(read.problem + "; nothing written");
        return kExitUsage;
    }
    const AppliedMerge applied = MergeList(table, *read.list, options_.addNew);
    if (applied.plan == nullptr) {
        Problem(listPath + ": " + applied.refusal + "; nothing written");
        return kExitUsage;
    }
    const MergePlan &plan = *applied.plan;
    // Save runs before any report, so the printed changes describe a table that was written.
    if (!Save(options_.output, table)) {
        return kExitUsage;
    }
    if (options_.json) {
        Output("{\"command\":\"merge\",\"table\":" + JsonString(tablePath) +
               ",\"list\":" + JsonString(listPath) + ",\"output\":" + JsonString(options_.output) +
               ",\"merge\":" + MergeJson(plan) + "}");
    } else {
        for (const std::string &line : MergeLines(plan)) {
            Output(line);
        }
    }
    Note(listPath + ": " + MergeCounts(plan) + "; " + options_.output + " written.");
    // Refused rows give a warning but leave the exit code at kExitOk.
    if (const std::size_t refused = RefusedRowCount(plan); refused > 0) {
        Error("warning: " + Records(refused) + " of " + listPath +
              " refused; their articles are left as they are");
    }
    return kExitOk;
}

}  // namespace vedla::cli
