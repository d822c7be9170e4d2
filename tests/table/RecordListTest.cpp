// Record lists as vedlactl's --records and vedla-sim's fault options take them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "table/RecordList.h"
#include "tests/support/TestCases.h"

namespace vedla {
namespace {

using test::CaseName;
using test::Range;

// Checks how a text such as "1-100,250" becomes record numbers and how numbers become text again.
// CommaItems is tried first on its own; ParseRecordList then gets texts that must give a sorted
// list and texts that must fail with a set fault, item and number. Joined and Range build the long
// lists of expected numbers, so a case of 3000 records still fits on one line. The last tests
// cover the two ways of writing a list out, one of which must parse back to the same records.
std::vector<int32_t> Joined(std::vector<int32_t> a, const std::vector<int32_t> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ItemsCase {
    const char *name;
    const char *text;
    std::vector<std::string> items;
};

class CommaItemsTest : public ::testing::TestWithParam<ItemsCase> {};

// There is one item more than there are commas, which is why the empty text gives one empty item
// and ",7," gives three.
TEST_P(CommaItemsTest, SplitsAtEveryCommaAndKeepsEmptyItems) {
    std::vector<std::string> items;
    for (const std::string_view item : CommaItems(GetParam().text)) {
        // The items are views, so each is copied into a string for comparing with the case's
        // vector.
        items.emplace_back(item);
    }
    EXPECT_EQ(items, GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Items, CommaItemsTest,
    ::testing::Values(ItemsCase{"OneItem", "1200", {"1200"}},
                      ItemsCase{"ThreeItemsInOrder", "9600,1200,4800", {"9600", "1200", "4800"}},
                      ItemsCase{"EmptyTextIsOneEmptyItem", "", {""}},
                      ItemsCase{"EmptyItemBetweenCommas", "1-5,,9", {"1-5", "", "9"}},
                      ItemsCase{"EmptyItemsAtBothEnds", ",7,", {"", "7", ""}},
                      ItemsCase{"SpacesStayInTheItem", " 1, 2", {" 1", " 2"}}),
    CaseName<ItemsCase>);

struct ListCase {
    const char *name;
    const char *text;
    std::vector<int32_t> records;
};

class RecordListTest : public ::testing::TestWithParam<ListCase> {};

TEST_P(RecordListTest, GivesTheRecordsAscendingWithoutRepeats) {
    RecordListError error;
    const auto records = ParseRecordList(GetParam().text, &error);
    // Ends the test before records is dereferenced without a value, and shows the item that was
    // refused.
    ASSERT_TRUE(records.has_value()) << error.item;
    EXPECT_EQ(*records, GetParam().records);
}

// The result is a set in rising order, whatever the text looked like: "1-5,3-7,5" names 3, 4 and 5
// more than once and gives 1 to 7, each once.
INSTANTIATE_TEST_SUITE_P(
    Lists, RecordListTest,
    ::testing::Values(
        ListCase{"OneRecord", "250", {250}}, ListCase{"FirstAndLast", "1,3000", {1, 3000}},
        ListCase{"RangeNumbersAndLast", "1-100,250,3000", Joined(Range(1, 100), {250, 3000})},
        ListCase{"OneRecordRange", "7-7", {7}}, ListCase{"WholeTable", "1-3000", Range(1, 3000)},
        ListCase{"UnorderedItemsAreSorted", "3000,5,1", {1, 5, 3000}},
        ListCase{"OverlapsAreMerged", "1-5,3-7,5", Range(1, 7)},
        ListCase{"NumbersAsTheSimulatorsUsageShowsThem", "5,17,3000", {5, 17, 3000}},
        ListCase{"RepeatedNumbersCountOnce", "17,5,17", {5, 17}},
        ListCase{"LeadingZeros", "0005,0017", {5, 17}}),
    CaseName<ListCase>);

struct ListErrorCase {
    const char *name;
    const char *text;
    RecordListError::Fault fault;
    // Empty for EmptyList and EmptyItem, where there is no text to name.
    const char *item;    // the item named as refused
    const char *number;  // OutsideTable: the number named
};

class RecordListFaultTest : public ::testing::TestWithParam<ListErrorCase> {};

TEST_P(RecordListFaultTest, IsRefusedWithTheFaultAndTheItem) {
    RecordListError error;
    EXPECT_FALSE(ParseRecordList(GetParam().text, &error).has_value());
    EXPECT_EQ(error.fault, GetParam().fault);
    EXPECT_EQ(error.item, GetParam().item);
    EXPECT_EQ(error.number, GetParam().number);
}

using Fault = RecordListError::Fault;

// The empty text has a fault of its own, apart from an empty item between or beside commas. For a
// range the item is the whole "2999-3001", while the number is the end that lies outside. A dash
// needs digits on both sides, so "-5" and "5-" are no numbers. Ten digits are refused as
// NotANumber and not as OutsideTable, though 1000000000 would fit into an int32_t.
INSTANTIATE_TEST_SUITE_P(
    Errors, RecordListFaultTest,
    ::testing::Values(
        ListErrorCase{"Empty", "", Fault::EmptyList, "", ""},
        ListErrorCase{"EmptyItem", "1,,5", Fault::EmptyItem, "", ""},
        ListErrorCase{"TrailingComma", "1,", Fault::EmptyItem, "", ""},
        ListErrorCase{"LeadingComma", ",5", Fault::EmptyItem, "", ""},
        ListErrorCase{"ReversedRange", "100-1", Fault::ReversedRange, "100-1", ""},
        ListErrorCase{"Zero", "0", Fault::OutsideTable, "0", "0"},
        ListErrorCase{"PastTheLastRecord", "2999-3001", Fault::OutsideTable, "2999-3001", "3001"},
        ListErrorCase{"OneRecordPastTheLast", "5,3001,17", Fault::OutsideTable, "3001", "3001"},
        ListErrorCase{"Letters", "1-10,abc", Fault::NotANumber, "abc", ""},
        ListErrorCase{"Negative", "-5", Fault::NotANumber, "-5", ""},
        ListErrorCase{"PlusSign", "+5", Fault::NotANumber, "+5", ""},
        ListErrorCase{"OpenRange", "5-", Fault::NotANumber, "5-", ""},
        ListErrorCase{"TwoDashes", "1-2-3", Fault::NotANumber, "1-2-3", ""},
        ListErrorCase{"Space", "1, 2", Fault::NotANumber, " 2", ""},
        ListErrorCase{"Fraction", "1.5", Fault::NotANumber, "1.5", ""},
        ListErrorCase{"SemicolonsAreNoSeparators", "5;17", Fault::NotANumber, "5;17", ""},
        ListErrorCase{"TenDigitsAreNoRecordNumber", "1000000000", Fault::NotANumber, "1000000000",
                      ""}),
    CaseName<ListErrorCase>);

TEST(FormatRecordListTest, JoinsRunsIntoRangesThatParseBack) {
    const std::vector<int32_t> records = Joined(Joined({3}, Range(17, 19)), {21, 3000});
    EXPECT_EQ(FormatRecordList(records), "3,17-19,21,3000");
    RecordListError error;
    // The optional is compared with the vector directly; a refused text gives an empty optional,
    // which equals no vector, so the check fails without a dereference.
    EXPECT_EQ(ParseRecordList(FormatRecordList(records), &error), records);
    // No records give the empty text, which ParseRecordList refuses as EmptyList, so the way back
    // is open to lists with at least one record.
    EXPECT_EQ(FormatRecordList({}), "");
}

// This form is for reading: it has blanks after the commas and an en dash in its ranges, neither
// of which ParseRecordList takes. A run of two stays two items, as 5 and 6 do here.
TEST(RangeListTest, ShowsRunsOfThreeOrMoreAsRangesAndCutsAfterTheLimit) {
    const std::vector<int32_t> records = Joined(Joined({3, 5, 6}, Range(17, 19)), Range(121, 3000));
    EXPECT_EQ(RangeList(records), "3, 5, 6, 17\u201319, 121\u20133000");
    // The limit counts items as shown, not records: after 3, 5 and 6 the ellipsis stands for the
    // two ranges left. With a limit of 5 all five items fit, so there is no ellipsis.
    EXPECT_EQ(RangeList(records, 3), "3, 5, 6, \u2026");
    EXPECT_EQ(RangeList(records, 5), "3, 5, 6, 17\u201319, 121\u20133000");
    EXPECT_EQ(RangeList({}), "");
}

}  // namespace
}  // namespace vedla
