#include "cli/Vedlactl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "cli/InterruptWatch.h"
#include "cli/Options.h"
#include "cli/Progress.h"
#include "cli/Session.h"
#include "cli/Tills.h"
#include "link/Link.h"
#include "operations/Engine.h"
#include "operations/Folders.h"
#include "operations/HeldRecord.h"
#include "operations/History.h"
#include "operations/Journal.h"
#include "operations/PortAdvice.h"
#include "operations/WritePlan.h"
#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "table/RecordText.h"

#ifndef VEDLACTL_VERSION
#define VEDLACTL_VERSION "unknown"
#endif

namespace vedla::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Rows that give no record are each explained up to this many.
constexpr std::size_t kRowProblemsShown = 20;

// Whether the user's locale writes UTF-8, as setlocale would find it from the
// environment.
bool LocaleIsUtf8() {
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            std::string text(value);
            std::transform(text.begin(), text.end(), text.begin(), [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            });
            return text.find("utf-8") != std::string::npos ||
                   text.find("utf8") != std::string::npos;
        }
    }
    return false;
}

// Record text (Windows-1251) as a message shows it: in UTF-8 for a UTF-8 locale,
// else as it stands.
std::string Shown(std::string_view cp1251) {
    static const bool utf8 = LocaleIsUtf8();
    return utf8 ? ToUtf8(cp1251) : std::string(cp1251);
}

std::string QuotedRecord(std::string_view cp1251) {
    return Quoted(Shown(cp1251));
}

std::string RowProblem(int row, const BuiltRecord &built) {
    std::string text = "row " + std::to_string(row) + ": ";
    if (built.status == BuiltRecord::Status::BadNumber) {
        return text + (built.column == Column::Price ? "price " : "quantity ") +
               QuotedRecord(built.cell) + " is not a number";
    }
    return text + "the record is " + std::to_string(built.length) +
           " characters long; a write carries at most " + std::to_string(kMaxWriteRecordText);
}

// What the register holds, or would hold, of a row, for a difference line.
std::string HeldShown(const HeldRow &row, int record) {
    if (row.built.status != BuiltRecord::Status::Ok) {
        // Appended rather than "(" + ... : GCC 12 at -O3 reports a false overlap
        // (-Wrestrict) inside operator+ on a temporary.
        std::string shown = "(";
        shown += RowProblem(record, row.built);
        shown += ')';
        return shown;
    }
    return QuotedRecord(row.held);
}

// "1 record", "2 records".
std::string Records(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

// What a register that answered but never usefully did, after "station N".
std::string UselessAnswers(ReplyFault reply) {
    switch (reply) {
        case ReplyFault::Refusal:
            return "refused every record";
        case ReplyFault::ErrorLine:
            return "answered with error lines";
        case ReplyFault::Unreadable:
            return "sent replies that could not be read";
        case ReplyFault::NoSelection:
            return "did not answer its selection";
        case ReplyFault::None:
        case ReplyFault::Silence:
            break;
    }
    return "answered, but no record went through";
}

class Front : public OperationFront {
  public:
    Front(OperationKind kind, ProgressDisplay &progress, Outcome &outcome,
          std::atomic<int> &handled)
        : kind_(kind), progress_(progress), outcome_(outcome), handled_(handled) {}
    void RecordFinished(const RecordResult &result) override {
        const bool transferred = result.outcome == RecordOutcome::Transferred;
        if (transferred && kind_ == OperationKind::Read) {
            outcome_.lines[result.record] = result.line;
        }
        if (result.differs) {
            outcome_.differing.push_back(result.record);
        }
        progress_.Record(!transferred);
        handled_.fetch_add(1);
    }
    bool ContinueAfterFailure(const RecordResult &) override { return true; }

  private:
    OperationKind kind_;
    ProgressDisplay &progress_;
    Outcome &outcome_;
    std::atomic<int> &handled_;
};

}  // namespace

