/*
 * Drives the main window through its own buttons and boxes against a simulated cash register, then
 * checks the grid, the messages, the counter texts and the records the register ends up with.
 * StartSim has to come before Connect, because it puts the pseudo-terminal's path into the
 * environment under COM1. Answers to dialogs are queued before the click that opens them, since a
 * confirmation is answered while click() is still running. The click only starts an operation;
 * RunOperation then turns the event loop until it ends, and the final message and counts are valid
 * after that. Windows built inside a test replace the fixture's own and lack its shortened pauses
 * and counter recording.
 */
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/app/SessionFixture.h"
#include "tests/support/EngineProbe.h"
#include "tests/support/TestFiles.h"

namespace vedla::test {
namespace {

// How the grid shows the record "0; ;0.00;;4;1;1;0;;100000;0;" after a read: the empty fourth
// field becomes "0.000" and the empty ninth becomes "0". The simulator holds that record from
// number 5 on until a test changes it.
const std::vector<std::string> kClearedRow = {"0", " ", "0.00", "0.000",  "4", "1",
                                              "1", "0", "0",    "100000", "0"};

// ---------------------------------------------------------------------------
// Connecting

TEST_F(SessionTest, ConnectingToTheStationThatAnswers) {
    StartSim();
    // Checked before Connect sets the box, so this is the choice of a first start: SetUp has
    // removed the settings.
    EXPECT_EQ(window->portBox->currentText(), "COM1");
    Connect();
    EXPECT_EQ(window->ConnectedStation(), 1);
    EXPECT_EQ(window->stateLabel->text(), "Ведла подключена");
    EXPECT_EQ(window->stateLabel->palette().color(QPalette::WindowText), QColor(0, 128, 0));
    EXPECT_GE(window->stateLabel->width(), window->stateLabel->sizeHint().width());  // not cut off
    // Another port or station can be chosen at once, without a restart.
    EXPECT_TRUE(window->connectButton->isEnabled());
    for (QComboBox *box : {window->portBox, window->speedBox, window->stationBox}) {
        EXPECT_TRUE(box->isEnabled());
    }
    for (QPushButton *b : {window->writeButton, window->clearButton, window->readButton}) {
        EXPECT_TRUE(b->isEnabled());
    }
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(EngineProbe::LineOf(window->LineEngine()).State().portNumber, 1);
}

// One window goes through three outcomes in turn, so each step also checks that nothing of the
// previous one lingers: the message list grows from one to two, and the port caption changes and
// is then restored.
TEST_F(SessionTest, NotFoundThenPortErrorThenFoundOnTheSamePort) {
    StartSim();
    Connect("COM1", "38400", "2");  // the simulator is station 1
    // -1 means that a presence check ran and nothing answered. A window that has not yet got as
    // far as a check reports 0 instead.
    EXPECT_EQ(window->ConnectedStation(), -1);
    EXPECT_EQ(window->stateLabel->text(), "Не подключена");
    EXPECT_EQ(window->stateLabel->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Касса не обнаружена");
    EXPECT_EQ(dialogs.messages[0].caption, "Предупреждение");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Error);
    EXPECT_TRUE(window->connectButton->isEnabled());
    EXPECT_FALSE(window->readButton->isEnabled());
    EXPECT_EQ(EngineProbe::LineOf(window->LineEngine()).State().portNumber, 1);  // left open

    // A port that cannot be opened: the port caption and a box say so, nothing else moves.
    setenv("VEDLAPRG_COM2", "/nonexistent/tty", 1);
    // The open fails before any station is sought, so the station stays at the -1 left by the
    // first attempt.
    Connect("COM2", "38400", "1");
    EXPECT_EQ(window->portLabel->text(), "Ошибка подключения");
    EXPECT_GE(window->portLabel->width(), window->portLabel->sizeHint().width());
    EXPECT_EQ(window->stateLabel->text(), "Не подключена");
    EXPECT_EQ(window->ConnectedStation(), -1);
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text,
              "Устройство /nonexistent/tty не найдено. Проверьте кабель и выбор порта.");
    EXPECT_EQ(dialogs.messages[1].caption, "Ошибка подключения");
    EXPECT_EQ(dialogs.messages[1].icon, MsgIcon::Warning);

