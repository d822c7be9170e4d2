// What keeps an operator from hurting a shop: the register addressed is the one
// typed, a changed table is not thrown away, every table that passed through the
// register is kept, the journal, and a register lost in the middle of a run.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "app/SignalWatch.h"
#include "operations/Folders.h"
#include "operations/Journal.h"
#include "table/ArticleFile.h"
#include "tests/app/SessionFixture.h"
#include "tests/support/TestFiles.h"

namespace vedla::test {
namespace {

namespace fs = std::filesystem;

// Types `text` into an editable combo box and confirms it with Enter.
void TypeAndEnter(QComboBox *box, const QString &text) {
    // The box must be editable, otherwise it has no line edit. Selecting all first makes the typed
    // text replace the old one. Real key events are sent, so Enter takes the path on which an
    // editable combo box by default adds the text as a new entry.
    QLineEdit *edit = box->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
}

TEST_F(SessionTest, AStationNumberTypedAndConfirmedWithEnterIsTheOneAddressed) {
    SimOptions options;
    // The simulated register answers as station 42, which is not among the entries of the box.
    options.station = 42;
    StartSim(options);
    TypeAndEnter(window->stationBox, "42");
    EXPECT_EQ(window->stationBox->count(), 5);  // Enter added no entry
    EXPECT_EQ(window->stationBox->currentText(), "42");
    TypeAndEnter(window->portBox, "COM1");
    EXPECT_EQ(window->portBox->count(), 9);
    window->connectButton->click();
    WaitForLine();
    EXPECT_EQ(window->ConnectedStation(), 42);
    EXPECT_EQ(window->stateLabel->text(), "Ведла подключена");
    const std::vector<uint8_t> line = sim->Received();
    // A station is selected by two bytes 0x11 and its number as two ASCII digits. The sequence is
    // searched for in everything received, as other bytes may stand around it.
    const std::vector<uint8_t> select42 = {0x11, 0x11, '4', '2'};
    EXPECT_NE(std::search(line.begin(), line.end(), select42.begin(), select42.end()), line.end());
    // Numbers below 10 are sent with a leading zero. A selection of another station must not be on
    // the line at all.
    const std::vector<uint8_t> select06 = {0x11, 0x11, '0', '6'};
    EXPECT_EQ(std::search(line.begin(), line.end(), select06.begin(), select06.end()), line.end());
}

TEST_F(SessionTest, AnEntryTypedIntoTheStationBoxIsThatEntry) {
    StartSim();
    // The text equals an existing entry, so confirming it must select that entry and not add a
    // second "1".
    TypeAndEnter(window->stationBox, "1");
    EXPECT_EQ(window->stationBox->count(), 5);
    ConnectToSim();  // the fixture chooses "1" the same way the box now shows it
    EXPECT_EQ(window->ConnectedStation(), 1);
}

TEST_F(SessionTest, AChangedTableIsOfferedForSavingBeforeItIsReplaced) {
    const fs::path dir = fs::path(QDir::tempPath().toStdString()) / "safety-save";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string saved = (dir / "kept.txt").string();

    // Unchanged: nothing is asked.
    EXPECT_FALSE(window->TableChanged());
    // A cancelled file dialog. The request is still recorded, which shows that the click went
    // straight to the dialog.
    dialogs.fileAnswers.push_back({false, {}, 1});
    window->openButton->click();
    EXPECT_TRUE(dialogs.messages.empty());
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);

