/*
 * Checks the text forms of a table row in both directions: building the semicolon-separated text
 * of a write, and storing a line that was read back into the row's cells. Tables of cases go
 * through FillRow or a literal line into one row, then through the function under test, and the
 * outcome is compared with literal texts. Each test makes its own ArticleTable, so no state passes
 * between them. Separate tests pin down number conversion, the length limit of a write request and
 * the fixed texts of cleared records.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "table/RecordText.h"

namespace vedla {
namespace {

// Fills columns 1..11 of `row` from UTF-8 texts.
void FillRow(ArticleTable &table, int row, const std::vector<std::string> &cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        table.SetCell(static_cast<int>(i) + 1, row, ToCp1251(cells[i]));
    }
}

struct BuildCase {
    std::vector<std::string> cells;  // columns 1..11, UTF-8
    std::string expected;            // UTF-8
};

TEST(RecordText, BuildsTheWriteTextFromARow) {
    // Thirty letters; the case that uses it expects only the first 22 in the built text, and the
    // next case shows that a name of exactly 22 passes whole.
    const std::string name30 = "АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭ";
    // Prices and quantities are rounded to a float before they are printed. Just below 1000000
    // floats lie 0.0625 apart, so 999999.99 comes out as 1000000.00; near 1234567 they lie 0.125
    // apart, so 1234567.89 becomes 1234567.875 and prints as 1234567.88.
    const BuildCase cases[] = {
        {{}, ";;0.00;0.000;;;;;;;;"},
        {{"1", "ГРУПА 1", "0.00", "", "1", "1", "1", "1", "0", "100000", "0"},
         "1;ГРУПА 1;0.00;0.000;1;1;1;1;0;100000;0;"},
        {{"", "", "3.5", "2"}, ";;3.50;2.000;;;;;;;;"},
        {{"", "", "-1"}, ";;-1.00;0.000;;;;;;;;"},
        {{"", "", "999999.99"}, ";;1000000.00;0.000;;;;;;;;"},
        {{"", "", "1234567.89"}, ";;1234567.88;0.000;;;;;;;;"},
        {{"", "", "3,5", "0,0005"}, ";;3.50;0.001;;;;;;;;"},
        {{"0042", name30}, "0042;АБВГДЕЖЗИЙКЛМНОПРСТУФХ;0.00;0.000;;;;;;;;"},
        {{"", "АБВГДЕЖЗИЙКЛМНОПРСТУФХ"}, ";АБВГДЕЖЗИЙКЛМНОПРСТУФХ;0.00;0.000;;;;;;;;"},
        {{"", "", " 12 ", "1e2"}, ";;12.00;100.000;;;;;;;;"},
    };
    for (const auto &c : cases) {
        ArticleTable table;
        FillRow(table, 7, c.cells);
        BuiltRecord built = BuildRecordText(table, 7);
        ASSERT_EQ(built.status, BuiltRecord::Status::Ok) << c.expected;
        EXPECT_EQ(ToUtf8(built.text), c.expected);
    }
}

TEST(RecordText, RefusesCellsThatDoNotConvertAndTextsThatDoNotFit) {
    struct Bad {
        std::vector<std::string> cells;
        Column column;
    };
    // A comma counts as a decimal point, so 3,5.1 and 1,234.50 each hold two of them and are
    // refused. 1e99 would fit a double but lies beyond the range of a float.
    const Bad bad[] = {
        {{"", "", "abc"}, Column::Price},
        {{"", "", "3,5.1"}, Column::Price},
        {{"", "", "1,234.50"}, Column::Price},
        {{"", "", "1", "1.2.3"}, Column::Quantity},
        {{"", "", "1", "1,2,3"}, Column::Quantity},
        {{"", "", "1e99"}, Column::Price},
        {{"", "", "-"}, Column::Price},
        {{"", "", "1e"}, Column::Price},
    };
    for (const auto &b : bad) {
        ArticleTable table;
        FillRow(table, 1, b.cells);
        BuiltRecord built = BuildRecordText(table, 1);
        EXPECT_EQ(built.status, BuiltRecord::Status::BadNumber);
        EXPECT_EQ(built.column, b.column);
        EXPECT_EQ(built.cell, table.Cell(b.column, 1));
    }

    // 188 characters fit, 189 do not: the code cell takes what the rest leaves.
    ArticleTable table;
    // An empty row already takes 20 characters: eleven separators plus 0.00 and 0.000. That leaves
    // 188 - 20 = 168 for the code, which is not cut the way a name is.
    const std::size_t rest = std::string(";;0.00;0.000;;;;;;;;").size();
    table.SetCell(Column::Code, 1, std::string(kMaxWriteRecordText - rest, '7'));
    EXPECT_EQ(BuildRecordText(table, 1).text.size(), kMaxWriteRecordText);
    table.SetCell(Column::Code, 1, std::string(kMaxWriteRecordText - rest + 1, '7'));
    BuiltRecord tooLong = BuildRecordText(table, 1);
    EXPECT_EQ(tooLong.status, BuiltRecord::Status::TooLong);
    EXPECT_EQ(tooLong.length, kMaxWriteRecordText + 1);
    EXPECT_TRUE(tooLong.text.empty());
}

TEST(RecordText, TheLongestTextFillsTheLongestWriteRequestOfTheLastRecord) {
    EXPECT_EQ(kMaxWriteRecordText, 188u);
    // The last record has the longest number, so its request is the longest: 3 characters for the
    // command, 5 for the number and its separator and 188 of text make 196.
    const std::string request =
        "W0;" + std::to_string(kRecordCount) + ";" + std::string(kMaxWriteRecordText, 'X');
    EXPECT_EQ(request.size(), kMaxWriteRequest);
}

TEST(RecordText, FormatsRoundingHalfAwayFromZero) {
    struct Case {
        float value;
        int decimals;
        const char *expected;
    };
    // 0.125 is exact in binary, so it is a true tie and moves away from zero on both sides. A
    // value that rounds to nothing loses its minus sign.
    const Case cases[] = {
        {0.125f, 2, "0.13"},   {-0.125f, 2, "-0.13"},
        {9.995f, 2, "9.99"},  // 9.995f < 9.995
        {9.999f, 2, "10.00"},  {0.0f, 3, "0.000"},
        {-0.0001f, 2, "0.00"}, {16777216.0f, 2, "16777216.00"},
        {1e-3f, 3, "0.001"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FormatFixed(c.value, c.decimals, '.'), c.expected) << c.value;
    }
}

TEST(RecordText, ConvertsCodesLikeTheIntegerConversion) {
    struct Case {
        const char *text;
        bool ok;
        int value;
    };
    // Blanks may lead but not trail, and $ or 0x starts a hexadecimal number, after the sign if
    // there is one. $80000000 is refused, not wrapped to a negative value, because it exceeds
    // 2147483647.
    const Case cases[] = {
        {"0042", true, 42},
        {"+5", true, 5},
        {"-3", true, -3},
        {"  7", true, 7},
        {"$1F", true, 31},
        {"0x10", true, 16},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"$80000000", false, 0},
        {"12a", false, 0},
        {"1.5", false, 0},
        {"ABC", false, 0},
        {"7 ", false, 0},
        {"+", false, 0},
        {"$", false, 0},
        {" ", false, 0},
    };
    for (const auto &c : cases) {
        int value = 0;
        EXPECT_EQ(TextToInt32(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

TEST(RecordText, StoresARecordLineByTheReadRules) {
    struct Case {
        std::string line;                   // UTF-8, as delivered by the read
        std::vector<std::string> expected;  // columns 1..11 afterwards, UTF-8
    };
    const std::vector<std::string> before = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
    // The first two fields are skipped and the third goes to column 1. A code that is no whole
    // number is stored as 9999, an empty number field as zero, and column 9 as 0 whatever its
    // field holds. A field counts only once a separator closes it, so the unclosed tail leaves k
    // in column 11.
    const Case cases[] = {
        {"5;0;1;ГРУПА 1;0.00;;1;1;1;1;;100000;0;",
         {"1", "ГРУПА 1", "0.00", "0.000", "1", "1", "1", "1", "0", "100000", "0"}},
        {"x;y;" + std::string(8, ';') + "7;;;",
         {"0", "", "0.00", "0.000", "0", "0", "0", "0", "0", "0", "0"}},
        {"", before},
        {"no separators at all", before},
        {"1;2;007;", {"7", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
        {"1;2;1.5;", {"9999", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
        {"1;2;ABC; ;", {"9999", " ", "c", "d", "e", "f", "g", "h", "i", "j", "k"}},
        {"1;2;1;2;3;4;5;6;7;8;9;10;11;12;13;",
         {"1", "2", "3", "4", "5", "6", "7", "8", "0", "10", "11"}},
        {"1;2;1;2;3;4;5;6;7;8;9;10;tail", {"1", "2", "3", "4", "5", "6", "7", "8", "0", "10", "k"}},
    };
    for (const auto &c : cases) {
        ArticleTable table;
        FillRow(table, 3, before);
        // Lines that store nothing for lack of separators still return true; false is the answer
        // to forbidden characters, as the next test shows.
        EXPECT_TRUE(StoreRecordLine(table, 3, ToCp1251(c.line))) << c.line;
        for (int col = 1; col <= kFieldCount; ++col) {
            EXPECT_EQ(ToUtf8(table.Cell(col, 3)), c.expected[static_cast<std::size_t>(col - 1)])
                << c.line << " column " << col;
        }
        EXPECT_EQ(table.Cell(1, 2), "");  // no other row touched
        EXPECT_EQ(table.Cell(1, 4), "");
    }
}

// A line break, NUL or 0x1A would end a line of the article file early or cut the
// record short on its way back: such a line stores nothing.
TEST(RecordText, RefusesALineHoldingWhatNoCellMayHold) {
    const std::vector<std::string> before = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"};
    const std::string good = "5;0;1;NAME;0.00;;1;1;1;1;;100000;0;";
    for (const char *inserted : {"\n", "\r", "\x1A"}) {
        // With the break at 6, the start of the name, the code field is already complete. Column 1
        // keeping its old text therefore shows that the whole line is checked before anything is
        // stored.
        for (std::size_t at : {std::size_t{0}, std::size_t{6}, good.size()}) {
            std::string line = good;
            line.insert(at, inserted);
            ArticleTable table;
            FillRow(table, 3, before);
            EXPECT_FALSE(StoreRecordLine(table, 3, line)) << int{inserted[0]} << " at " << at;
            EXPECT_EQ(table.Cell(1, 3), "a");
            EXPECT_EQ(table.Cell(2, 3), "b");
        }
    }
    ArticleTable table;
    FillRow(table, 3, before);
    // The length is given because a view made from the pointer alone would end at the embedded
    // NUL.
    EXPECT_FALSE(StoreRecordLine(table, 3, std::string_view("5;0;1;NA\0ME;", 13)));
    EXPECT_EQ(table.Cell(2, 3), "b");
}

// Cells move unchanged here: 2.5 is not padded to 2.50 and an empty price or quantity stays empty,
// unlike in the write and read forms above. No leading fields are skipped, and surplus separators
// stay inside column 11, so a long record comes back as it was.
TEST(RecordText, ARowAndItsRecordAsTheyStandGoBothWays) {
    const struct {
        const char *name;
        std::string record;
        std::vector<std::string> cells;  // columns 1..11 afterwards
        std::string back;                // RowAsRecord afterwards
    } cases[] = {
        {"ElevenFields",
         "1;A;2.5;;4;1;1;1;;100000;0;",
         {"1", "A", "2.5", "", "4", "1", "1", "1", "", "100000", "0"},
         "1;A;2.5;;4;1;1;1;;100000;0;"},
        {"MoreFieldsStayInTheLastCell",
         "1;2;3;4;5;6;7;8;9;10;11;12;13;",
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11;12;13"},
         "1;2;3;4;5;6;7;8;9;10;11;12;13;"},
        {"FewerFieldsLeaveTheOtherCells",
         "5;B",
         {"5", "B", "x", "x", "x", "x", "x", "x", "x", "x", "x"},
         "5;B;x;x;x;x;x;x;x;x;x;"},
    };
    for (const auto &c : cases) {
        ArticleTable table;
        for (int column = 1; column <= kFieldCount; ++column) {
            table.SetCell(column, 7, "x");
        }
        RecordIntoRow(c.record, table, 7);
        for (int column = 1; column <= kFieldCount; ++column) {
            EXPECT_EQ(table.Cell(column, 7), c.cells[static_cast<std::size_t>(column - 1)])
                << c.name << ", column " << column;
        }
        EXPECT_EQ(RowAsRecord(table, 7), c.back) << c.name;
        EXPECT_EQ(table.Cell(1, 8), "") << c.name << ": the next row is untouched";
    }
}

TEST(RecordText, ClearRecordsAreTheFixedTexts) {
    EXPECT_EQ(ToUtf8(ClearRecordText(1)), "1;ГРУПА 1;0.00;;1;1;1;1;;100000;0;");
    EXPECT_EQ(ToUtf8(ClearRecordText(4)), "4;ГРУПА 4;0.00;;4;1;1;1;;100000;0;");
    EXPECT_EQ(ClearRecordText(5), "0; ;0.00;;4;1;1;0;;100000;0;");
    EXPECT_EQ(ClearRecordText(3000), "0; ;0.00;;4;1;1;0;;100000;0;");
    // Sizes count Windows-1251 bytes, one for each letter; in UTF-8 the same text would take 39.
    EXPECT_EQ(ClearRecordText(2).size(), 34u);
    EXPECT_EQ(ClearRecordText(5).size(), 28u);
}

}  // namespace
}  // namespace vedla
