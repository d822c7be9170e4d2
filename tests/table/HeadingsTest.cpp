// The heading table: every column's names find their column, in any case, with
// blanks around them and "ё" for "е"; other texts find none.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "table/Headings.h"
#include "tests/support/TestCases.h"

namespace vedla {
namespace {

using test::CaseName;

// Tries MatchHeading from two sides: single texts, each with the column it must give, and every
// name HeadingTable holds. The walk over the table also compares the names with ArticleTable's
// headers and with the README's rows, so a name added to the table needs the README changed with
// it. Its check for repeated names works on normalized text, and the last test pins that
// normalization on its own.
struct HeadingCase {
    std::string name;
    std::string heading;  // UTF-8
    std::optional<Column> column;
};

class Headings : public testing::TestWithParam<HeadingCase> {};

TEST_P(Headings, MatchesItsColumn) {
    const HeadingCase &c = GetParam();
    const std::optional<Column> found = MatchHeading(c.heading);
    // Stops the test when one side has a column and the other has none, so that found is
    // dereferenced below with a value in it.
    ASSERT_EQ(found.has_value(), c.column.has_value()) << c.heading;
    if (c.column) {
        EXPECT_EQ(ColumnIndex(*found), ColumnIndex(*c.column)) << c.heading;
    }
}

// Two texts need care when edited. The "o" at the end of "Кол-вo" is the Latin letter, and typing
// it anew on a Russian keyboard would change the case. "\xD0" is the first byte of a two-byte
// UTF-8 letter without its second, so the text breaks off inside a character.
INSTANTIATE_TEST_SUITE_P(
    Table, Headings,
    testing::Values(HeadingCase{"RussianCode", "Код", Column::Code},
                    HeadingCase{"ArticleIsTheCode", "Артикул", Column::Code},
                    HeadingCase{"PluInLowerCase", "plu", Column::Code},
                    HeadingCase{"EnglishCodeInCapitals", "CODE", Column::Code},
                    HeadingCase{"CyrillicInCapitals", "НАИМЕНОВАНИЕ", Column::Name},
                    HeadingCase{"BlanksAroundAndBetween", "  Код   товара \t", Column::Code},
                    HeadingCase{"NoBreakSpaceAround", "\u00A0Цена\u00A0", Column::Price},
                    HeadingCase{"YoMatchesYe", "ОТДЁЛ", Column::Department},
                    HeadingCase{"TwoWordName", "Налоговая группа", Column::Tax},
                    HeadingCase{"LatinLetterAmongCyrillicIsNoMatch", "Кол-вo", std::nullopt},
                    HeadingCase{"UkrainianPrice", "ЦІНА", Column::Price},
                    HeadingCase{"Quantity", "Количество", Column::Quantity},
                    HeadingCase{"QtyShort", "Qty", Column::Quantity},
                    HeadingCase{"Department", "отдел", Column::Department},
                    HeadingCase{"Group", "Группа", Column::Group},
                    HeadingCase{"Tax", "Налог", Column::Tax},
                    HeadingCase{"Type", "Тип", Column::Type},
                    HeadingCase{"StarColumn", "*", Column::Unnamed},
                    HeadingCase{"Aux1", "Вспом1", Column::Aux1},
                    HeadingCase{"Aux2WithSpace", "вспом 2", Column::Aux2},
                    HeadingCase{"RowNumbersArePassedOver", "№", Column::RowNumber},
                    HeadingCase{"PartOfANameIsNoMatch", "Цена закупки", std::nullopt},
                    HeadingCase{"EmptyIsNoMatch", "   ", std::nullopt},
                    HeadingCase{"InvalidUtf8IsNoMatch", "\xD0", std::nullopt}),
    CaseName<HeadingCase>);

TEST(HeadingTable, EveryFieldHasItsCaptionFirstAndNoNameIsTwice) {
    std::set<std::string> seen;
    int fields = 0;
    for (const ColumnHeadings &entry : HeadingTable()) {
        ASSERT_FALSE(entry.names.empty());
        // The row-number column is no field of a record, so it is left out of the count and has no
        // header to compare; its names still go through the checks below.
        if (entry.column != Column::RowNumber) {
            ++fields;
            // The first name is the table's own header of the column.
            EXPECT_EQ(ToCp1251(entry.names[0]),
                      ArticleTable::Headers()[static_cast<std::size_t>(ColumnIndex(entry.column))]);
        }
        for (std::string_view name : entry.names) {
            // The set spans all columns and holds normalized names, so two names that differ in
            // case or blanks alone count as the same one and fail here.
            EXPECT_TRUE(seen.insert(NormalizeHeading(name)).second) << name;
            const auto found = MatchHeading(name);
            ASSERT_TRUE(found.has_value()) << name;
            EXPECT_EQ(ColumnIndex(*found), ColumnIndex(entry.column)) << name;
        }
    }
    // Two entries for one column would both need its header as first name and fail as a repeat
    // above, so a full count means that each field has its entry.
    EXPECT_EQ(fields, kFieldCount);
}

TEST(HeadingTable, ReadmeListsEveryHeading) {
    std::ifstream in(std::string(VEDLA_SOURCE_DIR) + "/README.md");
    const std::string readme{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(readme.empty());
    for (const ColumnHeadings &entry : HeadingTable()) {
        // The README's row of the column: "| caption | name, name, ... |".
        const std::string caption = entry.column == Column::RowNumber ? "(row numbers, passed over)"
                                                                      : std::string(entry.names[0]);
        // The newline in front ties the caption to the start of a line, and the " | " behind it
        // keeps out a longer caption that begins alike.
        const auto at = readme.find("\n| " + caption + " | ");
        ASSERT_NE(at, std::string::npos) << caption;
        // Takes the line without its newlines: with one at 10 and the next at 30, 19 characters
        // from 11 on. On a last line without a newline find gives npos, and substr cuts the huge
        // length at the end of the text.
        const std::string row = readme.substr(at + 1, readme.find('\n', at + 1) - at - 1);
        std::string expected = "| " + caption + " | ";
        for (std::size_t i = 0; i < entry.names.size(); ++i) {
            expected += (i > 0 ? ", " : "") + std::string(entry.names[i]);
        }
        // The whole row is compared, so the order of the names and the ", " between them count
        // too.
        EXPECT_EQ(row, expected + " |");
    }
}

TEST(HeadingTable, NormalizesForComparison) {
    EXPECT_EQ(NormalizeHeading("  ЁЛКА  Ель\t"), "елка ель");
    EXPECT_EQ(NormalizeHeading("PLU"), "plu");
}

}  // namespace
}  // namespace vedla
