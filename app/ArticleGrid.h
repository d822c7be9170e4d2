// ArticleGrid: the article grid that the operator sees and edits.
//
// The grid is a view over one ArticleTable, which it owns: row 0 of the store
// is shown as the fixed header row and column 0 as the fixed row-number column, both
// of which stay in place while the data scrolls and cannot be edited. Cells are
// Windows-1251 in the store and Unicode on the screen. A character that Windows-1251
// cannot hold is refused while the operator types or pastes it, and so are NUL, ";",
// CR, LF and 0x1A, which would cut a record or split a line of the article file; the
// model refuses such a text from any other source too. A cell longer than
// kShownCharacters is shown cut, with "…"; its editor holds the whole text.
//
// Ctrl+C copies the selected block as tab-separated text, rows ended by "\n", a cell
// that holds a tab, a line break or a '"' in quotes with its quotes doubled, as
// spreadsheets put it; Ctrl+V pastes such a block (from a spreadsheet or from the
// grid) from the current cell right and down, cut off at the last row and column.
// Every pasted cell is checked like a typed one: a refused cell keeps its text and is
// named in PasteRefused.
//
// Ctrl+F opens a find field at the grid's bottom: Enter or F3 goes to the next row
// whose code is the one typed (as the register holds it: "007" finds code 7) or whose
// name holds it (any case), Shift+F3 to the previous one, both wrapping; Escape
// closes the field. Ctrl+G opens a field for a record number and goes to it. While
// the vertical scroll bar's thumb is dragged, a tooltip names the row it lands on.
//
// The grid's keys are its actions (findAction, ...), which act from anywhere in the
// grid's window, and its context menu names them with their keys. Those that change
// cells are off while editing is off.
//
// A filter shows only some rows: those marked as changed, or those the find text
// finds. The others are hidden, not removed: every row keeps its record's number.
// A filter holds the rows it was set with; a row marked later, or changed by an undo
// step, is shown too. A paste fills the shown rows; a copy takes the shown rows. An
// operation sees the whole table: switching editing off ends the filter.
//
// The operator's column widths: a column whose border the operator dragged keeps its
// width (HandWidth) when the window lays the columns out again.
//
// A data cell whose text the register will hold otherwise after a write (HeldCell.h)
// is marked with a small triangle in its top right corner, and its tooltip shows
// what the register will hold. Both are worked out for the cells painted, when they
// are painted.
//
// The operator's changes are undoable steps (Ctrl+Z; Ctrl+Shift+Z or Ctrl+Y redo):
// each edit of a cell, each paste and each ReplaceTable. Writes by the program
// straight into the store (Table() with CellsReplaced(), SetCell) are not steps, and
// they clear the undo stack: a step undone after them would put back texts from before
// them over what they wrote.
#pragma once

#include <QString>
#include <QTableView>
#include <QUndoStack>
#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "table/ArticleTable.h"

class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;

namespace vedla {

class ArticleTableModel;
class CellDelegate;

class ArticleGrid : public QTableView {
    Q_OBJECT
  public:
    explicit ArticleGrid(QWidget *parent = nullptr);
    ~ArticleGrid() override;

    // The store behind the grid. Code that writes many cells directly into it calls
    // CellsReplaced() afterwards, which clears the undo history.
    ArticleTable &Table() { return table_; }
    const ArticleTable &Table() const { return table_; }

    // One cell, col 0..11, row 0..3000, Windows-1251. SetCell updates the view and
    // clears the undo history.
    const std::string &Cell(int col, int row) const { return table_.Cell(col, row); }
    void SetCell(int col, int row, std::string cp1251);
    const std::string &Cell(Column col, int row) const { return table_.Cell(col, row); }
    void SetCell(Column col, int row, std::string cp1251) {
        SetCell(ColumnIndex(col), row, std::move(cp1251));
    }
    // Refreshes the whole view after cells were written to the store directly, and
    // clears the undo history.
    void CellsReplaced();
    // The same for the cells of data rows first..last alone (an operation's read
    // stores one record at a time).
    void RowsReplaced(int first, int last);

