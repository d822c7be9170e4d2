// The grid's clipboard: the selected block copied as tab-separated text, and such a
// block pasted from the current cell on, each cell checked as a typed one.
#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/ArticleGrid.h"
#include "app/ArticleGridCommands.h"
#include "app/ArticleGridModel.h"

namespace vedla {
namespace {

// Splits a tab-separated block into rows of cells: lines end with "\n" or "\r\n",
// and a final line end ends the last row rather than starting an empty one.
std::vector<QStringList> SplitBlock(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    std::vector<QStringList> rows;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        rows.push_back(line.split(QLatin1Char('\t')));
    }
    return rows;
}

// A cell's text as a message quotes it: short, in «».
QString Quoted(const QString &text) {
    constexpr int kQuoted = 30;
    return QStringLiteral("«") +
           (text.size() > kQuoted ? text.left(kQuoted) + QChar(0x2026) : text) +
           QStringLiteral("»");
}

// What a block pasted at a cell does: the cells it changes, those it refuses and
// those past the table's edge, and the last row and column it reaches.
struct PastedBlock {
    static constexpr int kNamed = 10;  // refused cells named one by one; the rest are counted
    std::vector<CellChange> changes;
    QStringList refused;
    int unnamed = 0;
    int cutOff = 0;
    int lastRow = 0;
    int lastColumn = 0;

    // One cell of the block at item row `row` and item column `column`.
    void Take(const ArticleTable &table, int row, int column, const QString &cell) {
        if (row >= kRecordCount || column >= kItemColumns) {
            ++cutOff;
            return;
        }
        lastRow = std::max(lastRow, row);
        lastColumn = std::max(lastColumn, column);
        const int col = TableColumn(column);
        if (cell == ToDisplay(table.Cell(col, row + 1))) {
            return;
        }
        auto cp1251 = ToCellText(cell);
        if (!cp1251) {
            Refuse(row, col, cell);
            return;
        }
        changes.push_back({col, row + 1, table.Cell(col, row + 1), std::move(*cp1251)});
    }

    void Refuse(int row, int col, const QString &cell) {
        if (refused.size() < kNamed) {
            refused.push_back(
                QStringLiteral("ряд %1, %2: %3").arg(row + 1).arg(ColumnTitle(col), Quoted(cell)));
        } else {
            ++unnamed;
        }
    }

    // What was not pasted, in the operator's words; empty when everything was.
    QString Message() const {
        QString message;
        if (!refused.isEmpty()) {
            message = QStringLiteral("Не вставлено: ") + refused.join(QStringLiteral("; "));
            if (unnamed > 0) {
                message += QStringLiteral("; и ещё ячеек: %1").arg(unnamed);
            }
        }
        if (cutOff > 0) {
            message += (message.isEmpty() ? QStringLiteral("Не вставлено") : QString()) +
                       QStringLiteral("; за краем таблицы ячеек: %1").arg(cutOff);
        }
        return message;
    }
};

}  // namespace

QString ArticleGrid::SelectionText() const {
    QModelIndexList cells = selectionModel()->selectedIndexes();
    if (cells.isEmpty() && currentIndex().isValid()) {
        cells.push_back(currentIndex());
    }
    if (cells.isEmpty()) {
        return {};
    }
    int top = cells.front().row();
    int bottom = top;
    int left = cells.front().column();
    int right = left;
    for (const QModelIndex &cell : cells) {
        top = std::min(top, cell.row());
        bottom = std::max(bottom, cell.row());
        left = std::min(left, cell.column());
        right = std::max(right, cell.column());
    }
    QStringList lines;
    for (int row = top; row <= bottom; ++row) {
        QStringList line;
        for (int column = left; column <= right; ++column) {
            line.push_back(ToDisplay(table_.Cell(TableColumn(column), row + 1)));
        }
        lines.push_back(line.join(QLatin1Char('\t')));
    }
    return lines.join(QLatin1Char('\n'));
}

void ArticleGrid::CopySelection() {
    QGuiApplication::clipboard()->setText(SelectionText());
}

QString ArticleGrid::PasteText(const QString &text) {
    const QModelIndex start = currentIndex();
    if (!editing_ || !start.isValid() || text.isEmpty()) {
        return {};
    }
    PastedBlock block;
    block.lastRow = start.row();
    block.lastColumn = start.column();
    const std::vector<QStringList> rows = SplitBlock(text);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c) {
            block.Take(table_, start.row() + static_cast<int>(r), start.column() + c, rows[r][c]);
        }
    }
    if (!block.changes.empty()) {
        undoStack_.push(
            new CellsCommand(this, std::move(block.changes), QStringLiteral("Вставка")));
    }
    setCurrentIndex(start);
    selectionModel()->select(QItemSelection(start, model_->index(block.lastRow, block.lastColumn)),
                             QItemSelectionModel::ClearAndSelect);
    const QString message = block.Message();
    if (!message.isEmpty()) {
        emit PasteRefused(message);
    }
    return message;
}

void ArticleGrid::PasteClipboard() {
    PasteText(QGuiApplication::clipboard()->text());
}

}  // namespace vedla
