// vedlactl and price lists without the line: merge of a list into a table file, lists
// refused whole, spreadsheets read where a table file goes and --sheet, run as a
// program against the committed spreadsheet fixtures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "table/Headings.h"
#include "table/TableFile.h"
#include "table/XlsxFile.h"
#include "tests/cli/CliProcess.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

// Builds a register table with known cells, saves it in a temporary folder, runs the program on it
// with a price list, and checks the exit status, both output streams and the file written. The
// fixture class supplies the folder and the helpers that save a table or a list; merged tables are
// mostly read back through the library's own import, so cells are compared rather than file
// layout. In these runs status 0 means done, 1 that diff found differences, and 2 that the input
// was refused. The last test runs no program: it holds the README against the heading table.
bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

bool Exists(const std::string &path) {
    struct stat info {};
    // A stat that fails for whatever reason counts as absent.
    return stat(path.c_str(), &info) == 0;
}

std::string Fixture(const std::string &name) {
    // The build has to define the macro. Fixtures are read in place from the source tree, so the
    // path must not be given to the program as an output.
    return std::string(VEDLA_SOURCE_DIR) + "/tests/table/fixtures/" + name;
}

// A table of articles with codes 1..3000, "ITEM N" at 1.00.
ArticleTable Articles() {
    ArticleTable table;
    for (int row = 1; row <= kRecordCount; ++row) {
        table.SetCell(Column::Code, row, std::to_string(row));
        table.SetCell(Column::Name, row, "ITEM " + std::to_string(row));
        // The merge tests rely on this value: a list that gives 1.00 for a code changes nothing,
        // and a reported change shows "1.00" as the price before.
        table.SetCell(Column::Price, row, "1.00");
        table.SetCell(Column::Quantity, row, "0.000");
        // Department and the columns after it get a value too, so that a merge that disturbs a
        // column the list does not have shows up in the cell by cell comparison.
        for (int col = ColumnIndex(Column::Department); col <= kFieldCount; ++col) {
            table.SetCell(col, row, "1");
        }
    }
    return table;
}

// The table of an article file, checked to load whole.
ArticleTable Loaded(const std::string &path) {
    ArticleTable table;
    const FileResult result = ImportArticleFile(path, table);
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
    // After a failure the table is still returned, as far as it was filled.
    EXPECT_EQ(result.end, FileEnd::Complete) << FileProblemText(path, result);
    return table;
}

class VedlactlPriceListTest : public ::testing::Test {
  protected:
    std::string Save(const std::string &name, const ArticleTable &table) {
        const std::string path = dir_.Path(name);
        EXPECT_EQ(ExportArticleFile(path, table).end, FileEnd::Complete);
        return path;
    }
    std::string List(const std::string &name, const std::string &text) {
        // The caller gives the heading row and the line ends itself; that is why row numbers in
        // the expected messages count the heading as row 1.
        const std::string path = dir_.Path(name);
        WriteFile(path, text);
        return path;
    }

    // The test framework makes a new fixture object for each test, so file names such as
    // "table.txt" can be used again without a clash.
    TempDir dir_;
};

TEST_F(VedlactlPriceListTest, MergeShowsEachChangeAndWritesTheMergedTable) {
    const std::string table = Save("table.txt", Articles());
    // Another order than the table's, a code with leading zeros, a code the table lacks.
    const std::string list =
        List("prices.csv", "Цена;Код\r\n2.50;7\r\n1.00;8\r\n3.75;0012\r\n9.99;99999\r\n");
    const std::string out = dir_.Path("merged.txt");
    const CliResult result = RunCli({"merge", table, list, "-o", out});
    EXPECT_EQ(result.status, 0) << result.err;
    // Code 8 is listed at the price it already has and gets no line. "0012" finds article 12,
    // which is shown with the table's own code. 99999 stands in the fifth row, counting the
    // heading.
    EXPECT_EQ(result.out,
              "record 7, code 7 \"ITEM 7\": price \"1.00\" -> \"2.50\"\n"
              "record 12, code 12 \"ITEM 12\": price \"1.00\" -> \"3.75\"\n"
              "code 99999 (row 5 of the list): not in the table\n");
    // The summary goes to stderr, which leaves stdout with the changes alone.
    EXPECT_TRUE(Contains(result.err, "2 articles change, 1 code not in the table")) << result.err;
    // The expected table is built afresh and given just the two new prices, so the loop below also
    // catches a cell changed by mistake.
    ArticleTable expected = Articles();
    expected.SetCell(Column::Price, 7, "2.50");
    expected.SetCell(Column::Price, 12, "3.75");
    const ArticleTable merged = Loaded(out);
    for (int row = 1; row <= kRecordCount; ++row) {
        for (int col = 1; col <= kFieldCount; ++col) {
            // ASSERT stops at the first wrong cell; a table shifted by a row would otherwise print
            // thousands of failures.
            ASSERT_EQ(merged.Cell(col, row), expected.Cell(col, row)) << row << ", " << col;
        }
    }
}

