/*
 * Checks the main window as start-up leaves it and as an operator drives it by keys and clicks,
 * with no register connected. The fixture gives each test its own window, already shown and with
 * no remembered settings, so no test depends on another's window. The first tests compare
 * contents, geometry, fonts and tab order with fixed design values; the later ones send keys and
 * read the outcome from the grid, the focus and the clipboard. Tests that expect messages or modal
 * windows create a ScriptedDialogs before the first key, and it answers and records them. Focus
 * checks first make the window active, because Qt gives the keyboard focus only inside the active
 * window.
 */
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <vector>

#include "table/Cp1251.h"
#include "tests/app/FormsFixture.h"
#include "tests/support/ScriptedDialogs.h"

namespace vedla::test {
namespace {

// Returns the texts in index order, so that one comparison checks the number of entries, their
// wording and their order. A box without entries gives an empty list.
QStringList Items(const QComboBox *combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

TEST_F(FormsTest, StartUpCreatesTheWindowWithItsDialogsAndShowsOnlyTheWindow) {
    // Null ends the test here, because the checks below dereference both dialogs.
    ASSERT_NE(window->aboutDialog, nullptr);
    ASSERT_NE(window->recordErrorDialog, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->aboutDialog->isVisible());
    EXPECT_FALSE(window->recordErrorDialog->isVisible());
    EXPECT_EQ(window->windowTitle(), "Программирование/Чтение таблицы артикулв Ведлы");
    // For a window, pos() is the corner of its frame, while size() leaves the frame out.
    EXPECT_EQ(window->pos(), QPoint(113, 119));
    EXPECT_EQ(window->size(), QSize(593, 336));
}

TEST_F(FormsTest, FirstShowingSelectsTheConnectionDefaultsAndNumbersTheRows) {
    EXPECT_EQ(Items(window->portBox), QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                                   "COM7", "COM8", "COM9"}));
    EXPECT_EQ(Items(window->speedBox), QStringList({"4800", "9600", "19200", "38400"}));
    EXPECT_EQ(Items(window->stationBox), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(window->portBox->currentText(), "COM1");
    EXPECT_EQ(window->speedBox->currentText(), "38400");
    EXPECT_EQ(window->stationBox->currentText(), "1");
    // An editable box also takes a port or station typed by hand; the speed can only be picked
    // from its list.
    EXPECT_TRUE(window->portBox->isEditable());
    EXPECT_FALSE(window->speedBox->isEditable());
    EXPECT_TRUE(window->stationBox->isEditable());

    const ArticleGrid *grid = window->articleGrid;
    // Cell takes the column first and then the row. Row 0 holds the column captions and column 0
    // the row numbers, so (0, 3000) is the number beside row 3000, while (5, 1500) is a data cell
    // and starts empty.
    EXPECT_EQ(ToUtf8(grid->Cell(0, 0)), "Ряд");
    EXPECT_EQ(ToUtf8(grid->Cell(11, 0)), "Вспом2");
    EXPECT_EQ(grid->Cell(0, 1), "1");
    EXPECT_EQ(grid->Cell(0, 3000), "3000");
    EXPECT_EQ(grid->Cell(5, 1500), "");
}

TEST_F(FormsTest, WindowsAreCreatedHiddenAndTheDefaultsWaitForTheFirstShowing) {
    // A second window is needed because the fixture has already shown its own, and the state
    // before the first showing can no longer be seen there.
    MainWindow fresh;
    EXPECT_FALSE(fresh.isVisible());
    // -1 is Qt's index for no selection: the choice is made by show(), as are the row numbers
    // checked below.
    EXPECT_EQ(fresh.portBox->currentIndex(), -1);
    EXPECT_EQ(fresh.articleGrid->Cell(0, 3000), "");
    fresh.show();
    EXPECT_EQ(fresh.portBox->currentText(), "COM1");
    EXPECT_EQ(fresh.articleGrid->Cell(0, 3000), "3000");
}

TEST_F(FormsTest, ControlsStartNotConnectedAndIdle) {
    EXPECT_EQ(window->stateLabel->text(), "Не подключена");
    // Asks for the colour through the label's own foreground role, so the check reads the colour
    // the text is drawn in, whichever role that is.
    EXPECT_EQ(window->stateLabel->palette().color(window->stateLabel->foregroundRole()),
              QColor(Qt::red));
    // Without this flag Qt does not fill the label's background from its palette.
    EXPECT_TRUE(window->stateLabel->autoFillBackground());
    for (QPushButton *b : {window->closeButton, window->saveButton, window->openButton,
                           window->connectButton, window->aboutButton}) {
        // The caption goes into the failure message, since the loop alone would not tell which
        // button failed.
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    }
    for (QPushButton *b :
         {window->stopButton, window->clearButton, window->readButton, window->writeButton}) {
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    }
    // Both sides are chrono durations, so the comparison holds in whatever unit the settings keep
    // them.
    EXPECT_EQ(window->LineEngineSettings().recordPause, std::chrono::milliseconds(50));
    EXPECT_EQ(window->LineEngineSettings().retryPause, std::chrono::milliseconds(1000));
    EXPECT_TRUE(window->stepCounter->isReadOnly());
    EXPECT_EQ(window->stepCounter->text(), "");
    EXPECT_EQ(window->progressBar->minimum(), 0);
    EXPECT_EQ(window->progressBar->maximum(), 100);
    EXPECT_EQ(window->progressBar->value(), 0);
    EXPECT_TRUE(window->articleGrid->isEnabled());
    EXPECT_TRUE(window->articleGrid->Editing());
    EXPECT_EQ(window->openDialog.title, "Открыть файл артикулов");
    EXPECT_EQ(window->saveDialog.title, "Сохранить артикулы в файл");

    // Before any connection or operation the station and the last record both read 0. The session
    // tests use LastRecord() to follow an operation's progress, so it has to start from there.
    EXPECT_EQ(window->ConnectedStation(), 0);
    EXPECT_EQ(window->CurrentOperation(), MainWindow::Operation::None);
    EXPECT_EQ(window->LastRecord(), 0);
    EXPECT_FALSE(window->LineBusy());
}

// Geometry is relative to the parent widget. The port box at x 112 lies inside the connection box,
// which starts at x 8, so in the window it stands at x 120. Moving the connection box therefore
// changes one entry here and not those of its children.
TEST_F(FormsTest, ControlsSitWhereTheWindowWasDesigned) {
    // The text serves two ends: it names the control in a failure message, and for push buttons it
    // is also the expected caption.
    struct Case {
        QWidget *control;
        QString text;
        QRect geometry;
    };
    const std::vector<Case> cases = {
        {window->articleGrid, "", {8, 32, 577, 161}},
        {window->progressBar, "", {232, 208, 353, 16}},
        {window->closeButton, "Закрыть", {512, 304, 75, 25}},
        {window->saveButton, "Сохранить", {432, 304, 75, 25}},
        {window->openButton, "Открыть", {352, 304, 75, 25}},
        {window->connectionBox, "Подключить Ведлу", {8, 203, 217, 126}},
        {window->stopButton, "Стоп", {240, 240, 75, 25}},
        {window->clearButton, "Очистить", {240, 272, 75, 25}},
        {window->readButton, "Прочитать из Ведлы", {320, 272, 113, 25}},
        {window->writeButton, "Записать в Ведлу", {448, 272, 137, 25}},
        {window->aboutButton, "О программе", {240, 304, 75, 25}},
        {window->stepCounter, "", {496, 240, 89, 21}},
        {window->portBox, "", {112, 24, 97, 21}},
        {window->speedBox, "", {112, 48, 97, 21}},
        {window->connectButton, "Подключить", {128, 96, 75, 25}},
        {window->stationBox, "", {112, 72, 97, 21}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.control->geometry(), c.geometry) << c.text.toStdString();
        // The cast gives null for anything but a push button, so the captions of other controls
        // are not compared here. That is why the group box title has its own check after the loop.
        if (auto *button = qobject_cast<QPushButton *>(c.control)) {
            EXPECT_EQ(button->text(), c.text);
        }
    }
    EXPECT_EQ(window->connectionBox->title(), "Подключить Ведлу");
    // The list's type is spelled out because it mixes combo boxes, labels and a button, from which
    // the compiler cannot deduce one element type.
    for (QWidget *w : std::initializer_list<QWidget *>{
             window->portBox, window->speedBox, window->stationBox, window->connectButton,
             window->portLabel, window->speedLabel, window->stateLabel, window->stationLabel}) {
        // The parent matters to the geometry above: under another parent the same numbers would
        // mean another place in the window.
        EXPECT_EQ(w->parentWidget(), window->connectionBox);
    }

    // Labels size themselves to their text from their design corner.
    struct LabelCase {
        QLabel *label;
        QString text;
        QPoint corner;
    };
    const std::vector<LabelCase> labels = {
        {window->fileLabel, "   ", {8, 8}},
        {window->portLabel, "Последовательный \nпорт:", {8, 22}},
        {window->speedLabel, "Скорость:", {8, 56}},
        {window->stationLabel, "Номер ЭККА:", {8, 80}},
        {window->stateLabel, "Не подключена", {8, 104}},
    };
    for (const LabelCase &l : labels) {
        EXPECT_EQ(l.label->text(), l.text);
        EXPECT_EQ(l.label->pos(), l.corner) << l.text.toStdString();
        // The size is compared with the label's own hint and not with fixed numbers, as the text's
        // extent depends on the font that is found.
        EXPECT_EQ(l.label->size(), l.label->sizeHint()) << l.text.toStdString();
    }
}

// Inside the connection box the captions stand left of their boxes, the choices
// follow one another downwards in the order they are made, and none of them leaves
// the box or covers another.
TEST_F(FormsTest, ConnectionChoicesStayInsideTheirBoxInTheirOrder) {
    // The order of this list is what is tested: each entry must lie wholly below the one before
    // it.
    const std::vector<QWidget *> choices = {window->portBox, window->speedBox, window->stationBox,
                                            window->connectButton};
    const QRect box = window->connectionBox->rect();
    for (std::size_t i = 0; i < choices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(box.contains(choices[i]->geometry()));
        if (i > 0) {
            // QRect::bottom() is the last row of pixels inside, top + height - 1. The port box at
            // y 24 with height 21 ends at 44, and the speed box starts at 48, so it passes with
            // three free rows between them.
            EXPECT_GT(choices[i]->y(), choices[i - 1]->geometry().bottom());
        }
    }
    const std::vector<std::pair<QLabel *, QWidget *>> captions = {
        {window->portLabel, window->portBox},
        {window->speedLabel, window->speedBox},
        {window->stationLabel, window->stationBox},
        {window->stateLabel, window->connectButton},
    };
    for (const auto &[label, control] : captions) {
        SCOPED_TRACE(label->text().toStdString());
        // Only the label's corner pixel is tested, because its full size varies with the font.
        EXPECT_TRUE(box.contains(QRect(label->pos(), QSize(1, 1))));
        EXPECT_LT(label->x(), control->x());
        // Together with the next check this means that caption and control overlap vertically, so
        // they read as one line. The port caption may start at 22, above its box at 24, because it
        // reaches down past the box's top.
        EXPECT_LE(label->y(), control->geometry().bottom());
        EXPECT_GE(label->geometry().bottom(), control->y());
    }
}

TEST_F(FormsTest, TheFileLabelGrowsWithItsText) {
    // The label starts with three spaces, so this is the width of a nearly empty label.
    const int before = window->fileLabel->width();
    window->fileLabel->setText("/home/operator/Документы/артикулы-магазин-2.csv");
    // The text change may leave its layout request in the queue. A null receiver delivers the
    // waiting requests of all objects, so the sizes below are read after the layout and without
    // running a whole event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GT(window->fileLabel->width(), before + 100);
    EXPECT_EQ(window->fileLabel->size(), window->fileLabel->sizeHint());
}

TEST_F(FormsTest, WindowsAskForTheDesignFontAtItsPixelSize) {
    // font() returns the font that was asked for, not the face that was found, so this holds even
    // where the family is not installed.
    EXPECT_EQ(window->font().family(), "MS Sans Serif");
    EXPECT_EQ(window->font().pixelSize(), 11);
    EXPECT_EQ(window->readButton->font().pixelSize(), 11);
    EXPECT_EQ(window->aboutDialog->textLabel->font().pixelSize(), 12);
    EXPECT_EQ(window->recordErrorDialog->messageLabel->font().pixelSize(), 15);
    EXPECT_TRUE(window->recordErrorDialog->messageLabel->font().italic());
    // Whatever face stands in, it is drawn at the asked pixel size.
    EXPECT_EQ(QFontInfo(window->font()).pixelSize(), 11);
}

TEST_F(FormsTest, TabMovesFromTheGridThroughTheControls) {
    const std::vector<QWidget *> expected = {
        window->articleGrid,   window->portBox,     window->speedBox,    window->stationBox,
        window->connectButton, window->stopButton,  window->clearButton, window->readButton,
        window->writeButton,   window->aboutButton, window->openButton,  window->saveButton,
        window->closeButton};
    // The focus chain is a ring that also holds labels and inner child widgets. The walk keeps
    // only the expected controls, in the order they are met, and ends when it is back at the grid.
    // A missing or misplaced control makes the two lists differ.
    std::vector<QWidget *> chain;
    QWidget *w = window->articleGrid;
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) {
            chain.push_back(w);
        }
        w = w->nextInFocusChain();
    } while (w != window->articleGrid);
    EXPECT_EQ(chain, expected);

