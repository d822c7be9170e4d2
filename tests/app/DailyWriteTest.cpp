// The operator's daily job in the window: the register's contents are known after a
// read, the rows that differ are marked and written alone, what a write or clear
// replaces is read into the history first, what was written is read back, and the
// confirmations start nothing on Enter or Escape.
#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/ConfirmDialog.h"
#include "operations/Folders.h"
#include "operations/History.h"
#include "operations/Journal.h"
#include "operations/PortChoice.h"
#include "operations/RegisterMemory.h"
#include "operations/WritePlan.h"
#include "table/RecordText.h"
#include "tests/app/SessionFixture.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

namespace fs = std::filesystem;

// Drives the main window against the simulated register and looks at the result from three sides:
// the requests the register received, the files in the history folder and what the window shows. A
// test seeds the simulator and connects, usually reads the whole table, and calls LogRequests()
// just before the step whose traffic it wants to check, so that earlier requests stay out of the
// list.
class DailyWriteTest : public SessionTest {
  protected:
    // From now on, the head of every request the register receives ("R0;5;").
    void LogRequests() {
        sim->SetRequestObserver([this](std::string_view text) {
            // The head ends with the second semicolon: in "R0;5;" they stand at 2 and 4, so five
            // characters are kept. A text with fewer than two gives npos, which wraps to 0 when
            // one is added, and an empty head is logged.
            const std::size_t second = text.find(';', text.find(';') + 1);
            // The lock is still held while onRequest_ runs, so a hook must not call Requests():
            // the mutex is not recursive.
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.emplace_back(text.substr(0, second + 1));
            if (onRequest_) {
                onRequest_(requests_.back());
            }
        });
    }
    // Returns a copy made under the lock, so the caller's list stays as it is while further
    // requests arrive.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    void ReadWhole() {
        // The click starts the read and RunOperation() sees it through. The messages are dropped
        // afterwards, so that later checks see just those of the operation under test.
        window->readButton->click();
        RunOperation();
        dialogs.messages.clear();
    }

    // Types `text` into a cell as the operator does (col 1..11).
    void Type(int row, int col, const QString &text) {
        // The model counts from 0 and the arguments from 1: Type(5, 3, ...) sets index (4, 2), the
        // price of row 5. The row comes first here, unlike in the grid's own Cell().
        QAbstractItemModel *model = window->articleGrid->model();
        ASSERT_TRUE(model->setData(model->index(row - 1, col - 1), text));
    }

    // What the history knows of the register on COM1, station 1.
    static HistoryBase Base() {
        // The same port and station must be used here as in Remember(), or the lookup would be for
        // a different register.
        return UserHistory().FindBase(RegisterId{LineIdentity(PortChoice{1, {}}), 1, "COM1"});
    }

    // The history's entries, by name, and the bytes of the one whose name holds `part`.
    static std::vector<std::string> HistoryNames() {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code a folder that does not exist yet gives an empty list instead of an
        // exception; SetUp() removes the folder, so this does happen.
        for (const auto &entry : fs::directory_iterator(HistoryFolder(), ec)) {
            if (entry.path().extension() == ".txt") {
                names.push_back(entry.path().filename().string());
            }
        }
        // Directory order is unspecified. Sorting lets two lists be compared as a whole and makes
        // HistoryLine() pick the same file each time.
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string HistoryLine(const std::string &part, int line) {
        for (const std::string &name : HistoryNames()) {
            if (name.find(part) != std::string::npos) {
                std::ifstream file(HistoryFolder() + "/" + name, std::ios::binary);
                std::string text;
                for (int i = 0; i < line && std::getline(file, text); ++i) {
                }
                return text;
            }
        }
        return "(no " + part + " file)";
    }

    void SetUp() override {
        SessionTest::SetUp();
        // Entries left by an earlier test would make the register known from the start and change
        // what the window offers and marks.
        fs::remove_all(HistoryFolder());
    }

    // Guards requests_, which the simulator's observer fills while the test reads it.
    std::mutex mutex_;
    std::vector<std::string> requests_;
    // Optional hook that gets each logged head. It runs from the observer, so it has an effect
    // only after LogRequests().
    std::function<void(const std::string &)> onRequest_;
};