    // Replaces the whole table (a file loaded, say) as one undoable step. An open
    // edit is stored first, as a step of its own.
    void ReplaceTable(ArticleTable table);
    // A data cell's new text for ChangeCells: col 1..11, row 1..3000, Windows-1251.
    struct NewCell {
        int col;
        int row;
        std::string text;
    };
    // Writes `cells` as one undoable step named `stepName` (the update of the table
    // from a price list); the first of them becomes the current cell. An open edit is
    // stored first, as a step of its own. Nothing is done for no cells.
    void ChangeCells(const std::vector<NewCell> &cells, const QString &stepName);

    // Makes a cell of data row `row` (1..3000) the current one and scrolls it into
    // view: column `col` (1..11), or the current cell's column when col is 0.
    void GoToRow(int row, int col = 0);
    // Goes to the next (or previous) row after the current one that `text` finds,
    // wrapping round; false when no row matches.
    bool FindNext(const QString &text, bool backwards = false);
    // Opens the find field or the record-number field and gives it the focus.
    void ShowFind();
    void ShowGoTo();

    // The selected block (or the current cell) as tab-separated Unicode text, and
    // onto the clipboard.
    QString SelectionText() const;
    void CopySelection();
    // Pastes `text` (tab-separated cells, "\n" or "\r\n" line ends, a final line end
    // ignored, quoted fields as spreadsheets write them) from the current cell on, into
    // the rows shown, as one undoable step. Returns what was not
    // pasted, in the operator's words, or an empty text; PasteRefused says the same.
    QString PasteText(const QString &text);
    void PasteClipboard();

    // The undo stack of the operator's changes. Undo and Redo do nothing while
    // editing is off.
    QUndoStack &UndoStack() { return undoStack_; }
    void Undo();
    void Redo();

    // The grid's actions, each with its keys; they act from anywhere in the grid's
    // window, never while a modal dialog is up.
    QAction *findAction = nullptr;          // Ctrl+F
    QAction *findNextAction = nullptr;      // F3
    QAction *findPreviousAction = nullptr;  // Shift+F3
    QAction *goToAction = nullptr;          // Ctrl+G
    QAction *copyAction = nullptr;          // Ctrl+C
    QAction *pasteAction = nullptr;         // Ctrl+V
    QAction *undoAction = nullptr;          // Ctrl+Z
    QAction *redoAction = nullptr;          // Ctrl+Y, Ctrl+Shift+Z
    QAction *onlyChangedAction = nullptr;   // Ctrl+Shift+M: only the rows marked as changed
    QAction *onlyFoundAction = nullptr;     // Ctrl+Shift+F: only the rows the find text finds
    QAction *layoutWidthsAction = nullptr;  // the operator's column widths forgotten
    // The menu of a right click on the grid: the actions above.
    QMenu *contextMenu = nullptr;

    // The rows shown. Changed: the rows marked (RowMarked); Found: the rows that the
    // find field's text finds. SetRowFilter returns false, and leaves every row shown,
    // when no row qualifies; None shows every row. The current cell stays, or moves
    // to the first row shown.
    enum class RowFilter { None, Changed, Found };
    bool SetRowFilter(RowFilter filter);
    RowFilter CurrentRowFilter() const { return filter_; }
    bool RowShown(int row) const { return !isRowHidden(row - 1); }
    // The text of the find field, which F3 and the Found filter go by.
    QString FindText() const;

    // The data row shown at the top (1 = first data row). SetTopRow scrolls as far
    // as the grid can towards the row (under a filter, to the first row shown from it).
    void SetTopRow(int row);
    int TopRow() const;

    // In-place editing of data cells (on by default). Switching it off ends an
    // edit that is under way, keeping what was typed so far.
    void SetEditing(bool on);
    bool Editing() const { return editing_; }

