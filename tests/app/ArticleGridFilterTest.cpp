// Showing only the changed rows, or only the rows found: the rows kept keep their
// records' numbers, and copy, paste, find and the operations go by what is shown.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <vector>

#include "app/ArticleGrid.h"
#include "table/Cp1251.h"
#include "tests/app/GridFixture.h"

namespace vedla::test {
namespace {

class ArticleGridFilter : public GridTest {
  protected:
    void SetUp() override {
        GridTest::SetUp();
        // A widget has the keyboard focus only while its window is the active one, and these tests
        // check where the focus is.
        QApplication::setActiveWindow(grid.get());
        grid->setFocus();
    }

    // Marks rows as differing from the register.
    void Mark(const std::vector<int> &rows) {
        // Indexed by record number, so there is one element more than there are records and
        // element 0 stays unused.
        std::vector<bool> marks(kRecordCount + 1, false);
        for (int row : rows) {
            marks[static_cast<std::size_t>(row)] = true;
        }
        // The marks are replaced as a whole, not added to: a row left out of a later call loses
        // its mark.
        grid->SetRowMarks(marks);
    }

    // Asks the grid about each record in turn, so the result is in record order and wherever the
    // grid is scrolled to makes no difference.
    std::vector<int> ShownRows() const {
        std::vector<int> rows;
        for (int row = 1; row <= kRecordCount; ++row) {
            if (grid->RowShown(row)) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    // The row-number header's text at the top of the `n`th row on the screen.
    QString HeaderShownAt(int n) const {
        // Hidden rows take up no height, so the nth shown row begins n default heights below the
        // top; two pixels more lands inside it. This holds while the rows keep their default
        // height.
        const int section =
            grid->verticalHeader()->logicalIndexAt(n * ArticleGrid::kDefaultRowHeight + 2);
        return grid->model()->headerData(section, Qt::Vertical).toString();
    }

    // Found by its object name; null when the grid has no such label, which is why the first test
    // asserts it before use.
    QLabel *Note() const { return grid->findChild<QLabel *>(QStringLiteral("filterNote")); }

    // The same keys set the filter and take it off again.
    void PressOnlyChanged() {
        QTest::keyClick(grid.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
    }
};

TEST_F(ArticleGridFilter, OnlyTheChangedRowsAreShownUnderTheirRecordNumbers) {
    Mark({5, 17, 2999});
    // Row 17 is among the marked ones, so the filter has no reason to move the current cell.
    grid->setCurrentIndex(Index(3, 17));
    PressOnlyChanged();
    EXPECT_EQ(grid->CurrentRowFilter(), ArticleGrid::RowFilter::Changed);
    EXPECT_EQ(ShownRows(), (std::vector<int>{5, 17, 2999}));
    // The star is part of the header text of a marked row, and the number is the record's own, not
    // its place on the screen.
    EXPECT_EQ(HeaderShownAt(0), "*5");
    EXPECT_EQ(HeaderShownAt(1), "*17");
    EXPECT_EQ(HeaderShownAt(2), "*2999");
    EXPECT_EQ(grid->currentIndex(), Index(3, 17));  // the current cell stays
    EXPECT_TRUE(grid->onlyChangedAction->isChecked());
    ASSERT_NE(Note(), nullptr);
    EXPECT_TRUE(Note()->isVisible());
    EXPECT_TRUE(Note()->text().contains(QStringLiteral("3 из 3000")))
        << Note()->text().toStdString();

    PressOnlyChanged();  // the same keys show every row again
    EXPECT_EQ(grid->CurrentRowFilter(), ArticleGrid::RowFilter::None);
    EXPECT_EQ(ShownRows().size(), 3000u);
    EXPECT_FALSE(grid->onlyChangedAction->isChecked());
    EXPECT_FALSE(Note()->isVisible());
    EXPECT_EQ(grid->currentIndex(), Index(3, 17));
}

TEST_F(ArticleGridFilter, OnlyTheRowsTheFindTextFindsAreShown) {
    grid->SetCell(Column::Name, 3, ToCp1251("Молоко 2.5%"));
    grid->SetCell(Column::Name, 40, ToCp1251("Хлеб"));
    grid->SetCell(Column::Name, 100, ToCp1251("МОЛОКО топлёное"));
    grid->SetCell(Column::Code, 200, "0042");
    // Row 40 holds no milk, so the filter will hide the row the current cell is in.
    grid->setCurrentIndex(Index(2, 40));
    // Without a find text the keys open the find field; in it they filter.
    QTest::keyClick(grid.get(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    auto *field = grid->findChild<QLineEdit *>(QStringLiteral("findField"));
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->hasFocus());
    EXPECT_EQ(grid->CurrentRowFilter(), ArticleGrid::RowFilter::None);
    Type(field, QStringLiteral("молоко"));
    QTest::keyClick(field, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(grid->CurrentRowFilter(), ArticleGrid::RowFilter::Found);
    // Lower-case letters find both Молоко and МОЛОКО: the search passes over case, Cyrillic
    // included.
    EXPECT_EQ(ShownRows(), (std::vector<int>{3, 100}));
    EXPECT_EQ(grid->currentIndex(), Index(2, 3));  // row 40 went: the first row shown
    EXPECT_EQ(HeaderShownAt(1), "100");

    // A code finds its row as the register holds it.
    field->setText(QStringLiteral("42"));
    EXPECT_TRUE(grid->SetRowFilter(ArticleGrid::RowFilter::Found));
    // Row 200 holds the code 0042. Row 42 is not shown, so the row numbers themselves are not
    // searched.
    EXPECT_EQ(ShownRows(), (std::vector<int>{200}));
    EXPECT_TRUE(grid->onlyFoundAction->isChecked());
}

TEST_F(ArticleGridFilter, AFilterThatWouldShowNothingIsNotSet) {
    // No row is marked yet, so the call reports failure and the table stays whole.
    EXPECT_FALSE(grid->SetRowFilter(ArticleGrid::RowFilter::Changed));
    PressOnlyChanged();
    EXPECT_EQ(grid->CurrentRowFilter(), ArticleGrid::RowFilter::None);
    // A checkable action flips its own check when triggered, so a refused filter must leave it
    // cleared again.
    EXPECT_FALSE(grid->onlyChangedAction->isChecked());
    EXPECT_EQ(ShownRows().size(), 3000u);

    // Nor does it undo a filter that is set.
    Mark({9});
    ASSERT_TRUE(grid->SetRowFilter(ArticleGrid::RowFilter::Changed));
    grid->findChild<QLineEdit *>(QStringLiteral("findField"))
        ->setText(QStringLiteral("нет такого"));
    // The text matches nothing, so the new filter is refused and the earlier one stays, together
    // with its check mark and its rows.
    EXPECT_FALSE(grid->SetRowFilter(ArticleGrid::RowFilter::Found));
    EXPECT_EQ(grid->CurrentRowFilter(), ArticleGrid::RowFilter::Changed);
    EXPECT_TRUE(grid->onlyChangedAction->isChecked());
    EXPECT_FALSE(grid->onlyFoundAction->isChecked());
    EXPECT_EQ(ShownRows(), (std::vector<int>{9}));
}

TEST_F(ArticleGridFilter, CopyAndPasteGoByTheRowsShown) {
    for (int row = 5; row <= 7; ++row) {
        grid->SetCell(Column::Code, row, std::to_string(row));
    }
    // Row 6 is left out and becomes the hidden row between two shown ones. Row 8 is marked
    // although it has no code, so that the third pasted line has a shown row to go to.
    Mark({5, 7, 8});
    ASSERT_TRUE(grid->SetRowFilter(ArticleGrid::RowFilter::Changed));
    grid->setCurrentIndex(Index(1, 5));
    // The selected range runs over hidden row 6 as well; the copy has to leave it out and give two
    // lines, not three.
    grid->selectionModel()->select(QItemSelection(Index(1, 5), Index(1, 7)),
                                   QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "5\n7");

    grid->setCurrentIndex(Index(2, 5));
    // Three lines for the shown rows 5, 7 and 8. Counting hidden rows too would put the second
    // line into row 6.
    QGuiApplication::clipboard()->setText(QStringLiteral("а\nб\nв\n"));
    QTest::keyClick(grid.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 5)), "а");
    EXPECT_EQ(grid->Cell(Column::Name, 6), "");  // hidden: passed over
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 7)), "б");
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 8)), "в");
    EXPECT_EQ(grid->Cell(Column::Name, 9), "");
}

