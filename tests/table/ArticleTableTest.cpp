/*
 * Checks the article table and the Windows-1251 text conversion beneath it. The table tests fill
 * row 0 with headers and column 0 with row numbers, then read cells back by plain index and by
 * Column value, which must agree. Cells hold Windows-1251 bytes, so headers pass through ToUtf8
 * before they are compared with the UTF-8 literals here. The remaining tests cover conversion in
 * both directions, byte-by-byte UTF-8 checking, and the characters a cell may not contain.
 */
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
    // Starts at row 1 and column 1 to skip the headers and row numbers just written. ASSERT_EQ
    // ends the test at the first filled cell instead of reporting one failure per cell.
    for (int row = 1; row <= kRecordCount; ++row) {
        for (int col = 1; col < kColumnCount; ++col) {
            ASSERT_EQ(table.Cell(col, row), "") << col << "," << row;
        }
    }
}

TEST(ArticleTable, ColumnsAreNamedByTheirHeaders) {
    ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    const struct {
        Column column;
        int index;
        const char *header;
    } columns[] = {
        {Column::RowNumber, 0, "Ряд"},
        {Column::Code, 1, "Код"},
        {Column::Name, 2, "Название"},
        {Column::Price, 3, "Цена"},
        {Column::Quantity, 4, "Количество"},
        {Column::Department, 5, "Отдел"},
        {Column::Group, 6, "Группа"},
        {Column::Tax, 7, "Налог"},
        {Column::Type, 8, "Тип"},
        {Column::Unnamed, 9, "*"},
        {Column::Aux1, 10, "Вспом1"},
        {Column::Aux2, 11, "Вспом2"},
    };
    for (const auto &c : columns) {
        EXPECT_EQ(ColumnIndex(c.column), c.index) << c.header;
        EXPECT_EQ(ColumnAt(c.index), c.column) << c.header;
        EXPECT_EQ(ToUtf8(table.Cell(c.column, 0)), c.header);
        // Writes through the Column overload and reads through the index one, so both must reach
        // the same cell. For RowNumber this replaces the "7" already in row 7.
        table.SetCell(c.column, 7, c.header);
        EXPECT_EQ(table.Cell(c.index, 7), c.header);
    }
    EXPECT_EQ(kColumnCount, 12);
    EXPECT_EQ(kFieldCount, 11);
}

TEST(Cp1251, ConvertsBothWaysAndRefusesWhatItCannotHold) {
    EXPECT_EQ(ToCp1251("ГРУПА 1"), "\xC3\xD0\xD3\xCF\xC0 1");
    EXPECT_EQ(ToUtf8("\xB2\xAF\xAA\xA8\xB8"), "ІЇЄЁё");
    EXPECT_FALSE(TryToCp1251("日本").has_value());
    // The same byte is a whole letter in Windows-1251, the first one of the "ГРУПА 1" result
    // above, but in UTF-8 it only opens a two-byte sequence.
    EXPECT_FALSE(TryToCp1251("\xC3").has_value());  // cut UTF-8 sequence
    // 0x98 has no character, so ToUtf8 puts U+FFFD (EF BF BD) in its place and keeps the
    // neighbours.
    EXPECT_EQ(ToUtf8(std::string("a\x98z")), "a\xEF\xBF\xBDz");
}

// Every byte but 0x98 stands for a character, and that character converts back to
// the byte; strict UTF-8 only.
TEST(Cp1251, EveryCharacterConvertsBackAndMalformedUtf8IsRefused) {
    for (int b = 0; b < 256; ++b) {
        if (b == 0x98) {
            continue;
        }
        const std::string byte(1, static_cast<char>(b));
        EXPECT_EQ(TryToCp1251(ToUtf8(byte)), byte) << b;
    }
    EXPECT_EQ(TryToCp1251("№ € ‰ ™ «»"), "\xB9 \x88 \x89 \x99 \xAB\xBB");
    const char *refused[] = {
        "\xEF\xBF\xBD",      // U+FFFD, which 0x98 shows as
        "\xC0\xAF",          // overlong "/"
        "\xE0\x80\xAF",      // overlong "/"
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\x80",              // a continuation byte alone
        "\xD0",              // a cut sequence
        "\xF0\x9F\x98\x80",  // a character Windows-1251 lacks
    };
    for (const char *text : refused) {
        EXPECT_FALSE(TryToCp1251(text).has_value()) << text;
    }
    // D0 B0 is a whole character, while E2 82 still waits for a third byte: each byte is
    // acceptable, yet the text is not complete until AC arrives. BF then has no sequence to
    // continue, so Feed refuses it and Valid turns false.
    Utf8Check check;
    for (char c : std::string_view("\xD0\xB0\xE2\x82")) {
        EXPECT_TRUE(check.Feed(static_cast<unsigned char>(c)));
    }
    EXPECT_FALSE(check.Complete());
    EXPECT_TRUE(check.Feed(0xAC));
    EXPECT_TRUE(check.Complete());
    EXPECT_FALSE(check.Feed(0xBF));
    EXPECT_FALSE(check.Valid());
}

TEST(ArticleTable, CellTextRefusesWhatBreaksARecordOrAFile) {
    EXPECT_TRUE(CellTextAllowed(""));
    EXPECT_TRUE(CellTextAllowed(ToCp1251("Хлеб №1, \"Ведла\" 0.50")));
    // The explicit length 3 keeps the NUL inside the string; without it the text would end after
    // "a" and be allowed.
    for (const std::string &text : {std::string("a\0b", 3), std::string("a;b"), std::string("a\rb"),
                                    std::string("a\nb"), std::string("a\x1A")}) {
        EXPECT_FALSE(CellTextAllowed(text)) << text;
    }
}

}  // namespace
}  // namespace vedla
