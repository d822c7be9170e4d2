// What an operation on the cash register is made of, as the engine and its front
// ends and the memory of the registers all see it: the jobs of a run, the result of
// each record, and the summary of a run.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/Exchange.h"

namespace vedla {

enum class OperationKind { Read, Write, Clear };

// What a run of the engine is for: the kind of its records, and what it tells the
// memory of the register (operations/RegisterMemory.h).
enum class RunPurpose {
    Read,        // the register's records as they are
    ReadBefore,  // what a write or a clear is about to replace (its check, its backup)
    Write,
    ReadBack,  // records just written: each job's text is the RecordText written
    Clear,
};

// The kind of the records of a run for `purpose`.
constexpr OperationKind KindOf(RunPurpose purpose) {
    return purpose == RunPurpose::Write   ? OperationKind::Write
           : purpose == RunPurpose::Clear ? OperationKind::Clear
                                          : OperationKind::Read;
}

// Attempts per record, for every kind of step.
inline constexpr int kAttemptsPerRecord = 10;
// The pause before every record of a run (the window's step timer; vedlactl's
// --pause), unless a front end sets another (EngineSettings).
inline constexpr std::chrono::milliseconds kRecordPause{50};
// Records in a row that fail every attempt without a byte from the register
// before the link is taken as lost.
inline constexpr int kSilentRecordsForLostLink = 3;
// Records in a row that fail every attempt, whatever the register sent, before an
// operation that asks no operator about a failed record ends: a register that
// answers but never usefully is given up as a lost one is.
inline constexpr int kFailedRecordsForUselessRegister = 3;

// What to do with one record.
struct RecordJob {
    int32_t record = 0;
    // Write: the RecordText (Windows-1251). A read back: the RecordText that was
    // written, to compare with what comes back. Read and clear: unused (a clear sends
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
    // A read back: the register holds the record otherwise than it was written.
    bool differs = false;
    std::string refusal;  // Refused: the job's reason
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
    // The errno of the failure of the port itself that lost the register (a device
    // pulled out, a connection reset); 0 when the port did not fail.
    int portFault = 0;
    int32_t lastRecord = 0;  // the last record handled
    // Every record of the operation that did not go through, in the order of its
    // jobs: those skipped or refused, then those it ended before.
    std::vector<int32_t> notTransferred;
};

}  // namespace vedla
