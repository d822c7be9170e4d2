// The article grid's in-place editor and the painting of its cells.
#pragma once

#include <QPointer>
#include <QStyledItemDelegate>
#include <QValidator>

namespace vedla {

// Accepts a text only when ToCellText does, so that a character the store cannot
// hold never gets into a cell.
class CellTextValidator : public QValidator {
  public:
    using QValidator::QValidator;
    State validate(QString &input, int &) const override;
};

// Opens the in-place editor: a line edit that refuses characters Windows-1251
// cannot hold and those no cell may hold (the keystroke or the paste is dropped and
// the system beeps).
class CellDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

    QWidget *OpenEditor() const { return open_; }

    // A cell that the register will hold otherwise gets a small triangle in its top
    // right corner.
    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

  private:
    mutable QPointer<QWidget> open_;
};

}  // namespace vedla