    // COM1 again, at 19200: the port left open is closed, opened anew, and found.
    Connect("COM1", "19200", "1");
    EXPECT_EQ(window->ConnectedStation(), 1);
    EXPECT_EQ(window->stateLabel->text(), "Ведла подключена");
    EXPECT_EQ(window->portLabel->text(), "Последовательный \nпорт:");  // restored
}

TEST_F(SessionTest, AnotherStationCanBeChosenWithoutARestart) {
    StartSim();
    ConnectToSim();
    Connect("COM1", "38400", "2");  // no register answers as 2
    EXPECT_EQ(window->ConnectedStation(), -1);
    EXPECT_FALSE(window->readButton->isEnabled());
    EXPECT_TRUE(window->connectButton->isEnabled());
    Connect("COM1", "38400", "1");
    EXPECT_EQ(window->ConnectedStation(), 1);
    EXPECT_TRUE(window->readButton->isEnabled());
    // Not while an operation runs.
    window->readButton->click();
    // The list type is spelled out because the elements are pointers to different widget classes,
    // from which a plain braced list could not deduce one type.
    for (QWidget *w : std::initializer_list<QWidget *>{window->connectButton, window->portBox,
                                                       window->speedBox, window->stationBox}) {
        EXPECT_FALSE(w->isEnabled());
    }
    // Stop only asks for the end. The controls come back once RunOperation has let the loop finish
    // the record in hand.
    window->stopButton->click();
    RunOperation();
    EXPECT_TRUE(window->stationBox->isEnabled());
}

// Settings are carried from one window to the next, so the test builds its windows directly and
// compares what the second one shows with what the first was given.
TEST_F(SessionTest, TheNextStartRemembersTheLineTheWindowAndTheFolder) {
    StartSim();
    Connect("COM1", "19200", "1");
    ASSERT_EQ(window->ConnectedStation(), 1);
    window->openDialog.initialDir = QDir::tempPath();
    window->move(150, 90);
    // The settings must be stored by this click. The assignment below constructs the new window
    // before it destroys the old one, so nothing done on destruction could reach it.
    window->closeButton->click();
    ASSERT_FALSE(window->isVisible());
    // Read back from the closed window instead of assuming 150, 90, so the comparison holds
    // wherever the window really was.
    const QPoint where = window->pos();

    owned_ = std::make_unique<MainWindow>();
    window = owned_.get();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_EQ(window->portBox->currentText(), "COM1");
    EXPECT_EQ(window->speedBox->currentText(), "19200");
    EXPECT_EQ(window->stationBox->currentText(), "1");
    EXPECT_EQ(window->pos(), where);
    EXPECT_EQ(window->openDialog.initialDir, QDir::tempPath());
    // Only the open dialog's folder was set above; one remembered folder serves both dialogs.
    EXPECT_EQ(window->saveDialog.initialDir, QDir::tempPath());

    // A window remembered off the screen is brought onto it.
    window->move(5000, 4000);
    window->closeButton->click();
    owned_ = std::make_unique<MainWindow>();
    window = owned_.get();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // The whole frame, title bar included, must lie within the area left free by panels; a corner
    // on the screen is not enough.
    EXPECT_TRUE(room.contains(window->frameGeometry()))
        << window->frameGeometry().x() << "," << window->frameGeometry().y();
}

TEST_F(SessionTest, PortThatCannotBeOpenedAndAStationNumberTypedByHand) {
    StartSim();
    setenv("VEDLAPRG_COM2", "/nonexistent/tty", 1);
    Connect("COM2");
    EXPECT_EQ(window->portLabel->text(), "Ошибка подключения");
    EXPECT_EQ(window->stateLabel->text(), "Не подключена");
    // Still 0, not -1: the port did not open, so no presence check has run in this window.
    EXPECT_EQ(window->ConnectedStation(), 0);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "Устройство /nonexistent/tty не найдено. Проверьте кабель и выбор порта.");
    // With the list emptied, LastMessage gives an empty string if the next attempt shows nothing,
    // and the text of the first attempt cannot pass for the second.
    dialogs.messages.clear();

    // A station text that is no whole number is station 0, which no presence check finds.
    Connect("COM1", "38400", "7a");
    EXPECT_EQ(window->ConnectedStation(), -1);
    EXPECT_EQ(LastMessage(), "Касса не обнаружена");
    // Covers the time since the simulator started: the attempt on COM2 never reached it either.
    EXPECT_EQ(sim->Received(), std::vector<uint8_t>{});  // station 0 sends nothing
}

