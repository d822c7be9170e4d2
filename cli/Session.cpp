// A session's life: made, run with its journal, its command executed, let go.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/Session.h"
#include "operations/Folders.h"
#include "operations/Journal.h"

namespace vedla::cli {

// `args` and `till` are kept by reference and pointer, so both must outlive the session; `options`
// is copied. The session's own progress line is on only without a till, without --quiet and with
// stderr on a terminal. Messages clear the till's shared screen when there is one.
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

void Session::Release() {
    engine_.Disconnect();
    // Drops only this session's share: a table or price list read once for several tills lives on
    // while another holds it.
    writeTable_.reset();
    priceList_.reset();
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    // PlannedRecords() is 0 from here on.
    std::vector<RecordJob>().swap(jobs_);
    engine_.Memory().Forget();
}

int Session::PlannedTotal() const {
    switch (options_.command) {
        case Command::Write:
            // Stays 0 until the jobs are planned.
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

int Session::Run() {
    if (options_.command == Command::Diff || options_.command == Command::Merge) {
        // Files compared or merged: nothing of a register to keep a trace of.
        const int status = CheckFiles();
        if (status != kExitOk) {
            return status;
        }
        return WithOutputChecked(options_.command == Command::Diff ? Diff() : Merge());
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
        // Opened only to find out, before the register is touched, whether the file can be
        // written. O_APPEND without O_TRUNC leaves an existing trace as it is; the engine is given
        // the path, not this descriptor.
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
    // The signal's number has to be read while the watch still exists; once watch_ is null,
    // Interrupted() is false.
    if (Interrupted()) {
        Log(SignalLine(watch_->SignalNumber()));
    }
    watch_ = nullptr;
    ownWatch_.reset();
    // Follows the command, whose output may have failed, and precedes the exit line, so the
    // journal gets the status that is returned.
    status = WithOutputChecked(status);
    Log("exit " + std::to_string(status));
    // Asked after the last journal line, so a failure to write that one is reported too.
    if (const std::string problem = KeepingProblem(); !problem.empty()) {
        Error("warning: " + problem);
    }
    return status;
}

int Session::Execute() {
    // Run sets its own watch before this call, while a till brings the shared one. The engine is
    // attached for the length of the command and detached below, after the port is closed.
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
        // Run handles these two itself and never gets here with them; reached another way, they do
        // nothing and give kExitOk.
        case Command::Diff:
        case Command::Merge:
        case Command::None:
            break;
    }
    // Closes the port for commands that returned early with it open; Read may already have done
    // so.
    Disconnect();
    progress_.Clear();
    if (watch_ != nullptr) {
        watch_->Detach(engine_);
    }
    result_.status = status;
    return status;
}

}  // namespace vedla::cli
