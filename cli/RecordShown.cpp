#include "cli/RecordShown.h"

#include <algorithm>
#include <cstdlib>

#include "cli/Options.h"
#include "link/Ascii.h"
#include "table/Cp1251.h"

namespace vedla::cli {

namespace {

// Whether the user's locale writes UTF-8, as setlocale would find it from the
// environment.
bool LocaleIsUtf8() {
    for (const char *name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char *value = std::getenv(name);
        if (value != nullptr && *value != '\0') {
            const std::string text = AsciiLowered(value);
            return text.find("utf-8") != std::string::npos ||
                   text.find("utf8") != std::string::npos;
        }
    }
    return false;
}

}  // namespace

// Record text (Windows-1251) as a message shows it: in UTF-8 for a UTF-8 locale,
// else as it stands.
std::string Shown(std::string_view cp1251) {
    static const bool utf8 = LocaleIsUtf8();
    return utf8 ? ToUtf8(cp1251) : std::string(cp1251);
}

std::string QuotedRecord(std::string_view cp1251) {
    return Quoted(Shown(cp1251));
}

std::string RowProblem(int row, const BuiltRecord &built) {
    std::string text = "row " + std::to_string(row) + ": ";
    if (built.status == BuiltRecord::Status::BadNumber) {
        return text + (built.column == Column::Price ? "price " : "quantity ") +
               QuotedRecord(built.cell) + " is not a number";
    }
    return text + "the record is " + std::to_string(built.length) +
           " characters long; a write carries at most " + std::to_string(kMaxWriteRecordText);
}

// What the register holds, or would hold, of a row, for a difference line.
std::string HeldShown(const HeldRow &row, int record) {
    if (row.built.status != BuiltRecord::Status::Ok) {
        // Appended rather than "(" + ... : GCC 12 at -O3 reports a false overlap
        // (-Wrestrict) inside operator+ on a temporary.
        std::string shown = "(";
        shown += RowProblem(record, row.built);
        shown += ')';
        return shown;
    }
    return QuotedRecord(row.held);
}

// "1 record", "2 records".
std::string Records(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

std::string FieldName(int column) {
    if (column < ColumnIndex(Column::Code) || column > ColumnIndex(Column::Aux2)) {
        return "field " + std::to_string(column);
    }
    return ColumnWord(ColumnAt(column));
}

std::string HeldOtherwiseText(const std::vector<HeldCell> &cells, const std::string &source,
                              std::size_t shown) {
    if (cells.empty()) {
        return {};
    }
    std::string text = "The register will hold " + std::to_string(cells.size()) +
                       (cells.size() == 1 ? " cell" : " cells") + " otherwise than " + source +
                       (cells.size() == 1 ? " has it:\n" : " has them:\n");
    for (std::size_t i = 0; i < cells.size() && i < shown; ++i) {
        const HeldCell &cell = cells[i];
        text += "  record " + std::to_string(cell.record) + ", " + FieldName(cell.column) + ": " +
                QuotedRecord(cell.typed) + " -> " + QuotedRecord(cell.held) + "\n";
    }
    if (cells.size() > shown) {
        text += "  ... and " + std::to_string(cells.size() - shown) + " more\n";
    }
    return text;
}

}  // namespace vedla::cli