    // Typed into a cell: "Отмена" keeps everything as it is.
    window->articleGrid->model()->setData(window->articleGrid->model()->index(0, 1),
                                          QStringLiteral("Кефир"));
    EXPECT_TRUE(window->TableChanged());
    // Assigned, not appended, so no answer left from an earlier step can be used by this one.
    dialogs.messageAnswers = {MsgAnswer::Cancel};
    window->openButton->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "Таблица изменена. Сохранить изменения в файл?");
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::YesNoCancel);
    EXPECT_EQ(dialogs.fileRequests.size(), 1u);  // no dialog followed

    // "Да" and a cancelled save dialog: the import does not go on either.
    dialogs.messageAnswers = {MsgAnswer::Yes};
    // One file answer is enough: the save dialog takes it, and since it is cancelled the open
    // dialog must not follow.
    dialogs.fileAnswers.push_back({false, {}, 1});
    window->openButton->click();
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_EQ(dialogs.fileRequests[1].title, window->saveDialog.title);

    // "Да" and a file: saved, then the open dialog comes.
    dialogs.messageAnswers = {MsgAnswer::Yes};
    // Two answers from the same queue: the first goes to the save dialog, the second cancels the
    // open dialog. That makes four requests in all, the last one for opening.
    dialogs.fileAnswers.push_back({true, QString::fromStdString(saved), 1});
    dialogs.fileAnswers.push_back({false, {}, 1});
    window->openButton->click();
    ASSERT_EQ(dialogs.fileRequests.size(), 4u);
    EXPECT_EQ(dialogs.fileRequests[3].title, window->openDialog.title);
    EXPECT_FALSE(window->TableChanged());
    // The code is empty, so the line starts with a semicolon. In code page 1251 a letter is one
    // byte: five letters and three semicolons make 8.
    EXPECT_EQ(ReadFile(saved).substr(0, 8), ToCp1251(";Кефир;;"));

    // "Нет" on "Закрыть" goes on and ends the program.
    window->articleGrid->SetCell(1, 2, "x");
    dialogs.messageAnswers = {MsgAnswer::No};
    window->closeButton->click();
    EXPECT_FALSE(window->isVisible());
    fs::remove_all(dir);
}

TEST_F(SessionTest, TablesReadAndWrittenAreKeptInTheHistoryAndTheJournalSaysWhatHappened) {
    const std::string folder = HistoryFolder();
    // Stops here on an empty name, since the next line deletes the folder with all it holds.
    ASSERT_FALSE(folder.empty());
    fs::remove_all(folder);
    StartSim();
    ConnectToSim();
    window->readButton->click();
    // The step given to RunOperation presses stop once ten records have been reached, so the kept
    // table is a partial one.
    RunOperation([&] {
        if (window->LastRecord() >= 10) {
            window->stopButton->click();
        }
    });
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".txt") {
            names.push_back(entry.path().filename().string());
        }
    }
    ASSERT_EQ(names.size(), 1u);
    // Date and time differ from run to run but have a fixed width, so the length is compared with
    // a sample name and the rest by its text.
    EXPECT_EQ(names[0].size(),
              std::string("20261217-120000-COM1-station01-read-partial.txt").size());
    EXPECT_NE(names[0].find("-COM1-station01-read-partial.txt"), std::string::npos);
    // Exactly the bytes an export of the table writes.
    const std::string copy = (fs::temp_directory_path() / "history-export.txt").string();
    // The comparison below means something only if this export was written to its end.
    ASSERT_EQ(ExportArticleFile(copy, window->articleGrid->Table()).end, FileEnd::Complete);
    EXPECT_EQ(ReadFile(folder + "/" + names[0]), ReadFile(copy));
    fs::remove(copy);

    const std::string journal = ReadFile(JournalPath());
    EXPECT_NE(journal.find("connect COM1 at 38400 bit/s, station 1: connected"), std::string::npos);
    EXPECT_NE(journal.find("start read, ЭККА № 1 на COM1"), std::string::npos);
    EXPECT_NE(journal.find("stopped"), std::string::npos);
    EXPECT_NE(journal.find("message \"VedlaPrg\": Операция прервана"), std::string::npos);
    // The journal counts what the box counts: every record after the last one read.
    EXPECT_NE(
        journal.find("not transferred: " + std::to_string(window->LastRecord() + 1) + "–3000"),
        std::string::npos)
        << journal;
}

