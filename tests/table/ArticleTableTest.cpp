#include <gtest/gtest.h>

#include "table/ArticleTable.h"
#include "table/Cp1251.h"

namespace vedla {
namespace {

TEST(ArticleTable, StartsEmptyAndGetsHeadersAndRowNumbers) {
    ArticleTable table;
    for (int col = 0; col < kColumnCount; ++col) {
        EXPECT_EQ(table.Cell(col, 0), "");
    }
    table.WriteHeadersAndRowNumbers();
    const char *expected[kColumnCount] = {"Ряд",        "Код",   "Название", "Цена",
                                          "Количество", "Отдел", "Группа",   "Налог",
                                          "Тип",        "*",     "Вспом1",   "Вспом2"};
    for (int col = 0; col < kColumnCount; ++col) {
        EXPECT_EQ(ToUtf8(table.Cell(col, 0)), expected[col]) << "column " << col;
    }
    EXPECT_EQ(table.Cell(0, 1), "1");
    EXPECT_EQ(table.Cell(0, 3000), "3000");
    for (int row = 1; row <= kRecordCount; ++row) {
        for (int col = 1; col < kColumnCount; ++col) {
            ASSERT_EQ(table.Cell(col, row), "") << col << "," << row;
        }
    }
}

TEST(Cp1251, ConvertsBothWaysAndRefusesWhatItCannotHold) {
    EXPECT_EQ(ToCp1251("ГРУПА 1"), "\xC3\xD0\xD3\xCF\xC0 1");
    EXPECT_EQ(ToUtf8("\xB2\xAF\xAA\xA8\xB8"), "ІЇЄЁё");
    EXPECT_FALSE(TryToCp1251("日本").has_value());
    EXPECT_FALSE(TryToCp1251("\xC3").has_value());  // cut UTF-8 sequence
    EXPECT_EQ(ToUtf8(std::string("a\x98z")), "a\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace vedla
