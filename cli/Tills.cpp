/*
 * Runs one command on many registers and reports each as a line of text or of JSON. RunTills loads
 * the list and hands it to a TillsRun, which goes through the folders, the sessions, the planning
 * of a write, one question and then the serving; a step that refuses keeps the later ones from
 * starting. Serving gives each line a thread of its own, and tills that share a line go one after
 * another in it. The threads meet in Finish, where a mutex guards the output and the worst status
 * so far. The progress display stays outside that lock and goes by atomic flags.
 */
#include "cli/Tills.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "cli/InterruptWatch.h"
#include "cli/JournalStream.h"
#include "cli/PriceLists.h"
#include "cli/Progress.h"
#include "cli/RecordShown.h"
#include "cli/Session.h"
#include "link/Link.h"
#include "operations/Journal.h"
#include "operations/RegisterMemory.h"
#include "table/Cp1251.h"
#include "table/RecordList.h"
#include "table/WriteAll.h"

namespace vedla::cli {

// The ranks are needed because the numbers do not follow severity: kExitUsage is 2 and
// kExitNotTransferred is 4, yet the usage error is the worse. So WorseStatus(4, 2) gives 2, while
// WorseStatus(1, 4) gives 4.
int WorseStatus(int a, int b) {
    auto rank = [](int status) {
        switch (status) {
            case kExitOk:
                return 0;
            case kExitDifferences:
                return 1;
            case kExitNotTransferred:
                return 2;
            case kExitNoRegister:
                return 3;
            case kExitUsage:
                return 4;
            default:
                return 5;  // a signal
        }
    };
    // On equal rank `a` stays, so of two different signals the one recorded first is kept: 130 and
    // then 143 give 130.
    return rank(b) > rank(a) ? b : a;
}

namespace {

// Cells the register will hold otherwise are each named in the question up to this
// many.
constexpr std::size_t kHeldCellsShown = 20;

// Records ascending as [[first, last], ...].
std::string JsonRanges(const std::vector<int32_t> &records) {
    std::string out = "[";
    for (const RecordRun &run : RecordRuns(records)) {
        // A size of 1 means that only the opening bracket is there, so the first run takes no
        // comma. Runs 3 to 5 and 9 to 9 come out as [[3,5],[9,9]].
        out += out.size() == 1 ? "[" : ",[";
        out += std::to_string(run.first);
        out += ',';
        out += std::to_string(run.last);
        out += ']';
    }
    return out + "]";
}

// The base of a write of the changed rows, or null.
std::string JsonBase(const std::optional<RunBase> &base) {
    if (!base) {
        return "null";
    }
    // The age is counted up to the moment the report is built, not to the start of the run.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    return "{\"entry\":" + JsonString(base->entry) + ",\"made\":" + std::to_string(base->time) +
           ",\"age\":" + JsonString(EntryAge(base->time, now)) +
           ",\"stale\":" + (base->stale ? "true" : "false") +
           ",\"differing\":" + JsonRanges(base->differing) + "}";
}

// Cells the register holds otherwise than written, as
// [{"record":5,"field":"name","typed":"...","held":"..."}, ...].
std::string JsonHeldCells(const std::vector<HeldCell> &cells) {
    std::string out = "[";
    for (const HeldCell &cell : cells) {
        out += out.size() == 1 ? "{" : ",{";
        // Typed and held texts go through ToUtf8 before they are quoted, since JSON is exchanged
        // as UTF-8.
        out += "\"record\":" + std::to_string(cell.record) +
               ",\"field\":" + JsonString(FieldName(cell.column)) +
               ",\"typed\":" + JsonString(ToUtf8(cell.typed)) +
               ",\"held\":" + JsonString(ToUtf8(cell.held)) + "}";
    }
    return out + "]";
}

}  // namespace

// Sets only the command, the problem and the status, so the object has the keys of a till's result
// with a station of 0 and zero counts. `merging` stays false, so a refused merge has no "merge"
// key.
std::string RefusedJson(Command command, const std::string &problem, int status) {
    TillReport report;
    report.command = CommandName(command);
    report.problem = problem;
    report.status = status;
    return TillJson(report);
}

// The keys come in a fixed order and stay present when they do not apply, with null or an empty
// list as the value. The exception is "merge": it appears only when `merging` is set, and is null
// when no plan came of it.
std::string TillJson(const TillReport &report) {
    return "{\"till\":" + JsonString(report.till) + ",\"port\":" + JsonString(report.port) +
           ",\"station\":" + std::to_string(report.station) +
           ",\"command\":" + JsonString(report.command) +
           ",\"records\":" + std::to_string(report.records) +
           ",\"transferred\":" + std::to_string(report.transferred) +
           ",\"not_transferred\":" + JsonRanges(report.notTransferred) +
           ",\"differences\":" + JsonRanges(report.differences) +
           ",\"base\":" + JsonBase(report.base) +
           ",\"held_otherwise\":" + JsonHeldCells(report.heldOtherwise) +
           (report.merging
                ? ",\"merge\":" + (report.merge ? MergeJson(*report.merge) : std::string("null"))
                : std::string()) +
           ",\"problem\":" + JsonString(report.problem) +
           ",\"exit\":" + std::to_string(report.status) + "}";
}

namespace {

// What a result line says of the base of a write of the changed rows.
std::string BaseText(const RunBase &base) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    std::string text = "; base " + base.entry + ", " + EntryAge(base.time, now);
    // Only a stale base names the records that differ, because they are the reason the table is
    // written whole.
    if (base.stale) {
        text += ", not what the register holds (" + FormatRecordList(base.differing) +
                "): written whole";
    }
    return text;
}

// The result line of a till, as the operator reads it.
std::string TillLine(const Till &till, Command command, const RunResult &result) {
    // The cases go in order: a successful probe, a run that operated on records, a problem alone,
    // and last a run with neither. A probe that failed moves on to the later cases. With `done` as
    // "written", a till "bar" might give "bar: station 2 on ttyS0: 10 of 10 records written; exit
    // 0".
    std::string line =
        till.name + ": station " + std::to_string(till.station) + " on " + till.port + ": ";
    if (command == Command::Probe && result.status == kExitOk) {
        line += "answers at " + std::to_string(till.speed);
    } else if (result.operated) {
        const std::string &done = result.done;
        line += std::to_string(result.transferred) + " of " + std::to_string(result.records) +
                (result.records == 1 ? " record " : " records ") + done;
        if (!result.notTransferred.empty()) {
            line += ", not " + done + ": " + FormatRecordList(result.notTransferred);
        }
        if (!result.differences.empty()) {
            line += ", " + std::to_string(result.differences.size()) +
                    (result.differences.size() == 1 ? " differs: " : " differ: ") +
                    FormatRecordList(result.differences);
        }
        if (result.base) {
            line += BaseText(*result.base);
        }
        if (result.merge) {
            line += "; merged: " + MergeCounts(*result.merge);
        }
        if (!result.problem.empty()) {
            line += "; " + result.problem;
        }
    } else if (!result.problem.empty()) {
        line += result.problem;
    } else {
        // Neither an operation nor a problem: no record needed sending. The base and the merge are
        // still named, since they show what the list was compared with.
        line += "nothing to write";
        if (result.base) {
            line += BaseText(*result.base);
        }
        if (result.merge) {
            line += "; merged: " + MergeCounts(*result.merge);
        }
    }
    return line + "; exit " + std::to_string(result.status);
}

// A folder for the tills' files (-o DIR, --backup DIR): made when missing. Empty, or
// why it cannot be one.
std::string FolderProblem(const std::string &path) {
    // Creating comes first and EEXIST counts as success, so a folder that is already there is
    // taken as it is. EEXIST is also the answer when a plain file has that name, hence the stat.
    // mkdir makes one level only, so the parent must exist.
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return {};
        }
        return "not a folder";
    }
    // Only a failed mkdir gets here, so errno still holds its reason.
    return std::strerror(errno);
}

