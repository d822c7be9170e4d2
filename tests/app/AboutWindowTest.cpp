/*
 * Checks the About dialog that the main window owns: its text and window flags, its layout, and
 * how it is opened and closed. Some tests read the dialog's widgets without showing it, others
 * press the main window's button. OpenAndCloseAbout goes through the real modal display and closes
 * it from a timer, while one test puts ScriptedDialogs in its place and reads back which dialogs
 * were asked for.
 */
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "tests/app/FormsFixture.h"
#include "tests/support/ScriptedDialogs.h"

namespace vedla::test {
namespace {

TEST_F(FormsTest, AboutWindowShowsTheProductAndHasOnlyItsCloseButton) {
    EXPECT_EQ(window->aboutDialog->windowTitle(), "О программе");
    EXPECT_EQ(window->aboutDialog->size(), QSize(290, 142));
    // Equal minimum and maximum sizes are what keep the window from being resized.
    EXPECT_EQ(window->aboutDialog->minimumSize(), window->aboutDialog->maximumSize());
    const Qt::WindowFlags flags = window->aboutDialog->windowFlags();
    // Qt::Tool is made of several bits that other window types share, so the type is masked out
    // and compared whole instead of tested as a flag.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));

    EXPECT_TRUE(window->aboutDialog->textLabel->alignment().testFlag(Qt::AlignHCenter));
    const QStringList lines = window->aboutDialog->textLabel->text().split('\n');
    // Stops the test here if the text is short, as lines[6] below needs a seventh line.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines.mid(0, 6),
              QStringList({"ПО Listora Версия 1.0", "", "Программирование/считывание ",
                           "таблицы артикулов ", "ЭККА Ведла (2005)", ""}));
    EXPECT_FALSE(lines[6].isEmpty());
    EXPECT_EQ(window->aboutDialog->closeButton->text(), "Закрыть");
}

// The text stands above "Закрыть" across the window's width, every line of it shown
// whole; the button sits in the bottom right corner and its caption fits it.
TEST_F(FormsTest, AboutWindowShowsItsWholeTextAboveItsCloseButton) {
    const QRect dialog = window->aboutDialog->rect();
    const QLabel *text = window->aboutDialog->textLabel;
    const QPushButton *close = window->aboutDialog->closeButton;
    EXPECT_TRUE(dialog.contains(text->geometry()));
    EXPECT_TRUE(dialog.contains(close->geometry()));
    EXPECT_EQ(text->width(), dialog.width());
    // QRect::bottom() is the last row inside the rectangle: a label at y 0 with height 100 ends at
    // 99, so a button at y 100 passes and one at 99 overlaps.
    EXPECT_LT(text->geometry().bottom(), close->y());
    EXPECT_GT(close->x(), dialog.width() / 2);
    EXPECT_GT(close->y(), dialog.height() / 2);

    const QFontMetrics metrics(text->font());
    // The alignment carries no word-wrap flag, so a line that is too long widens the needed
    // rectangle past the label and fails the check.
    const QRect needed =
        metrics.boundingRect(text->rect(), static_cast<int>(text->alignment()), text->text());
    EXPECT_TRUE(text->rect().contains(needed))
        << needed.width() << " x " << needed.height() << " in " << text->width() << " x "
        << text->height();
    EXPECT_LE(QFontMetrics(close->font()).horizontalAdvance(close->text()), close->width());
}

// Opens the About window through "О программе" with the program's own modal display
// and reports where it stood while it was shown; its "Закрыть" ends the display.
QRect OpenAndCloseAbout(MainWindow *window) {
    QRect shownAt;
    // Queued before the click, because the click returns only once the dialog is closed; the timer
    // fires inside the modal display's own event loop.
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(window->aboutDialog->isVisible());
        EXPECT_TRUE(window->aboutDialog->isModal());
        shownAt = window->aboutDialog->frameGeometry();
        window->aboutDialog->closeButton->click();
    });
    window->aboutButton->click();
    EXPECT_FALSE(window->aboutDialog->isVisible());
    return shownAt;
}

TEST_F(FormsTest, AboutWindowOpensCentredOverTheMainWindowWhereverItIs) {
    for (QPoint at : {QPoint(113, 119), QPoint(300, 40), QPoint(0, 200)}) {
        window->move(at);
        const QRect about = OpenAndCloseAbout(window);
        const QPoint mainCentre = window->frameGeometry().center();
        // One pixel of slack, since the centre of a rectangle with an even side is rounded.
        EXPECT_LE(std::abs(about.center().x() - mainCentre.x()), 1) << at.x() << "," << at.y();
        EXPECT_LE(std::abs(about.center().y() - mainCentre.y()), 1) << at.x() << "," << at.y();
    }
}

TEST_F(FormsTest, AboutButtonShowsTheAboutWindowThroughTheDialogInterface) {
    ScriptedDialogs dialogs;
    window->aboutButton->click();
    window->aboutButton->click();
    ASSERT_EQ(dialogs.modalsShown.size(), 2u);
    EXPECT_EQ(dialogs.modalsShown[0], window->aboutDialog);
    EXPECT_EQ(dialogs.modalsShown[1], window->aboutDialog);
}

TEST_F(FormsTest, AboutWindowLeavesTheConnectionChoicesAsTheyWere) {
    window->portBox->setCurrentIndex(2);
    window->speedBox->setCurrentIndex(1);
    window->stationBox->setCurrentIndex(1);
    for (int i = 0; i < 2; ++i) {
        OpenAndCloseAbout(window);
    }
    // Indexes 2, 1 and 1 set above, read back as the texts they stand for.
    EXPECT_EQ(window->portBox->currentText(), "COM3");
    EXPECT_EQ(window->speedBox->currentText(), "9600");
    EXPECT_EQ(window->stationBox->currentText(), "2");
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace vedla::test
