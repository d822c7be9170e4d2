/*
 * Keeps the whole table in one vector, row after row, and turns a column and row into a position
 * there for both reading and writing. Until a non-empty text is stored the vector has no elements,
 * and reads are answered with a shared empty string. Headers and row numbers are ordinary cells,
 * stored through the same SetCell as the records.
 */
#include "table/ArticleTable.h"

#include <cassert>

#include "table/Cp1251.h"

namespace vedla {

// An empty text passes. The set carries its own length of 5, so its leading NUL is searched for as
// well.
bool CellTextAllowed(std::string_view cp1251) {
    return cp1251.find_first_of(kRefusedCellBytes) == std::string_view::npos;
}

// The cells are made at the first one that holds text: a table nobody filled costs
// next to nothing, as each till of a long tills file has tables it may never use.
ArticleTable::ArticleTable() = default;

std::size_t ArticleTable::Index(int col, int row) {
    assert(col >= 0 && col < kColumnCount && row >= 0 && row < kRowCount);
    // Column 3 of row 2 is 2 * 12 + 3 = 27; the last cell, column 11 of row 3000, is 36011.
    return static_cast<std::size_t>(row * kColumnCount + col);
}

const std::string &ArticleTable::Cell(int col, int row) const {
    // Static, because a reference is returned. A reference taken before the cells exist keeps
    // reading "" even after SetCell fills that cell.
    static const std::string kEmpty;
    const std::size_t index = Index(col, row);
    return cells_.empty() ? kEmpty : cells_[index];
}

void ArticleTable::SetCell(int col, int row, std::string text) {
    const std::size_t index = Index(col, row);
    if (cells_.empty()) {
        if (text.empty()) {
            return;
        }
        // Made at full size in one step, so later calls do not move the strings.
        cells_.resize(static_cast<std::size_t>(kRowCount * kColumnCount));
    }
    cells_[index] = std::move(text);
}

const char *ColumnWord(Column column) {
    switch (column) {
        case Column::RowNumber:
            return "row number";
        case Column::Code:
            return "code";
        case Column::Name:
            return "name";
        case Column::Price:
            return "price";
        case Column::Quantity:
            return "quantity";
        case Column::Department:
            return "department";
        case Column::Group:
            return "group";
        case Column::Tax:
            return "tax";
        case Column::Type:
            return "type";
        case Column::Unnamed:
            return "unnamed field";
        case Column::Aux1:
            return "aux 1";
        case Column::Aux2:
            return "aux 2";
    }
    return "cell";
}

const std::array<std::string, kColumnCount> &ArticleTable::Headers() {
    // The order must be that of Column, since WriteHeadersAndRowNumbers uses the position as the
    // column number.
    static const std::array<std::string, kColumnCount> headers = {
        ToCp1251("Ряд"),        ToCp1251("Код"),
        ToCp1251("Название"),   ToCp1251("Цена"),
        ToCp1251("Количество"), ToCp1251("Отдел"),
        ToCp1251("Группа"),     ToCp1251("Налог"),
        ToCp1251("Тип"),        "*",
        ToCp1251("Вспом1"),     ToCp1251("Вспом2"),
    };
    return headers;
}

void ArticleTable::WriteHeadersAndRowNumbers() {
    for (int col = 0; col < kColumnCount; ++col) {
        SetCell(col, 0, Headers()[static_cast<std::size_t>(col)]);
    }
    for (int row = 1; row <= kRecordCount; ++row) {
        SetCell(Column::RowNumber, row, std::to_string(row));
    }
}

}  // namespace vedla
