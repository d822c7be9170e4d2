// Loading table files: spreadsheets made by a spreadsheet program (the fixtures),
// CSV price lists and whole tables, each loaded whole or refused with its cell named.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <xlsxwriter.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "table/ArticleFile.h"
#include "table/Cp1251.h"
#include "table/Spreadsheet.h"
#include "table/TableFile.h"
#include "tests/support/TestCases.h"

namespace vedla {
namespace {

namespace fs = std::filesystem;
using test::CaseName;

std::string Fixture(const std::string &name) {
    return std::string(VEDLA_TABLE_FIXTURES) + "/" + name;
}

// Binary mode keeps the bytes as they are on disk. A missing file gives an empty string and no
// failure, so a wrong fixture name shows up only in the checks that follow.
std::string ReadBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The row of the list with `code` (Windows-1251), or null.
const PriceRow *RowOf(const PriceList &list, const std::string &code) {
    // The first match in file order wins. The pointer leads into the list's own rows, so it is
    // valid only while the loaded table lives.
    for (const PriceRow &row : list.rows) {
        if (row.Cell(Column::Code) == code) {
            return &row;
        }
    }
    return nullptr;
}

// A column absent from the row yields the fallback text, which keeps it apart from a cell that is
// present but holds an empty string.
std::string CellOr(const PriceRow &row, Column column, const std::string &none = "<none>") {
    return row.Cell(column).value_or(none);
}

// Gives each test a new folder of its own: gtest builds a fresh object for every test, calls SetUp
// before its body and TearDown after it, so the files are removed even when a check has failed.
class TempFolder : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the six X in place, so it needs a writable buffer; a
        // literal would not do. dir_ is set only once the folder exists.
        std::string pattern = (fs::temp_directory_path() / "tablefile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string Write(const std::string &name, const std::string &bytes) {
        const std::string path = (dir_ / name).string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // by the time its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir_;
};

// --- What a file is --------------------------------------------------------------

struct KindCase {
    std::string name;
    std::string file;
    SpreadsheetKind kind;
};

class SpreadsheetKinds : public testing::TestWithParam<KindCase> {};

TEST_P(SpreadsheetKinds, AreToldByContent) {
    const KindCase &c = GetParam();
    // Asks by path and by bytes, which must agree. The enum values are compared as ints so that a
    // failed check prints a readable number.
    EXPECT_EQ(static_cast<int>(SpreadsheetKindOfFile(Fixture(c.file))), static_cast<int>(c.kind));
    EXPECT_EQ(static_cast<int>(SpreadsheetKindOfBytes(ReadBytes(Fixture(c.file)))),
              static_cast<int>(c.kind));
}

// The ending .xlsx decides nothing here: the last three files carry it and still count as None,
// since one is no ZIP, one is a ZIP without a workbook and one is text. The final argument builds
// the test names, which gtest wants unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, SpreadsheetKinds,
    testing::Values(KindCase{"Workbook", "pricelist.xlsx", SpreadsheetKind::Xlsx},
                    KindCase{"OpenDocument", "pricelist.ods", SpreadsheetKind::Ods},
                    KindCase{"WholeTable", "table.xlsx", SpreadsheetKind::Xlsx},
                    KindCase{"EncryptedIsNoZip", "encrypted.xlsx", SpreadsheetKind::None},
                    KindCase{"ZipWithoutWorkbook", "archive.xlsx", SpreadsheetKind::None},
                    KindCase{"TextNamedXlsx", "notes.xlsx", SpreadsheetKind::None}),
    CaseName<KindCase>);

// Kind detection answers None for a locked workbook just as it does for plain text. This separate
// check recognises the locked one, and an open workbook must not be taken for it.
TEST(Spreadsheet, EncryptedWorkbookIsKnownAsSuch) {
    EXPECT_TRUE(LooksEncrypted(ReadBytes(Fixture("encrypted.xlsx"))));
    EXPECT_FALSE(LooksEncrypted(ReadBytes(Fixture("pricelist.xlsx"))));
}

TEST(Spreadsheet, NamesEverySheetInOrder) {
    for (const char *file : {"pricelist.xlsx", "pricelist.ods"}) {
        const SheetRead read = ReadSheetNames(Fixture(file));
        EXPECT_EQ(read.problem, "") << file;
        EXPECT_EQ(read.names, (std::vector<std::string>{"Цены", "Остатки"})) << file;
    }
}

// Both arguments count from 0, row first. The letters are a base-26 number without a zero digit:
// column 26 is the 27th, 26 + 1, hence AA, and 16383 is the 16384th, 24 * 676 + 6 * 26 + 4, hence
// XFD.
TEST(Spreadsheet, CellNames) {
    EXPECT_EQ(CellName(0, 0), "A1");
    EXPECT_EQ(CellName(16, 1), "B17");
    EXPECT_EQ(CellName(9, 26), "AA10");
    EXPECT_EQ(CellName(0, 16383), "XFD1");
}

// --- Price lists from spreadsheets -------------------------------------------------

class PriceListFixture : public testing::TestWithParam<std::string> {};

// Runs once for each format, so both fixtures have to hold the same sheets, rows and texts; a
// change to one needs the same change in the other.
TEST_P(PriceListFixture, LoadsByHeadingsInTheirOwnOrder) {
    const LoadedTable loaded = LoadTableFile(Fixture(GetParam()));
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::PriceList) << loaded.problem;
    EXPECT_EQ(loaded.sheet, "Цены");
    EXPECT_EQ(loaded.sheets, (std::vector<std::string>{"Цены", "Остатки"}));
    EXPECT_EQ(loaded.headings,
              (std::vector<std::string>{"Цена", "Артикул", "Наименование", "Количество"}));
    ASSERT_EQ(loaded.list.columns,
              (std::vector<Column>{Column::Price, Column::Code, Column::Name, Column::Quantity}));
    // The empty row (sheet row 4) is passed over.
    ASSERT_EQ(loaded.list.rows.size(), 4u);
    std::vector<int> places;
    for (const PriceRow &row : loaded.list.rows) {
        places.push_back(row.place);
    }
    // Places are sheet rows counted from 1. The header is row 1 and the empty row leaves a gap, so
    // a place still names the row that the user sees.
    EXPECT_EQ(places, (std::vector<int>{2, 3, 5, 6}));

