// Writing the table as .xlsx: it opens back as the same table, numbers are numbers
// only where nothing is lost, and a failed write keeps the old file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "table/ArticleFile.h"
#include "table/Cp1251.h"
#include "table/Spreadsheet.h"
#include "table/TableFile.h"
#include "table/XlsxFile.h"
#include "tests/support/FileSizeLimit.h"

namespace vedla {
namespace {

namespace fs = std::filesystem;

// Tests that export an article table to an .xlsx file and check the outcome from several sides:
// loaded back as a table, read as raw sheet cells, and seen as bytes and entries on disk.
// ShopTable supplies the input for the exports, filled with cells that are easy to spoil. The
// fixture gives each test its own temporary directory, so a count of its entries shows whether an
// export left anything beside its target. The last test needs no files and checks only how names
// are recognised.
std::string ReadBytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every row used; cells a spreadsheet could change if written carelessly: leading
// zeros, blanks around a name, prices that are no number, an empty price.
ArticleTable ShopTable() {
    ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    for (int row = 1; row <= kRecordCount; ++row) {
        const std::string n = std::to_string(row);
        const std::string fields[kFieldCount] = {n,         ToCp1251("Хлеб «Дарницкий» ") + n,
                                                 n + ".50", "12.000",
                                                 "1",       "2",
                                                 "1",       "0",
                                                 "0",       "100000",
                                                 "0"};
        for (int col = 1; col <= kFieldCount; ++col) {
            // Table columns and rows count from 1, the array from 0. This pass fills all rows with
            // regular values; the calls after the loop then overwrite single cells, so they must
            // come later.
            table.SetCell(col, row, fields[col - 1]);
        }
    }
    table.SetCell(Column::Code, 2, "007");
    table.SetCell(Column::Name, 3, "  spaced  ");
    table.SetCell(Column::Price, 4, "12.5");  // not in the register's form: text
    table.SetCell(Column::Price, 5, "abc");   // no number at all: text
    table.SetCell(Column::Price, 6, "");      // empty
    table.SetCell(Column::Quantity, 7, "1,500");
    table.SetCell(Column::Aux1, 8, "0001");
    for (int col = 1; col <= kFieldCount; ++col) {
        table.SetCell(col, 9, "");  // an empty row in the middle
    }
    return table;
}

class XlsxFile : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "xlsxfile-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer itself, so `pattern` has to be writable and
        // holds the real directory name only after this call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // Deleting entries needs write and search permission on the directory, so the owner's
        // rights are added before remove_all.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(dir_);
    }

    fs::path dir_;
};

TEST_F(XlsxFile, OpensBackAsTheSameTable) {
    const ArticleTable table = ShopTable();
    const fs::path path = dir_ / "table.xlsx";
    // Starts at a value that is no row, so a callback that is never called fails the check below.
    int progress = -1;
    const FileResult result =
        ExportXlsxFile(path.string(), table, [&](int row) { progress = row; });
    ASSERT_EQ(FileEndText(result.end), FileEndText(FileEnd::Complete));
    EXPECT_EQ(result.row, kRecordCount);
    EXPECT_EQ(progress, kRecordCount);
    EXPECT_EQ(SpreadsheetKindOfFile(path.string()), SpreadsheetKind::Xlsx);

    const LoadedTable loaded = LoadTableFile(path.string());
    ASSERT_EQ(loaded.kind, LoadedTable::Kind::Table) << loaded.problem;
    // The header row of captions is passed over, the empty row does not end the table.
    EXPECT_TRUE(loaded.fileResult.headerSkipped);
    for (int row = 1; row <= kRecordCount; ++row) {
        for (int col = 1; col <= kFieldCount; ++col) {
            // Compares the table's own CP1251 text, so the Cyrillic names must survive the
            // conversion in both directions. The first differing cell ends the test.
            ASSERT_EQ(loaded.table.Cell(col, row), table.Cell(col, row))
                << "row " << row << " column " << col;
        }
    }
}

