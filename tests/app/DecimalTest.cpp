#include <algorithm>

#include "app/Unit1.h"
#include "tests/app/SessionFixture.h"

namespace vedla::test {
namespace {

// The test runs once under LC_ALL=C.UTF-8 (".") and once under LC_ALL=ru_RU.UTF-8
// (",").
TEST_F(SessionTest, WriteConvertsPricesWithTheRegionalDecimalSeparator) {
    const char *locale = std::getenv("LC_ALL");
    ASSERT_NE(locale, nullptr);
    const char sep = std::string(locale).rfind("ru_RU", 0) == 0 ? ',' : '.';
    ASSERT_EQ(RegionalDecimalSeparator(), sep);
    const char other = sep == '.' ? ',' : '.';
    auto local = [sep](std::string text) {
        std::replace(text.begin(), text.end(), '.', sep);
        return text;
    };

    StartSim();
    FillRow(1, {"1", "A", local("999999.99"), local("0.5")});
    FillRow(2, {"2", "B", local("1234567.89"), "2"});
    FillRow(3, {"3", "C", std::string("3") + other + "5"});  // the other separator
    FillRow(4, {"4", "D", "", local(" 1.25 ")});
    ConnectToSim();
    dialogs.messageAnswers = {MsgAnswer::Yes};
    Form1->Button4->click();
    RunOperation();

    EXPECT_EQ(sim->Record(1), local("1;A;1000000.00;0.500;;;;;;;;"));
    EXPECT_EQ(sim->Record(2), local("2;B;1234567.88;2.000;;;;;;;;"));
    EXPECT_EQ(ToUtf8(sim->Record(3)), "3;ГРУПА 3;0.00;;3;1;1;1;;100000;0;");  // not written
    EXPECT_EQ(sim->Record(4), "4;D;0.00;" + local("1.250") + ";;;;;;;;");
    ASSERT_EQ(dialogs.messages.size(), 3u);
    EXPECT_TRUE(dialogs.messages[1].text.startsWith("Строка 3:"));
    EXPECT_EQ(dialogs.messages[2].text, "Операция завершена успешно");
}

}  // namespace
}  // namespace vedla::test
