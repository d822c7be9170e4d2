// The session on the line: the port opened and the station checked, why a port did
// not open, a record operation run and reported, the backup before a change.

#include <cstring>

#include "cli/RecordShown.h"
#include "cli/Session.h"
#include "link/Link.h"
#include "operations/Journal.h"
#include "operations/PortAdvice.h"
#include "operations/WritePlan.h"
#include "table/RecordText.h"

namespace vedla::cli {

namespace {

using Clock = std::chrono::steady_clock;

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
        // Both values leave the switch for the general sentence below, since neither names a kind
        // of bad reply.
        case ReplyFault::None:
        case ReplyFault::Silence:
            break;
    }
    return "answered, but no record went through";
}

// Takes each record's result into the outcome and the progress line.
class OutcomeFront : public OperationFront {
  public:
    // The front keeps references to the progress line, the outcome and the counter, so all three
    // must outlive it. Operate ensures this by making the outcome first and the front after it,
    // both local to one call.
    OutcomeFront(OperationKind kind, ProgressDisplay &progress, Outcome &outcome,
                 std::atomic<int> &handled)
        : kind_(kind), progress_(progress), outcome_(outcome), handled_(handled) {}
    // Lines are kept for a transferred record of a read and for nothing else. If three records are
    // read and the second fails, outcome_.lines ends with two entries while handled_ stands at 3.
    void RecordFinished(const RecordResult &result) override {
        const bool transferred = result.outcome == RecordOutcome::Transferred;
        if (transferred && kind_ == OperationKind::Read) {
            outcome_.lines[result.record] = result.line;
        }
        if (result.differs) {
            outcome_.differing.push_back(result.record);
        }
        // The flag means failure, hence the negation.
        progress_.Record(!transferred);
        // Failed records count too, so this number can reach the total even when not every record
        // was transferred.
        handled_.fetch_add(1);
    }
    bool ContinueAfterFailure(const RecordResult &) override { return true; }

  private:
    OperationKind kind_;
    ProgressDisplay &progress_;
    Outcome &outcome_;
    std::atomic<int> &handled_;
};

// Why a network port did not open: the system's own text for the connection, and
// where it failed when that was after it.
std::string NetworkProblem(const PortFailure &failure, const PortError &error) {
    // This step and the next have fixed wording and return before failure.error is looked at.
    if (error.step == PortStep::Getaddrinfo) {
        return "unknown host";
    }
    if (error.step == PortStep::Address) {
        return "not HOST:PORT";
    }
    if (error.step == PortStep::Rfc2217) {
        std::string text =
            std::string("RFC 2217 negotiation failed: ") + std::strerror(failure.error);
        // The server's own words follow the system text when there are any; an empty answer adds
        // no stray separator.
        if (const std::string said = ServerSaidText(error); !said.empty()) {
            text += "; " + said;
        }
        return text;
    }
    return std::strerror(failure.error);
}

}  // namespace

// Builds "cannot open PORT: reason". An advice with its own wording returns from inside the
// switch; the others fall through to the text for the open result at the end.
std::string Session::OpenProblem(const ConnectResult &result) const {
    const int32_t open = result.open;
    const PortFailure failure = AdviseOnPortError(result.openError);
    std::string text = "cannot open " + options_.port;
    // A port chosen by number also shows the path it led to, as in "cannot open PORT (PATH): ".
    // With number 0, or when no path is known, the brackets are left out.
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
        // The holder is dereferenced without a test, so this advice must come with a holder set.
        case PortAdvice::NameHolder:
            return text + "in use by " + failure.holder->name + " (pid " +
                   std::to_string(failure.holder->pid) + ")";
        case PortAdvice::InUse:
            return text + "in use by another program";
        case PortAdvice::NotSerial:
            return text + "not a serial device";
        case PortAdvice::SystemWords:
            // A network port is explained by the step that failed. For other ports the name of the
            // failing call goes before the system text.
            if (IsNetworkPortName(failure.path)) {
                return text + NetworkProblem(failure, result.openError);
            }
            return text + failure.call + ": " + std::strerror(failure.error);
    }
    return text + OpenPortResultText(open);
}

// The watch is told just before and just after the engine's Connect, so its connecting state spans
// exactly that call. A return added between the two would leave the state set. Without a watch the
// connection is made just the same.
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