    // Tab leaves the grid from any cell; it does not step through the cells.
    QApplication::setActiveWindow(window);
    window->articleGrid->setFocus();
    // Model indexes count from 0, so (2999, 10) is row 3000, column 11, far from the first cell.
    window->articleGrid->setCurrentIndex(window->articleGrid->model()->index(2999, 10));
    QTest::keyClick(window->articleGrid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), window->portBox);
    // Shift+Tab from the first control after the grid must lead back into it, so the way out is
    // also the way in.
    QTest::keyClick(window->portBox, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), window->articleGrid);
}

TEST_F(FormsTest, EnterOnAFocusedButtonPressesIt) {
    ScriptedDialogs dialogs;  // the About window closes at once
    QApplication::setActiveWindow(window);
    int pressed = 0;
    QObject::connect(window->aboutButton, &QPushButton::clicked, [&] { ++pressed; });
    window->aboutButton->setFocus();
    QTest::keyClick(window->aboutButton, Qt::Key_Return);
    EXPECT_EQ(pressed, 1);
    // In a dialog too: the record-error dialog's "Завершить операцию".
    RecordErrorDialog *dialog = window->recordErrorDialog;
    // show() returns at once, unlike exec(), so the test itself can go on to send the key.
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    QApplication::setActiveWindow(dialog);
    dialog->endButton->setFocus();
    // Key_Enter with the keypad modifier is the key on the number pad; the first half used
    // Key_Return, the main one. Both have to press the button.
    QTest::keyClick(dialog->endButton, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(FormsTest, ARefusedPasteIsNamedToTheOperator) {
    ScriptedDialogs dialogs;
    QApplication::setActiveWindow(window);
    // The clipboard holds two lines with a tab between cells. Pasting starts at model index (4,
    // 0), which is row 5, column 1, so the line with "2;50" falls on row 5 and the line with "8"
    // on row 6.
    QGuiApplication::clipboard()->setText(QStringLiteral("7\t2;50\n8\t3.10\n"));
    window->articleGrid->setFocus();
    window->articleGrid->setCurrentIndex(window->articleGrid->model()->index(4, 0));
    QTest::keyClick(window->articleGrid, Qt::Key_V, Qt::ControlModifier);
    // A refusal in row 5 does not stop the paste: the code from the next line is still stored.
    EXPECT_EQ(window->articleGrid->Cell(1, 6), "8");
    // The whole paste gives one message. The count is asserted because the checks below index the
    // list.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("ряд 5")))
        << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);
}

TEST_F(FormsTest, TheDailyButtonsNameTheirShortcutsAndAnswerThem) {
    EXPECT_EQ(window->readButton->toolTip(), "Ctrl+R");
    EXPECT_EQ(window->writeButton->toolTip(), "Ctrl+W");
    EXPECT_EQ(window->openButton->toolTip(), "Ctrl+O");
    EXPECT_EQ(window->saveButton->toolTip(), "Ctrl+S");
    EXPECT_EQ(window->readButton->text(), "Прочитать из Ведлы");  // the caption stays
    ScriptedDialogs dialogs;                                      // the open dialog is cancelled
    QApplication::setActiveWindow(window);
    int opened = 0;
    // Counting the button's own signal shows that the shortcut goes through the button, and so
    // keeps to its enabled state.
    QObject::connect(window->openButton, &QPushButton::clicked, [&] { ++opened; });
    QTest::keyClick(window, Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(opened, 1);
    int read = 0;
    QObject::connect(window->readButton, &QPushButton::clicked, [&] { ++read; });
    QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(read, 0) << "disabled until a register is connected";
}

TEST_F(FormsTest, TheGridsKeysActFromAnywhereInTheWindow) {
    ScriptedDialogs dialogs;
    QApplication::setActiveWindow(window);
    ArticleGrid *grid = window->articleGrid;
    grid->SetCell(Column::Price, 7, "2.50");
    // Model index (6, 2) is row 7 in the price column, the cell just filled, so the copy below has
    // a known text to take.
    grid->setCurrentIndex(grid->model()->index(6, 2));
    auto *goTo = grid->findChild<QLineEdit *>(QStringLiteral("goToField"));
    auto *find = grid->findChild<QLineEdit *>(QStringLiteral("findField"));
    ASSERT_NE(goTo, nullptr);
    ASSERT_NE(find, nullptr);

    // The focus on a button, as after a click on it.
    window->aboutButton->setFocus();
    QTest::keyClick(window->aboutButton, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "2.50");
    grid->setCurrentIndex(grid->model()->index(7, 2));
    window->aboutButton->setFocus();
    // Paste, undo and redo run on one cell, row 8: it takes 2.50, becomes empty again, and gets
    // 2.50 back. Each step needs the one before it.
    QTest::keyClick(window->aboutButton, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(Column::Price, 8), "2.50");
    QTest::keyClick(window->aboutButton, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(Column::Price, 8), "");
    QTest::keyClick(window->aboutButton, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(Column::Price, 8), "2.50");

    window->openButton->setFocus();
    QTest::keyClick(window->openButton, Qt::Key_G, Qt::ControlModifier);
    ASSERT_TRUE(goTo->hasFocus());
    // Rows are typed as the operator sees them, counted from 1, so 1200 leads to model row 1199.
    // Return also hands the focus back to the grid.
    QTest::keyClicks(goTo, "1200");
    QTest::keyClick(goTo, Qt::Key_Return);
    EXPECT_EQ(grid->currentIndex().row(), 1199);
    EXPECT_TRUE(grid->hasFocus());

    grid->SetCell(Column::Code, 40, "40");
    window->closeButton->setFocus();
    QTest::keyClick(window->closeButton, Qt::Key_F, Qt::ControlModifier);
    ASSERT_TRUE(find->hasFocus());
    QTest::keyClicks(find, "40");
    // Escape leaves the search field, but the text typed there still counts: after F3 from another
    // control the current row is 40, model row 39.
    QTest::keyClick(find, Qt::Key_Escape);
    window->stationBox->setFocus();
    QTest::keyClick(window->stationBox, Qt::Key_F3);
    EXPECT_EQ(grid->currentIndex().row(), 39);
    // None of these keys may raise a window or a message on the way.
    EXPECT_TRUE(dialogs.modalsShown.empty());
    EXPECT_TRUE(dialogs.messages.empty());
}

TEST_F(FormsTest, ATextFieldKeepsItsOwnEditingKeys) {
    QApplication::setActiveWindow(window);
    // The grid's current cell is where a paste taken by the grid would land, and the last check
    // reads that cell.
    window->articleGrid->setCurrentIndex(window->articleGrid->model()->index(0, 0));
    QGuiApplication::clipboard()->setText(QStringLiteral("COM7"));
    window->portBox->setFocus();
    // The box holds COM1 from the first showing; left in place, it would be joined with the pasted
    // text.
    window->portBox->lineEdit()->clear();
    QTest::keyClick(window->portBox->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(window->portBox->currentText(), "COM7");
    EXPECT_EQ(window->articleGrid->Cell(Column::Code, 1), "");
}

TEST_F(FormsTest, TheGridsKeysWaitWhileADialogIsUpOrAnOperationHoldsTheCells) {
    QApplication::setActiveWindow(window);
    ArticleGrid *grid = window->articleGrid;
    auto *goTo = grid->findChild<QLineEdit *>(QStringLiteral("goToField"));
    ASSERT_NE(goTo, nullptr);
    RecordErrorDialog *dialog = window->recordErrorDialog;
    // Starts as true so that the test fails if the queued function does not run.
    bool goToShown = true;
    // exec() blocks until the dialog closes, so the keys must be queued beforehand; the dialog's
    // own event loop then runs them. The click on the end button at the close is what lets exec()
    // return.
    QTimer::singleShot(0, [&] {
        QApplication::setActiveWindow(dialog);
        QTest::keyClick(dialog->skipButton, Qt::Key_G, Qt::ControlModifier);
        goToShown = goTo->isVisible();
        dialog->endButton->click();
    });
    dialog->exec();
    EXPECT_FALSE(goToShown);

    // While editing is off the keys that change cells do nothing; the others work.
    QApplication::setActiveWindow(window);
    grid->SetEditing(false);
    // Model row 2 is row 3, the cell that the check after the paste reads.
    grid->setCurrentIndex(grid->model()->index(2, 0));
    QGuiApplication::clipboard()->setText(QStringLiteral("9"));
    window->aboutButton->setFocus();
    QTest::keyClick(window->aboutButton, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(Column::Code, 3), "");
    // Going to a row changes no cell, so its key still works while editing is off.
    QTest::keyClick(window->aboutButton, Qt::Key_G, Qt::ControlModifier);
    EXPECT_TRUE(goTo->isVisible());
}

TEST_F(FormsTest, TheCounterIsOutOfTheTabChainAndAClosedDialogGivesTheGridTheKeys) {
    ScriptedDialogs dialogs;  // the About window closes at once
    QApplication::setActiveWindow(window);
    EXPECT_FALSE(window->stepCounter->focusPolicy() & Qt::TabFocus);
    // Tab goes round the window without stopping in the counter.
    window->articleGrid->setFocus();
    // Twenty steps are more than one round of the thirteen controls in the tab order, four of
    // which are disabled here and skipped.
    for (int step = 0; step < 20; ++step) {
        // The key goes to whichever widget has the focus now, as a real key press would.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_NE(QApplication::focusWidget(), window->stepCounter) << "step " << step;
    }
    // A button disabled while it has the focus does not hand it to the counter.
    window->stopButton->setEnabled(true);
    // A disabled widget cannot take the focus, so the button, disabled while idle, had to be
    // enabled first.
    window->stopButton->setFocus();
    // Disabling the widget that has the focus makes Qt move the focus on, and the counter must not
    // be where it ends.
    window->stopButton->setEnabled(false);
    EXPECT_NE(QApplication::focusWidget(), window->stepCounter);

    window->aboutButton->setFocus();
    QTest::keyClick(window->aboutButton, Qt::Key_Return);
    // Makes sure that a dialog really was shown and closed before the focus is judged.
    ASSERT_EQ(dialogs.modalsShown.size(), 1u);
    EXPECT_EQ(QApplication::focusWidget(), window->articleGrid);
    window->openButton->click();  // the file dialog is cancelled
    EXPECT_EQ(QApplication::focusWidget(), window->articleGrid);
}

TEST_F(FormsTest, TitleBarHasNoButtonsAndOnlyTheCloseButtonEndsTheProgram) {
    const Qt::WindowFlags flags = window->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    for (Qt::WindowType button : {Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint,
                                  Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint}) {
        EXPECT_FALSE(flags.testFlag(button)) << std::hex << button;
    }

    // close() returns false when the window ignores the close event.
    EXPECT_FALSE(window->close());  // a close request from the window manager
    EXPECT_TRUE(window->isVisible());

    // "Закрыть" closes the window, which ends the event loop.
    QTimer::singleShot(0, window->closeButton, &QPushButton::click);
    // If the click does not end the event loop, this ends it after ten seconds with code 1, so the
    // test fails instead of hanging. The regular end gives 0.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(FormsTest, ConnectionChoicesSurviveLaterActivationsAndShowings) {
    // All three choices differ from the defaults: COM3, 9600 and station 2 against COM1, 38400 and
    // 1. Defaults set a second time would therefore show.
    window->portBox->setCurrentIndex(2);
    window->speedBox->setCurrentIndex(1);
    window->stationBox->setCurrentIndex(1);
    // Cell (0, 5) holds the row number 5. Numbering the rows again would overwrite this text, so
    // it shows whether that work is done once.
    window->articleGrid->SetCell(0, 5, "edited");
    // The events are sent directly, so the test does not depend on the window manager to change
    // the activation. Two rounds also cover a showing that is not merely the second one.
    for (int i = 0; i < 2; ++i) {
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(window, &deactivate);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(window, &activate);
        window->hide();
        window->show();
    }
    EXPECT_EQ(window->portBox->currentText(), "COM3");
    EXPECT_EQ(window->speedBox->currentText(), "9600");
    EXPECT_EQ(window->stationBox->currentText(), "2");
    EXPECT_EQ(window->articleGrid->Cell(0, 5), "edited");
}

TEST_F(FormsTest, RecordErrorDialogIsLaidOutAndClosedByEitherButton) {
    EXPECT_EQ(window->recordErrorDialog->windowTitle(), "Ошибка чтения/записи");
    EXPECT_EQ(window->recordErrorDialog->pos(), QPoint(192, 107));
    // 390 x 80 (398 x 107 with frame and title bar), wider only where the font that
    // stands in for MS Sans Serif needs more room for the message.
    EXPECT_EQ(window->recordErrorDialog->messageLabel->text(),
              "Ошибка записи/чтения таблицы ЭККА - запись пропущена");
    const QRect label = window->recordErrorDialog->messageLabel->geometry();
    EXPECT_EQ(label.topLeft(), QPoint(1, 16));
    // The label is 386 wide unless its text needs more. With a hint of 400 it becomes 400, and the
    // dialog, four pixels wider than the label, becomes 404 instead of 390. The height stays at 80
    // either way.
    EXPECT_EQ(label.width(),
              std::max(386, window->recordErrorDialog->messageLabel->sizeHint().width()));
    EXPECT_EQ(window->recordErrorDialog->size(), QSize(std::max(390, label.width() + 4), 80));
    EXPECT_EQ(window->recordErrorDialog->skipButton->text(), "Пропустить");
    EXPECT_EQ(window->recordErrorDialog->skipButton->geometry(), QRect(80, 48, 75, 25));
    EXPECT_EQ(window->recordErrorDialog->endButton->text(), "Завершить операцию");
    EXPECT_EQ(window->recordErrorDialog->endButton->geometry(), QRect(248, 48, 139, 25));
    EXPECT_EQ(window->recordErrorDialog->skipButton->nextInFocusChain(),
              window->recordErrorDialog->endButton);

    for (QPushButton *button :
         {window->recordErrorDialog->skipButton, window->recordErrorDialog->endButton}) {
        // Starts as false and is set from inside the modal loop, so it also shows that the queued
        // function ran. The dialog is used twice, so closing it with one button must leave it fit
        // to be shown again.
        bool shownWhileModal = false;
        // Queued before exec() for the same reason as any modal test step: nothing after exec()
        // runs until a button has closed the dialog. The captured locals are still alive then,
        // because exec() returns within this pass of the loop.
        QTimer::singleShot(0, [&] {
            shownWhileModal = window->recordErrorDialog->isVisible();
            button->click();
        });
        window->recordErrorDialog->exec();
        EXPECT_TRUE(shownWhileModal);
        EXPECT_FALSE(window->recordErrorDialog->isVisible());
    }
}

}  // namespace
}  // namespace vedla::test
