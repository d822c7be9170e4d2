// What a cash register holds, as the program knows it: one memory, used by the window
// and by vedlactl alike through the engine that works the register (Engine::Memory).
//
// What is known of a register comes from the history (its newest entry that holds its
// table, operations/History.h) and from what the runs on it bring, record by record:
//  - a record read is what the register holds (a read that finds a record otherwise
//    than it was known is a contradiction, and a check counts it, below);
//  - a record written holds the row written once the register took it, unless a
//    read back finds it otherwise: then it is not known;
//  - a record cleared holds the clear's fixed text;
//  - a record whose write or clear may or may not have been taken (its attempts
//    failed, or were cut off) is not known.
//
// What goes into the history, and when:
//  - before the first record of a write or a clear, an entry of the table it writes
//    ("-partial"), which tells the ledger that those records are changing;
//  - at the end of a read of what a write or a clear is about to replace (its check
//    or its backup), a "before-write" or "before-clear" entry of what is known then;
//  - at the end of an operation (EndOperation) that moved at least one record, an
//    entry of its kind holding what is known of the register then, with the
//    operation's own table in the rows that are not known; "-partial" unless every
//    record is known.
//
// Before a write of some records is trusted to a remembered table, the records to be
// written and a sample spread over the rest are read first (CheckRecords); a record
// read otherwise than remembered, or one that could not be read, means the memory is
// stale for this register: everything it held but what that read brought is dropped.
//
// The memory is used from the thread that runs the engine's operations, or while
// none runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "operations/History.h"
#include "operations/Operation.h"
#include "table/ArticleTable.h"

namespace vedla {

// Records read to check a remembered table, besides those about to be written.
inline constexpr std::size_t kCheckSample = 30;

// What is known of a register's records: rows of a table, and which of them hold what
// the register holds (rows compare as the register holds them, operations/HeldRecord.h).
class KnownTable {
  public:
    KnownTable();

    bool Knows(int32_t record) const { return known_[static_cast<std::size_t>(record)]; }
    // Records known.
    int Count() const { return count_; }
    bool Whole() const { return count_ == kRecordCount; }
    // The records known, ascending.
    std::vector<int32_t> Records() const;
    // A known row holds what the register holds; the others hold whatever they held.
    const ArticleTable &Table() const { return table_; }

    // Record `record` holds row `record` of `from`.
    void LearnRow(int32_t record, const ArticleTable &from);
    // ... a record line as a read brings it (StoreRecordLine).
    void LearnLine(int32_t record, std::string_view line);
    // ... the clear's fixed text.
    void LearnCleared(int32_t record);
    void Forget(int32_t record);
    void ForgetAll();

    // Whether the register holds row `row` of `table` as it stands: false for a
    // record not known.
    bool Holds(const ArticleTable &table, int32_t row) const;
    // The records of `records` whose rows of `table` the register is not known to
    // hold (the records not known among them), in their order.
    std::vector<int32_t> Differing(const ArticleTable &table,
                                   const std::vector<int32_t> &records) const;

  private:
    ArticleTable table_;
    std::vector<bool> known_;
    int count_ = 0;
};

// What a check before a write found.
struct MemoryCheck {
    bool ran = false;
    int read = 0;                    // records it read
    std::vector<int32_t> differing;  // read otherwise than the memory held them
    std::vector<int32_t> unread;     // could not be read
    bool Passed() const { return ran && differing.empty() && unread.empty(); }
};

class RegisterMemory {
  public:
    // A memory whose entries go to `history`; one whose history keeps nothing knows
    // only what its own runs learn.
    explicit RegisterMemory(History history);

    const History &Entries() const { return history_; }

    // The register the runs work from now on. What this memory learnt of it before
    // stays, unless the history holds a newer entry of it (another program's run):
    // then that entry is taken, as for a register it knew nothing of.
    void Use(const RegisterId &id);
    bool InUse() const { return current_ != nullptr; }
    const RegisterId &Register() const;

    // What is known of the register in use; nothing before Use.
    const KnownTable &Known() const;
    // The register's newest entry that holds its table, which what is known goes
    // back to; nothing when none (or none to be believed).
    const std::optional<LedgerLine> &Base() const;
    // Why the history gave nothing to start from, for the messages: "no table of
    // this register in the history", ...; empty when it gave an entry.
    const std::string &NoBase() const;

    // An operation of a front end: a read, a write or a clear, made of runs of the
    // engine. `table`: the table written, or the one whose rows a read fills; an
    // entry takes its rows where the register is not known. A Read operation that
    // checks a file (vedlactl verify) passes the table it read into.
    void BeginOperation(HistoryKind kind, const ArticleTable &table);
    // Enters the operation's end in the history, when it moved at least one record.
    void EndOperation();

    // The engine's side: before a run's first record, after each record (a read
    // back gets result.differs), and after its last.
    void RunStarting(RunPurpose purpose, const std::vector<RecordJob> &jobs);
    void RecordDone(RunPurpose purpose, const RecordJob &job, RecordResult &result);
    void RunEnded(RunPurpose purpose);

    // The records to read before writing `toWrite` against what is known: those of
    // them that are known, and kCheckSample known records spread over the rest (half
    // over the records that hold articles, half over all), ascending.
    std::vector<int32_t> CheckRecords(const std::vector<int32_t> &toWrite) const;
    // What the last read before a write or a clear found; a stale memory has already
    // been dropped.
    const MemoryCheck &LastCheck() const { return lastCheck_; }

    // Why an entry could not be kept, the first time it could not; empty while every
    // one was.
    const std::string &KeepingProblem() const { return keepingProblem_; }

    // Lets go of everything known of every register, and of the table of the last
    // operation, once the work is done: what was kept in the history stays there.
    // Not during an operation.
    void Forget();
    // Where each entry made is told ("history: NAME"); none unless set.
    void SetLog(std::function<void(const std::string &)> log) { log_ = std::move(log); }

  private:
    struct Remembered {
        RegisterId id;
        KnownTable known;
        // The run in which each record was learnt (0: from the history).
        std::vector<uint32_t> learntIn = std::vector<uint32_t>(kRecordCount + 1, 0);
        std::optional<LedgerLine> base;
        std::string noBase;
        uint64_t seq = 0;  // the newest ledger line of the register taken into account
    };

    void Load(Remembered &reg);
    // Enters an entry; returns its name, empty when it could not be kept.
    std::string Keep(HistoryKind kind, EntryFact fact, bool partial, const ArticleTable &table,
                     const std::vector<int32_t> &records, const std::string &replacing = {});
    // The table of an entry: the known rows, and `fill`'s where not known.
    ArticleTable EntryTable(const ArticleTable &fill) const;
    void Learnt(int32_t record);

    History history_;
    std::map<std::string, Remembered> registers_;  // by line and station
    Remembered *current_ = nullptr;
    uint32_t run_ = 0;  // runs so far

    // The operation under way.
    bool operating_ = false;
    HistoryKind operation_ = HistoryKind::Read;
    ArticleTable operationTable_;
    int moved_ = 0;           // records its runs (but checks and read backs) moved
    std::string beginEntry_;  // the entry its write or clear made before the first record
    MemoryCheck check_;
    MemoryCheck lastCheck_;

    std::string keepingProblem_;
    std::function<void(const std::string &)> log_;
};

// "2 h ago", "5 min ago", "3 days ago", "just now" for an entry made at `time`
// (seconds since the epoch) as seen at `now`; "at a time the clock has not reached"
// when the clock is now behind it.
std::string EntryAge(int64_t time, int64_t now);

}  // namespace vedla
