// One run of a vedlactl command on one cash register: the register of -p, -s and -n,
// or one till of a tills file among others, each with an engine and a line of its own.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/InterruptWatch.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/Vedlactl.h"
#include "operations/Engine.h"
#include "operations/HeldRecord.h"
#include "operations/History.h"
#include "table/ArticleTable.h"
#include "table/TableFile.h"

namespace vedla {
// The merge of a price list (table/Merge.h), whose names the operations' write plan
// shares: known here by its name only.
struct MergePlan;
}  // namespace vedla

namespace vedla::cli {

// What became of a record operation.
struct Outcome {
    OperationSummary summary;
    std::vector<int32_t> notTransferred;   // skipped, refused, and never reached
    std::map<int32_t, std::string> lines;  // read: the line of each record read
    std::vector<int32_t> differing;        // read back: records held otherwise than written
    std::chrono::seconds elapsed{};
    bool interrupted = false;
    int total = 0;
};

// The journal's line of a run: "run:" and the arguments.
std::string RunLine(const std::vector<std::string> &args);

// The answer to a question before a write or a clear.
enum class Answer { Yes, No, NoTerminal, Interrupted };
// Asks `question` on the terminal of `streams` and waits for the answer; a signal
// seen by `watch` ends the wait.
Answer AskOnTerminal(Streams streams, const std::string &question, const InterruptWatch *watch);
// Why nothing is done after `answer`, as the message says it; empty for Yes and
// Interrupted.
std::string AnswerRefusal(Answer answer, Command command);
// The journal's words for `answer`: "yes", "no", "none, no terminal", "none, interrupted".
std::string AnswerText(Answer answer);

// The remembered table that a write of the changed rows was planned against.
struct RunBase {
    std::string entry;  // the history entry
    int64_t time = 0;   // when it was made, seconds since the epoch
    // The check before the write found the register holding records otherwise (or
    // could not read them): the whole table was written instead.
    bool stale = false;
    std::vector<int32_t> differing;  // of the check: held otherwise, or not read
};

// What a run did, for its result line.
struct RunResult {
    bool operated = false;  // the command's record operation ran
    std::string done;       // what it did to its records: "read", "written", "cleared"
    int records = 0;        // records it was to transfer
    int transferred = 0;
    std::vector<int32_t> notTransferred;
    std::vector<int32_t> differences;  // verify, write --verify
    std::optional<RunBase> base;       // write --only-changed from the history
    // write: the cells of the records to write that the register will hold otherwise
    // than the file has them.
    std::vector<HeldCell> heldOtherwise;
    // write --merge: the merge as it was written (into the register's remembered
    // table, or into what was read of it); null before it is known.
    std::shared_ptr<const MergePlan> merge;
    std::string problem;  // why it ended early or failed, when it did
    int status = kExitOk;
};

// A till among others: its name, the watch of the signals that stops every till, and
// the screen whose progress line a message clears first.
struct TillContext {
    std::string name;
    InterruptWatch *watch = nullptr;
    ProgressDisplay *screen = nullptr;
    // The table file of a write, read once for every till; null: the session reads it.
    std::shared_ptr<const ArticleTable> input;
    // The price list of a write --merge, read once for every till; null: the session
    // reads it.
    std::shared_ptr<const PriceList> priceList;
};

class Session {
  public:
    Session(const std::vector<std::string> &args, const Options &options, Streams streams,
            const TillContext *till = nullptr);

    // The whole run of one register: its files checked, its command, its journal.
    int Run();

    // The steps of Run for a till, which the tills run takes one by one for all.
    // Refuses outputs that cannot be written or that are the same file as an input;
    // 0 or kExitUsage.
    int CheckFiles();
    // A write's table and the records to write; 0 or kExitUsage. The records are
    // then in PlannedRecords(), and what the base was in BaseNote().
    int PrepareWrite();
    std::size_t PlannedRecords() const { return jobs_.size(); }
    // The table PrepareWrite read; null before.
    std::shared_ptr<const ArticleTable> WriteTable() const { return writeTable_; }
    // The records the command is to transfer, as far as known before it begins.
    int PlannedTotal() const;
    const std::string &BaseNote() const { return baseNote_; }
    // write --merge: the price list PrepareWrite read; null before.
    std::shared_ptr<const PriceList> SharedPriceList() const { return priceList_; }
    // write --merge without a remembered table to trust: the register's whole table is
    // read first, and how many records the list changes is known only then.
    bool ReadsBeforeMerge() const { return readBeforeMerge_; }
    // From the first journal line on, the run's lines go to the journal.
    void StartJournal() { journaling_ = true; }
    // The command on the line, the port closed after it.
    int Execute();

    const RunResult &Result() const { return result_; }
    // Records handled and to handle by the operation under way, for a progress line.
    int Handled() const { return handled_.load(); }
    int Total() const { return total_.load(); }
    // Why the journal or the history could not be kept; empty when they were.
    std::string KeepingProblem() const;
    // The run has ended: lets go of its tables and of what its memory knew (its
    // result and problems stay), so that a finished till costs little.
    void Release();
    // The bytes that went on the line so far.
    LinkTraffic Traffic() const { return engine_.Traffic(); }

  private:
    // The commands, a file each (Probe.cpp, Scan.cpp, ...).
    int Probe();
    int Scan();
    int Read();
    int Write();
    int Clear();
    int Verify();
    int Diff();
    int Merge();

    // Input and output (SessionOutput.cpp).
    // A line of the journal; the first failure to write one is kept for the warning.
    void Log(const std::string &text);

