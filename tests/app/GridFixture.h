// A grid on its own, shown at the main window's design size, with helpers that
// type into it as the keyboard does.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <memory>

#include "app/ArticleGrid.h"

namespace vedla::test {

// A grid on its own, shown at the main window's design size.
class GridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        grid = std::make_unique<ArticleGrid>();
        grid->resize(577, 161);
        grid->Table().WriteHeadersAndRowNumbers();
        grid->CellsReplaced();
        grid->show();
        grid->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
    }

    QModelIndex Index(int col, int row) const { return grid->model()->index(row - 1, col - 1); }

    QLineEdit *OpenEditor() const {
        for (QLineEdit *e : grid->findChildren<QLineEdit *>()) {
            if (e->isVisible()) {
                return e;
            }
        }
        return nullptr;
    }

    // Sends one typed character, as the keyboard delivers it.
    static void Type(QWidget *target, QString text) {
        for (QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(target, &release);
        }
    }

    // Ends an edit the way the operator does; the grid stores the text once the
    // queued commit has run.
    static void PressEnter(QLineEdit *editor) {
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
    }

    // Starts editing the cell by typing its first character into the grid, then
    // types the rest into the editor that opened.
    QLineEdit *TypeIntoCell(int col, int row, const QString &text) {
        grid->setCurrentIndex(Index(col, row));
        Type(grid.get(), text.left(1));
        QLineEdit *editor = OpenEditor();
        if (editor != nullptr) {
            Type(editor, text.mid(1));
        }
        return editor;
    }

    std::unique_ptr<ArticleGrid> grid;
};

}  // namespace vedla::test
