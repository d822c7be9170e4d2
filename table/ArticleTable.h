// The article table: the one store of the cash register's 3000 article records.
//
// 3001 rows x 12 columns of Windows-1251 text. Row 0 holds the column headers,
// column 0 the row numbers; row n (1..3000) is record n of the cash register and
// its columns 1..11 are the record's eleven fields. Every cell is a byte string
// of any length; the table itself checks nothing. What may enter a cell is decided
// where the text comes in (CellTextAllowed).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vedla {

// The columns by their role, with their headers. Column 0 holds the row numbers;
// columns 1..11 are the record's eleven fields in the order of its RecordText.
enum class Column : int {
    RowNumber,   // "Ряд"
    Code,        // "Код": the article code, a number
    Name,        // "Название": the first kNameLength characters reach the register
    Price,       // "Цена": two decimals
    Quantity,    // "Количество": three decimals
    Department,  // "Отдел"
    Group,       // "Группа"
    Tax,         // "Налог"
    Type,        // "Тип"
    Unnamed,     // "*": always "0" as read back from the register
    Aux1,        // "Вспом1"
    Aux2,        // "Вспом2"
};

// A column's number in the table, and the column of a number 0..11.
constexpr int ColumnIndex(Column column) {
    return static_cast<int>(column);
}
constexpr Column ColumnAt(int index) {
    return static_cast<Column>(index);
}

inline constexpr int kRecordCount = 3000;                           // records 1..3000
inline constexpr int kRowCount = kRecordCount + 1;                  // plus the header row
inline constexpr int kColumnCount = ColumnIndex(Column::Aux2) + 1;  // row number + 11 fields
inline constexpr int kFieldCount = kColumnCount - ColumnIndex(Column::Code);  // fields 1..11

// The column's name in English, for messages and JSON: "code", "price", "aux 1".
const char *ColumnWord(Column column);

// Bytes that no cell takes from the operator, a file or the cash register: NUL cuts
// a record's text short, ";" separates fields, CR and LF end a line and 0x1A ends a
// text file's data.
inline constexpr std::string_view kRefusedCellBytes{"\0;\r\n\x1A", 5};

// True when `cp1251` holds none of kRefusedCellBytes.
bool CellTextAllowed(std::string_view cp1251);

class ArticleTable {
  public:
    ArticleTable();

    // Cell access; col 0..11, row 0..3000. Out-of-range access is a programming error.
    const std::string &Cell(int col, int row) const;
    void SetCell(int col, int row, std::string text);
    const std::string &Cell(Column col, int row) const { return Cell(ColumnIndex(col), row); }
    void SetCell(Column col, int row, std::string text) {
        SetCell(ColumnIndex(col), row, std::move(text));
    }

    // Writes the header row and the row numbers 1..3000 into column 0.
    void WriteHeadersAndRowNumbers();

    // The header texts of row 0, Windows-1251.
    static const std::array<std::string, kColumnCount> &Headers();

  private:
    static std::size_t Index(int col, int row);
    std::vector<std::string> cells_;
};

}  // namespace vedla
