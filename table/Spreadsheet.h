// Spreadsheet files: Office Open XML workbooks (.xlsx) and OpenDocument spreadsheets
// (.ods), read through liborcus. This layer reads a sheet's cells as they are stored,
// with their kinds; what a cell means for a column of the table is decided by the
// loader (TableFile.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vedla {

enum class SpreadsheetKind {
    None,  // not a spreadsheet that the program reads (a text file, anything else)
    Xlsx,  // a ZIP archive holding xl/workbook.xml
    Ods,   // a ZIP archive whose "mimetype" member names an OpenDocument spreadsheet
};

// The kind of a file from its bytes, by content only (the name is not looked at):
// a ZIP archive ("PK\3\4") whose members say what it is. `bytes` is the whole file.
// An encrypted workbook (a Compound File, "\xD0\xCF\x11\xE0") is no ZIP archive:
// None, and SpreadsheetProblem says why.
SpreadsheetKind SpreadsheetKindOfBytes(std::string_view bytes);

// The kind of the file at `path`; None when it cannot be read.
SpreadsheetKind SpreadsheetKindOfFile(const std::string &path);

// True when `bytes` start as a password-protected (encrypted) Office workbook does:
// a Compound File that no ZIP reader opens.
bool LooksEncrypted(std::string_view bytes);

// A1-style name of a cell: `row` and `column` from 0, "A1" for 0, 0; "AA10" for 9, 26.
std::string CellName(int row, int column);

// One cell as the file stores it.
struct SheetCell {
    enum class Kind {
        Empty,    // no cell, or a cell without content
        Text,     // `text`: UTF-8 as stored
        Number,   // `number`
        Boolean,  // `number`: 0 or 1
        Date,     // a date or time (a date-valued cell, or a number in a date format)
        Error,    // an error value; `text` holds it ("#N/A", "#DIV/0!") when known
        NoValue,  // a formula without a stored result
    };
    Kind kind = Kind::Empty;
    std::string text;
    double number = 0;
};

// A range of merged cells, rows and columns from 0, both ends within it.
struct MergedRange {
    int firstRow = 0;
    int firstColumn = 0;
    int lastRow = 0;
    int lastColumn = 0;
};

// The cells of one sheet, rows and columns from 0. Only rows up to the last that
// holds a cell are kept; a row keeps cells up to its last one.
struct Sheet {
    std::string name;  // UTF-8
    std::vector<std::vector<SheetCell>> rows;
    std::vector<MergedRange> merged;

    // The cell at `row`, `column` (Empty past the stored ones).
    const SheetCell &At(std::size_t row, std::size_t column) const;
};

// The outcome of reading a sheet, or the names of a workbook's sheets.
struct SheetRead {
    // Empty when the read succeeded; else why not, in English, such as "not a
    // spreadsheet", "password-protected", "no sheet named \"Цены\"", "damaged: ...".
    std::string problem;
    Sheet sheet;                     // ReadSheet*: the sheet read
    std::vector<std::string> names;  // every sheet's name in the workbook's order, UTF-8
};

// The names of the workbook's sheets, in order (`names`).
SheetRead ReadSheetNames(const std::string &path);
SheetRead ReadSheetNamesBytes(std::string_view bytes);

// Reads the sheet named `sheetName` (UTF-8, exactly as the workbook spells it), or
// the first sheet when `sheetName` is empty. `names` is filled as well. A file that
// cannot be opened names the system's reason ("cannot open: No such file or
// directory").
SheetRead ReadSheet(const std::string &path, const std::string &sheetName = {});
SheetRead ReadSheetBytes(std::string_view bytes, const std::string &sheetName = {});

}  // namespace vedla
