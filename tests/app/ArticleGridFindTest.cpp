// Finding rows by code or name, going to a record number, and the row named while
// the scroll bar's thumb is dragged.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

#include "app/ArticleGrid.h"
#include "table/Cp1251.h"
#include "tests/app/GridFixture.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

// Fixture for searches over four prepared rows: 12 and 40 have a code and a name, 900 and 2500 a
// name alone. "хлеб" in some case occurs in the names of rows 12, 900 and 2500, so a search for it
// has a first, a middle and a last hit to step through.
class ArticleGridFind : public GridTest {
  protected:
    void SetUp() override {
        GridTest::SetUp();
        // These writes go straight to the table, past the model, so CellsReplaced() has to follow
        // them before the view is used.
        grid->Table().SetCell(Column::Code, 12, "7");
        grid->Table().SetCell(Column::Name, 12, ToCp1251("Хлеб белый"));
        grid->Table().SetCell(Column::Code, 40, "70");
        grid->Table().SetCell(Column::Name, 40, ToCp1251("Молоко 7%"));
        grid->Table().SetCell(Column::Name, 900, ToCp1251("ХЛЕБ ржаной"));
        grid->Table().SetCell(Column::Name, 2500, ToCp1251("Булка хлебная"));
        grid->CellsReplaced();
        grid->setFocus();
        // Index takes the column first, then the row, both counted from 1. Searches start from
        // this cell, so row 12 is the nearest hit below it.
        grid->setCurrentIndex(Index(1, 1));
    }

    QLineEdit *Field(const char *name) const { return grid->findChild<QLineEdit *>(name); }

    // Ctrl+F, the text typed into the find field, Enter.
    QLineEdit *Find(const QString &text) {
        QTest::keyClick(grid.get(), Qt::Key_F, Qt::ControlModifier);
        QLineEdit *field = Field("findField");
        // Without the field nothing is typed, and the null goes back to the caller to assert on.
        // Clearing first keeps text of an earlier search out of the new one.
        if (field != nullptr) {
            field->clear();
            Type(field, text);
            QTest::keyClick(field, Qt::Key_Return);
        }
        return field;
    }

    // A cell scrolled out of view has its rectangle outside the viewport. Testing the centre
    // accepts a cell that is cut at the edge by less than half.
    bool Visible(const QModelIndex &index) const {
        return grid->viewport()->rect().contains(grid->visualRect(index).center());
    }
};

TEST_F(ArticleGridFind, PartOfANameFindsRowsInAnyCaseAndF3WrapsBothWays) {
    QLineEdit *field = Find("хлеб");
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(grid->currentIndex(), Index(2, 12));
    EXPECT_TRUE(Visible(Index(2, 12)));
    // Enter on an unchanged text steps on to the next hit, here from row 12 to 900.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(grid->currentIndex(), Index(2, 900));
    QTest::keyClick(field, Qt::Key_F3);
    EXPECT_EQ(grid->currentIndex(), Index(2, 2500));
    EXPECT_TRUE(Visible(Index(2, 2500)));
    QTest::keyClick(field, Qt::Key_F3);  // wraps to the first
    EXPECT_EQ(grid->currentIndex(), Index(2, 12));
    QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);  // and back
    EXPECT_EQ(grid->currentIndex(), Index(2, 2500));
    QTest::keyClick(field, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(grid->currentIndex(), Index(2, 900));

    // Escape closes the field; F3 in the grid repeats the search.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(grid->hasFocus());
    QTest::keyClick(grid.get(), Qt::Key_F3);
    // The last hit was row 900, so the closed field's text is still in use and the next hit is
    // 2500.
    EXPECT_EQ(grid->currentIndex(), Index(2, 2500));
}

struct CodeCase {
    const char *name;
    const char *text;
    int row;  // the row found from row 1
    int col;
};

class ArticleGridFindCode : public ArticleGridFind,
                            public ::testing::WithParamInterface<CodeCase> {};

// The field is not checked here: were it not to open, the current cell would stay in row 1, which
// no case expects.
TEST_P(ArticleGridFindCode, GoesToTheRowFound) {
    Find(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(grid->currentIndex(), Index(GetParam().col, GetParam().row));
}

// SetUp runs anew for each case, so they all start from row 1. "007" equals the code "7" of row
// 12; "7%" passes that row by, since it is not the whole code, and stops at the name in row 40.
INSTANTIATE_TEST_SUITE_P(
    Texts, ArticleGridFindCode,
    ::testing::Values(CodeCase{"CodeWithLeadingZerosAsTheRegisterHoldsIt", "007", 12, 1},
                      CodeCase{"CodeIsMatchedWholeNotAsAPart", "70", 40, 1},
                      CodeCase{"DigitsInANameArePartsOfIt", "7%", 40, 2},
                      CodeCase{"CyrillicCapitalsFindSmallLetters", "БУЛКА", 2500, 2}),
    CaseName<CodeCase>);

TEST_F(ArticleGridFind, NoMatchBeepsAndSaysSoInTheField) {
    QLineEdit *field = Find("сыр");
    ASSERT_NE(field, nullptr);
    // A failed search leaves the current cell where it was.
    EXPECT_EQ(grid->currentIndex(), Index(1, 1));
    auto *status = grid->findChild<QLabel *>("findStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), "Не найдено");
    // Typing a new text drops the old verdict.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(status->text(), "");
}

TEST_F(ArticleGridFind, CtrlGGoesToARecordNumber) {
    // Column 3 is chosen to show that going to a record changes the row and keeps the column.
    grid->setCurrentIndex(Index(3, 5));
    QTest::keyClick(grid.get(), Qt::Key_G, Qt::ControlModifier);
    QLineEdit *field = Field("goToField");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    QTest::keyClicks(field, "1330");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(grid->currentIndex(), Index(3, 1330));
    EXPECT_TRUE(Visible(Index(3, 1330)));
    EXPECT_FALSE(field->isVisible());
    // Focus has to return to the grid, as the next Ctrl+G is meant for it.
    EXPECT_TRUE(grid->hasFocus());

    // A number past the last record is not taken.
    QTest::keyClick(grid.get(), Qt::Key_G, Qt::ControlModifier);
    // The table has 3000 records, so 3001 is the first number refused. The field then stays open
    // and the cell does not move.
    QTest::keyClicks(field, "3001");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(grid->currentIndex(), Index(3, 1330));
    EXPECT_TRUE(field->isVisible());

    // Ctrl+F while the record-number field is open swaps the fields and keeps the cell.
    QTest::keyClick(grid.get(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_FALSE(field->isVisible());
    EXPECT_EQ(grid->currentIndex(), Index(3, 1330));
}

TEST_F(ArticleGridFind, DraggingTheScrollBarNamesTheRowItLandsOn) {
    QScrollBar *bar = grid->verticalScrollBar();
    // The slider must be down before it is moved: Qt reports a move as a drag only then. With
    // tracking off the new position becomes the bar's value on release. Positions count from 0, so
    // 1329 is row 1330.
    bar->setSliderDown(true);
    bar->setSliderPosition(1329);
    EXPECT_EQ(QToolTip::text(), "Ряд 1330");
    EXPECT_EQ(grid->TopRow(), 1);  // the data moves only on release
    bar->setSliderDown(false);
    EXPECT_EQ(grid->TopRow(), 1330);
}

}  // namespace
}  // namespace vedla::test
