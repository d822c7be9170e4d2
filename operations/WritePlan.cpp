#include "operations/WritePlan.h"

#include <utility>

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
        plan.jobs.push_back(RecordJob{
            record,
            {},
            built.status == BuiltRecord::Status::BadNumber ? "not a number" : "too long"});
        plan.refused.push_back(RefusedRow{record, std::move(built)});
    }
    return plan;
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
