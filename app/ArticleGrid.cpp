/*
 * Sets up the table view and carries changes between the operator, the store and the undo stack.
 * ReplaceTable and ChangeCells push commands on undoStack_, and the push itself carries them out;
 * SetCell, CellsReplaced and RowsReplaced serve writes made past the stack, so they clear it and
 * then have the model refresh the view. Rows of the store count from 1 for data while the view's
 * item rows count from 0, hence the "row - 1" conversions. The event filter answers for widgets
 * the view does not draw itself: the corner button and the two entry fields.
 */
#include "app/ArticleGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <algorithm>

#include "app/ArticleGridCommands.h"
#include "app/ArticleGridDelegate.h"
#include "app/ArticleGridModel.h"

namespace vedla {

ArticleGrid::ArticleGrid(QWidget *parent) : QTableView(parent) {
    model_ = new ArticleTableModel(this);
    delegate_ = new CellDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);

    // The selection is one rectangle of cells, a shape that rows of tab-separated text can carry.
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // A click on the current cell opens no editor: its editor would open a moment
    // later, after keys typed meanwhile for something else.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setShowGrid(true);
    setWordWrap(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
    // The data moves when the scroll bar's thumb is released, not while it is dragged.
    verticalScrollBar()->setTracking(false);
    horizontalScrollBar()->setTracking(false);

    QHeaderView *top = horizontalHeader();
    top->setSectionResizeMode(QHeaderView::Interactive);
    top->setSectionsMovable(false);
    top->setSectionsClickable(false);
    top->setHighlightSections(false);
    top->setStretchLastSection(false);
    top->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    top->setMinimumSectionSize(0);
    top->setDefaultSectionSize(kDefaultColWidth);
    top->setFixedHeight(kDefaultRowHeight);
    // A width not set by the layout is the operator's.
    connect(top, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
        // resizeSection emits this signal before it returns, so the flag that SetColWidth raises
        // around the call is enough to keep layout widths out of handWidths_.
        if (!layingOut_) {
            handWidths_[static_cast<std::size_t>(TableColumn(column))] = width;
        }
    });

    QHeaderView *side = verticalHeader();
    side->setSectionResizeMode(QHeaderView::Fixed);
    side->setSectionsMovable(false);
    side->setSectionsClickable(false);
    side->setHighlightSections(false);
    side->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    side->setMinimumSectionSize(0);
    side->setDefaultSectionSize(kDefaultRowHeight);
    side->setFixedWidth(kDefaultColWidth);

    // The corner shows the header of the row-number column; dragging its right
    // border sizes that column like any other in the header row.
    corner_ = findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    if (corner_ != nullptr) {
        corner_->installEventFilter(this);
        corner_->setMouseTracking(true);
    }
    SetUpFields();
    SetUpActions();
}

ArticleGrid::~ArticleGrid() = default;

void ArticleGrid::SetCell(int col, int row, std::string cp1251) {
    table_.SetCell(col, row, std::move(cp1251));
    undoStack_.clear();
    model_->CellChanged(col, row);
}

void ArticleGrid::SetRowMarks(std::vector<bool> marks) {
    // The same marks again cost neither a header repaint nor a pass over the rows.
    if (marks == marks_) {
        return;
    }
    marks_ = std::move(marks);
    model_->headerDataChanged(Qt::Vertical, 0, kRecordCount - 1);
    // Only newly marked rows are added to the view; a row that lost its mark stays until the
    // filter is set again.
    if (filter_ == RowFilter::Changed) {
        for (int row = 1; row <= kRecordCount; ++row) {
            if (RowMarked(row)) {
                RevealRow(row);
            }
        }
    }
}

void ArticleGrid::CellsReplaced() {
    SetRowFilter(RowFilter::None);  // what it was set with is gone
    // Comes after the filter is ended, because SetRowFilter stores an open edit and that may add a
    // step.
    undoStack_.clear();
    model_->AllChanged();
}

