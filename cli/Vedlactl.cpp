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
#include "operations/Journal.h"
#include "operations/PortAdvice.h"
#include "operations/WritePlan.h"
#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "table/History.h"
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
      watch_(till != nullptr ? till->watch : nullptr) {
    engine_.Settings().recordPause = std::chrono::milliseconds(options_.pauseMs);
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

void Session::KeepInHistory(const ArticleTable &table, const Outcome &outcome, HistoryKind kind,
                            bool partial) {
    if (outcome.summary.tally.Transferred() > 0) {
        SaveInHistory(table, kind, partial);
    }
}

void Session::SaveInHistory(const ArticleTable &table, HistoryKind kind, bool partial) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string name = HistoryFileName(local, options_.port, options_.station, kind, partial);
    std::string error;
    if (SaveHistory(table, HistoryFolder(), name, kHistoryKeep, &error)) {
        Log(std::string("history: ") + name);
    } else if (historyFailure_.empty()) {
        historyFailure_ = error;
    }
}

std::string Session::KeepingProblem() const {
    std::string text;
    if (!journalFailure_.empty()) {
        text = "the journal is not kept: " + journalFailure_;
    }
    if (!historyFailure_.empty()) {
        text += (text.empty() ? "" : "; ") + std::string("tables are not kept in the history (") +
                HistoryFolder() + "): " + historyFailure_;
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
    if (result.end != FileEnd::Complete) {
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
std::string NetworkProblem(const PortFailure &failure) {
    if (failure.call == "getaddrinfo") {
        return "unknown host";
    }
    if (failure.call == "address") {
        return "not HOST:PORT";
    }
    if (failure.call == "rfc2217") {
        return std::string("RFC 2217 negotiation failed: ") + std::strerror(failure.error);
    }
    return std::strerror(failure.error);
}

}  // namespace

std::string Session::OpenProblem(int32_t open) const {
    const PortFailure failure = AdviseOnPortError(engine_.Line().LastPortError());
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
                return text + NetworkProblem(failure);
            }
            return text + failure.call + ": " + std::strerror(failure.error);
    }
    return text + OpenPortResultText(open);
}

ConnectResult Session::ConnectAt(int32_t speed, int32_t station) {
    if (watch_ != nullptr) {
        watch_->SetConnecting(engine_, true);
    }
    ConnectResult result = options_.portChoice.number != 0
                               ? engine_.Connect(options_.portChoice.number, speed, station)
                               : engine_.Connect(options_.portChoice.path, speed, station);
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
    Log("connect " + PortShown() + " at " + std::to_string(options_.speed) + " bit/s, station " +
        std::to_string(options_.station) + ": " +
        (result.open < 0      ? "port not opened (" + std::to_string(result.open) + ")"
         : result.Connected() ? std::string("connected")
                              : std::string("no answer")));
    if (Interrupted()) {
        Disconnect();
        Problem("interrupted");
        return InterruptedStatus();
    }
    if (result.open < 0) {
        Problem(OpenProblem(result.open));
        return kExitNoRegister;
    }
    if (!result.Connected()) {
        Disconnect();
        Problem("station " + std::to_string(options_.station) + " does not answer on " +
                PortShown() + " at " + std::to_string(options_.speed) + " bit/s");
        return kExitNoRegister;
    }
    return kExitOk;
}

void Session::Disconnect() {
    // A second Ctrl-C leaves the line cancelled; the release still goes out.
    engine_.ClearStop();
    Link &link = engine_.Line();
    if (link.State().portNumber != -1) {
        (void)link.ClosePort(link.State().portNumber);
    }
}