Session::Session(const std::vector<std::string> &args, const Options &options, Streams streams,
                 const TillContext *till)
    : args_(args),
      options_(options),
      streams_(streams),
      till_(till),
      progress_(streams.err, till == nullptr && !options.quiet && isatty(streams.err) == 1),
      screen_(till != nullptr && till->screen != nullptr ? till->screen : &progress_),
      engine_(EngineSettings{}, UserHistory()),
      watch_(till != nullptr ? till->watch : nullptr) {
    engine_.Settings().recordPause = std::chrono::milliseconds(options_.pauseMs);
    engine_.Memory().SetLog([this](const std::string &text) { Log(text); });
}

void Session::Log(const std::string &text) {
    if (!journaling_) {
        return;  // a run refused before it began leaves no trace
    }
    Journal(till_ != nullptr ? till_->name + ": " + text : text);
    if (journalFailure_.empty()) {
        journalFailure_ = JournalFailure();
    }
}

void Session::Release() {
    engine_.Disconnect();
    writeTable_.reset();
    std::vector<RecordJob>().swap(jobs_);
    engine_.Memory().Forget();
}

std::string Session::KeepingProblem() const {
    std::string text;
    if (!journalFailure_.empty()) {
        text = "the journal is not kept: " + journalFailure_;
    }
    if (const std::string &history = engine_.Memory().KeepingProblem(); !history.empty()) {
        text += (text.empty() ? "" : "; ") + std::string("tables are not kept in the history (") +
                HistoryFolder() + "): " + history;
    }
    return text;
}

void Session::Note(const std::string &text) {
    if (!options_.quiet) {
        screen_->Clear();
        WriteAll(streams_.err, (till_ != nullptr ? till_->name + ": " : "") + text + "\n");
    }
}

void Session::Error(const std::string &text) {
    screen_->Clear();
    WriteAll(streams_.err,
             "vedlactl: " + (till_ != nullptr ? till_->name + ": " : "") + text + "\n");
    if (text.rfind("warning: ", 0) != 0) {
        Log("message: " + text);
    }
}

void Session::Problem(const std::string &text) {
    Error(text);
    if (result_.problem.empty()) {
        result_.problem = text;
    }
}

void Session::Output(const std::string &text) {
    screen_->Clear();
    if (till_ != nullptr) {
        // Standard output carries the tills' result lines only.
        WriteAll(streams_.err, till_->name + ": " + text + "\n");
        return;
    }
    if (outError_ == 0) {
        outError_ = WriteAll(streams_.out, text + "\n");
    }
}

std::string Session::StdoutProblem() const {
    const int flags = fcntl(streams_.out, F_GETFL);
    if (flags < 0) {
        return std::strerror(errno);
    }
    return (flags & O_ACCMODE) == O_RDONLY ? std::strerror(EBADF) : std::string();
}

int Session::WithOutputChecked(int status) {
    if (outError_ == 0) {
        return status;
    }
    Error(std::string("standard output: writing failed: ") + std::strerror(outError_));
    return status == kExitOk || status == kExitDifferences ? kExitUsage : status;
}

bool Session::Load(const std::string &path, ArticleTable &table) {
    const FileResult result = ImportArticleFile(path, table);
    // Data after the last record is refused too: a table that loads is the whole file.
    if (result.end != FileEnd::Complete || result.laterLine > 0) {
        Problem(FileProblemText(path, result));
        return false;
    }
    if (result.headerSkipped) {
        Note(path + ": the first line names the columns; it was skipped");
    }
    return true;
}

bool Session::Save(const std::string &path, const ArticleTable &table) {
    if (path.empty()) {
        std::string bytes;
        bytes.reserve(kRecordCount * 64);
        for (int row = 1; row <= kRecordCount; ++row) {
            bytes += ArticleFileLine(table, row);
        }
        if (outError_ == 0) {
            outError_ = WriteAll(streams_.out, bytes);
        }
        // Reported with the exit status, once for the whole run.
        return outError_ == 0;
    }
    const FileResult result = ExportArticleFile(path, table);
    if (result.end != FileEnd::Complete) {
        Problem(FileProblemText(path, result));
        return false;
    }
    return true;
}