TEST_F(SessionTest, TheTraceNamedInTheEnvironmentHoldsTheWindowsLine) {
    const std::string trace = ::testing::TempDir() + "window-line-trace.txt";
    // A trace left by an earlier run could satisfy the searches below.
    std::remove(trace.c_str());
    // Must be set before the window is constructed, and is removed right after so that windows
    // created later do not take it up.
    setenv("VEDLAPRG_TRACE", trace.c_str(), 1);
    owned_ = std::make_unique<MainWindow>();  // the trace is taken at start-up
    unsetenv("VEDLAPRG_TRACE");
    window = owned_.get();
    window->show();
    StartSim();
    ConnectToSim();
    // The file is read next, so the line has to be closed first; TearDown calls Disconnect once
    // more on the same engine.
    window->LineEngine().Disconnect();  // writes the trace out

    const std::string traced = ReadFile(trace);
    EXPECT_NE(traced.find("->"), std::string::npos) << traced;
    EXPECT_NE(traced.find("11 11 30 31"), std::string::npos) << "the selection of station 1";
    EXPECT_NE(traced.find("<-"), std::string::npos) << "the register's answer";
    std::remove(trace.c_str());
}

// Counts the ticks of a timer on the window's thread: while they come, the window
// repaints and reacts. Also notes the texts the connection state showed.
class EventLoopWatch {
  public:
    // The timer belongs to the thread that creates the watch, so its ticks arrive only while that
    // thread runs its event loop, here inside WaitForLine. The handler keeps a pointer to the
    // window, which must therefore outlive the watch.
    explicit EventLoopWatch(const MainWindow *window) {
        QObject::connect(&timer_, &QTimer::timeout, [this, window] {
            const qint64 now = clock_.elapsed();
            // The longest time between two ticks, the first being measured from the start. Ticks
            // at 20, 40 and 3100 ms give 3060. A stall after the last tick is not counted, as no
            // later tick measures it.
            longestGap = std::max(longestGap, now - last_);
            last_ = now;
            ++ticks;
            // A sample every 20 ms or so: a text that comes and goes between two ticks is missed,
            // and one that stays is kept once.
            stateTexts.insert(window->stateLabel->text());
        });
        clock_.start();
        timer_.start(20);
    }
    int ticks = 0;
    qint64 longestGap = 0;  // ms
    std::set<QString> stateTexts;

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
};

TEST_F(SessionTest, TheWindowKeepsRunningWhileAStationThatNeverAnswersIsSought) {
    StartSim();
    // Created before Connect, which does not return until the search has ended; the ticks are
    // gathered during that call.
    EventLoopWatch watch(window);
    Connect("COM1", "38400", "3");  // the presence check takes seconds
    EXPECT_EQ(window->ConnectedStation(), -1);
    EXPECT_EQ(LastMessage(), "Касса не обнаружена");
    // At 20 ms each, more than 50 ticks take at least about a second, so this also shows that the
    // check really lasted.
    EXPECT_GT(watch.ticks, 50);
    // A check held on the window's thread would stop the ticks for the whole search
    // (about seven seconds); the margin is for a loaded machine.
    EXPECT_LT(watch.longestGap, 3000);
    EXPECT_EQ(watch.stateTexts.count("Порт подключен"), 1u);  // shown while it ran
    EXPECT_TRUE(window->connectButton->isEnabled());
}

TEST_F(SessionTest, StopEndsAWriteAtOnceWhileARecordWaitsToBeRetried) {
    SimOptions options;
    // The faults are grouped by kind, and each kind lists the record numbers it strikes: record 3
    // is refused each time it is sent.
    options.faults.records[static_cast<std::size_t>(SimFault::Nak)] = {3};
    StartSim(options);
    std::atomic<int> requestsOfRecord3{0};
    // The five characters compared include the second semicolon, so "W0;3;" counts while "W0;30;"
    // and "W0;300;" do not.
    sim->SetRequestObserver(
        [&](std::string_view text) { requestsOfRecord3 += text.substr(0, 5) == "W0;3;" ? 1 : 0; });
    ConnectToSim();
    // A pause no test waits out: the operation ends only if "Стоп" cuts it short.
    window->LineEngineSettings().retryPause = std::chrono::hours(1);
    // Has to be queued before the click, which opens the confirmation at once. The default choice
    // is the whole table with neither backup nor read back.
    ConfirmNext();
    window->writeButton->click();

    // The callback runs after every turn of the loop and the count stays at ten, so without this
    // flag Stop would be clicked again and again.
    bool stopped = false;
    RunOperation([&] {
        // WriteRecord refuses ten frames itself before an attempt fails: after the
        // tenth the first attempt ends and the pause begins.
        if (!stopped && requestsOfRecord3 >= 10) {
            stopped = true;
            window->stopButton->click();
        }
    });
    ASSERT_TRUE(stopped);
    // Only the beginning is compared, since the counts follow it. size() gives bytes of UTF-8, as
    // does substr, so Cyrillic letters are not split.
    EXPECT_EQ(LastMessage().substr(0, std::string("Операция прервана").size()),
              "Операция прервана");
    EXPECT_EQ(requestsOfRecord3, 10);  // the remaining attempts were given up
    EXPECT_EQ(window->LastRecord(), 3);
    EXPECT_EQ(RecordErrorsShown(), 0u);  // a stopped record asks nothing
}

