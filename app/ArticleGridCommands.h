// The undoable steps of the article grid: the operator's edits and pastes, and the
// replacement of the whole table.
#pragma once

#include <QString>
#include <QUndoCommand>
#include <string>
#include <utility>
#include <vector>

#include "table/ArticleTable.h"

namespace vedla {

class ArticleGrid;

// One change of a data cell by the operator.
struct CellChange {
    int col;
    int row;
    std::string before;
    std::string after;
};

// An undoable step that changes data cells: an edit (one cell) or a paste (a block).
// Doing and undoing it makes its first cell the current one.
class CellsCommand : public QUndoCommand {
  public:
    CellsCommand(ArticleGrid *grid, std::vector<CellChange> changes, const QString &text)
        : QUndoCommand(text), grid_(grid), changes_(std::move(changes)) {}

    void redo() override { Apply(true); }
    void undo() override { Apply(false); }

  private:
    void Apply(bool forward);

    ArticleGrid *grid_;
    std::vector<CellChange> changes_;
};

// An undoable step that replaces the whole table. It keeps the other table and swaps
// it with the grid's each way.
class TableCommand : public QUndoCommand {
  public:
    TableCommand(ArticleGrid *grid, ArticleTable other)
        : QUndoCommand(QStringLiteral("Замена таблицы")), grid_(grid), other_(std::move(other)) {}

    void redo() override { Swap(); }
    void undo() override { Swap(); }

  private:
    void Swap();

    ArticleGrid *grid_;
    ArticleTable other_;
};

}  // namespace vedla
