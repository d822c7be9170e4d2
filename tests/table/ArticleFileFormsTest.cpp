// The spreadsheet forms of the article file: each loads to the table that the
// program's own file of the same rows gives; what cannot be used is named.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "tests/support/TestCases.h"

namespace vedla {
namespace {

using test::CaseName;

// Rows whose cells a spreadsheet has to quote in one form or another: commas in
// prices and names, quotes inside a name and at its start, Cyrillic text.
ArticleTable SheetTable() {
    // Values differ from row to row and from column to column, so a lost row or a shifted field
    // gives a mismatch instead of passing by chance.
    ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    for (int row = 1; row <= kRecordCount; ++row) {
        table.SetCell(Column::Code, row, std::to_string(row));
        std::string name = ToCp1251("Сок «Ведла» ") + std::to_string(row);
        // Row 1 becomes `"Ромашка" чай, 1`: the name starts with a quote character and holds a
        // comma. Row 2 becomes `Гвоздь 5" 2`, with a quote in the middle. Rows 3 and 4 keep the
        // plain name, which needs no quoting with either separator.
        if (row % 4 == 1) {
            name = ToCp1251("\"Ромашка\" чай, ") + std::to_string(row);
        } else if (row % 4 == 2) {
            name = ToCp1251("Гвоздь 5\" ") + std::to_string(row);
        }
        table.SetCell(Column::Name, row, name);
        // Even rows hold a decimal comma, which must be quoted when the comma is the separator and
        // may stand bare in a semicolon file. Odd rows use a point, such as "3.00".
        table.SetCell(Column::Price, row, row % 2 == 0 ? "3,50" : std::to_string(row) + ".00");
        table.SetCell(Column::Quantity, row, row % 3 == 0 ? "" : "1.000");
        // Each of these cells holds its own column number, so a field read into the neighbouring
        // column is noticed. Every fifth row leaves them blank.
        for (int col = ColumnIndex(Column::Department); col <= kFieldCount; ++col) {
            table.SetCell(col, row, row % 5 == 0 ? "" : std::to_string(col));
        }
    }
    // A row that is blank all through, and a first cell that starts with a quote.
    for (int col = 1; col <= kFieldCount; ++col) {
        // Row 7 still goes out with its separators, so it is a record of blank fields and not an
        // empty line, which an import would treat as the end of the data or as a fault.
        table.SetCell(col, 7, "");
    }
    // The quotes here are part of the code itself. Field writes the cell as `"""2"""`: an opening
    // quote, each inner quote doubled, then a closing quote.
    table.SetCell(Column::Code, 2, "\"2\"");
    return table;
}

// How a spreadsheet writes the table.
struct SheetForm {
    // This separator is also what the import is expected to report in its result, so a form using
    // ownLines has to leave it at the semicolon.
    char separator = ';';
    bool trailing = false;  // a separator after the eleventh field too
    bool quoteAll = false;  // every field quoted; otherwise only those that need it
    bool utf8 = false;
    bool bom = false;
    // SheetBytes copies this text as it is, so it must already be in the encoding that `utf8`
    // states and already carry any quotes it needs.
    std::string header;  // the first line, without its line end; none if empty
    std::string lineEnd = "\r\n";
    // When set, the rows come from ExportArticleBytes, and `separator`, `trailing`, `quoteAll`,
    // `utf8` and `lineEnd` no longer affect them. `lineEnd` still ends the header line.
    bool ownLines = false;  // the rows as the program writes them, after the header
};

// Returns one cell as the spreadsheet would write it. With a semicolon separator "3,50" stays
// bare; with a comma it becomes `"3,50"`. `Гвоздь 5" 2` is quoted with either one, as `"Гвоздь 5""
// 2"`.
std::string Field(const std::string &cp1251, const SheetForm &form) {
    const std::string text = form.utf8 ? ToUtf8(cp1251) : cp1251;
    // A line break does not lead to quoting here, so the cells passed in must hold none, as is the
    // case for SheetTable.
    if (!form.quoteAll && text.find(form.separator) == std::string::npos &&
        text.find('"') == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + "\"";
}

// The order matters: a byte order mark counts as one only at the very start, so it goes before the
// header line, and the header goes before row 1.
std::string SheetBytes(const ArticleTable &table, const SheetForm &form) {
    std::string bytes = form.bom ? "\xEF\xBB\xBF" : "";
    if (!form.header.empty()) {
        bytes += form.header + form.lineEnd;
    }
    if (form.ownLines) {
        return bytes + ExportArticleBytes(table);
    }
    for (int row = 1; row <= kRecordCount; ++row) {
        for (int col = 1; col <= kFieldCount; ++col) {
            // Separators stand between fields, which gives ten in a line of eleven fields. The
            // eleventh, which the program's own form has, is added after the loop if `trailing`
            // asks for it.
            if (col > 1) {
                bytes += form.separator;
            }
            bytes += Field(table.Cell(col, row), form);
        }
        if (form.trailing) {
            bytes += form.separator;
        }
        bytes += form.lineEnd;
    }
    return bytes;
}

// The captions of row 0 as a header line.
std::string CaptionLine(char separator, bool utf8) {
    // Starts at column 1 because column 0 holds the row numbers, which are not part of the file.
    // The captions are stored in Windows-1251 and need converting only for a UTF-8 file.
    std::string line;
    for (int col = 1; col <= kFieldCount; ++col) {
        if (col > 1) {
            line += separator;
        }
        const std::string &caption = ArticleTable::Headers()[static_cast<std::size_t>(col)];
        line += utf8 ? ToUtf8(caption) : caption;
    }
    return line;
}

// Row 0, the captions, as the program writes a line, without its line end.
std::string RowZeroLine() {
    // ArticleFileLine ends its line with CR LF. Those two bytes are cut because SheetBytes adds
    // the form's line end after the header; left in, they would put an empty line before row 1.
    // The separator after the eleventh caption stays.
    std::string line = ArticleFileLine(SheetTable(), 0);
    line.resize(line.size() - 2);
    return line;
}

// `header` is the expected outcome, kept apart from the text in `form.header`: it says that the
// import must recognise the first line as captions and skip it.
struct FormCase {
    std::string name;
    SheetForm form;
    bool header = false;
};

// GoogleTest finds this overload by the argument's namespace and uses it to describe the
// parameter, so a failure shows the case's name.
void PrintTo(const FormCase &c, std::ostream *out) {
    *out << c.name;
}

// Row 0 and column 0 are compared too, so an import that touched the captions or the row numbers
// fails here. ASSERT_EQ leaves this function at the first difference, which avoids thousands of
// messages, but the calling test goes on. The conversion to UTF-8 makes Cyrillic readable in the
// message.
void ExpectSameRows(const ArticleTable &actual, const ArticleTable &expected) {
    for (int row = 0; row <= kRecordCount; ++row) {
        for (int col = 0; col < kColumnCount; ++col) {
            ASSERT_EQ(ToUtf8(actual.Cell(col, row)), ToUtf8(expected.Cell(col, row)))
                << "cell " << col << "," << row;
        }
    }
}

// What the program's own file of the table reads back as.
const ArticleTable &OwnFormTable() {
    // Built on the first call and shared by the later ones, since exporting and importing 3000
    // rows for each case would be repeated work. The check inside is an EXPECT because ASSERT
    // macros cannot be used in a function that returns a value.
    static const ArticleTable table = [] {
        ArticleTable read;
        read.WriteHeadersAndRowNumbers();
        EXPECT_EQ(ImportArticleBytes(ExportArticleBytes(SheetTable()), read).end,
                  FileEnd::Complete);
        return read;
    }();
    return table;
}

// Each case runs through both tests below, once as a whole buffer and once byte by byte, and both
// compare with the same table from OwnFormTable.
class ArticleFileForms : public testing::TestWithParam<FormCase> {};

TEST_P(ArticleFileForms, LoadsTheTableOfTheOwnForm) {
    const FormCase &c = GetParam();
    const std::string bytes = SheetBytes(SheetTable(), c.form);
    ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    const FileResult result = ImportArticleBytes(bytes, table);
    EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::Complete))
        << FileProblemText("f.txt", result);
    EXPECT_EQ(result.row, kRecordCount);
    EXPECT_EQ(result.headerSkipped, c.header);
    EXPECT_EQ(result.line, kRecordCount + (c.header ? 1 : 0));
    EXPECT_EQ(result.separator, c.form.separator);
    ExpectSameRows(table, OwnFormTable());
}

// Bytes that arrive one at a time read the same, the form decided on the way.
TEST_P(ArticleFileForms, LoadsTheSameByteByByte) {
    const FormCase &c = GetParam();
    const std::string bytes = SheetBytes(SheetTable(), c.form);
    // The encoding must be known before the reader is built, so the bytes are passed through
    // twice: first to the scan, then to the reader. A false from Feed means that no further bytes
    // are wanted.
    FileEncodingScan scan;
    for (char byte : bytes) {
        if (!scan.Feed(std::string_view(&byte, 1))) {
            break;
        }
    }
    ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    // Declared before the reader, whose callback holds a reference to it.
    std::vector<int> rows;
    ArticleFileReader reader(
        table, [&rows](int row) { rows.push_back(row); }, scan.Result());
    for (char byte : bytes) {
        if (!reader.Feed(std::string_view(&byte, 1))) {
            break;
        }
    }
    // The reader cannot tell from Feed that the input is over; Finish says so and yields the
    // result, also after Feed has returned false.
    const FileResult result = reader.Finish();
    EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::Complete))
        << FileProblemText("f.txt", result);
    EXPECT_EQ(result.headerSkipped, c.header);
    // An ASSERT, because front() and back() on an empty vector are undefined. The reader reports
    // rows from 1 to 3000 and has no opening call with 0.
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRecordCount));
    EXPECT_EQ(rows.front(), 1);
    EXPECT_EQ(rows.back(), kRecordCount);
    ExpectSameRows(table, OwnFormTable());
}