// ---------------------------------------------------------------------------
// Whole-table operations

TEST_F(SessionTest, ReadFillsTheGridByTheReadRules) {
    StartSim();
    // Eleven distinct fields, so a column put in the wrong place shows. The leading zeros and the
    // small letters test the conversion.
    sim->SetRecord(2, "007;Name;1.50;2.000;3;4;5;6;7;8;9;");
    sim->SetRecord(3, ToCp1251("ABC;цена;;;;;;;;;;"));
    sim->SetRecord(3000, "1.5;last;9;9;9;9;9;9;9;9;9;");
    ConnectToSim();
    window->readButton->click();
    EXPECT_EQ(window->CurrentOperation(), MainWindow::Operation::Read);
    // The grid can be read and scrolled meanwhile, but not edited.
    EXPECT_TRUE(window->articleGrid->isEnabled());
    EXPECT_FALSE(window->articleGrid->Editing());
    EXPECT_TRUE(window->stopButton->isEnabled());
    for (QPushButton *b :
         {window->closeButton, window->saveButton, window->openButton, window->writeButton,
          window->clearButton, window->readButton, window->aboutButton}) {
        EXPECT_FALSE(b->isEnabled());
    }
    RunOperation();

    EXPECT_EQ(Row(1), (std::vector<std::string>{"1", "ГРУПА 1", "0.00", "0.000", "1", "1", "1", "1",
                                                "0", "100000", "0"}));
    // "007" loses its zeros, the name goes to capitals, and the ninth column becomes "0" although
    // the register sent 7; the 8 and 9 after it keep their places.
    EXPECT_EQ(Row(2), (std::vector<std::string>{"7", "NAME", "1.50", "2.000", "3", "4", "5", "6",
                                                "0", "8", "9"}));
    // "ABC" is no number and gives the code 9999; the empty fields become zeros in each column's
    // own format. Row 3000 shows that "1.5" is not accepted as a code either.
    EXPECT_EQ(Row(3), (std::vector<std::string>{"9999", "ЦЕНА", "0.00", "0.000", "0", "0", "0", "0",
                                                "0", "0", "0"}));
    for (int row = 5; row < 3000; ++row) {
        ASSERT_EQ(Row(row), kClearedRow) << "row " << row;
    }
    EXPECT_EQ(Row(3000)[0], "9999");

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "Операция завершена успешно\nПередано записей: 3000 из 3000");
    EXPECT_EQ(dialogs.messages[0].caption, "VedlaPrg");
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::None);
    // The fixture stores each change of the counter, so the text for record n is at index n - 1,
    // and the last entry is the empty text from the clearing.
    ASSERT_EQ(stepTexts.size(), 3001u);  // "1 / 3000" .. "3000 / 3000", then cleared
    EXPECT_EQ(stepTexts.front(), "1 / 3000");
    EXPECT_EQ(stepTexts[2998], "2999 / 3000");
    EXPECT_EQ(stepTexts[2999], "3000 / 3000");
    EXPECT_EQ(window->stepCounter->text(), "");
    EXPECT_EQ(window->progressBar->value(), 0);
    EXPECT_EQ(window->progressBar->maximum(), 3000);
    EXPECT_EQ(window->articleGrid->TopRow(), 1);
    EXPECT_TRUE(window->articleGrid->isEnabled());
    EXPECT_TRUE(window->articleGrid->Editing());
    EXPECT_FALSE(window->stopButton->isEnabled());
    EXPECT_TRUE(window->readButton->isEnabled());
    EXPECT_TRUE(window->closeButton->isEnabled());
    EXPECT_FALSE(Running());
    EXPECT_EQ(window->LastRecord(), 3000);
    EXPECT_TRUE(window->connectButton->isEnabled());  // another station may be chosen
}

