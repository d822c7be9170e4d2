// What the operator sees of a write before and while it runs: the confirmation lists
// the records that change, field by field, and the cells the register will hold
// otherwise than typed (a click on one shows it in the grid, writing nothing); a run
// of several steps is counted as one, each step named.
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <string>

#include "app/ConfirmDialog.h"
#include "operations/RegisterMemory.h"
#include "tests/app/SessionFixture.h"

namespace vedla::test {
namespace {

class WriteConfirmTest : public SessionTest {
  protected:
    void ReadWhole() {
        window->readButton->click();
        RunOperation();
        dialogs.messages.clear();
        stepTexts.clear();
    }

    // Types `text` into a cell as the operator does (col 1..11).
    void Type(int row, int col, const QString &text) {
        QAbstractItemModel *model = window->articleGrid->model();
        ASSERT_TRUE(model->setData(model->index(row - 1, col - 1), text));
    }

    static QStringList Lines(const QListWidget *list) {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i) {
            lines << list->item(i)->text();
        }
        return lines;
    }

    // The lines of the confirmation's message, its lists and its count of cells
    // held otherwise, as the dialog shows them now.
    struct Shown {
        QStringList message;
        QStringList changes;
        QString heldCount;
        QStringList held;
        bool heldShown = false;
    };
    Shown Now() const {
        const ConfirmDialog *confirm = window->confirmDialog;
        return Shown{confirm->messageLabel->text().split(QLatin1Char('\n')),
                     Lines(confirm->changeList), confirm->heldLabel->text(),
                     Lines(confirm->heldList), confirm->heldList->isVisibleTo(confirm)};
    }
};

TEST_F(WriteConfirmTest, TheConfirmationListsWhatChangesAndWhatTheRegisterWillHoldOtherwise) {
    StartSim();
    sim->SetRecord(5, "5;OLD FIVE;1.00;;1;1;1;1;;0;0;");
    sim->SetRecord(7, "7;SEVEN;3.00;;1;1;1;1;;0;0;");
    sim->SetRecord(8, "8;BREAD;2.00;;1;1;1;1;;0;0;");
    ConnectToSim();
    ReadWhole();
    Type(5, 3, "2.50");
    Type(6, 1, "000");  // held as the register holds it: no change
    Type(7, 2, QStringLiteral("Ёлка ёж"));
    for (int col = 1; col <= kFieldCount; ++col) {
        Type(8, col, "");
    }
    Type(10, 3, "999999.99");
    Type(11, 3, "0.125");
    Type(12, 4, "1234567.89");
    sim->ClearReceived();

    const QStringList changes = {
        QStringLiteral("5 (код 5, «OLD FIVE»): Цена 1.00 → 2.50"),
        QStringLiteral("7 (код 7, «Ёлка ёж»): Название «SEVEN» → « ЛКА  Ж»"),
        QStringLiteral("8 (код 8, «BREAD»): станет пустой"),
        QStringLiteral("10 (код 0, « »): Цена 0.00 → 1000000.00"),
        QStringLiteral("11 (код 0, « »): Цена 0.00 → 0.13"),
        QStringLiteral("12 (код 0, « »): Количество 0.000 → 1234567.875"),
    };
    const QStringList held = {
        QStringLiteral("7, Название: «Ёлка ёж» → « ЛКА  Ж»"),
        QStringLiteral("10, Цена: «999999.99» → «1000000.00»"),
        QStringLiteral("11, Цена: «0.125» → «0.13»"),
        QStringLiteral("12, Количество: «1234567.89» → «1234567.875»"),
    };
    Shown onlyChanged;
    Shown whole;
    dialogs.modalActions.push_back([&](QDialog *dialog) {
        ConfirmDialog *confirm = window->confirmDialog;
        onlyChanged = Now();
        confirm->wholeButton->setChecked(true);
        whole = Now();
        confirm->changedButton->setChecked(true);
        // The operator clicks the cell whose price would be rounded.
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        const QRect entry = confirm->heldList->visualItemRect(confirm->heldList->item(2));
        QTest::mouseClick(confirm->heldList->viewport(), Qt::LeftButton, {}, entry.center());
        EXPECT_FALSE(dialog->isVisible());
    });
    window->writeButton->click();

    ASSERT_EQ(onlyChanged.message.size(), 6) << onlyChanged.message.join('|').toStdString();
    EXPECT_EQ(onlyChanged.message[0],
              QStringLiteral("Таблица артикулов в ЭККА будет перезаписана. Продолжить ?"));
    EXPECT_EQ(onlyChanged.message[1],
              QStringLiteral("Изменятся 6 артикулов; 1 запись станет пустой"));
    EXPECT_EQ(onlyChanged.message[2], QStringLiteral("Будет записано записей: 6"));
    EXPECT_EQ(onlyChanged.message[5], QStringLiteral("Записи 8 с товарами будут стёрты"));
    EXPECT_EQ(onlyChanged.changes, changes);
    EXPECT_EQ(onlyChanged.heldCount, QStringLiteral("В 4 ячейках ЭККА запишет иначе"));
    EXPECT_EQ(onlyChanged.held, held);
    EXPECT_TRUE(onlyChanged.heldShown);
    // The whole table changes the register in the same records: the others it holds
    // as they stand.
    EXPECT_EQ(whole.message[1], onlyChanged.message[1]);
    EXPECT_EQ(whole.message[2], QStringLiteral("Будет записана вся таблица: 3000"));
    EXPECT_EQ(whole.changes, changes);
    // Row 6 is written too, in the register's form.
    EXPECT_EQ(whole.heldCount, QStringLiteral("В 5 ячейках ЭККА запишет иначе"));
    EXPECT_EQ(whole.held, QStringList{QStringLiteral("6, Код: «000» → «0»")} + held);

    // The click answered "Нет" and went to the cell.
    EXPECT_FALSE(Running());
    EXPECT_EQ(sim->Received(), std::vector<uint8_t>{});
    const QModelIndex current = window->articleGrid->currentIndex();
    EXPECT_EQ(current.row() + 1, 11);
    EXPECT_EQ(current.column() + 1, ColumnIndex(Column::Price));
}

TEST_F(WriteConfirmTest, OneChangedRecordIsSaidToBeOneArticleAndNothingHeldOtherwiseIsNotShown) {
    StartSim();
    sim->SetRecord(5, "5;OLD FIVE;1.00;;1;1;1;1;;0;0;");
    ConnectToSim();
    ReadWhole();
    Type(5, 3, "1.50");
    Shown shown;
    dialogs.modalActions.push_back([&](QDialog *) {
        shown = Now();
        window->confirmDialog->noButton->click();
    });
    window->writeButton->click();
    ASSERT_GE(shown.message.size(), 2);
    EXPECT_EQ(shown.message[1], QStringLiteral("Изменится 1 артикул"));
    EXPECT_EQ(shown.changes,
              QStringList{QStringLiteral("5 (код 5, «OLD FIVE»): Цена 1.00 → 1.50")});
    EXPECT_FALSE(shown.heldShown);
    EXPECT_EQ(window->confirmDialog->CellToShow(), std::nullopt) << "answered by \"Нет\"";
}

TEST_F(WriteConfirmTest, ARegisterNotReadHasEveryRecordOfTheWholeTableListedAsNotRead) {
    StartSim();
    FillRow(1, {"1", "MILK", "1.00"});
    FillRow(2, {"2", "bread", "2.00"});
    ConnectToSim();
    Shown shown;
    dialogs.modalActions.push_back([&](QDialog *) {
        shown = Now();
        window->confirmDialog->noButton->click();
    });
    window->writeButton->click();
    ASSERT_GE(shown.message.size(), 2);
    EXPECT_EQ(shown.message[1],
              QStringLiteral("3000 записей не прочитаны из ЭККА; 2998 записей станут пустыми"));
    EXPECT_EQ(shown.changes, (QStringList{QStringLiteral("1 (код 1, «MILK»): не прочитана"),
                                          QStringLiteral("2 (код 2, «bread»): не прочитана"),
                                          QStringLiteral("3–3000: не прочитаны, станут пустыми")}));
    EXPECT_EQ(shown.held, QStringList{QStringLiteral("2, Название: «bread» → «BREAD»")});
    EXPECT_EQ(shown.heldCount, QStringLiteral("В 1 ячейке ЭККА запишет иначе"));
}

TEST_F(WriteConfirmTest, AWriteOfThreeStepsIsCountedAsOneRunWithEachStepNamed) {
    StartSim();
    ConnectToSim();
    ReadWhole();
    Type(10, 2, "TEN");
    Type(11, 2, "ELEVEN");
    const QRect counterPlace = window->stepCounter->geometry();
    std::vector<std::pair<int, int>> bar;  // the progress bar's value and maximum at each text
    bool counterShowsItsText = true;
    int counterChecks = 0;
    QObject::connect(window->stepCounter, &QLineEdit::textChanged, [&](const QString &text) {
        bar.emplace_back(window->progressBar->value(), window->progressBar->maximum());
        // Checked once the counter has made room for the text, on the next turn.
        QTimer::singleShot(0, window->stepCounter, [&, text] {
            if (Running() && window->stepCounter->text() == text) {
                const QLineEdit *counter = window->stepCounter;
                ++counterChecks;
                counterShowsItsText &=
                    counter->fontMetrics().horizontalAdvance(text) < counter->width() &&
                    counter->geometry().right() == counterPlace.right() &&
                    counter->x() > window->stopButton->geometry().right();
            }
        });
    });
    ConfirmNext({.onlyChanged = true, .verify = true});
    window->writeButton->click();
    RunOperation();
    ASSERT_EQ(LastMessage(),
              "Операция завершена успешно\nПередано записей: 2 из 2\nПроверено чтением записей: 2");

    // The read first takes the two records and the check's sample of the rest.
    const int before = 2 + static_cast<int>(kCheckSample);
    const int total = before + 2 + 2;
    std::vector<QString> expected;
    for (int i = 1; i <= before; ++i) {
        expected.push_back(QStringLiteral("Чтение перед записью %1 / %2, всего %1 / %3")
                               .arg(i)
                               .arg(before)
                               .arg(total));
    }
    for (int i = 1; i <= 2; ++i) {
        expected.push_back(
            QStringLiteral("Запись %1 / 2, всего %2 / %3").arg(i).arg(before + i).arg(total));
    }
    for (int i = 1; i <= 2; ++i) {
        expected.push_back(
            QStringLiteral("Проверка %1 / 2, всего %2 / %3").arg(i).arg(before + 2 + i).arg(total));
    }
    expected.push_back(QString());  // cleared at the end
    EXPECT_EQ(stepTexts, expected);
    // The counter grew to the left to show the step's name, and is back in its place.
    EXPECT_GT(counterChecks, 0);
    EXPECT_TRUE(counterShowsItsText);
    EXPECT_EQ(window->stepCounter->geometry(), counterPlace);
    // The bar runs once over the whole run, the basis of the time left.
    ASSERT_EQ(bar.size(), expected.size());
    for (std::size_t i = 0; i + 1 < bar.size(); ++i) {
        EXPECT_EQ(bar[i], std::make_pair(static_cast<int>(i) + 1, total)) << i;
    }
}

TEST_F(WriteConfirmTest, AClearThatReadsTheRegisterFirstNamesBothSteps) {
    StartSim();
    ConnectToSim();
    ConfirmNext({.backup = true});
    window->clearButton->click();
    RunOperation();
    ASSERT_EQ(stepTexts.size(), 6001u);
    EXPECT_EQ(stepTexts.front(), "Чтение перед очисткой 1 / 3000, всего 1 / 6000");
    EXPECT_EQ(stepTexts[2999], "Чтение перед очисткой 3000 / 3000, всего 3000 / 6000");
    EXPECT_EQ(stepTexts[3000], "Очистка 1 / 3000, всего 3001 / 6000");
    EXPECT_EQ(stepTexts[5999], "Очистка 3000 / 3000, всего 6000 / 6000");
}

TEST_F(WriteConfirmTest, AWriteOfOneStepKeepsItsPlainCounter) {
    StartSim();
    ConnectToSim();
    ReadWhole();
    Type(10, 2, "TEN");
    ConfirmNext({.onlyChanged = false, .backup = false, .verify = false});
    window->writeButton->click();
    RunOperation();
    ASSERT_EQ(stepTexts.size(), 3001u);
    EXPECT_EQ(stepTexts.front(), "1 / 3000");
    EXPECT_EQ(stepTexts[2999], "3000 / 3000");
}

}  // namespace
}  // namespace vedla::test