TEST_F(SessionTest, AJournalAndHistoryThatCannotBeWrittenAreReportedOnceAndTheWorkGoesOn) {
    // Both folders lie under a regular file: nothing can be created there.
    const std::string blocker = (fs::temp_directory_path() / "keeping-blocker").string();
    { std::ofstream(blocker) << "x"; }
    // The environment belongs to the whole process; the old values are put back at the end for the
    // tests that follow.
    const std::string data = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
    const std::string state = qEnvironmentVariable("XDG_STATE_HOME").toStdString();
    setenv("XDG_DATA_HOME", (blocker + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (blocker + "/state").c_str(), 1);
    // Started after the variables are set, so this window works with the blocked folders from its
    // beginning.
    StartWindow();
    StartSim();
    Connect();
    EXPECT_EQ(window->ConnectedStation(), 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    const std::string told = dialogs.messages[0].text.toStdString();
    EXPECT_NE(told.find("Журнал не записывается: " + blocker + "/state/vedlaprg/vedlaprg.log: "),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("Работа с ЭККА продолжается."), std::string::npos) << told;
    EXPECT_EQ(dialogs.messages[0].icon, MsgIcon::Warning);

    // A read goes on; the history fails too, and nothing more is said about either.
    window->readButton->click();
    RunOperation([&] {
        if (window->LastRecord() >= 3) {
            window->stopButton->click();
        }
    });
    // The journal's warning and the end of the read. When the history alone fails, its own warning
    // follows instead; here the earlier warning already stands for both.
    ASSERT_EQ(dialogs.messages.size(), 2u);
    // The length is in UTF-8 bytes: 16 Cyrillic letters of two bytes each and one space make 33.
    EXPECT_EQ(dialogs.messages[1].text.toStdString().substr(0, 33), "Операция прервана");
    EXPECT_EQ(Row(1)[0], "1");  // read

    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    fs::remove(blocker);
}

TEST_F(SessionTest, RememberedChoicesThatNameNothingAreReplacedByTheDefaultsAndSaid) {
    {
        // The inner block ends before the window starts: the destructor of QSettings writes the
        // values to the file that the window then reads.
        QSettings settings(QString::fromStdString(SettingsPath()), QSettings::IniFormat);
        settings.setValue("line/port", "../../etc/passwd");
        settings.setValue("line/speed", "12345");
        settings.setValue("line/station", "500");
    }
    // A new window is needed because the remembered choices are read when it starts.
    StartWindow();
    EXPECT_EQ(window->portBox->currentText(), "COM1");
    EXPECT_EQ(window->speedBox->currentText(), "38400");
    EXPECT_EQ(window->stationBox->currentText(), "1");
    const std::string journal = ReadFile(JournalPath());
    // Each journal line names the setting, the value refused and the value used in its place.
    for (const char *said : {"settings: line/port \"../../etc/passwd\" is not taken; COM1 is",
                             "settings: line/speed \"12345\" is not taken; 38400 is",
                             "settings: line/station \"500\" is not taken; 1 is"}) {
        EXPECT_NE(journal.find(said), std::string::npos) << said << " in\n" << journal;
    }
}

TEST_F(SessionTest, SettingsThatCannotBeSavedAreSaidOnce) {
    const std::string blocker = (fs::temp_directory_path() / "settings-blocker").string();
    { std::ofstream(blocker) << "x"; }
    const std::string config = qEnvironmentVariable("XDG_CONFIG_HOME").toStdString();
    // Set while the window already runs, so what fails is the saving that a connection brings
    // about.
    setenv("XDG_CONFIG_HOME", (blocker + "/config").c_str(), 1);
    StartSim();
    ConnectToSim();
    ASSERT_EQ(dialogs.messages.size(), 1u) << dialogs.messages.back().text.toStdString();
    const std::string told = dialogs.messages[0].text.toStdString();
    EXPECT_NE(told.find("Настройки не сохраняются: " + blocker +
                        "/config/vedlaprg/vedlaprg.conf: cannot be written"),
              std::string::npos)
        << told;
    // Connecting a second time must not repeat the warning.
    Connect();
    EXPECT_EQ(dialogs.messages.size(), 1u) << "said once";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    fs::remove(blocker);
}

TEST_F(SessionTest, AHistoryThatCannotBeSavedIsNamedWithItsFolder) {
    const std::string blocker = (fs::temp_directory_path() / "history-blocker").string();
    { std::ofstream(blocker) << "x"; }
    const std::string data = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
    // Only the data folder is blocked. The state folder still works, so the journal raises no
    // warning and the one expected below belongs to the history.
    setenv("XDG_DATA_HOME", (blocker + "/data").c_str(), 1);
    StartWindow();
    StartSim();
    ConnectToSim();
    EXPECT_TRUE(dialogs.messages.empty()) << "the journal is written";
    // The history is first needed when a table passes through, so connecting was silent and the
    // failure shows after the read.
    window->readButton->click();
    RunOperation([&] {
        if (window->LastRecord() >= 3) {
            window->stopButton->click();
        }
    });
    ASSERT_EQ(dialogs.messages.size(), 2u);  // the completion, then the history's failure
    const std::string told = dialogs.messages[1].text.toStdString();
    EXPECT_NE(told.find("Таблицы не сохраняются в историю (" + blocker + "/data/vedlaprg/history)"),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("Работа с ЭККА продолжается."), std::string::npos) << told;
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    fs::remove(blocker);
}

TEST_F(SessionTest, ATerminateSignalEndsAReadAsStopAndCloseWouldWithoutAsking) {
    const std::string folder = HistoryFolder();
    fs::remove_all(folder);
    StartSim();
    ConnectToSim();
    // Must exist and be connected before the signal is raised: without a handler SIGTERM ends the
    // whole test process.
    SignalWatch endSignals;
    QObject::connect(&endSignals, &SignalWatch::received, window, &MainWindow::EndOnSignal);
    window->readButton->click();
    // An unsaved change that would normally bring up the save question. Row 2999 lies far beyond
    // the records read before the signal, so the read does not overwrite it.
    window->articleGrid->SetCell(1, 2999, "unsaved");  // no question about it either
    bool raised = false;
    RunOperation([&] {
        // The step is called again while the run winds down; the flag keeps it to a single signal.
        if (window->LastRecord() >= 5 && !raised) {
            raised = true;
            std::raise(SIGTERM);
        }
    });
    ASSERT_TRUE(raised);
    EXPECT_TRUE(dialogs.messages.empty()) << "nothing is asked or shown";
    EXPECT_FALSE(window->isVisible());
    // The read was cut short and did not run on to its last record.
    EXPECT_LT(window->LastRecord(), 3000);
    // The journal has the operation's end, and the history what came.
    const std::string journal = ReadFile(JournalPath());
    // SIGTERM has the number 15.
    EXPECT_NE(journal.find("signal 15: ending"), std::string::npos) << journal;
    EXPECT_NE(journal.find("end read: "), std::string::npos) << journal;
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == ".txt") {
            names.push_back(entry.path().filename().string());
        }
    }
    // Ending by signal still keeps the partial table, and keeps it once.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_NE(names[0].find("-read-partial.txt"), std::string::npos);
}

