// The loader of table files: tells a whole table from a price list by the header row,
// and takes each cell as the column it lands in wants it.
#include "table/TableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orcus/csv_parser.hpp>

#include "table/ArticleFileBytes.h"
#include "table/Cp1251.h"
#include "table/Headings.h"
#include "table/RecordText.h"

namespace vedla {

namespace {

constexpr std::string_view kZipMagic{"PK\x03\x04", 4};
constexpr std::string_view kCompoundMagic{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};

// The largest file read whole: a spreadsheet, or a text file that is a price list.
using article_file::kMaxLoadBytes;
using article_file::OpenProblem;
using article_file::ReadFileBytes;

// How much of a text file decides whether it is a price list: its first two lines.
constexpr std::size_t kTextHead = 2 * kMaxLineBytes + 16;

std::string_view Trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Shortest decimal text of a number that reads back as the same value: 1250, 12.5.
std::string ShortNumber(double value) {
    if (std::fabs(value) < 1e15 && value == std::floor(value)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return buffer[0] == '-' && std::string_view(buffer) == "-0" ? "0" : buffer;
    }
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (error != std::errc()) {
        return "0";
    }
    return std::string(buffer, end);
}

std::string Fixed(double value, int decimals) {
    char buffer[64];
    // Rounds half away from zero at the decimals, as the register's format does; the
    // small nudge takes 2.675 (stored as 2.67499...) to 2.68 as it was typed.
    const double scale = decimals == 2 ? 100.0 : 1000.0;
    double rounded = std::round(value * scale * (1 + 1e-12)) / scale;
    if (rounded == 0) {
        rounded = 0;  // no "-0.00"
    }
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, rounded);
    return buffer;
}

// A plain number as text (TextToSingle's rules: a sign, digits, one "." or ",", an
// exponent), as a double; false when it is not one.
bool PlainNumber(std::string_view text, double &value) {
    float single = 0;
    if (!TextToSingle(text, single)) {
        return false;
    }
    std::string copy(Trim(text));
    std::replace(copy.begin(), copy.end(), ',', '.');
    const char *begin = copy.data();
    if (!copy.empty() && copy[0] == '+') {
        ++begin;
    }
    auto [end, error] = std::from_chars(begin, copy.data() + copy.size(), value);
    return error == std::errc() && end == copy.data() + copy.size();
}

bool Numeric(Column column) {
    return column != Column::Name && column != Column::RowNumber;
}

// Text of a cell as a column takes it, UTF-8 in, Windows-1251 out.
CellTake TakeText(std::string_view utf8, Column column) {
    CellTake take;
    std::string_view text = utf8;
    if (Numeric(column)) {
        text = Trim(text);
    }
    if (text.empty()) {
        return take;
    }
    if (column == Column::Price || column == Column::Quantity) {
        double value = 0;
        if (!PlainNumber(text, value)) {
            take.problem = "\"" + std::string(text) + "\" is not a " + ColumnWord(column) + "; a " +
                           ColumnWord(column) +
                           " is a plain number (no currency, no thousands separator)";
            return take;
        }
        take.text = Fixed(value, column == Column::Price ? 2 : 3);
        return take;
    }
    auto converted = TryToCp1251(text);
    if (!converted) {
        Utf8Check check;
        bool valid = true;
        for (char c : text) {
            valid = check.Feed(static_cast<unsigned char>(c));
        }
        take.problem = valid && check.Complete() ? "holds a character that Windows-1251 lacks"
                                                 : "is not valid UTF-8 text";
        return take;
    }
    if (!CellTextAllowed(*converted)) {
        take.problem = "holds a \";\" or a line break, which an article field cannot hold";
        return take;
    }
    take.text = std::move(*converted);
    return take;
}

// A cell of a whole table: text as it stands, as the text import takes it (a price
// that is no number is the write step's to refuse); other cells as TakeCell takes them.
CellTake TakeTableCell(const SheetCell &cell, Column column) {
    if (cell.kind != SheetCell::Kind::Text) {
        return TakeCell(cell, column);
    }
    return TakeText(cell.text, Column::Name);
}

// Where a cell stands, for messages: "B17" in a sheet, "line 4, field 2" in a text file.
struct Places {
    bool text = false;
    // Text files: the file's line of each sheet row.
    std::vector<int> lines;

