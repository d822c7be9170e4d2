// Fuzz target: the record field rules. The input is one byte kept for the corpus
// layout (it once chose a decimal separator), the eleven cells of a row and a record line as the
// cash register might send it.
//
// Checked: BuildRecordText either fails for a stated reason or gives a text that fits
// a write request, and that text, read back as a record line, stores the cells the
// read rules promise; StoreRecordLine stores only the fields that arrived, refuses a
// line holding a byte no cell may take, and never stores a ";".
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/ArticleTable.h"
#include "table/RecordText.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using vedla::ArticleTable;
using vedla::BuiltRecord;
using vedla::Column;
using vedla::ColumnIndex;
using vedla::kFieldCount;

const std::string kMarker = "\x01untouched";

// Tables live across runs: a fresh one per run would cost more than the checks.
// Only row 1 is used, and each check sets it up anew.
ArticleTable &Scratch(int which) {
    static ArticleTable tables[3];
    return tables[which];
}

// Row 1 of a scratch table with every column holding `text`.
ArticleTable &RowOf(int which, const std::string &text) {
    ArticleTable &table = Scratch(which);
    for (int col = 0; col <= kFieldCount; ++col) {
        table.SetCell(col, 1, text);
    }
    return table;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "-?digits<separator>digits" with exactly `decimals` fraction digits.
bool IsFixed(std::string_view text, int decimals, char separator) {
    if (!text.empty() && text.front() == '-') {
        text.remove_prefix(1);
    }
    const std::size_t point = text.find(separator);
    if (point == std::string_view::npos || point == 0) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i != point && !IsDigit(text[i])) {
            return false;
        }
    }
    return text.size() - point - 1 == static_cast<std::size_t>(decimals);
}

// The fields of a RecordText: the texts before each ";".
std::vector<std::string> Fields(std::string_view text) {
    std::vector<std::string> fields;
    for (std::size_t sep = text.find(';'); sep != std::string_view::npos; sep = text.find(';')) {
        fields.emplace_back(text.substr(0, sep));
        text.remove_prefix(sep + 1);
    }
    return fields;
}

// A price or quantity field of a built record: the fixed form of the cell's value.
void CheckNumberField(const std::string &field, const std::string &cell, int decimals) {
    if (cell.empty()) {
        FUZZ_CHECK(field == (decimals == 2 ? "0.00" : "0.000"));  // whatever the separator
        return;
    }
    FUZZ_CHECK(IsFixed(field, decimals, vedla::kRegisterDecimalSeparator));
    float value = 0;
    FUZZ_CHECK(vedla::TextToSingle(cell, value));
    float shown = 0;
    FUZZ_CHECK(vedla::TextToSingle(field, shown));
    // Rounded to the stated digits: within half a unit of the last digit, allowing
    // for the single-precision step of large values.
    const double unit = decimals == 2 ? 0.01 : 0.001;
    const double diff = static_cast<double>(shown) - static_cast<double>(value);
    const double slack = unit / 2 + std::abs(static_cast<double>(value)) * 2e-7;
    FUZZ_CHECK(diff <= slack && -diff <= slack);
}