TEST_F(SessionTest, WriteListsTheRowsItCannotSendBeforeItStartsAndSendsTheRest) {
    StartSim();
    FillRow(1, {"0042", "ГРУПА 1", "3.5", "", "1", "1", "1", "1", "0", "100000", "0"});
    // A row shorter than eleven columns leaves the rest blank. The name is cut to 22 characters,
    // "МОЛОКО ПАСТЕРИЗОВАННОЕ", and "-1" and "2" become "-1.00" and "2.000".
    FillRow(2, {"2", "Молоко пастеризованное 2,5%", "-1", "2"});
    FillRow(3, {"3", "x", "abc", "1"});        // not a number: listed, not written
    FillRow(4, {"4", std::string(200, '9')});  // the name is cut, so the record fits
    // The long text is in the first column, which is not cut as a name is, so the record cannot be
    // made to fit.
    FillRow(5, {std::string(190, '5')});       // too long for a write request
    ConnectToSim();
    // Taken while the dialog is open. The counts it is checked for: 3000 rows less the unsendable
    // 3 and 5 make 2998, and less the filled rows 1, 2 and 4 leave 2995 blank ones, which are rows
    // 6 to 3000.
    QString confirmation;
    dialogs.modalActions.push_back([&](QDialog *) {
        confirmation = window->confirmDialog->messageLabel->text();
        // Yes is pressed without touching the boxes, unlike in ConfirmNext, so the write runs with
        // the dialog's own defaults, the read back among them.
        window->confirmDialog->yesButton->click();
    });
    // Answers the list of unsendable rows, whose default button is No; without a Yes here the
    // remaining rows would not be written.
    dialogs.messageAnswers = {MsgAnswer::Yes};
    window->writeButton->click();
    // Nothing is known of the register yet: the whole table is written, and its blank
    // rows may erase articles.
    EXPECT_EQ(confirmation.toStdString(),
              "Таблица артикулов в ЭККА будет перезаписана. Продолжить ?\n"
              "2998 записей не прочитаны из ЭККА; 2995 записей станут пустыми\n"
              "Будет записана вся таблица: 3000\nЭККА № 1 на COM1\n"
              "Записи 6–3000, не прочитанные из ЭККА, будут стёрты");
    // The dialog is closed by now, so isVisible would be false for all its buttons; isVisibleTo
    // tells whether this one was hidden within it.
    EXPECT_FALSE(window->confirmDialog->changedButton->isVisibleTo(window->confirmDialog));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const ShownMessage &list = dialogs.messages[0];
    EXPECT_EQ(list.text.toStdString(),
              "Строк, которые нельзя записать в ЭККА: 2\nСтроки: 3, 5\n"
              "Строка 3: \"abc\" в столбце \"Цена\" не является числом.\n"
              "Записать остальные строки?");
    EXPECT_EQ(list.icon, MsgIcon::Warning);
    EXPECT_EQ(list.buttons, MsgButtons::YesNoDefaultNo);
    EXPECT_EQ(window->CurrentOperation(), MainWindow::Operation::Write);
    RunOperation();

    // The code is sent as typed, with its zeros, while the price "3.5" gets two decimals and the
    // empty quantity becomes "0.000".
    EXPECT_EQ(ToUtf8(sim->Record(1)), "0042;ГРУПА 1;3.50;0.000;1;1;1;1;0;100000;0;");
    EXPECT_EQ(ToUtf8(sim->Record(2)), "2;МОЛОКО ПАСТЕРИЗОВАННОЕ;-1.00;2.000;;;;;;;;");
    EXPECT_EQ(ToUtf8(sim->Record(3)), "3;ГРУПА 3;0.00;;3;1;1;1;;100000;0;");  // kept
    EXPECT_EQ(sim->Record(4), "4;" + std::string(22, '9') + ";0.00;0.000;;;;;;;;");
    EXPECT_EQ(sim->Record(5), "0; ;0.00;;4;1;1;0;;100000;0;");  // kept
    // A blank row is still sent, with zeros for price and quantity and the other fields empty, and
    // so replaces what the register held.
    for (int record = 6; record <= 3000; ++record) {
        ASSERT_EQ(sim->Record(record), ";;0.00;0.000;;;;;;;;") << record;
    }

    // No box during the run; the completion says what was not written.
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text.toStdString(),
              "Операция завершена с ошибками\nПередано записей: 2998 из 3000\n"
              "Не передано записей: 2\nНомера: 3, 5\nПроверено чтением записей: 2998");
    EXPECT_EQ(dialogs.messages[1].icon, MsgIcon::Warning);
    // Rows 3 and 5 are not sent, but counted as handled; the read back (ticked by
    // default) counts the 2998 written, one run with the write.
    ASSERT_EQ(stepTexts.size(), 3000u + 2998u + 1u);
    EXPECT_EQ(stepTexts[1].toStdString(), "Запись 2 / 3000, всего 2 / 5998");
    EXPECT_EQ(stepTexts[2].toStdString(), "Запись 3 / 3000, всего 3 / 5998");
    // The second phase starts at index 3000. Its own count begins again at 1 while the total runs
    // on: 3000 + 1 = 3001 of 3000 + 2998 = 5998.
    EXPECT_EQ(stepTexts[3000].toStdString(), "Проверка 1 / 2998, всего 3001 / 5998");
    EXPECT_EQ(stepTexts[5997].toStdString(), "Проверка 2998 / 2998, всего 5998 / 5998");
    EXPECT_EQ(RecordErrorsShown(), 0u);
}