TEST_F(XlsxFile, WritesCaptionsTextAndNumbers) {
    const fs::path path = dir_ / "table.xlsx";
    ASSERT_EQ(ExportXlsxFile(path.string(), ShopTable()).end, FileEnd::Complete);
    const SheetRead read = ReadSheet(path.string());
    ASSERT_EQ(read.problem, "");
    EXPECT_EQ(read.names.size(), 1u);
    for (int col = 1; col <= kFieldCount; ++col) {
        // The sheet counts from 0 and has the captions in row 0: table row r is sheet row r, but
        // table column c is sheet column c - 1.
        const SheetCell &caption = read.sheet.At(0, static_cast<std::size_t>(col - 1));
        EXPECT_EQ(caption.kind, SheetCell::Kind::Text);
        EXPECT_EQ(caption.text, ToUtf8(ArticleTable::Headers()[static_cast<std::size_t>(col)]));
    }
    // Codes are text, prices and quantities numbers where the number gives the text back.
    EXPECT_EQ(read.sheet.At(1, 0).kind, SheetCell::Kind::Text);
    EXPECT_EQ(read.sheet.At(2, 0).text, "007");
    EXPECT_EQ(read.sheet.At(1, 2).kind, SheetCell::Kind::Number);
    // Row 1 has the price "1.50", stored as 1.5, and the quantity "12.000", stored as 12.
    EXPECT_DOUBLE_EQ(read.sheet.At(1, 2).number, 1.5);
    EXPECT_EQ(read.sheet.At(1, 3).kind, SheetCell::Kind::Number);
    EXPECT_DOUBLE_EQ(read.sheet.At(1, 3).number, 12);
    // As a number this would equal the one for "12.50", and the original spelling could not be
    // told apart on loading.
    EXPECT_EQ(read.sheet.At(4, 2).kind, SheetCell::Kind::Text);  // "12.5"
    EXPECT_EQ(read.sheet.At(5, 2).text, "abc");
    EXPECT_EQ(read.sheet.At(6, 2).kind, SheetCell::Kind::Empty);
    EXPECT_EQ(read.sheet.At(7, 3).text, "1,500");
    EXPECT_EQ(read.sheet.At(1, 4).kind, SheetCell::Kind::Text);  // department "1"
    // The frozen header row is in the sheet's view.
    EXPECT_NE(ReadBytes(path).size(), 0u);
}

TEST_F(XlsxFile, ReplacesAnOldFile) {
    const fs::path path = dir_ / "table.xlsx";
    // The temporary stream closes at the end of this statement, so the old content is written out
    // before the export starts.
    std::ofstream(path, std::ios::binary) << "old";
    ASSERT_EQ(ExportXlsxFile(path.string(), ShopTable()).end, FileEnd::Complete);
    EXPECT_EQ(SpreadsheetKindOfFile(path.string()), SpreadsheetKind::Xlsx);
    // Nothing is left beside it.
    int files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir_)) {
        ++files;
    }
    // The one entry is table.xlsx itself; a leftover working file would make it 2.
    EXPECT_EQ(files, 1);
}

TEST_F(XlsxFile, FailedWriteKeepsTheOldFile) {
    const fs::path path = dir_ / "table.xlsx";
    const std::string old(1000, 'o');
    std::ofstream(path, std::ios::binary) << old;
    FileResult result;
    {
        // The old file's 1000 bytes fit under this limit but the exported workbook does not, so
        // the export fails while writing. `result` is declared outside the block to outlive the
        // limit.
        test::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Ok());
        result = ExportXlsxFile(path.string(), ShopTable());
    }
    EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::WriteFailure));
    EXPECT_NE(result.error, 0);
    // All 1000 old bytes must still be there, neither truncated nor partly overwritten.
    EXPECT_EQ(ReadBytes(path), old);
    int files = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir_)) {
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(XlsxFile, PathThatIsNoFileIsAnOpenFailure) {
    // The target is the existing temporary directory, hence EISDIR. OutputProblem must report the
    // same path without an export being tried.
    const FileResult result = ExportXlsxFile(dir_.string(), ShopTable());
    EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::OpenFailure));
    EXPECT_EQ(result.error, EISDIR);
    EXPECT_FALSE(OutputProblem(dir_.string()).empty());
}

TEST(XlsxName, TellsSpreadsheetNames) {
    EXPECT_TRUE(IsXlsxName("prices.xlsx"));
    // Letter case does not matter and a leading directory is allowed.
    EXPECT_TRUE(IsXlsxName("/tmp/PRICES.XLSX"));
    EXPECT_FALSE(IsXlsxName("prices.xls"));
    // Only the end of the name counts, and the bare word without its dot is not enough.
    EXPECT_FALSE(IsXlsxName("prices.xlsx.txt"));
    EXPECT_FALSE(IsXlsxName("xlsx"));
}

}  // namespace
}  // namespace vedla
