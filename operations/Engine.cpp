/*
 * Drives one Link through connecting and through runs of records. The Connect overloads meet in
 * ConnectWith, which closes the old port, opens the new one and checks the station. Run takes each
 * job through Pause, Transfer, the register memory, the tally and the front end, in that order.
 * Stops arrive from other threads through stop_, and mutex_ ties that flag to repeating_ and to
 * the link's cancel. A stop stays set until ClearStop, which Disconnect, and so every Connect,
 * calls; a Run started before that transfers nothing.
 */
#include "operations/Engine.h"

#include <algorithm>

#include "exchange/Exchange.h"
#include "link/Link.h"
#include "table/RecordText.h"

namespace vedla {

std::chrono::milliseconds PauseBetweenAttempts(OperationKind kind, const EngineSettings &settings) {
    return kind == OperationKind::Read ? std::chrono::milliseconds(0) : settings.retryPause;
}

bool OperationTally::Add(const RecordResult &result) {
    if (result.outcome == RecordOutcome::Transferred) {
        ++transferred_;
        silentInARow_ = 0;
        failedInARow_ = 0;
        return linkLost_ || useless_;
    }
    // Every outcome but Transferred is listed here, before the reasons are sorted out, so a
    // refused record is reported too.
    notTransferred_.push_back(result.record);
    // A refusal leaves both streaks as they were: it says nothing about the line or the register.
    if (result.outcome == RecordOutcome::Refused) {
        return linkLost_ || useless_;  // nothing went on the line
    }
    // A port fault loses the link at once, while silence has to last for kSilentRecordsForLostLink
    // records in a row. A record that was stopped, or that brought any bytes, breaks the silence.
    if (result.fault != 0) {
        linkLost_ = true;
    } else if (!result.heard && !result.stopped) {
        if (++silentInARow_ >= kSilentRecordsForLostLink) {
            linkLost_ = true;
        }
    } else {
        silentInARow_ = 0;
    }
    if (result.stopped || result.fault != 0) {
        failedInARow_ = 0;
    } else if (endOnFailedRecords_ && !linkLost_) {
        // Keeps the reply fault that the whole streak shares. Two Unreadable failures leave
        // Unreadable; a different fault after them turns it to None, and it stays None until a new
        // streak begins.
        failedReply_ =
            failedInARow_ == 0 || failedReply_ == result.reply ? result.reply : ReplyFault::None;
        if (++failedInARow_ >= kFailedRecordsForUselessRegister) {
            useless_ = true;
        }
    }
    return linkLost_ || useless_;
}

Engine::Engine(EngineSettings settings, History history)
    : settings_(std::move(settings)), memory_(std::move(history)) {}

ConnectResult Engine::Connect(const PortChoice &port, int32_t speed, int32_t station,
                              const std::function<void(int32_t open)> &opened) {
    return port.number != 0 ? Connect(port.number, speed, station, opened)
                            : Connect(port.path, speed, station, opened);
}

ConnectResult Engine::Connect(int32_t port, int32_t speed, int32_t station,
                              const std::function<void(int32_t open)> &opened) {
    return ConnectWith(
        PortChoice{port, {}}, station, [this, port, speed] { return link_.OpenPort(port, speed); },
        opened);
}

ConnectResult Engine::Connect(const std::string &devicePath, int32_t speed, int32_t station,
                              const std::function<void(int32_t open)> &opened) {
    // The path is captured by reference, which holds because ConnectWith calls open() before it
    // returns.
    return ConnectWith(
        PortChoice{0, devicePath}, station,
        [this, &devicePath, speed] { return link_.OpenPortPath(devicePath.c_str(), speed); },
        opened);
}

ConnectResult Engine::ConnectWith(const PortChoice &port, int32_t station,
                                  const std::function<int32_t()> &open,
                                  const std::function<void(int32_t open)> &opened) {
    // Whatever port is open is closed first, not only the one chosen now.
    Disconnect();
    // Set before open(), because the trace setting applies to ports opened after it.
    link_.SetTrace(settings_.tracePath);
    ConnectResult result;
    result.open = open();
    result.openError = link_.LastPortError();
    if (opened) {
        opened(result.open);
    }
    if (result.open >= 0) {
        result.detect = link_.DetectStation(station);
        if (!result.Connected()) {
            result.fault = link_.LinkFault();
            result.serverSaid = link_.ServerWords();
        }
    }
    // Only a station that answered changes the memory; after a failed connect the register used
    // before is still the one in use.
    if (result.Connected()) {
        memory_.Use(RegisterId{LineIdentity(port), station, PortName(port)});
    }
    return result;
}

void Engine::UseStation(int32_t station) {
    // Before the first successful connect there is no line to attach a station to, so nothing
    // happens. Otherwise only the station changes and the line's identity is kept.
    if (memory_.InUse() && memory_.Register().station != station) {
        RegisterId id = memory_.Register();
        id.station = station;
        memory_.Use(id);
    }
}

void Engine::Disconnect() {
    // A second Ctrl-C, or an abort, leaves the line cancelled; the release still
    // goes out.
    ClearStop();
    if (link_.State().portNumber != -1) {
        (void)link_.ClosePort(link_.State().portNumber);
    }
}

RecordResult Engine::Transfer(OperationKind kind, int32_t station, const RecordJob &job) {
    RecordResult result;
    result.record = job.record;
    // Decided before the link is touched, so a refused record costs no attempt. Reads and clears
    // ignore the refusal, as they do not send the job's text.
    if (kind == OperationKind::Write && !job.refusal.empty()) {
        result.outcome = RecordOutcome::Refused;
        result.refusal = job.refusal;
        return result;
    }
    const std::string &text = kind == OperationKind::Clear ? ClearRecordText(job.record) : job.text;
    const std::chrono::milliseconds pause = PauseBetweenAttempts(kind, settings_);
    // Taken once before all attempts, so that heard is true if any of them brought even one byte,
    // readable or not.
    const uint64_t receivedBefore = link_.Traffic().received;
    char line[kReadOutputSize] = {};

    for (int attempt = 1; attempt <= kAttemptsPerRecord; ++attempt) {
        if (attempt > 1) {
            // Testing stop_ and setting repeating_ under one lock leaves RequestStop no gap: it
            // comes either before, and is seen here, or after, and finds repeating_ set and
            // cancels the link.
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_.load()) {
                result.stopped = true;
                break;
            }
            repeating_ = true;
        }
        ReplyFault reply = ReplyFault::None;
        int32_t code = kind == OperationKind::Read
                           ? ReadRecord(link_, station, job.record, line, &reply)
                           : WriteRecord(link_, station, job.record, text.c_str(), &reply);
        // For a read, a code of zero or more is the length of the text in line; a negative one is
        // a failure.
        if (kind == OperationKind::Read && code >= 0 &&
            !RecordLineStorable(std::string_view(line, static_cast<std::size_t>(code)))) {
            // A line no row can hold (a CR or end-of-file byte among its fields) is a
            // damaged reply, read again like any other.
            code = kRecordNoAnswer;
            reply = ReplyFault::Unreadable;
        }
        ++result.attempts;
        result.code = code;
        result.reply = reply;
        if (code >= 0) {
            result.outcome = RecordOutcome::Transferred;
            if (kind == OperationKind::Read) {
                result.line.assign(line, static_cast<std::size_t>(code));
            }
            break;
        }
        result.fault = link_.LinkFault();
        if (result.fault != 0) {
            break;  // the port itself failed: no attempt can succeed
        }
        // No pause follows the last attempt. For a read the pause is zero, and the call then only
        // tests for a stop.
        if (attempt < kAttemptsPerRecord && !Pause(pause)) {
            result.stopped = true;
            break;
        }
    }
    {
        // The cancel that cut a repeat short must not reach the next transaction, so it is lifted
        // together with repeating_. stop_ stays set, and the next Pause in Run ends the operation.
        std::lock_guard<std::mutex> lock(mutex_);
        repeating_ = false;
        link_.SetLinkCancel(false);
    }
    result.heard = link_.Traffic().received != receivedBefore;
    return result;
}