TEST_F(ArticleGridFilter, FindGoesThroughTheRowsShownAndARecordAskedForIsShown) {
    grid->SetCell(Column::Name, 10, ToCp1251("Сыр"));
    grid->SetCell(Column::Name, 20, ToCp1251("Сыр"));
    Mark({20, 30});
    ASSERT_TRUE(grid->SetRowFilter(ArticleGrid::RowFilter::Changed));
    // Starts below the only match that is shown, so the search has to go round the end of the
    // table to reach row 20.
    grid->setCurrentIndex(Index(1, 30));
    EXPECT_TRUE(grid->FindNext(QStringLiteral("сыр")));
    EXPECT_EQ(grid->currentIndex(), Index(2, 20));
    EXPECT_TRUE(grid->FindNext(QStringLiteral("сыр")));  // row 10 is not shown
    // The search comes back to the cell it started from and still counts as a find.
    EXPECT_EQ(grid->currentIndex(), Index(2, 20));

    // Row 10 is hidden by the filter, so going to it takes the filter off instead of failing or
    // stopping at a neighbour.
    grid->GoToRow(10);
    EXPECT_EQ(grid->CurrentRowFilter(), ArticleGrid::RowFilter::None);
    EXPECT_TRUE(grid->RowShown(10));
    // Model rows count from 0, so record 10 is row 9.
    EXPECT_EQ(grid->currentIndex().row(), 9);
}

