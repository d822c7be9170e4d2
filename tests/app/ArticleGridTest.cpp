/*
 * Drives the article grid with key presses, mouse events, menu actions and direct calls, then
 * checks the outcome in its model, in the stored cell bytes and in its child widgets. Cells are
 * addressed as column, then row, with row 0 and column 0 holding the headings; the Qt model leaves
 * those out and counts from 0, so cell (11, 3000) is model row 2999, column 10. Text travels from
 * an editor through the input filter to the table as Windows-1251 and comes back through the model
 * as Unicode. Writes made directly on the table need CellsReplaced() afterwards to reach the view.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <memory>
#include <vector>

#include "app/ArticleGrid.h"
#include "table/Cp1251.h"
#include "tests/app/GridFixture.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

// Qt's model tester watches the model while cells change, and its complaints are collected as
// messages and turned into test failures.
TEST_F(GridTest, ModelPassesTheItemModelChecks) {
    std::vector<QString> problems;
    // A Qt message handler is a plain function pointer, so the lambda cannot capture the vector
    // and reaches it through a static pointer. The pointer is set in a separate statement because
    // a static is initialised just once, while the vector is new on each run of the test.
    static std::vector<QString> *sink = nullptr;
    sink = &problems;
    QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext &, const QString &message) {
            if (type != QtDebugMsg && type != QtInfoMsg) {
                sink->push_back(message);
            }
        });
    {
        // In this mode the tester reports by warnings, so it has to live entirely while the
        // handler is installed; the inner block ends it before the handler is put back.
        QAbstractItemModelTester tester(grid->model(),
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        // One write to a data cell, one to the row-number column and one to the heading row, then
        // the report of a full replacement: the different kinds of change the model has to
        // announce.
        grid->SetCell(3, 5, "x");
        grid->SetCell(0, 7, "seven");
        grid->SetCell(4, 0, "head");
        grid->CellsReplaced();
    }
    // Restored before the vector goes out of scope, or a later message would be written through a
    // dangling pointer.
    qInstallMessageHandler(previous);
    for (const QString &p : problems) {
        ADD_FAILURE() << p.toStdString();
    }
}

TEST_F(GridTest, ShowsRowZeroAndColumnZeroAsFixedHeaders) {
    const QAbstractItemModel *model = grid->model();
    EXPECT_EQ(model->rowCount(), 3000);
    EXPECT_EQ(model->columnCount(), 11);
    const QStringList headers = {"Код",   "Название", "Цена", "Количество", "Отдел", "Группа",
                                 "Налог", "Тип",      "*",    "Вспом1",     "Вспом2"};
    for (int section = 0; section < 11; ++section) {
        EXPECT_EQ(model->headerData(section, Qt::Horizontal).toString(), headers[section]);
    }
    EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), "1");
    EXPECT_EQ(model->headerData(2999, Qt::Vertical).toString(), "3000");
    // The last cell of the last record exists and is empty.
    EXPECT_EQ(model->data(model->index(2999, 10)).toString(), "");

    // Headers stay in place while the data scrolls.
    grid->SetTopRow(1000);
    EXPECT_EQ(grid->TopRow(), 1000);
    // rowAt counts from 0, so record 1000 at the top edge is row 999.
    EXPECT_EQ(grid->rowAt(0), 999);
    EXPECT_TRUE(grid->horizontalHeader()->isVisible());
    // Both positions are in the grid's own coordinates: the header ends exactly where the viewport
    // begins, even after scrolling.
    EXPECT_EQ(grid->horizontalHeader()->geometry().top(),
              grid->viewport()->geometry().top() - grid->horizontalHeader()->height());
    grid->SetTopRow(1);
    EXPECT_EQ(grid->TopRow(), 1);
}

TEST_F(GridTest, HasTheDisplaySettingsOfTheArticleTable) {
    EXPECT_EQ(grid->verticalHeader()->defaultSectionSize(), 16);
    EXPECT_EQ(grid->rowHeight(0), 16);
    EXPECT_EQ(grid->horizontalHeader()->height(), 16);
    // Row heights are fixed, while column widths can be dragged.
    EXPECT_EQ(grid->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    EXPECT_EQ(grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ContiguousSelection);
    EXPECT_EQ(grid->selectionBehavior(), QAbstractItemView::SelectItems);
    EXPECT_EQ(grid->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(grid->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Without tracking, the rows stay put while the thumb is dragged and move when it is released.
    EXPECT_FALSE(grid->verticalScrollBar()->hasTracking());
    EXPECT_TRUE(grid->showGrid());
    EXPECT_FALSE(grid->horizontalHeader()->sectionsMovable());
}

TEST_F(GridTest, TypedCyrillicIsStoredAsWindows1251) {
    QLineEdit *editor = TypeIntoCell(2, 1, "Хлеб №1 €");
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);
    // The expected bytes are D5 EB E5 E1 for the four letters, B9 for the number sign and 88 for
    // the euro sign. The digit 1 is written as \x31 because a plain 1 after \xB9 would be read as
    // part of that escape.
    EXPECT_EQ(grid->Cell(2, 1), "\xD5\xEB\xE5\xE1 \xB9\x31 \x88");
    EXPECT_EQ(grid->model()->data(Index(2, 1)).toString(), "Хлеб №1 €");
}

TEST_F(GridTest, CharactersWindows1251CannotHoldAreRefusedAtInput) {
    QSignalSpy changed(grid->model(), &QAbstractItemModel::dataChanged);
    QLineEdit *editor = TypeIntoCell(3, 2, "1日2");
    ASSERT_NE(editor, nullptr);
    // Typed characters are judged one by one, so the foreign one is dropped and the digits around
    // it stay.
    EXPECT_EQ(editor->text(), "12");
    editor->insert("ñ😀");  // pasted
    EXPECT_EQ(editor->text(), "12");
    PressEnter(editor);
    EXPECT_EQ(grid->Cell(3, 2), "12");

    // The model refuses such a text from any other source as well.
    EXPECT_FALSE(grid->model()->setData(Index(3, 2), "ок日"));
    EXPECT_EQ(grid->Cell(3, 2), "12");
}

// NUL, ";", CR, LF and 0x1A would cut a record short or split a line of the article
// file: the grid refuses them as it refuses characters Windows-1251 cannot hold.
TEST_F(GridTest, SeparatorsAndLineBreaksAreRefusedLikeForeignCharacters) {
    QSignalSpy changed(grid->model(), &QAbstractItemModel::dataChanged);
    QLineEdit *editor = TypeIntoCell(2, 3, "a;b");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "ab");
    // The \x1A literal is split because the d after it is a hex digit and would join the escape.
    // NUL is added as a QChar, since inside a plain literal it would end the string.
    for (const QString &pasted : {QString("c\nd"), QString("c\rd"), QString("c;d"),
                                  QString("c\x1A"
                                          "d"),
                                  QString("c") + QChar(0) + "d"}) {
        // A paste with one forbidden character is refused entirely: neither c nor d gets in,
        // unlike typing, where the rest is kept.
        editor->insert(pasted);
        EXPECT_EQ(editor->text(), "ab") << pasted.toStdString();
    }
    PressEnter(editor);
    EXPECT_EQ(grid->Cell(2, 3), "ab");

    // Drops the signal of the edit just stored, so that the count below covers the refused writes
    // alone.
    changed.clear();
    for (const QString &text : {QString("x;y"), QString("x\ny"), QString("x\ry"), QString("x\x1Ay"),
                                QString("x") + QChar(0) + "y"}) {
        EXPECT_FALSE(grid->model()->setData(Index(2, 3), text)) << text.toStdString();
    }
    EXPECT_EQ(grid->Cell(2, 3), "ab");
    EXPECT_EQ(changed.count(), 0);
}

// Painting a text costs time by its length: a long cell is shown cut, and edited
// whole.
TEST_F(GridTest, ALongCellIsShownCutAndEditedWhole) {
    // 999 + 1 + 4000 bytes make 5000 characters. The display limit of 1000 falls right after the
    // Cyrillic letter, so that letter is the last one shown before the ellipsis.
    const std::string longText = std::string(999, 'a') + "\xC6" + std::string(4000, 'b');
    grid->SetCell(2, 4, longText);
    // Exactly 1000 characters is the longest text shown without an ellipsis.
    grid->SetCell(3, 4, std::string(1000, 'c'));
    const QAbstractItemModel *model = grid->model();
    EXPECT_EQ(model->data(Index(2, 4), Qt::DisplayRole).toString(),
              QString(999, QChar('a')) + QStringLiteral("Ж…"));
    EXPECT_EQ(model->data(Index(2, 4), Qt::EditRole).toString().size(), 5000);
    EXPECT_EQ(model->data(Index(3, 4), Qt::DisplayRole).toString(), QString(1000, QChar('c')));

    grid->setCurrentIndex(Index(2, 4));
    grid->edit(Index(2, 4));
    QLineEdit *editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text().size(), 5000);
    // Moves the cursor to the end and drops the selection, so that the typed letter is appended
    // and does not replace the text.
    editor->end(false);
    Type(editor, "z");
    PressEnter(editor);
    EXPECT_EQ(grid->Cell(2, 4), longText + "z");

    // Longer than a line edit holds by default: opened and closed, it stays whole.
    const std::string longer(40000, 'd');
    grid->SetCell(5, 4, longer);
    grid->setCurrentIndex(Index(5, 4));
    grid->edit(Index(5, 4));
    editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text().size(), 40000);
    editor->end(false);
    Type(editor, "e");
    PressEnter(editor);
    EXPECT_EQ(grid->Cell(5, 4), longer + "e");
}

TEST_F(GridTest, AnUnchangedCellKeepsBytesThatHaveNoCharacter) {
    // 0x98 is the one byte Windows-1251 assigns no character to, so it may not survive the way to
    // Unicode and back. Closing the editor without a change must therefore leave the stored bytes
    // alone.
    grid->SetCell(2, 3, "a\x98z");
    grid->setCurrentIndex(Index(2, 3));
    grid->edit(Index(2, 3));
    QLineEdit *editor = OpenEditor();
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);
    EXPECT_EQ(grid->Cell(2, 3), "a\x98z");
}

TEST_F(GridTest, FixedCellsCannotBeEditedAndDataCellsCan) {
    // The first, a middle and the last record stand for the 3000.
    for (int row : {1, 1500, 3000}) {
        for (int col = 1; col <= 11; ++col) {
            ASSERT_TRUE(grid->model()->flags(Index(col, row)).testFlag(Qt::ItemIsEditable));
        }
    }
    // A double click in the header row or the row-number column opens no editor and
    // changes nothing.
    QTest::mouseDClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                       QPoint(grid->horizontalHeader()->sectionPosition(1) + 5, 5));
    QTest::mouseDClick(grid->verticalHeader()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(OpenEditor(), nullptr);
    // Cells hold Windows-1251 bytes and the literal is UTF-8, so the heading is converted before
    // comparing.
    EXPECT_EQ(ToUtf8(grid->Cell(2, 0)), "Название");
    EXPECT_EQ(grid->Cell(0, 1), "1");
}

TEST_F(GridTest, EditingCanBeSwitchedOffAndAnOpenEditKeepsItsText) {
    QLineEdit *editor = TypeIntoCell(1, 4, "42");
    ASSERT_NE(editor, nullptr);
    // No Enter was pressed: switching editing off stores the open text itself and closes the
    // editor.
    grid->SetEditing(false);
    EXPECT_FALSE(grid->Editing());
    EXPECT_EQ(grid->Cell(1, 4), "42");
    EXPECT_EQ(OpenEditor(), nullptr);
    EXPECT_FALSE(grid->model()->flags(Index(1, 4)).testFlag(Qt::ItemIsEditable));
    // The ban holds in the model too, not just for editors.
    EXPECT_FALSE(grid->model()->setData(Index(1, 4), "7"));
    // A null result means that no editor opened for the typed key.
    EXPECT_EQ(TypeIntoCell(1, 5, "9"), nullptr);
    EXPECT_EQ(grid->Cell(1, 5), "");

    grid->SetEditing(true);
    editor = TypeIntoCell(1, 5, "9");
    ASSERT_NE(editor, nullptr);
    PressEnter(editor);
    EXPECT_EQ(grid->Cell(1, 5), "9");
}

TEST_F(GridTest, DisablingTheGridStoresAnOpenEdit) {
    ASSERT_NE(TypeIntoCell(6, 10, "55"), nullptr);
    // Disabling stores and closes the editor at once. Were it left open, its "55" could later
    // replace what is written to the cell in the meantime.
    grid->setEnabled(false);
    EXPECT_EQ(grid->Cell(6, 10), "55");
    EXPECT_EQ(OpenEditor(), nullptr);
    // Cells written while disabled are not overwritten by a stale editor later.
    grid->SetCell(6, 10, "from the device");
    grid->setEnabled(true);
    EXPECT_EQ(grid->Cell(6, 10), "from the device");
}

TEST_F(GridTest, SetCellAndCellsReplacedUpdateTheView) {
    QSignalSpy data(grid->model(), &QAbstractItemModel::dataChanged);
    QSignalSpy headers(grid->model(), &QAbstractItemModel::headerDataChanged);
    grid->SetCell(3, 5, ToCp1251("Цена 5"));
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data[0][0].toModelIndex(), Index(3, 5));
    EXPECT_EQ(grid->model()->data(Index(3, 5)).toString(), "Цена 5");
    // Column 0 is the row-number header, so this change is announced as header data; row 12 is
    // section 11 there.
    grid->SetCell(0, 12, "twelve");
    ASSERT_EQ(headers.count(), 1);
    EXPECT_EQ(grid->model()->headerData(11, Qt::Vertical).toString(), "twelve");

    // Written past the grid, the way a bulk load would be. The signals are counted from the
    // clear() calls after the loop.
    for (int row = 1; row <= 3000; ++row) {
        grid->Table().SetCell(11, row, "z");
    }
    data.clear();
    headers.clear();
    grid->CellsReplaced();
    // One signal spans the whole table, from cell (1, 1) to (11, 3000), in place of one per cell.
    ASSERT_EQ(data.count(), 1);
    EXPECT_EQ(data[0][0].toModelIndex(), Index(1, 1));
    EXPECT_EQ(data[0][1].toModelIndex(), Index(11, 3000));
    // A header signal carries a single orientation, so refreshing both headers takes two.
    EXPECT_EQ(headers.count(), 2);
    EXPECT_EQ(grid->model()->data(Index(11, 3000)).toString(), "z");
}

TEST_F(GridTest, TabMovesFromCellToCell) {
    grid->setFocus();
    grid->setCurrentIndex(Index(1, 1));
    QTest::keyClick(grid.get(), Qt::Key_Tab);
    EXPECT_EQ(grid->currentIndex(), Index(2, 1));
    // Qt delivers Shift+Tab as the separate key Backtab.
    QTest::keyClick(grid.get(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(grid->currentIndex(), Index(1, 1));
    // Tab is used up by the grid and does not pass the focus to another widget.
    EXPECT_TRUE(grid->hasFocus());
}

TEST_F(GridTest, ColumnWidthsIncludingTheRowNumberColumnCanBeSetAndDragged) {
    grid->SetColWidth(0, 30);
    grid->SetColWidth(9, 11);
    EXPECT_EQ(grid->ColWidth(0), 30);
    EXPECT_EQ(grid->ColWidth(9), 11);
    EXPECT_EQ(grid->columnViewportPosition(0), 0);
    // The viewport starts to the right of the frame and the 30-pixel row-number column, so it must
    // move when that column's width is set.
    EXPECT_EQ(grid->viewport()->x(), 30 + grid->frameWidth());

    // The border of the row-number column is dragged in the header row's corner.
    QWidget *corner = grid->findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(corner, nullptr);
    ASSERT_EQ(corner->width(), 30);
    // Pixel 29 is the last one of a 30-pixel corner, which is where the border is grabbed.
    QTest::mousePress(corner, Qt::LeftButton, {}, QPoint(29, 8));
    // Built by hand so that the event says the left button is held during the move; the NoButton
    // before it says that no button changed.
    QMouseEvent move(QEvent::MouseMove, QPointF(49, 8), corner->mapToGlobal(QPointF(49, 8)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(corner, &move);
    QTest::mouseRelease(corner, Qt::LeftButton, {}, QPoint(49, 8));
    // Dragged from 29 to 49, the border moves 20 pixels: 30 + 20 = 50.
    EXPECT_EQ(grid->ColWidth(0), 50);
}

TEST_F(GridTest, WidthsTheOperatorDragsAreKeptApartFromTheLayouts) {
    grid->SetColWidth(2, 90);  // the layout's
    // A width set by code does not count as the operator's, and 0 means that none was dragged.
    EXPECT_EQ(grid->HandWidth(2), 0);
    // A border dragged in the header row.
    QHeaderView *header = grid->horizontalHeader();
    // The last pixel of header section 1, which is table column 2. Dragging it 30 pixels to the
    // right takes the width from 90 to 120.
    const int border = header->sectionViewportPosition(1) + header->sectionSize(1) - 1;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(border, 8));
    QMouseEvent move(QEvent::MouseMove, QPointF(border + 30, 8),
                     header->viewport()->mapToGlobal(QPointF(border + 30, 8)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &move);
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(border + 30, 8));
    EXPECT_EQ(grid->ColWidth(2), 120);
    EXPECT_EQ(grid->HandWidth(2), 120);
    // The neighbouring column was not dragged and must not be recorded as if it were.
    EXPECT_EQ(grid->HandWidth(3), 0);
    // The row-number column's border in the corner.
    QWidget *corner = grid->findChild<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(corner, nullptr);
    // The corner's width is read here, not assumed, as this test never sets it.
    const int right = corner->width() - 1;
    QTest::mousePress(corner, Qt::LeftButton, {}, QPoint(right, 8));
    QMouseEvent drag(QEvent::MouseMove, QPointF(right + 10, 8),
                     corner->mapToGlobal(QPointF(right + 10, 8)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(corner, &drag);
    QTest::mouseRelease(corner, Qt::LeftButton, {}, QPoint(right + 10, 8));
    EXPECT_EQ(grid->HandWidth(0), grid->ColWidth(0));
    EXPECT_GT(grid->HandWidth(0), 0);

    grid->ForgetHandWidths();
    EXPECT_EQ(grid->HandWidth(0), 0);
    EXPECT_EQ(grid->HandWidth(2), 0);
    EXPECT_EQ(grid->ColWidth(2), 120);  // forgetting moves nothing by itself
}

// The keys the context menu names, and what each of its entries does.
struct MenuEntry {
    const char *name;
    const char *text;
    const char *keys;
};

class GridMenu : public GridTest, public ::testing::WithParamInterface<MenuEntry> {};

TEST_P(GridMenu, NamesTheActionWithItsKeys) {
    const MenuEntry &entry = GetParam();
    // Sent to the viewport, where a right click on the cells arrives, with the same point in local
    // and in screen coordinates.
    QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(50, 30),
                            grid->viewport()->mapToGlobal(QPoint(50, 30)));
    QApplication::sendEvent(grid->viewport(), &click);
    // The menu has to be open by the time the event has been handled, so it must not wait for a
    // choice first.
    ASSERT_TRUE(grid->contextMenu->isVisible());
    QAction *found = nullptr;
    for (QAction *action : grid->contextMenu->actions()) {
        if (action->text() == QString::fromUtf8(entry.text)) {
            found = action;
        }
    }
    // Closed before the assertion, which may leave the test early and would otherwise leave the
    // popup open.
    grid->contextMenu->hide();
    ASSERT_NE(found, nullptr) << entry.text;
    QStringList keys;
    for (const QKeySequence &sequence : found->shortcuts()) {
        // The portable form gives the same key names on every platform and in every language.
        keys << sequence.toString(QKeySequence::PortableText);
    }
    EXPECT_EQ(keys.join(QStringLiteral(", ")), QString::fromUtf8(entry.keys));
}

// Redo is the entry with two shortcuts, so their order is checked as well; the last entry has
// none.
INSTANTIATE_TEST_SUITE_P(
    Entries, GridMenu,
    ::testing::Values(MenuEntry{"Find", "Найти…", "Ctrl+F"},
                      MenuEntry{"FindNext", "Найти далее", "F3"},
                      MenuEntry{"FindBack", "Найти назад", "Shift+F3"},
                      MenuEntry{"GoToRecord", "Перейти к записи…", "Ctrl+G"},
                      MenuEntry{"Copy", "Копировать", "Ctrl+C"},
                      MenuEntry{"Paste", "Вставить", "Ctrl+V"},
                      MenuEntry{"Undo", "Отменить", "Ctrl+Z"},
                      MenuEntry{"Redo", "Повторить", "Ctrl+Y, Ctrl+Shift+Z"},
                      MenuEntry{"OnlyChangedRows", "Только изменённые строки", "Ctrl+Shift+M"},
                      MenuEntry{"OnlyFoundRows", "Только найденные строки", "Ctrl+Shift+F"},
                      MenuEntry{"LayoutWidths", "Ширина столбцов по окну", ""}),
    CaseName<MenuEntry>);

TEST_F(GridTest, TheMenusEntriesActOnTheGrid) {
    grid->SetCell(Column::Code, 4, "44");
    grid->setCurrentIndex(Index(1, 4));
    // trigger() runs an action without its keys, so this checks the wiring of the entries apart
    // from the shortcuts.
    grid->copyAction->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "44");
    grid->setCurrentIndex(Index(1, 5));
    grid->pasteAction->trigger();
    EXPECT_EQ(grid->Cell(Column::Code, 5), "44");
    // The paste is now the last undoable step, and there is nothing to redo until it has been
    // undone.
    EXPECT_TRUE(grid->undoAction->isEnabled());
    EXPECT_FALSE(grid->redoAction->isEnabled());
    grid->undoAction->trigger();
    EXPECT_EQ(grid->Cell(Column::Code, 5), "");
    grid->redoAction->trigger();
    EXPECT_EQ(grid->Cell(Column::Code, 5), "44");
    grid->goToAction->trigger();
    auto *goTo = grid->findChild<QLineEdit *>(QStringLiteral("goToField"));
    ASSERT_NE(goTo, nullptr);
    EXPECT_TRUE(goTo->isVisible());
    // Opening the find field closes the record-number field; the two are not shown together.
    grid->findAction->trigger();
    auto *find = grid->findChild<QLineEdit *>(QStringLiteral("findField"));
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->isVisible());
    EXPECT_FALSE(goTo->isVisible());

    // While editing is off (an operation runs) the entries that change cells are off;
    // those that only look are not.
    grid->SetEditing(false);
    for (QAction *action : {grid->pasteAction, grid->undoAction, grid->onlyChangedAction}) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
    for (QAction *action : {grid->findAction, grid->goToAction, grid->copyAction}) {
        EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    }
    grid->SetEditing(true);
    // Undo comes back with its history: switching editing off disables the action and does not
    // discard the steps.
    EXPECT_TRUE(grid->undoAction->isEnabled());
}

TEST_F(GridTest, TheGridAnswersItsKeysThatReachItStraight) {
    // As where no window manager makes the window the active one: the keys come to
    // the grid as key presses, without the shortcuts.
    grid->SetCell(Column::Code, 3, "33");
    grid->setCurrentIndex(Index(1, 3));
    // The text \x03 is the control character a real Ctrl+C press carries. sendEvent hands the
    // event to the widget directly, so the shortcut system does not see it.
    QKeyEvent copy(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    QApplication::sendEvent(grid.get(), &copy);
    // Accepted means that the grid handled the key itself and did not let it pass on to a parent.
    EXPECT_TRUE(copy.isAccepted());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "33");
    QKeyEvent goTo(QEvent::KeyPress, Qt::Key_G, Qt::ControlModifier, QStringLiteral("\x07"));
    QApplication::sendEvent(grid.get(), &goTo);
    auto *field = grid->findChild<QLineEdit *>(QStringLiteral("goToField"));
    ASSERT_NE(field, nullptr);
    EXPECT_TRUE(field->isVisible());
    EXPECT_EQ(OpenEditor(), field);  // and no cell editor opened
}

TEST_F(GridTest, AClickOnTheCurrentCellOpensNoEditorForKeysTypedAfterIt) {
    // The delayed editor of a click on the current cell would open on the next turn
    // of the event loop.
    const int interval = QApplication::doubleClickInterval();
    // Qt's views delay the editor of such a click by the double-click interval. At 0 the timer is
    // due at once, so processEvents() below would already show an unwanted editor.
    QApplication::setDoubleClickInterval(0);
    QApplication::setActiveWindow(grid.get());
    grid->setFocus();
    grid->setCurrentIndex(Index(1, 5));
    // The cell must be selected before the click, because a click on an unselected one would not
    // be the case under test.
    ASSERT_TRUE(grid->selectionModel()->isSelected(Index(1, 5)));
    const QPoint centre = grid->visualRect(Index(1, 5)).center();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, centre);
    QCoreApplication::processEvents();
    // The interval applies to the whole application, so it is put back before any check can end
    // the test.
    QApplication::setDoubleClickInterval(interval);
    EXPECT_EQ(OpenEditor(), nullptr);

    QTest::keyClick(grid.get(), Qt::Key_G, Qt::ControlModifier);
    auto *goTo = grid->findChild<QLineEdit *>(QStringLiteral("goToField"));
    ASSERT_NE(goTo, nullptr);
    ASSERT_TRUE(goTo->hasFocus());
    QTest::keyClicks(goTo, "25");
    QTest::keyClick(goTo, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Had an editor opened late, it would have caught the digits; the cell stays empty and the
    // jump to record 25 happens instead.
    EXPECT_EQ(grid->Cell(Column::Code, 5), "");
    EXPECT_EQ(grid->currentIndex(), Index(1, 25));

    // Editing still starts by F2, by a double click and by typing.
    QTest::keyClick(grid.get(), Qt::Key_F2);
    EXPECT_NE(OpenEditor(), nullptr);
    // Closes the F2 editor, so that the check after the double click cannot find the old one.
    grid->CommitOpenEditor();
    // A double click as the window system delivers it: press, release, press, double
    // click, release.
    const QPoint name = grid->visualRect(Index(2, 25)).center();
    for (QEvent::Type type :
         {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
          QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        // The buttons argument tells what is held after the event, so it is empty for a release
        // and the left button for the others.
        QMouseEvent mouse(
            type, QPointF(name), grid->viewport()->mapToGlobal(QPointF(name)), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grid->viewport(), &mouse);
    }
    EXPECT_NE(OpenEditor(), nullptr);
    grid->CommitOpenEditor();
}

}  // namespace
}  // namespace vedla::test