// The arguments follow the order of SheetForm's fields, and four of them are adjacent bools that
// the compiler cannot tell apart. Form(';', false, true, false, false) means no last separator,
// every field quoted, Windows-1251 and no mark. `ownLines` keeps its default of false.
SheetForm Form(char separator, bool trailing, bool quoteAll, bool utf8, bool bom,
               std::string header = {}, std::string lineEnd = "\r\n") {
    return {separator, trailing, quoteAll, utf8, bom, std::move(header), std::move(lineEnd)};
}

SheetForm OwnLinesAfter(std::string header) {
    SheetForm form;
    form.header = std::move(header);
    form.ownLines = true;
    return form;
}

// Each entry gives a name, a form and, where the first line is a header, true. The headers vary in
// what identifies them: the program's captions, English column names, two quoted captions in
// capitals above eleven columns, unrelated words followed by a row that starts with the number 1,
// and row 0 in the own form with its last separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, ArticleFileForms,
    testing::Values(
        FormCase{"SemicolonsWithoutTheLastOne", Form(';', false, false, false, false)},
        FormCase{"SemicolonsEveryFieldQuoted", Form(';', false, true, false, false)},
        FormCase{"SemicolonsQuotedWithTheLastOne", Form(';', true, true, false, false)},
        FormCase{"CommasQuotingPricesWithCommas", Form(',', false, false, false, false)},
        FormCase{"CommasEveryFieldQuoted", Form(',', false, true, false, false)},
        FormCase{"CommasLfLineEnds", Form(',', false, false, false, false, {}, "\n")},
        FormCase{"Utf8WithByteOrderMark", Form(';', false, false, true, true)},
        FormCase{"Utf8WithoutByteOrderMarkCommas", Form(',', false, true, true, false)},
        FormCase{"CyrillicHeader", Form(';', false, false, false, false, CaptionLine(';', false)),
                 true},
        FormCase{"CyrillicHeaderUtf8WithByteOrderMark",
                 Form(';', false, false, true, true, CaptionLine(';', true)), true},
        FormCase{"EnglishHeaderCommas",
                 Form(',', false, false, false, false,
                      "code,name,price,quantity,department,group,tax,type,*,aux1,aux2"),
                 true},
        FormCase{"HeaderInCapitalsQuoted",
                 Form(';', false, true, true, false, ToUtf8(ToCp1251("\"КОД\";\"НАЗВАНИЕ\""))),
                 true},
        FormCase{"HeaderOfOtherNamesBeforeANumber",
                 Form(';', false, false, false, false,
                      "Article;Description;Cost;Qty;Dept;Grp;VAT;Kind;X;A1;A2"),
                 true},
        FormCase{"HeaderAsTheOwnFormWritesRowZero", OwnLinesAfter(RowZeroLine()), true}),
    CaseName<FormCase>);