    // Messages on stderr: Note is left out with --quiet, Error never; Problem is an
    // Error that also says, in the result, why the run failed.
    void Note(const std::string &text);
    void Error(const std::string &text);
    void Problem(const std::string &text);
    // A result line on stdout (for a till, a line on stderr). The first failed write
    // is kept for the exit status; nothing more goes to stdout after it.
    void Output(const std::string &text);
    // Why stdout takes no output at all (closed, or open only for reading); empty
    // when it may.
    std::string StdoutProblem() const;
    // After a failed write to stdout: says so and turns a status that would claim
    // the output complete (0, or 1 for differences shown) into kExitUsage.
    int WithOutputChecked(int status);

    // --yes, or the answer to `question` on a terminal. Explains a refusal.
    bool Confirm(const std::string &question);
    // Confirm for a write: the question comes after the cells the register will hold
    // otherwise, which --yes shows as a note.
    bool ConfirmWrite(const std::string &question);

    // Files (SessionFiles.cpp).
    bool Load(const std::string &path, ArticleTable &table);
    bool LoadSpreadsheet(const std::string &path, ArticleTable &table);
    bool Save(const std::string &path, const ArticleTable &table);

    // The line (SessionLine.cpp).
    const std::string &PortShown() const { return options_.port; }
    std::string OpenProblem(const ConnectResult &result) const;
    // Opens the port and checks the station; 0 or the exit status.
    int Connect();
    ConnectResult ConnectAt(int32_t speed, int32_t station);
    void Disconnect();
    Outcome Operate(RunPurpose purpose, const std::vector<int32_t> &records,
                    const std::vector<RecordJob> *jobs, const std::string &what);
    // Reports how the operation ended; returns its exit status (0 when every
    // record was transferred). `done` is the past participle: "read", "written".
    int Report(const Outcome &outcome, const std::string &done);
    // The command's own operation, for the result; `done` as Report takes it.
    void Tally(const Outcome &outcome, const char *done);
    // Reads the whole register into the --backup file.
    int Backup();
    bool Interrupted() const { return watch_ != nullptr && watch_->Interrupted(); }
    // The exit status of the signal that ended the run (Ctrl-C when none is known).
    int InterruptedStatus() const {
        return ExitStatusOfSignal(watch_ != nullptr ? watch_->SignalNumber() : SIGINT);
    }

    // The steps of a write (Write.cpp).
    // --only-changed BASE: plans the rows of `asked` that differ from the file BASE.
    int PlanAgainstFile(const std::vector<int32_t> &asked);
    // --only-changed alone: plans the rows of `asked` that the register is not known
    // to hold, as far as its memory knows; every row when it knows no table.
    int PlanAgainstMemory(const std::vector<int32_t> &asked);
    // Plans the write of `records` of the write's table: the jobs, or the usage
    // error of rows that give no record.
    int PlanJobs(const std::vector<int32_t> &records);
    // Before a write of the changed rows against the remembered table: reads the
    // records to be written and a sample of the rest; when the register holds any
    // otherwise, says so and plans the whole table. 0 or the exit status.
    int CheckBase();
    // The write once connected: its backup, its check, the records, the read back.
    int WriteChecked();
    // Reads back what the write put into the register and compares.
    int ReadBack(const Outcome &written);

    // The steps of write --merge (WriteMerge.cpp).
    // Reads the price list and plans the merge into the remembered table, when there
    // is one to trust; 0 or kExitUsage.
    int PrepareMerge();
    // Merges the list into `table` (what the register holds) and plans the records
    // whose rows the merge changes; 0 or kExitUsage.
    int MergeInto(const ArticleTable &table);
    // The write of a merge: the remembered table checked (or the whole table read),
    // the changed records written and read back.
    int WriteMerge();
    int MergeOnLine();
    // Reads the register's whole table into `table` (and into the --backup file);
    // 0 or the exit status.
    int ReadWhole(ArticleTable &table);
    // Shows what the merge changes, before it is written.
    void ShowMerge();
    // --yes, or the answer to the question before writing the planned records.
    bool ConfirmWrite();

    const std::vector<std::string> &args_;
    Options options_;
    Streams streams_;
    const TillContext *till_;
    ProgressDisplay progress_;
    ProgressDisplay *screen_;  // the line a message clears first
    Engine engine_;
    std::unique_ptr<InterruptWatch> ownWatch_;
    InterruptWatch *watch_ = nullptr;
    int outError_ = 0;         // errno of the first failed write to stdout
    bool journaling_ = false;  // from the run's first line in the journal
    std::string journalFailure_;
    std::string replacedProblem_;  // why a file -o or --backup replaced is not kept

    // A write, once prepared.
    bool prepared_ = false;
    // The table to write: the file read once for all tills, or by this session.
    std::shared_ptr<const ArticleTable> writeTable_;
    std::vector<RecordJob> jobs_;
    std::string baseNote_;     // the base of --only-changed, as the messages name it
    bool fromMemory_ = false;  // the base is the register's remembered table
    std::string writeName_;    // what the rows written come from, as messages name it

    // write --merge.
    std::shared_ptr<const PriceList> priceList_;
    std::shared_ptr<const MergePlan> mergePlan_;
    bool readBeforeMerge_ = false;
    bool backedUp_ = false;

    RunResult result_;
    std::atomic<int> handled_{0};
    std::atomic<int> total_{0};
};

}  // namespace vedla::cli
