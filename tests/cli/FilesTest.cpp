// vedlactl without the line: diff of two article files, the input file errors, the
// usage errors and the help, run as a program.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "tests/cli/CliProcess.h"

namespace vedla::test {
namespace {

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// The fixture's table holds a valid record in each of its kRecordCount rows, so that a test
// changes just the cells it is about. Row 17 reads "17;ITEM 17;1.00;0.000;1;1;1;1;0;1;1;" in a
// diff.
class VedlactlFilesTest : public ::testing::Test {
  protected:
    VedlactlFilesTest() {
        for (int row = 1; row <= kRecordCount; ++row) {
            table_.SetCell(Column::Code, row, std::to_string(row));
            table_.SetCell(Column::Name, row, "ITEM " + std::to_string(row));
            table_.SetCell(Column::Price, row, "1.00");
            table_.SetCell(Column::Quantity, row, "0.000");
            // The loop also sets the unnamed field to "1". The records that diff prints show 0 in
            // that ninth place, since they are shown as the register would hold them.
            for (int col = ColumnIndex(Column::Department); col <= kFieldCount; ++col) {
                table_.SetCell(col, row, "1");
            }
        }
    }
    std::string Save(const std::string &name, const ArticleTable &table) {
        const std::string path = dir_.Path(name);
        // EXPECT and not ASSERT: a googletest ASSERT returns without a value, which a function
        // returning a string does not allow.
        EXPECT_EQ(ExportArticleFile(path, table).end, FileEnd::Complete);
        return path;
    }

    ArticleTable table_;
    TempDir dir_;
};

// Each changed cell differs in the file's bytes but not in the record the register would hold, so
// status 0 here means that diff compares records and not text.
TEST_F(VedlactlFilesTest, DiffOfFilesTheRegisterWouldHoldAlikeFindsNothing) {
    ArticleTable other = table_;
    other.SetCell(Column::Code, 5, "0005");                           // the code as a number
    other.SetCell(Column::Name, 6, "item 6");                         // small letters
    other.SetCell(Column::Price, 7, "1");                             // the price's form
    other.SetCell(Column::Quantity, 8, "");                           // an empty quantity
    other.SetCell(Column::Unnamed, 9, "7");                           // the unnamed field
    other.SetCell(Column::Name, 10, "ITEM 10 AND A NAME BEYOND 22");  // cut after 22 characters
    // Exactly 22 characters, the length at which the longer name in `other` is cut; both rows thus
    // come to the same name.
    table_.SetCell(Column::Name, 10, "ITEM 10 AND A NAME BEY");
    const std::string a = Save("a.txt", table_);
    const std::string b = Save("b.txt", other);
    const CliResult result = RunCli({"diff", a, b});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "no record differs\n");  // on the stream of the results
    EXPECT_EQ(result.err, "");
}

// The rows are changed in the order 17, 3000, 250, and the report comes in record order. Differing
// records go to stdout, the count of them to stderr, and status 1 tells "they differ" from the 2
// of an error.
TEST_F(VedlactlFilesTest, DiffPrintsOneLinePerDifferingRecord) {
    const std::string a = Save("a.txt", table_);
    ArticleTable other = table_;
    other.SetCell(Column::Price, 17, "2.5");
    other.SetCell(Column::Department, 3000, "4");
    // A row that gives no record still counts as a difference; the report puts the reason in
    // brackets where the record would stand.
    other.SetCell(Column::Price, 250, "one");  // no number
    const std::string b = Save("b.txt", other);
    const CliResult result = RunCli({"diff", a, b});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out,
              "record 17: A holds \"17;ITEM 17;1.00;0.000;1;1;1;1;0;1;1;\", B holds "
              "\"17;ITEM 17;2.50;0.000;1;1;1;1;0;1;1;\"\n"
              "record 250: A holds \"250;ITEM 250;1.00;0.000;1;1;1;1;0;1;1;\", B holds "
              "(row 250: price \"one\" is not a number)\n"
              "record 3000: A holds \"3000;ITEM 3000;1.00;0.000;1;1;1;1;0;1;1;\", B holds "
              "\"3000;ITEM 3000;1.00;0.000;4;1;1;1;0;1;1;\"\n");
    EXPECT_EQ(result.err, "3 records differ.\n");
}

