/*
 * Checks reading and writing of the article file, first on bytes in memory and then on real files.
 * The read cases are built by altering single lines of a generated 3000-line file, and each is
 * imported twice, as a whole buffer and byte by byte, with one shared check of the outcome. The
 * disk tests work in a temporary folder that is new for each test and cover round trips, failed
 * writes, permissions, links, FIFOs and devices. Imports mostly start from a table filled with
 * "old", so a cell that was not replaced can be told from one read as empty. Tests that need
 * another user's rights run the work in a child process and get back only an exit status.
 */
#include "table/ArticleFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <tuple>
#include <vector>

#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"

namespace vedla {
namespace {

namespace fs = std::filesystem;
using test::FileSizeLimit;

// A few bytes around `at` in hex, so that a mismatch of long byte strings shows where.
std::string HexAround(const std::string &bytes, std::size_t at) {
    // Shows up to 16 bytes before `at` and 16 from it on: for 20, the bytes 4 to 35. If `at` is
    // the end of the string, only the bytes before it appear.
    std::ostringstream out;
    out << "@" << at << ":";
    // The subtraction is unsigned, so without this test a position below 16 would wrap round to a
    // huge index and the loop would print nothing.
    std::size_t from = at < 16 ? 0 : at - 16;
    for (std::size_t i = from; i < bytes.size() && i < at + 16; ++i) {
        char hex[4];
        // Without the cast a byte such as 0xC0 would be negative where char is signed, and would
        // print as FFFFFFC0. The buffer fits a space, two digits and the ending zero.
        std::snprintf(hex, sizeof hex, " %02X", static_cast<unsigned char>(bytes[i]));
        out << hex;
    }
    return out.str();
}

// Compares long byte strings without printing them whole, which EXPECT_EQ on the strings would do
// on failure. The sizes are reported separately, as the excerpt does not show them.
void ExpectSameBytes(const std::string &actual, const std::string &expected) {
    EXPECT_EQ(actual.size(), expected.size());
    // The form with four iterators stops at the shorter string, so strings of different length can
    // be compared.
    auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    // Both ends have to be tested: if `actual` is merely the beginning of `expected`, the first
    // iterator is at its end and only the second shows the difference.
    if (diff.first != actual.end() || diff.second != expected.end()) {
        auto at = static_cast<std::size_t>(diff.first - actual.begin());
        EXPECT_EQ(HexAround(actual, at), HexAround(expected, at));
    }
}

// The column comes first in the arguments, as in ArticleTable::Cell, but the row comes first in
// the text: CellFor(5, 1500) gives "r1500c5".
std::string CellFor(int col, int row) {
    std::string cell = "r";
    cell += std::to_string(row);
    cell += 'c';
    cell += std::to_string(col);
    return cell;
}

// A line of eleven fields that tells its row apart: "r1c1;r1c2;...;r1c11;" for row 1.
std::string LineFor(int row) {
    // A separator follows the eleventh field too, as the program's own form requires; a line
    // without it is reported as MissingSeparator.
    std::string line;
    for (int col = 1; col <= kFieldCount; ++col) {
        line += CellFor(col, row) + ";";
    }
    return line;
}

// A file of `count` lines made by LineFor, each ended by `end`.
std::string Lines(int count, const std::string &end = "\r\n") {
    // Row numbers start at 1, so line n of the text holds row n and the cases can use one number
    // for both.
    std::string text;
    for (int row = 1; row <= count; ++row) {
        text += LineFor(row) + end;
    }
    return text;
}

// Replaces line `row` (1-based) of a file made by Lines().
std::string WithLine(std::string text, int row, const std::string &line) {
    // `text` must have at least `row` lines. Each pass moves `begin` just past the next LF; for
    // row 1 it stays at 0.
    std::size_t begin = 0;
    for (int i = 1; i < row; ++i) {
        begin = text.find('\n', begin) + 1;
    }
    std::size_t end = text.find('\n', begin);
    std::size_t cut =
        end != std::string::npos && end > begin && text[end - 1] == '\r' ? end - 1 : end;
    return text.replace(begin, cut - begin, line);
}

// Records the progress calls of a transfer.
struct ProgressLog {
    // Holds the row numbers in the order in which they were reported, so that both the last value
    // and the sequence can be checked.
    std::vector<int> calls;
    RowDone Fn() {
        // The function keeps a pointer to this log, so the log must stay in place and outlive the
        // import or export that uses it.
        return [this](int row) { calls.push_back(row); };
    }
    // The position the progress bar would show; -1 if it was never set up.
    int Position() const { return calls.empty() ? -1 : calls.back(); }
    // The calls run first, first + 1, ... without gaps.
    bool CountsUpFrom(int first) const {
        // Calls 0, 1, 2 pass for `first` 0, and a repeated or skipped row fails. With no calls at
        // all the result is true, so the tests check the position or the number of calls as well.
        for (std::size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] != first + static_cast<int>(i)) {
                return false;
            }
        }
        return true;
    }
};

// A table whose data cells all hold "old", to show which cells an import replaced.
ArticleTable OldTable() {
    // The captions and row numbers are written first and the loops leave them alone, as CheckRead
    // expects to find them after the import.
    ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    for (int row = 1; row <= kRecordCount; ++row) {
        for (int col = 1; col <= kFieldCount; ++col) {
            table.SetCell(col, row, "old");
        }
    }
    return table;
}

// One input and its expected outcome. The fields from `field` on have defaults that suit a file
// which loads without fault, so such a case can stop after `rowsDone`.
struct ReadCase {
    const char *name;
    std::string bytes;
    FileEnd end;
    // For a file that stops early or has a fault this is the row in hand, one more than
    // `rowsDone`: 2999 lines give row 3000 with 2999 done. For a complete file both are 3000.
    int row;        // row in the result
    int rowsDone;   // rows reported done: the progress bar's position
    // The field, counted from 1, at which reading stopped. A line with ten separators gives 11,
    // because its eleventh field is not ended.
    int field = 0;  // FormatError only
    FormatFault fault = FormatFault::None;
    // Cells checked after the import: (col, row, text).
    std::vector<std::tuple<int, int, std::string>> cells = {};
    // The first line with data after an empty line or after the last record.
    int laterLine = 0;
};

