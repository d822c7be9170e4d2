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
#include <vector>

namespace vedla {

inline constexpr int kRecordCount = 3000;             // records 1..3000
inline constexpr int kRowCount = kRecordCount + 1;    // plus the header row
inline constexpr int kColumnCount = 12;               // row number + 11 fields
inline constexpr int kFieldCount = kColumnCount - 1;  // fields 1..11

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

    // Writes the header row and the row numbers 1..3000 into column 0.
    void WriteHeadersAndRowNumbers();

    // The header texts of row 0, Windows-1251.
    static const std::array<std::string, kColumnCount> &Headers();

  private:
    static std::size_t Index(int col, int row);
    std::vector<std::string> cells_;
};

}  // namespace vedla