TEST_F(VedlactlFilesTest, AnInputFileThatIsNotAnArticleFileGivesStatus2) {
    const std::string good = Save("good.txt", table_);
    const std::string missing = dir_.Path("missing.txt");
    const std::string shortFile = dir_.Path("short.txt");
    // A field counts once its ";" is there: "2;B;1.00" has two of them, so the message says 2
    // fields although three values can be seen.
    WriteFile(shortFile, "1;A;1.00;0.000;1;1;1;1;0;1;1;\r\n2;B;1.00\r\n");
    const std::string fewLines = dir_.Path("few.txt");
    WriteFile(fewLines, "1;A;1.00;0.000;1;1;1;1;0;1;1;\r\n");

    CliResult result = RunCli({"diff", good, missing});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "vedlactl: " + missing + ": cannot open: No such file or directory\n");

    // The bad file comes first this time, so that both places of diff's arguments are covered.
    result = RunCli({"diff", shortFile, good});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "vedlactl: " + shortFile +
                              ": line 2 has 2 fields; an article line has 11, each followed "
                              "by \";\"\n");

    // With -y there is no question to refuse for want of a terminal, so the file's own error is
    // what ends the run.
    result = RunCli({"-y", "write", fewLines});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "vedlactl: " + fewLines +
                              ": line 2 is missing or empty; an article file has 3000 lines\n");
}

// One input that diff must refuse, with the text it must give for it.
struct InputCase {
    const char *name;
    // A std::string and not a C string, because one case has a NUL byte inside, at which a C
    // string would end.
    std::string bytes;  // the file's bytes; empty: `path` names no file of the test's
    // "@fifo" has the test make a named pipe; any other text, such as /dev/null, is passed on as
    // the path itself.
    const char *path;   // "@" for the test's file
    // What stands between the path's ": " and the line break; the test compares the whole of
    // stderr, so nothing else may be printed.
    const char *problem;
};

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class VedlactlInputTest : public VedlactlFilesTest,
                          public ::testing::WithParamInterface<InputCase> {};

TEST_P(VedlactlInputTest, AFileThatCannotBeReadSaysWhatIsWrongWithIt) {
    const std::string good = Save("good.txt", table_);
    std::string path = GetParam().path;
    if (path == "@") {
        path = dir_.Path("input.txt");
        WriteFile(path, GetParam().bytes);
    } else if (path == "@fifo") {
        path = dir_.Path("fifo");
        // Nobody ever writes to this pipe. An ordinary blocking open for reading would wait for a
        // writer, so the case also shows that diff refuses the pipe instead of hanging on it.
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    }
    const CliResult result = RunCli({"diff", good, path});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "vedlactl: " + path + ": " + GetParam().problem + "\n");
}

// Repeats `line` as it stands, its line break included; a count of 0 gives an empty text.
std::string Lines(int count, const std::string &line) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

// A complete line of eleven fields, each closed by ";". The cases repeat it for many rows with the
// same code, as they are about the file's layout and not about codes.
const std::string kLine = "1;A;1.00;0.000;1;1;1;1;0;1;1;\r\n";

