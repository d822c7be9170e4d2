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

#include "cli/InterruptWatch.h"
#include "cli/Progress.h"
#include "cli/Session.h"
#include "link/Link.h"
#include "operations/Journal.h"
#include "operations/RegisterMemory.h"
#include "table/Cp1251.h"
#include "table/RecordList.h"

namespace vedla::cli {

namespace {

// Tills files are short; anything much larger is not one.
constexpr std::size_t kMaxTillsFileBytes = 1 << 20;

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        start = line.find_first_not_of(" \t\r\v\f", start);
        if (start == std::string_view::npos) {
            return fields;
        }
        const std::size_t end = line.find_first_of(" \t\r\v\f", start);
        fields.push_back(line.substr(start, end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end;
    }
}

}  // namespace

TillsFile ParseTills(std::string_view text, const std::string &path) {
    TillsFile file;
    std::set<std::string> names;
    std::set<std::pair<std::string, int32_t>> registers;
    int lineNumber = 0;
    // A file saved by an editor that marks UTF-8 starts with a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    auto fail = [&file, &path, &lineNumber](const std::string &why) {
        file.ok = false;
        file.tills.clear();
        file.error = path + ":" + std::to_string(lineNumber) + ": " + why;
        return file;
    };
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        line = line.substr(0, line.find('#'));
        const std::vector<std::string_view> fields = Fields(line);
        if (fields.empty()) {
            continue;
        }
        if (file.tills.size() == kMaxTills) {
            return fail("a tills file holds at most " + std::to_string(kMaxTills) +
                        " tills; this is one more");
        }
        if (fields.size() != 4) {
            return fail("a till is NAME PORT SPEED STATION; this line has " +
                        std::to_string(fields.size()) +
                        (fields.size() == 1 ? " field" : " fields"));
        }
        // The folder arguments (-o DIR, --backup DIR) take NAME.txt: a name is no path.
        const std::string name(fields[0]);
        if (name == "." || name == ".." || name.find('/') != std::string::npos) {
            return fail("the till name " + Quoted(name) + " is not a file name");
        }
        // A name reaches the terminal and file names: no control characters.
        if (std::any_of(name.begin(), name.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
            return fail("a till name holds a control character");
        }
        if (!names.insert(name).second) {
            return fail("the till name " + Quoted(name) + " is given twice");
        }
        // The port, speed and station are checked as -p, -s and -n check them.
        const std::vector<std::string> args{
            "-p", std::string(fields[1]), "-s",   std::string(fields[2]),
            "-n", std::string(fields[3]), "probe"};
        const ParsedCommandLine parsed = ParseCommandLine(args);
        if (!parsed.ok) {
            return fail(parsed.error);
        }
        Till till;
        till.name = name;
        till.port = parsed.options.port;
        till.portChoice = parsed.options.portChoice;
        till.speed = parsed.options.speed;
        till.station = parsed.options.station;
        till.line = LineIdentity(till.portChoice);
        if (!registers.insert({till.line, till.station}).second) {
            return fail("station " + std::to_string(till.station) + " on " + till.port +
                        " is given twice");
        }
        file.tills.push_back(std::move(till));
    }
    if (file.tills.empty()) {
        file.error = path + ": no till in the file";
        return file;
    }
    file.ok = true;
    return file;
}

TillsFile LoadTills(const std::string &path) {
    TillsFile file;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            close(fd);
        }
        file.error = path + ": cannot read the tills file: " +
                     (error != 0 ? std::strerror(error) : "not a regular file");
        return file;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            file.error = path + ": cannot read the tills file: " + std::strerror(errno);
            close(fd);
            return file;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxTillsFileBytes) {
            close(fd);
            file.error =
                path + ": not a tills file: over " + std::to_string(kMaxTillsFileBytes) + " bytes";
            return file;
        }
    }
    close(fd);
    return ParseTills(text, path);
}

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
    return rank(b) > rank(a) ? b : a;
}