    // A text code keeps its leading zeros; a price 12.5 shows two decimals.
    const PriceRow *bread = RowOf(loaded.list, "007");
    ASSERT_NE(bread, nullptr);
    EXPECT_EQ(CellOr(*bread, Column::Name), ToCp1251("Хлеб пшеничный"));
    EXPECT_EQ(CellOr(*bread, Column::Price), "12.50");
    EXPECT_EQ(CellOr(*bread, Column::Quantity), "3.000");
    // A code stored as a number is "1250", not "1250.0".
    const PriceRow *milk = RowOf(loaded.list, "1250");
    ASSERT_NE(milk, nullptr);
    EXPECT_EQ(CellOr(*milk, Column::Price), "8.00");
    EXPECT_EQ(CellOr(*milk, Column::Quantity), "10.250");
    EXPECT_EQ(CellOr(*milk, Column::Name), ToCp1251("Молоко 2,5%"));
    // Blanks around a code are not part of it; an empty cell leaves its column out.
    const PriceRow *cheese = RowOf(loaded.list, "42");
    ASSERT_NE(cheese, nullptr);
    EXPECT_EQ(CellOr(*cheese, Column::Quantity), "<none>");
    EXPECT_EQ(CellOr(*cheese, Column::Name), ToCp1251("Сыр «Российский»"));
    const PriceRow *coffee = RowOf(loaded.list, "100001");
    ASSERT_NE(coffee, nullptr);
    EXPECT_EQ(CellOr(*coffee, Column::Price), "99.90");
    EXPECT_EQ(CellOr(*coffee, Column::Quantity), "0.500");
}

TEST_P(PriceListFixture, ReadsTheSheetNamed) {
    LoadOptions options;
    options.sheet = "Остатки";
    const LoadedTable loaded = LoadTableFile(Fixture(GetParam()), options);
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::PriceList) << loaded.problem;
    EXPECT_EQ(loaded.sheet, "Остатки");
    EXPECT_EQ(loaded.list.columns, (std::vector<Column>{Column::Code, Column::Quantity}));
    ASSERT_EQ(loaded.list.rows.size(), 1u);
    EXPECT_EQ(CellOr(loaded.list.rows[0], Column::Code), "7");
    EXPECT_EQ(CellOr(loaded.list.rows[0], Column::Quantity), "5.000");

    // The same options with only the sheet name changed: an unknown name is refused and quoted,
    // with no falling back to the first sheet.
    options.sheet = "Нет такого";
    const LoadedTable missing = LoadTableFile(Fixture(GetParam()), options);
    EXPECT_EQ(missing.kind, LoadedTable::Kind::Refused);
    EXPECT_EQ(missing.problem, "no sheet named \"Нет такого\"");
}