TEST_F(SessionTest, DecliningToWriteWithoutTheFailingRowsChangesNothing) {
    StartSim();
    FillRow(1, {"1", "A", "1.2.3"});
    ConnectToSim();
    // Drops the bytes of the presence check, so the empty list expected at the end speaks for the
    // write alone.
    sim->ClearReceived();
    ConfirmNext();
    dialogs.messageAnswers = {MsgAnswer::No};
    window->writeButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Строк, которые нельзя записать в ЭККА: 1"));
    EXPECT_FALSE(Running());
    EXPECT_TRUE(window->writeButton->isEnabled());
    EXPECT_EQ(sim->Received(), std::vector<uint8_t>{});
}

TEST_F(SessionTest, ClearStoresTheFixedRecordsAndPassesOverAFailingOneSilently) {
    SimOptions options;
    options.faults.records[static_cast<std::size_t>(SimFault::Nak)] = {3};
    StartSim(options);
    for (int record = 1; record <= 3000; ++record) {
        // A content that no clear writes, so that a record passed over can be told from a cleared
        // one.
        sim->SetRecord(record, "1;2;3;4;5;6;7;8;9;10;11;");
    }
    FillRow(10, {"keep"});
    ConnectToSim();
    ConfirmNext();
    window->clearButton->click();
    EXPECT_EQ(window->CurrentOperation(), MainWindow::Operation::Clear);
    EXPECT_TRUE(window->articleGrid->isEnabled());
    EXPECT_FALSE(window->articleGrid->Editing());
    RunOperation();

    EXPECT_EQ(ToUtf8(sim->Record(1)), "1;ГРУПА 1;0.00;;1;1;1;1;;100000;0;");
    EXPECT_EQ(ToUtf8(sim->Record(2)), "2;ГРУПА 2;0.00;;2;1;1;1;;100000;0;");
    EXPECT_EQ(sim->Record(3), "1;2;3;4;5;6;7;8;9;10;11;");  // refused every time
    EXPECT_EQ(ToUtf8(sim->Record(4)), "4;ГРУПА 4;0.00;;4;1;1;1;;100000;0;");
    for (int record = 5; record <= 3000; ++record) {
        ASSERT_EQ(sim->Record(record), "0; ;0.00;;4;1;1;0;;100000;0;") << record;
    }
    EXPECT_EQ(RecordErrorsShown(), 0u);
    // A single refusal neither asks the operator nor ends the clear: 3000 - 1 = 2999 are stored
    // and the number is named at the end.
    EXPECT_EQ(LastMessage(),
              "Операция завершена с ошибками\nПередано записей: 2999 из 3000\n"
              "Не передано записей: 1\nНомера: 3");
    EXPECT_EQ(Row(10)[0], "keep");       // the grid is not touched
    EXPECT_EQ(stepTexts.size(), 3001u);  // every record counted, then cleared
    EXPECT_TRUE(window->articleGrid->Editing());
}

TEST_F(SessionTest, AClearEndsWhenThreeRecordsInARowAreRefusedAndSaysSo) {
    SimOptions options;
    // Three neighbours, because it is refusals in a row that end a clear; the test above goes on
    // after one.
    options.faults.records[static_cast<std::size_t>(SimFault::Nak)] = {3, 4, 5};
    StartSim(options);
    ConnectToSim();
    ConfirmNext();
    window->clearButton->click();
    RunOperation();
    // The third refusal falls on record 5. Only 1 and 2 were stored, so 3 to 3000 are reported,
    // 2998 records.
    EXPECT_EQ(window->LastRecord(), 5);
    EXPECT_EQ(LastMessage(),
              "Операция прервана\nЭККА отказывает в каждой записи\nПередано записей: 2 из 3000\n"
              "Не передано записей: 2998\nНомера: 3–3000");
    EXPECT_EQ(dialogs.messages.back().icon, MsgIcon::Warning);
    EXPECT_EQ(RecordErrorsShown(), 0u);
    EXPECT_EQ(sim->Record(6), "0; ;0.00;;4;1;1;0;;100000;0;");  // never sent
}