INSTANTIATE_TEST_SUITE_P(
    Inputs, VedlactlInputTest,
    ::testing::Values(
        InputCase{"ADeviceIsNotARegularFile", "", "/dev/null", "cannot open: not a regular file"},
        InputCase{"AFifoIsNotARegularFile", "", "@fifo", "cannot open: not a regular file"},
        InputCase{"AVeryLongLineIsTooLong", std::string(1000000, 'x') + "\r\n", "@",
                  "line 1 is too long (over 65536 bytes); not an article file"},
        InputCase{"ACharacterWindows1251LacksIsNamedWithItsField",
                  Lines(4, kLine) +
                      "5;\xD0\x9C\xD0\xB8\xD1\x80 \xF0\x9F\x98\x80;1.00;0.000;1;1;1;1;0;"
                      "1;1;\r\n",
                  "@",
                  "line 5, field 2 holds a character that Windows-1251 lacks, or is not valid "
                  "UTF-8"},
        // A table that loads is the whole file: nothing before or after its rows is
        // dropped without a word.
        InputCase{"DataAfterTheLastRecordIsRefused", Lines(3002, kLine), "@",
                  "line 3001 holds data after the last record, which is not read; an article "
                  "file has 3000 lines"},
        InputCase{"AnEmptyLineBeforeMoreRowsIsRefused",
                  Lines(100, kLine) + "\r\n" + Lines(2900, kLine), "@",
                  "line 101 is empty, but line 102 after it holds data; an article file has no "
                  "empty lines between its records"},
        InputCase{"ANulByteIsNamedWithItsField",
                  Lines(2, kLine) + "3;A;1.0" + std::string(1, '\0') + ";0.000;\r\n", "@",
                  "line 3, field 3 holds a NUL byte"}),
    [](const ::testing::TestParamInfo<InputCase> &test) { return std::string(test.param.name); });

// These runs give no port and end with status 2, not with the 3 of a port that cannot be opened.
TEST(VedlactlUsageTest, UsageErrorsGiveStatus2WithTheReason) {
    CliResult result = RunCli({"read", "--records", "5-1"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "vedlactl: bad record list \"5-1\" in --records: the range \"5-1\" is reversed\n"
              "Try 'vedlactl --help' for more information.\n");
    // The test makes no f.txt; the complaint must be about the record list all the same.
    result = RunCli({"verify", "f.txt", "--records", "1,3001"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, "record 3001 is outside 1..3000")) << result.err;
    result = RunCli({"read", "--records", ""});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, "the list is empty")) << result.err;
    result = RunCli({"read", "--records", "1-x"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, "\"1-x\" is not a record number or a range A-B"))
        << result.err;
    // The folder does not exist, so the trace file cannot be created, and the run ends there
    // instead of probing without a trace.
    result = RunCli({"--trace", "/nonexistent/folder/line.txt", "probe"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "vedlactl: /nonexistent/folder/line.txt: cannot open the trace file: No such file "
              "or directory\n");
    result = RunCli({});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, "no command given")) << result.err;
}

// Help and version are results: they go to stdout with status 0, unlike the hint that a usage
// error puts on stderr.
TEST(VedlactlUsageTest, HelpNamesEveryCommandAndExitStatus) {
    const CliResult result = RunCli({"--help"});
    EXPECT_EQ(result.status, 0);
    for (const char *part :
         {"Usage: vedlactl [OPTIONS] COMMAND [ARGS]", "-p, --port PORT", "-s, --speed N",
          "-n, --station N", "--trace FILE", "-q, --quiet", "-y, --yes", "--pause MS", "probe",
          "scan [--speeds LIST] [--stations A-B]", "read [-o FILE] [--records LIST] [--base FILE]",
          "write FILE [--records LIST] [--only-changed [BASE]] [--verify] [--backup FILE]",
          "clear [--backup FILE]", "verify FILE [--records LIST]", "diff A B", "130"}) {
        // EXPECT lets the loop go on, so one run of the test names all the parts that are gone.
        EXPECT_TRUE(Contains(result.out, part)) << part;
    }
    const CliResult version = RunCli({"--version"});
    EXPECT_EQ(version.status, 0);
    // rfind with position 0 looks at the start of the text alone, which makes it a test for
    // "begins with".
    EXPECT_EQ(version.out.rfind("vedlactl ", 0), 0u) << version.out;
}

}  // namespace
}  // namespace vedla::test