TEST_F(VedlactlPriceListTest, MergeAsJsonIsOneObjectWithTheChangesTheMissingAndTheRefused) {
    const std::string table = Save("table.txt", Articles());
    const std::string list = List("prices.csv", "Код;Цена\r\n7;2.50\r\n99999;9.99\r\n");
    const CliResult result =
        RunCli({"--json", "merge", table, list, "-o", dir_.Path("merged.txt")});
    EXPECT_EQ(result.status, 0) << result.err;
    // The whole text is compared, so the order of the keys counts as well. The heading is row 1,
    // which puts code 7 in row 2 and 99999 in row 3; a missing code has record 0. "unchanged" is 0
    // because neither list row repeats what the table holds. The paths go in unescaped, so the
    // temporary folder's name must hold nothing that JSON would escape.
    EXPECT_EQ(result.out,
              "{\"command\":\"merge\",\"table\":\"" + table + "\",\"list\":\"" + list +
                  "\",\"output\":\"" + dir_.Path("merged.txt") +
                  "\",\"merge\":{\"changes\":[{\"record\":7,\"row\":2,\"code\":\"7\",\"name\":"
                  "\"ITEM 7\",\"added\":false,\"cells\":[{\"column\":\"price\",\"before\":"
                  "\"1.00\",\"after\":\"2.50\"}]}],\"missing\":[{\"row\":3,\"code\":\"99999\","
                  "\"record\":0}],\"refused\":[],\"unchanged\":0}}\n");
}

TEST_F(VedlactlPriceListTest, AddNewPutsACodeTheTableLacksIntoAFreeRow) {
    ArticleTable articles = Articles();
    articles.SetCell(Column::Code, 2999, "");  // a free row
    // Code and name are both emptied while the price stays "1.00". Row 2999 is the sole gap in the
    // table, so the record number in the report shows where the new code went.
    articles.SetCell(Column::Name, 2999, "");
    const std::string table = Save("table.txt", articles);
    const std::string list = List("prices.csv", "Код;Название;Цена\r\n99999;NEW;9.99\r\n");
    const std::string out = dir_.Path("merged.txt");
    const CliResult result = RunCli({"merge", table, list, "-o", out, "--add-new"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.out, "record 2999, new code 99999 \"NEW\": ")) << result.out;
    const ArticleTable merged = Loaded(out);
    EXPECT_EQ(merged.Cell(Column::Code, 2999), "99999");
    EXPECT_EQ(merged.Cell(Column::Name, 2999), "NEW");
    // The free row still had "1.00" here, so 9.99 can have come from the list alone.
    EXPECT_EQ(merged.Cell(Column::Price, 2999), "9.99");
}

// A list refused whole: status 2, the message names what is wrong, no output file.
struct RefusedListCase {
    const char *name;
    const char *list;   // a fixture's name, or the text of a CSV list when it has a line break
    const char *sheet;  // --sheet, or empty
    std::vector<std::string> said;  // parts of the message
};

// WithParamInterface adds the parameter without a second ::testing::Test base, which the price
// list fixture already brings along.
class RefusedPriceList : public VedlactlPriceListTest,
                         public ::testing::WithParamInterface<RefusedListCase> {};