// Keeps the test output to the case's name, as the bytes of a case run to tens of thousands.
void PrintTo(const ReadCase &c, std::ostream *out) {
    *out << c.name;
}

// The two tests that use this fixture must agree on each case, so the outcome cannot depend on how
// the input is cut into pieces.
class ArticleFileRead : public testing::TestWithParam<ReadCase> {};

// GoogleTest accepts only letters, digits and underscores in such a name and wants it unique
// within the suite, which the names of new cases must respect.
std::string ReadCaseName(const testing::TestParamInfo<ReadCase> &info) {
    return info.param.name;
}

// `rowsDone` is passed in because the two tests get it differently: the whole-buffer import makes
// an extra call with 0 first, the reader does not.
void CheckRead(const ReadCase &c, const FileResult &result, const ArticleTable &table,
               int rowsDone) {
    // Comparing the texts instead of the enum values makes a failure message readable.
    EXPECT_EQ(FileEndText(result.end), FileEndText(c.end));
    EXPECT_EQ(result.row, c.row);
    EXPECT_EQ(rowsDone, c.rowsDone);
    // Other outcomes have no faulty field, so `field` and `fault` are compared for format errors
    // only.
    if (c.end == FileEnd::FormatError) {
        EXPECT_EQ(result.field, c.field);
        EXPECT_EQ(FormatFaultText(result.fault), FormatFaultText(c.fault));
    }
    EXPECT_EQ(result.laterLine, c.laterLine);
    for (const auto &[col, row, text] : c.cells) {
        EXPECT_EQ(table.Cell(col, row), text) << "cell " << col << "," << row;
    }
    // Rows before the one in hand hold the file's lines (or what the case checks).
    // Headers and row numbers are never touched.
    EXPECT_EQ(ToUtf8(table.Cell(1, 0)), "Код");
    // Column 0 holds the row numbers. The first and last are checked to show that the import wrote
    // nothing there.
    EXPECT_EQ(table.Cell(0, 1), "1");
    EXPECT_EQ(table.Cell(0, kRecordCount), "3000");
}

// Progress starts with a call for 0 before any row is read, so the last call equals the number of
// rows done. An empty file therefore gives position 0, not -1.
TEST_P(ArticleFileRead, WholeBuffer) {
    const ReadCase &c = GetParam();
    ArticleTable table = OldTable();
    ProgressLog progress;
    FileResult result = ImportArticleBytes(c.bytes, table, progress.Fn());
    EXPECT_TRUE(progress.CountsUpFrom(0));
    CheckRead(c, result, table, progress.Position());
}

// The same bytes arriving one at a time from the file give the same import.
TEST_P(ArticleFileRead, ByteByByte) {
    const ReadCase &c = GetParam();
    ArticleTable table = OldTable();
    ProgressLog progress;
    // The encoding decided a byte at a time is the one decided from the whole file.
    FileEncodingScan scan;
    // The scan may settle the matter before the end of the input; its false return ends the loop.
    for (char byte : c.bytes) {
        if (!scan.Feed(std::string_view(&byte, 1))) {
            break;
        }
    }
    const FileEncoding encoding = scan.Result();
    // `skip` is compared along with the encoding, because a byte order mark that arrives in three
    // separate pieces must still be recognised as a whole.
    EXPECT_EQ(encoding.utf8, DetectFileEncoding(c.bytes).utf8);
    EXPECT_EQ(encoding.skip, DetectFileEncoding(c.bytes).skip);
    ArticleFileReader reader(table, progress.Fn(), encoding);
    // Feeding stops when the reader refuses more, for instance after a fault in the middle of the
    // file.
    for (char byte : c.bytes) {
        if (!reader.Feed(std::string_view(&byte, 1))) {
            break;
        }
    }
    // Input without a last line end, or with nothing at all, is known to be over only at this
    // call.
    FileResult result = reader.Finish();
    EXPECT_TRUE(progress.CountsUpFrom(1));
    // The reader reports rows from 1 with no opening 0, so the number of calls is the number of
    // rows done. Position() would give -1 instead of 0 for a file with no row read.
    CheckRead(c, result, table, static_cast<int>(progress.calls.size()));
}

// A byte 0xC0 cannot occur in valid UTF-8, so a file holding this name is read as Windows-1251 and
// the bytes reach the table unchanged.
const std::string kLongName(250, '\xC0');  // 250 x "А"

