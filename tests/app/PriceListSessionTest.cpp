// A price list's update by code against a register whose table is known: the rows it
// changes are marked as edits are, and a write offers them alone.
#include <QRadioButton>
#include <filesystem>

#include "app/ConfirmDialog.h"
#include "tests/app/SessionFixture.h"

namespace vedla::test {
namespace {

class PriceListSessionTest : public SessionTest {};

TEST_F(PriceListSessionTest, AnUpdateMarksItsRowsAndAWriteOffersThemAlone) {
    StartSim();
    sim->SetRecord(10, "7;BREAD;10.00;1.000;1;1;1;1;;0;0;");
    sim->SetRecord(20, "1250;MILK;8.00;10.250;1;1;1;1;;0;0;");
    sim->SetRecord(30, "42;CHEESE;15.75;4.000;1;1;1;1;;0;0;");
    sim->SetRecord(40, "5;SALT;7.20;1.000;1;1;1;1;;0;0;");
    ConnectToSim();
    window->readButton->click();
    RunOperation();
    dialogs.messages.clear();
    for (int row : {10, 20, 30, 40}) {
        ASSERT_FALSE(window->articleGrid->RowMarked(row)) << row;
    }

    dialogs.fileAnswers.push_back(
        {true,
         QString::fromStdString(
             (std::filesystem::path(VEDLA_TABLE_FIXTURES) / "pricelist.xlsx").string()),
         1});
    dialogs.sheetAnswers.push_back(0);
    dialogs.choiceAnswers.push_back(0);  // "Обновить по коду"
    dialogs.mergeAnswers.push_back({true, false});
    window->openButton->click();
    ASSERT_EQ(dialogs.mergeRequests.size(), 1u);

    // The names and prices of 7, 1250 and 42 change; 5 is not in the list.
    EXPECT_TRUE(window->articleGrid->RowMarked(10));
    EXPECT_TRUE(window->articleGrid->RowMarked(20));
    EXPECT_TRUE(window->articleGrid->RowMarked(30));
    EXPECT_FALSE(window->articleGrid->RowMarked(40));
    EXPECT_FALSE(window->articleGrid->RowMarked(1));

    QString offered;
    dialogs.modalActions.push_back([&](QDialog *dialog) {
        ASSERT_EQ(dialog, window->confirmDialog);
        offered = window->confirmDialog->changedButton->text();
        window->confirmDialog->noButton->click();
    });
    window->writeButton->click();
    EXPECT_EQ(offered.toStdString(), "Только изменённые записи (3)");
}

}  // namespace
}  // namespace vedla::test