// `original` exported and imported again: every row back, no line taken for a header.
void ExpectOwnFileReadsBackAsItself(const ArticleTable &original) {
    // The table starts with captions and row numbers only, so its data must come from the import.
    // `original` needs the same captions and numbers, because ExpectSameRows compares row 0 and
    // column 0 as well.
    ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    const FileResult result = ImportArticleBytes(ExportArticleBytes(original), table);
    EXPECT_EQ(FileEndText(result.end), FileEndText(FileEnd::Complete));
    EXPECT_FALSE(result.headerSkipped);
    ExpectSameRows(table, original);
}

// The program's own file whose first row starts with a quote and holds commas loads
// with every byte as before: its quotes are characters, its commas too.
TEST(ArticleFileOwnForm, QuotesAndCommasOfTheOwnFormStayCharacters) {
    // Read as spreadsheet quoting, `"1"` would load as `1` and the name `"a""b" , c` would lose
    // its outer quotes. The lone quote in the price of row 3000 would open a field that never
    // closes.
    ArticleTable original = SheetTable();
    original.SetCell(Column::Code, 1, "\"1\"");
    original.SetCell(Column::Name, 1, "\"a\"\"b\" , c");
    original.SetCell(Column::Price, 3000, "\"");
    ExpectOwnFileReadsBackAsItself(original);
}