TEST_F(SessionTest, AReadAsksTheOperatorAfterEachFailedRecordInsteadOfEnding) {
    SimOptions options;
    options.faults.records[static_cast<std::size_t>(SimFault::Nak)] = {3, 4, 5};
    StartSim(options);
    ConnectToSim();
    // One answer for each failing record. A read asks no confirmation first, so these are the only
    // dialogs and all three actions go to the record-error dialog.
    for (int i = 0; i < 3; ++i) {
        dialogs.modalActions.push_back([this](QDialog *) {
            window->recordErrorDialog->skipButton->click();  // "Пропустить"
        });
    }
    window->readButton->click();
    RunOperation();
    EXPECT_EQ(dialogs.modalsShown.size(), 3u);
    EXPECT_EQ(window->LastRecord(), 3000);
    // Neighbouring numbers are joined into a range, "3–5", while separate ones are listed, as "3,
    // 5" in the write test.
    EXPECT_EQ(LastMessage(),
              "Операция завершена с ошибками\nПередано записей: 2997 из 3000\n"
              "Не передано записей: 3\nНомера: 3–5");
}

TEST_F(SessionTest, StopEndsTheOperationBeforeTheNextRecord) {
    StartSim();
    ConnectToSim();
    window->readButton->click();
    int stoppedAfter = 0;
    // "Стоп" is clicked while record 100 is on the screen.
    QObject::connect(window->stepCounter, &QLineEdit::textChanged, [&](const QString &text) {
        // The click happens inside the counter's own change signal, when record 100 is already in
        // the grid and 101 has not been asked for. That makes the count exact, which a click
        // between turns of the loop would not.
        if (text == "100 / 3000") {
            stoppedAfter = 100;
            window->stopButton->click();
        }
    });
    RunOperation();
    ASSERT_GE(stoppedAfter, 100);
    // Every record not read is counted: the one handled last was the hundredth.
    EXPECT_EQ(LastMessage(),
              "Операция прервана\nПередано записей: 100 из 3000\n"
              "Не передано записей: 2900\nНомера: 101–3000");
    EXPECT_EQ(window->LastRecord(), stoppedAfter);  // the next record was not begun
    EXPECT_EQ(Row(stoppedAfter), kClearedRow);
    EXPECT_EQ(Row(stoppedAfter + 1)[0], "");
    // One text for each of the 100 records and the empty one from the clearing: 101.
    ASSERT_EQ(stepTexts.size(), static_cast<std::size_t>(stoppedAfter) + 1);
    EXPECT_EQ(stepTexts[static_cast<std::size_t>(stoppedAfter) - 1],
              QStringLiteral("%1 / 3000").arg(stoppedAfter));
    EXPECT_EQ(window->progressBar->value(), 0);
    EXPECT_EQ(window->stepCounter->text(), "");
}

TEST_F(SessionTest, StopDuringAClearMakesTheCellsEditableAtOnce) {
    StartSim();
    ConnectToSim();
    ConfirmNext();
    window->clearButton->click();
    bool stopped = false;
    bool editableAtStop = false;
    RunOperation([&] {
        if (window->LastRecord() >= 3 && !stopped) {
            stopped = true;
            window->stopButton->click();
            // Both must hold in the same moment, before the loop turns again: the cells are
            // already editable while the clear still counts as running.
            editableAtStop = window->articleGrid->Editing() &&
                             window->CurrentOperation() == MainWindow::Operation::Clear;
        }
    });
    EXPECT_TRUE(editableAtStop);
    // Where Stop takes hold depends on timing, so the expected text is built from the last record:
    // 3 would give 3 sent, 2997 not sent and the range 4–3000.
    const int32_t last = window->LastRecord();
    EXPECT_EQ(LastMessage(), QStringLiteral("Операция прервана\nПередано записей: %1 из 3000\n"
                                            "Не передано записей: %2\nНомера: %3–3000")
                                 .arg(last)
                                 .arg(3000 - last)
                                 .arg(last + 1)
                                 .toStdString());
}

