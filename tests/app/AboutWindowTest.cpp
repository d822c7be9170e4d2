#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "tests/app/FormsFixture.h"
#include "tests/support/ScriptedDialogs.h"

namespace vedla::test {
namespace {

TEST_F(FormsTest, AboutWindowShowsTheProductAndHasOnlyItsCloseButton) {
    EXPECT_EQ(Form2->windowTitle(), "О программе");
    EXPECT_EQ(Form2->size(), QSize(290, 142));
    EXPECT_EQ(Form2->minimumSize(), Form2->maximumSize());
    const Qt::WindowFlags flags = Form2->windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));

    EXPECT_EQ(Form2->portLabel->geometry(), QRect(0, 0, 290, 104));
    EXPECT_TRUE(Form2->portLabel->alignment().testFlag(Qt::AlignHCenter));
    const QStringList lines = Form2->portLabel->text().split('\n');
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines.mid(0, 6),
              QStringList({"ПО Listora Версия 1.0", "", "Программирование/считывание ",
                           "таблицы артикулов ", "ЭККА Ведла (2005)", ""}));
    EXPECT_FALSE(lines[6].isEmpty());
    EXPECT_EQ(Form2->closeButton->text(), "Закрыть");
    EXPECT_EQ(Form2->closeButton->geometry(), QRect(208, 112, 75, 25));
}

// Opens the About window through "О программе" with the program's own modal display
// and reports where it stood while it was shown; its "Закрыть" ends the display.
QRect OpenAndCloseAbout() {
    QRect shownAt;
    QTimer::singleShot(0, [&] {
        EXPECT_TRUE(Form2->isVisible());
        EXPECT_TRUE(Form2->isModal());
        shownAt = Form2->frameGeometry();
        Form2->closeButton->click();
    });
    Form1->aboutButton->click();
    EXPECT_FALSE(Form2->isVisible());
    return shownAt;
}

TEST_F(FormsTest, AboutWindowOpensCentredOverTheMainWindowWhereverItIs) {
    for (QPoint at : {QPoint(113, 119), QPoint(300, 40), QPoint(0, 200)}) {
        Form1->move(at);
        const QRect about = OpenAndCloseAbout();
        const QPoint mainCentre = Form1->frameGeometry().center();
        EXPECT_LE(std::abs(about.center().x() - mainCentre.x()), 1) << at.x() << "," << at.y();
        EXPECT_LE(std::abs(about.center().y() - mainCentre.y()), 1) << at.x() << "," << at.y();
    }
}

TEST_F(FormsTest, AboutButtonShowsTheAboutWindowThroughTheDialogInterface) {
    ScriptedDialogs dialogs;
    Form1->aboutButton->click();
    Form1->aboutButton->click();
    ASSERT_EQ(dialogs.modalsShown.size(), 2u);
    EXPECT_EQ(dialogs.modalsShown[0], Form2);
    EXPECT_EQ(dialogs.modalsShown[1], Form2);
}

TEST_F(FormsTest, AboutWindowLeavesTheConnectionChoicesAsTheyWere) {
    Form1->portBox->setCurrentIndex(2);
    Form1->speedBox->setCurrentIndex(1);
    Form1->stationBox->setCurrentIndex(1);
    for (int i = 0; i < 2; ++i) {
        OpenAndCloseAbout();
    }
    EXPECT_EQ(Form1->portBox->currentText(), "COM3");
    EXPECT_EQ(Form1->speedBox->currentText(), "9600");
    EXPECT_EQ(Form1->stationBox->currentText(), "2");
    EXPECT_TRUE(Form1->isVisible());
}

}  // namespace
}  // namespace vedla::test