    std::string Cell(std::size_t row, std::size_t column) const {
        if (!text) {
            return CellName(static_cast<int>(row), static_cast<int>(column));
        }
        return "line " + std::to_string(Line(row)) + ", field " + std::to_string(column + 1);
    }
    // Two cells of one row.
    std::string Pair(std::size_t row, std::size_t first, std::size_t second) const {
        if (!text) {
            return Cell(row, first) + " and " + Cell(row, second);
        }
        return "line " + std::to_string(Line(row)) + ", fields " + std::to_string(first + 1) +
               " and " + std::to_string(second + 1);
    }
    std::string Row(std::size_t row) const {
        if (!text) {
            return "row " + std::to_string(row + 1);
        }
        return "line " + std::to_string(Line(row));
    }
    int Line(std::size_t row) const {
        return row < lines.size() ? lines[row] : static_cast<int>(row + 1);
    }
};

bool RowEmpty(const std::vector<SheetCell> &row) {
    for (const SheetCell &cell : row) {
        if (cell.kind != SheetCell::Kind::Empty &&
            !(cell.kind == SheetCell::Kind::Text && Trim(cell.text).empty())) {
            return false;
        }
    }
    return true;
}

// The headings name the table's first columns in its order, from the code on, with
// nothing after them: the header that spreadsheets and older versions wrote over a
// whole table ("Код;Название"), when the lines under it hold the eleven fields.
bool TableOrderPrefix(const std::vector<Column> &columns, bool anyUnknown) {
    if (anyUnknown || columns.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] != ColumnAt(ColumnIndex(Column::Code) + static_cast<int>(i))) {
            return false;
        }
    }
    return true;
}

// A cell that holds a number, or a text that is one.
bool NumberLike(const SheetCell &cell) {
    double value = 0;
    return cell.kind == SheetCell::Kind::Number ||
           (cell.kind == SheetCell::Kind::Text && PlainNumber(cell.text, value));
}

// The headings of a row, UTF-8, up to its last non-empty cell; false when the row
// cannot be a header: a cell in it that is no text, or a text that is a number.
bool HeaderCells(const std::vector<SheetCell> &row, std::vector<std::string> &headings) {
    headings.clear();
    std::size_t last = 0;
    for (std::size_t c = 0; c < row.size(); ++c) {
        const SheetCell &cell = row[c];
        if (cell.kind == SheetCell::Kind::Empty) {
            continue;
        }
        if (cell.kind != SheetCell::Kind::Text || NumberLike(cell)) {
            return false;
        }
        last = c + 1;
    }
    for (std::size_t c = 0; c < last; ++c) {
        headings.emplace_back(Trim(row[c].kind == SheetCell::Kind::Text ? row[c].text : ""));
    }
    return !headings.empty();
}

// The columns a header gives, by the ColumnMap and the heading table.
struct HeaderColumns {
    std::vector<Column> columns;  // per heading; RowNumber: not used
    std::vector<bool> unknown;    // per heading: no column known for it
    bool anyUnknown = false;
    bool anyKnown = false;
};

