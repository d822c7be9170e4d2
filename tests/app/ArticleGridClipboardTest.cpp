// Copying a block of the grid to the clipboard and pasting one into it.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include "app/ArticleGrid.h"
#include "table/Cp1251.h"
#include "tests/app/GridFixture.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

class ArticleGridClipboard : public GridTest {
  protected:
    void SetUp() override {
        GridTest::SetUp();
        // The clipboard outlives a single test, so text left by an earlier one must not be there
        // to paste or compare.
        QGuiApplication::clipboard()->clear();
    }

    // Columns come first and both numbers count from 1, as in the table: Select(2, 7, 3, 7) takes
    // the name and the price of row 7.
    void Select(int col0, int row0, int col1, int row1) {
        // The current cell is set before the block, because moving it can change the selection by
        // itself.
        grid->setCurrentIndex(Index(col0, row0));
        grid->selectionModel()->select(QItemSelection(Index(col0, row0), Index(col1, row1)),
                                       QItemSelectionModel::ClearAndSelect);
    }

    // Pastes the way an operator does, through the clipboard and Ctrl+V, at the current cell.
    // Tests that need the returned message call PasteText directly instead.
    void PasteWithKeys(const QString &text) {
        QGuiApplication::clipboard()->setText(text);
        grid->setFocus();
        QTest::keyClick(grid.get(), Qt::Key_V, Qt::ControlModifier);
    }
};

TEST_F(ArticleGridClipboard, CopiesTheSelectedBlockAsTabSeparatedUnicode) {
    for (int row = 3; row <= 4; ++row) {
        grid->SetCell(Column::Code, row, std::to_string(row));
        grid->SetCell(Column::Name, row, ToCp1251("Хлеб " + std::to_string(row)));
        grid->SetCell(Column::Price, row, "1.50");
    }
    // Quantity stays empty: an empty cell is an empty field between tabs.
    Select(1, 3, 4, 4);
    grid->setFocus();
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    // Four columns make three tabs in a row, so the empty quantity shows as a tab with nothing
    // after it. A line feed stands between the rows and not after the last one.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              "3\tХлеб 3\t1.50\t\n"
              "4\tХлеб 4\t1.50\t");
}

TEST_F(ArticleGridClipboard, ABlockCopiedFromTheGridPastesBackElsewhere) {
    grid->SetCell(Column::Name, 1, ToCp1251("Сыр"));
    grid->SetCell(Column::Price, 1, "9.99");
    grid->SetCell(Column::Name, 2, ToCp1251("Мёд"));
    Select(2, 1, 3, 2);
    grid->setFocus();
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    // Only the current cell is moved; the paste takes it as the top left corner. The block from
    // columns 2 to 3 and rows 1 to 2 lands three columns to the right and 99 rows down, so the
    // name of row 2 arrives at column 5 of row 101.
    grid->setCurrentIndex(Index(5, 100));
    QTest::keyClick(grid.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ToUtf8(grid->Cell(5, 100)), "Сыр");
    EXPECT_EQ(grid->Cell(6, 100), "9.99");
    EXPECT_EQ(ToUtf8(grid->Cell(5, 101)), "Мёд");
    // Row 2 never had a price, and its empty field arrives as an empty cell.
    EXPECT_EQ(grid->Cell(6, 101), "");
}

// One way of ending the lines of the same pasted text, which is UTF-8.
struct LineEnds {
    const char *name;
    const char *text;
};

// WithParamInterface adds only the parameter. TestWithParam would bring a second testing::Test
// base beside the one the fixture already has.
class ArticleGridPasteLines : public ArticleGridClipboard,
                              public ::testing::WithParamInterface<LineEnds> {};

TEST_P(ArticleGridPasteLines, FillsCellsFromTheCurrentOneRightAndDown) {
    // Gives the empty field of the second line something to clear; with an empty cell here, a
    // paste that skipped empty fields would pass too.
    grid->SetCell(Column::Price, 11, "old");
    grid->setCurrentIndex(Index(1, 10));
    PasteWithKeys(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(grid->Cell(Column::Code, 10), "10");
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 10)), "Хлеб белый");
    // The comma stays as pasted: the grid does not turn it into a decimal point.
    EXPECT_EQ(grid->Cell(Column::Price, 10), "4,5");
    EXPECT_EQ(grid->Cell(Column::Code, 11), "11");
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 11)), "Молоко");
    EXPECT_EQ(grid->Cell(Column::Price, 11), "");  // an empty field empties its cell
    // A final line end starts no row of its own.
    EXPECT_EQ(grid->Cell(Column::Code, 12), "");
    EXPECT_EQ(grid->Cell(Column::Price, 12), "");
}