INSTANTIATE_TEST_SUITE_P(
    Cases, ArticleFileRead,
    testing::Values(
        ReadCase{"FullFileCrLf",
                 Lines(3000),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{1, 1, "r1c1"}, {11, 1, "r1c11"}, {5, 1500, "r1500c5"}, {11, 3000, "r3000c11"}}},
        ReadCase{"FullFileLfOnly",
                 Lines(3000, "\n"),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{11, 1, "r1c11"}, {11, 3000, "r3000c11"}}},
        ReadCase{"LastLineWithoutLineEnd",
                 Lines(2999) + LineFor(3000),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{11, 3000, "r3000c11"}}},
        // Lines after the last record are not read, but data there is reported.
        ReadCase{"LinesAfter3000AreReported",
                 Lines(3000) + "x;y\n;\n\n" + LineFor(3004) + "\r\n",
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{11, 3000, "r3000c11"}},
                 3001},
        ReadCase{"ThreeThousandFiveLines",
                 Lines(3005),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {},
                 3001},
        ReadCase{"DataAfterBlankLinesAfter3000",
                 Lines(3000) + "\r\n \n\t\r\n7;",
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {},
                 3004},
        ReadCase{"BlankLinesAfter3000AreNoData", Lines(3000) + "\r\n \n\t\n\n", FileEnd::Complete,
                 3000, 3000},
        ReadCase{"TextAfterTheLastEleventhSeparatorIsNoData",
                 WithLine(Lines(3000), 3000, LineFor(3000) + "note"), FileEnd::Complete, 3000,
                 3000},
        ReadCase{"DataAfterCtrlZAfter3000IsNotRead", Lines(3000) + "\x1A" + LineFor(1),
                 FileEnd::Complete, 3000, 3000},
        ReadCase{"Lines2999",
                 Lines(2999),
                 FileEnd::EarlyEnd,
                 3000,
                 2999,
                 0,
                 FormatFault::None,
                 {{11, 2999, "r2999c11"}, {1, 3000, "old"}, {11, 3000, "old"}}},
        ReadCase{"EmptyFile", "", FileEnd::EarlyEnd, 1, 0, 0, FormatFault::None, {{1, 1, "old"}}},
        // An empty line with data after it would lose the rows after it: the file
        // is refused. Only empty lines after it: the data ends there.
        ReadCase{"EmptyLine5WithDataAfterIt",
                 WithLine(Lines(3000), 5, ""),
                 FileEnd::FormatError,
                 5,
                 4,
                 1,
                 FormatFault::EmptyLine,
                 {{11, 4, "r4c11"}, {1, 5, "old"}, {1, 6, "old"}},
                 6},
        ReadCase{"LineOfCrsOnlyIsEmpty",
                 WithLine(Lines(3000), 7, "\r\r"),
                 FileEnd::FormatError,
                 7,
                 6,
                 1,
                 FormatFault::EmptyLine,
                 {{11, 6, "r6c11"}, {1, 7, "old"}},
                 8},
        ReadCase{"EmptyFirstLineBeforeData",
                 "\r\n" + Lines(3000),
                 FileEnd::FormatError,
                 1,
                 0,
                 1,
                 FormatFault::EmptyLine,
                 {{1, 1, "old"}},
                 2},
        ReadCase{"EmptyLineAfterBlankLinesBeforeData",
                 Lines(100) + "\n \n\n" + LineFor(101),
                 FileEnd::FormatError,
                 101,
                 100,
                 1,
                 FormatFault::EmptyLine,
                 {{11, 100, "r100c11"}},
                 104},
        ReadCase{"OnlyEmptyLinesAfterLine100",
                 Lines(100) + "\r\n\n \n",
                 FileEnd::EarlyEnd,
                 101,
                 100,
                 0,
                 FormatFault::None,
                 {{11, 100, "r100c11"}, {1, 101, "old"}}},
        ReadCase{"TenSeparatorsInLine10",
                 WithLine(Lines(3000), 10, "15;b;c;d;e;f;g;h;i;j;k"),
                 FileEnd::FormatError,
                 10,
                 9,
                 11,
                 FormatFault::MissingSeparator,
                 {{11, 9, "r9c11"}, {1, 10, "15"}, {10, 10, "j"}, {11, 10, "old"}, {1, 11, "old"}}},
        ReadCase{"LineStartingWithSeparator",
                 WithLine(Lines(3000), 3, ";;;"),
                 FileEnd::FormatError,
                 3,
                 2,
                 4,
                 FormatFault::MissingSeparator,
                 {{1, 3, ""}, {3, 3, ""}, {4, 3, "old"}}},
        ReadCase{"NoSeparatorAtAll",
                 WithLine(Lines(3000), 1, "hello"),
                 FileEnd::FormatError,
                 1,
                 0,
                 1,
                 FormatFault::MissingSeparator,
                 {{1, 1, "old"}}},
        ReadCase{"MoreThanElevenSeparators",
                 WithLine(Lines(3000), 2, "a;b;c;d;e;f;g;h;i;j;k;extra;more;"),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{1, 2, "a"}, {11, 2, "k"}, {1, 3, "r3c1"}}},
        ReadCase{"SpacesKeptQuotesPlain",
                 WithLine(Lines(3000), 4, " a ;\"b\";  ;;;;;;;; z ;"),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{1, 4, " a "}, {2, 4, "\"b\""}, {3, 4, "  "}, {4, 4, ""}, {11, 4, " z "}}},
        ReadCase{"CrInsideFieldDropped",
                 WithLine(Lines(3000), 6, "1\r2;\rab\r;;;;;;;;;\r;"),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{1, 6, "12"}, {2, 6, "ab"}, {11, 6, ""}}},
        ReadCase{
            "LongLinesReadWhole",
            WithLine(WithLine(Lines(3000), 8, std::string(188, 'x') + ";;;;;;;;;;;"), 9,
                     "1;" + kLongName + ";2;3;4;5;6;7;8;9;10;"),
            FileEnd::Complete,
            3000,
            3000,
            0,
            FormatFault::None,
            {{1, 8, std::string(188, 'x')}, {2, 9, kLongName}, {11, 9, "10"}, {1, 10, "r10c1"}}},
        ReadCase{"CtrlZAfterFieldsOfLine100",
                 WithLine(Lines(3000), 100, LineFor(100) + "\x1A" + "rest"),
                 FileEnd::EarlyEnd,
                 101,
                 100,
                 0,
                 FormatFault::None,
                 {{11, 100, "r100c11"}, {1, 101, "old"}}},
        ReadCase{"CtrlZInsideLine100",
                 WithLine(Lines(3000), 100, "a;b;c\x1A;d;e;f;g;h;i;j;k;"),
                 FileEnd::FormatError,
                 100,
                 99,
                 3,
                 FormatFault::MissingSeparator,
                 {{2, 100, "b"}, {3, 100, "old"}}},
        ReadCase{"CtrlZAtStartOfLine100",
                 WithLine(Lines(3000), 100, "\x1A"),
                 FileEnd::EarlyEnd,
                 100,
                 99,
                 0,
                 FormatFault::None,
                 {{11, 99, "r99c11"}, {1, 100, "old"}}},
        ReadCase{"LineOfExactly64KiBIsRead",
                 WithLine(Lines(3000), 5, "a;" + std::string(65524, 'x') + ";;;;;;;;;;"),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{2, 5, std::string(65524, 'x')}, {1, 6, "r6c1"}}},
        ReadCase{"CrDoesNotCountTowardsTheLineLimit",
                 WithLine(Lines(3000), 5,
                          "a;" + std::string(65524, 'x') + std::string(100, '\r') + ";;;;;;;;;;"),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{2, 5, std::string(65524, 'x')}}},
        ReadCase{"LineOneByteOverTheLimitIsAFormatError",
                 WithLine(Lines(3000), 5, "a;" + std::string(65525, 'x') + ";;;;;;;;;;"),
                 FileEnd::FormatError,
                 5,
                 4,
                 11,
                 FormatFault::LineTooLong,
                 {{2, 5, std::string(65525, 'x')}, {10, 5, ""}, {11, 5, "old"}, {1, 6, "old"}}},
        ReadCase{"FieldPastTheLineLimitIsAFormatError",
                 WithLine(Lines(3000), 5, "a;" + std::string(70000, 'x') + ";;;;;;;;;;"),
                 FileEnd::FormatError,
                 5,
                 4,
                 2,
                 FormatFault::LineTooLong,
                 {{11, 4, "r4c11"}, {1, 5, "a"}, {2, 5, "old"}, {1, 6, "old"}}},
        ReadCase{"TailPastTheLineLimitIsAFormatError",
                 WithLine(Lines(3000), 5, LineFor(5) + std::string(70000, 'z')),
                 FileEnd::FormatError,
                 5,
                 4,
                 11,
                 FormatFault::LineTooLong,
                 {{11, 5, "r5c11"}, {1, 6, "old"}}},
        ReadCase{"NulInAFieldIsAFormatError",
                 WithLine(Lines(3000), 8, std::string("a;b\0c;d;e;f;g;h;i;j;k;l;", 24)),
                 FileEnd::FormatError,
                 8,
                 7,
                 2,
                 FormatFault::RefusedByte,
                 {{11, 7, "r7c11"}, {1, 8, "a"}, {2, 8, "old"}, {1, 9, "old"}}},
        ReadCase{"NulAfterTheEleventhFieldIsNotRead",
                 WithLine(Lines(3000), 8, LineFor(8) + std::string("x\0y", 3)),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{11, 8, "r8c11"}, {1, 9, "r9c1"}}},
        ReadCase{
            "Utf8WithByteOrderMark",
            "\xEF\xBB\xBF" + WithLine(Lines(3000), 2, "7;Хлеб «Ведла» ;1,50;;1;1;1;1;;100000;0;"),
            FileEnd::Complete,
            3000,
            3000,
            0,
            FormatFault::None,
            {{1, 1, "r1c1"},
             {2, 2, ToCp1251("Хлеб «Ведла» ")},
             {3, 2, "1,50"},
             {11, 3000, "r3000c11"}}},
        ReadCase{"ByteOrderMarkBeforeAsciiOnly",
                 "\xEF\xBB\xBF" + Lines(3000),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{1, 1, "r1c1"}}},
        ReadCase{"Utf8WithoutByteOrderMark",
                 WithLine(Lines(3000), 3, "1;Сыр №1 € ІЇЄ;;;;;;;;;;"),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{2, 3, ToCp1251("Сыр №1 € ІЇЄ")}, {1, 4, "r4c1"}}},
        ReadCase{"Utf8CharacterWindows1251CannotHoldNamesItsLine",
                 WithLine(WithLine(Lines(3000), 2, "1;Сыр;;;;;;;;;;"), 7, "1;日本;;;;;;;;;;"),
                 FileEnd::FormatError,
                 7,
                 6,
                 2,
                 FormatFault::NotWindows1251,
                 {{2, 2, ToCp1251("Сыр")}, {11, 6, "r6c11"}, {1, 7, "1"}, {2, 7, "old"}}},
        ReadCase{"ByteOrderMarkBeforeWindows1251Text",
                 "\xEF\xBB\xBF" + WithLine(Lines(3000), 4, "1;\xD5\xEB\xE5\xE1;;;;;;;;;;"),
                 FileEnd::FormatError,
                 4,
                 3,
                 2,
                 FormatFault::NotWindows1251,
                 {{11, 3, "r3c11"}, {1, 4, "1"}, {2, 4, "old"}}},
        ReadCase{"Windows1251FileIsReadUnchanged",
                 WithLine(Lines(3000), 2, "7;\xD5\xEB\xE5\xE1 \xB9\x31;;;;;;;;;;"),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{2, 2, "\xD5\xEB\xE5\xE1 \xB9\x31"}}},
        // "Р°" in Windows-1251 is "а" in UTF-8: a file whose only such bytes form
        // valid UTF-8 is taken for UTF-8.
        ReadCase{"Windows1251BytesThatAreValidUtf8AreReadAsUtf8",
                 WithLine(Lines(3000), 2, "7;\xD0\xB0;;;;;;;;;;"),
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{2, 2, "\xE0"}}},
        ReadCase{"BytesPastTheDataDoNotDecideTheEncoding",
                 WithLine(Lines(3000), 1, "1;Хлеб;;;;;;;;;;") + "\xC0;\xC1\n" + "\x1A\xC0\xC1",
                 FileEnd::Complete,
                 3000,
                 3000,
                 0,
                 FormatFault::None,
                 {{2, 1, ToCp1251("Хлеб")}},
                 3001}),
    ReadCaseName);