// A row 1 whose code and name read as column names is an article row in the program's
// own file: only the whole captions' row is taken for a header there.
TEST(ArticleFileOwnForm, RowOneNamedLikeColumnsStaysARow) {
    // In a spreadsheet form a first line that reads "code", "name" is skipped as a header. Here
    // that would drop article 1 and move each later row up by one.
    ArticleTable original = SheetTable();
    original.SetCell(Column::Code, 1, "code");
    original.SetCell(Column::Name, 1, "Name");
    ExpectOwnFileReadsBackAsItself(original);
}

// A `fault` of None stands for a file that ends too early; the test then expects EarlyEnd and does
// not look at `field`.
struct RefusedCase {
    std::string name;
    std::string bytes;
    int row;
    // Counted from 1. For too few fields it is the first one missing: a line with ten fields gives
    // 11, and "10;x" gives 3.
    int field;
    FormatFault fault;
    std::string problem;  // FileProblemText for "f.txt"
};

void PrintTo(const RefusedCase &c, std::ostream *out) {
    *out << c.name;
}

// `lines` spreadsheet lines "r;name r;...", each of eleven fields without a last ";".
std::string SheetLines(int first, int last, char separator = ';') {
    // SheetLines(1, 1) gives "1;f2;f3;...;f11" and a line end. The first field is the row number,
    // which lets the test check that the rows before the fault were loaded. If `first` is greater
    // than `last` the text is empty.
    std::string text;
    for (int row = first; row <= last; ++row) {
        text += std::to_string(row);
        for (int col = 2; col <= kFieldCount; ++col) {
            // The std::string around "f" is needed: a char added to a string literal would move
            // the pointer instead of joining text.
            text += separator + std::string("f") + std::to_string(col);
        }
        text += "\r\n";
    }
    return text;
}

class ArticleFileRefused : public testing::TestWithParam<RefusedCase> {};

