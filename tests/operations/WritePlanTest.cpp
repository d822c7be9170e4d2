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

TEST(WriteChangesTest, EachRecordThatChangesIsListedWithItsFieldsOrAsNotRead) {
    KnownTable known;
    known.LearnLine(1, "0;1;1;MILK;1.00;;1;1;1;1;;0;0;");
    known.LearnLine(2, "0;2;2;BREAD;2.00;;1;1;1;1;;0;0;");
    known.LearnLine(3, "0;3;3;SALT;3.00;;1;1;1;1;;0;0;");
    known.LearnLine(4, "0;4;4;TEA;4.00;;1;1;1;1;;0;0;");
    ArticleTable table;
    for (int row = 1; row <= 4; ++row) {
        for (int col = 1; col <= kFieldCount; ++col) {
            table.SetCell(col, row, known.Table().Cell(col, row));
        }
    }
    table.SetCell(Column::Price, 1, "1.5");   // changes: held as 1.50
    table.SetCell(Column::Name, 1, "Milk");   // held as MILK: no change
    table.SetCell(Column::Name, 2, "bread");  // held as BREAD: the same record
    for (int col = 1; col <= kFieldCount; ++col) {
        table.SetCell(col, 3, "");  // becomes empty
    }
    table.SetCell(Column::Price, 4, "abc");  // gives no record: not written
    table.SetCell(Column::Code, 5, "5");     // not known
    // Row 6 is blank and not known.

    const std::vector<RecordChange> changes = WriteChanges(table, known, {1, 2, 3, 4, 5, 6});
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].record, 1);
    EXPECT_TRUE(changes[0].known);
    EXPECT_FALSE(changes[0].becomesEmpty);
    ASSERT_EQ(changes[0].fields.size(), 1u);
    EXPECT_EQ(changes[0].fields[0].column, ColumnIndex(Column::Price));
    EXPECT_EQ(changes[0].fields[0].before, "1.00");
    EXPECT_EQ(changes[0].fields[0].after, "1.50");

    EXPECT_EQ(changes[1].record, 3);
    EXPECT_TRUE(changes[1].known);
    EXPECT_TRUE(changes[1].becomesEmpty);

    EXPECT_EQ(changes[2].record, 5);
    EXPECT_FALSE(changes[2].known);
    EXPECT_FALSE(changes[2].becomesEmpty);
    EXPECT_TRUE(changes[2].fields.empty());

    EXPECT_EQ(changes[3].record, 6);
    EXPECT_FALSE(changes[3].known);
    EXPECT_TRUE(changes[3].becomesEmpty);
}

}  // namespace
}  // namespace vedla