TEST_F(DailyWriteTest, ChangedRowsAreMarkedKeptWrittenAloneAndReadBack) {
    StartSim();
    // The empty fourth field is how the simulator is seeded; records written by the window carry
    // "0.000" there, which tells a rewritten record from an untouched one.
    sim->SetRecord(5, "5;OLD FIVE;1.00;;1;1;1;1;;0;0;");
    sim->SetRecord(7, "7;SEVEN;3.00;;1;1;1;1;;0;0;");
    ConnectToSim();
    EXPECT_FALSE(window->articleGrid->RowMarked(5)) << "nothing is known before a read";
    ReadWhole();
    for (int row : {1, 5, 7, 3000}) {
        EXPECT_FALSE(window->articleGrid->RowMarked(row)) << row;
    }
    // Rows 5 and 7 come to differ from what was read. Row 9 is edited too but means the same
    // record, so two rows are to be written, not three.
    Type(5, 3, "2.5");
    Type(7, 2, "new seven");
    Type(9, 3, "0");  // the register holds "0.00": the same record
    EXPECT_TRUE(window->articleGrid->RowMarked(5));
    EXPECT_TRUE(window->articleGrid->RowMarked(7));
    EXPECT_FALSE(window->articleGrid->RowMarked(6));
    EXPECT_FALSE(window->articleGrid->RowMarked(9));

    LogRequests();
    ConfirmDialog *confirm = window->confirmDialog;
    // The action has to be queued before the click, because the dialog is opened and answered
    // inside it.
    dialogs.modalActions.push_back([&](QDialog *) {
        EXPECT_TRUE(confirm->changedButton->isChecked()) << "the changed rows come first";
        EXPECT_EQ(confirm->changedButton->text(), "Только изменённые записи (2)");
        EXPECT_EQ(confirm->wholeButton->text(), "Всю таблицу (3000)");
        EXPECT_TRUE(confirm->verifyBox->isChecked());
        EXPECT_TRUE(confirm->noButton->isDefault());
        EXPECT_FALSE(confirm->yesButton->isDefault());
        const QString known = QStringLiteral("Известная таблица ЭККА: прочитана %1")
                                  .arg(QDateTime::currentDateTime().toString("dd.MM HH:mm"));
        EXPECT_EQ(confirm->messageLabel->text(),
                  "Таблица артикулов в ЭККА будет перезаписана. Продолжить ?\n"
                  "Изменятся 2 артикула\n"
                  "Будет записано записей: 2\nЭККА № 1 на COM1\n" +
                      known);
        confirm->yesButton->click();
    });
    window->writeButton->click();
    RunOperation();

    // What the write replaces is read first, with a sample spread over the rest that
    // checks the remembered table, then written, then read back.
    std::vector<std::string> requests = Requests();
    // Two reads of the rows to be replaced, kCheckSample reads of other rows, then two writes and
    // two reads back, which make the 4.
    ASSERT_EQ(requests.size(), 2 + kCheckSample + 4);
    // Both writes come before both reads back: the check is a pass of its own after the writing,
    // not a read after each record.
    const std::vector<std::string> written(requests.end() - 4, requests.end());
    EXPECT_EQ(written, (std::vector<std::string>{"W0;5;", "W0;7;", "R0;5;", "R0;7;"}));
    std::vector<int> checked;
    for (std::size_t i = 0; i < 2 + kCheckSample; ++i) {
        ASSERT_EQ(requests[i].substr(0, 3), "R0;") << requests[i];
        // Behind "R0;" stands the record number: "R0;5;" leaves "5;", and stoi stops at the
        // semicolon.
        checked.push_back(std::stoi(requests[i].substr(3)));
    }
    // The rows to be written and the sample are read in one ascending pass, so 5 and 7 stand
    // somewhere among the sampled numbers.
    EXPECT_TRUE(std::is_sorted(checked.begin(), checked.end()));
    EXPECT_NE(std::find(checked.begin(), checked.end(), 5), checked.end());
    EXPECT_NE(std::find(checked.begin(), checked.end(), 7), checked.end());
    EXPECT_GT(checked.back() - checked.front(), 2500) << "spread over the table";
    EXPECT_EQ(sim->Record(5), "5;OLD FIVE;2.50;0.000;1;1;1;1;0;0;0;");
    // The register gets the name in capitals while the grid keeps "new seven". The mark must go
    // all the same, so the comparison cannot be one of the raw texts.
    EXPECT_EQ(sim->Record(7), "7;NEW SEVEN;3.00;0.000;1;1;1;1;0;0;0;");
    EXPECT_EQ(LastMessage(),
              "Операция завершена успешно\nПередано записей: 2 из 2\nПроверено чтением записей: 2");
    EXPECT_FALSE(window->articleGrid->RowMarked(5)) << "written: the mark goes";
    EXPECT_FALSE(window->articleGrid->RowMarked(7));
    EXPECT_FALSE(window->TableChanged());
    // The register's table before the write, whole, to be written back if need be.
    EXPECT_EQ(HistoryLine("-before-write.txt", 5), "5;OLD FIVE;1.00;0.000;1;1;1;1;0;0;0;\r");
    EXPECT_EQ(HistoryLine("-before-write.txt", 7), "7;SEVEN;3.00;0.000;1;1;1;1;0;0;0;\r");
    // The grid's table as written, whole at the end in place of the entry made before
    // its first record: the register is known to hold it now.
    EXPECT_EQ(HistoryLine("-COM1-station01-write.txt", 7),
              "7;new seven;3.00;0.000;1;1;1;1;0;0;0;\r");
    // The next comparison and the next offer go by this base, so after a full write it must be the
    // write's entry and no longer that of the read.
    const HistoryBase known = Base();
    EXPECT_EQ(known.state, HistoryBase::State::Found);
    EXPECT_TRUE(known.entry.entry.ends_with("-COM1-station01-write.txt")) << known.entry.entry;
}