TEST_F(SessionTest, ARegisterSwitchedOffMidReadEndsTheRunAndAllowsReconnecting) {
    SimOptions options;
    // The fault lists are indexed by SimFault. The simulator leaves record 5 unanswered, which
    // holds the read at that record while the register is switched off.
    options.faults.records[static_cast<std::size_t>(SimFault::Silence)] = {5};
    StartSim(options);
    std::mutex mutex;
    std::condition_variable asked;
    bool record5 = false;
    // Set before connecting, so no request can pass unseen. The flag is shared with the thread
    // below, hence the mutex.
    sim->SetRequestObserver([&](std::string_view text) {
        // The closing semicolon matters: a request for record 50 begins with "R0;50" and does not
        // match.
        if (text.substr(0, 5) == "R0;5;") {
            std::lock_guard<std::mutex> lock(mutex);
            record5 = true;
            asked.notify_all();
        }
    });
    ConnectToSim();
    // A thread of its own, because the test's thread is busy in RunOperation() while the register
    // has to disappear.
    std::thread switchOff([&] {
        std::unique_lock<std::mutex> lock(mutex);
        // The condition covers a wake-up without cause and also a request that was seen before
        // this wait began.
        asked.wait(lock, [&] { return record5; });
        // Released before Stop(), so that an observer called again for the same record does not
        // wait for the mutex while the simulator is being stopped.
        lock.unlock();
        sim->Stop();
    });
    window->readButton->click();
    RunOperation();
    // Joined before the mutex and the flag go out of scope and before the next StartSim().
    switchOff.join();
    // Records 1 to 4 arrived, so 3000 - 4 = 2996 are missing, beginning with the unanswered 5.
    EXPECT_EQ(LastMessage(),
              "Операция прервана\nСвязь с ЭККА потеряна\nПередано записей: 4 из 3000\nНе передано "
              "записей: 2996\nНомера: 5–3000");
    EXPECT_EQ(dialogs.messages.back().icon, MsgIcon::Warning);
    EXPECT_TRUE(dialogs.modalsShown.empty());
    // LastRecord() counts the record that was asked for, not the last that arrived: 5 here, with 4
    // transferred.
    EXPECT_EQ(window->LastRecord(), 5);  // the record after was not begun
    EXPECT_TRUE(window->connectButton->isEnabled());
    EXPECT_TRUE(window->portBox->isEnabled());
    EXPECT_FALSE(window->readButton->isEnabled());
    EXPECT_EQ(window->stateLabel->text(), "Не подключена");

    // Back on: connecting again works without restarting the program.
    StartSim();
    // The new simulator has the default options and no faults, so nothing of the lost connection
    // may stand in the way.
    ConnectToSim();
    EXPECT_TRUE(window->readButton->isEnabled());
}

