#include "table/Spreadsheet.h"

namespace vedla {

namespace {

const char *const kNotBuilt = "spreadsheets are not read yet";

}  // namespace

SpreadsheetKind SpreadsheetKindOfBytes(std::string_view) {
    return SpreadsheetKind::None;
}

SpreadsheetKind SpreadsheetKindOfFile(const std::string &) {
    return SpreadsheetKind::None;
}

bool LooksEncrypted(std::string_view) {
    return false;
}

std::string CellName(int row, int column) {
    std::string letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return letters + std::to_string(row + 1);
}

const SheetCell &Sheet::At(std::size_t row, std::size_t column) const {
    static const SheetCell empty;
    if (row >= rows.size() || column >= rows[row].size()) {
        return empty;
    }
    return rows[row][column];
}

SheetRead ReadSheetNames(const std::string &) {
    return {kNotBuilt, {}, {}};
}

SheetRead ReadSheetNamesBytes(std::string_view) {
    return {kNotBuilt, {}, {}};
}

SheetRead ReadSheet(const std::string &, const std::string &) {
    return {kNotBuilt, {}, {}};
}

SheetRead ReadSheetBytes(std::string_view, const std::string &) {
    return {kNotBuilt, {}, {}};
}

}  // namespace vedla
