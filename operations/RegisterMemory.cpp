/*
 * Tracks, record by record, what a cash register is known to hold and enters that knowledge in the
 * history as runs go by. Use picks a register and fills its KnownTable through Load; a run then
 * goes RunStarting, RecordDone for its records, RunEnded, and BeginOperation and EndOperation may
 * bracket several runs. RunStarting raises run_, Learnt stamps it on the records brought in, and
 * RunEnded compares the stamps to tell fresh records from stale ones. Entries go out through Keep,
 * which moves the register's seq forward so that Use does not take this program's own entries for
 * another's.
 */
#include "operations/RegisterMemory.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "operations/HeldRecord.h"
#include "table/RecordText.h"

namespace vedla {

namespace {

// The newline keeps line and station apart: without it line "A1" with station 2 and line "A" with
// station 12 would share a key. The port is left out, so a register keeps its memory when it is
// reached through another port.
std::string RegisterKey(const RegisterId &id) {
    return id.line + '\n' + std::to_string(id.station);
}

// `count` of `items`, spread evenly over them, starting `offset` items in.
std::vector<int32_t> Spread(const std::vector<int32_t> &items, std::size_t count, uint64_t offset) {
    std::vector<int32_t> picked;
    if (items.empty() || count == 0) {
        return picked;
    }
    count = std::min(count, items.size());
    const std::size_t step = items.size() / count;
    const std::size_t start = static_cast<std::size_t>(offset % std::max<std::size_t>(step, 1));
    // With 10 items, count 4 and offset 7, step is 2 and start is 1, which picks indexes 1, 3, 6
    // and 8. As start stays below step and count is capped at the size, no item is picked twice.
    for (std::size_t i = 0; i < count; ++i) {
        picked.push_back(items[(start + i * items.size() / count) % items.size()]);
    }
    return picked;
}

// The "0;0;" stands for the two fields that come before the record text in a line as read, so that
// StoreRecordLine can take this text like one that a read brought.
std::string ClearedLine(int32_t record) {
    return "0;0;" + HeldRecordText(ClearRecordText(record));
}

}  // namespace

// ---------------------------------------------------------------------------
// KnownTable

KnownTable::KnownTable() : known_(kRecordCount + 1, false) {}

std::vector<int32_t> KnownTable::Records() const {
    std::vector<int32_t> records;
    records.reserve(static_cast<std::size_t>(count_));
    for (int32_t record = 1; record <= kRecordCount; ++record) {
        if (Knows(record)) {
            records.push_back(record);
        }
    }
    return records;
}

// Copies the columns from Code on and leaves those before it alone. The count rises only when the
// record was not known yet, so learning a record twice keeps count_ equal to the number of true
// flags.
void KnownTable::LearnRow(int32_t record, const ArticleTable &from) {
    for (int col = ColumnIndex(Column::Code); col < kColumnCount; ++col) {
        table_.SetCell(col, record, from.Cell(col, record));
    }
    if (!known_[static_cast<std::size_t>(record)]) {
        known_[static_cast<std::size_t>(record)] = true;
        ++count_;
    }
}

void KnownTable::LearnLine(int32_t record, std::string_view line) {
    // The row as a read into an empty row gives it: fields the line lacks are empty.
    for (int col = ColumnIndex(Column::Code); col < kColumnCount; ++col) {
        table_.SetCell(col, record, std::string());
    }
    StoreRecordLine(table_, record, line);
    if (!known_[static_cast<std::size_t>(record)]) {
        known_[static_cast<std::size_t>(record)] = true;
        ++count_;
    }
}

void KnownTable::LearnCleared(int32_t record) {
    LearnLine(record, ClearedLine(record));
}

// Clears the flag but leaves the row's cells as they were, so a row of Table() means something
// only while Knows is true for it.
void KnownTable::Forget(int32_t record) {
    if (known_[static_cast<std::size_t>(record)]) {
        known_[static_cast<std::size_t>(record)] = false;
        --count_;
    }
}

void KnownTable::ForgetAll() {
    std::fill(known_.begin(), known_.end(), false);
    count_ = 0;
}

bool KnownTable::Holds(const ArticleTable &table, int32_t row) const {
    return Knows(row) && SameWhenHeld(table, table_, row);
}

// A record that is not known counts as differing, since Holds is false for it: a caller gets every
// record that cannot be shown to be in place already.
std::vector<int32_t> KnownTable::Differing(const ArticleTable &table,
                                           const std::vector<int32_t> &records) const {
    std::vector<int32_t> differing;
    for (int32_t record : records) {
        if (!Holds(table, record)) {
            differing.push_back(record);
        }
    }
    return differing;
}

// ---------------------------------------------------------------------------
// RegisterMemory

RegisterMemory::RegisterMemory(History history) : history_(std::move(history)) {}

void RegisterMemory::Use(const RegisterId &id) {
    const std::string key = RegisterKey(id);
    auto found = registers_.find(key);
    if (found != registers_.end()) {
        // The pointer goes into a std::map, whose elements stay where they are when others are
        // added, so it holds good until Forget clears the map.
        current_ = &found->second;
        current_->id.port = id.port;
        // Another program's run on it since is newer than what this one learnt.
        uint64_t newest = 0;
        for (const LedgerLine &line : history_.Ledger()) {
            if (line.fact != EntryFact::Kept && line.id.SameRegister(id)) {
                newest = std::max(newest, line.seq);
            }
        }
        if (newest > current_->seq) {
            Load(*current_);
        }
        return;
    }
    Remembered reg;
    reg.id = id;
    current_ = &registers_.emplace(key, std::move(reg)).first->second;
    Load(*current_);
}

// Everything is dropped first, so each early return below leaves an empty table and a reason in
// noBase. Stamp 0 marks a record as not learnt in a run; runs count from 1, as RunStarting raises
// run_ before use.
void RegisterMemory::Load(Remembered &reg) {
    reg.known.ForgetAll();
    std::fill(reg.learntIn.begin(), reg.learntIn.end(), 0);
    reg.base.reset();
    reg.noBase.clear();
    if (!history_.Kept()) {
        reg.noBase = "no history is kept";
        return;
    }
    HistoryBase base = history_.FindBase(reg.id);
    // Taken even when no usable table was found, so that the next Use does not load again for the
    // same ledger lines.
    reg.seq = base.newest;
    switch (base.state) {
        case HistoryBase::State::Found:
            for (int32_t record = 1; record <= kRecordCount; ++record) {
                if (base.known[static_cast<std::size_t>(record)]) {
                    reg.known.LearnRow(record, base.table);
                }
            }
            reg.base = std::move(base.entry);
            if (reg.known.Count() == 0) {
                reg.noBase = "the history's " + reg.base->entry + " holds no record still known";
            }
            return;
        case HistoryBase::State::None:
            reg.noBase = "no table of this register in the history";
            return;
        case HistoryBase::State::OlderOnly:
            reg.noBase = "the history holds only entries of an older version for this register (" +
                         base.entry.entry + ")";
            return;
        case HistoryBase::State::Unreadable:
            reg.noBase = "the history's " + base.entry.entry + " cannot be believed: " + base.why;
            return;
        case HistoryBase::State::Missed:
            reg.noBase = "a write after the history's " + base.entry.entry +
                         " could not be entered in the history";
            return;
    }
}

// Before Use this and the three getters below return a static empty value (NoBase a fixed text),
// so a caller gets a valid reference without asking InUse first.
const RegisterId &RegisterMemory::Register() const {
    static const RegisterId none;
    return current_ != nullptr ? current_->id : none;
}

const KnownTable &RegisterMemory::Known() const {
    static const KnownTable nothing;
    return current_ != nullptr ? current_->known : nothing;
}

const std::optional<LedgerLine> &RegisterMemory::Base() const {
    static const std::optional<LedgerLine> none;
    return current_ != nullptr ? current_->base : none;
}

const std::string &RegisterMemory::NoBase() const {
    static const std::string noRegister = "no register in use";
    return current_ != nullptr ? current_->noBase : noRegister;
}

void RegisterMemory::BeginOperation(HistoryKind kind, const ArticleTable &table) {
    operating_ = true;
    operation_ = kind;
    operationTable_ = table;
    moved_ = 0;
    beginEntry_.clear();
    // The check of an earlier operation must not pass for one made in this operation.
    lastCheck_ = {};
}

void RegisterMemory::EndOperation() {
    // A write or a clear that began gets its end's entry even when no record went
    // through: the entry made before its first record gives way to it, so that a
    // "-partial" one is left only by a run that never ended.
    if (operating_ && (moved_ > 0 || !beginEntry_.empty()) && current_ != nullptr) {
        // beginEntry_ is handed over as the entry to replace, so it may be cleared only after this
        // call.
        Keep(operation_, EntryFact::Holds, !current_->known.Whole(), EntryTable(operationTable_),
             current_->known.Records(), beginEntry_);
    }
    operating_ = false;
    moved_ = 0;
    beginEntry_.clear();
}

void RegisterMemory::RunStarting(RunPurpose purpose, const std::vector<RecordJob> &jobs) {
    // Raised for every run, even with no register in use, so that stamps from an earlier run
    // cannot match this one.
    ++run_;
    check_ = {};
    if (current_ == nullptr) {
        return;
    }
    if (purpose == RunPurpose::ReadBefore) {
        check_.ran = true;
    }
    if (purpose != RunPurpose::Write && purpose != RunPurpose::Clear) {
        return;
    }
    // Before the first record goes out: a run cut off anywhere leaves its records
    // unknown to every later one.
    std::vector<int32_t> records;
    // Within an operation a write enters the whole operation table. A clear, or a write outside an
    // operation, starts from a blank table and gets its rows from the jobs below.
    ArticleTable table =
        operating_ && purpose == RunPurpose::Write ? operationTable_ : ArticleTable{};
    for (const RecordJob &job : jobs) {
        if (!job.refusal.empty()) {
            continue;  // never sent
        }
        records.push_back(job.record);
        if (purpose == RunPurpose::Clear) {
            StoreRecordLine(table, job.record, ClearedLine(job.record));
        } else if (!operating_) {
            StoreRecordLine(table, job.record, "0;0;" + job.text);
        }
    }
    std::sort(records.begin(), records.end());
    // Leaves ascending records without repeats: jobs for 7, 3, 7 are entered as 3, 7.
    records.erase(std::unique(records.begin(), records.end()), records.end());
    const std::string entry =
        Keep(purpose == RunPurpose::Write ? HistoryKind::Write : HistoryKind::Clear,
             EntryFact::Changing, true, table, records);
    // Later runs of the same operation leave the first name in place; if that entry could not be
    // kept the name is empty and the next run's entry takes its part.
    if (operating_ && beginEntry_.empty()) {
        beginEntry_ = entry;
    }
}

// Uses current_ unchecked; RecordDone has returned by then when no register is in use.
void RegisterMemory::Learnt(int32_t record) {
    current_->learntIn[static_cast<std::size_t>(record)] = run_;
}

void RegisterMemory::RecordDone(RunPurpose purpose, const RecordJob &job, RecordResult &result) {
    if (current_ == nullptr) {
        return;
    }
    KnownTable &known = current_->known;
    const int32_t record = job.record;
    const bool transferred = result.outcome == RecordOutcome::Transferred;
    // Attempts were made and none went through: a write or a clear may have been
    // taken all the same; a read that was not cut off by a stop found nothing.
    const bool tried = !transferred && result.attempts > 0;
    switch (purpose) {
        case RunPurpose::Read:
        case RunPurpose::ReadBefore:
            if (transferred) {
                // The comparison has to come before LearnLine, which overwrites the remembered row
                // it looks at.
                if (purpose == RunPurpose::ReadBefore && known.Knows(record) &&
                    HeldLineText(result.line) != HeldAfterWrite(known.Table(), record).held) {
                    check_.differing.push_back(record);
                }
                known.LearnLine(record, result.line);
                Learnt(record);
                // A check's reads count in check_.read and not in moved_, so a check alone does
                // not make EndOperation enter anything.
                moved_ += purpose == RunPurpose::Read ? 1 : 0;
                check_.read += purpose == RunPurpose::ReadBefore ? 1 : 0;
            } else if (tried && !result.stopped && purpose == RunPurpose::ReadBefore) {
                check_.unread.push_back(record);
            }
            break;
        case RunPurpose::ReadBack:
            // A read back that fails changes nothing here: the record stays as the write left it.
            if (transferred && HeldLineText(result.line) != HeldRecordText(job.text)) {
                // What the register took is not what it holds: not to be believed.
                result.differs = true;
                known.Forget(record);
            }
            break;
        case RunPurpose::Write:
        case RunPurpose::Clear:
            if (transferred) {
                if (purpose == RunPurpose::Clear) {
                    known.LearnCleared(record);
                } else if (operating_) {
                    known.LearnRow(record, operationTable_);
                } else {
                    known.LearnLine(record, "0;0;" + job.text);
                }
                Learnt(record);
                ++moved_;
            } else if (tried) {
                // The register may hold the old row or the new one, so neither is claimed. A job
                // with no attempts does not get here and keeps what was known.
                known.Forget(record);
            }
            break;
    }
}

void RegisterMemory::RunEnded(RunPurpose purpose) {
    if (current_ == nullptr || purpose != RunPurpose::ReadBefore) {
        return;
    }
    lastCheck_ = check_;
    if (!check_.differing.empty() || !check_.unread.empty()) {
        // Stale for this register: only what this read brought is known.
        for (int32_t record = 1; record <= kRecordCount; ++record) {
            // If run 3 read records 5 and 9 and record 5 differed, these two carry stamp 3 and
            // stay known, and the rest are forgotten.
            if (current_->learntIn[static_cast<std::size_t>(record)] != run_) {
                current_->known.Forget(record);
            }
        }
    }
    if (check_.read > 0) {
        // Comes after the dropping, so no stale row reaches the entry. The blank fill keeps the
        // rows about to be written out of an entry that tells what was there before.
        Keep(operation_ == HistoryKind::Clear ? HistoryKind::BeforeClear : HistoryKind::BeforeWrite,
             EntryFact::Holds, !current_->known.Whole(), EntryTable(ArticleTable{}),
             current_->known.Records());
    }
}

// The records to be written are all taken if known; the sample comes from the known rest. With 100
// in the rest, 20 of them articles, 15 articles are picked and then 15 of the other 85. With 4
// articles it is 4 and 26, as the second share fills up what the first left.
std::vector<int32_t> RegisterMemory::CheckRecords(const std::vector<int32_t> &toWrite) const {
    std::vector<int32_t> records;
    if (current_ == nullptr) {
        return records;
    }
    const KnownTable &known = current_->known;
    const std::set<int32_t> writing(toWrite.begin(), toWrite.end());
    std::vector<int32_t> rest;
    std::vector<int32_t> articles;
    for (int32_t record = 1; record <= kRecordCount; ++record) {
        if (!known.Knows(record)) {
            continue;
        }
        if (writing.count(record) != 0) {
            records.push_back(record);
        } else {
            rest.push_back(record);
            if (HoldsArticle(known.Table(), record)) {
                articles.push_back(record);
            }
        }
    }
    // A different start each time the register's history moves on.
    const uint64_t offset = current_->seq;
    std::set<int32_t> sample;
    for (int32_t record : Spread(articles, kCheckSample / 2, offset)) {
        sample.insert(record);
    }
    std::vector<int32_t> others;
    for (int32_t record : rest) {
        if (sample.count(record) == 0) {
            others.push_back(record);
        }
    }
    // The first share is at most half of kCheckSample, so this unsigned subtraction cannot wrap
    // below zero.
    for (int32_t record : Spread(others, kCheckSample - sample.size(), offset)) {
        sample.insert(record);
    }
    records.insert(records.end(), sample.begin(), sample.end());
    std::sort(records.begin(), records.end());
    return records;
}

// Needs a register in use; the callers here check that first. Only the first error is remembered,
// and it is noted even when a line came back with it.
std::string RegisterMemory::Keep(HistoryKind kind, EntryFact fact, bool partial,
                                 const ArticleTable &table, const std::vector<int32_t> &records,
                                 const std::string &replacing) {
    std::string error;
    const std::optional<LedgerLine> line =
        history_.Enter(current_->id, kind, fact, partial, table, records, &error, replacing);
    if (line) {
        current_->seq = line->seq;
        // A Changing entry tells of records in flux, so it moves seq but does not become the base.
        if (fact == EntryFact::Holds) {
            current_->base = line;
        }
        if (log_) {
            log_("history: " + line->entry);
        }
    }
    if (!error.empty() && keepingProblem_.empty()) {
        keepingProblem_ = error;
    }
    return line ? line->entry : std::string();
}

// Known rows are laid over `fill`: with only record 4 known, row 4 comes from the memory and the
// others stay as `fill` has them.
ArticleTable RegisterMemory::EntryTable(const ArticleTable &fill) const {
    ArticleTable table = fill;
    const KnownTable &known = current_->known;
    for (int32_t record = 1; record <= kRecordCount; ++record) {
        if (known.Knows(record)) {
            for (int col = ColumnIndex(Column::Code); col < kColumnCount; ++col) {
                table.SetCell(col, record, known.Table().Cell(col, record));
            }
        }
    }
    return table;
}

// Units are cut off, not rounded: 119 s gives "1 min ago". Hours run to 47, as days start at
// 172800 s, so "1 days ago" cannot come up.
std::string EntryAge(int64_t time, int64_t now) {
    if (now < time) {
        return "at a time the clock has not reached";
    }
    const int64_t seconds = now - time;
    if (seconds < 60) {
        return "just now";
    }
    if (seconds < 3600) {
        return std::to_string(seconds / 60) + " min ago";
    }
    if (seconds < 2 * 86400) {
        return std::to_string(seconds / 3600) + " h ago";
    }
    return std::to_string(seconds / 86400) + " days ago";
}

void RegisterMemory::Forget() {
    registers_.clear();
    // current_ pointed into the map just cleared, so it must go too; Use has to be called again
    // before anything more is learnt.
    current_ = nullptr;
    operationTable_ = ArticleTable();
}

}  // namespace vedla
