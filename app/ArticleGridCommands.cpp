#include "app/ArticleGridCommands.h"

#include <algorithm>
#include <utility>

#include "app/ArticleGrid.h"
#include "app/ArticleGridModel.h"

namespace vedla {

void CellsCommand::Apply(bool forward) {
    if (changes_.empty()) {
        return;
    }
    int col0 = changes_.front().col;
    int col1 = col0;
    int row0 = changes_.front().row;
    int row1 = row0;
    for (const CellChange &change : changes_) {
        grid_->table_.SetCell(change.col, change.row, forward ? change.after : change.before);
        col0 = std::min(col0, change.col);
        col1 = std::max(col1, change.col);
        row0 = std::min(row0, change.row);
        row1 = std::max(row1, change.row);
        // A step undone or done again shows what it changes, whatever the filter.
        grid_->RevealRow(change.row);
    }
    grid_->model_->CellsChanged(col0, row0, col1, row1);
    const QModelIndex first =
        grid_->model_->index(changes_.front().row - 1, ItemColumn(changes_.front().col));
    if (grid_->currentIndex() != first) {
        grid_->setCurrentIndex(first);
    }
    grid_->scrollTo(first);
}

void TableCommand::Swap() {
    std::swap(grid_->table_, other_);
    // The rows the filter was set with are those of the other table.
    grid_->SetRowFilter(ArticleGrid::RowFilter::None);
    grid_->model_->AllChanged();
}

}  // namespace vedla
