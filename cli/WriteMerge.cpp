// write --merge: a price list merged into what the register holds, and only the records
// it changes written. The merge goes into the register's remembered table when the
// history has one of all its records and a check read finds the register holding it;
// otherwise into the register's whole table, read first. A stale table is never
// merged into: writing its rows would put back what the register no longer holds.

#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "cli/PriceLists.h"
#include "cli/RecordShown.h"
#include "cli/Session.h"
#include "operations/WritePlan.h"
#include "table/RecordText.h"

namespace vedla::cli {

namespace {

// Why a check found the remembered table stale: "2 records held otherwise (5,9)".
std::string StaleWhy(const MemoryCheck &check) {
    std::string why;
    if (!check.differing.empty()) {
        why = Records(check.differing.size()) + " held otherwise (" +
              FormatRecordList(check.differing) + ")";
    }
    if (!check.unread.empty()) {
        why += (why.empty() ? "" : ", ") + Records(check.unread.size()) + " not read (" +
               FormatRecordList(check.unread) + ")";
    }
    return why;
}

}  // namespace

int Session::PrepareMerge() {
    if (till_ != nullptr && till_->priceList != nullptr) {
        priceList_ = till_->priceList;
    } else {
        PriceListRead read = ReadPriceList(options_.merge, options_.sheet);
        if (read.list == nullptr) {
            Problem(read.problem + "; nothing written");
            return kExitUsage;
        }
        // What the list itself makes refused (one code in two rows, more new articles
        // than any table has room for) is found before anything goes on the line.
        if (const std::string refusal = ListRefusal(*read.list, options_.addNew);
            !refusal.empty()) {
            Problem(options_.merge + ": " + refusal + "; nothing written");
            return kExitUsage;
        }
        priceList_ = std::move(read.list);
    }
    RegisterMemory &memory = engine_.Memory();
    memory.Use(RegisterId{LineIdentity(options_.portChoice), options_.station,
                          PortName(options_.portChoice)});
    const std::optional<LedgerLine> &base = memory.Base();
    const int known = memory.Known().Count();
    if (base.has_value() && memory.Known().Whole()) {
        fromMemory_ = true;
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        baseNote_ = "the history's " + base->entry + ", " + EntryAge(base->time, now);
        result_.base = RunBase{base->entry, base->time, false, {}};
        Note("base: " + base->entry + ", " + EntryAge(base->time, now) + " (" +
             std::to_string(known) + " records known)");
        Log("base: " + base->entry + ", " + std::to_string(known) + " records known");
        return MergeInto(memory.Known().Table());
    }
    // Merged into a table of which some rows are not known, the list would match
    // codes the register may no longer hold there.
    readBeforeMerge_ = true;
    baseNote_ = base.has_value() ? "the history's " + base->entry + ", which knows only " +
                                       Records(static_cast<std::size_t>(known))
                                 : memory.NoBase();
    Note(baseNote_ + "; the whole table is read first and the list merged into it");
    Log("no base: " + baseNote_);
    return kExitOk;
}

int Session::MergeInto(const ArticleTable &table) {
    auto merged = std::make_shared<ArticleTable>(table);
    AppliedMerge applied = MergeList(*merged, *priceList_, options_.addNew);
    if (applied.plan == nullptr) {
        Problem(options_.merge + ": " + applied.refusal + "; nothing written");
        return kExitUsage;
    }
    writeTable_ = std::move(merged);
    mergePlan_ = std::move(applied.plan);
    result_.merge = mergePlan_;
    const std::vector<int32_t> records(applied.changed.begin(), applied.changed.end());
    // What the register is known to hold already is not written again.
    return PlanJobs(engine_.Memory().Known().Differing(*writeTable_, records));
}

void Session::ShowMerge() {
    for (const std::string &line : MergeLines(*mergePlan_)) {
        Output(line);
    }
    Note(options_.merge + ": " + MergeCounts(*mergePlan_) + ".");
    Log("merge " + options_.merge + ": " + MergeCounts(*mergePlan_));
    if (const std::size_t refused = RefusedRowCount(*mergePlan_); refused > 0) {
        Error("warning: " + Records(refused) + " of " + options_.merge +
              " refused; their articles are left as they are");
    }
}

int Session::ReadWhole(ArticleTable &table) {
    RegisterMemory &memory = engine_.Memory();
    memory.BeginOperation(HistoryKind::Read, table);
    const Outcome outcome = Operate(RunPurpose::Read, AllRecords(), nullptr, "read");
    memory.EndOperation();
    const int status = Report(outcome, "read");
    if (status != kExitOk) {
        if (status != InterruptedStatus()) {
            Problem("the register's table was not read whole; " + options_.merge +
                    " not merged, nothing written");
        }
        return status;
    }
    for (const auto &[record, line] : outcome.lines) {
        StoreRecordLine(table, record, line);
    }
    if (!options_.backup.empty() && !backedUp_) {
        if (!Save(options_.backup, table)) {
            Problem("no backup; nothing changed");
            return kExitUsage;
        }
        backedUp_ = true;
    }
    return kExitOk;
}

bool Session::ConfirmWrite() {
    return Confirm("Write " + Records(jobs_.size()) + " to station " +
                   std::to_string(options_.station) + " on " + PortShown() + "?");
}

int Session::WriteMerge() {
    if (fromMemory_ && !jobs_.empty() && !ConfirmWrite()) {
        return Interrupted() ? InterruptedStatus() : kExitUsage;
    }
    if (!fromMemory_ && !options_.yes && isatty(streams_.in) != 1) {
        // The question comes after the whole read, which is not made for nothing.
        Error(AnswerRefusal(Answer::NoTerminal, options_.command));
        return kExitUsage;
    }
    if (int status = Connect(); status != kExitOk) {
        return status;
    }
    return MergeOnLine();
}

int Session::MergeOnLine() {
    RegisterMemory &memory = engine_.Memory();
    if (fromMemory_) {
        const std::size_t confirmed = jobs_.size();
        // The remembered table is checked before it is trusted: the records to be
        // written and a sample of the rest read, or the whole register by the backup.
        memory.BeginOperation(HistoryKind::Write, *writeTable_);
        int status = kExitOk;
        if (!options_.backup.empty()) {
            status = Backup();
            backedUp_ = status == kExitOk;
        } else {
            std::vector<int32_t> writing;
            for (const RecordJob &job : jobs_) {
                writing.push_back(job.record);
            }
            const Outcome outcome =
                Operate(RunPurpose::ReadBefore, memory.CheckRecords(writing), nullptr, "check");
            status = Report(outcome, "checked");
            if (status != InterruptedStatus() && status != kExitNoRegister) {
                status = kExitOk;  // a record not read makes the check fail, below
            }
        }
        memory.EndOperation();
        if (status != kExitOk) {
            return status;
        }
        const MemoryCheck &check = memory.LastCheck();
        if (!check.Passed()) {
            std::vector<int32_t> doubtful = check.differing;
            doubtful.insert(doubtful.end(), check.unread.begin(), check.unread.end());
            std::sort(doubtful.begin(), doubtful.end());
            result_.base->stale = true;
            result_.base->differing = doubtful;
            Error("the register does not hold " + baseNote_ + ": " + StaleWhy(check) +
                  "; the list is merged into the register's table as " +
                  (backedUp_ ? "the backup just read it" : "read now"));
            fromMemory_ = false;
            readBeforeMerge_ = true;
        }
        if (!fromMemory_) {
            ArticleTable table;
            if (backedUp_ && memory.Known().Whole()) {
                // The backup has just read the whole register.
                table = memory.Known().Table();
            } else if (int read = ReadWhole(table); read != kExitOk) {
                return read;
            }
            if (int merged = MergeInto(table); merged != kExitOk) {
                return merged;
            }
        }
        if (jobs_.size() > confirmed && !ConfirmWrite()) {
            return Interrupted() ? InterruptedStatus() : kExitUsage;
        }
    } else {
        ArticleTable table;
        if (int read = ReadWhole(table); read != kExitOk) {
            return read;
        }
        if (int merged = MergeInto(table); merged != kExitOk) {
            return merged;
        }
        if (!jobs_.empty() && !ConfirmWrite()) {
            return Interrupted() ? InterruptedStatus() : kExitUsage;
        }
    }
    ShowMerge();
    if (jobs_.empty()) {
        Note("The register holds every article of " + options_.merge +
             " as the list has it; nothing to write.");
        return kExitOk;
    }
    std::vector<int32_t> records;
    for (const RecordJob &job : jobs_) {
        records.push_back(job.record);
    }
    memory.BeginOperation(HistoryKind::Write, *writeTable_);
    const Outcome written = Operate(RunPurpose::Write, records, &jobs_, "write");
    Tally(written, "written");
    int status = Report(written, "written");
    if (options_.verify && !written.interrupted && !written.summary.linkLost &&
        !written.summary.useless) {
        const int checkStatus = ReadBack(written);
        status = status != kExitOk ? status : checkStatus;
    }
    memory.EndOperation();
    return status;
}

}  // namespace vedla::cli