HeaderColumns MatchHeader(const std::vector<std::string> &headings, const ColumnMap &map) {
    HeaderColumns match;
    std::map<std::string, Column> byHeading;
    for (const auto &[heading, column] : map.byHeading) {
        byHeading[NormalizeHeading(heading)] = column;
    }
    for (std::size_t i = 0; i < headings.size(); ++i) {
        std::optional<Column> column;
        const auto index = map.byIndex.find(static_cast<int>(i));
        if (index != map.byIndex.end()) {
            column = index->second;
        } else if (auto text = byHeading.find(NormalizeHeading(headings[i]));
                   text != byHeading.end() && !headings[i].empty()) {
            column = text->second;
        } else if (!headings[i].empty()) {
            column = MatchHeading(headings[i]);
        } else {
            column = Column::RowNumber;  // an empty heading: the column is not used
        }
        const bool unknown = !column.has_value();
        match.columns.push_back(column.value_or(Column::RowNumber));
        match.unknown.push_back(unknown);
        match.anyUnknown = match.anyUnknown || unknown;
        match.anyKnown = match.anyKnown || (column && *column != Column::RowNumber);
    }
    return match;
}

// True when the header names the eleven columns in the table's order.
bool TableOrder(const std::vector<Column> &columns) {
    std::vector<Column> used;
    for (Column column : columns) {
        if (column != Column::RowNumber) {
            used.push_back(column);
        }
    }
    if (used.size() != static_cast<std::size_t>(kFieldCount)) {
        return false;
    }
    for (int i = 0; i < kFieldCount; ++i) {
        if (used[static_cast<std::size_t>(i)] != ColumnAt(ColumnIndex(Column::Code) + i)) {
            return false;
        }
    }
    return true;
}

std::string MergedName(const MergedRange &range) {
    return CellName(range.firstRow, range.firstColumn) + ":" +
           CellName(range.lastRow, range.lastColumn);
}

LoadedTable Refuse(LoadedTable loaded, std::string problem) {
    loaded.kind = LoadedTable::Kind::Refused;
    loaded.problem = std::move(problem);
    return loaded;
}

// Reads the rows of a whole table from `first` on. Rows stand for records by their
// place: an empty row among them is an empty record, and empty rows after the last
// one that holds anything are not read.
LoadedTable ReadWholeTable(LoadedTable loaded, const Sheet &sheet, std::size_t first,
                           const Places &places, const RowDone &rowDone) {
    std::size_t end = sheet.rows.size();
    while (end > first && RowEmpty(sheet.rows[end - 1])) {
        --end;
    }
    const auto limit = first + static_cast<std::size_t>(kRecordCount);
    if (end > limit) {
        std::size_t over = limit;
        while (RowEmpty(sheet.rows[over])) {
            ++over;
        }
        return Refuse(std::move(loaded),
                      places.Row(over) + ": more than " + std::to_string(kRecordCount) +
                          " rows; the table has " + std::to_string(kRecordCount));
    }
    if (rowDone) {
        rowDone(0);
    }
    int record = 0;
    for (std::size_t r = first; r < end; ++r) {
        ++record;
        for (int field = 0; field < kFieldCount; ++field) {
            const Column column = ColumnAt(ColumnIndex(Column::Code) + field);
            const auto c = static_cast<std::size_t>(field);
            CellTake take = TakeTableCell(sheet.At(r, c), column);
            if (!take.problem.empty()) {
                return Refuse(std::move(loaded), places.Cell(r, c) + ": " + take.problem);
            }
            loaded.table.SetCell(column, record, std::move(take.text));
        }
        if (rowDone) {
            rowDone(record);
        }
    }
    loaded.kind = LoadedTable::Kind::Table;
    FileResult &result = loaded.fileResult;
    result = {};
    result.headerSkipped = first > 0;
    if (record == kRecordCount) {
        result.end = FileEnd::Complete;
        result.row = kRecordCount;
    } else {
        result.end = FileEnd::EarlyEnd;
        result.row = record + 1;
    }
    result.line = places.Line(end);
    return loaded;
}