namespace {

// `text` as a JSON string: quotes, backslashes and control characters escaped, bytes
// that are not UTF-8 replaced by U+FFFD.
std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte == '"' || byte == '\\') {
                out += '\\';
                out += static_cast<char>(byte);
            } else if (byte < 0x20 || byte == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        Utf8Check check;
        bool valid = i + length <= text.size();
        for (std::size_t k = 0; valid && k < length; ++k) {
            valid = check.Feed(static_cast<unsigned char>(text[i + k]));
        }
        if (valid && check.Complete()) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

// Records ascending as [[first, last], ...].
std::string JsonRanges(const std::vector<int32_t> &records) {
    std::string out = "[";
    for (std::size_t i = 0; i < records.size();) {
        std::size_t j = i;
        while (j + 1 < records.size() && records[j + 1] == records[j] + 1) {
            ++j;
        }
        out += (i == 0 ? "[" : ",[") + std::to_string(records[i]) + "," +
               std::to_string(records[j]) + "]";
        i = j + 1;
    }
    return out + "]";
}

// The base of a write of the changed rows, or null.
std::string JsonBase(const std::optional<RunBase> &base) {
    if (!base) {
        return "null";
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    return "{\"entry\":" + JsonString(base->entry) + ",\"made\":" + std::to_string(base->time) +
           ",\"age\":" + JsonString(EntryAge(base->time, now)) +
           ",\"stale\":" + (base->stale ? "true" : "false") +
           ",\"differing\":" + JsonRanges(base->differing) + "}";
}

}  // namespace

std::string RefusedJson(Command command, const std::string &problem, int status) {
    TillReport report;
    report.command = CommandName(command);
    report.problem = problem;
    report.status = status;
    return TillJson(report);
}

std::string TillJson(const TillReport &report) {
    return "{\"till\":" + JsonString(report.till) + ",\"port\":" + JsonString(report.port) +
           ",\"station\":" + std::to_string(report.station) +
           ",\"command\":" + JsonString(report.command) +
           ",\"records\":" + std::to_string(report.records) +
           ",\"transferred\":" + std::to_string(report.transferred) +
           ",\"not_transferred\":" + JsonRanges(report.notTransferred) +
           ",\"differences\":" + JsonRanges(report.differences) +
           ",\"base\":" + JsonBase(report.base) + ",\"problem\":" + JsonString(report.problem) +
           ",\"exit\":" + std::to_string(report.status) + "}";
}

namespace {

// What a result line says of the base of a write of the changed rows.
std::string BaseText(const RunBase &base) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    std::string text = "; base " + base.entry + ", " + EntryAge(base.time, now);
    if (base.stale) {
        text += ", not what the register holds (" + FormatRecordList(base.differing) +
                "): written whole";
    }
    return text;
}

// The result line of a till, as the operator reads it.
std::string TillLine(const Till &till, Command command, const RunResult &result) {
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
        if (!result.problem.empty()) {
            line += "; " + result.problem;
        }
    } else if (!result.problem.empty()) {
        line += result.problem;
    } else {
        line += "nothing to write";
        if (result.base) {
            line += BaseText(*result.base);
        }
    }
    return line + "; exit " + std::to_string(result.status);
}

// A folder for the tills' files (-o DIR, --backup DIR): made when missing. Empty, or
// why it cannot be one.
std::string FolderProblem(const std::string &path) {
    if (mkdir(path.c_str(), 0777) == 0 || errno == EEXIST) {
        struct stat info {};
        if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            return {};
        }
        return "not a folder";
    }
    return std::strerror(errno);
}

std::string InFolder(const std::string &folder, const std::string &name) {
    return folder + (folder.ends_with('/') ? "" : "/") + name + ".txt";
}

class TillsRun {
  public:
    TillsRun(const std::vector<std::string> &args, const Options &options, Streams streams,
             std::vector<Till> tills)
        : args_(args),
          options_(options),
          streams_(streams),
          tills_(std::move(tills)),
          screen_(streams.err, !options.quiet && isatty(streams.err) == 1) {}

    int Run();

  private:
    void Error(const std::string &text) {
        screen_.Clear();
        WriteAll(streams_.err, "vedlactl: " + text + "\n");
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
    std::unique_ptr<InterruptWatch> watch_;
    std::vector<Options> tillOptions_;
    std::vector<TillContext> contexts_;
    std::vector<std::unique_ptr<Session>> sessions_;
    std::unique_ptr<std::atomic<bool>[]> running_;

    std::mutex outMutex_;
    int outError_ = 0;
    int worst_ = kExitOk;
};

std::string TillsRun::Question() const {
    const bool write = options_.command == Command::Write;
    std::string question = write ? "Write to " : "Clear ";
    bool remembered = false;
    question += std::to_string(tills_.size()) + (tills_.size() == 1 ? " till:" : " tills:");
    for (std::size_t i = 0; i < tills_.size(); ++i) {
        const Till &till = tills_[i];
        question += "\n  " + till.name + ": station " + std::to_string(till.station) + " on " +
                    till.port + ", ";
        if (write) {
            const std::size_t records = sessions_[i]->PlannedRecords();
            question += std::to_string(records) + (records == 1 ? " record" : " records");
            if (!sessions_[i]->BaseNote().empty()) {
                question += " (against " + sessions_[i]->BaseNote() + ")";
            }
            remembered = remembered || sessions_[i]->Result().base.has_value();
        } else {
            question += std::to_string(kRecordCount) + " records";
        }
    }
    if (remembered) {
        question +=
            "\nA remembered table is checked first; a till whose register does not hold "
            "it is written whole.";
    }
    return question + "\n" + (write ? "Write?" : "Clear?");
}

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
        report.problem = result.problem;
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
    if (outError_ == 0) {
        outError_ = WriteAll(streams_.out, line + "\n");
    }
    worst_ = WorseStatus(worst_, result.status);
}