TEST_F(DailyWriteTest, AWriteIsJournalledWithItsFileAndAnswerAndLeavesOneEntryOfItsOwn) {
    StartSim();
    ConnectToSim();
    ReadWhole();
    // The file lies beside the history folder, not in it, so it cannot turn up among the names
    // HistoryNames() lists.
    const std::string file = (fs::path(HistoryFolder()).parent_path() / "shop.txt").string();
    dialogs.fileAnswers.push_back({true, QString::fromStdString(file), 1});
    // Saving ties the table to a file name, which the journal line of the write is then expected
    // to give.
    window->saveButton->click();
    ASSERT_EQ(window->fileLabel->text().toStdString(), file);
    Type(12, 3, "4.75");
    // Taken after the read, which may leave an entry of its own, so that the difference below
    // belongs to the write alone.
    const std::vector<std::string> before = HistoryNames();
    dialogs.modalActions.push_back(
        [this](QDialog *) { window->confirmDialog->yesButton->click(); });
    window->writeButton->click();
    RunOperation();
    std::ifstream in(JournalPath());
    std::stringstream journal;
    journal << in.rdbuf();
    EXPECT_NE(journal.str().find("] write confirmed: changed rows (1), read back\n"),
              std::string::npos)
        << journal.str();
    EXPECT_NE(journal.str().find(", 1 records, the table of " + file + "\n"), std::string::npos)
        << journal.str();
    // The read of what the write replaces, and the write's own entry in place of the
    // one made before its first record.
    std::vector<std::string> added;
    for (const std::string &name : HistoryNames()) {
        if (std::find(before.begin(), before.end(), name) == before.end()) {
            added.push_back(name);
        }
    }
    ASSERT_EQ(added.size(), 2u) << ::testing::PrintToString(added);
    // A name ending in "-before-write.txt" also ends in "-write.txt". The next check therefore
    // holds for both entries, and this one makes sure that at least one of them is the copy of
    // what was replaced.
    EXPECT_TRUE(added[0].ends_with("-before-write.txt") || added[1].ends_with("-before-write.txt"))
        << ::testing::PrintToString(added);
    EXPECT_TRUE(added[0].ends_with("-write.txt") && added[1].ends_with("-write.txt"))
        << ::testing::PrintToString(added);
    // An entry made before the first record must be gone once the write is complete; a leftover
    // "-partial" name would show that it was not replaced.
    for (const std::string &name : HistoryNames()) {
        EXPECT_EQ(name.find("-partial"), std::string::npos) << name;
    }

    // "Нет" is journalled too, and leaves no entry.
    Type(13, 3, "5.75");
    // Declining must leave the list exactly as it was, so the whole list is compared and not just
    // its length.
    const std::vector<std::string> beforeDeclined = HistoryNames();
    dialogs.modalActions.push_back([this](QDialog *) { window->confirmDialog->noButton->click(); });
    window->writeButton->click();
    // A new stream is opened, because the first one was read to its end before this line was
    // journalled. No RunOperation() is needed, as nothing has been started.
    std::ifstream again(JournalPath());
    std::stringstream declined;
    declined << again.rdbuf();
    EXPECT_NE(declined.str().find("] write declined\n"), std::string::npos) << declined.str();
    EXPECT_EQ(HistoryNames(), beforeDeclined);
}