// Reads the rows of a price list below the header row `header`.
LoadedTable ReadPriceList(LoadedTable loaded, const Sheet &sheet, std::size_t header,
                          const std::vector<Column> &columns, const Places &places) {
    // Two headings for one column, such as two "Цена".
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i] == Column::RowNumber) {
            continue;
        }
        for (std::size_t j = i + 1; j < columns.size(); ++j) {
            if (columns[j] == columns[i]) {
                return Refuse(std::move(loaded),
                              places.Pair(header, i, j) + ": two columns are the " +
                                  ColumnWord(columns[i]) + "; a price list has each column once");
            }
        }
    }
    if (std::find(columns.begin(), columns.end(), Column::Code) == columns.end()) {
        return Refuse(std::move(loaded),
                      places.Row(header) +
                          ": no column of the header is the code (\"Код\", \"Артикул\", "
                          "\"code\", \"PLU\"); a price list needs the article code");
    }
    loaded.kind = LoadedTable::Kind::PriceList;
    for (Column column : columns) {
        if (column != Column::RowNumber) {
            loaded.list.columns.push_back(column);
        }
    }
    for (std::size_t r = header + 1; r < sheet.rows.size(); ++r) {
        PriceRow priceRow;
        priceRow.place = places.Line(r);
        bool any = false;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            if (columns[c] == Column::RowNumber) {
                continue;
            }
            CellTake take = TakeCell(sheet.At(r, c), columns[c]);
            if (!take.problem.empty()) {
                loaded.list = {};
                return Refuse(std::move(loaded), places.Cell(r, c) + ": " + take.problem);
            }
            if (Trim(take.text).empty() && columns[c] != Column::Name) {
                continue;
            }
            if (take.text.empty()) {
                continue;
            }
            any = true;
            priceRow.cells[ColumnIndex(columns[c])] = std::move(take.text);
        }
        if (any) {
            loaded.list.rows.push_back(std::move(priceRow));
        }
    }
    return loaded;
}

// Decides what a sheet is and reads it.
LoadedTable LoadSheet(LoadedTable loaded, const Sheet &sheet, const Places &places,
                      const LoadOptions &options) {
    // Rows before the header that hold only the first cell of a merged range, such as
    // a title over the list, are passed over.
    auto mergedAt = [&](std::size_t row, std::size_t column) -> const MergedRange * {
        for (const MergedRange &range : sheet.merged) {
            if (static_cast<int>(row) >= range.firstRow && static_cast<int>(row) <= range.lastRow &&
                static_cast<int>(column) >= range.firstColumn &&
                static_cast<int>(column) <= range.lastColumn) {
                return &range;
            }
        }
        return nullptr;
    };
    std::size_t first = 0;
    for (; first < sheet.rows.size(); ++first) {
        const auto &row = sheet.rows[first];
        if (RowEmpty(row)) {
            continue;
        }
        bool title = true;
        for (std::size_t c = 0; c < row.size() && title; ++c) {
            if (row[c].kind != SheetCell::Kind::Empty) {
                const MergedRange *range = mergedAt(first, c);
                // The first cell of a range across columns within this one row.
                title = range != nullptr && range->lastColumn > range->firstColumn &&
                        range->firstRow == static_cast<int>(first) &&
                        range->lastRow == static_cast<int>(first);
            }
        }
        if (!title) {
            break;
        }
    }
    if (first >= sheet.rows.size()) {
        return Refuse(std::move(loaded), "the sheet is empty");
    }
    for (const MergedRange &range : sheet.merged) {
        if (range.lastRow >= static_cast<int>(first) &&
            (range.lastRow > range.firstRow || range.lastColumn > range.firstColumn)) {
            return Refuse(std::move(loaded),
                          MergedName(range) +
                              ": merged cells; a price list or a table has one value in "
                              "each cell");
        }
    }

    std::vector<std::string> headings;
    if (!HeaderCells(sheet.rows[first], headings)) {
        // No header: the whole table in the register's layout.
        return ReadWholeTable(std::move(loaded), sheet, first, places, options.rowDone);
    }
    const HeaderColumns match = MatchHeader(headings, options.columns);
    loaded.headings = headings;
    loaded.guess = match.columns;
    if (TableOrder(match.columns) && !match.anyUnknown) {
        return ReadWholeTable(std::move(loaded), sheet, first + 1, places, options.rowDone);
    }
    if (match.anyUnknown) {
        // Eleven headings or more over rows of data: a whole table under headings of
        // its own, as the text import has always taken it.
        std::size_t next = first + 1;
        while (next < sheet.rows.size() && RowEmpty(sheet.rows[next])) {
            ++next;
        }
        const bool dataBelow = next < sheet.rows.size() && sheet.rows[next].size() > 0 &&
                               NumberLike(sheet.At(next, 0));
        if (headings.size() >= static_cast<std::size_t>(kFieldCount) && dataBelow &&
            options.columns.Empty()) {
            return ReadWholeTable(std::move(loaded), sheet, first + 1, places, options.rowDone);
        }
        loaded.kind = LoadedTable::Kind::Headings;
        return loaded;
    }
    return ReadPriceList(std::move(loaded), sheet, first, match.columns, places);
}

