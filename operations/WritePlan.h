// What a write operation sends for rows of an article table: the RecordText of each
// row, or why the row gives none. Both front ends plan a write here, so that a row
// is refused by the same rule whichever of them writes it.
#pragma once

#include <cstdint>
#include <vector>

#include "operations/Engine.h"
#include "operations/RegisterMemory.h"
#include "table/ArticleTable.h"
#include "table/RecordText.h"

namespace vedla {

struct RefusedRow {
    int32_t record = 0;
    BuiltRecord built;  // its status says why: a cell that is no number, or too long
};

struct WritePlan {
    // One job per record asked for, in their order. A row that gives no record has
    // its reason in `refusal`; the engine refuses such a job without sending.
    std::vector<RecordJob> jobs;
    // The rows that give no record, in order.
    std::vector<RefusedRow> refused;
};

WritePlan PlanWrite(const ArticleTable &table, const std::vector<int32_t> &records);

// A field that a write changes in a record the register is known to hold, both
// sides as the register holds them (Windows-1251).
struct FieldChange {
    int column = 0;  // 1..11
    std::string before;
    std::string after;
};

// A record that a write changes.
struct RecordChange {
    int32_t record = 0;
    bool known = false;               // what the register holds of it is known
    bool becomesEmpty = false;        // its row is blank
    std::vector<FieldChange> fields;  // when known: each field that changes
};

// The records of `records` whose rows of `table` leave the register holding
// something else than `known` says it holds, or whose record it does not know, in
// their order. Rows that give no record are left out: a write does not send them.
std::vector<RecordChange> WriteChanges(const ArticleTable &table, const KnownTable &known,
                                       const std::vector<int32_t> &records);

// Records 1..kRecordCount.
std::vector<int32_t> AllRecords();

// A job for each of `records`, with no text: what a read or a clear is given.
std::vector<RecordJob> RecordJobs(const std::vector<int32_t> &records);

}  // namespace vedla
