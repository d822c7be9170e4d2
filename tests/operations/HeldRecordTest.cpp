// Records as the cash register holds them: the comparison that verify, diff and
// --only-changed make.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "operations/HeldRecord.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "tests/support/TestCases.h"

namespace vedla {
namespace {

using test::CaseName;

using Row = std::array<const char *, kFieldCount>;  // UTF-8 cells of columns 1..11

// Columns count from 1 and the array from 0, so column 1 takes cells[0] and column 11 takes
// cells[10]. Each cell is turned from UTF-8 into the table's Cp1251, which is why the expectations
// below go back through ToUtf8.
void SetRow(ArticleTable &table, int row, const Row &cells) {
    for (int col = 1; col <= kFieldCount; ++col) {
        table.SetCell(col, row, ToCp1251(cells[static_cast<std::size_t>(col - 1)]));
    }
}

// The first two fields of a read line (0 and 17) are not part of the held text. Of the eleven that
// follow, 007 loses its zeros, the empty price and quantity become 0.00 and 0.000, and the X in
// the ninth field becomes 0.
TEST(HeldRecordTest, AReadLineGivesItsElevenFieldsUnderTheReadRules) {
    EXPECT_EQ(ToUtf8(HeldLineText(ToCp1251("0;17;007;ГРУПА 1;;;;1;1;1;X;100000;0;"))),
              "7;ГРУПА 1;0.00;0.000;0;1;1;1;0;100000;0;");
    // Fields that do not arrive stay empty.
    EXPECT_EQ(HeldLineText("0;17;5;"), "5;;;;;;;;;;;");
}

// What is read back differs from what was sent: 0042 becomes 42, small letters become capitals,
// and the letter ё becomes a space, hence the two spaces before ЛКА. The ninth field, sent as 7,
// comes back as 0.
TEST(HeldRecordTest, AWrittenRecordComesBackInTheRegistersCharactersAndForms) {
    EXPECT_EQ(ToUtf8(HeldRecordText(ToCp1251("0042;хлеб ёлка;12.50;0.000;1;1;1;1;7;0;0;"))),
              "42;ХЛЕБ  ЛКА;12.50;0.000;1;1;1;1;0;0;0;");
}

TEST(HeldRecordTest, APriceGoesToTheRegisterWithThePoint) {
    ArticleTable table;
    SetRow(table, 1, {"1", "A", "3.5", "2", "", "", "", "", "", "", ""});
    // HeldAfterWrite gives both sides of a write: built.text is the record as it is sent, held is
    // what would be read back. 3.5 is sent as 3.50 and 2 as 2.000; the empty fields are sent empty
    // but held as 0.
    const HeldRow held = HeldAfterWrite(table, 1);
    ASSERT_EQ(held.built.status, BuiltRecord::Status::Ok);
    EXPECT_EQ(held.built.text, "1;A;3.50;2.000;;;;;;;;");
    EXPECT_EQ(held.held, "1;A;3.50;2.000;0;0;0;0;0;0;0;");

    SetRow(table, 2, {"1", "A", "3,5", "2", "", "", "", "", "", "", ""});
    EXPECT_EQ(HeldAfterWrite(table, 2).held, held.held);

    // A number with anything behind it is refused as a whole; the leading 3.5 is not taken on its
    // own.
    SetRow(table, 3, {"1", "A", "3.5 kg", "", "", "", "", "", "", "", ""});
    EXPECT_EQ(HeldAfterWrite(table, 3).built.status, BuiltRecord::Status::BadNumber);
}

struct PairCase {
    const char *name;
    Row a;
    Row b;
    bool same;
};

class SameWhenHeldTest : public ::testing::TestWithParam<PairCase> {};

// Both rows stand at row 9 of their own table. The comparison is asked in both directions because
// its answer must not depend on which table comes first.
TEST_P(SameWhenHeldTest, ComparesWhatTheRegisterWouldHold) {
    ArticleTable a;
    ArticleTable b;
    SetRow(a, 9, GetParam().a);
    SetRow(b, 9, GetParam().b);
    EXPECT_EQ(SameWhenHeld(a, b, 9), GetParam().same);
    EXPECT_EQ(SameWhenHeld(b, a, 9), GetParam().same);
}

constexpr Row kBread = {"7", "ХЛЕБ", "12.50", "1.000", "1", "1", "1", "1", "0", "0", "0"};

// The pairs mark where two texts become one held value. The 26-letter name is cut after V, its
// 22nd letter, and so equals the shorter one; 12.494 rounds to 12.49 and so differs from 12.50. A
// row that cannot be written has no held form: it differs from one that can, and two such rows are
// the same only if their cells are, as abc and abc but not abc and abd.
INSTANTIATE_TEST_SUITE_P(
    Pairs, SameWhenHeldTest,
    ::testing::Values(
        PairCase{"Identical", kBread, kBread, true},
        PairCase{"SmallLettersBecomeCapitals",
                 kBread,
                 {"7", "хлеб", "12.50", "1.000", "1", "1", "1", "1", "0", "0", "0"},
                 true},
        PairCase{"PriceFormsOfOneValue",
                 kBread,
                 {"7", "ХЛЕБ", "12.5", "1", "1", "1", "1", "1", "0", "0", "0"},
                 true},
        PairCase{"PriceWithAComma",
                 kBread,
                 {"7", "ХЛЕБ", "12,5", "1.000", "1", "1", "1", "1", "0", "0", "0"},
                 true},
        PairCase{"CodeWithLeadingZeros",
                 kBread,
                 {"007", "ХЛЕБ", "12.50", "1.000", "1", "1", "1", "1", "0", "0", "0"},
                 true},
        PairCase{"UnnamedFieldIsNeverReadBack",
                 kBread,
                 {"7", "ХЛЕБ", "12.50", "1.000", "1", "1", "1", "1", "5", "0", "0"},
                 true},
        PairCase{"EmptyFieldsReadBackAsTheirDefaults",
                 {"0", "ХЛЕБ", "0.00", "0.000", "0", "0", "0", "0", "0", "0", "0"},
                 {"", "ХЛЕБ", "", "", "", "", "", "", "", "", ""},
                 true},
        PairCase{"NameBeyondItsTwentyTwoCharacters",
                 {"7", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "1", "1", "1", "1", "1", "1", "0", "0", "0"},
                 {"7", "ABCDEFGHIJKLMNOPQRSTUV", "1", "1", "1", "1", "1", "1", "0", "0", "0"},
                 true},
        PairCase{"AnotherPrice",
                 kBread,
                 {"7", "ХЛЕБ", "12.00", "1.000", "1", "1", "1", "1", "0", "0", "0"},
                 false},
        PairCase{"PricesThatRoundApart",
                 kBread,
                 {"7", "ХЛЕБ", "12.494", "1.000", "1", "1", "1", "1", "0", "0", "0"},
                 false},
        PairCase{"AnotherDepartment",
                 kBread,
                 {"7", "ХЛЕБ", "12.50", "1.000", "2", "1", "1", "1", "0", "0", "0"},
                 false},
        PairCase{"OneRowCannotBeWritten",
                 kBread,
                 {"7", "ХЛЕБ", "12.50 UAH", "1.000", "1", "1", "1", "1", "0", "0", "0"},
                 false},
        PairCase{"BothRowsCannotBeWrittenAlike",
                 {"7", "ХЛЕБ", "abc", "1.000", "1", "1", "1", "1", "0", "0", "0"},
                 {"7", "ХЛЕБ", "abc", "1.000", "1", "1", "1", "1", "0", "0", "0"},
                 true},
        PairCase{"BothRowsCannotBeWrittenDifferently",
                 {"7", "ХЛЕБ", "abc", "1.000", "1", "1", "1", "1", "0", "0", "0"},
                 {"7", "ХЛЕБ", "abd", "1.000", "1", "1", "1", "1", "0", "0", "0"},
                 false}),
    CaseName<PairCase>);

// Row 4 is already in held form and gives nothing; row 12 gives nothing because its price makes no
// record, though its name is in small letters. The empty cells of rows 7 and 9 are not reported
// either, although the register would hold defaults there.
TEST(HeldOtherwiseTest, NamesEachCellTheRegisterWillHoldOtherwiseInRecordAndColumnOrder) {
    ArticleTable table;
    SetRow(table, 4, {"1", "ХЛЕБ", "12.50", "1.000", "1", "1", "1", "1", "0", "0", "0"});
    SetRow(table, 7, {"007", "Ёлка ёж", "999999.99", "1234567.89", "", "", "", "", "", "", ""});
    SetRow(table, 9, {"9", "A", "0.125", "", "", "", "", "", "", "", ""});
    SetRow(table, 12, {"12", "хлеб", "abc", "", "", "", "", "", "", "", ""});  // no record
    struct Expected {
        int32_t record;
        int column;
        const char *typed;
        const char *held;
    };
    // The large values are what a 32-bit float can hold: near a million its steps are 0.0625, so
    // 999999.99 lands on 1000000.00, and above 2^20 they are 0.125, so 1234567.89 lands on
    // 1234567.875. 0.125 lies exactly between two prices and goes up to 0.13.
    const std::vector<Expected> expected = {
        {7, 1, "007", "7"},
        {7, 2, "Ёлка ёж", " ЛКА  Ж"},
        {7, 3, "999999.99", "1000000.00"},
        {7, 4, "1234567.89", "1234567.875"},
        {9, 3, "0.125", "0.13"},
    };
    // The records are asked for out of order, and 30 is an empty row. The answer must still come
    // in record order, without 30.
    const std::vector<HeldCell> cells = HeldOtherwise(table, {12, 4, 7, 9, 30});
    // The loop indexes both lists with one counter, so their sizes have to agree before it starts.
    ASSERT_EQ(cells.size(), expected.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].record, expected[i].record) << i;
        EXPECT_EQ(cells[i].column, expected[i].column) << i;
        EXPECT_EQ(ToUtf8(cells[i].typed), expected[i].typed) << i;
        EXPECT_EQ(ToUtf8(cells[i].held), expected[i].held) << i;
    }
}

TEST(HeldOtherwiseTest, HeldFieldsAreTheElevenFieldsOfAHeldText) {
    EXPECT_EQ(
        HeldFields("7;A;0.00;0.000;0;0;0;0;0;0;0;"),
        (std::vector<std::string>{"7", "A", "0.00", "0.000", "0", "0", "0", "0", "0", "0", "0"}));
    // A text with fewer fields is filled up to eleven, so a caller can index any column of the
    // result.
    EXPECT_EQ(HeldFields("5;").size(), static_cast<std::size_t>(kFieldCount));
}

}  // namespace
}  // namespace vedla
