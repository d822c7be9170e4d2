// The grid's ways to a row: the find field (Ctrl+F, F3, Shift+F3), the record-number
// field (Ctrl+G) and the row named while the scroll bar's thumb is dragged.
#include <QApplication>
#include <QCursor>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <optional>

#include "app/ArticleGrid.h"
#include "table/Cp1251.h"
#include "table/RecordText.h"

namespace vedla {
namespace {

constexpr int kFieldWidth = 180;
constexpr int kStatusWidth = 90;

// The code a search text stands for, when it is one: the register keeps a code as a
// number, so "007" and "7" are the same code.
std::optional<int> SearchedCode(const QString &text) {
    int code = 0;
    if (text.trimmed().isEmpty() || !vedla::TextToInt32(text.trimmed().toStdString(), code)) {
        return std::nullopt;
    }
    return code;
}

}  // namespace

void ArticleGrid::SetUpFields() {
    findField_ = new QLineEdit(this);
    findField_->setObjectName(QStringLiteral("findField"));
    findField_->setPlaceholderText(QStringLiteral("Код или часть названия"));
    findField_->setClearButtonEnabled(true);
    findStatus_ = new QLabel(this);
    findStatus_->setObjectName(QStringLiteral("findStatus"));
    findStatus_->setAutoFillBackground(true);
    goToField_ = new QLineEdit(this);
    goToField_->setObjectName(QStringLiteral("goToField"));
    goToField_->setPlaceholderText(QStringLiteral("Номер записи 1..%1").arg(kRecordCount));
    goToField_->setValidator(new QIntValidator(1, kRecordCount, goToField_));
    for (QWidget *w : {static_cast<QWidget *>(findField_), static_cast<QWidget *>(findStatus_),
                       static_cast<QWidget *>(goToField_)}) {
        w->hide();
    }
    findField_->installEventFilter(this);
    goToField_->installEventFilter(this);
    // A new search text is a new search: "not found" no longer applies.
    connect(findField_, &QLineEdit::textEdited, findStatus_, &QLabel::clear);

    // The data moves only when the thumb is released; meanwhile the row it will
    // show at the top is named beside the thumb.
    QScrollBar *bar = verticalScrollBar();
    connect(bar, &QScrollBar::sliderMoved, this, [this, bar](int value) {
        QToolTip::showText(QCursor::pos(), QStringLiteral("Ряд %1").arg(value + 1), bar);
    });
    connect(bar, &QScrollBar::sliderReleased, this, [] { QToolTip::hideText(); });
}

void ArticleGrid::PlaceFields() {
    const QRect area = viewport()->geometry();
    const int height = findField_->sizeHint().height();
    const int top = area.bottom() + 1 - height;
    const int width = std::min(kFieldWidth, area.width());
    findField_->setGeometry(area.left(), top, width, height);
    findStatus_->setGeometry(area.left() + width, top,
                             std::min(kStatusWidth, std::max(0, area.width() - width)), height);
    goToField_->setGeometry(area.left(), top, width, height);
    if (filterNote_ != nullptr) {
        const QSize note = filterNote_->sizeHint();
        filterNote_->setGeometry(std::max(area.left(), area.right() + 1 - note.width()),
                                 area.bottom() + 1 - note.height(), note.width(), note.height());
    }
}

void ArticleGrid::resizeEvent(QResizeEvent *event) {
    QTableView::resizeEvent(event);
    PlaceFields();
}

// Each field takes the focus before the other one is hidden (see CloseFields).
void ArticleGrid::ShowFind() {
    PlaceFields();
    findField_->show();
    findField_->raise();
    findStatus_->show();
    findStatus_->raise();
    findField_->selectAll();
    findField_->setFocus(Qt::ShortcutFocusReason);
    goToField_->hide();
}

void ArticleGrid::ShowGoTo() {
    PlaceFields();
    goToField_->clear();
    goToField_->show();
    goToField_->raise();
    goToField_->setFocus(Qt::ShortcutFocusReason);
    findField_->hide();
    findStatus_->hide();
}

void ArticleGrid::CloseFields() {
    // The grid takes the focus first: a focused field that is hidden hands the focus
    // on through the grid's focusNextPrevChild, which would move the current cell.
    setFocus(Qt::OtherFocusReason);
    findField_->hide();
    findStatus_->hide();
    goToField_->hide();
}

bool ArticleGrid::FieldKey(QLineEdit *field, const QKeyEvent *event) {
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool f3 = key == Qt::Key_F3 && (mods == Qt::NoModifier || mods == Qt::ShiftModifier);
    if (key != Qt::Key_Escape && !enter && !f3) {
        return false;
    }
    if (event->type() == QEvent::ShortcutOverride) {
        return true;
    }
    if (key == Qt::Key_Escape) {
        CloseFields();
    } else if (field == goToField_) {
        if (enter && goToField_->hasAcceptableInput()) {
            GoToRow(goToField_->text().toInt());
            CloseFields();
        } else {
            QApplication::beep();
        }
    } else {
        const bool found = FindNext(findField_->text(), f3 && mods == Qt::ShiftModifier);
        findStatus_->setText(found ? QString() : QStringLiteral("Не найдено"));
        if (!found) {
            QApplication::beep();
        }
    }
    return true;
}

void ArticleGrid::GoToRow(int row, int col) {
    if (row < 1 || row > kRecordCount) {
        return;
    }
    // A record asked for by its number is shown, whatever the filter.
    if (isRowHidden(row - 1)) {
        SetRowFilter(RowFilter::None);
    }
    int column = col - ColumnIndex(Column::Code);
    if (col == 0) {
        column = currentIndex().isValid() ? currentIndex().column() : 0;
    }
    const QModelIndex target = model()->index(row - 1, column);
    if (!target.isValid()) {
        return;
    }
    setCurrentIndex(target);
    scrollTo(target, QAbstractItemView::PositionAtCenter);
}

bool ArticleGrid::RowFound(const QString &text, int row) const {
    if (text.isEmpty()) {
        return false;
    }
    const std::optional<int> code = SearchedCode(text);
    int rowCode = 0;
    if (code && vedla::TextToInt32(table_.Cell(Column::Code, row), rowCode) && rowCode == *code) {
        return true;
    }
    const std::string &name = table_.Cell(Column::Name, row);
    return !name.empty() &&
           QString::fromStdString(vedla::ToUtf8(name)).contains(text, Qt::CaseInsensitive);
}

bool ArticleGrid::FindNext(const QString &text, bool backwards) {
    if (text.isEmpty()) {
        return false;
    }
    const std::optional<int> code = SearchedCode(text);
    const int from = currentIndex().isValid() ? currentIndex().row() + 1 : (backwards ? 1 : 0);
    const int step = backwards ? -1 : 1;
    // Every row shown once, starting after the current one, ending with it.
    for (int n = 1; n <= kRecordCount; ++n) {
        const int row = (from - 1 + step * n + 2 * kRecordCount) % kRecordCount + 1;
        if (isRowHidden(row - 1) || !RowFound(text, row)) {
            continue;
        }
        // A code found goes to the code's cell, a name to the name's.
        int rowCode = 0;
        const bool byCode =
            code && vedla::TextToInt32(table_.Cell(Column::Code, row), rowCode) && rowCode == *code;
        GoToRow(row, ColumnIndex(byCode ? Column::Code : Column::Name));
        return true;
    }
    return false;
}

}  // namespace vedla
