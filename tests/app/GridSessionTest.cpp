// The grid in the whole program against the simulated register: where the keys go
// after the line work, and a filtered grid during an operation.
#include <QApplication>
#include <QLineEdit>
#include <algorithm>
#include <string>
#include <vector>

#include "tests/app/SessionFixture.h"

namespace vedla::test {
namespace {

TEST_F(SessionTest, AfterConnectingAndAfterStopTheGridHasTheKeys) {
    StartSim();
    QApplication::setActiveWindow(window);
    window->connectButton->setFocus();
    ConnectToSim();
    EXPECT_EQ(QApplication::focusWidget(), window->articleGrid);

    window->readButton->click();
    bool stopped = false;
    RunOperation([&] {
        if (!stopped && window->LastRecord() >= 3) {
            stopped = true;
            window->stopButton->setFocus();
            window->stopButton->click();
        }
    });
    ASSERT_TRUE(stopped);
    EXPECT_FALSE(window->stopButton->isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), window->articleGrid);
}

TEST_F(SessionTest, AReadShowsAndFollowsEveryRowOfAFilteredGrid) {
    StartSim();
    ConnectToSim();
    window->articleGrid->SetCell(Column::Name, 2, ToCp1251("Чай"));
    window->articleGrid->findChild<QLineEdit *>(QStringLiteral("findField"))
        ->setText(QStringLiteral("чай"));
    ASSERT_TRUE(window->articleGrid->SetRowFilter(ArticleGrid::RowFilter::Found));
    ASSERT_FALSE(window->articleGrid->RowShown(1500));
    dialogs.messageAnswers = {MsgAnswer::No};  // the changed table is not saved first
    window->readButton->click();
    ASSERT_TRUE(Running());
    EXPECT_EQ(window->articleGrid->CurrentRowFilter(), ArticleGrid::RowFilter::None);
    int followedTo = 0;
    RunOperation([&] {
        if (window->LastRecord() > 1100 && followedTo == 0) {
            followedTo = window->articleGrid->TopRow();
            window->stopButton->click();
        }
    });
    EXPECT_TRUE(window->articleGrid->RowShown(1500));
    EXPECT_GT(followedTo, 900);  // the grid followed the records past the filter's rows
}

}  // namespace
}  // namespace vedla::test
