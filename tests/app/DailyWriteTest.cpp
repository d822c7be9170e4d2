// The operator's daily job in the window: the register's contents are known after a
// read, the rows that differ are marked and written alone, what a write or clear
// replaces is read into the history first, what was written is read back, and the
// confirmations start nothing on Enter or Escape.
#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/ConfirmDialog.h"
#include "operations/Folders.h"
#include "operations/Journal.h"
#include "table/History.h"
#include "table/RecordText.h"
#include "tests/app/SessionFixture.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

namespace fs = std::filesystem;

class DailyWriteTest : public SessionTest {
  protected:
    // From now on, the head of every request the register receives ("R0;5;").
    void LogRequests() {
        sim->SetRequestObserver([this](std::string_view text) {
            const std::size_t second = text.find(';', text.find(';') + 1);
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.emplace_back(text.substr(0, second + 1));
            if (onRequest_) {
                onRequest_(requests_.back());
            }
        });
    }
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    void ReadWhole() {
        window->readButton->click();
        RunOperation();
        dialogs.messages.clear();
    }

    // Types `text` into a cell as the operator does (col 1..11).
    void Type(int row, int col, const QString &text) {
        QAbstractItemModel *model = window->articleGrid->model();
        ASSERT_TRUE(model->setData(model->index(row - 1, col - 1), text));
    }

    // The history files, by name, and the bytes of the one whose name holds `part`.
    static std::vector<std::string> HistoryNames() {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(HistoryFolder(), ec)) {
            names.push_back(entry.path().filename().string());
        }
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
        fs::remove_all(HistoryFolder());
    }

    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::function<void(const std::string &)> onRequest_;
};

TEST_F(DailyWriteTest, ChangedRowsAreMarkedKeptWrittenAloneAndReadBack) {
    StartSim();
    sim->SetRecord(5, "5;OLD FIVE;1.00;;1;1;1;1;;0;0;");
    sim->SetRecord(7, "7;SEVEN;3.00;;1;1;1;1;;0;0;");
    ConnectToSim();
    EXPECT_FALSE(window->articleGrid->RowMarked(5)) << "nothing is known before a read";
    ReadWhole();
    for (int row : {1, 5, 7, 3000}) {
        EXPECT_FALSE(window->articleGrid->RowMarked(row)) << row;
    }
    Type(5, 3, "2.5");
    Type(7, 2, "new seven");
    Type(9, 3, "0");  // the register holds "0.00": the same record
    EXPECT_TRUE(window->articleGrid->RowMarked(5));
    EXPECT_TRUE(window->articleGrid->RowMarked(7));
    EXPECT_FALSE(window->articleGrid->RowMarked(6));
    EXPECT_FALSE(window->articleGrid->RowMarked(9));

    LogRequests();
    ConfirmDialog *confirm = window->confirmDialog;
    dialogs.modalActions.push_back([&](QDialog *) {
        EXPECT_TRUE(confirm->changedButton->isChecked()) << "the changed rows come first";
        EXPECT_EQ(confirm->changedButton->text(), "Только изменённые записи (2)");
        EXPECT_EQ(confirm->wholeButton->text(), "Всю таблицу (3000)");
        EXPECT_TRUE(confirm->verifyBox->isChecked());
        EXPECT_TRUE(confirm->noButton->isDefault());
        EXPECT_FALSE(confirm->yesButton->isDefault());
        EXPECT_EQ(confirm->messageLabel->text(),
                  "Таблица артикулов в ЭККА будет перезаписана. Продолжить ?\n"
                  "Будет записано записей: 2\nЭККА № 1 на COM1");
        confirm->yesButton->click();
    });
    window->writeButton->click();
    RunOperation();

    // What the write replaces is read first, then written, then read back.
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"R0;5;", "R0;7;", "W0;5;", "W0;7;", "R0;5;", "R0;7;"}));
    EXPECT_EQ(sim->Record(5), "5;OLD FIVE;2.50;0.000;1;1;1;1;0;0;0;");
    EXPECT_EQ(sim->Record(7), "7;NEW SEVEN;3.00;0.000;1;1;1;1;0;0;0;");
    EXPECT_EQ(LastMessage(),
              "Операция завершена успешно\nПередано записей: 2 из 2\nПроверено чтением записей: 2");
    EXPECT_FALSE(window->articleGrid->RowMarked(5)) << "written: the mark goes";
    EXPECT_FALSE(window->articleGrid->RowMarked(7));
    EXPECT_FALSE(window->TableChanged());
    // The register's table before the write, whole, to be written back if need be.
    EXPECT_EQ(HistoryLine("-before-write.txt", 5), "5;OLD FIVE;1.00;0.000;1;1;1;1;0;0;0;\r");
    EXPECT_EQ(HistoryLine("-before-write.txt", 7), "7;SEVEN;3.00;0.000;1;1;1;1;0;0;0;\r");
    // The grid's table as written, entered before its first record went out and again
    // whole at the end: the register is known to hold it now.
    EXPECT_EQ(HistoryLine("-COM1-station01-write-partial.txt", 7),
              "7;new seven;3.00;0.000;1;1;1;1;0;0;0;\r");
    EXPECT_EQ(HistoryLine("-COM1-station01-write.txt", 7),
              "7;new seven;3.00;0.000;1;1;1;1;0;0;0;\r");
    const RegisterTableInHistory known = FindRegisterTable(HistoryFolder(), "COM1", 1);
    EXPECT_EQ(known.state, RegisterTableInHistory::State::Found);
    EXPECT_TRUE(known.name.ends_with("-COM1-station01-write.txt")) << known.name;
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
    EXPECT_EQ(LastMessage(),
              "Операция завершена с ошибками\nПередано записей: 2 из 2\n"
              "Проверено чтением записей: 2\nОтличаются после записи: 1\nНомера: 11");
    EXPECT_EQ(dialogs.messages.back().icon, MsgIcon::Warning);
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