// GoogleTest makes a new fixture object for each test, so no test sees files that another one
// left.
class ArticleFileDisk : public testing::Test {
  protected:
    // Must stay declared before `dir_`, which is initialised from it, as members are initialised
    // in the order of declaration. Its destructor removes the folder after the test body has
    // ended.
    const test::TempDir temp_{"articlefile"};
    const fs::path dir_ = temp_.Path();
};

TEST_F(ArticleFileDisk, EmptyTableExportsElevenSeparatorsPerLine) {
    // The row numbers in column 0 are filled in here, yet the expected lines show none: the file
    // holds the eleven data columns alone.
    ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    const fs::path path = dir_ / "empty.txt";
    ProgressLog progress;
    FileResult result = ExportArticleFile(path.string(), table, progress.Fn());
    EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::Complete));
    EXPECT_EQ(result.row, 3000);
    // Export reports like a whole import, with a 0 first and then each row up to 3000.
    EXPECT_TRUE(progress.CountsUpFrom(0));
    EXPECT_EQ(progress.Position(), 3000);
    std::string expected;
    for (int row = 1; row <= kRecordCount; ++row) {
        // Eleven separators and CR LF make 13 bytes a line, 39000 for the file. An empty field
        // still has its separator, which keeps such a line from counting as empty on import.
        expected += ";;;;;;;;;;;\r\n";
    }
    ExpectSameBytes(test::ReadFile(path), expected);
}