void TillsRun::Serve(const std::vector<std::size_t> &tills) {
    for (std::size_t index : tills) {
        if (watch_->Interrupted()) {
            RunResult result;
            result.records = sessions_[index]->PlannedTotal();
            result.problem = "interrupted before it began";
            result.status = 128 + watch_->SignalNumber();
            Journal(tills_[index].name + ": " + result.problem);
            Finish(index, result);
            continue;
        }
        running_[index].store(true);
        sessions_[index]->Execute();
        running_[index].store(false);
        sessions_[index]->Release();
        Finish(index, sessions_[index]->Result());
    }
}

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

void TillsRun::ShowProgress() {
    if (!screen_.On()) {
        return;
    }
    std::string line;
    for (std::size_t i = 0; i < tills_.size(); ++i) {
        if (running_[i].load() && sessions_[i]->Total() > 0) {
            line += (line.empty() ? "" : "  ") + tills_[i].name + " " +
                    std::to_string(sessions_[i]->Handled()) + "/" +
                    std::to_string(sessions_[i]->Total());
        }
    }
    if (!line.empty()) {
        screen_.Status(line);
    }
}

int TillsRun::Run() {
    const Command command = options_.command;
    // Each till's file in the folders given.
    for (const std::string *folder : {&options_.output, &options_.backup}) {
        if (!folder->empty()) {
            if (const std::string problem = FolderProblem(*folder); !problem.empty()) {
                Error(*folder + ": cannot be the folder of the tills' files: " + problem +
                      "; nothing done");
                return kExitUsage;
            }
        }
    }
    running_ = std::make_unique<std::atomic<bool>[]>(tills_.size());
    watch_ = std::make_unique<InterruptWatch>([this] { ShowProgress(); });
    tillOptions_.reserve(tills_.size());
    contexts_.reserve(tills_.size());
    for (const Till &till : tills_) {
        Options options = options_;
        options.port = till.port;
        options.portChoice = till.portChoice;
        options.speed = till.speed;
        options.station = till.station;
        options.yes = true;  // asked once for all, below
        if (!options_.output.empty()) {
            options.output = InFolder(options_.output, till.name);
        }
        if (!options_.backup.empty()) {
            options.backup = InFolder(options_.backup, till.name);
        }
        tillOptions_.push_back(std::move(options));
        contexts_.push_back(TillContext{till.name, watch_.get(), &screen_, nullptr});
    }
    // A run refused before it begins leaves its trace too.
    Journal(RunLine(args_));
    for (std::size_t i = 0; i < tills_.size(); ++i) {
        sessions_.push_back(
            std::make_unique<Session>(args_, tillOptions_[i], streams_, &contexts_[i]));
        if (int status = sessions_[i]->CheckFiles(); status != kExitOk) {
            Journal("message: " + sessions_[i]->Result().problem);
            Journal("exit " + std::to_string(status));
            return Refused(sessions_[i]->Result().problem, status);
        }
    }
    for (auto &session : sessions_) {
        session->StartJournal();
    }
    int status = kExitOk;
    if (command == Command::Write) {
        for (std::size_t i = 0; i < sessions_.size(); ++i) {
            if (status = sessions_[i]->PrepareWrite(); status != kExitOk) {
                Refused(sessions_[i]->Result().problem, status);
                break;
            }
            // The file is read once: every till writes that one table.
            for (std::size_t other = 1; i == 0 && other < contexts_.size(); ++other) {
                contexts_[other].input = sessions_[0]->WriteTable();
            }
        }
    }
    if (status == kExitOk && (command == Command::Write || command == Command::Clear) &&
        !options_.yes) {
        const Answer answer = AskOnTerminal(streams_, Question(), watch_.get());
        if (answer != Answer::Yes) {
            if (const std::string refusal = AnswerRefusal(answer, command); !refusal.empty()) {
                Error(refusal);
                Journal("message: " + refusal);
            }
            status = answer == Answer::Interrupted ? 128 + watch_->SignalNumber() : kExitUsage;
            Refused(answer == Answer::Interrupted ? "interrupted" : AnswerRefusal(answer, command),
                    status);
        }
    }
    if (status == kExitOk) {
        // One worker for each line; the tills of a line take turns on it.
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
            workers.emplace_back([this, &tills = lines[key]] { Serve(tills); });
        }
        for (std::thread &worker : workers) {
            worker.join();
        }
        screen_.Clear();
        status = worst_;
        if (outError_ != 0) {
            Error(std::string("standard output: writing failed: ") + std::strerror(outError_));
            status = WorseStatus(status, kExitUsage);
        }
    }
    if (watch_->Interrupted()) {
        Journal(SignalLine(watch_->SignalNumber()));
    }
    watch_.reset();
    Journal("exit " + std::to_string(status));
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
    return status;
}

}  // namespace

int RunTills(const std::vector<std::string> &args, const Options &options, Streams streams) {
    TillsFile file = LoadTills(options.tills);
    if (!file.ok) {
        WriteAll(streams.err, "vedlactl: " + file.error + "\n");
        if (options.json) {
            WriteAll(streams.out, RefusedJson(options.command, file.error, kExitUsage) + "\n");
        }
        return kExitUsage;
    }
    TillsRun run(args, options, streams, std::move(file.tills));
    return run.Run();
}

}  // namespace vedla::cli