void ArticleGrid::RowsReplaced(int first, int last) {
    undoStack_.clear();
    // Data rows become item rows here: first = last = 5 refreshes item row 4 alone. The filter is
    // left as it is.
    emit model_->dataChanged(model_->index(first - 1, 0),
                             model_->index(last - 1, model_->columnCount() - 1),
                             {Qt::DisplayRole, Qt::EditRole});
}

void ArticleGrid::ReplaceTable(ArticleTable table) {
    // Stored before the push, so that undoing the replacement brings back a table that holds this
    // edit.
    CommitOpenEditor();
    SetRowFilter(RowFilter::None);
    // QUndoStack::push runs the command's redo() at once, which is what puts the new table in
    // place, and drops steps that were undone but not redone. The stack owns the command from here
    // on.
    undoStack_.push(new TableCommand(this, std::move(table)));
}

void ArticleGrid::ChangeCells(const std::vector<NewCell> &cells, const QString &stepName) {
    if (cells.empty()) {
        return;
    }
    CommitOpenEditor();
    std::vector<CellChange> changes;
    changes.reserve(cells.size());
    for (const NewCell &cell : cells) {
        // The old text is read after the open edit is stored, so undo returns to that edit and not
        // to what preceded it. A cell listed twice records the same old text both times, since
        // nothing is written until the push.
        changes.push_back({cell.col, cell.row, table_.Cell(cell.col, cell.row), cell.text});
    }
    undoStack_.push(new CellsCommand(this, std::move(changes), stepName));
}

void ArticleGrid::Undo() {
    if (editing_) {
        undoStack_.undo();
    }
}

void ArticleGrid::Redo() {
    if (editing_) {
        undoStack_.redo();
    }
}

// The scroll bar counts the rows shown: under a filter its value is not a row.
void ArticleGrid::SetTopRow(int row) {
    // Brings the scroll bar's range up to date first; setValue cuts a value to the range, so a
    // stale one would stop the scroll short.
    updateGeometries();
    int value = row - 1;
    if (filter_ != RowFilter::None) {
        value = 0;
        // Counts the shown rows above the wanted one. With rows 3, 7 and 9 shown, SetTopRow(8)
        // counts two, and value 2 puts row 9 at the top.
        for (int hidden = 0; hidden < row - 1; ++hidden) {
            value += isRowHidden(hidden) ? 0 : 1;
        }
    }
    verticalScrollBar()->setValue(value);
}

int ArticleGrid::TopRow() const {
    const int value = verticalScrollBar()->value();
    // The reverse of SetTopRow: with rows 3, 7 and 9 shown, value 2 leads to item row 8, which is
    // row 9.
    return (filter_ == RowFilter::None ? value : ShownRowFrom(0, value)) + 1;
}

void ArticleGrid::SetEditing(bool on) {
    if (!on) {
        CommitOpenEditor();
        // An operation reads, writes and follows every row.
        SetRowFilter(RowFilter::None);
    }
    // Set before UpdateActions, which reads it. Switching editing on again does not bring back a
    // filter that was ended.
    editing_ = on;
    UpdateActions();
}

void ArticleGrid::SetColWidth(int col, int width) {
    if (col == kRowNumberColumn) {
        verticalHeader()->setFixedWidth(width);
        // The data area starts where the row-number column ends, so the view has to lay out its
        // parts again.
        updateGeometries();
    } else {
        layingOut_ = true;
        horizontalHeader()->resizeSection(ItemColumn(col), width);
        layingOut_ = false;
    }
}

void ArticleGrid::SetHandWidth(int col, int width) {
    SetColWidth(col, width);
    // SetColWidth never records a hand width itself: it raises layingOut_ for data columns, and
    // the row-number column sends no sectionResized. The width is therefore noted here.
    handWidths_[static_cast<std::size_t>(col)] = width;
}

void ArticleGrid::ForgetHandWidths() {
    handWidths_.fill(0);
}

int ArticleGrid::ColWidth(int col) const {
    return col == kRowNumberColumn ? verticalHeader()->width()
                                   : horizontalHeader()->sectionSize(ItemColumn(col));
}