TEST_F(ArticleFileDisk, ExportWritesCellsUnchangedAndOverwrites) {
    const fs::path path = dir_ / "prices.txt";
    // The old content is longer than the new file of 39017 bytes, so an export that wrote over it
    // without dropping the rest would fail the size check.
    std::ofstream(path, std::ios::binary) << std::string(100000, 'z');
    ArticleTable table;
    table.SetCell(1, 1, "1");
    table.SetCell(2, 1, ToCp1251("ГРУПА 1"));
    table.SetCell(3, 1, " 0.00 ");
    // The separator inside this cell goes out as it is; the export neither quotes nor replaces it.
    table.SetCell(11, 3000, "a;b");
    ASSERT_EQ(ExportArticleFile(path.string(), table).end, FileEnd::Complete);
    std::string bytes = test::ReadFile(path);
    // The first line is 27 bytes: "1", the seven-byte name, " 0.00 " with its spaces kept, eleven
    // separators and CR LF. The escaped bytes are the Cyrillic letters of the name in
    // Windows-1251.
    ExpectSameBytes(bytes.substr(0, 27), "1;\xC3\xD0\xD3\xCF\xC0 1; 0.00 ;;;;;;;;;\r\n");
    ExpectSameBytes(bytes.substr(bytes.size() - 16), ";;;;;;;;;;a;b;\r\n");
    // The first line has 27 bytes, the last has 16, and the 2998 blank ones between them have 13
    // each, 39017 together.
    EXPECT_EQ(bytes.size(), 27 + 2998 * 13 + 16u);
    EXPECT_EQ(ArticleFileLine(table, 3000), ";;;;;;;;;;a;b;\r\n");
    // Text-file writing: a line break inside a cell goes out as CR LF too; a CR alone
    // stays as it is.
    table.SetCell(1, 7, "a\nb\n");
    table.SetCell(2, 7, "c\rd");
    EXPECT_EQ(ArticleFileLine(table, 7), "a\r\nb\r\n;c\rd;;;;;;;;;;\r\n");
}

// Every cell distinct; Cyrillic, spaces at both ends, empty cells, a 250-character
// name and every byte value that a cell may hold.
ArticleTable VariedTable() {
    // Serves the round trip and also the tests that need a file larger than one of blank rows.
    ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    std::string allBytes;
    for (int b = 1; b < 256; ++b) {
        // These bytes, and the zero that the loop skips, would not survive a round trip: the
        // semicolon ends a field, CR is dropped on reading, LF ends the line, 0x1A ends the data,
        // and a zero byte in a field is refused. The other 251 values must come back unchanged.
        if (b != ';' && b != '\r' && b != '\n' && b != 0x1A) {
            allBytes += static_cast<char>(b);
        }
    }
    for (int row = 1; row <= kRecordCount; ++row) {
        // Seven times the row, so a code cannot be mistaken for the row number in column 0.
        table.SetCell(1, row, std::to_string(row * 7));
        table.SetCell(2, row, ToCp1251("Молоко «Ведла» ") + std::to_string(row) + " ");
        table.SetCell(3, row, std::to_string(row) + ".50");
        table.SetCell(4, row, row % 3 == 0 ? "" : "1.000");
        for (int col = 5; col <= kFieldCount; ++col) {
            table.SetCell(col, row, row % 5 == 0 ? "" : std::to_string(col));
        }
    }
    // These replace cells filled by the loop above, so they have to come after it.
    table.SetCell(2, 3, kLongName);
    table.SetCell(2, 4, allBytes);
    // Two spaces as the code of the last record: they must come back as they are, neither trimmed
    // nor taken for a blank cell.
    table.SetCell(1, 3000, "  ");
    return table;
}

TEST_F(ArticleFileDisk, ExportThenImportGivesTheSameTable) {
    const ArticleTable original = VariedTable();
    const fs::path path = dir_ / "round.csv";
    ASSERT_EQ(ExportArticleFile(path.string(), original).end, FileEnd::Complete);
    // Starting from "old" cells shows that an empty field in the file really clears the cell.
    ArticleTable back = OldTable();
    ProgressLog progress;
    FileResult result = ImportArticleFile(path.string(), back, progress.Fn());
    EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::Complete));
    EXPECT_TRUE(progress.CountsUpFrom(0));
    EXPECT_EQ(progress.Position(), 3000);
    // Starts at 0 in both directions, so the captions and row numbers must match too. The ASSERT
    // ends the test at the first difference.
    for (int row = 0; row <= kRecordCount; ++row) {
        for (int col = 0; col < kColumnCount; ++col) {
            ASSERT_EQ(back.Cell(col, row), original.Cell(col, row)) << col << "," << row;
        }
    }
}

TEST_F(ArticleFileDisk, ImportOfWhatCannotBeOpenedChangesNothing) {
    // A missing file, a folder in place of a file, and a file in a folder that does not exist.
    for (const fs::path &path : {dir_ / "missing.txt", dir_, dir_ / "no" / "such.txt"}) {
        ArticleTable table = OldTable();
        ProgressLog progress;
        FileResult result = ImportArticleFile(path.string(), table, progress.Fn());
        EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::OpenFailure)) << path;
        EXPECT_EQ(result.row, 0);
        // The result carries the system's error number, and row 0 shows that no record was
        // reached.
        EXPECT_NE(result.error, 0);
        // Not even the opening call with 0 was made, so a caller that sets up its progress bar on
        // that call shows none for a file that cannot be opened.
        EXPECT_EQ(progress.Position(), -1);
        EXPECT_EQ(table.Cell(1, 1), "old");
    }
}

