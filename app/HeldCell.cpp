/*
 * Gets the row's held text from HeldAfterWrite, cuts out the one column's field and returns it
 * only when it differs from the cell.
 */
#include "app/HeldCell.h"

#include <string_view>

#include "operations/HeldRecord.h"

namespace vedla {

std::optional<std::string> HeldDifference(const ArticleTable &table, int col, int row) {
    const std::string &cell = table.Cell(col, row);
    if (cell.empty()) {
        return std::nullopt;
    }
    const HeldRow held = HeldAfterWrite(table, row);
    // The status covers the whole row, so a refusal caused by another cell also yields nothing
    // here.
    if (held.built.status != BuiltRecord::Status::Ok) {
        return std::nullopt;
    }
    // The held text is eleven fields, each followed by ";"; no field holds a ";".
    std::string_view rest = held.held;
    // Each pass drops one field and its ";": for a column two after Code, two fields go and rest
    // starts at the third.
    for (int field = ColumnIndex(Column::Code); field < col; ++field) {
        const std::size_t end = rest.find(';');
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(end + 1);
    }
    const std::string_view field = rest.substr(0, rest.find(';'));
    if (field == cell) {
        return std::nullopt;
    }
    return std::string(field);
}

}  // namespace vedla