TEST_F(DailyWriteTest, TheReadBackListsTheRecordsTheRegisterHoldsOtherwise) {
    StartSim();
    ConnectToSim();
    ReadWhole();
    Type(10, 2, "TEN");
    Type(11, 2, "ELEVEN");
    LogRequests();
    // The register keeps something else for record 11 than what was written.
    onRequest_ = [this](const std::string &request) {
        // The hook works in two stages. The write of 11 arms the second one, which swaps the
        // record when its read back arrives; a swap made before the write would be overwritten by
        // it, and the read of 11 that precedes the write must not set it off.
        if (request == "W0;11;") {
            onRequest_ = [this](const std::string &next) {
                if (next == "R0;11;") {
                    sim->SetRecord(11, "0;ELEVE;0.00;;4;1;1;0;;100000;0;");
                }
            };
        }
    };
    ConfirmNext({.onlyChanged = true, .verify = true});
    window->writeButton->click();
    RunOperation();
    // Both records were transferred, so the count stays 2 of 2; the one that differs is reported
    // separately, with its number.
    EXPECT_EQ(LastMessage(),
              "Операция завершена с ошибками\nПередано записей: 2 из 2\n"
              "Проверено чтением записей: 2\nОтличаются после записи: 1\nНомера: 11");
    EXPECT_EQ(dialogs.messages.back().icon, MsgIcon::Warning);
    // The marks follow what the read back found and not what was sent: 11 is marked again while
    // 10, sent in the same write, is not.
    EXPECT_TRUE(window->articleGrid->RowMarked(11)) << "the register holds it otherwise";
    EXPECT_FALSE(window->articleGrid->RowMarked(10));
    std::ifstream journal(JournalPath());
    std::stringstream text;
    text << journal.rdbuf();
    EXPECT_NE(text.str().find("verify: 1 differ: 11"), std::string::npos);
}

struct KeyCase {
    const char *name;
    bool clear;  // else a write
    Qt::Key key;
};

class ConfirmationKeyTest : public DailyWriteTest, public ::testing::WithParamInterface<KeyCase> {};