// The expected end follows from the fault, so a case does not state it. `field` and `fault` are
// compared only for a format error, since an early end has neither.
TEST_P(ArticleFileRefused, NamesWhatIsWrong) {
    const RefusedCase &c = GetParam();
    ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    const FileResult result = ImportArticleBytes(c.bytes, table);
    EXPECT_EQ(FileEndText(result.end),
              FileEndText(c.fault == FormatFault::None ? FileEnd::EarlyEnd : FileEnd::FormatError));
    EXPECT_EQ(result.row, c.row);
    if (c.fault != FormatFault::None) {
        EXPECT_EQ(result.field, c.field);
        EXPECT_EQ(FormatFaultText(result.fault), FormatFaultText(c.fault));
    }
    EXPECT_EQ(FileProblemText("f.txt", result), c.problem);
    // The rows before the one in hand were read.
    EXPECT_EQ(table.Cell(Column::Code, c.row - 1), c.row > 1 ? std::to_string(c.row - 1) : "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArticleFileRefused,
    testing::Values(
        RefusedCase{"TenFieldsInASemicolonFile",
                    SheetLines(1, 2) + "3;a;b;c;d;e;f;g;h;i\r\n" + SheetLines(4, 3000), 3, 11,
                    FormatFault::FewFields,
                    "f.txt: line 3 has 10 fields; an article line has 11, separated by \";\""},
        RefusedCase{"TenFieldsInACommaFile",
                    SheetLines(1, 4, ',') + "5,a,b,c,d,e,f,g,h,i\r\n" + SheetLines(6, 3000, ','), 5,
                    11, FormatFault::FewFields,
                    "f.txt: line 5 has 10 fields; an article line has 11, separated by \",\""},
        // A decimal comma left unquoted shifts the columns: refused, not loaded.
        RefusedCase{"UnquotedDecimalCommasInACommaFile",
                    SheetLines(1, 2, ',') + "3,ТОВАР 1,1,50,1,000,1,1,1,1,,0,0\r\n" +
                        SheetLines(4, 3000, ','),
                    3, 11, FormatFault::ManyFields,
                    "f.txt: line 3 has more than 11 fields, separated by \",\"; a decimal comma "
                    "must stand in quotes (\"1,50\") or be written as a point"},
        RefusedCase{"TwelfthFieldInTheLastLineOfACommaFile",
                    SheetLines(1, 2999, ',') + "3000,a,b,c,d,e,f,g,h,i,j,k\r\n", 3000, 11,
                    FormatFault::ManyFields,
                    "f.txt: line 3000 has more than 11 fields, separated by \",\"; a decimal "
                    "comma must stand in quotes (\"1,50\") or be written as a point"},
        RefusedCase{"EmptyLineBeforeDataInACommaFile",
                    SheetLines(1, 9, ',') + "\r\n" + SheetLines(10, 3000, ','), 10, 1,
                    FormatFault::EmptyLine,
                    "f.txt: line 10 is empty, but line 11 after it holds data; an article file "
                    "has no empty lines between its records"},
        RefusedCase{"QuoteUnclosedAtTheEnd",
                    SheetLines(1, 2999) + "3000;\"name;b;c;d;e;f;g;h;i;j\r\n", 3000, 2,
                    FormatFault::UnclosedQuote,
                    "f.txt: line 3000, field 2: a quoted field has no closing quote"},
        RefusedCase{"QuoteUnclosedOverManyLines",
                    SheetLines(1, 4) + "5;x;\"3.50;d;e;f;g;h;i;j;k\r\n" + SheetLines(6, 3000), 5, 3,
                    FormatFault::UnclosedQuote,
                    "f.txt: line 5, field 3: a quoted field has no closing quote"},
        RefusedCase{
            "TextAfterTheClosingQuote",
            SheetLines(1, 5) + "6;\"Ромашка\" чай;c;d;e;f;g;h;i;j;k\r\n" + SheetLines(7, 3000), 6,
            2, FormatFault::TextAfterQuote,
            "f.txt: line 6, field 2: text follows the closing quote of a quoted field"},
        RefusedCase{"SemicolonInsideQuotes",
                    SheetLines(1, 1) + "2;\"a;b\";c;d;e;f;g;h;i;j;k\r\n" + SheetLines(3, 3000), 2,
                    2, FormatFault::RefusedText,
                    "f.txt: line 2, field 2 holds a \";\" or a line break, which an article "
                    "field cannot hold"},
        RefusedCase{
            "SemicolonInACommaFile",
            SheetLines(1, 1, ',') + "2,a;b,c,d,e,f,g,h,i,j,k\r\n" + SheetLines(3, 3000, ','), 2, 2,
            FormatFault::RefusedText,
            "f.txt: line 2, field 2 holds a \";\" or a line break, which an article "
            "field cannot hold"},
        RefusedCase{"LineBreakInsideQuotesAfterAHeader",
                    "code;name;price;q;d;g;t;k;x;a;b\r\n" + SheetLines(1, 2) +
                        "3;\"two\r\nlines\";c;d;e;f;g;h;i;j;k\r\n" + SheetLines(4, 3000),
                    3, 2, FormatFault::RefusedText,
                    "f.txt: line 4, field 2 holds a \";\" or a line break, which an article "
                    "field cannot hold"},
        RefusedCase{"FewFieldsCountLinesAfterTheHeader",
                    "Код;Название\r\n" + SheetLines(1, 9) + "10;x\r\n" + SheetLines(11, 3000), 10,
                    3, FormatFault::FewFields,
                    "f.txt: line 11 has 2 fields; an article line has 11, separated by \";\""},
        RefusedCase{"HeaderAnd2999Rows",
                    "code,name,price,q,d,g,t,k,x,a,b\n" + SheetLines(1, 2999, ','), 3000, 0,
                    FormatFault::None,
                    "f.txt: line 3001 is missing or empty; an article file has 3000 lines "
                    "after its header line"}),
    CaseName<RefusedCase>);

}  // namespace
}  // namespace vedla