Outcome Session::Operate(OperationKind kind, const std::vector<int32_t> &records,
                         const std::vector<RecordJob> *jobs, const std::string &what) {
    std::vector<RecordJob> plain;
    if (jobs == nullptr) {
        plain.reserve(records.size());
        for (int32_t record : records) {
            plain.push_back(RecordJob{record, {}, {}});
        }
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
    outcome.summary = engine_.Run(kind, options_.station, *jobs, front);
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
        const int fault = engine_.Line().LinkFault();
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
    const Outcome outcome = Operate(OperationKind::Read, AllRecords(), nullptr, "backup");
    const int status = Report(outcome, "read");
    ArticleTable table;
    for (const auto &[record, line] : outcome.lines) {
        StoreRecordLine(table, record, line);
    }
    // What the register held before the write or clear, to be written back if need be.
    KeepInHistory(
        table, outcome,
        options_.command == Command::Clear ? HistoryKind::BeforeClear : HistoryKind::BeforeWrite,
        status != kExitOk);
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

bool SameFile(const NamedFile &a, const NamedFile &b) {
    if (!a.path.empty() && a.path == b.path) {
        return true;
    }
    return a.known && b.known && a.info.st_dev == b.info.st_dev && a.info.st_ino == b.info.st_ino;
}

std::string Named(const NamedFile &file) {
    return file.path.empty() ? file.role : file.role + " " + file.path;
}

}  // namespace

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
                Error(Named(files[i]) + " is the same file as " + Named(files[j]) +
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
            Error(*path + ": cannot be written: " + problem + "; nothing done");
            return kExitUsage;
        }
    }
    return kExitOk;
}