INSTANTIATE_TEST_SUITE_P(Formats, PriceListFixture,
                         testing::Values("pricelist.xlsx", "pricelist.ods"),
                         [](const testing::TestParamInfo<std::string> &format) {
                             // Takes the part after the dot, so pricelist.xlsx gives xlsx. The dot
                             // itself may not stand in a gtest name, and two fixtures with the
                             // same ending would clash.
                             return format.param.substr(format.param.find('.') + 1);
                         });

// The prices come from the results saved in the workbook beside the formulas; a formula saved
// without its result is refused, as formula-novalue.xlsx shows below.
TEST(PriceListFile, FormulasGiveTheirComputedValues) {
    const LoadedTable loaded = LoadTableFile(Fixture("formula.xlsx"));
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::PriceList) << loaded.problem;
    const PriceRow *tea = RowOf(loaded.list, "105");
    ASSERT_NE(tea, nullptr);
    EXPECT_EQ(CellOr(*tea, Column::Name), ToCp1251("Чай чёрный"));
    EXPECT_EQ(CellOr(*tea, Column::Price), "12.50");
    const PriceRow *sugar = RowOf(loaded.list, "106");
    ASSERT_NE(sugar, nullptr);
    EXPECT_EQ(CellOr(*sugar, Column::Price), "42.00");
}

TEST(PriceListFile, TitleAboveTheHeaderIsPassedOver) {
    const LoadedTable loaded = LoadTableFile(Fixture("title-row.xlsx"));
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::PriceList) << loaded.problem;
    ASSERT_EQ(loaded.list.rows.size(), 1u);
    // The rows above the header still count, so the only article row keeps its sheet number, 4.
    EXPECT_EQ(loaded.list.rows[0].place, 4);
    EXPECT_EQ(CellOr(loaded.list.rows[0], Column::Price), "7.20");
}

// --- Refused files -----------------------------------------------------------------

struct RefusalCase {
    std::string name;
    std::string file;
    // The exact message without the file name, which ProblemText puts in front. Rewording a
    // message in the loader therefore means changing it here too.
    std::string problem;
};

class RefusedFixture : public testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedFixture, NamesTheCell) {
    const RefusalCase &c = GetParam();
    const LoadedTable loaded = LoadTableFile(Fixture(c.file));
    EXPECT_EQ(loaded.kind, LoadedTable::Kind::Refused);
    EXPECT_EQ(loaded.problem, c.problem);
    // A refusal leaves no rows behind, not even those read before the faulty cell, so half a list
    // cannot be taken for a whole one.
    EXPECT_TRUE(loaded.list.rows.empty());
    EXPECT_EQ(ProblemText("f", loaded), "f: " + c.problem);
}

// A faulty cell is named first, a merged block by its two corners and a doubled column by both
// headings; faults of the file as a whole name no cell. The message for notes.xlsx quotes the
// ending, so it needs the file name and not just the bytes, and the one for the missing file ends
// with the system's own error text.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, RefusedFixture,
    testing::Values(
        RefusalCase{"DateInAPriceColumn", "bad-date.xlsx", "B4: a date, not a price"},
        RefusalCase{"ErrorFormulaInXlsx", "bad-error.xlsx",
                    "B3: an error value (#DIV/0!), not a price"},
        RefusalCase{"ErrorValueWithoutFormulaInXlsx", "error-value.xlsx",
                    "B3: an error value (#DIV/0!), not a price"},
        RefusalCase{"ErrorCellInOds", "bad-error.ods", "B3: an error value (#DIV/0!), not a price"},
        RefusalCase{"FormulaWithoutItsValue", "formula-novalue.xlsx",
                    "C2: a formula whose value is an error or was never computed, not a price"},
        RefusalCase{"MergedCells", "merged.xlsx",
                    "A3:C3: merged cells; a price list or a table has one value in each cell"},
        RefusalCase{"TwoPriceColumns", "two-prices.xlsx",
                    "B1 and D1: two columns are the price; a price list has each column once"},
        RefusalCase{"CurrencyAndThousandsSeparator", "currency.xlsx",
                    "B3: \"1 234,50 грн\" is not a price; a price is a plain number (no "
                    "currency, no thousands separator)"},
        RefusalCase{"EmptySheet", "empty.xlsx", "the sheet is empty"},
        RefusalCase{"PasswordProtectedXlsx", "encrypted.xlsx",
                    "password-protected; save it without a password"},
        RefusalCase{"PasswordProtectedOds", "encrypted.ods",
                    "password-protected; save it without a password"},
        RefusalCase{"ZipThatIsNoWorkbook", "archive.xlsx",
                    "a ZIP archive that is no spreadsheet (.xlsx or .ods), or a damaged one"},
        RefusalCase{"TextNamedAsAWorkbook", "notes.xlsx",
                    "not a spreadsheet, although its name ends in .xlsx"},
        RefusalCase{"MissingFile", "no-such-file.xlsx", "cannot open: No such file or directory"}),
    CaseName<RefusalCase>);