// The key is the dialog's only answer. Enter must land on the default button, which is the one for
// "no", and Escape must close the dialog with the same result.
TEST_P(ConfirmationKeyTest, StartsNothing) {
    StartSim();
    FillRow(1, {"1", "A"});
    ConnectToSim();
    // Connecting may exchange bytes of its own. They are dropped here, so that the empty list at
    // the end speaks for the confirmation alone.
    sim->ClearReceived();
    dialogs.modalActions.push_back([this](QDialog *dialog) {
        // The dialog has to be on the screen before it can take a key, hence the wait. A failed
        // ASSERT leaves just this lambda, not the test.
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        QTest::keyClick(dialog, GetParam().key);
        EXPECT_FALSE(dialog->isVisible());
    });
    (GetParam().clear ? window->clearButton : window->writeButton)->click();
    EXPECT_FALSE(Running());
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(sim->Received(), std::vector<uint8_t>{});
}

INSTANTIATE_TEST_SUITE_P(Keys, ConfirmationKeyTest,
                         ::testing::Values(KeyCase{"EnterOnAWrite", false, Qt::Key_Return},
                                           KeyCase{"EscapeOnAWrite", false, Qt::Key_Escape},
                                           KeyCase{"EnterOnAClear", true, Qt::Key_Return},
                                           KeyCase{"EscapeOnAClear", true, Qt::Key_Escape}),
                         CaseName<KeyCase>);

// Asks for a write three times and answers "no" each time, so the register keeps its 69 records
// and the warning can be compared as knowledge grows: nothing known, nothing known but 100 rows
// filled, and the whole register read.
TEST_F(DailyWriteTest, AnEmptyGridSaysWhatAWriteWouldErase) {
    StartSim();
    for (int record = 1; record <= 69; ++record) {
        sim->SetRecord(record, std::to_string(record) + ";ITEM;1.00;;1;1;1;1;;0;0;");
    }
    ConnectToSim();
    QString said;
    auto answerNo = [&](QDialog *) {
        said = window->confirmDialog->messageLabel->text();
        window->confirmDialog->noButton->click();
    };
    // Nothing known of the register yet.
    dialogs.modalActions.push_back(answerNo);
    // Without a read the window cannot say which records hold goods, so the warning has to name
    // all of them and not 1 to 69.
    window->writeButton->click();
    EXPECT_TRUE(said.endsWith("\nТаблица на экране пуста: все записи ЭККА будут стёрты"))
        << said.toStdString();
    // A table of 100 rows, loaded or typed: the rest of the register would be erased.
    for (int row = 1; row <= 100; ++row) {
        // With rows 1 to 100 filled, the blank rest starts at 101, and as it has not been read the
        // warning gives the range up to 3000.
        FillRow(row, {std::to_string(row), "ROW"});
    }
    dialogs.modalActions.push_back(answerNo);
    window->writeButton->click();
    EXPECT_TRUE(said.endsWith("\nЗаписи 101–3000, не прочитанные из ЭККА, будут стёрты"))
        << said.toStdString();

    ReadWhole();
    // The table is emptied directly in the store, so CellsReplaced() has to follow for the grid to
    // take notice. What was read stays known, and the warning narrows to records 1 to 69.
    window->articleGrid->Table() = ArticleTable{};
    window->articleGrid->CellsReplaced();
    dialogs.modalActions.push_back(answerNo);
    window->writeButton->click();
    EXPECT_TRUE(said.endsWith("\nТаблица на экране пуста: записи 1–69 с товарами будут стёрты"))
        << said.toStdString();

    EXPECT_FALSE(Running());
}