void CheckBuilt(const std::vector<std::string> &cells) {
    ArticleTable &table = RowOf(0, {});
    for (int col = 1; col <= kFieldCount; ++col) {
        table.SetCell(col, 1, cells[static_cast<std::size_t>(col)]);
    }
    const BuiltRecord built = vedla::BuildRecordText(table, 1);
    switch (built.status) {
        case BuiltRecord::Status::BadNumber: {
            FUZZ_CHECK(built.column == Column::Price || built.column == Column::Quantity);
            FUZZ_CHECK(built.cell == cells[static_cast<std::size_t>(ColumnIndex(built.column))]);
            float value = 0;
            FUZZ_CHECK(!built.cell.empty() && !vedla::TextToSingle(built.cell, value));
            FUZZ_CHECK(built.text.empty());
            return;
        }
        case BuiltRecord::Status::TooLong:
            FUZZ_CHECK(built.length > vedla::kMaxWriteRecordText);
            FUZZ_CHECK(built.text.empty());
            return;
        case BuiltRecord::Status::Ok:
            break;
    }
    const std::string &text = built.text;
    FUZZ_CHECK(text.size() <= vedla::kMaxWriteRecordText);
    FUZZ_CHECK(!text.empty() && text.back() == ';');

    bool plainCells = true;  // no cell holds a byte that no cell may take
    for (int col = 1; col <= kFieldCount; ++col) {
        plainCells &= vedla::CellTextAllowed(cells[static_cast<std::size_t>(col)]);
    }
    if (!plainCells) {
        return;  // such a cell shifts or cuts the fields; the grid never lets one in
    }
    const std::vector<std::string> fields = Fields(text);
    FUZZ_CHECK(fields.size() == static_cast<std::size_t>(kFieldCount));
    FUZZ_CHECK(fields[0] == cells[1]);
    FUZZ_CHECK(fields[1] == cells[2].substr(0, vedla::kNameLength));
    CheckNumberField(fields[2], cells[3], 2);
    CheckNumberField(fields[3], cells[4], 3);
    for (int col = 5; col <= kFieldCount; ++col) {
        FUZZ_CHECK(fields[static_cast<std::size_t>(col - 1)] ==
                   cells[static_cast<std::size_t>(col)]);
    }

    // The record as the cash register gives it back, behind its two leading fields.
    ArticleTable &back = RowOf(1, kMarker);
    FUZZ_CHECK(vedla::StoreRecordLine(back, 1, "0;1;" + text));
    int code = 0;
    const std::string expectedCode =
        cells[1].empty() ? "0" : std::to_string(vedla::TextToInt32(cells[1], code) ? code : 9999);
    FUZZ_CHECK(back.Cell(Column::Code, 1) == expectedCode);
    FUZZ_CHECK(back.Cell(Column::Name, 1) == fields[1]);
    FUZZ_CHECK(back.Cell(Column::Price, 1) == fields[2]);
    FUZZ_CHECK(back.Cell(Column::Quantity, 1) == fields[3]);
    FUZZ_CHECK(back.Cell(Column::Unnamed, 1) == "0");
    for (int col : {5, 6, 7, 8, 10, 11}) {
        const std::string &cell = cells[static_cast<std::size_t>(col)];
        FUZZ_CHECK(back.Cell(col, 1) == (cell.empty() ? "0" : cell));
    }
}

void CheckStored(std::string_view line) {
    ArticleTable &table = RowOf(2, kMarker);
    const bool stored = vedla::StoreRecordLine(table, 1, line);
    FUZZ_CHECK(stored ==
               (line.find_first_of(std::string_view("\0\r\n\x1A", 4)) == std::string_view::npos));
    std::size_t separators = 0;
    for (char c : line) {
        separators += c == ';' ? 1 : 0;
    }
    const std::size_t arrived =
        !stored || separators < 2 ? 0 : std::min<std::size_t>(separators - 2, kFieldCount);
    FUZZ_CHECK(table.Cell(0, 1) == kMarker);
    for (int col = 1; col <= kFieldCount; ++col) {
        const std::string &cell = table.Cell(col, 1);
        if (static_cast<std::size_t>(col) > arrived) {
            FUZZ_CHECK(cell == kMarker);
            continue;
        }
        FUZZ_CHECK(cell.find(';') == std::string::npos);
        FUZZ_CHECK(vedla::CellTextAllowed(cell));
        if (col == 1) {
            // A whole number in its shortest decimal form.
            int code = 0;
            FUZZ_CHECK(vedla::TextToInt32(cell, code) && std::to_string(code) == cell);
        } else if (col == 9) {
            FUZZ_CHECK(cell == "0");
        } else if (col != 2) {
            FUZZ_CHECK(!cell.empty());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0 || size > 4096) {
        return 0;
    }
    std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    // Cells 1..11 are the first eleven LF-ended pieces; the rest is a record line.
    std::vector<std::string> cells(static_cast<std::size_t>(kFieldCount) + 1);
    for (int col = 1; col <= kFieldCount; ++col) {
        const std::size_t lf = rest.find('\n');
        if (lf == std::string_view::npos) {
            cells[static_cast<std::size_t>(col)] = std::string(rest);
            rest = {};
            continue;
        }
        cells[static_cast<std::size_t>(col)] = std::string(rest.substr(0, lf));
        rest.remove_prefix(lf + 1);
    }
    CheckBuilt(cells);
    CheckStored(rest);
    return 0;
}