TEST(DamagedFile, CutWorkbookIsRefused) {
    for (const char *file : {"pricelist.xlsx", "pricelist.ods"}) {
        const std::string bytes = ReadBytes(Fixture(file));
        // Each cut removes the end of the archive, where ZIP keeps its directory, so even the one
        // that drops just 30 bytes leaves no whole archive.
        for (std::size_t keep : {std::size_t{30}, bytes.size() / 2, bytes.size() - 30}) {
            const LoadedTable loaded = LoadTableBytes(bytes.substr(0, keep));
            EXPECT_EQ(loaded.kind, LoadedTable::Kind::Refused) << file << " cut at " << keep;
            // Only the presence of a message is required, not its wording, since the place of the
            // cut decides what is still readable.
            EXPECT_FALSE(loaded.problem.empty());
        }
    }
    // An archive whose directory points past its end, as the fuzz target found it.
    const LoadedTable found = LoadTableBytes(
        ReadBytes(std::string(VEDLA_SOURCE_DIR) + "/tests/fuzz/corpus/table_file/damaged-archive"));
    EXPECT_EQ(found.kind, LoadedTable::Kind::Refused);
}

// --- Headings that name no column --------------------------------------------------

TEST(PriceListFile, UnknownHeadingsAwaitAColumnChoice) {
    const std::string path = Fixture("unknown-headings.xlsx");
    // First of two passes: no heading is known, so the load stops at Kind::Headings with no rows.
    // The caller then picks the columns and loads the same file again with the choice in
    // LoadOptions.
    const LoadedTable asked = LoadTableFile(path);
    ASSERT_EQ(asked.kind, LoadedTable::Kind::Headings) << asked.problem;
    EXPECT_EQ(asked.headings,
              (std::vector<std::string>{"Номенклатурный номер", "Розничная", "Поставщик"}));
    // One guess for each heading; RowNumber means that none was found. In a choice the same value
    // leaves the column out, as it does for the third heading below.
    EXPECT_EQ(asked.guess,
              (std::vector<Column>{Column::RowNumber, Column::RowNumber, Column::RowNumber}));
    EXPECT_TRUE(asked.list.rows.empty());

    LoadOptions byText;
    // Headings are matched without regard to case or doubled blanks: this key is in lower case
    // with two blanks, while the sheet has a capital and one blank.
    byText.columns.byHeading = {{"номенклатурный  номер", Column::Code},
                                {"Розничная", Column::Price},
                                {"Поставщик", Column::RowNumber}};
    const LoadedTable list = LoadTableFile(path, byText);
    ASSERT_EQ(list.kind, LoadedTable::Kind::PriceList) << list.problem;
    EXPECT_EQ(list.list.columns, (std::vector<Column>{Column::Code, Column::Price}));
    ASSERT_EQ(list.list.rows.size(), 1u);
    EXPECT_EQ(CellOr(list.list.rows[0], Column::Code), "0042");
    EXPECT_EQ(CellOr(list.list.rows[0], Column::Price), "15.50");
    EXPECT_EQ(CellOr(list.list.rows[0], Column::Name), "<none>");

    LoadOptions byPlace;
    // Here the key is the column's position counted from 0, so 2 is the third column, now taken as
    // the name.
    byPlace.columns.byIndex = {{0, Column::Code}, {1, Column::Price}, {2, Column::Name}};
    const LoadedTable placed = LoadTableFile(path, byPlace);
    ASSERT_EQ(placed.kind, LoadedTable::Kind::PriceList) << placed.problem;
    EXPECT_EQ(CellOr(placed.list.rows[0], Column::Name), ToCp1251("ООО Хлебозавод"));

    LoadOptions noCode;
    // A choice must include the code. Here column 0 is taken as the name instead, which is refused
    // outright and does not lead to another Headings answer.
    noCode.columns.byIndex = {{0, Column::Name}, {1, Column::Price}, {2, Column::RowNumber}};
    const LoadedTable refused = LoadTableFile(path, noCode);
    ASSERT_EQ(refused.kind, LoadedTable::Kind::Refused);
    EXPECT_EQ(refused.problem.rfind("row 1: no column of the header is the code (", 0), 0u)
        << refused.problem;
}