TEST_F(DailyWriteTest, AfterAStoppedReadABlankRowOverARecordNotReadIsNamed) {
    StartSim();
    ConnectToSim();
    QString said;
    window->readButton->click();
    RunOperation([&] {
        // The condition is looked at from time to time during the read, so the stop comes at
        // record 100 or somewhat later, not at a fixed number.
        if (window->LastRecord() >= 100 && Running()) {
            window->stopButton->click();
        }
    });
    const int32_t last = window->LastRecord();
    // Makes sure the stop came before the end; otherwise last + 1 would be 3001, which is no row.
    ASSERT_LT(last, 3000);
    // Row last + 1 is blank on the screen and was not read, so it is marked. Row last was read and
    // is unchanged, so it is not.
    EXPECT_TRUE(window->articleGrid->RowMarked(last + 1)) << "not known: it may differ";
    EXPECT_FALSE(window->articleGrid->RowMarked(last));
    dialogs.modalActions.push_back([&](QDialog *) {
        said = window->confirmDialog->messageLabel->text();
        window->confirmDialog->noButton->click();
    });
    window->writeButton->click();
    // The range is built from where the read really stopped: if that was 120, the text must say
    // 121 to 3000.
    EXPECT_TRUE(said.endsWith(
        QStringLiteral("\nЗаписи %1–3000, не прочитанные из ЭККА, будут стёрты").arg(last + 1)))
        << said.toStdString();
    EXPECT_FALSE(Running());
}

TEST_F(DailyWriteTest, AClearReadsTheWholeRegisterIntoTheHistoryFirst) {
    StartSim();
    sim->SetRecord(8, "8;BREAD;2.00;;1;1;1;1;;0;0;");
    ConnectToSim();
    dialogs.modalActions.push_back([this](QDialog *) {
        ConfirmDialog *confirm = window->confirmDialog;
        EXPECT_TRUE(confirm->backupBox->isChecked()) << "ticked for a clear";
        // isVisibleTo() asks whether the box would show if its dialog did, so the answer does not
        // depend on the dialog being on the screen.
        EXPECT_FALSE(confirm->verifyBox->isVisibleTo(confirm));
        EXPECT_TRUE(confirm->noButton->isDefault());
        confirm->yesButton->click();
    });
    window->clearButton->click();
    RunOperation();
    // The reads for the backup are not counted here: 3000 is the number of records cleared.
    EXPECT_EQ(LastMessage(), "Операция завершена успешно\nПередано записей: 3000 из 3000");
    EXPECT_EQ(sim->Record(8), ClearRecordText(8));
    EXPECT_EQ(HistoryLine("-before-clear.txt", 8), "8;BREAD;2.00;0.000;1;1;1;1;0;0;0;\r");
    // After a whole clear the register holds what a clear leaves.
    const HistoryBase known = Base();
    EXPECT_EQ(known.state, HistoryBase::State::Found);
    EXPECT_TRUE(known.entry.entry.ends_with("-COM1-station01-clear.txt")) << known.entry.entry;
    EXPECT_EQ(known.table.Cell(Column::Name, 8), " ");
}

TEST_F(DailyWriteTest, TheGridCanBeScrolledDuringAReadAndTheTimeLeftIsShown) {
    StartSim();
    ConnectToSim();
    window->readButton->click();
    bool scrolled = false;
    bool keptWhereTheOperatorPutIt = true;
    QString format;
    RunOperation([&] {
        // The first look at or past record 50 takes the progress text and scrolls to row 2000. The
        // later ones check that arriving records do not pull the view back.
        if (!scrolled && window->LastRecord() >= 50) {
            scrolled = true;
            format = window->progressBar->format();
            window->articleGrid->SetTopRow(2000);
        } else if (scrolled && Running()) {
            // The result is accumulated, so one jump away from row 2000 is enough to fail, even if
            // the view returns later.
            keptWhereTheOperatorPutIt &= window->articleGrid->TopRow() == 2000;
        }
    });
    // Without this check a read that ended before the scroll would pass, as the flag starts out
    // true.
    ASSERT_TRUE(scrolled);
    EXPECT_TRUE(keptWhereTheOperatorPutIt);
    EXPECT_TRUE(format.startsWith("осталось ")) << format.toStdString();
    EXPECT_FALSE(window->progressBar->isTextVisible());
}