// InFolder("out", "bar") and InFolder("out/", "bar") both give out/bar.txt. ParseTill refuses a
// name with a slash and a name given twice, so each till has its own file directly in the folder.
std::string InFolder(const std::string &folder, const std::string &name) {
    return folder + (folder.ends_with('/') ? "" : "/") + name + ".txt";
}

// One object serves one call of Run. It keeps references to the arguments and the options, so the
// caller's objects must outlive it. `tills_`, `tillOptions_`, `contexts_`, `sessions_` and
// `running_` share one index, the till's place in the file. The vectors have their full size
// before a worker starts, which is why the threads can index them without a lock.
class TillsRun {
  public:
    // Progress needs a terminal on `err` and no --quiet, so messages redirected to a file carry no
    // status lines.
    TillsRun(const std::vector<std::string> &args, const Options &options, Streams streams,
             std::vector<Till> tills)
        : args_(args),
          options_(options),
          streams_(streams),
          tills_(std::move(tills)),
          screen_(streams.err, !options.quiet && isatty(streams.err) == 1) {}

    int Run();

  private:
    // The steps of Run, in turn; each that can refuse the run returns 0 or the
    // exit status.
    // Makes the folders given for the tills' files (-o DIR, --backup DIR).
    int CheckFolders();
    // Each till's options and session, its files checked; the run's first journal line.
    int MakeSessions();
    // A write's table read once and each till's records planned.
    int PrepareWrites();
    // The one question before a write or a clear of every till.
    int AskOnce();
    // One worker for each line, the tills of a line in turn; the worst status.
    int ServeLines();
    // The run's last journal lines and the warning of what could not be kept.
    void End(int status);