// Collects the cells of a CSV as a sheet of texts.
struct CsvSheet {
    Sheet sheet;
    std::vector<int> lines;
    std::string_view content;
    std::size_t scanned = 0;  // bytes of `content` whose line ends are counted
    int line = 1;             // the line at `scanned`
    std::size_t column = 0;
    int rowLine = 0;

    void begin_parse() {}
    void end_parse() {}
    void begin_row() {
        sheet.rows.emplace_back();
        column = 0;
        rowLine = 0;
    }
    void end_row() {
        lines.push_back(rowLine > 0 ? rowLine : (lines.empty() ? 1 : lines.back() + 1));
    }
    void cell(const char *p, std::size_t n, bool transient) {
        if (p != nullptr && !transient && p >= content.data() &&
            p <= content.data() + content.size()) {
            const auto offset = static_cast<std::size_t>(p - content.data());
            if (offset >= scanned) {
                line += static_cast<int>(
                    std::count(content.begin() + static_cast<std::ptrdiff_t>(scanned),
                               content.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
                scanned = offset;
            }
            if (rowLine == 0) {
                rowLine = line;
            }
        }
        SheetCell cell;
        if (n > 0 && p != nullptr) {
            cell.kind = SheetCell::Kind::Text;
            cell.text.assign(p, n);
        }
        sheet.rows.back().push_back(std::move(cell));
        ++column;
    }
};

// The first line of the text in `head` and its fields as the separator splits them,
// UTF-8; for deciding whether the file is a price list.
struct TextHead {
    FileForm form;
    std::vector<SheetCell> first;
    std::vector<SheetCell> second;
    bool utf8 = false;
    std::size_t skip = 0;
};

// The text file's data from its first byte, as the text import reads it: CR bytes
// dropped, the data ended at a 0x1A byte, and UTF-8 (converted from Windows-1251
// unless the file is UTF-8).
std::string TextContent(std::string_view bytes, const FileEncoding &encoding) {
    bytes.remove_prefix(std::min(encoding.skip, bytes.size()));
    const auto end = bytes.find('\x1A');
    if (end != std::string_view::npos) {
        bytes = bytes.substr(0, end);
    }
    std::string data;
    data.reserve(bytes.size());
    for (char c : bytes) {
        if (c != '\r') {
            data += c;
        }
    }
    return encoding.utf8 ? data : ToUtf8(data);
}

Sheet ParseCsv(std::string_view content, char separator, std::vector<int> &lines) {
    CsvSheet collector;
    collector.content = content;
    orcus::csv::parser_config config;
    config.delimiters = std::string(1, separator);
    config.text_qualifier = '"';
    config.trim_cell_value = false;
    orcus::csv_parser<CsvSheet> parser(content.data(), content.size(), collector, config);
    parser.parse();
    lines = std::move(collector.lines);
    return std::move(collector.sheet);
}

// What a text file is: a price list (or headings awaiting a choice), read here from
// its bytes; or a whole table, which `readTable` reads with the text import.
template <typename ReadTable>
LoadedTable LoadText(std::string_view bytes, bool complete, const LoadOptions &options,
                     ReadTable readTable) {
    LoadedTable loaded;
    loaded.format = TableFileFormat::Text;
    const FileEncoding encoding = DetectFileEncoding(bytes);
    // The first two lines decide, as they decide for the text import.
    std::string_view rest = bytes.substr(std::min(encoding.skip, bytes.size()));
    auto takeLine = [&rest](bool &ended) {
        const auto lf = rest.find('\n');
        ended = lf != std::string_view::npos;
        std::string line(rest.substr(0, ended ? lf : rest.size()));
        rest.remove_prefix(ended ? lf + 1 : rest.size());
        line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
        return line;
    };
    bool firstEnded = false;
    bool secondEnded = false;
    const std::string firstLine = takeLine(firstEnded);
    const std::string secondLine = takeLine(secondEnded);
    const bool firstComplete = (firstEnded || complete) && firstLine.size() <= kMaxLineBytes;
    const FileForm form = DecideFileForm(firstLine, secondLine, firstComplete);
    if (!firstComplete || firstLine.find('\0') != std::string::npos) {
        return readTable(std::move(loaded));
    }
    std::vector<int> headLines;
    Sheet head;
    try {
        const FileEncoding plain{encoding.utf8, 0};
        head = ParseCsv(TextContent(firstLine + "\n" + secondLine + "\n", plain), form.separator,
                        headLines);
    } catch (const std::exception &) {
        return readTable(std::move(loaded));
    }
    std::vector<std::string> headings;
    if (head.rows.empty() || !HeaderCells(head.rows[0], headings)) {
        return readTable(std::move(loaded));
    }
    const HeaderColumns match = MatchHeader(headings, options.columns);
    if (!match.anyKnown && options.columns.Empty() &&
        !(head.rows.size() > 1 && !RowEmpty(head.rows[1]) &&
          std::any_of(head.rows[1].begin(), head.rows[1].end(), NumberLike))) {
        // Texts over no numbers: not a header that the program can tell.
        return readTable(std::move(loaded));
    }
    // The line under the header holds the eleven fields (ten separators at least).
    const bool fullRowsUnder =
        std::count(secondLine.begin(), secondLine.end(), form.separator) >= kFieldCount - 1;
    if ((TableOrder(match.columns) && !match.anyUnknown) ||
        (options.columns.Empty() && fullRowsUnder &&
         TableOrderPrefix(match.columns, match.anyUnknown)) ||
        (match.anyUnknown && options.columns.Empty() &&
         headings.size() >= static_cast<std::size_t>(kFieldCount))) {
        // The whole table under a header, as the text import has always read it.
        return readTable(std::move(loaded));
    }
    // A price list, or headings awaiting a choice: the whole file is read here.
    std::string all;
    std::string_view whole = bytes;
    if (!complete) {
        return readTable(std::move(loaded));  // not reached: callers read whole files
    }
    if (whole.find('\0') != std::string_view::npos) {
        std::size_t line =
            1 + static_cast<std::size_t>(std::count(
                    whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.find('\0')),
                    '\n'));
        return Refuse(std::move(loaded), "line " + std::to_string(line) + ": a NUL byte");
    }
    Places places;
    places.text = true;
    Sheet sheet;
    try {
        all = TextContent(whole, encoding);
        sheet = ParseCsv(all, form.separator, places.lines);
    } catch (const std::exception &error) {
        return Refuse(std::move(loaded), std::string("not a list of fields: ") + error.what());
    }
    return LoadSheet(std::move(loaded), sheet, places, options);
}

LoadedTable LoadSpreadsheet(std::string_view bytes, SpreadsheetKind kind,
                            const LoadOptions &options) {
    LoadedTable loaded;
    loaded.format = kind == SpreadsheetKind::Ods ? TableFileFormat::Ods : TableFileFormat::Xlsx;
    SheetRead read = ReadSheetBytes(bytes, options.sheet);
    loaded.sheets = std::move(read.names);
    if (!read.problem.empty()) {
        return Refuse(std::move(loaded), read.problem);
    }
    loaded.sheet = read.sheet.name;
    return LoadSheet(std::move(loaded), read.sheet, Places{}, options);
}

// The refusal of a file that looks like a workbook but is not one that is read.
std::optional<std::string> NotReadable(std::string_view bytes) {
    if (LooksEncrypted(bytes)) {
        return "password-protected; save it without a password";
    }
    if (bytes.starts_with(kCompoundMagic)) {
        return "an Excel 97-2003 workbook (.xls), which is not read; save it as .xlsx";
    }
    if (bytes.starts_with(kZipMagic)) {
        return "a ZIP archive that is no spreadsheet (.xlsx or .ods), or a damaged one";
    }
    return std::nullopt;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    text.remove_prefix(text.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string HeaderKey(const std::vector<std::string> &headings) {
    std::string key;
    for (std::size_t i = 0; i < headings.size(); ++i) {
        if (i > 0) {
            key += '\x1F';
        }
        key += NormalizeHeading(headings[i]);
    }
    return key;
}

std::string ProblemText(const std::string &path, const LoadedTable &loaded) {
    if (loaded.kind == LoadedTable::Kind::Table) {
        if (loaded.format == TableFileFormat::Text) {
            return FileProblemText(path, loaded.fileResult);
        }
        if (loaded.fileResult.end == FileEnd::EarlyEnd) {
            return path + ": the sheet holds " + std::to_string(loaded.fileResult.row - 1) +
                   " rows; the table has " + std::to_string(kRecordCount) +
                   ", and the rows after them are left empty";
        }
        return path + ": " + FileEndText(loaded.fileResult.end);
    }
    if (loaded.kind == LoadedTable::Kind::Headings) {
        return path + ": the headings of the header row name no column of the table";
    }
    return path + ": " + loaded.problem;
}

CellTake TakeCell(const SheetCell &cell, Column column) {
    CellTake take;
    const std::string word = ColumnWord(column);
    switch (cell.kind) {
        case SheetCell::Kind::Empty:
            return take;
        case SheetCell::Kind::Text:
            return TakeText(cell.text, column);
        case SheetCell::Kind::Number:
            break;
        case SheetCell::Kind::Boolean:
            take.problem = std::string("a truth value (") + (cell.number != 0 ? "TRUE" : "FALSE") +
                           "), not a " + word;
            return take;
        case SheetCell::Kind::Date:
            take.problem = "a date, not a " + word;
            return take;
        case SheetCell::Kind::Error:
            take.problem = "an error value" + (cell.text.empty() ? "" : " (" + cell.text + ")") +
                           ", not a " + word;
            return take;
        case SheetCell::Kind::NoValue:
            // The import passes over the error value of a formula: an error and a
            // result never computed look alike.
            take.problem = "a formula whose value is an error or was never computed, not a " + word;
            return take;
    }
    const double value = cell.number;
    if (!std::isfinite(value)) {
        take.problem = "not a finite number";
        return take;
    }
    switch (column) {
        case Column::Price:
            take.text = Fixed(value, 2);
            break;
        case Column::Quantity:
            take.text = Fixed(value, 3);
            break;
        case Column::Code:
            if (value != std::floor(value) || std::fabs(value) >= 1e15) {
                take.problem = ShortNumber(value) + " is not a whole number, not a code";
                return take;
            }
            take.text = ShortNumber(value);
            break;
        default:
            take.text = ShortNumber(value);
            break;
    }
    return take;
}

LoadedTable LoadTableBytes(std::string_view bytes, const LoadOptions &options) {
    const SpreadsheetKind kind = SpreadsheetKindOfBytes(bytes);
    if (kind != SpreadsheetKind::None) {
        return LoadSpreadsheet(bytes, kind, options);
    }
    if (auto refusal = NotReadable(bytes)) {
        LoadedTable loaded;
        return Refuse(std::move(loaded), *refusal);
    }
    return LoadText(bytes, true, options, [&](LoadedTable loaded) {
        loaded.kind = LoadedTable::Kind::Table;
        loaded.headings.clear();
        loaded.guess.clear();
        loaded.fileResult = ImportArticleBytes(bytes, loaded.table, options.rowDone);
        return loaded;
    });
}

LoadedTable LoadTableFile(const std::string &path, const LoadOptions &options) {
    std::string head;
    const int error = ReadFileBytes(path, kTextHead, false, head);
    auto readTable = [&](LoadedTable loaded) {
        loaded.kind = LoadedTable::Kind::Table;
        loaded.headings.clear();
        loaded.guess.clear();
        loaded.fileResult = ImportArticleFile(path, loaded.table, options.rowDone);
        if (loaded.fileResult.end == FileEnd::OpenFailure) {
            loaded.kind = LoadedTable::Kind::Refused;
            loaded.problem = OpenProblem(loaded.fileResult.error);
        }
        return loaded;
    };
    if (error != 0) {
        LoadedTable loaded;
        loaded.fileResult.end = FileEnd::OpenFailure;
        loaded.fileResult.error = error;
        return Refuse(std::move(loaded), OpenProblem(error));
    }
    const bool spreadsheet = head.starts_with(kZipMagic) || head.starts_with(kCompoundMagic);
    std::string whole;
    if (spreadsheet || head.size() >= kTextHead) {
        const int wholeError = ReadFileBytes(path, kMaxLoadBytes, true, whole);
        if (wholeError == EFBIG && !spreadsheet) {
            // Too large to be a price list: only the text import can take it.
            return readTable(LoadedTable{});
        }
        if (wholeError != 0) {
            LoadedTable loaded;
            loaded.fileResult.end = FileEnd::OpenFailure;
            loaded.fileResult.error = wholeError;
            return Refuse(std::move(loaded), OpenProblem(wholeError));
        }
    } else {
        whole = std::move(head);
    }
    if (spreadsheet) {
        const SpreadsheetKind kind = SpreadsheetKindOfBytes(whole);
        if (kind != SpreadsheetKind::None) {
            return LoadSpreadsheet(whole, kind, options);
        }
        LoadedTable loaded;
        return Refuse(std::move(loaded), NotReadable(whole).value_or("not a spreadsheet"));
    }
    for (std::string_view suffix : {std::string_view(".xlsx"), std::string_view(".ods")}) {
        if (EndsWithNoCase(path, suffix)) {
            // Named as a workbook, but it is none: its text is no table either.
            LoadedTable loaded;
            return Refuse(std::move(loaded),
                          "not a spreadsheet, although its name ends in " + std::string(suffix));
        }
    }
    return LoadText(whole, true, options, readTable);
}

namespace article_file {

int ReadFileBytes(const std::string &path, std::size_t limit, bool whole, std::string &bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        // A folder is named as the system names it, as the text import always did.
        return S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
    }
    bytes.clear();
    char buffer[65536];
    while (bytes.size() < limit) {
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0) {
            ::close(fd);
            return 0;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    char extra = 0;
    const ssize_t more = ::read(fd, &extra, 1);
    ::close(fd);
    return whole && more > 0 ? EFBIG : 0;
}

std::string OpenProblem(int error) {
    if (error == ENODEV) {
        return "cannot open: not a regular file";
    }
    if (error == EFBIG) {
        return "cannot open: larger than " + std::to_string(kMaxLoadBytes >> 20) + " MB";
    }
    return std::string("cannot open: ") + std::strerror(error);
}

}  // namespace article_file

}  // namespace vedla