// Two headers get the same key when they differ only in case or blanks. Order counts, and so do
// the borders between headings: a and b as two headings must not equal the single heading a b, so
// joining them with a blank would not do.
TEST(PriceListFile, HeaderKeyIgnoresCaseAndBlanks) {
    EXPECT_EQ(HeaderKey({"Номенклатурный номер", " Розничная"}),
              HeaderKey({"НОМЕНКЛАТУРНЫЙ  НОМЕР", "розничная "}));
    EXPECT_NE(HeaderKey({"Номер", "Розничная"}), HeaderKey({"Розничная", "Номер"}));
    EXPECT_NE(HeaderKey({"a", "b"}), HeaderKey({"a b"}));
}

// --- The whole table from a spreadsheet --------------------------------------------

TEST(WholeTableFile, LoadsAllRowsInTheRegistersLayout) {
    // Starts at -1 so that the first call has to report row 0. Rows 0 to 3000 reported one by one
    // make 3001 calls, and a skipped or repeated row fails at once.
    int progress = -1;
    int calls = 0;
    LoadOptions options;
    options.rowDone = [&](int row) {
        EXPECT_EQ(row, progress + 1);
        progress = row;
        ++calls;
    };
    const LoadedTable loaded = LoadTableFile(Fixture("table.xlsx"), options);
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::Table) << loaded.problem;
    EXPECT_EQ(loaded.format, TableFileFormat::Xlsx);
    EXPECT_EQ(loaded.fileResult.end, FileEnd::Complete);
    EXPECT_EQ(progress, kRecordCount);
    EXPECT_EQ(calls, kRecordCount + 1);
    // The samples take both ends of the table and the point where the price wraps: 499 gives
    // 499.50 and 500 gives 0.50. For row 1234 the formulas give price 234.50, quantity 14.000 and
    // 3 in both columns 5 and 6. The fixture has to follow the same rule, so the two change
    // together.
    for (int n : {1, 2, 499, 500, 1234, 3000}) {
        const std::vector<std::string> expected = {std::to_string(n),
                                                   ToCp1251("Товар номер ") + std::to_string(n),
                                                   std::to_string(n % 500) + ".50",
                                                   std::to_string(n % 20) + ".000",
                                                   std::to_string(1 + n % 4),
                                                   std::to_string(1 + n % 8),
                                                   "1",
                                                   "0",
                                                   "0",
                                                   "100000",
                                                   "0"};
        for (int col = 1; col <= kFieldCount; ++col) {
            EXPECT_EQ(loaded.table.Cell(col, n), expected[static_cast<std::size_t>(col - 1)])
                << "row " << n << " column " << col;
        }
    }
}

// --- Sheets made here: many rows ----------------------------------------------------

// Writes a sheet of `rows` rows: with `header`, "Код" and "Цена" over them; each row
// the numbers n and n + 0.5.
void WriteNumbers(const std::string &path, int rows, bool header) {
    // libxlsxwriter finishes the file only in workbook_close, so nothing can be loaded before that
    // call has succeeded.
    lxw_workbook *workbook = workbook_new(path.c_str());
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    lxw_row_t at = 0;
    if (header) {
        worksheet_write_string(sheet, 0, 0, "Код", nullptr);
        worksheet_write_string(sheet, 0, 1, "Цена", nullptr);
        at = 1;
    }
    for (int n = 1; n <= rows; ++n, ++at) {
        worksheet_write_number(sheet, at, 0, n, nullptr);
        worksheet_write_number(sheet, at, 1, n + 0.5, nullptr);
    }
    // ASSERT returns from this helper only, which must therefore be void; the calling test goes on
    // to its own load.
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
}

using ManyRows = TempFolder;

// A price list is not bound to the 3000 rows of the table. The last article stands at 100001
// because the header takes row 1.
TEST_F(ManyRows, PriceListOfAHundredThousandRowsLoadsWhole) {
    const std::string path = (dir_ / "big.xlsx").string();
    WriteNumbers(path, 100000, true);
    const LoadedTable loaded = LoadTableFile(path);
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::PriceList) << loaded.problem;
    ASSERT_EQ(loaded.list.rows.size(), 100000u);
    EXPECT_EQ(CellOr(loaded.list.rows.back(), Column::Code), "100000");
    EXPECT_EQ(CellOr(loaded.list.rows.back(), Column::Price), "100000.50");
    EXPECT_EQ(loaded.list.rows.back().place, 100001);
}