TEST_F(ArticleFileDisk, ImportReadsAFileInManyChunks) {
    // Longer than one read: lines of about 2 KiB.
    std::string text;
    // The padding letter changes from row to row, so pieces joined in the wrong order would show.
    // The text comes to more than 6,000,000 bytes, and lines are cut at arbitrary places between
    // reads.
    for (int row = 1; row <= kRecordCount; ++row) {
        text += std::string(2000, static_cast<char>('a' + row % 26)) + LineFor(row) + "\r\n";
    }
    const fs::path path = dir_ / "big.txt";
    std::ofstream(path, std::ios::binary) << text;
    ArticleTable table;
    ASSERT_EQ(ImportArticleFile(path.string(), table).end, FileEnd::Complete);
    // 3000 leaves 10 when divided by 26, so the last row is padded with the letter "k".
    EXPECT_EQ(table.Cell(1, 3000),
              std::string(2000, static_cast<char>('a' + 3000 % 26)) + "r3000c1");
    EXPECT_EQ(table.Cell(11, 2999), "r2999c11");
}

TEST_F(ArticleFileDisk, ExportIntoMissingFolderIsAnOpenFailure) {
    const fs::path path = dir_ / "no" / "such.txt";
    ProgressLog progress;
    // The export does not create the missing folder. It fails before the first progress call and
    // leaves nothing at the path.
    FileResult result = ExportArticleFile(path.string(), ArticleTable(), progress.Fn());
    EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::OpenFailure));
    EXPECT_EQ(progress.Position(), -1);
    EXPECT_FALSE(fs::exists(path));
}

// Lists the names directly inside `dir`, those starting with a dot included, which is how a
// leftover new file would show up.
std::vector<std::string> FolderEntries(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // The directory iterator promises no order, so the names are sorted to make them comparable
    // with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// A write that fails, on the way or with the last bytes, leaves the file that was
// there as it was and no other file beside it.
TEST_F(ArticleFileDisk, ASaveRemovesTheNewFilesThatEarlierSavesLeftBehind) {
    const fs::path path = dir_ / "prices.txt";
    // One save was killed before its rename; another is writing its new file now.
    std::ofstream(dir_ / ".prices.txt.717367") << "half a table";
    // This file differs from the one before only in its number and in the lock taken below; the
    // lock is what marks it as still in use.
    std::ofstream(dir_ / ".prices.txt.42") << "being written";
    // The descriptor must stay open across the export, since closing it would release the lock.
    const int writing = ::open((dir_ / ".prices.txt.42").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(writing, 0);
    // flock belongs to the open file, not to the process, so the export meets this lock even
    // though the same process holds it.
    ASSERT_EQ(::flock(writing, LOCK_EX), 0);
    // Files of other names are not the save's.
    std::ofstream(dir_ / ".other.txt.717367") << "x";
    // This name has the same beginning as a save's new file but ends in letters instead of a
    // number, and it has to survive.
    std::ofstream(dir_ / ".prices.txt.bak") << "x";
    ASSERT_EQ(ExportArticleFile(path.string(), ArticleTable()).end, FileEnd::Complete);
    ::close(writing);
    // Only the unlocked leftover ".prices.txt.717367" has gone. The list is in byte order: dots
    // sort before letters, and digits before letters.
    EXPECT_EQ(FolderEntries(dir_), (std::vector<std::string>{".other.txt.717367", ".prices.txt.42",
                                                             ".prices.txt.bak", "prices.txt"}));
}

TEST_F(ArticleFileDisk, FailedWriteLeavesThePreviousFileUntouched) {
    // Blank rows make 39000 bytes, over the limit of 10000, yet the failure shows only after the
    // last row has been reported. The varied table is larger and fails while rows are still being
    // written.
    struct {
        const char *name;
        ArticleTable table;
        bool failsOnTheWay;
    } cases[] = {{"empty table", ArticleTable(), false}, {"varied table", VariedTable(), true}};
    const fs::path path = dir_ / "prices.txt";
    const std::string previous = Lines(3000);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew on each pass, so the second case does not depend on what the first one
        // left.
        std::ofstream(path, std::ios::binary) << previous;
        ProgressLog progress;
        FileResult result;
        {
            // The inner block ends the limit's life right after the export. The next pass writes
            // `previous` again, which is far more than 10000 bytes.
            FileSizeLimit limit(10000);
            ASSERT_TRUE(limit.Ok());
            result = ExportArticleFile(path.string(), c.table, progress.Fn());
        }
        EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::WriteFailure));
        // EFBIG is the system's error for a write past the process's file size limit.
        EXPECT_EQ(result.error, EFBIG);
        EXPECT_TRUE(progress.CountsUpFrom(0));
        if (c.failsOnTheWay) {
            EXPECT_LT(result.row, kRecordCount);
            // When writing stops on the way, `row` is the row in hand, and the last one reported
            // is the row before it.
            EXPECT_EQ(progress.Position(), result.row - 1);
        } else {
            EXPECT_EQ(result.row, kRecordCount);
            EXPECT_EQ(progress.Position(), kRecordCount);
        }
        ExpectSameBytes(test::ReadFile(path), previous);
        // The unfinished new file has to be gone as well; a leftover would appear here as a second
        // name.
        EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"prices.txt"});
    }
}

