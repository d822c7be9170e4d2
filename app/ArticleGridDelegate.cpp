/*
 * Gives each edited cell a line edit that takes only storable text, and paints a mark over cells
 * whose held value differs. The validator asks ToCellText, the same conversion the model's setData
 * applies on commit. createEditor and destroyEditor keep open_ in step with the editor that is up,
 * which OpenEditor hands out.
 */
#include "app/ArticleGridDelegate.h"

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <limits>

#include "app/ArticleGrid.h"
#include "app/ArticleGridModel.h"

namespace vedla {

QValidator::State CellTextValidator::validate(QString &input, int &) const {
    // Never Intermediate, so the line edit rejects bad input at once and emits inputRejected,
    // which createEditor ties to the beep.
    return ToCellText(input) ? Acceptable : Invalid;
}

QWidget *CellDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const {
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        line->setValidator(new CellTextValidator(line));
        // A line edit cuts its text at 32767 characters unless told otherwise;
        // a cell from a file can be longer, and opening it must not cut it.
        line->setMaxLength(std::numeric_limits<int>::max());
        line->setFrame(false);
        QObject::connect(line, &QLineEdit::inputRejected, line, [] { QApplication::beep(); });
    }
    open_ = editor;
    return editor;
}

void CellDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const {
    // The base class deletes the editor later, so the QPointer would not be null yet. A newer
    // editor already recorded in open_ is left alone.
    if (editor == open_) {
        open_ = nullptr;
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void CellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                         const QModelIndex &index) const {
    QStyledItemDelegate::paint(painter, option, index);
    if (!index.data(ArticleGrid::kHeldOtherwiseRole).toBool()) {
        return;
    }
    constexpr int kSide = 5;
    const QRect r = option.rect;
    // QRect::right() is the last pixel inside: a cell 100 wide at x = 0 gives corners at x = 94
    // and x = 99.
    const QPoint corner[] = {QPoint(r.right() - kSide, r.top()), QPoint(r.right(), r.top()),
                             QPoint(r.right(), r.top() + kSide)};
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0xD0, 0x30, 0x20));
    painter->drawPolygon(corner, 3);
    painter->restore();
}

}  // namespace vedla