std::string RunLine(const std::vector<std::string> &args) {
    std::string line = "run:";
    for (const std::string &arg : args) {
        line += ' ' + arg;
    }
    return line;
}

Answer AskOnTerminal(Streams streams, const std::string &question, const InterruptWatch *watch) {
    if (isatty(streams.in) != 1) {
        return Answer::NoTerminal;
    }
    WriteAll(streams.err, question + " [y/N] ");
    std::string answer;
    for (;;) {
        if (watch != nullptr && watch->Interrupted()) {
            WriteAll(streams.err, "\n");
            return Answer::Interrupted;
        }
        pollfd in{streams.in, POLLIN, 0};
        if (poll(&in, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        const ssize_t got = read(streams.in, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || c == '\n') {
            break;
        }
        answer += c;
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES"
               ? Answer::Yes
               : Answer::No;
}

std::string AnswerRefusal(Answer answer, Command command) {
    switch (answer) {
        case Answer::NoTerminal:
            return "not asking without a terminal: give --yes to " +
                   std::string(CommandName(command)) + " without a question";
        case Answer::No:
            return "not confirmed; nothing done";
        case Answer::Yes:
        case Answer::Interrupted:
            break;
    }
    return {};
}

bool Session::Confirm(const std::string &question) {
    if (options_.yes) {
        return true;
    }
    const Answer answer = AskOnTerminal(streams_, question, watch_);
    if (const std::string refusal = AnswerRefusal(answer, options_.command); !refusal.empty()) {
        Error(refusal);
    }
    return answer == Answer::Yes;
}

namespace {

// Why a network port did not open: the system's own text for the connection, and
// where it failed when that was after it.
std::string NetworkProblem(const PortFailure &failure, const PortError &error) {
    if (failure.call == "getaddrinfo") {
        return "unknown host";
    }
    if (failure.call == "address") {
        return "not HOST:PORT";
    }
    if (failure.call == "rfc2217") {
        std::string text =
            std::string("RFC 2217 negotiation failed: ") + std::strerror(failure.error);
        if (const std::string said = ServerSaidText(error); !said.empty()) {
            text += "; " + said;
        }
        return text;
    }
    return std::strerror(failure.error);
}

}  // namespace

std::string Session::OpenProblem(const ConnectResult &result) const {
    const int32_t open = result.open;
    const PortFailure failure = AdviseOnPortError(result.openError);
    std::string text = "cannot open " + options_.port;
    if (options_.portChoice.number != 0 && !failure.path.empty()) {
        text += " (" + failure.path + ")";
    }
    text += ": ";
    const std::string group(kSerialGroup);
    switch (failure.advice) {
        case PortAdvice::None:
        case PortAdvice::ResultOnly:
            break;
        case PortAdvice::ChooseAnotherSpeed:
            return text + "the speed " + std::to_string(options_.speed) + " is not accepted";
        case PortAdvice::CheckCableAndPort:
            return text + "no such device";
        case PortAdvice::JoinSerialGroup:
            return text + "no permission; serial devices belong to the group " + group +
                   ": sudo usermod -aG " + group + " \"$USER\", then log in again";
        case PortAdvice::NameHolder:
            return text + "in use by " + failure.holder->name + " (pid " +
                   std::to_string(failure.holder->pid) + ")";
        case PortAdvice::InUse:
            return text + "in use by another program";
        case PortAdvice::NotSerial:
            return text + "not a serial device";
        case PortAdvice::SystemWords:
            if (IsNetworkPortName(failure.path)) {
                return text + NetworkProblem(failure, result.openError);
            }
            return text + failure.call + ": " + std::strerror(failure.error);
    }
    return text + OpenPortResultText(open);
}

ConnectResult Session::ConnectAt(int32_t speed, int32_t station) {
    if (watch_ != nullptr) {
        watch_->SetConnecting(engine_, true);
    }
    ConnectResult result = engine_.Connect(options_.portChoice, speed, station);
    if (watch_ != nullptr) {
        watch_->SetConnecting(engine_, false);
    }
    return result;
}

int Session::Connect() {
    progress_.Status("checking station " + std::to_string(options_.station) + " on " + PortShown() +
                     " at " + std::to_string(options_.speed) + " bit/s...");
    const ConnectResult result = ConnectAt(options_.speed, options_.station);
    progress_.Clear();
    Log(ConnectLine(PortShown(), options_.speed, options_.station, result));
    if (Interrupted()) {
        Disconnect();
        Problem("interrupted");
        return InterruptedStatus();
    }
    if (result.open < 0) {
        Problem(OpenProblem(result));
        return kExitNoRegister;
    }
    if (!result.Connected()) {
        Disconnect();
        if (const std::string lost = ConnectionLostText(result); !lost.empty()) {
            Problem(PortShown() + ": " + lost);
        } else {
            Problem("station " + std::to_string(options_.station) + " does not answer on " +
                    PortShown() + " at " + std::to_string(options_.speed) + " bit/s");
        }
        return kExitNoRegister;
    }
    return kExitOk;
}

void Session::Disconnect() {
    engine_.Disconnect();
}

Outcome Session::Operate(RunPurpose purpose, const std::vector<int32_t> &records,
                         const std::vector<RecordJob> *jobs, const std::string &what) {
    const OperationKind kind = KindOf(purpose);
    std::vector<RecordJob> plain;
    if (jobs == nullptr) {
        plain = RecordJobs(records);
        jobs = &plain;
    }
    Outcome outcome;
    outcome.total = static_cast<int>(jobs->size());
    handled_.store(0);
    total_.store(outcome.total);
    Front front(kind, progress_, outcome, handled_);
    const Clock::time_point started = Clock::now();
    progress_.Start(what, outcome.total);
    Log("start " + what + ", station " + std::to_string(options_.station) + " on " + PortShown() +
        ", " + Records(jobs->size()));
    outcome.summary = engine_.Run(purpose, options_.station, *jobs, front);
    progress_.Clear();
    outcome.elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started);
    outcome.interrupted = Interrupted();
    Log(OperationEndLine(what, outcome.summary, outcome.interrupted));
    outcome.notTransferred = outcome.summary.notTransferred;
    return outcome;
}

int Session::Report(const Outcome &outcome, const std::string &done) {
    const int transferred = outcome.summary.tally.Transferred();
    Note(std::to_string(transferred) + " of " + Records(static_cast<std::size_t>(outcome.total)) +
         " " + done + " in " + FormatDuration(outcome.elapsed) + ".");
    if (outcome.interrupted) {
        Problem("interrupted");
    } else if (outcome.summary.linkLost) {
        // A port that failed says why: a device pulled out, a connection dropped.
        const int fault = outcome.summary.portFault;
        Problem("station " + std::to_string(options_.station) + " stopped answering on " +
                PortShown() + (fault != 0 ? std::string(": ") + std::strerror(fault) : ""));
    } else if (outcome.summary.useless) {
        Problem("station " + std::to_string(options_.station) + " " +
                UselessAnswers(outcome.summary.uselessReply) + " on " + PortShown());
    }
    if (!outcome.notTransferred.empty()) {
        Error("not " + done + " (" + std::to_string(outcome.notTransferred.size()) +
              "): " + FormatRecordList(outcome.notTransferred));
    }
    if (outcome.interrupted) {
        return InterruptedStatus();
    }
    if (outcome.summary.linkLost || outcome.summary.useless) {
        return kExitNoRegister;
    }
    return outcome.notTransferred.empty() ? kExitOk : kExitNotTransferred;
}

void Session::Tally(const Outcome &outcome, const char *done) {
    result_.operated = true;
    result_.done = done;
    result_.records = outcome.total;
    result_.transferred = outcome.summary.tally.Transferred();
    result_.notTransferred = outcome.notTransferred;
}

int Session::Backup() {
    // What the register held before the write or clear, to be written back if need
    // be: the memory enters it in the history.
    const Outcome outcome = Operate(RunPurpose::ReadBefore, AllRecords(), nullptr, "backup");
    const int status = Report(outcome, "read");
    ArticleTable table;
    for (const auto &[record, line] : outcome.lines) {
        StoreRecordLine(table, record, line);
    }
    if (status != kExitOk) {
        if (status != InterruptedStatus()) {
            Problem("backup incomplete; " + options_.backup + " not written; nothing changed");
        }
        return status;
    }
    if (!Save(options_.backup, table)) {
        Problem("no backup; nothing changed");
        return kExitUsage;
    }
    return kExitOk;
}

namespace {

// A file the run reads or writes, as the user named it.
struct NamedFile {
    std::string role;  // how it was given: "-o", "--backup", "write FILE"
    std::string path;  // empty for stdout
    bool output = false;
    bool known = false;  // `info` holds what stat found
    struct stat info {};
};

// The path as the system will find it, also for a file not made yet: links and "."
// and ".." in its folders followed.
std::string ResolvedPath(const std::string &path) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

bool SameFile(const NamedFile &a, const NamedFile &b) {
    if (!a.path.empty() && !b.path.empty() &&
        (a.path == b.path || ResolvedPath(a.path) == ResolvedPath(b.path))) {
        return true;
    }
    return a.known && b.known && a.info.st_dev == b.info.st_dev && a.info.st_ino == b.info.st_ino;
}

std::string Named(const NamedFile &file) {
    return file.path.empty() ? file.role : file.role + " " + file.path;
}

}  // namespace

int Session::PlannedTotal() const {
    switch (options_.command) {
        case Command::Write:
            return static_cast<int>(jobs_.size());
        case Command::Read:
        case Command::Verify:
            return static_cast<int>(options_.records ? options_.records->size() : kRecordCount);
        case Command::Clear:
            return kRecordCount;
        default:
            return 0;
    }
}

int Session::CheckFiles() {
    std::vector<NamedFile> files;
    auto add = [&files](std::string role, const std::string &path, bool output) {
        if (path.empty()) {
            return;
        }
        NamedFile file;
        file.role = std::move(role);
        file.path = path;
        file.output = output;
        file.known = ::stat(path.c_str(), &file.info) == 0;
        files.push_back(std::move(file));
    };
    switch (options_.command) {
        case Command::Write:
        case Command::Verify:
            add(std::string(CommandName(options_.command)) + " FILE", options_.files[0], false);
            break;
        case Command::Diff:
            add("diff A", options_.files[0], false);
            add("diff B", options_.files[1], false);
            break;
        default:
            break;
    }
    add("--base", options_.base, false);
    add("--only-changed", options_.onlyChanged, false);
    add("--tills", options_.tills, false);
    add("-o", options_.output, true);
    add("--backup", options_.backup, true);
    add("--trace", options_.trace, true);
    if (options_.command == Command::Read && options_.output.empty()) {
        // The table goes to stdout; a regular file there counts like -o.
        NamedFile out;
        out.role = "standard output";
        out.output = true;
        out.known = ::fstat(streams_.out, &out.info) == 0 && S_ISREG(out.info.st_mode);
        files.push_back(out);
    }

    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if ((files[i].output || files[j].output) && SameFile(files[i], files[j])) {
                Problem(Named(files[i]) + " is the same file as " + Named(files[j]) +
                        "; nothing done");
                return kExitUsage;
            }
        }
    }
    // The article files written; the trace is only appended to, and may be any
    // file that takes bytes.
    for (const std::string *path : {&options_.output, &options_.backup}) {
        if (path->empty()) {
            continue;
        }
        if (const std::string problem = OutputProblem(*path); !problem.empty()) {
            Problem(*path + ": cannot be written: " + problem + "; nothing done");
            return kExitUsage;
        }
    }
    return kExitOk;
}