TEST_P(RefusedPriceList, IsAUsageErrorThatNamesTheFaultAndWritesNothing) {
    const RefusedListCase &c = GetParam();
    // The line break decides: "Код;Цена\r\n7;2.50..." is written out as list.csv, while
    // "bad-date.xlsx" has none and is looked up among the fixtures.
    const std::string list = Contains(c.list, "\n") ? List("list.csv", c.list) : Fixture(c.list);
    const std::string out = dir_.Path("merged.xlsx");
    std::vector<std::string> args = {"merge", Save("table.txt", Articles()), list, "-o", out};
    // An empty sheet leaves the option out altogether, so the program makes its own choice of
    // sheet.
    if (*c.sheet != '\0') {
        args.insert(args.end(), {"--sheet", c.sheet});
    }
    const CliResult result = RunCli(args);
    EXPECT_EQ(result.status, 2) << result.err;
    for (const std::string &part : c.said) {
        EXPECT_TRUE(Contains(result.err, part)) << result.err;
    }
    EXPECT_TRUE(Contains(result.err, "nothing written")) << result.err;
    // A refusal must come before any change is reported: a good row ahead of the bad one, such as
    // code 8 in the first case, may leave no trace on stdout or on disk.
    EXPECT_EQ(result.out, "");
    EXPECT_FALSE(Exists(out));
}

// In the first case "7" in row 2 and "007" in row 4 are one code once the leading zeros are gone,
// so the two prices contradict each other. The case with a sheet name expects the message to list
// the sheets there are, in the file's order.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedPriceList,
    ::testing::Values(
        RefusedListCase{"OneCodeInTwoRows",
                        "Код;Цена\r\n7;2.50\r\n8;1.00\r\n007;3.00\r\n",
                        "",
                        {"list.csv: ", "7"}},
        RefusedListCase{"ADateWhereAPriceGoes", "bad-date.xlsx", "", {"bad-date.xlsx: ", "date"}},
        RefusedListCase{
            "AnErrorValueWhereAPriceGoes", "bad-error.xlsx", "", {"bad-error.xlsx: ", "B3"}},
        RefusedListCase{"TwoPriceColumns", "two-prices.xlsx", "", {"two-prices.xlsx: "}},
        RefusedListCase{"ASheetTheFileLacks",
                        "pricelist.xlsx",
                        "Прайс",
                        {"pricelist.xlsx: no sheet named \"Прайс\"; the sheets are \"Цены\", "
                         "\"Остатки\""}},
        RefusedListCase{"AWholeTableWhereAListGoes",
                        "table.xlsx",
                        "",
                        {"table.xlsx: the whole table in the register's layout, not a price "
                         "list"}}),
    CaseName<RefusedListCase>);

TEST_F(VedlactlPriceListTest, TheFirstSheetIsReadUnlessAnotherIsNamed) {
    const std::string table = Save("table.txt", Articles());
    const std::string first = dir_.Path("first.txt");
    const CliResult prices = RunCli({"merge", table, Fixture("pricelist.xlsx"), "-o", first});
    ASSERT_EQ(prices.status, 0) << prices.err;
    // "Цены": code "007" is article 7, at 12.50 with 3 in stock.
    EXPECT_EQ(Loaded(first).Cell(Column::Price, 7), "12.50");
    // The table keeps quantities with three decimals, so a stock of 3 reads back as "3.000".
    EXPECT_EQ(Loaded(first).Cell(Column::Quantity, 7), "3.000");

    const std::string second = dir_.Path("second.txt");
    const CliResult stock =
        RunCli({"merge", table, Fixture("pricelist.xlsx"), "-o", second, "--sheet", "Остатки"});
    ASSERT_EQ(stock.status, 0) << stock.err;
    // "Остатки" has codes and quantities only: the price stays.
    EXPECT_EQ(Loaded(second).Cell(Column::Price, 7), "1.00");
    EXPECT_EQ(Loaded(second).Cell(Column::Quantity, 7), "5.000");
    // The whole of stdout is compared: the price that the first sheet would have changed must not
    // be mentioned.
    EXPECT_EQ(stock.out, "record 7, code 7 \"ITEM 7\": quantity \"0.000\" -> \"5.000\"\n");
}