TEST_F(ArticleGridFilter, RowsMarkedOrUndoneLaterAreShownToo) {
    QLineEdit *editor = TypeIntoCell(1, 12, "7");
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);
    Mark({12, 40});
    grid->setCurrentIndex(Index(1, 40));
    // Not used by the filter of changed rows set next; it is the text for the filter of found rows
    // further down.
    grid->findChild<QLineEdit *>(QStringLiteral("findField"))->setText(QStringLiteral("40"));
    ASSERT_TRUE(grid->SetRowFilter(ArticleGrid::RowFilter::Changed));
    // Marking row 41 while the filter is on brings it into view without setting the filter again.
    Mark({12, 40, 41});
    EXPECT_EQ(ShownRows(), (std::vector<int>{12, 40, 41}));

    ASSERT_TRUE(grid->SetRowFilter(ArticleGrid::RowFilter::None));
    grid->SetCell(Column::Code, 40, "40");  // clears the undo history
    // Typed after the history was cleared, so this change from 7 to 8 is the one that Ctrl+Z takes
    // back.
    editor = TypeIntoCell(1, 12, "8");
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);
    ASSERT_TRUE(grid->SetRowFilter(ArticleGrid::RowFilter::Found));
    // Neither 8 nor 7 matches 40, so row 12 is hidden before the undo and would stay hidden after
    // it by the find text alone.
    ASSERT_EQ(ShownRows(), (std::vector<int>{40}));
    QTest::keyClick(grid.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(Column::Code, 12), "7");
    // The undo changed a hidden row, so that row is shown beside the found one and becomes the
    // current one, where the operator can see what was changed.
    EXPECT_EQ(ShownRows(), (std::vector<int>{12, 40}));
    EXPECT_EQ(grid->currentIndex(), Index(1, 12));
}

TEST_F(ArticleGridFilter, AnOperationSeesAndScrollsTheWholeTable) {
    Mark({5, 17});
    ASSERT_TRUE(grid->SetRowFilter(ArticleGrid::RowFilter::Changed));
    grid->SetEditing(false);  // as an operation starts
    EXPECT_EQ(grid->CurrentRowFilter(), ArticleGrid::RowFilter::None);
    EXPECT_EQ(ShownRows().size(), 3000u);
    // Record 1000 was hidden under the filter; it can be the top row only because the whole table
    // is back.
    grid->SetTopRow(1000);
    EXPECT_EQ(grid->TopRow(), 1000);
    // Without a star, as row 1000 is not marked.
    EXPECT_EQ(HeaderShownAt(0), "1000");
    // Nor can one be set while it runs.
    PressOnlyChanged();
    EXPECT_EQ(grid->CurrentRowFilter(), ArticleGrid::RowFilter::None);
    // Both actions are disabled while editing is off, so the menu and the keys agree.
    EXPECT_FALSE(grid->onlyChangedAction->isEnabled());
    EXPECT_FALSE(grid->onlyFoundAction->isEnabled());
}

TEST_F(ArticleGridFilter, ANewTableEndsTheFilter) {
    Mark({5});
    ASSERT_TRUE(grid->SetRowFilter(ArticleGrid::RowFilter::Changed));
    ArticleTable table;
    // Fills in the captions and the row numbers only, so the new table holds no articles.
    table.WriteHeadersAndRowNumbers();
    // No call to SetRowFilter follows: replacing the table must take the filter off by itself.
    grid->ReplaceTable(table);
    EXPECT_EQ(grid->CurrentRowFilter(), ArticleGrid::RowFilter::None);
    EXPECT_EQ(ShownRows().size(), 3000u);
}

}  // namespace
}  // namespace vedla::test