    // Clears the status line first, or the message would run into it. A text that starts with
    // "warning: " gets the lower priority and keeps that prefix. Takes no lock, since it is called
    // only before the workers start or after they are joined.
    void Error(const std::string &text) {
        screen_.Clear();
        WriteLines(streams_.err,
                   text.starts_with("warning: ") ? Priority::Warning : Priority::Error,
                   "vedlactl: " + text + "\n");
    }
    // The question before a write or a clear, naming every till.
    std::string Question() const;
    // Runs the tills of one line, one after another.
    void Serve(const std::vector<std::size_t> &tills);
    // The result of till `index`, on stdout.
    void Finish(std::size_t index, const RunResult &result);
    void ShowProgress();
    // A run refused before any till began: with --json, one object says why.
    // Returns `status`.
    int Refused(const std::string &problem, int status);

    const std::vector<std::string> &args_;
    const Options &options_;
    Streams streams_;
    std::vector<Till> tills_;
    ProgressDisplay screen_;
    // The contexts hold its bare address and its callback reads other members, so no session may
    // execute once End has dropped it.
    std::unique_ptr<InterruptWatch> watch_;
    std::vector<Options> tillOptions_;
    std::vector<TillContext> contexts_;
    std::vector<std::unique_ptr<Session>> sessions_;
    // Atomics can be neither copied nor moved, so they stand in an array of fixed size.
    // make_unique starts them all as false.
    std::unique_ptr<std::atomic<bool>[]> running_;

    // Held while a result is written and while `outError_` and `worst_` change. ServeLines reads
    // both without it, but only after the workers are joined.
    std::mutex outMutex_;
    // The error of the first write to stdout that failed; while it is not 0, no more results are
    // written.
    int outError_ = 0;
    int worst_ = kExitOk;
};

// Built from what the sessions already know, so for a write PrepareWrites must have succeeded
// first.
std::string TillsRun::Question() const {
    const bool write = options_.command == Command::Write;
    std::string question = write ? "Write to " : "Clear ";
    bool remembered = false;
    question += std::to_string(tills_.size()) + (tills_.size() == 1 ? " till:" : " tills:");
    for (std::size_t i = 0; i < tills_.size(); ++i) {
        const Till &till = tills_[i];
        question += "\n  " + till.name + ": station " + std::to_string(till.station) + " on " +
                    till.port + ", ";
        // The number of records cannot be given here: which ones the list changes is known only
        // after the register's table has been read.
        if (write && sessions_[i]->ReadsBeforeMerge()) {
            question += "the whole table read first (" + sessions_[i]->BaseNote() +
                        "), then the records the list changes";
        } else if (write) {
            const std::size_t records = sessions_[i]->PlannedRecords();
            question += std::to_string(records) + (records == 1 ? " record" : " records");
            if (!sessions_[i]->BaseNote().empty()) {
                question += " (against " + sessions_[i]->BaseNote() + ")";
            }
            // One till with a remembered base is enough to add the note below, so the flag is
            // carried over the whole loop.
            remembered = remembered || sessions_[i]->Result().base.has_value();
        } else {
            question += std::to_string(kRecordCount) + " records";
        }
    }
    if (remembered) {
        question += options_.merge.empty()
                        ? "\nA remembered table is checked first; a till whose register does not "
                          "hold it is written whole."
                        : "\nA remembered table is checked first; a till whose register does not "
                          "hold it is read whole and the list merged into what it holds.";
    }
    if (write) {
        // The same table goes to every till: each cell once, whichever tills write it.
        std::set<std::pair<int32_t, int>> seen;
        std::vector<HeldCell> held;
        for (const auto &session : sessions_) {
            for (const HeldCell &cell : session->Result().heldOtherwise) {
                // insert tells whether the pair is new. When two tills both report record 5,
                // column 1, the cell is kept once, with the texts of the till that comes first in
                // the file.
                if (seen.insert({cell.record, cell.column}).second) {
                    held.push_back(cell);
                }
            }
        }
        // The cells were gathered till by till, and tills may plan different records, so the
        // joined list need not be in order yet.
        std::sort(held.begin(), held.end(), [](const HeldCell &a, const HeldCell &b) {
            return std::pair(a.record, a.column) < std::pair(b.record, b.column);
        });
        const std::string text = HeldOtherwiseText(held, options_.files[0], kHeldCellsShown);
        if (!text.empty()) {
            // The last character is cut off because the return below adds its own line break
            // before "Write?".
            question += "\n" + text.substr(0, text.size() - 1);
        }
    }
    return question + "\n" + (write ? "Write?" : "Clear?");
}

