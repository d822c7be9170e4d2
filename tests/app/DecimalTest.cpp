/*
 * Checks that prices and quantities keep their decimals on the way between a simulated register
 * and the table window, in both directions. Each test fills one side, connects, clicks the read or
 * write button, lets RunOperation carry the transfer through and compares the simulator's records
 * as text. A write is preceded by ConfirmNext, queued before the click.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "table/RecordText.h"
#include "tests/app/SessionFixture.h"

namespace vedla::test {
namespace {

// The tests run once under LC_ALL=C.UTF-8 (".") and once under LC_ALL=ru_RU.UTF-8
// (","): the register's prices travel with "." whatever the locale.
TEST_F(SessionTest, ATableReadFromTheRegisterIsWrittenBackUnchanged) {
    StartSim();
    std::vector<std::string> held(kRecordCount + 1);
    for (int record = 1; record <= kRecordCount; ++record) {
        char text[96];
        // Record 12 becomes "12;ITEM 12;12.12;5.012;...", so neighbouring records differ in both
        // decimals and a shifted or lost row shows.
        std::snprintf(text, sizeof text, "%d;ITEM %d;%d.%02d;%d.%03d;1;2;3;4;0;100000;0;", record,
                      record, record, record % 100, record % 7, record % 1000);
        held[static_cast<std::size_t>(record)] = text;
        sim->SetRecord(record, text);
    }
    ConnectToSim();
    window->readButton->click();
    RunOperation();
    EXPECT_EQ(LastMessage(), "Операция завершена успешно\nПередано записей: 3000 из 3000");
    EXPECT_EQ(Row(12)[2], "12.12");  // as the register returned it

    for (int record = 1; record <= kRecordCount; ++record) {
        sim->SetRecord(record, ClearRecordText(record));
    }
    ConfirmNext();  // the whole table: the register was changed behind the window's back
    window->writeButton->click();
    RunOperation();
    EXPECT_EQ(LastMessage(), "Операция завершена успешно\nПередано записей: 3000 из 3000");
    for (int record = 1; record <= kRecordCount; ++record) {
        ASSERT_EQ(sim->Record(record), held[static_cast<std::size_t>(record)]) << record;
    }
}

TEST_F(SessionTest, PricesTypedWithEitherSeparatorReachTheRegisterWithAPoint) {
    StartSim();
    FillRow(1, {"1", "A", "999999,99", "0.5"});
    FillRow(2, {"2", "B", "1234567.89", "2"});
    FillRow(3, {"3", "C", "3,5", " 1,25 "});
    FillRow(4, {"4", "D", "1,234.50"});  // thousands separator: not a number
    ConnectToSim();
    ConfirmNext();
    // Yes answers the message that names row 4; the other three rows are then written.
    dialogs.messageAnswers = {MsgAnswer::Yes};
    window->writeButton->click();
    RunOperation();

    // The expected prices are the nearest 32-bit floats: 999999.99 becomes 1000000.00, and
    // 1234567.89 becomes 1234567.875, printed as 1234567.88.
    EXPECT_EQ(sim->Record(1), "1;A;1000000.00;0.500;;;;;;;;");
    EXPECT_EQ(sim->Record(2), "2;B;1234567.88;2.000;;;;;;;;");
    EXPECT_EQ(sim->Record(3), "3;C;3.50;1.250;;;;;;;;");
    EXPECT_EQ(ToUtf8(sim->Record(4)), "4;ГРУПА 4;0.00;;4;1;1;1;;100000;0;");  // not written
    ASSERT_EQ(dialogs.messages.size(), 2u);
    EXPECT_TRUE(dialogs.messages[0].text.contains("Строка 4: \"1,234.50\""));
    EXPECT_TRUE(dialogs.messages[1].text.startsWith("Операция завершена с ошибками"));
}

}  // namespace
}  // namespace vedla::test