// Without a header the sheet is read as the table itself, and there the limit holds: the first row
// too many, 3001, refuses the whole file instead of being cut off.
TEST_F(ManyRows, WholeTableOfMoreThanThreeThousandRowsIsRefused) {
    const std::string path = (dir_ / "long.xlsx").string();
    WriteNumbers(path, 100000, false);
    const LoadedTable loaded = LoadTableFile(path);
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::Refused);
    EXPECT_EQ(loaded.problem, "row 3001: more than 3000 rows; the table has 3000");
}

TEST_F(ManyRows, ShortWholeTableLoadsWithAnEarlyEnd) {
    const std::string path = (dir_ / "short.xlsx").string();
    WriteNumbers(path, 10, false);
    const LoadedTable loaded = LoadTableFile(path);
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::Table) << loaded.problem;
    EXPECT_EQ(loaded.fileResult.end, FileEnd::EarlyEnd);
    // The first row that the sheet no longer has. The file still counts as loaded, and ProblemText
    // turns the early end into a notice about the empty rows.
    EXPECT_EQ(loaded.fileResult.row, 11);
    // Without a header the columns are the table's: the second is the name.
    EXPECT_EQ(loaded.table.Cell(Column::Name, 10), "10.5");
    EXPECT_EQ(loaded.table.Cell(Column::Code, 11), "");
    EXPECT_EQ(ProblemText("s.xlsx", loaded),
              "s.xlsx: the sheet holds 10 rows; the table has 3000, and the rows after them "
              "are left empty");
}

TEST_F(ManyRows, StringsWrittenWithinTheSheetAreRead) {
    // A writer that streams its rows puts each string into its cell ("inlineStr")
    // instead of a table of shared strings.
    const std::string path = (dir_ / "inline.xlsx").string();
    lxw_workbook_options options{};
    // In this mode each finished row is written out and dropped when the next one begins, so the
    // cells have to be written from the top row down.
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, nullptr);
    worksheet_write_string(sheet, 0, 0, "Артикул", nullptr);
    worksheet_write_string(sheet, 0, 1, "Название", nullptr);
    worksheet_write_string(sheet, 0, 2, "Цена", nullptr);
    worksheet_write_string(sheet, 1, 0, "007", nullptr);
    worksheet_write_string(sheet, 1, 1, "Хлеб & соль <белый>", nullptr);
    worksheet_write_number(sheet, 1, 2, 12.5, nullptr);
    ASSERT_EQ(workbook_close(workbook), LXW_NO_ERROR);
    // The archive names no table of shared strings.
    ASSERT_EQ(ReadBytes(path).find("xl/sharedStrings.xml"), std::string::npos);

    const LoadedTable loaded = LoadTableFile(path);
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::PriceList) << loaded.problem;
    ASSERT_EQ(loaded.list.rows.size(), 1u);
    EXPECT_EQ(CellOr(loaded.list.rows[0], Column::Code), "007");
    EXPECT_EQ(CellOr(loaded.list.rows[0], Column::Name), ToCp1251("Хлеб & соль <белый>"));
    EXPECT_EQ(CellOr(loaded.list.rows[0], Column::Price), "12.50");
}

TEST_F(ManyRows, SpreadsheetIsToldByContentWhateverItsName) {
    const std::string path = Write("prices.txt", ReadBytes(Fixture("pricelist.xlsx")));
    const LoadedTable loaded = LoadTableFile(path);
    EXPECT_EQ(loaded.kind, LoadedTable::Kind::PriceList) << loaded.problem;
    EXPECT_EQ(loaded.format, TableFileFormat::Xlsx);
}

// --- Text files ----------------------------------------------------------------------

struct TextCase {
    std::string name;
    // Raw file contents. Some cases are passed through ToCp1251 and others stay in UTF-8, so the
    // loader has to find out the encoding by itself.
    std::string bytes;
    LoadedTable::Kind kind;
    std::string problem = {};  // Refused
    // PriceList: code, column, cell (Windows-1251 for the cell), and the row's place
    std::string code = {};
    Column column = Column::Price;
    std::string cell = {};
    int place = 0;
};

class TextFiles : public testing::TestWithParam<TextCase> {};