// Called by the workers as their tills end, so results appear in the order of finishing, not in
// that of the file. The line is built before the lock is taken, which keeps the other workers
// waiting only for the write itself.
void TillsRun::Finish(std::size_t index, const RunResult &result) {
    const Till &till = tills_[index];
    std::string line;
    if (options_.json) {
        TillReport report;
        report.till = till.name;
        report.port = till.port;
        report.station = till.station;
        report.command = CommandName(options_.command);
        report.records = result.records;
        report.transferred = result.transferred;
        report.notTransferred = result.notTransferred;
        report.differences = result.differences;
        report.base = result.base;
        report.heldOtherwise = result.heldOtherwise;
        report.merging = !options_.merge.empty();
        report.merge = result.merge;
        report.problem = result.problem;
        // Records left over without a problem of their own still get a text, so "problem" does not
        // stay empty beside a filled "not_transferred". With `done` as "written" it starts "not
        // written: ".
        if (report.problem.empty() && !result.notTransferred.empty()) {
            report.problem = "not " + result.done + ": " + FormatRecordList(result.notTransferred);
        }
        report.status = result.status;
        line = TillJson(report);
    } else {
        line = TillLine(till, options_.command, result);
    }
    std::lock_guard lock(outMutex_);
    screen_.Clear();
    // After one failed write no other is tried, but the status of the till still counts below.
    if (outError_ == 0) {
        // In the system journal a till that failed stands out by its priority.
        const Priority priority = result.status == kExitOk            ? Priority::Info
                                  : result.status == kExitDifferences ? Priority::Warning
                                                                      : Priority::Error;
        outError_ = WriteLines(streams_.out, priority, line + "\n");
    }
    worst_ = WorseStatus(worst_, result.status);
}

void TillsRun::Serve(const std::vector<std::size_t> &tills) {
    for (std::size_t index : tills) {
        // An interrupt does not end the loop: each till still waiting gets its own result and
        // journal line. After Ctrl-C, signal 2, their status is 128 + 2 = 130.
        if (watch_->Interrupted()) {
            RunResult result;
            result.records = sessions_[index]->PlannedTotal();
            result.problem = "interrupted before it began";
            result.status = ExitStatusOfSignal(watch_->SignalNumber());
            Journal(tills_[index].name + ": " + result.problem);
            Finish(index, result);
            continue;
        }
        // The flag is up only during Execute, so the progress line names a till only while it is
        // being served.
        running_[index].store(true);
        sessions_[index]->Execute();
        running_[index].store(false);
        // Finish reads the result after this call, so Release must leave it in place.
        sessions_[index]->Release();
        Finish(index, sessions_[index]->Result());
    }
}

// Without --json it only hands `status` back, so a caller can return the call directly; the text
// for the operator has to come from elsewhere.
int TillsRun::Refused(const std::string &problem, int status) {
    if (options_.json) {
        std::lock_guard lock(outMutex_);
        if (outError_ == 0) {
            outError_ =
                WriteAll(streams_.out, RefusedJson(options_.command, problem, status) + "\n");
        }
    }
    return status;
}

