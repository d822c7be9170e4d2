// The mark and tooltip on cells that the register will hold otherwise after a write.
#include <gtest/gtest.h>

#include <QPixmap>

#include "app/ArticleGrid.h"
#include "table/Cp1251.h"
#include "tests/app/GridFixture.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

// One cell value and what is expected of it: a text in held asks for both the mark and the
// tooltip, nullptr for neither.
struct HeldCase {
    const char *name;
    Column column;
    const char *cell;  // UTF-8; the rest of the row holds a plain record
    const char *held;  // what the tooltip quotes, or nullptr for an unmarked cell
};

class ArticleGridHeld : public GridTest, public ::testing::WithParamInterface<HeldCase> {
  protected:
    // Fills row 5 with an ordinary record, then writes the case's value over one of its cells.
    // That write must come last, or the plain value would replace it: "45,5" has to overwrite the
    // price "10.00".
    void SetUp() override {
        GridTest::SetUp();
        ArticleTable &table = grid->Table();
        table.SetCell(Column::Code, 5, "12");
        table.SetCell(Column::Name, 5, ToCp1251("БАТОН"));
        table.SetCell(Column::Price, 5, "10.00");
        table.SetCell(Column::Quantity, 5, "1.000");
        table.SetCell(GetParam().column, 5, ToCp1251(GetParam().cell));
        grid->CellsReplaced();
    }
};

TEST_P(ArticleGridHeld, MarksTheCellAndShowsWhatTheRegisterWillHold) {
    const QModelIndex cell = Index(ColumnIndex(GetParam().column), 5);
    // Read as a QVariant because an invalid one means no tooltip at all, which an empty string
    // could not tell apart.
    const QVariant tip = grid->model()->data(cell, Qt::ToolTipRole);
    if (GetParam().held == nullptr) {
        EXPECT_FALSE(grid->model()->data(cell, ArticleGrid::kHeldOtherwiseRole).toBool());
        EXPECT_FALSE(tip.isValid()) << tip.toString().toStdString();
        return;
    }
    EXPECT_TRUE(grid->model()->data(cell, ArticleGrid::kHeldOtherwiseRole).toBool());
    // For the price "45,5" the expected tooltip quotes «45.50».
    EXPECT_EQ(
        tip.toString(),
        QStringLiteral("В ЭККА будет записано: «%1»").arg(QString::fromUtf8(GetParam().held)));
}

// The long name has 29 characters and keeps its first 22, ending inside the third word. The last
// three cases are the counterpart: values that need no mark, among them an empty quantity in a
// filled row.
INSTANTIATE_TEST_SUITE_P(
    Cells, ArticleGridHeld,
    ::testing::Values(HeldCase{"NamePastTwentyTwoCharactersIsCut", Column::Name,
                               "ХЛЕБ ПШЕНИЧНЫЙ НАРЕЗНОЙ 500 Г", "ХЛЕБ ПШЕНИЧНЫЙ НАРЕЗНО"},
                      HeldCase{"SmallLettersBecomeCapitals", Column::Name, "хлеб", "ХЛЕБ"},
                      HeldCase{"PriceWithACommaAndOneDecimal", Column::Price, "45,5", "45.50"},
                      HeldCase{"PriceRounded", Column::Price, "1.239", "1.24"},
                      HeldCase{"CodeWithLeadingZeros", Column::Code, "007", "7"},
                      HeldCase{"NameHeldAsItStands", Column::Name, "ХЛЕБ", nullptr},
                      HeldCase{"PriceInTheRegistersForm", Column::Price, "45.50", nullptr},
                      HeldCase{"EmptyQuantityIsNoSurprise", Column::Quantity, "", nullptr}),
    CaseName<HeldCase>);

using ArticleGridHeldBlank = GridTest;

TEST_F(ArticleGridHeldBlank, CellsOfABlankRowAreNotMarked) {
    for (int col = 1; col <= 11; ++col) {
        // The column number is printed on failure, since the loop goes on through the data
        // columns.
        EXPECT_FALSE(grid->model()->data(Index(col, 7), ArticleGrid::kHeldOtherwiseRole).toBool())
            << col;
    }
}

// The mark is painted: the corner of a marked cell differs from an unmarked one's.
TEST_F(ArticleGridHeldBlank, TheMarkIsPaintedInTheCellsCorner) {
    // The two names differ in case alone: the small letters in row 1 get the mark, the capitals in
    // row 2 do not.
    grid->SetCell(Column::Name, 1, ToCp1251("хлеб"));
    grid->SetCell(Column::Name, 2, ToCp1251("ХЛЕБ"));
    const QPixmap shot = grid->viewport()->grab();
    // visualRect gives viewport coordinates, and the picture was taken of the viewport, so the
    // rectangles can be used on it directly.
    const QRect marked = grid->visualRect(Index(2, 1));
    const QRect plain = grid->visualRect(Index(2, 2));
    const QImage image = shot.toImage();
    // Two pixels left of the corner pixel and one below it. The same offset is used in both cells,
    // so like is compared with like.
    const QPoint inset(-2, 1);
    EXPECT_NE(image.pixelColor(marked.topRight() + inset),
              image.pixelColor(plain.topRight() + inset));
}

}  // namespace
}  // namespace vedla::test