int Session::Run() {
    if (options_.command == Command::Diff) {
        // Two files compared: nothing of a register to keep a trace of.
        const int status = CheckFiles();
        return status != kExitOk ? status : WithOutputChecked(Diff());
    }
    // A run refused before it begins leaves its trace too.
    journaling_ = true;
    Log(RunLine(args_));
    auto refused = [this](int status) {
        Log("exit " + std::to_string(status));
        return status;
    };
    if (int status = CheckFiles(); status != kExitOk) {
        return refused(status);
    }
    if (!options_.trace.empty()) {
        const int fd =
            open(options_.trace.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            Problem(options_.trace + ": cannot open the trace file: " + std::strerror(errno));
            return refused(kExitUsage);
        }
        close(fd);
        engine_.Settings().tracePath = options_.trace;
    }
    ownWatch_ = std::make_unique<InterruptWatch>([this] { progress_.Refresh(); });
    watch_ = ownWatch_.get();
    int status = Execute();
    if (Interrupted()) {
        Log(SignalLine(watch_->SignalNumber()));
    }
    watch_ = nullptr;
    ownWatch_.reset();
    status = WithOutputChecked(status);
    Log("exit " + std::to_string(status));
    if (const std::string problem = KeepingProblem(); !problem.empty()) {
        Error("warning: " + problem);
    }
    return status;
}