// A register whose table the history holds, as a day starts: the table is offered,
// and the write of a few changed rows goes by it once a check has read the rows to be
// written and a sample of the rest.
class RememberedTableTest : public DailyWriteTest {
  protected:
    // The history knows register COM1 station 1 as holding what the simulator holds
    // now, as read an hour ago.
    void Remember() {
        // Copies the simulator's records as they are at the time of the call, so it belongs after
        // seeding and before ConnectToSim(), when the offer is made. Changes made to the simulator
        // afterwards make the remembered table stale, which StaleMemoryTest uses.
        ArticleTable table;
        for (int row = 1; row <= kRecordCount; ++row) {
            // StoreRecordLine() is given the record behind two more fields, for example
            // "0;0;5;ARTICLE 5;1.00;...".
            StoreRecordLine(table, row, "0;0;" + sim->Record(row));
        }
        std::string error;
        ASSERT_TRUE(UserHistory()
                        .Enter(RegisterId{LineIdentity(PortChoice{1, {}}), 1, "COM1"},
                               HistoryKind::Read, EntryFact::Holds, false, table, AllRecords(),
                               &error)
                        .has_value())
            << error;
    }
    void StartWithArticles(const char *name) {
        StartSim();
        // Half of the 3000 records are filled. `name` goes into each text, so registers seeded
        // with different names differ in all of these 1500.
        for (int32_t record = 1; record <= 1500; ++record) {
            sim->SetRecord(record, std::to_string(record) + ";" + name + " " +
                                       std::to_string(record) + ";1.00;;1;1;1;1;;0;0;");
        }
    }
    static QString Today() { return QDateTime::currentDateTime().toString("dd.MM HH:mm"); }
    std::vector<std::string> Writes() {
        std::vector<std::string> writes;
        for (const std::string &request : Requests()) {
            // The order of the writes is kept. An empty head is harmless here, since index 0 of an
            // empty string reads as the null character.
            if (request[0] == 'W') {
                writes.push_back(request);
            }
        }
        return writes;
    }
};