// While ServeLines waits in join, this is called back from another thread, alongside the workers.
void TillsRun::ShowProgress() {
    if (!screen_.On()) {
        return;
    }
    std::string line;
    for (std::size_t i = 0; i < tills_.size(); ++i) {
        // The flag must be tested first. Only Serve raises it, when all sessions exist, so a call
        // during preparation does not index `sessions_` while it is still being filled. A total of
        // 0 is left out, as it would show as 0/0.
        if (running_[i].load() && sessions_[i]->Total() > 0) {
            line += (line.empty() ? "" : "  ") + tills_[i].name + " " +
                    std::to_string(sessions_[i]->Handled()) + "/" +
                    std::to_string(sessions_[i]->Total());
        }
    }
    // With no till to show, the status line is left as it was.
    if (!line.empty()) {
        screen_.Status(line);
    }
}

// Both folders are tried before a session is made, so one that cannot be used stops the run before
// any register is contacted.
int TillsRun::CheckFolders() {
    for (const std::string *folder : {&options_.output, &options_.backup}) {
        if (!folder->empty()) {
            if (const std::string problem = FolderProblem(*folder); !problem.empty()) {
                Error(*folder + ": cannot be the folder of the tills' files: " + problem +
                      "; nothing done");
                return kExitUsage;
            }
        }
    }
    return kExitOk;
}

// Each till gets a copy of the run's options with its own port, speed and station, and a folder
// option becomes a file: with -o out, the till "bar" gets out/bar.txt. `options_` itself stays
// unchanged, as Question and Finish still read it.
int TillsRun::MakeSessions() {
    tillOptions_.reserve(tills_.size());
    contexts_.reserve(tills_.size());
    for (const Till &till : tills_) {
        Options options = options_;
        options.port = till.port;
        options.portChoice = till.portChoice;
        options.speed = till.speed;
        options.station = till.station;
        options.yes = true;  // asked once for all, in AskOnce
        if (!options_.output.empty()) {
            options.output = InFolder(options_.output, till.name);
        }
        if (!options_.backup.empty()) {
            options.backup = InFolder(options_.backup, till.name);
        }
        tillOptions_.push_back(std::move(options));
        // The shared table and price list start as null; PrepareWrites puts them into the contexts
        // of the tills after the first.
        contexts_.push_back(TillContext{till.name, watch_.get(), &screen_, nullptr, nullptr});
    }
    // A run refused before it begins leaves its trace too.
    Journal(RunLine(args_));
    // A second loop, because each session is handed the address of its context: from here on
    // `contexts_` must not grow, or its elements could move.
    for (std::size_t i = 0; i < tills_.size(); ++i) {
        sessions_.push_back(
            std::make_unique<Session>(args_, tillOptions_[i], streams_, &contexts_[i]));
        // The first till whose files do not pass refuses the run for all. Its message and exit
        // lines are journalled here because Run returns on this status without calling End.
        if (int status = sessions_[i]->CheckFiles(); status != kExitOk) {
            Journal("message: " + sessions_[i]->Result().problem);
            Journal("exit " + std::to_string(status));
            return Refused(sessions_[i]->Result().problem, status);
        }
    }
    return kExitOk;
}

int TillsRun::PrepareWrites() {
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
        // Till 0 has to be prepared first, since the others take their input from it.
        if (int status = sessions_[i]->PrepareWrite(); status != kExitOk) {
            return Refused(sessions_[i]->Result().problem, status);
        }
        // The file is read once: every till writes that one table, or merges that
        // one price list into its own.
        for (std::size_t other = 1; i == 0 && other < contexts_.size(); ++other) {
            // Happens once, after till 0 is prepared and before till 1 is. With three tills,
            // contexts 1 and 2 are filled.
            if (options_.merge.empty()) {
                contexts_[other].input = sessions_[0]->WriteTable();
            } else {
                contexts_[other].priceList = sessions_[0]->SharedPriceList();
            }
        }
    }
    return kExitOk;
}

// Only Yes lets the run go on. An interrupt returns the signal's status, 130 for Ctrl-C, and any
// other answer ends as a usage error. The refusal text may be empty, and is then neither shown nor
// journalled.
int TillsRun::AskOnce() {
    const Answer answer = AskOnTerminal(streams_, Question(), watch_.get());
    Journal("question: " + Question() + " answer: " + AnswerText(answer));
    if (answer == Answer::Yes) {
        return kExitOk;
    }
    const std::string refusal = AnswerRefusal(answer, options_.command);
    if (!refusal.empty()) {
        Error(refusal);
        Journal("message: " + refusal);
    }
    if (answer == Answer::Interrupted) {
        return Refused("interrupted", ExitStatusOfSignal(watch_->SignalNumber()));
    }
    return Refused(refusal, kExitUsage);
}

