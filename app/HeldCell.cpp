#include "app/HeldCell.h"

#include <utility>

#include "operations/HeldRecord.h"

namespace vedla {

std::optional<std::string> HeldDifference(const ArticleTable &table, int col, int row) {
    if (table.Cell(col, row).empty()) {
        return std::nullopt;
    }
    for (HeldCell &cell : HeldCellsOfRow(table, row)) {
        if (cell.column == col) {
            return std::move(cell.held);
        }
    }
    return std::nullopt;
}

}  // namespace vedla