int Session::Execute() {
    if (watch_ != nullptr) {
        watch_->Attach(engine_);
    }
    int status = kExitOk;
    switch (options_.command) {
        case Command::Probe:
            status = Probe();
            break;
        case Command::Scan:
            status = Scan();
            break;
        case Command::Read:
            status = Read();
            break;
        case Command::Write:
            status = Write();
            break;
        case Command::Clear:
            status = Clear();
            break;
        case Command::Verify:
            status = Verify();
            break;
        case Command::Diff:
        case Command::None:
            break;
    }
    Disconnect();
    progress_.Clear();
    if (watch_ != nullptr) {
        watch_->Detach(engine_);
    }
    result_.status = status;
    return status;
}

int Session::Probe() {
    if (int status = Connect(); status != kExitOk) {
        return status;
    }
    if (till_ == nullptr) {  // a till's result line says it
        Output("station " + std::to_string(options_.station) + " answers on " + PortShown() +
               " at " + std::to_string(options_.speed));
    }
    return kExitOk;
}

int Session::Scan() {
    // Without --speeds: every speed the link accepts, fastest first.
    const std::vector<int32_t> speeds =
        options_.speeds.empty()
            ? std::vector<int32_t>(kAcceptedSpeeds.rbegin(), kAcceptedSpeeds.rend())
            : options_.speeds;
    const int stations = options_.lastStation - options_.firstStation + 1;
    const int total = static_cast<int>(speeds.size()) * stations;
    int tried = 0;
    int found = 0;
    for (int32_t speed : speeds) {
        for (int32_t station = options_.firstStation; station <= options_.lastStation; ++station) {
            if (Interrupted()) {
                break;
            }
            ++tried;
            progress_.Status("scan: station " + std::to_string(station) + " at " +
                             std::to_string(speed) + " bit/s (" + std::to_string(tried) + " of " +
                             std::to_string(total) + ")");
            const ConnectResult result = ConnectAt(speed, station);
            if (result.open < 0) {
                Error(OpenProblem(result));
                return kExitNoRegister;
            }
            if (result.Connected() && !Interrupted()) {
                ++found;
                Output("station " + std::to_string(station) + " answers on " + PortShown() +
                       " at " + std::to_string(speed));
            }
        }
    }
    progress_.Clear();
    if (Interrupted()) {
        Error("interrupted");
        return InterruptedStatus();
    }
    if (found == 0) {
        Error("no station answers on " + PortShown());
        return kExitNoRegister;
    }
    return kExitOk;
}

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