// The texts hold the same two rows and differ only in their line ends, so one set of expectations
// serves them all.
INSTANTIATE_TEST_SUITE_P(
    Ends, ArticleGridPasteLines,
    ::testing::Values(LineEnds{"LineFeeds", "10\tХлеб белый\t4,5\n11\tМолоко\t\n"},
                      LineEnds{"CarriageReturnLineFeeds",
                               "10\tХлеб белый\t4,5\r\n11\tМолоко\t\r\n"},
                      LineEnds{"NoFinalLineEnd", "10\tХлеб белый\t4,5\n11\tМолоко\t"}),
    CaseName<LineEnds>);

// Cells that a spreadsheet would quote: copied from the grid and pasted back, each
// arrives as it was.
struct RoundTrip {
    const char *name;
    const char *cell;    // UTF-8
    const char *copied;  // what the clipboard holds for it
};

// Each case goes from cell to clipboard and back, so the quoting and the unquoting are checked
// against each other as well as against the expected text.
class ArticleGridRoundTrip : public ArticleGridClipboard,
                             public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(ArticleGridRoundTrip, CopyQuotesAsSpreadsheetsDoAndPasteTakesTheQuotesOff) {
    const RoundTrip &c = GetParam();
    grid->SetCell(Column::Name, 7, ToCp1251(c.cell));
    grid->SetCell(Column::Price, 7, "1.50");
    Select(2, 7, 3, 7);
    grid->setFocus();
    QTest::keyClick(grid.get(), Qt::Key_C, Qt::ControlModifier);
    // The price beside the name shows that the quotes enclose one field only and that the tab
    // after it still separates.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(c.copied) + "\t1.50");

    // Pasted far from row 7, into cells that are still empty, so what is read there can only come
    // from the paste.
    grid->setCurrentIndex(Index(2, 300));
    QTest::keyClick(grid.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 300)), c.cell);
    EXPECT_EQ(grid->Cell(Column::Price, 300), "1.50");
    EXPECT_EQ(grid->Cell(Column::Name, 301), "");  // one row, whatever the cell holds
}

// A quote or a tab anywhere in the cell puts the whole cell in quotes and doubles the quotes
// inside: 5" экран goes out as "5"" экран". Spaces alone need no quotes, and an empty cell stays
// an empty field.
INSTANTIATE_TEST_SUITE_P(
    Cells, ArticleGridRoundTrip,
    ::testing::Values(RoundTrip{"PlainTextAsItStands", "ВОДА ЖИВАЯ", "ВОДА ЖИВАЯ"},
                      RoundTrip{"QuotesDoubledInQuotes", "ВОДА \"ЖИВАЯ\"",
                                "\"ВОДА \"\"ЖИВАЯ\"\"\""},
                      RoundTrip{"QuoteFirstAndLast", "\"Ведла\"", "\"\"\"Ведла\"\"\""},
                      RoundTrip{"LoneQuote", "5\" экран", "\"5\"\" экран\""},
                      RoundTrip{"TabInQuotes", "чай\tзелёный", "\"чай\tзелёный\""},
                      RoundTrip{"EmptyCellEmpty", "", ""}),
    CaseName<RoundTrip>);

// What a paste makes of spreadsheet fields, pasted at the name of row 50.
struct PastedFields {
    const char *name;
    const char *clipboard;  // UTF-8
    const char *name50;     // the cells after the paste, UTF-8
    const char *price50;
    // Tells whether the text went on to a second row; empty where it should have stayed one row.
    const char *name51;
};

class ArticleGridPasteFields : public ArticleGridClipboard,
                               public ::testing::WithParamInterface<PastedFields> {};

TEST_P(ArticleGridPasteFields, AreTakenAsSpreadsheetsWriteThem) {
    const PastedFields &c = GetParam();
    grid->setCurrentIndex(Index(2, 50));
    // An empty message means that no cell was refused or cut off.
    EXPECT_EQ(grid->PasteText(QString::fromUtf8(c.clipboard)), "");
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 50)), c.name50);
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Price, 50)), c.price50);
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 51)), c.name51);
}

// Quotes count only when they enclose the whole field. In "abc, tab, x, line feed, y the quote is
// never closed, so the tab and the line feed separate as usual and the quote stays in the text. In
// "ab"c text follows the closing quote, and the field is kept with both quotes.
INSTANTIATE_TEST_SUITE_P(
    Fields, ArticleGridPasteFields,
    ::testing::Values(PastedFields{"QuotedFieldLosesItsQuotes", "\"ВОДА \"\"ЖИВАЯ\"\"\"\t5",
                                   "ВОДА \"ЖИВАЯ\"", "5", ""},
                      PastedFields{"QuotedFieldHoldsATab", "\"a\tb\"\tc", "a\tb", "c", ""},
                      PastedFields{"QuotedEmptyFieldIsEmpty", "\"\"\t7", "", "7", ""},
                      PastedFields{"QuotedFieldsEndLines", "\"a\"\r\n\"b\"\n", "a", "", "b"},
                      PastedFields{"QuotesInsideAnUnquotedFieldStay", "5\" экран\tx", "5\" экран",
                                   "x", ""},
                      PastedFields{"AnUnclosedQuoteIsText", "\"abc\tx\ny", "\"abc", "x", "y"},
                      PastedFields{"TextAfterTheClosingQuoteLeavesTheFieldAsItStands", "\"ab\"c\tx",
                                   "\"ab\"c", "x", ""}),
    CaseName<PastedFields>);

