// The counts the write confirmation says in words, in the Russian form each number takes.
#include <gtest/gtest.h>

#include "app/WriteChangeText.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

struct PluralCase {
    const char *name;
    long long count;
    // For these the whole returned line is compared, so the test also fails if a clause on unread
    // or emptied records appears.
    const char *articles;  // ArticlesChangeLine for `count` known records that change
    const char *cells;     // HeldCountLine
};

class WordFormTest : public ::testing::TestWithParam<PluralCase> {};

// One count drives both lines because they inflect differently: the article line changes verb and
// noun over three forms, the cell line only its noun over two.
TEST_P(WordFormTest, TheCountTakesItsWordForm) {
    const PluralCase &c = GetParam();
    std::vector<RecordChange> changes;
    // The flags true and false make each record one that was read and does not become empty, so
    // only the first clause is produced.
    for (long long i = 1; i <= c.count; ++i) {
        changes.push_back(RecordChange{static_cast<int32_t>(i), true, false, {}});
    }
    EXPECT_EQ(ArticlesChangeLine(changes).toStdString(), c.articles);
    EXPECT_EQ(HeldCountLine(static_cast<std::size_t>(c.count)).toStdString(), c.cells);
}

// The last two digits decide before the last one: 21 and 121 read like 1, and 22 like 2, but 11,
// 12 and 111 take the form of 5.
INSTANTIATE_TEST_SUITE_P(
    Counts, WordFormTest,
    ::testing::Values(
        PluralCase{"One", 1, "Изменится 1 артикул", "В 1 ячейке ЭККА запишет иначе"},
        PluralCase{"Two", 2, "Изменятся 2 артикула", "В 2 ячейках ЭККА запишет иначе"},
        PluralCase{"Four", 4, "Изменятся 4 артикула", "В 4 ячейках ЭККА запишет иначе"},
        PluralCase{"Five", 5, "Изменятся 5 артикулов", "В 5 ячейках ЭККА запишет иначе"},
        PluralCase{"Eleven", 11, "Изменятся 11 артикулов", "В 11 ячейках ЭККА запишет иначе"},
        PluralCase{"Twelve", 12, "Изменятся 12 артикулов", "В 12 ячейках ЭККА запишет иначе"},
        PluralCase{"TwentyOne", 21, "Изменится 21 артикул", "В 21 ячейке ЭККА запишет иначе"},
        PluralCase{"TwentyTwo", 22, "Изменятся 22 артикула", "В 22 ячейках ЭККА запишет иначе"},
        PluralCase{"OneHundredEleven", 111, "Изменятся 111 артикулов",
                   "В 111 ячейках ЭККА запишет иначе"},
        PluralCase{"OneHundredTwentyOne", 121, "Изменится 121 артикул",
                   "В 121 ячейке ЭККА запишет иначе"}),
    CaseName<PluralCase>);

TEST(ArticlesChangeLineTest, NamesRecordsNotReadAndThoseThatBecomeEmpty) {
    // An empty list gets a sentence of its own, not a count of zero.
    EXPECT_EQ(ArticlesChangeLine({}).toStdString(), "Ни один артикул не изменится");
    const std::vector<RecordChange> changes = {
        RecordChange{1, true, false, {}}, RecordChange{2, true, true, {}},
        RecordChange{3, false, false, {}}, RecordChange{4, false, true, {}},
        RecordChange{5, false, true, {}}};
    // The counts overlap: records 1 and 2 were read and change, 3, 4 and 5 were not read, and 2, 4
    // and 5 become empty.
    EXPECT_EQ(ArticlesChangeLine(changes).toStdString(),
              "Изменятся 2 артикула; 3 записи не прочитаны из ЭККА; 3 записи станут пустыми");
    // With no read record that changes, the first clause is dropped, and the rest take their
    // singular forms.
    EXPECT_EQ(ArticlesChangeLine({RecordChange{4, false, true, {}}}).toStdString(),
              "1 запись не прочитана из ЭККА; 1 запись станет пустой");
}

}  // namespace
}  // namespace vedla::test
