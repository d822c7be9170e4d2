// Merging a price list into the table by article code: the plan says everything
// before anything changes, and a refused plan changes nothing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "table/Merge.h"
#include "table/RecordText.h"
#include "table/TableFile.h"
#include "tests/support/TestCases.h"

namespace vedla {
namespace {

using test::CaseName;

// Rows 1..3: "7", "0042" and the text code " A-1 "; rows 4..2997 codes 1004..3997;
// the last three rows free: an empty code, "0" and "000".
ArticleTable BaseTable() {
    ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    // Fills one row. The name is turned from UTF-8 into the table's CP1251; the codes and prices
    // are plain ASCII, the same in both, and go in as they are.
    auto set = [&table](int row, const std::string &code, const std::string &name,
                        const std::string &price) {
        table.SetCell(Column::Code, row, code);
        table.SetCell(Column::Name, row, ToCp1251(name));
        table.SetCell(Column::Price, row, price);
        table.SetCell(Column::Quantity, row, "1.000");
        table.SetCell(Column::Department, row, "1");
    };
    set(1, "7", "Хлеб", "10.00");
    set(2, "0042", "Молоко", "20.00");
    set(3, " A-1 ", "Сок", "30.00");
    // Each code is its row plus 1000, so row 250 has 1250, which the spreadsheet test counts on.
    // None of them equals 7 or 42, the numbers of the rows above, as a repeated code would make
    // every plan a refusal.
    for (int row = 4; row <= 2997; ++row) {
        set(row, std::to_string(1000 + row), "Товар", "1.00");
    }
    set(2998, "", " ", "0.00");
    set(2999, "0", " ", "0.00");
    set(3000, "000", " ", "0.00");
    return table;
}

// A list row: its code (none: nullopt) and cells by column, UTF-8.
struct ListRow {
    std::optional<std::string> code;
    std::vector<std::pair<Column, std::string>> cells;
};

// The columns are taken as given and not gathered from the cells, so a case can name a column for
// which a row has no cell.
PriceList MakeList(const std::vector<Column> &columns, const std::vector<ListRow> &rows) {
    PriceList list;
    list.columns = columns;
    int place = 2;  // under a header row
    for (const ListRow &row : rows) {
        PriceRow priceRow;
        priceRow.place = place++;
        if (row.code) {
            // A row without a code gets no code cell here, which is how
            // "RowWithoutCodeIsPassedOver" makes its first row.
            priceRow.cells[ColumnIndex(Column::Code)] = ToCp1251(*row.code);
        }
        for (const auto &[column, text] : row.cells) {
            priceRow.cells[ColumnIndex(column)] = ToCp1251(text);
        }
        list.rows.push_back(std::move(priceRow));
    }
    return list;
}

// The plan in one line per item, UTF-8, for comparing with a case.
std::string Describe(const MergePlan &plan) {
    // The order is fixed: the refusal, the changes, the missing codes, the rows passed over, and
    // the count of unchanged rows last. Within each kind the plan's own order stands, so a case
    // checks that order too.
    std::string out;
    if (plan.Refused()) {
        out += "refused: " + plan.refusal + "\n";
    }
    for (const ArticleChange &change : plan.changes) {
        // A line reads "change 1 7 from 2: 3 10.00->12.50": record 1 with code 7, from row 2 of
        // the list, and column 3 going from 10.00 to 12.50. For an added article the code is the
        // new one, as the old one is empty or zero.
        out += (change.added ? "add " : "change ") + std::to_string(change.record) + " " +
               ToUtf8(change.code) + " from " + std::to_string(change.place) + ":";
        for (const CellChange &cell : change.cells) {
            out += " " + std::to_string(ColumnIndex(cell.column)) + " " + ToUtf8(cell.before) +
                   "->" + ToUtf8(cell.after);
        }
        out += "\n";
    }
    for (const MissingCode &missing : plan.missing) {
        // "into 0" means that the article gets no record, either because adding is off or because
        // the plan is refused.
        out += "missing " + ToUtf8(missing.code) + " from " + std::to_string(missing.place) +
               " into " + std::to_string(missing.record) + "\n";
    }
    for (const RefusedRow &row : plan.refused) {
        out += "passed over " + std::to_string(row.place) + " '" + ToUtf8(row.code) +
               "': " + row.reason + "\n";
    }
    // This line ends every description and has no newline after it, so the text of a case is never
    // empty.
    out += "unchanged " + std::to_string(plan.unchanged);
    return out;
}

struct MergeCase {
    std::string name;
    std::vector<Column> columns;
    std::vector<ListRow> rows;
    bool addNew = false;
    // What Describe must give for the plan, to the letter.
    std::string plan;
    std::vector<std::pair<int, std::string>> tableCodes = {};  // codes set before planning
};

const std::vector<Column> kCodePrice = {Column::Code, Column::Price};

class MergePlans : public testing::TestWithParam<MergeCase> {};

// Runs a case in two steps on one table. PlanMerge must give the described plan and leave every
// cell as it was; then ApplyMerge must write that plan and touch no other row.
TEST_P(MergePlans, SayWhatWouldChange) {
    const MergeCase &c = GetParam();
    ArticleTable table = BaseTable();
    for (const auto &[row, code] : c.tableCodes) {
        table.SetCell(Column::Code, row, code);
    }
    // Taken after the case's own codes are set and before planning, so both comparisons below
    // start from the table the plan was made for.
    const ArticleTable before = table;
    const PriceList list = MakeList(c.columns, c.rows);
    const MergePlan plan = PlanMerge(table, list, c.addNew);
    EXPECT_EQ(Describe(plan), c.plan);
    EXPECT_EQ(plan.addNew, c.addNew);

    // Planning changed nothing; applying changes exactly the planned rows.
    for (int row = 1; row <= kRecordCount; ++row) {
        for (int col = 1; col <= kFieldCount; ++col) {
            // An assertion that ends the test at the first difference; going on would report up to
            // a whole table of them.
            ASSERT_EQ(table.Cell(col, row), before.Cell(col, row));
        }
    }
    const std::vector<int> changed = ApplyMerge(plan, table);
    std::vector<int> planned;
    for (const ArticleChange &change : plan.changes) {
        planned.push_back(change.record);
    }
    // ApplyMerge names the records in the order of the plan's changes, and the vectors are
    // compared in that order. For a refused plan the list must be empty, and the loop below then
    // holds every row against the copy.
    EXPECT_EQ(changed, plan.Refused() ? std::vector<int>{} : planned);
    for (int row = 1; row <= kRecordCount; ++row) {
        const bool listed = std::find(changed.begin(), changed.end(), row) != changed.end();
        for (int col = 1; col <= kFieldCount; ++col) {
            if (!listed) {
                ASSERT_EQ(table.Cell(col, row), before.Cell(col, row)) << row << "," << col;
            }
        }
    }
    // Completes the check: the rows not listed are unchanged, and the planned cells of the listed
    // ones now hold their new text.
    for (const ArticleChange &change : plan.changes) {
        for (const CellChange &cell : change.cells) {
            EXPECT_EQ(table.Cell(cell.column, change.record), cell.after);
        }
    }
}

// Long enough to push a record over the register's limit by itself. The message of the case counts
// 326 characters: these 300 and 26 for the rest of the record.
const std::string kLongName(300, 'x');

// In "NewArticlesGoIntoFreeRows" code 555 takes record 2998, whose code is empty, and 556 takes
// 2999, whose code is "0"; code 7 comes with its old price and counts as unchanged. Both new codes
// are listed as missing as well, with their record. The refusals differ in what they leave:
// without room the missing codes are still listed, but the new price for 7 is dropped; with a code
// twice in the list nothing is listed, not even 8, which the table lacks.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergePlans,
    testing::Values(
        MergeCase{"CodesCompareAsNumbers",
                  kCodePrice,
                  {{"007", {{Column::Price, "12.50"}}}},
                  false,
                  "change 1 7 from 2: 3 10.00->12.50\nunchanged 0"},
        MergeCase{"LeadingZerosInTheTableMatch",
                  kCodePrice,
                  {{"42", {{Column::Price, "21.00"}}}},
                  false,
                  "change 2 0042 from 2: 3 20.00->21.00\nunchanged 0"},
        MergeCase{"TextCodesCompareTrimmed",
                  kCodePrice,
                  {{"A-1", {{Column::Price, "30.00"}}}},
                  false,
                  "unchanged 1"},
        MergeCase{"OnlyTheListsColumnsChange",
                  {Column::Code, Column::Name},
                  {{"7", {{Column::Name, "Батон"}}}},
                  false,
                  "change 1 7 from 2: 2 Хлеб->Батон\nunchanged 0"},
        MergeCase{"EmptyCellLeavesItsColumn",
                  {Column::Code, Column::Name, Column::Price},
                  {{"7", {{Column::Price, "11.00"}}}},
                  false,
                  "change 1 7 from 2: 3 10.00->11.00\nunchanged 0"},
        MergeCase{"UnknownCodeIsListedNotAdded",
                  kCodePrice,
                  {{"555", {{Column::Price, "5.00"}}}},
                  false,
                  "missing 555 from 2 into 0\nunchanged 0"},
        MergeCase{"NewArticlesGoIntoFreeRows",
                  {Column::Code, Column::Name, Column::Price},
                  {{"555", {{Column::Name, "Соль"}, {Column::Price, "5.00"}}},
                   {"7", {{Column::Price, "10.00"}}},
                   {"556", {{Column::Price, "6.00"}}}},
                  true,
                  "add 2998 555 from 2: 1 ->555 2  ->Соль 3 0.00->5.00\n"
                  "add 2999 556 from 4: 1 0->556 3 0.00->6.00\n"
                  "missing 555 from 2 into 2998\nmissing 556 from 4 into 2999\nunchanged 1"},
        MergeCase{"NoRoomRefusesTheWhole",
                  kCodePrice,
                  {{"1", {}}, {"2", {}}, {"3", {}}, {"4", {}}, {"7", {{Column::Price, "9.00"}}}},
                  true,
                  "refused: no room for the new articles: the list has 4 codes that the "
                  "table does not have, and the table has 3 free records (without a code)\n"
                  "missing 1 from 2 into 0\nmissing 2 from 3 into 0\nmissing 3 from 4 into 0\n"
                  "missing 4 from 5 into 0\nunchanged 0"},
        MergeCase{"WithoutAddNewRoomDoesNotMatter",
                  kCodePrice,
                  {{"1", {}}, {"2", {}}, {"3", {}}, {"4", {}}},
                  false,
                  "missing 1 from 2 into 0\nmissing 2 from 3 into 0\nmissing 3 from 4 into 0\n"
                  "missing 4 from 5 into 0\nunchanged 0"},
        MergeCase{"CodeTwiceInTheListRefuses",
                  kCodePrice,
                  {{"7", {{Column::Price, "1.00"}}}, {"8", {}}, {"007", {{Column::Price, "2.00"}}}},
                  false,
                  "refused: code 007 stands in rows 2 and 4 of the list; one code must stand "
                  "in one row\nunchanged 0"},
        MergeCase{"CodeTwiceInTheTableRefuses",
                  kCodePrice,
                  {{"7", {{Column::Price, "1.00"}}}},
                  false,
                  "refused: code 07 stands in records 1 and 5 of the table; one code must "
                  "stand in one row\nunchanged 0",
                  {{5, "07"}}},
        MergeCase{"RowWithoutCodeIsPassedOver",
                  kCodePrice,
                  {{std::nullopt, {{Column::Price, "1.00"}}}, {"7", {{Column::Price, "2.00"}}}},
                  false,
                  "change 1 7 from 3: 3 10.00->2.00\npassed over 2 '': no code\nunchanged 0"},
        MergeCase{"CodeZeroIsPassedOver",
                  kCodePrice,
                  {{"0", {{Column::Price, "1.00"}}}},
                  true,
                  "passed over 2 '0': the code 0 is no article (it marks a free record)\n"
                  "unchanged 0"},
        MergeCase{"RecordTooLongIsPassedOver",
                  {Column::Code, Column::Department},
                  {{"7", {{Column::Department, kLongName}}}},
                  false,
                  "passed over 2 '7': the record would be too long for the register (326 "
                  "characters, at most " +
                      std::to_string(kMaxWriteRecordText) + ")\nunchanged 0"}),
    CaseName<MergeCase>);

// PlanMerge's cases rest on these rules. Zeros in front and blanks around a whole number don't
// count, but "7.0" is a text of its own, and capitals matter in text codes.
TEST(MergeCodes, KeysCompareWholeNumbersAsNumbers) {
    EXPECT_EQ(CodeKey("007"), CodeKey("7"));
    EXPECT_EQ(CodeKey(" 7 "), CodeKey("7"));
    EXPECT_NE(CodeKey("7.0"), CodeKey("7"));
    EXPECT_NE(CodeKey("A7"), CodeKey("a7"));
    // Zero in any length gives the same empty key as a blank code, so one test for an empty key
    // finds both kinds of free record.
    EXPECT_EQ(CodeKey("0"), "");
    EXPECT_EQ(CodeKey("000"), "");
    EXPECT_EQ(CodeKey("  "), "");
    EXPECT_NE(CodeKey("-5"), CodeKey("5"));
    // Thirty digits don't fit into 64 bits, so the key can't go through an integer type; such
    // codes would overflow or run into each other.
    EXPECT_EQ(CodeKey("123456789012345678901234567890"),
              CodeKey("0123456789012345678901234567890"));
}

TEST(MergeLists, FiveThousandArticlesForThreeThousandRows) {
    ArticleTable table = BaseTable();
    std::vector<ListRow> rows;
    // Gives the codes 1001 to 6000. Of these 1001 to 1003 and 3998 to 6000 are not in the table, 3
    // and 2003, which makes the 2006 below.
    for (int n = 1; n <= 5000; ++n) {
        rows.push_back({std::to_string(1000 + n), {{Column::Price, "2.00"}}});
    }
    const PriceList list = MakeList(kCodePrice, rows);
    // Codes 1004..3997 are in the table; the other 2006 are not, and 3 rows are free.
    const MergePlan plain = PlanMerge(table, list, false);
    EXPECT_FALSE(plain.Refused());
    // Rows 4 to 2997 cost 1.00 and the list says 2.00, so each of the 2994 codes found is a change
    // and none is unchanged.
    EXPECT_EQ(plain.changes.size(), 2994u);
    EXPECT_EQ(plain.missing.size(), 2006u);

    const MergePlan adding = PlanMerge(table, list, true);
    // 2006 new articles against 3 free records: the plan is refused as a whole, and the 2994 price
    // changes, possible by themselves, go with it.
    EXPECT_TRUE(adding.Refused());
    EXPECT_TRUE(adding.changes.empty());
    const ArticleTable before = table;
    EXPECT_TRUE(ApplyMerge(adding, table).empty());
    for (int row = 1; row <= kRecordCount; ++row) {
        // Price is the one column this list brings besides the code, so it is the one compared.
        ASSERT_EQ(table.Cell(Column::Price, row), before.Cell(Column::Price, row));
    }
}

TEST(MergeLists, PriceListFromASpreadsheetUpdatesTheTable) {
    const LoadedTable loaded = LoadTableFile(std::string(VEDLA_TABLE_FIXTURES) + "/pricelist.xlsx");
    // Without a price list there is nothing to plan, so the test ends here and shows the loader's
    // own problem text.
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::PriceList) << loaded.problem;
    ArticleTable table = BaseTable();
    const MergePlan plan = PlanMerge(table, loaded.list, false);
    // The changes stand in the order of the table's records, 1, 2 and 250, though they come from
    // rows 2, 5 and 3 of the list. The cells within a line run 3, 2, 4 and not by rising column
    // number.
    EXPECT_EQ(Describe(plan),
              "change 1 7 from 2: 3 10.00->12.50 2 Хлеб->Хлеб пшеничный 4 1.000->3.000\n"
              "change 2 0042 from 5: 3 20.00->15.75 2 Молоко->Сыр «Российский»\n"
              "change 250 1250 from 3: 3 1.00->8.00 2 Товар->Молоко 2,5% 4 1.000->10.250\n"
              "missing 100001 from 6 into 0\nunchanged 0");
}