int Session::Run() {
    if (int status = CheckFiles(); status != kExitOk) {
        return status;
    }
    if (options_.command == Command::Diff) {
        return WithOutputChecked(Diff());
    }
    if (!options_.trace.empty()) {
        const int fd =
            open(options_.trace.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            Error(options_.trace + ": cannot open the trace file: " + std::strerror(errno));
            return kExitUsage;
        }
        close(fd);
        engine_.Line().SetTrace(options_.trace);
    }
    ownWatch_ = std::make_unique<InterruptWatch>([this] { progress_.Refresh(); });
    watch_ = ownWatch_.get();
    journaling_ = true;
    Log(RunLine(args_));
    int status = Execute();
    if (Interrupted()) {
        Log("signal " + std::to_string(watch_->SignalNumber()) + ": ending");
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
                Error(OpenProblem(result.open));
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
    const Outcome outcome =
        Operate(OperationKind::Read, options_.records.value_or(AllRecords()), nullptr, "read");
    Tally(outcome, "read");
    Disconnect();
    const int status = Report(outcome, "read");
    {
        // The history keeps what came in any case.
        ArticleTable came = table;
        for (const auto &[record, line] : outcome.lines) {
            StoreRecordLine(came, record, line);
        }
        KeepInHistory(came, outcome, HistoryKind::Read,
                      status != kExitOk || options_.records.has_value());
    }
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
    ArticleTable &table = writeTable_;
    if (!Load(path, table)) {
        return kExitUsage;
    }
    ArticleTable base;
    bool useBase = !options_.onlyChanged.empty();
    baseNote_ = options_.onlyChanged;
    if (useBase && !Load(options_.onlyChanged, base)) {
        return kExitUsage;
    }
    if (options_.onlyChangedFromHistory) {
        // What the register holds as far as the history knows, else all of it.
        const std::string folder = HistoryFolder();
        const RegisterTableInHistory known =
            FindRegisterTable(folder, options_.port, options_.station);
        switch (known.state) {
            case RegisterTableInHistory::State::Found:
                useBase =
                    ImportArticleFile(folder + "/" + known.name, base).end == FileEnd::Complete;
                baseNote_ = useBase ? "the history's " + known.name
                                    : "no readable table in the history (" + known.name + ")";
                break;
            case RegisterTableInHistory::State::None:
                baseNote_ = "no table of this register in the history";
                break;
            case RegisterTableInHistory::State::Unknown:
                baseNote_ = "the register's table is not known after " + known.name;
                break;
        }
        if (!useBase) {
            Note(baseNote_ + "; every row is written");
        }
    }
    std::vector<int32_t> chosen;
    for (int32_t record : options_.records.value_or(AllRecords())) {
        if (!useBase || !SameWhenHeld(table, base, record)) {
            chosen.push_back(record);
        }
    }
    WritePlan plan = PlanWrite(table, chosen);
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

int Session::Write() {
    if (!prepared_) {
        if (int status = PrepareWrite(); status != kExitOk) {
            return status;
        }
    }
    const std::string &path = options_.files[0];
    const ArticleTable &table = writeTable_;
    const std::vector<RecordJob> &jobs = jobs_;
    if (jobs.empty()) {
        Note("No record of " + path + " differs from " + baseNote_ + "; nothing to write.");
        return kExitOk;
    }
    if (!Confirm("Write " + Records(jobs.size()) + " to station " +
                 std::to_string(options_.station) + " on " + PortShown() + "?")) {
        return Interrupted() ? InterruptedStatus() : kExitUsage;
    }
    if (int status = Connect(); status != kExitOk) {
        return status;
    }
    if (!options_.backup.empty()) {
        if (int status = Backup(); status != kExitOk) {
            return status;
        }
    }
    // Entered before the first record goes out, as not yet whole.
    SaveInHistory(table, HistoryKind::Write, true);
    std::vector<int32_t> records;
    for (const RecordJob &job : jobs) {
        records.push_back(job.record);
    }
    const Outcome written = Operate(OperationKind::Write, records, &jobs, "write");
    Tally(written, "written");
    int status = Report(written, "written");
    KeepInHistory(table, written, HistoryKind::Write,
                  status != kExitOk || options_.records.has_value());
    if (!options_.verify || written.interrupted || written.summary.linkLost ||
        written.summary.useless) {
        return status;
    }

    std::map<int32_t, const RecordJob *> byRecord;
    for (const RecordJob &job : jobs) {
        byRecord[job.record] = &job;
    }
    std::vector<int32_t> readBack;
    for (int32_t record : records) {
        if (std::find(written.notTransferred.begin(), written.notTransferred.end(), record) ==
            written.notTransferred.end()) {
            readBack.push_back(record);
        }
    }
    const Outcome checked = Operate(OperationKind::Read, readBack, nullptr, "verify");
    int differences = 0;
    for (const auto &[record, line] : checked.lines) {
        const std::string expected = HeldRecordText(byRecord[record]->text);
        const std::string held = HeldLineText(line);
        if (expected != held) {
            ++differences;
            result_.differences.push_back(record);
            Output("record " + std::to_string(record) + ": expected " + QuotedRecord(expected) +
                   ", register holds " + QuotedRecord(held));
        }
    }
    const int checkStatus = Report(checked, "read back");
    if (differences > 0) {
        Error(Records(static_cast<std::size_t>(differences)) +
              (differences == 1 ? " differs from " : " differ from ") + path + " after the write");
    }
    if (status == kExitOk) {
        status =
            checkStatus != kExitOk ? checkStatus : (differences > 0 ? kExitDifferences : kExitOk);
    }
    return status;
}

int Session::Clear() {
    if (!Confirm("Clear " + std::to_string(kRecordCount) + " records of station " +
                 std::to_string(options_.station) + " on " + PortShown() + "?")) {
        return Interrupted() ? InterruptedStatus() : kExitUsage;
    }
    if (int status = Connect(); status != kExitOk) {
        return status;
    }
    if (!options_.backup.empty()) {
        if (int status = Backup(); status != kExitOk) {
            return status;
        }
    }
    SaveInHistory(ArticleTable{}, HistoryKind::Clear, true);
    const Outcome cleared = Operate(OperationKind::Clear, AllRecords(), nullptr, "clear");
    Tally(cleared, "cleared");
    const int status = Report(cleared, "cleared");
    if (status == kExitOk) {
        SaveInHistory(ArticleTable{}, HistoryKind::Clear, false);
    }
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
    const Outcome outcome =
        Operate(OperationKind::Read, options_.records.value_or(AllRecords()), nullptr, "verify");
    Tally(outcome, "read");
    {
        ArticleTable held;
        for (const auto &[record, line] : outcome.lines) {
            StoreRecordLine(held, record, line);
        }
        KeepInHistory(held, outcome, HistoryKind::Read,
                      !outcome.notTransferred.empty() || options_.records.has_value());
    }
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
