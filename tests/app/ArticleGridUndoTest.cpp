// Undo and redo of the operator's changes, and Enter moving down after an edit.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "app/ArticleGrid.h"
#include "table/Cp1251.h"
#include "tests/app/GridFixture.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

using ArticleGridUndo = GridTest;

// TypeIntoCell, Cell and Index take the column before the row: (3, 7) is column 3 of row 7, and
// Enter is expected to lead to row 8 of that column.
TEST_F(ArticleGridUndo, EnterAfterAnEditMovesToTheSameColumnOfTheNextRow) {
    QLineEdit *editor = TypeIntoCell(3, 7, "12");
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);
    EXPECT_EQ(grid->Cell(3, 7), "12");
    EXPECT_EQ(grid->currentIndex(), Index(3, 8));

    // The last row has no next one: the cell stays current.
    editor = TypeIntoCell(3, 3000, "5");
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);
    EXPECT_EQ(grid->Cell(3, 3000), "5");
    EXPECT_EQ(grid->currentIndex(), Index(3, 3000));

    // Tab still moves right, not down.
    editor = TypeIntoCell(2, 9, "x");
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Tab);
    // Pending events are run before the checks, so that a commit or a move the key has only queued
    // is done by then.
    QCoreApplication::processEvents();
    EXPECT_EQ(grid->Cell(2, 9), "x");
    EXPECT_EQ(grid->currentIndex(), Index(3, 9));
}

// Redo by either of its keys.
struct RedoKey {
    const char *name;
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
};

class ArticleGridRedo : public GridTest, public ::testing::WithParamInterface<RedoKey> {};

TEST_P(ArticleGridRedo, EditsAreUndoneOneByOneAndRedone) {
    // Two edits of one cell must stay two steps and not merge: the text goes from "" to "1" to
    // "2", and the undos below walk back through "1".
    for (const char *text : {"1", "2"}) {
        QLineEdit *editor = TypeIntoCell(1, 4, text);
        ASSERT_NE(editor, nullptr);
        PressEnter(editor);
    }
    ASSERT_EQ(grid->Cell(1, 4), "2");
    grid->setFocus();
    // The current cell is moved far away first, or the check that undo brings it back to column 1
    // of row 4 would pass without any move.
    grid->setCurrentIndex(Index(5, 100));

    QTest::keyClick(grid.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(1, 4), "1");
    // The undone cell is made current.
    EXPECT_EQ(grid->currentIndex(), Index(1, 4));
    QTest::keyClick(grid.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(1, 4), "");
    QTest::keyClick(grid.get(), Qt::Key_Z, Qt::ControlModifier);  // nothing more to undo
    EXPECT_EQ(grid->Cell(1, 4), "");

    // The undo that found nothing must not count as a step: two redos lead from "" over "1" back
    // to "2".
    QTest::keyClick(grid.get(), GetParam().key, GetParam().modifiers);
    EXPECT_EQ(grid->Cell(1, 4), "1");
    QTest::keyClick(grid.get(), GetParam().key, GetParam().modifiers);
    EXPECT_EQ(grid->Cell(1, 4), "2");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ArticleGridRedo,
    ::testing::Values(RedoKey{"CtrlShiftZ", Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z},
                      RedoKey{"CtrlY", Qt::ControlModifier, Qt::Key_Y}),
    CaseName<RedoKey>);

TEST_F(ArticleGridUndo, AReplacedTableIsOneStep) {
    QLineEdit *editor = TypeIntoCell(2, 1, "Хлеб");
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);

    ArticleTable loaded;
    loaded.WriteHeadersAndRowNumbers();
    // A code in each of the 3000 rows makes the replacement touch thousands of cells, so one
    // signal and one undo step for it can be told from one per cell.
    for (int row = 1; row <= 3000; ++row) {
        loaded.SetCell(Column::Code, row, std::to_string(row));
    }
    loaded.SetCell(Column::Name, 1, "Milk");
    QSignalSpy changed(grid->model(), &QAbstractItemModel::dataChanged);
    grid->ReplaceTable(loaded);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(grid->Cell(Column::Name, 1), "Milk");
    EXPECT_EQ(grid->Cell(Column::Code, 3000), "3000");

    grid->setFocus();
    // The first undo takes back both ends of the replacement, row 1 and row 3000, and uncovers the
    // typed name; the second takes back the typing.
    QTest::keyClick(grid.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 1)), "Хлеб");
    EXPECT_EQ(grid->Cell(Column::Code, 3000), "");
    QTest::keyClick(grid.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(Column::Name, 1), "");
    QTest::keyClick(grid.get(), Qt::Key_Y, Qt::ControlModifier);
    QTest::keyClick(grid.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(Column::Name, 1), "Milk");
    EXPECT_EQ(grid->Cell(Column::Code, 2999), "2999");
}

// A write straight into the store (a record read from the register) is no step, and
// an older step undone after it would put back texts from before it.
TEST_F(ArticleGridUndo, DirectWritesClearTheHistory) {
    QLineEdit *editor = TypeIntoCell(3, 2, "9");
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);
    ASSERT_TRUE(grid->UndoStack().canUndo());

    // Table() gives the store itself, so this write makes no step; after CellsReplaced() the
    // history must be empty.
    grid->Table().SetCell(Column::Price, 2, "7.00");
    grid->CellsReplaced();
    EXPECT_FALSE(grid->UndoStack().canUndo());
    grid->setFocus();
    // If the step for "9" were still there, this key would put the text from before the typing
    // over "7.00".
    QTest::keyClick(grid.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(Column::Price, 2), "7.00");

    editor = TypeIntoCell(3, 2, "8");
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);
    ASSERT_TRUE(grid->UndoStack().canUndo());
    // SetCell on the grid must clear the history by itself, without a CellsReplaced() after it.
    grid->SetCell(Column::Price, 2, "6.00");
    EXPECT_FALSE(grid->UndoStack().canUndo());
}

TEST_F(ArticleGridUndo, NothingIsUndoneWhileEditingIsOff) {
    QLineEdit *editor = TypeIntoCell(1, 1, "5");
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);
    grid->SetEditing(false);
    grid->setFocus();
    // The step is refused here but not dropped: once editing is on again, the same key undoes it.
    QTest::keyClick(grid.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(1, 1), "5");
    grid->SetEditing(true);
    QTest::keyClick(grid.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(1, 1), "");
}

}  // namespace
}  // namespace vedla::test