TEST_P(TextFiles, LoadAsTheirHeaderSays) {
    const TextCase &c = GetParam();
    const LoadedTable loaded = LoadTableBytes(c.bytes);
    // The kind comes first because it decides which fields of the case mean anything; for Headings
    // and Table only kind and format are compared.
    ASSERT_EQ(static_cast<int>(loaded.kind), static_cast<int>(c.kind)) << loaded.problem;
    EXPECT_EQ(loaded.format, TableFileFormat::Text);
    if (c.kind == LoadedTable::Kind::Refused) {
        EXPECT_EQ(loaded.problem, c.problem);
    }
    if (c.kind == LoadedTable::Kind::PriceList) {
        const PriceRow *row = RowOf(loaded.list, c.code);
        ASSERT_NE(row, nullptr) << c.code;
        EXPECT_EQ(CellOr(*row, c.column), c.cell);
        EXPECT_EQ(row->place, c.place);
    }
}

// Builds as many lines as the table has rows, each with eleven closed fields. The header is put in
// front as it is, so it must bring its own line end.
std::string ThousandLines(const std::string &header) {
    std::string bytes = header;
    for (int n = 1; n <= kRecordCount; ++n) {
        bytes += std::to_string(n) + ";a;1.00;1.000;1;1;1;0;0;0;0;\r\n";
    }
    return bytes;
}

// Places count physical lines, so in the first case the blank third line puts 42 at 4. Two unknown
// headings lead to a choice, yet a file with eleven unknown ones loads as a whole table, and so
// does plain prose. A comma inside quotes does not split a field, but a quoted semicolon is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextFiles,
    testing::Values(
        TextCase{"SemicolonListInWindows1251",
                 ToCp1251("Артикул;Цена\r\n007;12,5\r\n\r\n 42 ;8\r\n"),
                 LoadedTable::Kind::PriceList, "", "42", Column::Price, "8.00", 4},
        TextCase{"LeadingZerosOfATextCodeStay", ToCp1251("Артикул;Цена\r\n007;12,5\r\n"),
                 LoadedTable::Kind::PriceList, "", "007", Column::Price, "12.50", 2},
        TextCase{"CommaListInUtf8WithQuotes",
                 "\xEF\xBB\xBFPLU,Price,Name\n1250,\"3,50\",\"Молоко, 1 л\"\n",
                 LoadedTable::Kind::PriceList, "", "1250", Column::Name, ToCp1251("Молоко, 1 л"),
                 2},
        TextCase{"QuotedSemicolonIsRefused", "code,name\n1,\"a;b\"\n", LoadedTable::Kind::Refused,
                 "line 2, field 2: holds a \";\" or a line break, which an article field "
                 "cannot hold"},
        TextCase{"CharacterWindows1251LacksIsRefused", "Код;Название\n1;Чай ✓\n",
                 LoadedTable::Kind::Refused,
                 "line 2, field 2: holds a character that Windows-1251 lacks"},
        TextCase{"PriceWithCurrencyIsRefused", ToCp1251("Код;Цена\n1;12 грн\n"),
                 LoadedTable::Kind::Refused,
                 "line 2, field 2: \"12 грн\" is not a price; a price is a plain number (no "
                 "currency, no thousands separator)"},
        TextCase{"TwoPriceColumnsAreRefused", ToCp1251("Код;Цена;Цена\n1;2;3\n"),
                 LoadedTable::Kind::Refused,
                 "line 1, fields 2 and 3: two columns are the price; a price list has each "
                 "column once"},
        TextCase{"UnknownHeadingsAwaitAChoice", ToCp1251("Номер;Стоимость\n1;2\n"),
                 LoadedTable::Kind::Headings},
        TextCase{"OwnFormIsTheWholeTable", ThousandLines(""), LoadedTable::Kind::Table},
        TextCase{"HeaderOfTheElevenColumnsIsTheWholeTable",
                 ThousandLines(ToCp1251("Код;Название;Цена;Количество;Отдел;Группа;Налог;"
                                        "Тип;*;Вспом1;Вспом2\r\n")),
                 LoadedTable::Kind::Table},
        TextCase{"ElevenHeadingsOfItsOwnAreTheWholeTableAsBefore",
                 ThousandLines("a;b;c;d;e;f;g;h;i;j;k\r\n"), LoadedTable::Kind::Table},
        TextCase{"TextWithoutNumbersIsReadAsBefore", "hello world\nmore text\n",
                 LoadedTable::Kind::Table}),
    CaseName<TextCase>);

TEST(TextFile, WholeTableKeepsTheTextReadersResult) {
    // The text import's own account of a short file, for the window's messages.
    const std::string bytes = "1;a;1.00;1.000;1;1;1;0;0;0;0;\r\n2;b;\r\n";
    const LoadedTable loaded = LoadTableBytes(bytes);
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::Table);
    ArticleTable table;
    // The expected result is computed by the text importer from the same bytes and not written
    // out, so the test holds both ways of loading together, whatever the importer reports for the
    // second line, which stops after two fields.
    const FileResult direct = ImportArticleBytes(bytes, table);
    EXPECT_EQ(loaded.fileResult.end, direct.end);
    EXPECT_EQ(loaded.fileResult.row, direct.row);
    EXPECT_EQ(loaded.fileResult.fault, direct.fault);
    EXPECT_EQ(ProblemText("t.txt", loaded), FileProblemText("t.txt", direct));
    EXPECT_EQ(loaded.table.Cell(Column::Name, 1), "a");
}

