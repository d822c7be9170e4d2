// The article grid's model and the conversions between a cell's Windows-1251 text in
// the store and the Unicode text on the screen.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <optional>
#include <string>

#include "table/ArticleTable.h"

namespace vedla {

class ArticleGrid;

// The store's row-number column is the grid's vertical header; its fields, from
// Column::Code on, are the grid's item columns, counted from 0.
constexpr int kRowNumberColumn = ColumnIndex(Column::RowNumber);
constexpr int kFirstFieldColumn = ColumnIndex(Column::Code);
constexpr int kItemColumns = kColumnCount - kFirstFieldColumn;
constexpr int TableColumn(int itemColumn) {
    return itemColumn + kFirstFieldColumn;
}
constexpr int ItemColumn(int tableColumn) {
    return tableColumn - kFirstFieldColumn;
}

// Windows-1251 to the text shown on the screen.
QString ToDisplay(const std::string &cp1251);

// A cell as painted: at most its first ArticleGrid::kShownCharacters characters,
// followed by "…" when there is more. Painting a text costs time by its length, on
// every repaint.
QString ToShownCell(const std::string &cp1251);

// The Windows-1251 text of an edited cell, or nothing when the text holds a
// character the store cannot hold or one that no cell may hold (CellTextAllowed).
std::optional<std::string> ToCellText(const QString &text);

// The header of a store column, as the screen shows it.
QString ColumnTitle(int col);

// The grid's model: data rows 1..3000 and the field columns of the store as items,
// row 0 as the horizontal header and the row-number column as the vertical header.
class ArticleTableModel : public QAbstractTableModel {
  public:
    explicit ArticleTableModel(ArticleGrid *grid);

    int rowCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : kRecordCount;
    }
    int columnCount(const QModelIndex &parent = {}) const override {
        return parent.isValid() ? 0 : kItemColumns;
    }

    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;

    void CellChanged(int col, int row);
    // Data cells cols col0..col1, rows row0..row1 of the store changed.
    void CellsChanged(int col0, int row0, int col1, int row1);
    void AllChanged();

  private:
    // The tooltip and the red corner of a cell the register will hold otherwise.
    QVariant HeldData(const QModelIndex &index, int role) const;
    // The row-number header of a row marked as differing from the register.
    QVariant MarkedRowHeader(int section, int role) const;
    void UpdateCorner();

    ArticleGrid *grid_;
};

}  // namespace vedla