// ---------------------------------------------------------------------------
// Ports

TEST_F(SessionTest, APortThatCannotBeOpenedIsExplained) {
    StartSim();
    // Held by another open with its lock: busy, and the holder is named.
    const int holder = open(sim->SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A flock() lock belongs to the open file, not to the process, so this second open of the
    // device conflicts with the window's although both are in one process. LOCK_NB makes the call
    // fail rather than wait.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    TypeAndEnter(window->portBox, QString::fromStdString(sim->SlavePath()));
    window->connectButton->click();
    WaitForLine();
    // Closing releases the lock, so it has to wait until the attempt is over.
    close(holder);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    // The holder is this test process itself: the message names its program, session_tests, and
    // its own process number. Renaming the test program means changing this text.
    EXPECT_EQ(dialogs.messages[0].text.toStdString(),
              "Порт " + sim->SlavePath() + " занят другой программой: session_tests (процесс " +
                  std::to_string(getpid()) + ")");
    EXPECT_EQ(dialogs.messages[0].caption, "Ошибка подключения");

    // Not a serial device: the system's own words.
    TypeAndEnter(window->portBox, "/dev/null");
    window->connectButton->click();
    WaitForLine();
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_EQ(dialogs.messages[1].text,
              QStringLiteral("/dev/null: ") + QString::fromLocal8Bit(std::strerror(ENOTTY)));
    EXPECT_EQ(window->portLabel->text(), "Ошибка подключения");
}

TEST_F(SessionTest, ThePortListOffersTheSerialDevicesPresentAndTakesATypedPath) {
    const fs::path dev = fs::temp_directory_path() / "fake-dev";
    fs::remove_all(dev);
    fs::create_directories(dev / "serial" / "by-id");
    // Ordinary files are enough, as the list goes by what the folder holds and opens none of them
    // here.
    std::ofstream(dev / "ttyUSB0").put('x');
    std::ofstream(dev / "ttyACM1").put('x');
    // The target is relative to the link's own folder: two levels up from serial/by-id is the fake
    // device folder, where ttyUSB0 lies.
    fs::create_symlink("../../ttyUSB0", dev / "serial" / "by-id" / "usb-FTDI_FT232R-if00-port0");
    window->SetDeviceFolder(dev.string());
    // The list is refreshed when it opens, so opening and closing it at once is enough.
    window->portBox->showPopup();
    window->portBox->hidePopup();
    QStringList items;
    for (int i = 0; i < window->portBox->count(); ++i) {
        items << window->portBox->itemText(i);
    }
    EXPECT_EQ(items.mid(0, 9).join(","), "COM1,COM2,COM3,COM4,COM5,COM6,COM7,COM8,COM9");
    // The adapter with a by-id link is offered under that link and not a second time as ttyUSB0;
    // ttyACM1 has no link and appears under its own path.
    EXPECT_EQ(items.mid(9).join(",").toStdString(),
              (dev / "serial/by-id/usb-FTDI_FT232R-if00-port0").string() + "," +
                  (dev / "ttyACM1").string());
    EXPECT_EQ(window->portBox->currentText(), "COM1");  // the choice stays

    // A removed adapter leaves the list the next time it opens.
    fs::remove_all(dev);
    window->portBox->showPopup();
    window->portBox->hidePopup();
    // Back to the nine fixed COM entries.
    EXPECT_EQ(window->portBox->count(), 9);

    // A device path typed and confirmed is opened as it stands, and not added.
    StartSim();
    TypeAndEnter(window->portBox, QString::fromStdString(sim->SlavePath()));
    EXPECT_EQ(window->portBox->count(), 9);
    window->connectButton->click();
    WaitForLine();
    EXPECT_EQ(window->ConnectedStation(), 1);
    EXPECT_TRUE(dialogs.messages.empty());
}

}  // namespace
}  // namespace vedla::test
