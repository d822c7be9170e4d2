// One loader for every table file the operator opens: an article text file (.txt,
// .csv) or a spreadsheet (.xlsx, .ods, told by content). It says what the file is:
//
// - the whole table in the register's layout: the eleven columns in the table's
//   order, without a header or under a header naming them, up to 3000 rows, each
//   row the record of its place (LoadedTable::Kind::Table);
// - a price list: a header row names the columns, any of the eleven in any order,
//   the code among them; each row below it is an article keyed by its code (PriceList);
// - refused, with one problem text that names the cell or the line;
// - a header whose headings the heading table does not all know: the headings come
//   back, and loading again with a ColumnMap makes a price list of it.
//
// Cells are taken as a spreadsheet user means them: a code stored as a number gives
// "1250" (not "1250.0"), a text code keeps its leading zeros and loses the blanks
// around it, a price 12.5 gives "12.50", a quantity 3 gives "3.000"; a formula gives
// its stored result. A date, an error value, a truth value or a formula without a
// result in a column of numbers is refused naming the cell ("C17: a date, not a
// price"), and so is a price or quantity text that is no plain number (a currency
// sign, a thousands separator: "1 234,50 грн"). Text cells are converted from UTF-8
// to Windows-1251; a character that Windows-1251 lacks, a ";" or a line break is
// refused naming the cell. Empty rows of a price list, and empty rows before a
// table, are passed over; within a table an empty row is an empty record.
//
// Nothing here talks to the operator or keeps settings: the front ends ask, show and
// remember (a ColumnMap under HeaderKey).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/Spreadsheet.h"

namespace vedla {

// What kind of file the loader read.
enum class TableFileFormat {
    Text,  // an article text file or a CSV (";" or ",")
    Xlsx,
    Ods,
};

// One article of a price list.
struct PriceRow {
    // Where the row stands in the file, for messages: the line of a text file, the
    // row of a sheet (1 = the sheet's first row), as the operator sees it.
    int place = 0;
    // The cells the list has for this article, Windows-1251, by column index
    // (1..11); a column the list does not have, or whose cell is empty in this row,
    // holds nothing (the merge leaves it as it is). cells[Code] is set whenever the
    // row has a code; a row without one is kept, and the merge refuses it.
    std::optional<std::string> cells[kColumnCount];

    const std::optional<std::string> &Cell(Column column) const {
        return cells[ColumnIndex(column)];
    }
};

// The rows of a price list, in the file's order.
struct PriceList {
    // The columns the list has, in the file's order; Column::Code always among them.
    std::vector<Column> columns;
    std::vector<PriceRow> rows;
};

// A choice of columns for a header the heading table does not know, as the operator
// made it. A heading is looked up by its place first (`byIndex`, 0 = the first
// column of the header row), then by its text (`byHeading`, compared as
// NormalizeHeading compares), then in the heading table. Column::RowNumber as the
// target means "not used". The code column must be chosen.
struct ColumnMap {
    std::map<int, Column> byIndex;
    std::map<std::string, Column> byHeading;

    bool Empty() const { return byIndex.empty() && byHeading.empty(); }
};

// A stable key of a header row, for remembering a ColumnMap: the normalized headings
// joined by "\x1F" (UTF-8). Equal for two files whose headings are equal as the
// heading table compares them.
std::string HeaderKey(const std::vector<std::string> &headings);

struct LoadOptions {
    // The sheet to read (UTF-8); empty: the first. Text files have no sheets.
    std::string sheet;
    // The choice of columns for a header the heading table does not know.
    ColumnMap columns;
    // Called with each row of a whole table read into the table (1..3000), after 0
    // once the file is open, as the text import does.
    RowDone rowDone;
};

struct LoadedTable {
    enum class Kind {
        Table,      // `table` holds the whole table (with `fileResult`)
        PriceList,  // `list` holds the price list
        Refused,    // `problem` says why, naming the cell or line
        Headings,   // `headings` (with `guess`) await a column choice
    };
    Kind kind = Kind::Refused;
    TableFileFormat format = TableFileFormat::Text;

    // Table: columns 1..11 of rows 1..3000 (the header row and the row numbers are
    // not written). A text file keeps the text reader's FileResult as it is, so that
    // an early end or a format error is told as for any article file, and `table`
    // holds what was read up to it. A spreadsheet reports Complete, or EarlyEnd with
    // `row` the first row it lacked and `line` the sheet row after its last one.
    ArticleTable table;
    FileResult fileResult;

    PriceList list;

    // Refused: why, in English, naming the cell ("B17: a date, not a price") or the
    // line ("line 4: ..."), without the file's path (ProblemText adds it). A text file
    // refused by the text reader gives FileProblemText's words here too.
    std::string problem;

    // PriceList and Headings: the header row's headings, UTF-8, in the file's order,
    // an empty string for an empty heading cell; and for each the column the heading
    // table (or the ColumnMap) gives it, Column::RowNumber for none.
    std::vector<std::string> headings;
    std::vector<Column> guess;

    // Spreadsheets: the sheet read and the names of all sheets, UTF-8.
    std::string sheet;
    std::vector<std::string> sheets;
};

// The operator's message about a loaded file, in English, led by `path`:
// Refused: "PATH: " and `problem`. Table from a text file: FileProblemText of its
// `fileResult`; from a spreadsheet: that rows are missing (EarlyEnd), or the end's
// short text. Headings: that the header names no column of the table.
std::string ProblemText(const std::string &path, const LoadedTable &loaded);

// Loads the file at `path` (a file-system path in the system's encoding). What the
// file is, is told by its content: a ZIP archive that is a workbook is read as a
// spreadsheet, an encrypted workbook is refused ("password-protected"), anything
// else is read as an article text file. A file that cannot be opened is Refused with
// the system's reason (and, for a text file, `fileResult` an OpenFailure).
LoadedTable LoadTableFile(const std::string &path, const LoadOptions &options = {});

// The same from a whole file in memory.
LoadedTable LoadTableBytes(std::string_view bytes, const LoadOptions &options = {});

// The text of a spreadsheet cell for `column` of the table, Windows-1251, or why it
// cannot be taken (`problem`, such as "a date, not a price", without the cell's name).
// Empty cells give an empty text.
struct CellTake {
    std::string text;
    std::string problem;
};
CellTake TakeCell(const SheetCell &cell, Column column);

}  // namespace vedla