// --- Cells as a spreadsheet user means them ----------------------------------------

struct CellCase {
    std::string name;
    SheetCell cell;
    Column column;
    std::string text;     // Windows-1251
    // Without the cell's place: in the refused fixtures above the same wording appears behind a
    // prefix such as B3.
    std::string problem;  // when refused
};

SheetCell Number(double value) {
    SheetCell cell;
    cell.kind = SheetCell::Kind::Number;
    cell.number = value;
    return cell;
}

SheetCell Text(const std::string &text) {
    SheetCell cell;
    cell.kind = SheetCell::Kind::Text;
    cell.text = text;
    return cell;
}

// For the kinds that the two helpers above do not make. For a truth value the number carries the
// state, so 1 is TRUE.
SheetCell Of(SheetCell::Kind kind, const std::string &text = {}, double number = 0) {
    SheetCell cell;
    cell.kind = kind;
    cell.text = text;
    cell.number = number;
    return cell;
}

class Cells : public testing::TestWithParam<CellCase> {};

TEST_P(Cells, AreTakenAsMeant) {
    const CellCase &c = GetParam();
    const CellTake take = TakeCell(c.cell, c.column);
    // Both results are compared in each case, so a refused cell must also give an empty text. An
    // empty cell gives neither text nor problem.
    EXPECT_EQ(take.problem, c.problem);
    EXPECT_EQ(take.text, c.text);
}

// 2.675 is stored as a double slightly below that value, so rounding the stored bits would give
// 2.67; the case asks for 2.68, going by the number as it reads in the sheet. Codes are trimmed
// while names keep their blanks, and a code with a fraction is refused, not rounded.
INSTANTIATE_TEST_SUITE_P(
    Table, Cells,
    testing::Values(
        CellCase{"WholeNumberCode", Number(1250), Column::Code, "1250", ""},
        CellCase{"FractionIsNoCode", Number(12.5), Column::Code, "",
                 "12.5 is not a whole number, not a code"},
        CellCase{"TextCodeTrimmedKeepsZeros", Text(" 007 "), Column::Code, "007", ""},
        CellCase{"PriceGetsTwoDecimals", Number(12.5), Column::Price, "12.50", ""},
        CellCase{"PriceRoundsHalfUp", Number(2.675), Column::Price, "2.68", ""},
        CellCase{"TinyNegativePriceIsZero", Number(-0.001), Column::Price, "0.00", ""},
        CellCase{"QuantityGetsThreeDecimals", Number(3), Column::Quantity, "3.000", ""},
        CellCase{"PriceTextWithDecimalComma", Text("12,5"), Column::Price, "12.50", ""},
        CellCase{"PriceTextWithThousandsSeparator", Text("1,234.50"), Column::Price, "",
                 "\"1,234.50\" is not a price; a price is a plain number (no currency, no "
                 "thousands separator)"},
        CellCase{"NumberAsName", Number(1250), Column::Name, "1250", ""},
        CellCase{"NameKeepsItsBlanks", Text(" Хлеб "), Column::Name, ToCp1251(" Хлеб "), ""},
        CellCase{"DepartmentNumber", Number(4), Column::Department, "4", ""},
        CellCase{"EmptyCell", SheetCell{}, Column::Price, "", ""},
        CellCase{"DateInAName", Of(SheetCell::Kind::Date), Column::Name, "", "a date, not a name"},
        CellCase{"TruthValueInAPrice", Of(SheetCell::Kind::Boolean, "", 1), Column::Price, "",
                 "a truth value (TRUE), not a price"},
        CellCase{"ErrorValueNamed", Of(SheetCell::Kind::Error, "#N/A"), Column::Quantity, "",
                 "an error value (#N/A), not a quantity"},
        CellCase{"LineBreakInAName", Text("a\nb"), Column::Name, "",
                 "holds a \";\" or a line break, which an article field cannot hold"},
        CellCase{"InvalidUtf8", Text("\xFF"), Column::Name, "", "is not valid UTF-8 text"}),
    CaseName<CellCase>);

}  // namespace
}  // namespace vedla