TEST_F(RememberedTableTest, AfterConnectingTheRememberedTableIsOfferedAndTheChangesWrittenAlone) {
    StartWithArticles("ARTICLE");
    Remember();
    ConnectToSim();
    // The offer is the single message, and the grid then holds the table without any read by the
    // operator.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              QStringLiteral("Загрузить из истории таблицу ЭККА от %1?").arg(Today()));
    EXPECT_EQ(dialogs.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(Row(5)[1], "ARTICLE 5") << "the grid has the remembered table";
    EXPECT_FALSE(window->TableChanged());
    EXPECT_FALSE(window->articleGrid->RowMarked(5));

    Type(5, 3, "2.5");
    EXPECT_TRUE(window->articleGrid->RowMarked(5));
    LogRequests();
    dialogs.modalActions.push_back([this](QDialog *) {
        ConfirmDialog *confirm = window->confirmDialog;
        EXPECT_TRUE(confirm->changedButton->isVisibleTo(confirm));
        EXPECT_TRUE(confirm->changedButton->isChecked());
        EXPECT_TRUE(confirm->messageLabel->text().endsWith(
            QStringLiteral("\nИзвестная таблица ЭККА: прочитана %1").arg(Today())))
            << confirm->messageLabel->text().toStdString();
        // With the read back turned off, the requests are the record's own read, the sample and
        // one write, which is the sum checked below.
        confirm->verifyBox->setChecked(false);
        confirm->yesButton->click();
    });
    window->writeButton->click();
    RunOperation();
    EXPECT_EQ(LastMessage(), "Операция завершена успешно\nПередано записей: 1 из 1");
    EXPECT_EQ(Requests().size(), 1 + kCheckSample + 1) << "the check, then the record";
    EXPECT_EQ(Writes(), std::vector<std::string>{"W0;5;"});
    EXPECT_EQ(sim->Record(5), "5;ARTICLE 5;2.50;0.000;1;1;1;1;0;0;0;");
}

TEST_F(RememberedTableTest, NothingIsOfferedOverATableOnTheScreen) {
    StartWithArticles("ARTICLE");
    Remember();
    // The row is filled before connecting, so the offer would overwrite work on the screen. The
    // history still serves for comparison, which the mark on row 9 shows.
    FillRow(9, {"9", "OPERATORS OWN"});
    ConnectToSim();
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(Row(9)[1], "OPERATORS OWN");
    EXPECT_TRUE(window->articleGrid->RowMarked(9)) << "the register is known all the same";
}

// What the operator chooses when the check finds another register on the port.
struct StaleCase {
    const char *name;
    // Position of the chosen button, counted from 0 in the order of the texts here.
    int choice;  // "Записать всю таблицу", "Сначала прочитать таблицу ЭККА", "Стоп"
    // Number of write requests expected over the whole operation.
    std::size_t writes;
    // Beginning of the last message; what follows it is not compared.
    const char *message;
};

class StaleMemoryTest : public RememberedTableTest,
                        public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleMemoryTest, TheCheckFindsTheRegisterHoldingOtherwiseAndTheOperatorChooses) {
    const StaleCase &c = GetParam();
    StartWithArticles("SHOP ONE");
    Remember();
    // The port now leads to another shop's register.
    for (int32_t record = 1; record <= 1500; ++record) {
        // Name and price differ from the remembered ones in all 1500 records, so the check must
        // notice whichever of them its sample hits.
        sim->SetRecord(record, std::to_string(record) + ";SHOP TWO " + std::to_string(record) +
                                   ";3.00;;1;1;1;1;;0;0;");
    }
    ConnectToSim();
    // Drops the offer made on connecting, so that the first message afterwards is the question
    // about the mismatch.
    dialogs.messages.clear();
    Type(5, 3, "2.5");
    LogRequests();
    // Two answers are queued for one click: the first for the confirmation, the second for the
    // question that comes up when the check finds the difference.
    ConfirmNext({.onlyChanged = true});
    dialogs.choiceAnswers.push_back(c.choice);
    window->writeButton->click();
    RunOperation();
    ASSERT_EQ(dialogs.questionChoices.size(), 1u);
    EXPECT_EQ(dialogs.questionChoices[0],
              (QStringList{"Записать всю таблицу", "Сначала прочитать таблицу ЭККА", "Стоп"}));
    const std::string asked = dialogs.messages.front().text.toStdString();
    // rfind() from position 0 can match just at the start, so this tests how the text begins.
    EXPECT_EQ(asked.rfind("Таблица в ЭККА не совпадает с известной (", 0), 0u) << asked;
    EXPECT_NE(asked.find("Отличаются записи: "), std::string::npos) << asked;
    EXPECT_EQ(Writes().size(), c.writes);
    EXPECT_EQ(LastMessage().rfind(c.message, 0), 0u) << LastMessage();
    if (c.writes > 0) {
        // The register holds the table on the screen throughout.
        EXPECT_EQ(sim->Record(5), "5;SHOP ONE 5;2.50;0.000;1;1;1;1;0;0;0;");
        EXPECT_EQ(sim->Record(1400), "1400;SHOP ONE 1400;1.00;0.000;1;1;1;1;0;0;0;");
        for (int row = 1; row <= kRecordCount; ++row) {
            ASSERT_FALSE(window->articleGrid->RowMarked(row)) << row;
        }
    } else {
        // The empty fields are still as seeded, so the record was not rewritten at all.
        EXPECT_EQ(sim->Record(5), "5;SHOP TWO 5;3.00;;1;1;1;1;;0;0;");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Choices, StaleMemoryTest,
    ::testing::Values(
        StaleCase{"WholeTable", 0, static_cast<std::size_t>(kRecordCount),
                  "Операция завершена успешно"},
        StaleCase{"ReadFirstThenTheRowsThatDiffer", 1, 1500, "Операция завершена успешно"},
        StaleCase{"Stop", 2, 0,
                  "Операция прервана\nЗапись не начата: таблица в ЭККА не совпадает"}),
    CaseName<StaleCase>);

}  // namespace
}  // namespace vedla::test