TEST_F(VedlactlPriceListTest, TheOdsListMergesAsTheXlsxOne) {
    const std::string table = Save("table.txt", Articles());
    const CliResult xlsx =
        RunCli({"merge", table, Fixture("pricelist.xlsx"), "-o", dir_.Path("x.txt")});
    const CliResult ods =
        RunCli({"merge", table, Fixture("pricelist.ods"), "-o", dir_.Path("o.txt")});
    ASSERT_EQ(xlsx.status, 0) << xlsx.err;
    ASSERT_EQ(ods.status, 0) << ods.err;
    // Without this check two runs that both reported nothing would pass as equal.
    EXPECT_NE(xlsx.out, "");
    EXPECT_EQ(ods.out, xlsx.out);
    // Both runs start from the same table file, so equal merges must give files that are equal
    // byte for byte.
    EXPECT_EQ(ReadFile(dir_.Path("o.txt")), ReadFile(dir_.Path("x.txt")));
}

TEST_F(VedlactlPriceListTest, AMergedTableSavedAsXlsxReadsBackAsTheSameTable) {
    const std::string table = Save("table.txt", Articles());
    const std::string list = List("prices.csv", "Код;Цена\r\n7;2.50\r\n");
    const std::string xlsx = dir_.Path("merged.xlsx");
    const std::string text = dir_.Path("merged.txt");
    ASSERT_EQ(RunCli({"merge", table, list, "-o", xlsx}).status, 0);
    ASSERT_EQ(RunCli({"merge", table, list, "-o", text}).status, 0);
    // An xlsx file is a zip archive, and these four bytes open one. No option asks for the format,
    // so the output name's ending has to select it.
    EXPECT_EQ(ReadFile(xlsx).substr(0, 4), std::string("PK\x03\x04", 4));
    // diff reads the spreadsheet where a table file goes.
    const CliResult diff = RunCli({"diff", xlsx, text});
    // Status 0 says that the two files hold the same table although their formats differ.
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    const CliResult changed = RunCli({"diff", xlsx, table});
    // The table before the merge still has 1.00 in row 7. Differences give status 1, which keeps
    // them apart from a refused file.
    EXPECT_EQ(changed.status, 1) << changed.err;
    EXPECT_TRUE(Contains(changed.out, "record 7: ")) << changed.out;
}

TEST_F(VedlactlPriceListTest, APriceListWhereTheWholeTableGoesIsToldAsSuch) {
    const std::string list = List("prices.csv", "Код;Цена\r\n7;2.50\r\n");
    const CliResult result = RunCli({"diff", list, Save("table.txt", Articles())});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, list + ": a price list, not the whole table")) << result.err;
    // Both operands are price lists this time; the message checked is the one about the first, the
    // spreadsheet.
    const CliResult xlsx = RunCli({"diff", Fixture("pricelist.xlsx"), list});
    EXPECT_EQ(xlsx.status, 2);
    EXPECT_TRUE(Contains(xlsx.err, "pricelist.xlsx: a price list, not the whole table"))
        << xlsx.err;
}

TEST(VedlactlReadme, ListsEveryNameOfTheHeadingTable) {
    const std::string readme = ReadFile(std::string(VEDLA_SOURCE_DIR) + "/README.md");
    const std::size_t start = readme.find("## Price lists");
    ASSERT_NE(start, std::string::npos);
    // The section runs up to the next heading of the same level. The search starts one past its
    // own heading; if no heading follows, the length comes out huge and substr cuts it at the end
    // of the text.
    const std::string section = readme.substr(start, readme.find("\n## ", start + 1) - start);
    for (const ColumnHeadings &column : HeadingTable()) {
        for (std::string_view name : column.names) {
            // EXPECT lets the loop go on, so one run reports all the names the README lacks.
            EXPECT_TRUE(Contains(section, std::string(name)))
                << "the README's heading table lacks " << name;
        }
    }
}

}  // namespace
}  // namespace vedla::test
