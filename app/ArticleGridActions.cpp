// The grid's actions with their keys, its context menu and the filter of the rows
// shown.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolTip>
#include <initializer_list>

#include "app/ArticleGrid.h"
#include "app/ArticleGridModel.h"

namespace vedla {

// Called once from the constructor. It fills the public action pointers, which UpdateActions and
// ShowFilterState use without a null check, so neither may run before the actions exist.
void ArticleGrid::SetUpActions() {
    // Each acts wherever the focus is in the grid's window; a text field with the
    // focus keeps its own editing keys (copy, paste, undo) for its text.
    auto make = [this](const char *text, std::initializer_list<QKeySequence> keys, auto slot) {
        auto *action = new QAction(QString::fromUtf8(text), this);
        action->setShortcuts(QList<QKeySequence>(keys));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        // Adding the action to the grid makes its shortcut work in the window and puts it in
        // actions(), the list that keyPressEvent searches.
        addAction(action);
        return action;
    };
    findAction = make("Найти…", {QKeySequence(Qt::CTRL | Qt::Key_F)}, [this] { ShowFind(); });
    findNextAction = make("Найти далее", {QKeySequence(Qt::Key_F3)}, [this] { RepeatFind(false); });
    findPreviousAction =
        make("Найти назад", {QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { RepeatFind(true); });
    goToAction =
        make("Перейти к записи…", {QKeySequence(Qt::CTRL | Qt::Key_G)}, [this] { ShowGoTo(); });
    copyAction =
        make("Копировать", {QKeySequence(Qt::CTRL | Qt::Key_C)}, [this] { CopySelection(); });
    pasteAction =
        make("Вставить", {QKeySequence(Qt::CTRL | Qt::Key_V)}, [this] { PasteClipboard(); });
    undoAction = make("Отменить", {QKeySequence(Qt::CTRL | Qt::Key_Z)}, [this] { Undo(); });
    redoAction =
        make("Повторить",
             {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
             [this] { Redo(); });
    onlyChangedAction =
        make("Только изменённые строки", {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M)},
             [this](bool on) {
                 // The action has already switched its check mark when this runs, so `on` is the
                 // new state. If no row is marked, SetRowFilter puts the check mark back to match
                 // the filter in force.
                 if (!SetRowFilter(on ? RowFilter::Changed : RowFilter::None)) {
                     QApplication::beep();
                     QToolTip::showText(viewport()->mapToGlobal(viewport()->rect().center()),
                                        QStringLiteral("Изменённых строк нет"), this);
                 }
             });
    onlyFoundAction = make("Только найденные строки",
                           {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F)}, [this](bool on) {
                               // With no text there is nothing to filter by. Setting None ends a
                               // filter of changed rows and also clears the check mark that the
                               // click has just set.
                               if (on && FindText().isEmpty()) {
                                   // Asks for the text; the same keys in the field filter.
                                   SetRowFilter(RowFilter::None);
                                   ShowFind();
                               } else if (!SetRowFilter(on ? RowFilter::Found : RowFilter::None)) {
                                   QApplication::beep();
                                   findStatus_->setText(QStringLiteral("Не найдено"));
                               }
                           });
    for (QAction *filter : {onlyChangedAction, onlyFoundAction}) {
        filter->setCheckable(true);
    }
    filterGroup_ = new QActionGroup(this);
    // At most one filter is checked, and choosing the checked one again unchecks it, which passes
    // `on` as false and shows every row. Plain exclusive groups would not allow that.
    filterGroup_->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    filterGroup_->addAction(onlyChangedAction);
    filterGroup_->addAction(onlyFoundAction);
    // Made without `make`, as it has no keys; it is reached through the context menu.
    layoutWidthsAction = new QAction(QStringLiteral("Ширина столбцов по окну"), this);
    connect(layoutWidthsAction, &QAction::triggered, this, [this] {
        // The widths are forgotten before the signal, so that a layout done in answer to it finds
        // no hand widths to keep.
        ForgetHandWidths();
        emit LayoutWidthsAsked();
    });

    contextMenu = new QMenu(this);
    contextMenu->setObjectName(QStringLiteral("gridMenu"));
    contextMenu->addActions({findAction, findNextAction, findPreviousAction, goToAction});
    contextMenu->addSeparator();
    contextMenu->addActions({copyAction, pasteAction});
    contextMenu->addSeparator();
    contextMenu->addActions({undoAction, redoAction});
    contextMenu->addSeparator();
    contextMenu->addActions({onlyChangedAction, onlyFoundAction});
    contextMenu->addSeparator();
    contextMenu->addAction(layoutWidthsAction);

    // A child of the grid and not of its viewport, so it does not move with the scrolled cells;
    // the filled background keeps them from showing through the text.
    filterNote_ = new QLabel(this);
    filterNote_->setObjectName(QStringLiteral("filterNote"));
    filterNote_->setAutoFillBackground(true);
    filterNote_->hide();

    connect(&undoStack_, &QUndoStack::canUndoChanged, this, [this] { UpdateActions(); });
    connect(&undoStack_, &QUndoStack::canRedoChanged, this, [this] { UpdateActions(); });
    // The signals above report changes only, so the first state is set here.
    UpdateActions();
}

// Undo and redo need both editing and a step to work on. Finding, going to a record and copying
// change no cell and stay available while editing is off.
void ArticleGrid::UpdateActions() {
    pasteAction->setEnabled(editing_);
    undoAction->setEnabled(editing_ && undoStack_.canUndo());
    redoAction->setEnabled(editing_ && undoStack_.canRedo());
    onlyChangedAction->setEnabled(editing_);
    onlyFoundAction->setEnabled(editing_);
}

void ArticleGrid::contextMenuEvent(QContextMenuEvent *event) {
    // Stores the typed text first, so that an action picked from the menu works on it.
    CommitOpenEditor();
    // popup() returns at once; the chosen action is triggered later, from the event loop.
    contextMenu->popup(event->globalPos());
    event->accept();
}

void ArticleGrid::keyPressEvent(QKeyEvent *event) {
    // An action's keys come here only when the window system has not made the grid's
    // window the active one (the shortcuts wait for that): the grid answers them still.
    const QKeySequence pressed(event->keyCombination());
    for (QAction *action : actions()) {
        // A disabled action is passed over, and its keys go on to the table view. All of an
        // action's keys are compared, so both pairs for redo work.
        if (action->isEnabled() && action->shortcuts().contains(pressed)) {
            event->accept();
            action->trigger();
            return;
        }
    }
    QTableView::keyPressEvent(event);
}

void ArticleGrid::RepeatFind(bool backwards) {
    // With nothing to look for, the key opens the field instead of signalling a failed search.
    if (FindText().isEmpty()) {
        ShowFind();
    } else if (!FindNext(FindText(), backwards)) {
        QApplication::beep();
    }
}

QString ArticleGrid::FindText() const {
    return findField_->text();
}

bool ArticleGrid::SetRowFilter(RowFilter filter) {
    // An open edit may change which rows the text finds, so it is stored before they are worked
    // out.
    CommitOpenEditor();
    // Indexed by data row; entry 0 is unused. With None, every entry stays true and the loop below
    // shows each hidden row.
    std::vector<bool> shown(kRecordCount + 1, true);
    if (filter != RowFilter::None) {
        const QString text = FindText();
        bool any = false;
        for (int row = 1; row <= kRecordCount; ++row) {
            shown[static_cast<std::size_t>(row)] =
                filter == RowFilter::Changed ? RowMarked(row) : RowFound(text, row);
            any |= shown[static_cast<std::size_t>(row)];
        }
        // Nothing has been hidden or shown yet, so the rows and filter_ remain as they were before
        // the call.
        if (!any) {
            ShowFilterState();  // the action's check mark as it was
            return false;
        }
    }
    // Callers ask for None without checking first, as ReplaceTable does. Leaving here spares them
    // a jump of the view to the current cell.
    if (filter == RowFilter::None && filter_ == RowFilter::None) {
        ShowFilterState();
        return true;
    }
    const QModelIndex current = currentIndex();
    // Hiding row after row repaints nothing until the end.
    setUpdatesEnabled(false);
    for (int row = 1; row <= kRecordCount; ++row) {
        const bool hide = !shown[static_cast<std::size_t>(row)];
        // Touches only the rows whose state differs, which matters over thousands of rows when one
        // filter follows another.
        if (isRowHidden(row - 1) != hide) {
            setRowHidden(row - 1, hide);
        }
    }
    setUpdatesEnabled(true);
    // The scroll bar's range counts the rows shown.
    updateGeometries();
    // Must precede ShowFilterState, which takes the check marks and the note from filter_.
    filter_ = filter;
    ShowFilterState();
    // The current cell stays where it is when it is shown, else goes to the first row
    // shown.
    const int column = current.isValid() ? current.column() : 0;
    // With rows 3, 7 and 9 shown, a current cell in row 7 stays, while one in row 5 moves to row 3
    // in the same column.
    const int row =
        current.isValid() && !isRowHidden(current.row()) ? current.row() : ShownRowFrom(0, 0);
    if (row < kRecordCount) {
        const QModelIndex target = model_->index(row, column);
        setCurrentIndex(target);
        // Ending a filter brings back the rows around the current one, so it is centred among
        // them; setting one scrolls no further than needed.
        scrollTo(target, filter == RowFilter::None ? PositionAtCenter : EnsureVisible);
    }
    return true;
}

void ArticleGrid::ShowFilterState() {
    // setChecked emits toggled but not triggered, so this does not call SetRowFilter again.
    onlyChangedAction->setChecked(filter_ == RowFilter::Changed);
    onlyFoundAction->setChecked(filter_ == RowFilter::Found);
    if (filter_ == RowFilter::None) {
        filterNote_->hide();
        return;
    }
    // Counted afresh from the hidden rows, so rows that RevealRow has added are included.
    int count = 0;
    for (int row = 0; row < kRecordCount; ++row) {
        count += isRowHidden(row) ? 0 : 1;
    }
    const QAction *action = filter_ == RowFilter::Changed ? onlyChangedAction : onlyFoundAction;
    const QString what = filter_ == RowFilter::Changed
                             ? action->text()
                             : QStringLiteral("Найдено «%1»").arg(FindText());
    filterNote_->setText(QStringLiteral(" %1: %2 из %3 (%4 — все строки) ")
                             .arg(what)
                             .arg(count)
                             .arg(kRecordCount)
                             .arg(action->shortcut().toString(QKeySequence::NativeText)));
    // The label takes the size of its new text before PlaceFields positions it.
    filterNote_->adjustSize();
    PlaceFields();
    filterNote_->show();
    filterNote_->raise();
}

void ArticleGrid::RevealRow(int row) {
    // The header row, a row out of range and a row already shown are ignored, so callers need not
    // check first.
    if (row >= 1 && row <= kRecordCount && isRowHidden(row - 1)) {
        setRowHidden(row - 1, false);
        ShowFilterState();
    }
}

int ArticleGrid::ShownRowFrom(int from, int n) const {
    int row = from;
    // `seen` starts at -1 so that the first shown row counts as number 0. With item rows 0, 1 and
    // 3 hidden, ShownRowFrom(0, 1) passes row 2 as number 0 and returns 4.
    for (int seen = -1;; ++row) {
        if (row >= kRecordCount) {
            return kRecordCount;
        }
        // The order of the test matters: a hidden row stops it before `seen` is raised.
        if (!isRowHidden(row) && ++seen == n) {
            return row;
        }
    }
}

}  // namespace vedla
