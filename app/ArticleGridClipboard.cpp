// The grid's clipboard: the selected block copied as tab-separated text, and such a
// block pasted from the current cell on, each cell checked as a typed one.
#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/ArticleGrid.h"
#include "app/ArticleGridCommands.h"
#include "app/ArticleGridModel.h"

namespace vedla {
namespace {

// A cell of a copied block: a text that holds a tab, a line break or a quote goes in
// quotes, each of its quotes doubled, as spreadsheets put it on the clipboard.
QString ClipboardField(const QString &text) {
    if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('"'))) {
        return text;
    }
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Reads a block pasted from a spreadsheet or the grid, field by field.
class BlockReader {
  public:
    explicit BlockReader(const QString &text) : text_(text) {}

    // Splits the block into rows of cells: fields end with a tab, rows with "\n" or
    // "\r\n", and a final line end ends the last row rather than starting an empty
    // one. A field that starts with a quote and whose closing quote ends it is quoted:
    // it may hold tabs, line breaks and doubled quotes, and loses its quotes. Any
    // other field is taken as it stands, quotes and all.
    std::vector<QStringList> Rows() {
        std::vector<QStringList> rows;
        QStringList row;
        while (true) {
            row.push_back(Field());
            if (at_ >= text_.size()) {
                rows.push_back(row);
                return rows;
            }
            if (text_[at_] == QLatin1Char('\t')) {
                ++at_;
                continue;
            }
            at_ += LineEndAt(at_);
            rows.push_back(row);
            row.clear();
            if (at_ >= text_.size()) {
                return rows;
            }
        }
    }

  private:
    // The length of the line end at `i` ("\n" or "\r\n"), or 0.
    qsizetype LineEndAt(qsizetype i) const {
        if (i < text_.size() && text_[i] == QLatin1Char('\n')) {
            return 1;
        }
        if (i + 1 < text_.size() && text_[i] == QLatin1Char('\r') &&
            text_[i + 1] == QLatin1Char('\n')) {
            return 2;
        }
        return 0;
    }

    bool FieldEndsAt(qsizetype i) const {
        return i >= text_.size() || text_[i] == QLatin1Char('\t') || LineEndAt(i) > 0;
    }

    QString Field() {
        if (at_ < text_.size() && text_[at_] == QLatin1Char('"')) {
            if (auto quoted = QuotedField()) {
                return *quoted;
            }
        }
        const qsizetype start = at_;
        while (!FieldEndsAt(at_)) {
            ++at_;
        }
        return text_.mid(start, at_ - start);
    }

    // The quoted field at at_, moving past it; nothing (and at_ unmoved) when the
    // field is not one: no closing quote, or text after it.
    std::optional<QString> QuotedField() {
        QString field;
        for (qsizetype i = at_ + 1; i < text_.size(); ++i) {
            if (text_[i] != QLatin1Char('"')) {
                field += text_[i];
            } else if (i + 1 < text_.size() && text_[i + 1] == QLatin1Char('"')) {
                field += QLatin1Char('"');
                ++i;
            } else if (FieldEndsAt(i + 1)) {
                at_ = i + 1;
                return field;
            } else {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    const QString &text_;
    qsizetype at_ = 0;
};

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
        if (isRowHidden(row)) {
            continue;  // a filter's hidden row is not copied
        }
        QStringList line;
        for (int column = left; column <= right; ++column) {
            line.push_back(ClipboardField(ToDisplay(table_.Cell(TableColumn(column), row + 1))));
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
    const std::vector<QStringList> rows = BlockReader(text).Rows();
    // The block's rows fill the rows shown: a filter's hidden rows are passed over.
    int row = start.row();
    for (const QStringList &cells : rows) {
        for (int c = 0; c < cells.size(); ++c) {
            block.Take(table_, row, start.column() + c, cells[c]);
        }
        row = row < kRecordCount ? ShownRowFrom(row + 1, 0) : row;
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