TEST_P(ConfirmationKeyTest, StartsNothing) {
    StartSim();
    FillRow(1, {"1", "A"});
    ConnectToSim();
    sim->ClearReceived();
    dialogs.modalActions.push_back([this](QDialog *dialog) {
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
    window->writeButton->click();
    EXPECT_TRUE(said.endsWith("\nТаблица на экране пуста: все записи ЭККА будут стёрты"))
        << said.toStdString();

    ReadWhole();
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
        if (window->LastRecord() >= 100 && Running()) {
            window->stopButton->click();
        }
    });
    const int32_t last = window->LastRecord();
    ASSERT_LT(last, 3000);
    EXPECT_TRUE(window->articleGrid->RowMarked(last + 1)) << "not known: it may differ";
    EXPECT_FALSE(window->articleGrid->RowMarked(last));
    dialogs.modalActions.push_back([&](QDialog *) {
        said = window->confirmDialog->messageLabel->text();
        window->confirmDialog->noButton->click();
    });
    window->writeButton->click();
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
        EXPECT_FALSE(confirm->verifyBox->isVisibleTo(confirm));
        EXPECT_TRUE(confirm->noButton->isDefault());
        confirm->yesButton->click();
    });
    window->clearButton->click();
    RunOperation();
    EXPECT_EQ(LastMessage(), "Операция завершена успешно\nПередано записей: 3000 из 3000");
    EXPECT_EQ(sim->Record(8), ClearRecordText(8));
    EXPECT_EQ(HistoryLine("-before-clear.txt", 8), "8;BREAD;2.00;0.000;1;1;1;1;0;0;0;\r");
    // After a clear the history knows no table the register holds.
    const RegisterTableInHistory known = FindRegisterTable(HistoryFolder(), "COM1", 1);
    EXPECT_EQ(known.state, RegisterTableInHistory::State::Unknown);
    EXPECT_TRUE(known.name.ends_with("-COM1-station01-clear.txt")) << known.name;
}

TEST_F(DailyWriteTest, TheGridCanBeScrolledDuringAReadAndTheTimeLeftIsShown) {
    StartSim();
    ConnectToSim();
    window->readButton->click();
    bool scrolled = false;
    bool keptWhereTheOperatorPutIt = true;
    QString format;
    RunOperation([&] {
        if (!scrolled && window->LastRecord() >= 50) {
            scrolled = true;
            format = window->progressBar->format();
            window->articleGrid->SetTopRow(2000);
        } else if (scrolled && Running()) {
            keptWhereTheOperatorPutIt &= window->articleGrid->TopRow() == 2000;
        }
    });
    ASSERT_TRUE(scrolled);
    EXPECT_TRUE(keptWhereTheOperatorPutIt);
    EXPECT_TRUE(format.startsWith("осталось ")) << format.toStdString();
    EXPECT_FALSE(window->progressBar->isTextVisible());
}

}  // namespace
}  // namespace vedla::test
