// Planning a write: every record asked for gets a job, in order; a row that gives no
// record is refused with its reason and listed, and never reaches the engine as text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/WritePlan.h"
#include "table/ArticleTable.h"

namespace vedla {
namespace {

TEST(WritePlanTest, RowsThatGiveNoRecordAreRefusedAndListedAndTheRestCarryTheirText) {
    ArticleTable table;
    table.SetCell(1, 2, "7");
    table.SetCell(2, 2, "NAME");
    table.SetCell(3, 3, "abc");                  // a price that is no number
    table.SetCell(1, 5, std::string(190, '5'));  // too long for a write request
    const WritePlan plan = PlanWrite(table, {5, 2, 3, 4});

    ASSERT_EQ(plan.jobs.size(), 4u);
    const std::vector<int32_t> order = {plan.jobs[0].record, plan.jobs[1].record,
                                        plan.jobs[2].record, plan.jobs[3].record};
    EXPECT_EQ(order, (std::vector<int32_t>{5, 2, 3, 4}));
    EXPECT_EQ(plan.jobs[0].refusal, "too long");
    EXPECT_EQ(plan.jobs[0].text, "");
    EXPECT_EQ(plan.jobs[1].text, "7;NAME;0.00;0.000;;;;;;;;");
    EXPECT_EQ(plan.jobs[1].refusal, "");
    EXPECT_EQ(plan.jobs[2].refusal, "not a number");
    EXPECT_EQ(plan.jobs[3].text, BuildRecordText(table, 4).text);

    ASSERT_EQ(plan.refused.size(), 2u);
    EXPECT_EQ(plan.refused[0].record, 5);
    EXPECT_EQ(plan.refused[0].built.status, BuiltRecord::Status::TooLong);
    EXPECT_EQ(plan.refused[1].record, 3);
    EXPECT_EQ(plan.refused[1].built.status, BuiltRecord::Status::BadNumber);
    EXPECT_EQ(plan.refused[1].built.cell, "abc");
}

TEST(WritePlanTest, AllRecordsAreOneToThreeThousandInOrder) {
    const std::vector<int32_t> all = AllRecords();
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kRecordCount));
    EXPECT_EQ(all.front(), 1);
    EXPECT_EQ(all.back(), kRecordCount);
    for (std::size_t i = 1; i < all.size(); ++i) {
        ASSERT_EQ(all[i], all[i - 1] + 1);
    }
}

}  // namespace
}  // namespace vedla