// Returns kExitOk with the connection left up for the caller to use and later end. After an
// interruption or a station that did not connect, the port is disconnected here before returning.
int Session::Connect() {
    progress_.Status("checking station " + std::to_string(options_.station) + " on " + PortShown() +
                     " at " + std::to_string(options_.speed) + " bit/s...");
    const ConnectResult result = ConnectAt(options_.speed, options_.station);
    progress_.Clear();
    // Journaled before the result is judged, so interrupted and failed attempts get their line as
    // well.
    Log(ConnectLine(PortShown(), options_.speed, options_.station, result));
    // Tested before the result, because an interrupted attempt may also look like a port or
    // station failure and would otherwise be reported as one.
    if (Interrupted()) {
        Disconnect();
        Problem("interrupted");
        return InterruptedStatus();
    }
    // A negative result means the port did not open, so there is nothing to disconnect.
    if (result.open < 0) {
        Problem(OpenProblem(result));
        return kExitNoRegister;
    }
    if (!result.Connected()) {
        Disconnect();
        // A connection that broke is told with its cause; an empty text means the station simply
        // gave no answer.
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

// Runs either the jobs given or, when jobs is null, plain jobs made from the records. With jobs
// given, the records argument is not used at all.
Outcome Session::Operate(RunPurpose purpose, const std::vector<int32_t> &records,
                         const std::vector<RecordJob> *jobs, const std::string &what) {
    const OperationKind kind = KindOf(purpose);
    std::vector<RecordJob> plain;
    // The jobs made here live in a local of the whole function, so the pointer stays valid until
    // Run has returned.
    if (jobs == nullptr) {
        plain = RecordJobs(records);
        jobs = &plain;
    }
    Outcome outcome;
    outcome.total = static_cast<int>(jobs->size());
    // The finished count is cleared before the new total is set. In the other order, a reader
    // between the two stores could see 500 finished from the last run against a new total of 1.
    handled_.store(0);
    total_.store(outcome.total);
    OutcomeFront front(kind, progress_, outcome, handled_);
    const Clock::time_point started = Clock::now();
    progress_.Start(what, outcome.total);
    Log("start " + what + ", station " + std::to_string(options_.station) + " on " + PortShown() +
        ", " + Records(jobs->size()));
    outcome.summary = engine_.Run(purpose, options_.station, *jobs, front);
    progress_.Clear();
    // The cast drops the fraction: 59.9 seconds are reported as 59.
    outcome.elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started);
    outcome.interrupted = Interrupted();
    Log(OperationEndLine(what, outcome.summary, outcome.interrupted));
    outcome.notTransferred = outcome.summary.notTransferred;
    return outcome;
}

// Names at most one cause, in the order interruption, lost link, useless answers, and picks the
// exit status in the same order. With 8 of 10 records transferred the status is
// kExitNotTransferred, but kExitNoRegister if the link was lost as well.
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
    // The list is printed whatever the cause above, so an interrupted run also says which records
    // are missing.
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

// Kept apart from Report, which prints and leaves these fields alone. Backup calls Report without
// this, so its records are not counted as the command's own.
void Session::Tally(const Outcome &outcome, const char *done) {
    result_.operated = true;
    result_.done = done;
    result_.records = outcome.total;
    result_.transferred = outcome.summary.tally.Transferred();
    result_.notTransferred = outcome.notTransferred;
}

// Saves the table only when every record was read. Any status other than kExitOk must stop the
// caller before it changes the register.
int Session::Backup() {
    // What the register held before the write or clear, to be written back if need
    // be: the memory enters it in the history.
    const Outcome outcome = Operate(RunPurpose::ReadBefore, AllRecords(), nullptr, "backup");
    const int status = Report(outcome, "read");
    ArticleTable table;
    // Only transferred records have a line here. The gaps a failed read leaves do no harm, as such
    // a table is dropped below.
    for (const auto &[record, line] : outcome.lines) {
        StoreRecordLine(table, record, line);
    }
    if (status != kExitOk) {
        // Report has already told of an interruption. After a lost link this message is printed
        // second, and result_.problem keeps the link's message because Problem stores the first
        // one.
        if (status != InterruptedStatus()) {
            Problem("backup incomplete; " + options_.backup + " not written; nothing changed");
        }
        return status;
    }
    // Save reports the cause itself; the line added here tells what follows from it.
    if (!Save(options_.backup, table)) {
        Problem("no backup; nothing changed");
        return kExitUsage;
    }
    return kExitOk;
}

}  // namespace vedla::cli
