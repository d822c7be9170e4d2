#include "app/HeldCell.h"

#include <string_view>

#include "operations/HeldRecord.h"
#include "table/RecordText.h"

namespace vedla {

std::optional<std::string> HeldDifference(const ArticleTable &table, int col, int row) {
    const std::string &cell = table.Cell(col, row);
    if (cell.empty()) {
        return std::nullopt;
    }
    const HeldRow held = HeldAfterWrite(table, row);
    if (held.built.status != BuiltRecord::Status::Ok) {
        return std::nullopt;
    }
    // The held text is eleven fields, each followed by ";"; no field holds a ";".
    const std::optional<std::string_view> field =
        RecordField(held.held, col - ColumnIndex(Column::Code));
    if (!field || *field == cell) {
        return std::nullopt;
    }
    return std::string(*field);
}

}  // namespace vedla