TEST_F(ArticleFileDisk, ExportReplacesTheFileKeepingItsPermissions) {
    const fs::path path = dir_ / "prices.txt";
    std::ofstream(path, std::ios::binary) << std::string(100000, 'z');
    // A new file would commonly get 0644, so finding 0640 afterwards shows that the mode was
    // carried over from the old file.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ArticleTable table;
    table.SetCell(1, 1, "1");
    ASSERT_EQ(ExportArticleFile(path.string(), table).end, FileEnd::Complete);
    ExpectSameBytes(test::ReadFile(path), ExportArticleBytes(table));
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask removes the file type, which stat returns in the same field as the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"prices.txt"});

    // A new file gets the permissions the process gives new files.
    const mode_t mask = umask(027);
    const fs::path fresh = dir_ / "new.txt";
    FileResult result = ExportArticleFile(fresh.string(), table);
    umask(mask);
    ASSERT_EQ(result.end, FileEnd::Complete);
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Runs `check` in a child process that, when the tests run as root, has lost the
// power to override file permissions, as any user's program is; returns its exit
// status (-1 when it did not exit).
template <typename Check>
int AsPlainUser(Check check) {
    // The child works on a copy of this process's memory, so what `check` changes there is lost,
    // and so are GoogleTest failures. The exit status is the one thing that comes back, hence the
    // numbered results.
    const pid_t child = fork();
    if (child == 0) {
        if (geteuid() == 0) {
            // The pid 0 means the calling process. Version 3 of this interface uses two data
            // blocks of 32 capabilities each, so the array needs two elements.
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            if (syscall(SYS_capget, &header, data) != 0) {
                // 100 and 101 report that the preparation failed, well apart from the small
                // numbers that the checks return.
                _exit(100);
            }
            // access() judges root by its permitted set, so both lose them.
            const uint32_t dropped = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);
            // Both capabilities have numbers below 32, so their bits are in the first block.
            // Clearing just these two leaves root's other powers in place.
            data[0].effective &= ~dropped;
            data[0].permitted &= ~dropped;
            if (syscall(SYS_capset, &header, data) != 0) {
                _exit(101);
            }
        }
        // _exit ends the child on the spot. Returning from here would let it run on through the
        // rest of the test as a second copy and finally remove the shared temporary folder.
        _exit(check());
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal has no exit status. The -1 cannot be confused with a result, as
    // exit statuses run from 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(ArticleFileDisk, ExportRefusesAReadOnlyFileAndNamesAFolderThatTakesNoFile) {
    const fs::path readonly = dir_ / "mine.txt";
    std::ofstream(readonly, std::ios::binary) << "mine";
    // Replacing a file by a rename asks for rights on the folder, not on the file, so the system
    // alone would not protect this one. The export has to look at the file's own mode.
    ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
    const fs::path closed = dir_ / "closed";
    fs::create_directory(closed);
    std::ofstream(closed / "kept.txt", std::ios::binary) << "kept";
    // The file inside stays writable; the missing write permission on the folder is what prevents
    // a new file beside it.
    ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
    const ArticleTable table;

    // 0: as expected; 1..: which check failed.
    const int status = AsPlainUser([&] {
        // Here the file itself refuses, so `folder` must stay empty: it is filled when the folder
        // is the obstacle.
        const FileResult protectedFile = ExportArticleFile(readonly.string(), table);
        if (protectedFile.end != FileEnd::OpenFailure || protectedFile.error != EACCES ||
            !protectedFile.folder.empty()) {
            return 1;
        }
        // OutputProblem must give the same verdict beforehand that the export gives when it is
        // run, with the plain system text in this case.
        if (OutputProblem(readonly.string()) != std::strerror(EACCES)) {
            return 2;
        }
        // The file in the closed folder may be written, but the new file beside it
        // cannot be made: the folder is what refuses, and it is named.
        const FileResult inClosed = ExportArticleFile((closed / "kept.txt").string(), table);
        if (inClosed.end != FileEnd::OpenFailure || inClosed.error != EACCES ||
            inClosed.folder != closed.string()) {
            return 3;
        }
        if (OutputProblem((closed / "kept.txt").string()) !=
            "the folder " + closed.string() + " takes no new file: " + std::strerror(EACCES)) {
            return 4;
        }
        return 0;
    });
    // Makes the folder writable again, since without that an ordinary user could not delete
    // "kept.txt" and the temporary folder would stay behind.
    chmod(closed.c_str(), 0755);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(test::ReadFile(readonly) == "mine") << "the protected file is unchanged";
    EXPECT_TRUE(test::ReadFile(closed / "kept.txt") == "kept");
}

// In a folder such as /tmp (sticky bit) a file of another user cannot be replaced,
// whatever its mode: the check before any work says so, rather than the rename at
// the end of a read.
TEST_F(ArticleFileDisk, AFileOfAnotherUserInAStickyFolderIsRefusedBeforeAnyWork) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files to two users";
    }
    constexpr uid_t kOther = 65534;
    // mkdtemp creates the folder with mode 0700, which would stop the other user before reaching
    // "shared".
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const fs::path shared = dir_ / "shared";
    fs::create_directory(shared);
    // The sticky bit together with write permission for everybody: anyone may add files, but only
    // the owner of a file or of the folder, or root, may rename over one. The folder belongs to
    // root here, so the other user has no such right.
    ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
    const fs::path theirs = shared / "theirs.txt";
    const fs::path mine = shared / "mine.txt";
    std::ofstream(theirs, std::ios::binary) << "theirs";
    std::ofstream(mine, std::ios::binary) << "mine";
    // Anyone may write to this file by its mode, so a refusal can come only from the rule of the
    // sticky folder.
    ASSERT_EQ(chmod(theirs.c_str(), 0666), 0);
    ASSERT_EQ(chown(mine.c_str(), kOther, kOther), 0);
    const ArticleTable table;

    const pid_t child = fork();
    if (child == 0) {
        // The group has to change first: once the user id is given up, the process may no longer
        // set its group.
        if (setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0) {
            _exit(100);
        }
        // The message must name both causes, the file's owner and the folder, as the file's mode
        // alone would look writable.
        if (OutputProblem(theirs.string()) != "the file belongs to another user, and its folder " +
                                                  shared.string() +
                                                  " lets only the file's owner replace it") {
            _exit(1);
        }
        const FileResult refused = ExportArticleFile(theirs.string(), table);
        // EPERM, the error that a rename in such a folder gives, and not the EACCES of a missing
        // permission.
        if (refused.end != FileEnd::OpenFailure || refused.error != EPERM) {
            _exit(2);
        }
        // The counterpart: the user's own file in the same folder reports no problem and is
        // replaced, so the refusal does not hit each file in a sticky folder.
        if (!OutputProblem(mine.string()).empty() ||
            ExportArticleFile(mine.string(), table).end != FileEnd::Complete) {
            _exit(3);
        }
        // The child must end here, for the same reason as in AsPlainUser: it must not run the rest
        // of the test or the fixture's cleanup.
        _exit(0);
    }
    int status = 0;
    // `status` means something only if this child was waited for, so the test stops otherwise.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(test::ReadFile(theirs) == "theirs");
}

