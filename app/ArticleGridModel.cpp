/*
 * Serves the grid's table to the view and turns a committed edit into an undo step. Item row r is
 * table row r + 1, because table row 0 holds the column titles; TableColumn and ItemColumn convert
 * the columns. Nothing here writes a cell: setData pushes a CellsCommand, which changes the table
 * and calls back CellsChanged to refresh the view.
 */
#include "app/ArticleGridModel.h"

#include "app/ArticleGrid.h"
#include "app/ArticleGridCommands.h"
#include "app/HeldCell.h"
#include "table/Cp1251.h"

namespace vedla {

QString ToDisplay(const std::string &cp1251) {
    return QString::fromStdString(ToUtf8(cp1251));
}

QString ToShownCell(const std::string &cp1251) {
    // The size is in bytes, and Windows-1251 has one byte per character, so cutting before the
    // conversion to UTF-8 cannot split a character.
    if (cp1251.size() <= ArticleGrid::kShownCharacters) {
        return ToDisplay(cp1251);
    }
    return ToDisplay(cp1251.substr(0, ArticleGrid::kShownCharacters)) + QChar(0x2026);
}

// The one gate for text entering a cell, used by the editor's validator, setData and paste. It
// gives nothing if a character has no Windows-1251 form or CellTextAllowed refuses the result.
std::optional<std::string> ToCellText(const QString &text) {
    auto cp1251 = TryToCp1251(text.toStdString());
    if (!cp1251 || !CellTextAllowed(*cp1251)) {
        return std::nullopt;
    }
    return cp1251;
}

QString ColumnTitle(int col) {
    return ToDisplay(ArticleTable::Headers()[static_cast<std::size_t>(col)]);
}

ArticleTableModel::ArticleTableModel(ArticleGrid *grid) : QAbstractTableModel(grid), grid_(grid) {}

QVariant ArticleTableModel::data(const QModelIndex &index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid)) {
        return {};
    }
    if (role == Qt::ToolTipRole || role == ArticleGrid::kHeldOtherwiseRole) {
        return HeldData(index, role);
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return {};
    }
    const std::string &cell = grid_->table_.Cell(TableColumn(index.column()), index.row() + 1);
    // Only the display text is shortened; the editor and the unchanged-text check in setData need
    // the whole cell.
    return role == Qt::DisplayRole ? ToShownCell(cell) : ToDisplay(cell);
}

QVariant ArticleTableModel::HeldData(const QModelIndex &index, int role) const {
    // One comparison serves both roles: the delegate's mark gets a plain yes or no, the tooltip
    // gets the differing text, or an invalid value and so no tooltip when there is no difference.
    const auto held = HeldDifference(grid_->table_, TableColumn(index.column()), index.row() + 1);
    if (role == ArticleGrid::kHeldOtherwiseRole) {
        return held.has_value();
    }
    return held ? QStringLiteral("В ЭККА будет записано: «%1»").arg(ToDisplay(*held)) : QVariant();
}

QVariant ArticleTableModel::MarkedRowHeader(int section, int role) const {
    switch (role) {
        case Qt::DisplayRole:
            return QLatin1Char('*') + ToDisplay(grid_->table_.Cell(Column::RowNumber, section + 1));
        case Qt::ToolTipRole:
            return QStringLiteral("Изменено: в ЭККА записано иначе");
        case Qt::FontRole: {
            QFont font = grid_->font();
            font.setBold(true);
            return font;
        }
        default:
            // An invalid value sends headerData on to its ordinary answer for this role.
            return {};
    }
}

QVariant ArticleTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical && section >= 0 && grid_->RowMarked(section + 1)) {
        if (QVariant marked = MarkedRowHeader(section, role); marked.isValid()) {
            return marked;
        }
    }
    if (role != Qt::DisplayRole || section < 0) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        // Titles come from table row 0, so a changed title shows as soon as the header is told to
        // refresh.
        return section < kItemColumns ? ToDisplay(grid_->table_.Cell(TableColumn(section), 0))
                                      : QVariant();
    }
    return section < kRecordCount ? ToDisplay(grid_->table_.Cell(Column::RowNumber, section + 1))
                                  : QVariant();
}

Qt::ItemFlags ArticleTableModel::flags(const QModelIndex &index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    // Outside editing the cells stay enabled and selectable, so a block can still be copied.
    if (grid_->editing_) {
        f |= Qt::ItemIsEditable;
    }
    return f;
}

bool ArticleTableModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || role != Qt::EditRole ||
        !grid_->editing_) {
        return false;
    }
    const int col = TableColumn(index.column());
    const int row = index.row() + 1;
    const QString text = value.toString();
    // An unchanged text keeps its bytes, even bytes that have no character.
    if (text == ToDisplay(grid_->table_.Cell(col, row))) {
        // Reports success without pushing a step, so opening and closing an editor leaves the undo
        // history alone.
        return true;
    }
    auto cp1251 = ToCellText(text);
    if (!cp1251) {
        return false;
    }
    // QUndoStack::push runs redo at once, so the table is already changed and the view notified
    // when it returns. The old text has to be read before that, as the step's way back.
    grid_->undoStack_.push(
        new CellsCommand(grid_, {{col, row, grid_->table_.Cell(col, row), std::move(*cp1251)}},
                         QStringLiteral("Правка")));
    return true;
}

// Takes table coordinates and picks the signal for the part of the view that shows the cell: row 0
// is the horizontal header, the row-number column the vertical one, and their crossing the corner.
// A row number changed in table row 5 refreshes vertical section 4.
void ArticleTableModel::CellChanged(int col, int row) {
    if (row == 0 && col == kRowNumberColumn) {
        UpdateCorner();
    } else if (row == 0) {
        emit headerDataChanged(Qt::Horizontal, ItemColumn(col), ItemColumn(col));
    } else if (col == kRowNumberColumn) {
        emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
    } else {
        const QModelIndex i = index(row - 1, ItemColumn(col));
        emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
    }
}

// The arguments are table coordinates of data cells, so row0 must be at least 1. The rectangle may
// include unchanged cells: changes in rows 3 and 7 refresh item rows 2 to 6.
void ArticleTableModel::CellsChanged(int col0, int row0, int col1, int row1) {
    emit dataChanged(index(row0 - 1, ItemColumn(col0)), index(row1 - 1, ItemColumn(col1)),
                     {Qt::DisplayRole, Qt::EditRole});
}

// The row and column counts are constant, so a swapped table needs only change signals; a model
// reset would also drop the view's selection and current cell.
void ArticleTableModel::AllChanged() {
    emit headerDataChanged(Qt::Horizontal, 0, kItemColumns - 1);
    emit headerDataChanged(Qt::Vertical, 0, kRecordCount - 1);
    emit dataChanged(index(0, 0), index(kRecordCount - 1, kItemColumns - 1),
                     {Qt::DisplayRole, Qt::EditRole});
    UpdateCorner();
}

void ArticleTableModel::UpdateCorner() {
    // The corner belongs to neither header, so no model signal repaints it.
    if (grid_->corner_ != nullptr) {
        grid_->corner_->update();
    }
}

}  // namespace vedla