// Groups the tills by line: tills on lines A, B, A give one worker tills 0 and 2 and another till
// 1. `order` keeps the lines as they first appear in the file, where the map alone would sort them
// by name.
int TillsRun::ServeLines() {
    std::map<std::string, std::vector<std::size_t>> lines;
    std::vector<std::string> order;
    for (std::size_t i = 0; i < tills_.size(); ++i) {
        const std::string &key = tills_[i].line;
        if (lines.find(key) == lines.end()) {
            order.push_back(key);
        }
        lines[key].push_back(i);
    }
    std::vector<std::thread> workers;
    for (const std::string &key : order) {
        // The worker keeps a reference into the map. It stays valid because map elements do not
        // move and `lines` lives until the joins below are done.
        workers.emplace_back([this, &tills = lines[key]] { Serve(tills); });
    }
    for (std::thread &worker : workers) {
        worker.join();
    }
    screen_.Clear();
    // Lost output counts as a usage error, unless something worse happened: a worst status of 4
    // becomes 2, while 130 stays.
    if (outError_ != 0) {
        Error(std::string("standard output: writing failed: ") + std::strerror(outError_));
        return WorseStatus(worst_, kExitUsage);
    }
    return worst_;
}

void TillsRun::End(int status) {
    if (watch_->Interrupted()) {
        Journal(SignalLine(watch_->SignalNumber()));
    }
    // The signal number had to be read above, while the watch still existed.
    watch_.reset();
    Journal("exit " + std::to_string(status));
    // At most one warning is given: the first problem a session reports replaces that of the
    // journal. It is looked up after the "exit" line, so trouble with that line can show too, and
    // it does not change the status.
    std::string keeping =
        JournalFailure().empty() ? "" : "the journal is not kept: " + JournalFailure();
    for (const auto &session : sessions_) {
        if (const std::string problem = session->KeepingProblem(); !problem.empty()) {
            keeping = problem;
            break;
        }
    }
    if (!keeping.empty()) {
        Error("warning: " + keeping);
    }
}

// The order matters: the callback of the watch reads `running_`, so the array comes first, and the
// contexts made in MakeSessions need the address of the watch. The two early returns skip End;
// after them every outcome passes through it.
int TillsRun::Run() {
    if (int status = CheckFolders(); status != kExitOk) {
        return status;
    }
    running_ = std::make_unique<std::atomic<bool>[]>(tills_.size());
    watch_ = std::make_unique<InterruptWatch>([this] { ShowProgress(); });
    if (int status = MakeSessions(); status != kExitOk) {
        return status;
    }
    // Reached only when the files of every till have passed, so a refusal in MakeSessions starts
    // no session's journal.
    for (auto &session : sessions_) {
        session->StartJournal();
    }
    const Command command = options_.command;
    int status = command == Command::Write ? PrepareWrites() : kExitOk;
    // A refusal from PrepareWrites skips the question and the serving. A clear has nothing to plan
    // and comes straight to the question, and --yes leaves the question out.
    if (status == kExitOk && (command == Command::Write || command == Command::Clear) &&
        !options_.yes) {
        status = AskOnce();
    }
    if (status == kExitOk) {
        status = ServeLines();
    }
    End(status);
    return status;
}

}  // namespace

// The list has to load whole: one bad line refuses the run before any till begins. The reason goes
// to stderr and, with --json, also as one object to stdout, so a program reading it gets an answer
// either way.
int RunTills(const std::vector<std::string> &args, const Options &options, Streams streams) {
    TillsFile file = LoadTills(options.tills);
    if (!file.ok) {
        WriteLines(streams.err, Priority::Error, "vedlactl: " + file.error + "\n");
        if (options.json) {
            WriteAll(streams.out, RefusedJson(options.command, file.error, kExitUsage) + "\n");
        }
        return kExitUsage;
    }
    TillsRun run(args, options, streams, std::move(file.tills));
    return run.Run();
}

}  // namespace vedla::cli