TEST_F(ArticleFileDisk, ExportThroughASymbolicLinkReplacesTheFileItNames) {
    fs::create_directory(dir_ / "real");
    const fs::path real = dir_ / "real" / "prices.txt";
    std::ofstream(real, std::ios::binary) << "old";
    // The link lies in another folder than its target, so a new file put beside the link instead
    // of beside the target could be told apart.
    const fs::path link = dir_ / "link.txt";
    fs::create_symlink(real, link);
    ArticleTable table;
    table.SetCell(2, 2, "linked");
    ASSERT_EQ(ExportArticleFile(link.string(), table).end, FileEnd::Complete);
    // A rename onto the link's own path would have put a regular file in its place and left the
    // target with the old content.
    EXPECT_TRUE(fs::is_symlink(link));
    ExpectSameBytes(test::ReadFile(real), ExportArticleBytes(table));
    EXPECT_EQ(FolderEntries(dir_ / "real"), std::vector<std::string>{"prices.txt"});
}

TEST_F(ArticleFileDisk, ExportOverWhatIsNoRegularFileIsAnOpenFailure) {
    ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
    // A folder, a FIFO and a device. Replacing one of them by a rename would put a regular file in
    // its place, and as root that could even succeed for the device.
    for (const fs::path &path : {dir_, dir_ / "fifo", fs::path("/dev/null")}) {
        SCOPED_TRACE(path.string());
        ProgressLog progress;
        FileResult result = ExportArticleFile(path.string(), VariedTable(), progress.Fn());
        EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::OpenFailure));
        // The refusal comes before the first progress call, so no row has been written.
        EXPECT_EQ(progress.Position(), -1);
    }
    // Looks at the types afterwards, since a replaced FIFO or device would still exist under its
    // name as a regular file.
    EXPECT_TRUE(fs::is_fifo(dir_ / "fifo"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"fifo"});
}

TEST_F(ArticleFileDisk, ExportBytesAreWhatTheFileHolds) {
    const ArticleTable table = VariedTable();
    const fs::path path = dir_ / "varied.txt";
    ASSERT_EQ(ExportArticleFile(path.string(), table).end, FileEnd::Complete);
    // Ties the two ways of writing together: tests that compare ExportArticleBytes in memory also
    // speak for the file on disk.
    ExpectSameBytes(test::ReadFile(path), ExportArticleBytes(table));
}

// Opening a FIFO for reading waits for a writer unless the import takes care; the
// import runs aside so that a wait shows as a failure instead of a hung test.
TEST_F(ArticleFileDisk, ImportOfAFifoOrADeviceIsAnOpenFailureWithoutWaiting) {
    const fs::path fifo = dir_ / "prices.txt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // /dev/null would read as an empty file and /dev/zero would never end, so the import has to
    // refuse by the kind of file and not by its content.
    for (const fs::path &path : {fifo, fs::path("/dev/null"), fs::path("/dev/zero")}) {
        SCOPED_TRACE(path.string());
        // The task copies the path and keeps its table and progress log to itself, handing the
        // values back in a tuple. The checks then run on the test's own thread, and nothing is
        // shared while the import runs.
        auto import = std::async(std::launch::async, [path] {
            ArticleTable table = OldTable();
            ProgressLog progress;
            FileResult result = ImportArticleFile(path.string(), table, progress.Fn());
            return std::make_tuple(result, progress.Position(), table.Cell(1, 1));
        });
        if (import.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // A future from std::async waits for its task when it is destroyed, so going on
            // without releasing the import would hang the test after all.
            ADD_FAILURE() << "the import waits on " << path;
            // Lets a waiting open of the FIFO through, so the test can end.
            int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            import.wait();
            close(writer);
            continue;
        }
        // get() may be called once, so the tuple is taken apart into the three values here.
        const auto [result, position, cell] = import.get();
        EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::OpenFailure));
        EXPECT_EQ(result.row, 0);
        EXPECT_NE(result.error, 0);
        EXPECT_EQ(position, -1);
        EXPECT_EQ(cell, "old");
    }
}

TEST_F(ArticleFileDisk, ImportDecidesTheEncodingFromAFileReadInManyChunks) {
    // Valid UTF-8 throughout, with the first byte above 0x7F far past the first read.
    std::string text = "\xEF\xBB\xBF";
    for (int row = 1; row <= kRecordCount; ++row) {
        text += std::string(100, 'a') + LineFor(row) + "\r\n";
    }
    text = WithLine(text, 2999, "1;Ёлка;;;;;;;;;;");
    const fs::path path = dir_ / "utf8.txt";
    // The three bytes of the mark are cut off, so the Cyrillic word alone has to show that the
    // file is UTF-8. The second half of the test writes the text with its mark.
    std::ofstream(path, std::ios::binary) << text.substr(3);  // without the mark
    ArticleTable table;
    ASSERT_EQ(ImportArticleFile(path.string(), table).end, FileEnd::Complete);
    // The word is stored in Windows-1251, so it was converted and not copied.
    EXPECT_EQ(table.Cell(2, 2999), ToCp1251("Ёлка"));
    EXPECT_EQ(table.Cell(1, 1), std::string(100, 'a') + "r1c1");

    // The same with a line of UTF-8 that Windows-1251 cannot hold.
    std::ofstream(path, std::ios::binary) << WithLine(text, 3000, "1;Ёлка ✓;;;;;;;;;;");
    ArticleTable other;
    const FileResult result = ImportArticleFile(path.string(), other);
    EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::FormatError));
    // The check mark has no place in Windows-1251, so reading stops at its row, the last one. The
    // checks below show that the rows before it were still loaded and converted.
    EXPECT_EQ(result.row, 3000);
    EXPECT_EQ(FormatFaultText(result.fault), FormatFaultText(FormatFault::NotWindows1251));
    EXPECT_EQ(other.Cell(2, 2999), ToCp1251("Ёлка"));
    EXPECT_EQ(other.Cell(1, 1), std::string(100, 'a') + "r1c1");
}

}  // namespace
}  // namespace vedla