void ArticleGrid::CommitOpenEditor() {
    if (QWidget *editor = delegate_->OpenEditor()) {
        // The order matters: commitData reads the text out of the editor, which closeEditor then
        // disposes of. NoHint keeps the current cell in place, where SubmitModelCache would move
        // it down a row.
        emit delegate_->commitData(editor);
        emit delegate_->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void ArticleGrid::changeEvent(QEvent *event) {
    // A disabled grid keeps no editor open: what was typed is stored first.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        CommitOpenEditor();
    }
    QTableView::changeEvent(event);
}

void ArticleGrid::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
    QTableView::closeEditor(editor, hint);
    // Enter ends an edit with SubmitModelCache: the same column of the next row
    // becomes the current cell, as in a spreadsheet.
    if (hint == QAbstractItemDelegate::SubmitModelCache) {
        const QModelIndex here = currentIndex();
        // On the last row the current cell stays where it is.
        if (here.isValid() && here.row() + 1 < model_->rowCount()) {
            setCurrentIndex(here.sibling(here.row() + 1, here.column()));
        }
    }
}

bool ArticleGrid::eventFilter(QObject *watched, QEvent *event) {
    if (watched == findField_ || watched == goToField_) {
        auto *field = static_cast<QLineEdit *>(watched);
        if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            // One key press can arrive twice, first as ShortcutOverride and then as KeyPress, and
            // FieldKey is asked both times. Accepting the first stops a window shortcut on the
            // same keys from taking it, so the KeyPress reaches the field.
            const bool own = FieldKey(field, key);
            if (own) {
                key->accept();
            }
            // Only the KeyPress is kept from the field, and only when FieldKey has claimed it.
            return own && event->type() == QEvent::KeyPress;
        }
        return QTableView::eventFilter(watched, event);
    }
    if (watched != corner_) {
        return QTableView::eventFilter(watched, event);
    }
    constexpr int kGrip = 3;  // pixels either side of the border that start a drag
    switch (event->type()) {
        case QEvent::Paint:
            PaintCorner(corner_);
            return true;
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const int x = mouse->position().toPoint().x();
            // With a corner 40 pixels wide, a press at x = 37 or beyond starts a drag.
            if (mouse->button() == Qt::LeftButton && x >= corner_->width() - kGrip) {
                cornerDragStartX_ = mouse->globalPosition().toPoint().x();
                cornerDragStartWidth_ = ColWidth(kRowNumberColumn);
            }
            // Presses are swallowed even away from the border, so the button never acts on them by
            // selecting the whole table.
            return true;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (cornerDragStartX_ >= 0) {
                // Measured from where the drag began, not from the last move, so rounding or a
                // stop at 0 does not add up. From width 40, a move 12 pixels right gives 52, and
                // one 60 pixels left gives 0.
                const int dx = mouse->globalPosition().toPoint().x() - cornerDragStartX_;
                SetHandWidth(kRowNumberColumn, std::max(0, cornerDragStartWidth_ + dx));
            } else {
                const bool onBorder = mouse->position().toPoint().x() >= corner_->width() - kGrip;
                // Mouse tracking, set in the constructor, delivers moves with no button down,
                // which this cursor change relies on.
                corner_->setCursor(onBorder ? Qt::SplitHCursor : Qt::ArrowCursor);
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
            cornerDragStartX_ = -1;
            return true;
        default:
            return false;
    }
}

void ArticleGrid::PaintCorner(QWidget *corner) {
    QStyleOptionHeader option;
    // Fills in the general state first; the lines after it set what makes this a single, raised
    // header section, as no header view does so for the corner.
    option.initFrom(corner);
    option.rect = corner->rect();
    option.position = QStyleOptionHeader::OnlyOneSection;
    option.orientation = Qt::Horizontal;
    option.text = ToDisplay(table_.Cell(Column::RowNumber, 0));
    option.textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.state |= QStyle::State_Raised;
    if (isEnabled()) {
        option.state |= QStyle::State_Enabled;
    }
    QPainter painter(corner);
    corner->style()->drawControl(QStyle::CE_Header, &option, &painter, corner);
}

}  // namespace vedla
