// The operation engine: connecting to the cash register and the read, write and
// clear operations over its records, with the retry policy of each kind of step and
// a result for every record. It knows no window: a front end (the main window, the
// command-line tool) chooses what to do, shows progress and answers the engine's
// questions through OperationFront.
//
// Each engine works its own link (Line()): engines in one process share nothing, so
// two of them work two registers side by side. The engine's calls block while the
// line works. The main window runs them on its LineWorker (LineWorker.h); the
// command-line tool may run them on its own thread. Only RequestStop, Abort and
// StopRequested may be called from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/Exchange.h"
#include "link/Link.h"

namespace vedla {

enum class OperationKind { Read, Write, Clear };

// Attempts per record, for every kind of step.
inline constexpr int kAttemptsPerRecord = 10;
// Records in a row that fail every attempt without a byte from the register
// before the link is taken as lost.
inline constexpr int kSilentRecordsForLostLink = 3;
// Records in a row that fail every attempt, whatever the register sent, before an
// operation that asks no operator about a failed record ends: a register that
// answers but never usefully is given up as a lost one is.
inline constexpr int kFailedRecordsForUselessRegister = 3;

// Both pauses count from when what was sent last has left the line; a pause of zero
// sends at once.
struct EngineSettings {
    // Before every record of Run(): the window's step timer.
    std::chrono::milliseconds recordPause{50};
    // Between two attempts of a write or clear record (a read retries at once).
    std::chrono::milliseconds retryPause{1000};
};

// The pause between two attempts of a record of `kind`.
std::chrono::milliseconds PauseBetweenAttempts(OperationKind kind, const EngineSettings &settings);

// What to do with one record.
struct RecordJob {
    int32_t record = 0;
    // Write: the RecordText (Windows-1251). Read and clear: unused (a clear sends
    // the fixed text of its record number).
    std::string text;
    // Write: why the row gives no record; such a job is refused without sending.
    std::string refusal;
};

enum class RecordOutcome {
    Transferred,  // the register took the record (write, clear) or sent it (read)
    Skipped,      // every attempt failed, or a stop or a lost link ended them
    Refused,      // never sent: the row gives no record
};

struct RecordResult {
    int32_t record = 0;
    RecordOutcome outcome = RecordOutcome::Skipped;
    int32_t code = 0;                     // the last transaction's result (>= 0 on success)
    int attempts = 0;                     // transactions made
    bool stopped = false;                 // a stop request gave up the remaining attempts
    bool heard = false;                   // a byte came from the register during the attempts
    int fault = 0;                        // errno of a failure of the port itself, 0 if none
    ReplyFault reply = ReplyFault::None;  // what the register did on the last failed attempt
    std::string line;                     // read: the record line, Windows-1251 without its CR
    std::string refusal;                  // Refused: the job's reason
};

// Counts what an operation gave up and watches for a lost or useless register.
class OperationTally {
  public:
    OperationTally() = default;
    // `endOnFailedRecords`: the operation asks no operator about a failed record,
    // so kFailedRecordsForUselessRegister failed records in a row end it.
    explicit OperationTally(bool endOnFailedRecords) : endOnFailedRecords_(endOnFailedRecords) {}

    // Adds a record's result. True when the operation is to end: the link is lost
    // (the port failed, or kSilentRecordsForLostLink records in a row failed every
    // attempt without a single byte from the register), or, with
    // endOnFailedRecords, the register is useless (kFailedRecordsForUselessRegister
    // records in a row failed every attempt, whatever it sent).
    bool Add(const RecordResult &result);

    int Transferred() const { return transferred_; }
    // Records skipped or refused, in the order they came.
    const std::vector<int32_t> &NotTransferred() const { return notTransferred_; }
    bool LinkLost() const { return linkLost_; }
    bool Useless() const { return useless_; }
    // When Useless: what the register did on the last attempt of each of the failed
    // records, when that was the same for all of them; ReplyFault::None when not.
    ReplyFault UselessReply() const { return failedReply_; }

