#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "table/Cp1251.h"
#include "tests/app/FormsFixture.h"

namespace vedla::test {
namespace {

QStringList Items(const QComboBox *combo) {
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

TEST_F(FormsTest, StartUpCreatesThreeWindowsAndShowsOnlyTheMainOne) {
    ASSERT_NE(Form2, nullptr);
    ASSERT_NE(Form3, nullptr);
    EXPECT_TRUE(Form1->isVisible());
    EXPECT_FALSE(Form2->isVisible());
    EXPECT_FALSE(Form3->isVisible());
    EXPECT_EQ(Form1->windowTitle(), "Программирование/Чтение таблицы артикулв Ведлы");
    EXPECT_EQ(Form1->pos(), QPoint(113, 119));
    EXPECT_EQ(Form1->size(), QSize(593, 336));
}

TEST_F(FormsTest, FirstShowingSelectsTheConnectionDefaultsAndNumbersTheRows) {
    EXPECT_EQ(Items(Form1->portBox), QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6",
                                                  "COM7", "COM8", "COM9"}));
    EXPECT_EQ(Items(Form1->speedBox), QStringList({"4800", "9600", "19200", "38400"}));
    EXPECT_EQ(Items(Form1->stationBox), QStringList({"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Form1->portBox->currentText(), "COM1");
    EXPECT_EQ(Form1->speedBox->currentText(), "38400");
    EXPECT_EQ(Form1->stationBox->currentText(), "1");
    EXPECT_TRUE(Form1->portBox->isEditable());
    EXPECT_FALSE(Form1->speedBox->isEditable());
    EXPECT_TRUE(Form1->stationBox->isEditable());

    const ArticleGrid *grid = Form1->articleGrid;
    EXPECT_EQ(ToUtf8(grid->Cell(0, 0)), "Ряд");
    EXPECT_EQ(ToUtf8(grid->Cell(11, 0)), "Вспом2");
    EXPECT_EQ(grid->Cell(0, 1), "1");
    EXPECT_EQ(grid->Cell(0, 3000), "3000");
    EXPECT_EQ(grid->Cell(5, 1500), "");
}

TEST_F(FormsTest, WindowsAreCreatedHiddenAndTheDefaultsWaitForTheFirstShowing) {
    DestroyForms();
    CreateForms();
    EXPECT_FALSE(Form1->isVisible());
    EXPECT_EQ(Form1->portBox->currentIndex(), -1);
    EXPECT_EQ(Form1->articleGrid->Cell(0, 3000), "");
    Form1->show();
    EXPECT_EQ(Form1->portBox->currentText(), "COM1");
    EXPECT_EQ(Form1->articleGrid->Cell(0, 3000), "3000");
}

TEST_F(FormsTest, ControlsStartNotConnectedAndIdle) {
    EXPECT_EQ(Form1->stateLabel->text(), "Не подключена");
    EXPECT_EQ(Form1->stateLabel->palette().color(Form1->stateLabel->foregroundRole()),
              QColor(Qt::red));
    EXPECT_TRUE(Form1->stateLabel->autoFillBackground());
    for (QPushButton *b : {Form1->closeButton, Form1->saveButton, Form1->openButton,
                           Form1->connectButton, Form1->aboutButton}) {
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();
    }
    for (QPushButton *b :
         {Form1->stopButton, Form1->clearButton, Form1->readButton, Form1->writeButton}) {
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    }
    EXPECT_FALSE(Form1->stepTimer->isActive());
    EXPECT_EQ(Form1->stepTimer->interval(), 50);
    EXPECT_TRUE(Form1->stepCounter->isReadOnly());
    EXPECT_EQ(Form1->stepCounter->text(), "");
    EXPECT_EQ(Form1->progressBar->minimum(), 0);
    EXPECT_EQ(Form1->progressBar->maximum(), 100);
    EXPECT_EQ(Form1->progressBar->value(), 0);
    EXPECT_TRUE(Form1->articleGrid->isEnabled());
    EXPECT_TRUE(Form1->articleGrid->Editing());
    EXPECT_EQ(Form1->openDialog.title, "Открыть файл артикулов");
    EXPECT_EQ(Form1->saveDialog.title, "Сохранить артикулы в файл");

    EXPECT_EQ(Form1->ConnectedStation, 0);
    EXPECT_EQ(Form1->RecordBuffer[0], '\0');
    EXPECT_FALSE(Form1->ReadMode || Form1->WriteMode || Form1->ClearMode || Form1->StopRequested);
    EXPECT_EQ(Form1->StepCount, 0);
    EXPECT_EQ(Form1->CurrentRecord, 0);
    EXPECT_EQ(Form1->StepLimit, 0);
    EXPECT_EQ(Form1->RetryPauseMs, 1000);
}

TEST_F(FormsTest, ControlsSitWhereTheWindowWasDesigned) {
    struct Case {
        QWidget *control;
        QString text;
        QRect geometry;
    };
    const std::vector<Case> cases = {
        {Form1->articleGrid, "", {8, 32, 577, 161}},
        {Form1->progressBar, "", {232, 208, 353, 16}},
        {Form1->closeButton, "Закрыть", {512, 304, 75, 25}},
        {Form1->saveButton, "Сохранить", {432, 304, 75, 25}},
        {Form1->openButton, "Открыть", {352, 304, 75, 25}},
        {Form1->connectionBox, "Подключить Ведлу", {8, 203, 217, 126}},
        {Form1->stopButton, "Стоп", {240, 240, 75, 25}},
        {Form1->clearButton, "Очистить", {240, 272, 75, 25}},
        {Form1->readButton, "Прочитать из Ведлы", {320, 272, 113, 25}},
        {Form1->writeButton, "Записать в Ведлу", {448, 272, 137, 25}},
        {Form1->aboutButton, "О программе", {240, 304, 75, 25}},
        {Form1->stepCounter, "", {496, 240, 89, 21}},
        {Form1->checkDataButton, "Проверить данные", {320, 240, 161, 25}},
        {Form1->portBox, "", {112, 24, 97, 21}},
        {Form1->speedBox, "", {112, 48, 97, 21}},
        {Form1->connectButton, "Подключить", {128, 96, 75, 25}},
        {Form1->stationBox, "", {112, 72, 97, 21}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.control->geometry(), c.geometry) << c.text.toStdString();
        if (auto *button = qobject_cast<QPushButton *>(c.control)) {
            EXPECT_EQ(button->text(), c.text);
        }
    }
    EXPECT_EQ(Form1->connectionBox->title(), "Подключить Ведлу");
    for (QWidget *w : std::initializer_list<QWidget *>{
             Form1->portBox, Form1->speedBox, Form1->stationBox, Form1->connectButton,
             Form1->portLabel, Form1->speedLabel, Form1->stateLabel, Form1->stationLabel}) {
        EXPECT_EQ(w->parentWidget(), Form1->connectionBox);
    }

    // Labels size themselves to their text from their design corner.
    struct LabelCase {
        QLabel *label;
        QString text;
        QPoint corner;
    };
    const std::vector<LabelCase> labels = {
        {Form1->fileLabel, "   ", {8, 8}},
        {Form1->portLabel, "Последовательный \nпорт:", {8, 22}},
        {Form1->speedLabel, "Скорость:", {8, 56}},
        {Form1->stationLabel, "Номер ЭККА:", {8, 80}},
        {Form1->stateLabel, "Не подключена", {8, 104}},
    };
    for (const LabelCase &l : labels) {
        EXPECT_EQ(l.label->text(), l.text);
        EXPECT_EQ(l.label->pos(), l.corner) << l.text.toStdString();
        EXPECT_EQ(l.label->size(), l.label->sizeHint()) << l.text.toStdString();
    }
}

TEST_F(FormsTest, Label5GrowsWithItsText) {
    const int before = Form1->fileLabel->width();
    Form1->fileLabel->setText("/home/operator/Документы/артикулы-магазин-2.csv");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_GT(Form1->fileLabel->width(), before + 100);
    EXPECT_EQ(Form1->fileLabel->size(), Form1->fileLabel->sizeHint());
}

TEST_F(FormsTest, WindowsAskForTheDesignFontAtItsPixelSize) {
    EXPECT_EQ(Form1->font().family(), "MS Sans Serif");
    EXPECT_EQ(Form1->font().pixelSize(), 11);
    EXPECT_EQ(Form1->readButton->font().pixelSize(), 11);
    EXPECT_EQ(Form2->portLabel->font().pixelSize(), 12);
    EXPECT_EQ(Form3->portLabel->font().pixelSize(), 15);
    EXPECT_TRUE(Form3->portLabel->font().italic());
    // Whatever face stands in, it is drawn at the asked pixel size.
    EXPECT_EQ(QFontInfo(Form1->font()).pixelSize(), 11);
}

TEST_F(FormsTest, TabMovesThroughTheControlsInDesignOrder) {
    const std::vector<QWidget *> expected = {
        Form1->articleGrid, Form1->closeButton, Form1->saveButton,     Form1->openButton,
        Form1->portBox,     Form1->speedBox,    Form1->connectButton,  Form1->stationBox,
        Form1->stopButton,  Form1->clearButton, Form1->readButton,     Form1->writeButton,
        Form1->aboutButton, Form1->stepCounter, Form1->checkDataButton};
    std::vector<QWidget *> chain;
    QWidget *w = Form1->articleGrid;
    do {
        if (std::find(expected.begin(), expected.end(), w) != expected.end()) {
            chain.push_back(w);
        }
        w = w->nextInFocusChain();
    } while (w != Form1->articleGrid);
    EXPECT_EQ(chain, expected);
}

TEST_F(FormsTest, TitleBarHasNoButtonsAndOnlyTheCloseButtonEndsTheProgram) {
    const Qt::WindowFlags flags = Form1->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    for (Qt::WindowType button : {Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint,
                                  Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint}) {
        EXPECT_FALSE(flags.testFlag(button)) << std::hex << button;
    }

    EXPECT_FALSE(Form1->close());  // a close request from the window manager
    EXPECT_TRUE(Form1->isVisible());

    // "Закрыть" closes the window, which ends the event loop.
    QTimer::singleShot(0, Form1->closeButton, &QPushButton::click);
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(Form1->isVisible());
}

TEST_F(FormsTest, ConnectionChoicesSurviveLaterActivationsAndShowings) {
    Form1->portBox->setCurrentIndex(2);
    Form1->speedBox->setCurrentIndex(1);
    Form1->stationBox->setCurrentIndex(1);
    Form1->articleGrid->SetCell(0, 5, "edited");
    for (int i = 0; i < 2; ++i) {
        QEvent deactivate(QEvent::WindowDeactivate);
        QApplication::sendEvent(Form1, &deactivate);
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(Form1, &activate);
        Form1->hide();
        Form1->show();
    }
    EXPECT_EQ(Form1->portBox->currentText(), "COM3");
    EXPECT_EQ(Form1->speedBox->currentText(), "9600");
    EXPECT_EQ(Form1->stationBox->currentText(), "2");
    EXPECT_EQ(Form1->articleGrid->Cell(0, 5), "edited");
}

TEST_F(FormsTest, Button7IsNeverVisible) {
    EXPECT_FALSE(Form1->checkDataButton->isVisible());
    Form1->checkDataButton->setEnabled(false);
    Form1->checkDataButton->setEnabled(true);
    Form1->hide();
    Form1->show();
    ResizeOuter(800, 600);
    EXPECT_FALSE(Form1->checkDataButton->isVisible());
}

TEST_F(FormsTest, RecordErrorDialogIsLaidOutAndClosedByEitherButton) {
    EXPECT_EQ(Form3->windowTitle(), "Ошибка чтения/записи");
    EXPECT_EQ(Form3->pos(), QPoint(192, 107));
    // 390 x 80 (398 x 107 with frame and title bar), wider only where the font that
    // stands in for MS Sans Serif needs more room for the message.
    EXPECT_EQ(Form3->portLabel->text(), "Ошибка записи/чтения таблицы ЭККА - запись пропущена");
    const QRect label = Form3->portLabel->geometry();
    EXPECT_EQ(label.topLeft(), QPoint(1, 16));
    EXPECT_EQ(label.width(), std::max(386, Form3->portLabel->sizeHint().width()));
    EXPECT_EQ(Form3->size(), QSize(std::max(390, label.width() + 4), 80));
    EXPECT_EQ(Form3->closeButton->text(), "Пропустить");
    EXPECT_EQ(Form3->closeButton->geometry(), QRect(80, 48, 75, 25));
    EXPECT_EQ(Form3->saveButton->text(), "Завершить операцию");
    EXPECT_EQ(Form3->saveButton->geometry(), QRect(248, 48, 139, 25));
    EXPECT_EQ(Form3->closeButton->nextInFocusChain(), Form3->saveButton);

    for (QPushButton *button : {Form3->closeButton, Form3->saveButton}) {
        bool shownWhileModal = false;
        QTimer::singleShot(0, [&] {
            shownWhileModal = Form3->isVisible();
            button->click();
        });
        Form3->exec();
        EXPECT_TRUE(shownWhileModal);
        EXPECT_FALSE(Form3->isVisible());
    }
}

}  // namespace
}  // namespace vedla::test
