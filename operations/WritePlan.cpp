/*
 * Works out what a write of table rows would send and change, without sending anything. PlanWrite
 * turns records into jobs for the engine, while WriteChanges compares the same rows with the known
 * contents of the register; both go by the status of a BuiltRecord to tell the rows that give no
 * record. AllRecords and RecordJobs supply the record numbers and the jobs without text.
 */
#include "operations/WritePlan.h"

#include <utility>

#include "operations/HeldRecord.h"

namespace vedla {

WritePlan PlanWrite(const ArticleTable &table, const std::vector<int32_t> &records) {
    WritePlan plan;
    plan.jobs.reserve(records.size());
    for (int32_t record : records) {
        BuiltRecord built = BuildRecordText(table, record);
        if (built.status == BuiltRecord::Status::Ok) {
            plan.jobs.push_back(RecordJob{record, std::move(built.text), {}});
            continue;
        }
        // A refused row keeps its place, so jobs[i] belongs to records[i]; its status is read
        // before `built` is moved away.
        plan.jobs.push_back(RecordJob{
            record,
            {},
            built.status == BuiltRecord::Status::BadNumber ? "not a number" : "too long"});
        plan.refused.push_back(RefusedRow{record, std::move(built)});
    }
    return plan;
}

std::vector<RecordChange> WriteChanges(const ArticleTable &table, const KnownTable &known,
                                       const std::vector<int32_t> &records) {
    std::vector<RecordChange> changes;
    for (int32_t record : records) {
        const HeldRow after = HeldAfterWrite(table, record);
        if (after.built.status != BuiltRecord::Status::Ok) {
            continue;
        }
        RecordChange change{record, known.Knows(record), BlankRow(table, record), {}};
        // With nothing to compare against, the change is listed with no fields.
        if (!change.known) {
            changes.push_back(std::move(change));
            continue;
        }
        const HeldRow before = HeldAfterWrite(known.Table(), record);
        if (before.built.status == BuiltRecord::Status::Ok && before.held == after.held) {
            continue;
        }
        // A record the register holds in a form no write gives is shown as read.
        std::vector<std::string> old;
        if (before.built.status == BuiltRecord::Status::Ok) {
            old = HeldFields(before.held);
        } else {
            for (int col = 1; col <= kFieldCount; ++col) {
                old.push_back(known.Table().Cell(col, record));
            }
        }
        const std::vector<std::string> now = HeldFields(after.held);
        for (std::size_t i = 0; i < now.size(); ++i) {
            // `old` must have an entry for each one in `now`. Index 0 is column 1, hence the + 1.
            if (old[i] != now[i]) {
                change.fields.push_back(FieldChange{static_cast<int>(i) + 1, old[i], now[i]});
            }
        }
        // A record whose known form no write gives gets here even when no field differs.
        changes.push_back(std::move(change));
    }
    return changes;
}

std::vector<int32_t> AllRecords() {
    std::vector<int32_t> records(kRecordCount);
    for (int32_t i = 0; i < kRecordCount; ++i) {
        records[static_cast<std::size_t>(i)] = i + 1;
    }
    return records;
}

std::vector<RecordJob> RecordJobs(const std::vector<int32_t> &records) {
    std::vector<RecordJob> jobs;
    jobs.reserve(records.size());
    for (int32_t record : records) {
        jobs.push_back(RecordJob{record, {}, {}});
    }
    return jobs;
}

}  // namespace vedla
