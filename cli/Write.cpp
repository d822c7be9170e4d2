// write: the rows of an article file into the register, with its plan (all rows, or
// the changed ones against a base), the check of a remembered base, and the read back.

#include <algorithm>
#include <ctime>

#include "cli/RecordShown.h"
#include "cli/Session.h"
#include "operations/HeldRecord.h"
#include "operations/WritePlan.h"
#include "table/RecordText.h"

namespace vedla::cli {

namespace {

// Rows that give no record are each explained up to this many.
constexpr std::size_t kRowProblemsShown = 20;
// Cells the register will hold otherwise are each named up to this many.
constexpr std::size_t kHeldCellsShown = 20;

}  // namespace

// Plans and carries out a write in stages. Preparation picks the table and fills jobs_ by one of
// three plans: against a base file, against the history, or all rows asked for. Write then asks,
// connects and runs WriteChecked, which makes the backup, checks a remembered base, writes and
// reads back. fromMemory_ and baseNote_ carry the choice of base from planning to those later
// steps, and CheckBase may replace jobs_ after the user has already confirmed them.
int Session::PrepareWrite() {
    prepared_ = true;
    if (!options_.merge.empty()) {
        writeName_ = options_.merge + " merged";
        return PrepareMerge();
    }
    writeName_ = options_.files[0];
    if (till_ != nullptr && till_->input != nullptr) {
        writeTable_ = till_->input;
    } else {
        auto loaded = std::make_shared<ArticleTable>();
        if (!Load(options_.files[0], *loaded)) {
            return kExitUsage;
        }
        writeTable_ = std::move(loaded);
    }
    const std::vector<int32_t> asked = options_.records.value_or(AllRecords());
    // A base file goes before the history when both options are given.
    if (!options_.onlyChanged.empty()) {
        return PlanAgainstFile(asked);
    }
    if (options_.onlyChangedFromHistory) {
        return PlanAgainstMemory(asked);
    }
    return PlanJobs(asked);
}

// Rows are compared as the register would hold them, so a difference that is lost in the register
// causes no write. fromMemory_ is not set here, so WriteChecked goes on without CheckBase.
int Session::PlanAgainstFile(const std::vector<int32_t> &asked) {
    ArticleTable base;
    if (!Load(options_.onlyChanged, base)) {
        return kExitUsage;
    }
    baseNote_ = options_.onlyChanged;
    std::vector<int32_t> chosen;
    for (int32_t record : asked) {
        if (!SameWhenHeld(*writeTable_, base, record)) {
            chosen.push_back(record);
        }
    }
    return PlanJobs(chosen);
}

int Session::PlanAgainstMemory(const std::vector<int32_t> &asked) {
    RegisterMemory &memory = engine_.Memory();
    // Selects the register by line and station first; Base, Known and NoBase below are asked about
    // that one.
    memory.Use(RegisterId{LineIdentity(options_.portChoice), options_.station,
                          PortName(options_.portChoice)});
    const std::optional<LedgerLine> &base = memory.Base();
    // A base entry with no known records counts as no base: there would be nothing to compare with
    // or to check.
    fromMemory_ = base.has_value() && memory.Known().Count() > 0;
    if (fromMemory_) {
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        baseNote_ = "the history's " + base->entry + ", " + EntryAge(base->time, now);
        // Entered as not stale, with no differing records; CheckBase changes both if the register
        // turns out to hold something else.
        result_.base = RunBase{base->entry, base->time, false, {}};
        Note("base: " + base->entry + ", " + EntryAge(base->time, now) + " (" +
             std::to_string(memory.Known().Count()) + " records known)");
        Log("base: " + base->entry + ", " + std::to_string(memory.Known().Count()) +
            " records known");
    } else {
        baseNote_ = memory.NoBase();
        Note(baseNote_ + "; every row is written");
        Log("no base: " + baseNote_);
    }
    return PlanJobs(memory.Known().Differing(*writeTable_, asked));
}

// Turns the records into jobs_, all or nothing: one refused row empties the plan. It can run twice
// in a write, and each run replaces jobs_ and, on success, result_.heldOtherwise.
int Session::PlanJobs(const std::vector<int32_t> &records) {
    const std::string &path = writeName_;
    WritePlan plan = PlanWrite(*writeTable_, records);
    jobs_ = std::move(plan.jobs);
    std::vector<int32_t> failing;
    for (const RefusedRow &row : plan.refused) {
        // Tested before the push, so sizes 0 to 19 print. With 23 refused rows, 20 are explained,
        // "... and 3 more" follows, and the list below names all 23.
        if (failing.size() < kRowProblemsShown) {
            Error(path + ": " + RowProblem(row.record, row.built));
        }
        failing.push_back(row.record);
    }
    if (!failing.empty()) {
        if (failing.size() > kRowProblemsShown) {
            Error("... and " + std::to_string(failing.size() - kRowProblemsShown) + " more");
        }
        // Nothing goes to the register until every row to be written gives a record;
        // --records can leave the failing ones out.
        Problem("nothing written; rows that give no record: " + FormatRecordList(failing));
        // The plan may also hold good rows; they are dropped so that no later step finds half a
        // table to send.
        jobs_.clear();
        return kExitUsage;
    }
    std::vector<int32_t> sending;
    for (const RecordJob &job : jobs_) {
        sending.push_back(job.record);
    }
    result_.heldOtherwise = HeldOtherwise(*writeTable_, sending);
    return kExitOk;
}

bool Session::ConfirmWrite(const std::string &question) {
    const std::string held =
        HeldOtherwiseText(result_.heldOtherwise, options_.files[0], kHeldCellsShown);
    // With --yes nobody reads the question, so the cells that will be held otherwise go out as a
    // note instead; a run with till_ set gets no such note.
    if (options_.yes) {
        if (!held.empty() && till_ == nullptr) {
            // The test for empty above keeps size() - 1 from wrapping around.
            Note(held.substr(0, held.size() - 1));
        }
        return Confirm(question);  // journals that --yes answered it
    }
    return Confirm(held + question);
}

// Makes sure the register still holds the remembered base before only the changed rows are
// written. Runs inside Write's operation and after the backup, if there is one. On kExitOk jobs_
// is what to write, either the first plan or a new and possibly empty one.
int Session::CheckBase() {
    RegisterMemory &memory = engine_.Memory();
    std::vector<int32_t> writing;
    for (const RecordJob &job : jobs_) {
        writing.push_back(job.record);
    }
    const MemoryCheck *check = &memory.LastCheck();
    if (options_.backup.empty()) {
        // The backup's read of the whole register checks every record; without it the
        // records to be written and a sample of the rest are read.
        const std::vector<int32_t> records = memory.CheckRecords(writing);
        const Outcome outcome = Operate(RunPurpose::ReadBefore, records, nullptr, "check");
        // Only an interruption or a missing register ends the run here. Other read failures go on
        // to the check, where unread records make it fail and lead to a new plan.
        if (const int status = Report(outcome, "checked");
            status == InterruptedStatus() || status == kExitNoRegister) {
            return status;
        }
        check = &memory.LastCheck();
    }
    if (check->Passed()) {
        return kExitOk;
    }
    // The register does not hold what the history says: another register on the
    // port, or a change the history never saw. The changed rows alone would leave the
    // rest as it is: every row is written, unless the backup has just read the whole
    // register, which is then known afresh.
    std::vector<int32_t> doubtful = check->differing;
    // Unread records are as doubtful as differing ones. Differing 5,9 and unread 7 become 5,9,7,
    // hence the sort to 5,7,9.
    doubtful.insert(doubtful.end(), check->unread.begin(), check->unread.end());
    std::sort(doubtful.begin(), doubtful.end());
    // Needs the base that PlanAgainstMemory stored; WriteChecked calls this function only with
    // fromMemory_ set, which goes with it.
    result_.base->stale = true;
    result_.base->differing = doubtful;
    std::string why;
    if (!check->differing.empty()) {
        why = Records(check->differing.size()) + " held otherwise (" +
              FormatRecordList(check->differing) + ")";
    }
    if (!check->unread.empty()) {
        why += (why.empty() ? "" : ", ") + Records(check->unread.size()) + " not read (" +
               FormatRecordList(check->unread) + ")";
    }
    const std::vector<int32_t> asked = options_.records.value_or(AllRecords());
    // Both conditions are needed: without a backup only a sample was read, and a table with gaps
    // cannot show which rows differ.
    const bool readAfresh = !options_.backup.empty() && memory.Known().Whole();
    Error("the register does not hold " + baseNote_ + ": " + why +
          (readAfresh ? "; the rows that differ from the backup just read are written"
                      : "; the whole table is written"));
    // Either way the plan keeps to the records asked for: with --records naming 40 rows, at most
    // those 40 are written.
    if (int status = PlanJobs(readAfresh ? memory.Known().Differing(*writeTable_, asked) : asked);
        status != kExitOk) {
        return status;
    }
    // The user agreed to the earlier plan, perhaps 3 changed rows where there are now 40, so the
    // new count is asked again.
    if (!jobs_.empty() &&
        !ConfirmWrite(std::string(readAfresh ? "Write " : "Write all ") + Records(jobs_.size()) +
                      " to station " + std::to_string(options_.station) + " on " + PortShown() +
                      "?")) {
        return Interrupted() ? InterruptedStatus() : kExitUsage;
    }
    return kExitOk;
}

int Session::Write() {
    if (!prepared_) {
        if (int status = PrepareWrite(); status != kExitOk) {
            return status;
        }
    }
    if (!options_.merge.empty()) {
        return WriteMerge();
    }
    const std::string &path = options_.files[0];
    // An empty plan from the history does not end here: it rests on a base not yet checked, and
    // CheckBase may still find rows to write.
    if (jobs_.empty() && !fromMemory_) {
        Note("No record of " + path + " differs from " + baseNote_ + "; nothing to write.");
        return kExitOk;
    }
    if (!jobs_.empty() &&
        !ConfirmWrite("Write " + Records(jobs_.size()) + " to station " +
                      std::to_string(options_.station) + " on " + PortShown() + "?")) {
        return Interrupted() ? InterruptedStatus() : kExitUsage;
    }
    if (int status = Connect(); status != kExitOk) {
        return status;
    }
    // The operation spans backup, check, write and read back. WriteChecked is a function of its
    // own so that each of its early returns still reaches EndOperation.
    engine_.Memory().BeginOperation(HistoryKind::Write, *writeTable_);
    int status = WriteChecked();
    engine_.Memory().EndOperation();
    return status;
}

int Session::WriteChecked() {
    const std::string &path = options_.files[0];
    // Comes before anything is written, so the backup holds the old contents, and before
    // CheckBase, which uses the backup's read in place of its own.
    if (!options_.backup.empty()) {
        if (int status = Backup(); status != kExitOk) {
            return status;
        }
    }
    if (fromMemory_) {
        if (int status = CheckBase(); status != kExitOk) {
            return status;
        }
        // Tested after the check, as the plan may have been empty from the start or become so when
        // made anew.
        if (jobs_.empty()) {
            Note("No record of " + path + " differs from " + baseNote_ + "; nothing to write.");
            return kExitOk;
        }
    }
    std::vector<int32_t> records;
    for (const RecordJob &job : jobs_) {
        records.push_back(job.record);
    }
    const Outcome written = Operate(RunPurpose::Write, records, &jobs_, "write");
    Tally(written, "written");
    const int status = Report(written, "written");
    // After an interruption, a lost link or a useless run there is no point in reading back; the
    // write's own status stands.
    if (!options_.verify || written.interrupted || written.summary.linkLost ||
        written.summary.useless) {
        return status;
    }
    const int checkStatus = ReadBack(written);
    return status != kExitOk ? status : checkStatus;
}

// Reads the written records again and reports those that differ; WriteMerge's path uses it too, so
// messages name writeName_ and not a file.
int Session::ReadBack(const Outcome &written) {
    // Only what went into the register is read back, each record with the text
    // written, which the memory compares with what comes back.
    std::vector<RecordJob> readBack;
    for (const RecordJob &job : jobs_) {
        // With jobs 4, 5, 6 and 5 not transferred, 4 and 6 are read back. Record 5 would only
        // differ for a reason the write has already reported.
        if (std::find(written.notTransferred.begin(), written.notTransferred.end(), job.record) ==
            written.notTransferred.end()) {
            readBack.push_back(RecordJob{job.record, job.text, {}});
        }
    }
    std::vector<int32_t> records;
    for (const RecordJob &job : readBack) {
        records.push_back(job.record);
    }
    const Outcome checked = Operate(RunPurpose::ReadBack, records, &readBack, "verify");
    for (const RecordJob &job : readBack) {
        if (std::find(checked.differing.begin(), checked.differing.end(), job.record) ==
            checked.differing.end()) {
            continue;
        }
        result_.differences.push_back(job.record);
        // Both texts are shown in the form the register holds, so the two can be compared
        // directly. Relies on each differing record having its line in checked.lines.
        Output("record " + std::to_string(job.record) + ": expected " +
               QuotedRecord(HeldRecordText(job.text)) + ", register holds " +
               QuotedRecord(HeldLineText(checked.lines.at(job.record))));
    }
    const int checkStatus = Report(checked, "read back");
    const std::size_t differences = result_.differences.size();
    if (differences > 0) {
        Error(Records(differences) + (differences == 1 ? " differs from " : " differ from ") +
              writeName_ + " after the write");
    }
    // A read back that failed outranks differences, and WriteChecked in turn puts a failed write
    // before either.
    return checkStatus != kExitOk ? checkStatus : (differences > 0 ? kExitDifferences : kExitOk);
}

}  // namespace vedla::cli