  private:
    bool endOnFailedRecords_ = false;
    int transferred_ = 0;
    int silentInARow_ = 0;
    int failedInARow_ = 0;
    ReplyFault failedReply_ = ReplyFault::None;
    bool linkLost_ = false;
    bool useless_ = false;
    std::vector<int32_t> notTransferred_;
};

// The front end's side of Run(). Called on the thread that runs the operation.
class OperationFront {
  public:
    virtual ~OperationFront() = default;
    // After every record, whatever became of it; a read's line is in result.line.
    virtual void RecordFinished(const RecordResult &result) = 0;
    // A read or write record failed every attempt: true goes on with the next
    // record, false ends the operation as stopped.
    virtual bool ContinueAfterFailure(const RecordResult &result) {
        (void)result;
        return true;
    }
    // Whether ContinueAfterFailure asks an operator. A front that does not ask, and
    // every clear (which asks nothing), ends the operation after
    // kFailedRecordsForUselessRegister failed records in a row.
    virtual bool AsksAfterFailure() const { return false; }
};

struct OperationSummary {
    OperationTally tally;
    bool stopped = false;   // a stop request, the front end, or a lost or useless
                            // register ended it
    bool linkLost = false;  // the register was lost: silence or a port failure
    // The register answered, but kFailedRecordsForUselessRegister records in a row
    // failed every attempt; uselessReply is what it sent (OperationTally::UselessReply).
    bool useless = false;
    ReplyFault uselessReply = ReplyFault::None;
    int32_t lastRecord = 0;  // the last record handled
    // Every record of the operation that did not go through, in the order of its
    // jobs: those skipped or refused, then those it ended before.
    std::vector<int32_t> notTransferred;
};

struct ConnectResult {
    int32_t open = 0;     // OpenPort's result
    int32_t detect = 0;   // DetectStation's result; 0 when the port did not open
    PortError openError;  // why the open ended as it did
    bool Connected() const { return open >= 0 && detect > 0; }
};

class Engine {
  public:
    explicit Engine(EngineSettings settings = {});
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    EngineSettings &Settings() { return settings_; }

    // The link the engine works: its port, trace, traffic and line time. Used from
    // the thread that runs the engine's operations, or while none runs.
    Link &Line() { return link_; }
    const Link &Line() const { return link_; }

    // Closes whatever port is open, opens `port` at `speed` and, when that worked,
    // checks the presence of `station`. `opened` hears the open's result before the
    // presence check starts.
    ConnectResult Connect(int32_t port, int32_t speed, int32_t station,
                          const std::function<void(int32_t open)> &opened = {});
    // The same for the port at `devicePath` (such as /dev/ttyUSB0).
    ConnectResult Connect(const std::string &devicePath, int32_t speed, int32_t station,
                          const std::function<void(int32_t open)> &opened = {});

    // One record with the retry policy of `kind`. A stop request ends a pause at
    // once and gives up the remaining attempts; an attempt under way when the stop
    // comes is cancelled only when it is a repeat, so a record whose first attempt
    // succeeds is finished.
    RecordResult Transfer(OperationKind kind, int32_t station, const RecordJob &job);

    // A whole operation: for each job, the record pause, then the record. Ends
    // after the last job, at a stop request (between records, or during a
    // record's attempts), when the front end declines to go on after a failure, or
    // when the link is lost or the register useless (OperationTally::Add; the
    // useless rule holds for a clear and for a front that does not ask).
    OperationSummary Run(OperationKind kind, int32_t station, const std::vector<RecordJob> &jobs,
                         OperationFront &front);

    // From any thread.
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    // A stop that also cuts short any transaction under way (the front end is
    // going away). From any thread.
    void Abort();
    // Before the next operation: the stop and the link's cancel are cleared.
    void ClearStop();

  private:
    ConnectResult ConnectWith(const std::function<int32_t()> &open, int32_t station,
                              const std::function<void(int32_t open)> &opened);
    // Waits `pause` from when what was sent has left the line (LineIdleAt), unless a
    // stop is requested; false when stopped.
    bool Pause(std::chrono::milliseconds pause);

    EngineSettings settings_;
    Link link_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool repeating_ = false;  // an attempt after the first is under way
};

}  // namespace vedla