OperationSummary Engine::Run(OperationKind kind, int32_t station,
                             const std::vector<RecordJob> &jobs, OperationFront &front) {
    return Run(kind == OperationKind::Write   ? RunPurpose::Write
               : kind == OperationKind::Clear ? RunPurpose::Clear
                                              : RunPurpose::Read,
               station, jobs, front);
}

OperationSummary Engine::Run(RunPurpose purpose, int32_t station,
                             const std::vector<RecordJob> &jobs, OperationFront &front) {
    const OperationKind kind = KindOf(purpose);
    OperationSummary summary;
    // A clear never puts the question of going on to the front end, so the tally has to end it
    // when record after record fails.
    summary.tally = OperationTally(kind == OperationKind::Clear || !front.AsksAfterFailure());
    // Comes before RunStarting, so that what the run teaches is entered for the right register.
    UseStation(station);
    memory_.RunStarting(purpose, jobs);
    std::size_t handled = 0;
    for (const RecordJob &job : jobs) {
        // Also runs before the first record, and tests for a stop even when recordPause is zero.
        // The job it gives up is not counted as handled.
        if (!Pause(settings_.recordPause)) {
            summary.stopped = true;
            break;
        }
        RecordResult result = Transfer(kind, station, job);
        memory_.RecordDone(purpose, job, result);
        summary.lastRecord = job.record;
        ++handled;
        const bool ends = summary.tally.Add(result);
        front.RecordFinished(result);
        if (ends) {
            // A lost link takes precedence: useless is reported only when the link still holds.
            summary.linkLost = summary.tally.LinkLost();
            summary.portFault = summary.linkLost ? link_.LinkFault() : 0;
            summary.useless = !summary.linkLost && summary.tally.Useless();
            summary.uselessReply =
                summary.useless ? summary.tally.UselessReply() : ReplyFault::None;
            summary.stopped = true;
            break;
        }
        if (result.stopped) {
            summary.stopped = true;
            break;
        }
        // Only a skipped record raises the question; after a refused one the run goes on by
        // itself.
        if (result.outcome == RecordOutcome::Skipped && kind != OperationKind::Clear &&
            !front.ContinueAfterFailure(result)) {
            summary.stopped = true;
            break;
        }
    }
    summary.notTransferred = summary.tally.NotTransferred();
    // Adds the jobs never begun. With five jobs and a stop during the third, handled is 3 and the
    // last two are added here, the third being in the tally already; a stop in the pause before
    // the third leaves handled at 2 and adds three.
    for (std::size_t i = handled; i < jobs.size(); ++i) {
        summary.notTransferred.push_back(jobs[i].record);
    }
    memory_.RunEnded(purpose);
    return summary;
}

void Engine::RequestStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
    // A repeat is cut short at once; a first attempt is left to finish.
    if (repeating_) {
        link_.SetLinkCancel(true);
    }
    // Wakes a Pause under way, which then returns false without waiting out its time.
    wake_.notify_all();
}

void Engine::Abort() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(true);
    // Unlike RequestStop, cancels a first attempt as well, so the record under way may be left
    // unfinished.
    link_.SetLinkCancel(true);
    wake_.notify_all();
}

void Engine::ClearStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_.store(false);
    link_.SetLinkCancel(false);
}

bool Engine::Pause(std::chrono::milliseconds pause) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (pause.count() > 0) {
        // A pause is the line's: it begins once what was sent has left it.
        const auto until = std::max(std::chrono::steady_clock::now(), link_.LineIdleAt()) + pause;
        // The condition is tested before sleeping too, so a stop requested earlier ends the pause
        // at once, and a spurious wake-up does not shorten it.
        wake_.wait_until(lock, until, [this] { return stop_.load(); });
    }
    return !stop_.load();
}

}  // namespace vedla