// The list's columns stand in another order than the table's, so a cell must be placed by its
// column and not by its position.
TEST(ListAsTable, RowsBecomeRecordsInTheListsOrder) {
    const PriceList list = MakeList({Column::Price, Column::Code, Column::Name},
                                    {{"42", {{Column::Price, "1.00"}, {Column::Name, "Соль"}}},
                                     {"007", {{Column::Price, "2.00"}}}});
    const ListTable made = TableFromList(list);
    EXPECT_EQ(made.problem, "");
    EXPECT_EQ(made.records, 2);
    EXPECT_EQ(made.table.Cell(Column::Code, 1), "42");
    EXPECT_EQ(made.table.Cell(Column::Name, 1), ToCp1251("Соль"));
    EXPECT_EQ(made.table.Cell(Column::Price, 1), "1.00");
    // The code is kept as written, zeros included; it is not replaced by its key.
    EXPECT_EQ(made.table.Cell(Column::Code, 2), "007");
    // What the list doesn't give stays empty, whether the row lacks the cell, as here, or the list
    // lacks the column, as with the quantity below.
    EXPECT_EQ(made.table.Cell(Column::Name, 2), "");
    EXPECT_EQ(made.table.Cell(Column::Quantity, 1), "");
    EXPECT_EQ(made.table.Cell(Column::Code, 3), "");

    // One row more than the table holds. Rows are numbered from 2, so the 3001st is row 3002, the
    // one the message names. All of them have the code "1", and the problem reported is still the
    // length.
    std::vector<ListRow> many(3001, ListRow{"1", {}});
    const ListTable tooMany = TableFromList(MakeList(kCodePrice, many));
    EXPECT_EQ(tooMany.problem, "row 3002: the list has 3001 articles, and the table 3000");
    EXPECT_EQ(tooMany.records, 0);
}

}  // namespace
}  // namespace vedla