TEST_F(ArticleGridClipboard, AQuotedLineBreakIsOneFieldThatNoCellTakes) {
    grid->SetCell(Column::Name, 8, ToCp1251("Сок"));
    grid->setCurrentIndex(Index(2, 8));
    // Connected before the paste, since a spy records only the signals sent after it was made.
    QSignalSpy refused(grid.get(), &ArticleGrid::PasteRefused);
    PasteWithKeys(QStringLiteral("\"Сок\r\nяблочный\"\t2.00\nМёд\t3.00\n"));
    // The field is one cell of the first row, refused as a typed line break would be.
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 8)), "Сок");
    // Refusing the name does not stop its neighbour: the price of the same row is still taken.
    EXPECT_EQ(grid->Cell(Column::Price, 8), "2.00");
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 9)), "Мёд");
    EXPECT_EQ(grid->Cell(Column::Price, 9), "3.00");
    // Had the quoted break ended a row, the lines would have gone one row further down and Мёд
    // would stand here.
    EXPECT_EQ(grid->Cell(Column::Name, 10), "");
    ASSERT_EQ(refused.count(), 1);
    // The message quotes the field with its enclosing quotes already off and its line break kept.
    EXPECT_EQ(refused[0][0].toString(), "Не вставлено: ряд 8, Название: «Сок\r\nяблочный»");
}

TEST_F(ArticleGridClipboard, RefusedCellsKeepTheirTextAndAreNamed) {
    grid->SetCell(Column::Price, 5, "1.00");
    grid->SetCell(Column::Name, 6, ToCp1251("Чай"));
    grid->setCurrentIndex(Index(2, 5));
    QSignalSpy refused(grid.get(), &ArticleGrid::PasteRefused);
    // Two cells that cannot be taken, each beside one that can: a price with ";" in row 5 and a
    // name with a character that Windows-1251 lacks in row 6.
    PasteWithKeys(QStringLiteral("Кофе\t2;50\nЧай 😀\t3.00\n"));

    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 5)), "Кофе");
    EXPECT_EQ(grid->Cell(Column::Price, 5), "1.00");
    EXPECT_EQ(ToUtf8(grid->Cell(Column::Name, 6)), "Чай");
    EXPECT_EQ(grid->Cell(Column::Price, 6), "3.00");
    // One paste sends one signal, however many cells it refuses; the message lists them in row
    // order.
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused[0][0].toString(),
              "Не вставлено: ряд 5, Цена: «2;50»; ряд 6, Название: «Чай 😀»");
}

TEST_F(ArticleGridClipboard, APastePastTheLastRowAndColumnIsCutOffThere) {
    grid->setCurrentIndex(Index(10, 2999));
    // Three lines of three fields make nine cells. From column 10 of row 2999 only columns 10 and
    // 11 of rows 2999 and 3000 are left, so four are taken and the message counts the other five.
    const QString message = grid->PasteText("a\tb\tc\nd\te\tf\ng\th\ti\n");
    EXPECT_EQ(grid->Cell(10, 2999), "a");
    EXPECT_EQ(grid->Cell(11, 2999), "b");
    EXPECT_EQ(grid->Cell(10, 3000), "d");
    EXPECT_EQ(grid->Cell(11, 3000), "e");
    EXPECT_EQ(message, "Не вставлено; за краем таблицы ячеек: 5");
}

TEST_F(ArticleGridClipboard, APasteIsUndoneAsOneStep) {
    // The typed 5 is an undo step of its own, made before the paste. It tells apart an undo that
    // takes back the paste alone from one that goes too far and empties the cell.
    QLineEdit *editor = TypeIntoCell(1, 20, "5");
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);
    grid->setCurrentIndex(Index(1, 20));
    PasteWithKeys("1\t2\n3\t4");
    ASSERT_EQ(grid->Cell(2, 21), "4");

    // A single Ctrl+Z has to take back all four pasted cells, and a single Ctrl+Y has to bring
    // them back.
    QTest::keyClick(grid.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(1, 20), "5");
    EXPECT_EQ(grid->Cell(2, 20), "");
    EXPECT_EQ(grid->Cell(1, 21), "");
    EXPECT_EQ(grid->Cell(2, 21), "");
    QTest::keyClick(grid.get(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(1, 20), "1");
    EXPECT_EQ(grid->Cell(2, 21), "4");
}

TEST_F(ArticleGridClipboard, NothingIsPastedWhileEditingIsOff) {
    // Switched off before the keys are pressed: the paste must then leave the cell empty although
    // the clipboard holds text.
    grid->SetEditing(false);
    grid->setCurrentIndex(Index(1, 1));
    PasteWithKeys("77");
    EXPECT_EQ(grid->Cell(1, 1), "");
}

}  // namespace
}  // namespace vedla::test