int Session::PrepareWrite() {
    prepared_ = true;
    const std::string &path = options_.files[0];
    if (till_ != nullptr && till_->input != nullptr) {
        writeTable_ = till_->input;
    } else {
        auto loaded = std::make_shared<ArticleTable>();
        if (!Load(path, *loaded)) {
            return kExitUsage;
        }
        writeTable_ = std::move(loaded);
    }
    const ArticleTable &table = *writeTable_;
    const std::vector<int32_t> asked = options_.records.value_or(AllRecords());
    if (!options_.onlyChanged.empty()) {
        // The operator's own base: the rows that differ from it.
        ArticleTable base;
        if (!Load(options_.onlyChanged, base)) {
            return kExitUsage;
        }
        baseNote_ = options_.onlyChanged;
        std::vector<int32_t> chosen;
        for (int32_t record : asked) {
            if (!SameWhenHeld(table, base, record)) {
                chosen.push_back(record);
            }
        }
        return PlanJobs(chosen);
    }
    if (!options_.onlyChangedFromHistory) {
        return PlanJobs(asked);
    }
    // What the register holds as far as the memory knows; the rows it is not known
    // to hold are written.
    RegisterMemory &memory = engine_.Memory();
    memory.Use(RegisterId{LineIdentity(options_.portChoice), options_.station,
                          PortName(options_.portChoice)});
    const std::optional<LedgerLine> &base = memory.Base();
    fromMemory_ = base.has_value() && memory.Known().Count() > 0;
    if (fromMemory_) {
        const int64_t now = static_cast<int64_t>(std::time(nullptr));
        baseNote_ = "the history's " + base->entry + ", " + EntryAge(base->time, now);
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
    return PlanJobs(memory.Known().Differing(table, asked));
}

int Session::PlanJobs(const std::vector<int32_t> &records) {
    const std::string &path = options_.files[0];
    WritePlan plan = PlanWrite(*writeTable_, records);
    jobs_ = std::move(plan.jobs);
    std::vector<int32_t> failing;
    for (const RefusedRow &row : plan.refused) {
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
        jobs_.clear();
        return kExitUsage;
    }
    return kExitOk;
}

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
    doubtful.insert(doubtful.end(), check->unread.begin(), check->unread.end());
    std::sort(doubtful.begin(), doubtful.end());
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
    const bool readAfresh = !options_.backup.empty() && memory.Known().Whole();
    Error("the register does not hold " + baseNote_ + ": " + why +
          (readAfresh ? "; the rows that differ from the backup just read are written"
                      : "; the whole table is written"));
    if (int status = PlanJobs(readAfresh ? memory.Known().Differing(*writeTable_, asked) : asked);
        status != kExitOk) {
        return status;
    }
    if (!jobs_.empty() &&
        !Confirm(std::string(readAfresh ? "Write " : "Write all ") + Records(jobs_.size()) +
                 " to station " + std::to_string(options_.station) + " on " + PortShown() + "?")) {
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
    const std::string &path = options_.files[0];
    if (jobs_.empty() && !fromMemory_) {
        Note("No record of " + path + " differs from " + baseNote_ + "; nothing to write.");
        return kExitOk;
    }
    if (!jobs_.empty() && !Confirm("Write " + Records(jobs_.size()) + " to station " +
                                   std::to_string(options_.station) + " on " + PortShown() + "?")) {
        return Interrupted() ? InterruptedStatus() : kExitUsage;
    }
    if (int status = Connect(); status != kExitOk) {
        return status;
    }
    engine_.Memory().BeginOperation(HistoryKind::Write, *writeTable_);
    int status = WriteChecked();
    engine_.Memory().EndOperation();
    return status;
}

int Session::WriteChecked() {
    const std::string &path = options_.files[0];
    if (!options_.backup.empty()) {
        if (int status = Backup(); status != kExitOk) {
            return status;
        }
    }
    if (fromMemory_) {
        if (int status = CheckBase(); status != kExitOk) {
            return status;
        }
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
    if (!options_.verify || written.interrupted || written.summary.linkLost ||
        written.summary.useless) {
        return status;
    }
    const int checkStatus = ReadBack(written);
    return status != kExitOk ? status : checkStatus;
}

int Session::ReadBack(const Outcome &written) {
    // Only what went into the register is read back, each record with the text
    // written, which the memory compares with what comes back.
    std::vector<RecordJob> readBack;
    for (const RecordJob &job : jobs_) {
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
        Output("record " + std::to_string(job.record) + ": expected " +
               QuotedRecord(HeldRecordText(job.text)) + ", register holds " +
               QuotedRecord(HeldLineText(checked.lines.at(job.record))));
    }
    const int checkStatus = Report(checked, "read back");
    const std::size_t differences = result_.differences.size();
    if (differences > 0) {
        Error(Records(differences) + (differences == 1 ? " differs from " : " differ from ") +
              options_.files[0] + " after the write");
    }
    return checkStatus != kExitOk ? checkStatus : (differences > 0 ? kExitDifferences : kExitOk);
}

int Session::Clear() {
    if (!Confirm("Clear " + std::to_string(kRecordCount) + " records of station " +
                 std::to_string(options_.station) + " on " + PortShown() + "?")) {
        return Interrupted() ? InterruptedStatus() : kExitUsage;
    }
    if (int status = Connect(); status != kExitOk) {
        return status;
    }
    engine_.Memory().BeginOperation(HistoryKind::Clear, ArticleTable{});
    int status = kExitOk;
    if (!options_.backup.empty()) {
        status = Backup();
    }
    if (status == kExitOk) {
        const Outcome cleared = Operate(RunPurpose::Clear, AllRecords(), nullptr, "clear");
        Tally(cleared, "cleared");
        status = Report(cleared, "cleared");
    }
    engine_.Memory().EndOperation();
    return status;
}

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
    if (status != kExitOk) {
        return status;
    }
    return differences > 0 ? kExitDifferences : kExitOk;
}

int Session::Diff() {
    const std::string &pathA = options_.files[0];
    const std::string &pathB = options_.files[1];
    ArticleTable a;
    ArticleTable b;
    if (!Load(pathA, a) || !Load(pathB, b)) {
        return kExitUsage;
    }
    int differences = 0;
    for (int row = 1; row <= kRecordCount; ++row) {
        if (!SameWhenHeld(a, b, row)) {
            ++differences;
            Output("record " + std::to_string(row) + ": A holds " +
                   HeldShown(HeldAfterWrite(a, row), row) + ", B holds " +
                   HeldShown(HeldAfterWrite(b, row), row));
        }
    }
    if (differences > 0) {
        Note(Records(static_cast<std::size_t>(differences)) +
             (differences == 1 ? " differs." : " differ."));
        return kExitDifferences;
    }
    return kExitOk;
}

int RunVedlactl(const std::vector<std::string> &args, Streams streams, LinkTraffic *traffic) {
    if (traffic != nullptr) {
        *traffic = LinkTraffic{};
    }
    const ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.ok) {
        WriteAll(streams.err,
                 "vedlactl: " + parsed.error + "\nTry 'vedlactl --help' for more information.\n");
        return kExitUsage;
    }
    if (parsed.options.help || parsed.options.version) {
        const std::string text =
            parsed.options.help ? HelpText() : std::string("vedlactl ") + VEDLACTL_VERSION + "\n";
        if (const int error = WriteAll(streams.out, text); error != 0) {
            WriteAll(streams.err, std::string("vedlactl: standard output: writing failed: ") +
                                      std::strerror(error) + "\n");
            return kExitUsage;
        }
        return kExitOk;
    }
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