TEST_F(SessionTest, RecordErrorDialogSkipsTheRecord) {
    SimOptions options;
    options.faults.records[static_cast<std::size_t>(SimFault::Nak)] = {7};
    StartSim(options);
    FillRow(7, {"old"});
    ConnectToSim();
    // Filled in while the dialog is open, since both displays have moved on or been cleared by the
    // time the operation ends.
    int progressAtDialog = -1;
    QString stepAtDialog;
    dialogs.modalActions.push_back([&](QDialog *dialog) {
        progressAtDialog = window->progressBar->value();
        stepAtDialog = window->stepCounter->text();
        EXPECT_EQ(dialog, window->recordErrorDialog);
        window->recordErrorDialog->skipButton->click();  // "Пропустить"
    });
    window->readButton->click();
    RunOperation();
    EXPECT_EQ(dialogs.modalsShown.size(), 1u);
    EXPECT_EQ(progressAtDialog, 7);
    EXPECT_EQ(stepAtDialog, "7 / 3000");  // the failed record counts as handled
    // A skipped record leaves its grid row as it was, while the read carries on with row 8.
    EXPECT_EQ(Row(7)[0], "old");
    EXPECT_EQ(Row(8), kClearedRow);
    EXPECT_EQ(LastMessage(),
              "Операция завершена с ошибками\nПередано записей: 2999 из 3000\n"
              "Не передано записей: 1\nНомера: 7");
    EXPECT_EQ(stepTexts[7], "8 / 3000");
}

TEST_F(SessionTest, RecordErrorDialogEndsTheOperation) {
    SimOptions options;
    options.faults.records[static_cast<std::size_t>(SimFault::ErrorLine)] = {4};
    StartSim(options);
    ConnectToSim();
    // The actions are used up in the order they were queued: first the write confirmation, then
    // the record-error dialog for record 4.
    ConfirmNext();
    dialogs.modalActions.push_back([this](QDialog *) {
        window->recordErrorDialog->endButton->click();  // "Завершить операцию"
    });
    window->writeButton->click();
    RunOperation();
    // Counted by dialog, as the list of dialogs shown also holds the write confirmation.
    EXPECT_EQ(RecordErrorsShown(), 1u);
    EXPECT_EQ(LastMessage(),
              "Операция прервана\nПередано записей: 3 из 3000\n"
              "Не передано записей: 2997\nНомера: 4–3000");
    EXPECT_EQ(sim->Record(3), ";;0.00;0.000;;;;;;;;");
    EXPECT_EQ(sim->Record(5), "0; ;0.00;;4;1;1;0;;100000;0;");  // never reached
    EXPECT_EQ(window->LastRecord(), 4);                         // the record after was not begun
    EXPECT_TRUE(window->articleGrid->Editing());
    EXPECT_TRUE(window->writeButton->isEnabled());
}

TEST_F(SessionTest, DecliningTheConfirmationChangesNothing) {
    StartSim();
    ConnectToSim();
    // The view and the current cell are moved away from the top first; otherwise a jump to row 1
    // would go unnoticed.
    window->articleGrid->SetTopRow(500);
    const QModelIndex current = window->articleGrid->model()->index(502, 3);
    window->articleGrid->setCurrentIndex(current);
    sim->ClearReceived();
    // "Нет", and closing the confirmation, leave everything as it was.
    dialogs.modalActions.push_back([this](QDialog *) { window->confirmDialog->noButton->click(); });
    window->writeButton->click();
    EXPECT_EQ(window->articleGrid->TopRow(), 500);  // the grid's view stays
    EXPECT_EQ(window->articleGrid->currentIndex(), current);
    // No action is left in the queue for this second confirmation, so it is the one that is closed
    // without an answer.
    window->clearButton->click();
    EXPECT_EQ(window->articleGrid->TopRow(), 500);  // a clear does not scroll
    EXPECT_EQ(dialogs.modalsShown.size(), 2u);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(Running());
    EXPECT_FALSE(window->LineBusy());
    EXPECT_FALSE(window->stopButton->isEnabled());
    EXPECT_TRUE(window->writeButton->isEnabled());
    EXPECT_TRUE(window->articleGrid->isEnabled());
    EXPECT_EQ(sim->Received(), std::vector<uint8_t>{});
}

TEST_F(SessionTest, StartingWithoutAConnectionKeepsTheProgramRunning) {
    // click() on a disabled button does nothing, so only a direct call gets to the handler's own
    // check for a connection. No simulator is started, and the window must stay open after the
    // message.
    window->onReadClicked();  // the button is disabled; the handler is called directly
    EXPECT_EQ(LastMessage(), "ЭККА не подключен");
    EXPECT_FALSE(Running());
    EXPECT_TRUE(window->isVisible());
}

}  // namespace
}  // namespace vedla::test