    // Column widths in pixels, col 0..11 (column 0 is the row-number column).
    // SetColWidth is the program's layout; a width the operator sets by dragging a
    // border is the column's HandWidth (0 for a column the operator left alone), which
    // SetHandWidth sets too (from the settings, say) and ForgetHandWidths clears.
    void SetColWidth(int col, int width);
    int ColWidth(int col) const;
    int HandWidth(int col) const { return handWidths_[static_cast<std::size_t>(col)]; }
    void SetHandWidth(int col, int width);
    void ForgetHandWidths();
    int DefaultRowHeight() const { return kDefaultRowHeight; }

    // Ends an open cell editor, storing its text.
    void CommitOpenEditor();

    // Rows marked in the row-number column ("*" before the number) as differing from
    // what the cash register holds. `marks` is indexed by row (1..3000; index 0 is
    // unused); fewer entries leave the rest unmarked.
    void SetRowMarks(std::vector<bool> marks);
    bool RowMarked(int row) const {
        return row > 0 && static_cast<std::size_t>(row) < marks_.size() &&
               marks_[static_cast<std::size_t>(row)];
    }

    // The model's role that is true for a cell the register will hold otherwise.
    static constexpr int kHeldOtherwiseRole = Qt::UserRole + 1;

    static constexpr std::size_t kShownCharacters = 1000;
    static constexpr int kDefaultRowHeight = 16;
    static constexpr int kDefaultColWidth = 40;

  signals:
    // The operator asked for the columns' widths as the layout makes them
    // (layoutWidthsAction), after ForgetHandWidths.
    void LayoutWidthsAsked();
    // A paste left cells as they were: `message` names them ("Не вставлено: ряд 5,
    // Цена: «1;5»").
    void PasteRefused(const QString &message);

  protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;

  private:
    friend class ArticleTableModel;
    friend class CellsCommand;
    friend class TableCommand;

    // Creates the actions and the context menu (ArticleGridActions.cpp).
    void SetUpActions();
    // The actions that change cells follow editing and the undo stack.
    void UpdateActions();
    // F3 and Shift+F3 outside the find field: the last search again, or the field.
    void RepeatFind(bool backwards);
    // The filter's action, checked or not, and the note over the grid's bottom.
    void ShowFilterState();
    // Shows a hidden row again (a row marked, or changed by an undo step).
    void RevealRow(int row);
    // Whether the find text finds row `row`: its code, or a part of its name.
    bool RowFound(const QString &text, int row) const;
    // The item row of the `n`th row shown from item row `from` on (0: `from`
    // itself, when shown); kRecordCount past the last.
    int ShownRowFrom(int from, int n) const;

    void PaintCorner(QWidget *corner);
    // Creates the find and record-number fields and the scroll bar's row tooltip.
    void SetUpFields();
    // Places the find and record-number fields over the bottom of the data area.
    void PlaceFields();
    // Handles the keys of the find and record-number fields.
    bool FieldKey(QLineEdit *field, const QKeyEvent *event);
    void CloseFields();

    ArticleTable table_;
    ArticleTableModel *model_ = nullptr;
    CellDelegate *delegate_ = nullptr;
    QWidget *corner_ = nullptr;
    bool editing_ = true;
    std::vector<bool> marks_;
    QUndoStack undoStack_;
    QLineEdit *findField_ = nullptr;
    QLabel *findStatus_ = nullptr;  // "Не найдено" beside the find field
    QLineEdit *goToField_ = nullptr;
    int cornerDragStartX_ = -1;  // >= 0 while the row-number column is being sized
    int cornerDragStartWidth_ = 0;
    QActionGroup *filterGroup_ = nullptr;
    QLabel *filterNote_ = nullptr;  // what the filter shows, over the grid's bottom right
    RowFilter filter_ = RowFilter::None;
    std::array<int, kColumnCount> handWidths_{};
    bool layingOut_ = false;  // SetColWidth is sizing a column: no hand width
};

}  // namespace vedla
