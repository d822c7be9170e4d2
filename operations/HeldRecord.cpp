/*
 * Predicts what the register will hold by passing a row through the steps of a write and a read
 * without using the line. HeldAfterWrite builds the record text, HeldRecordText turns it into
 * device codes and back, and HeldLineText applies the read rules in a scratch table. The
 * comparisons and the list of altered cells rest on that held text, not on the cells as typed.
 */
#include "operations/HeldRecord.h"

#include <iterator>

#include "exchange/Exchange.h"

namespace vedla {

namespace {

// A table is large; the read rules are applied to row 1 of one kept per thread.
ArticleTable &ScratchTable() {
    thread_local ArticleTable table;
    return table;
}

bool SameCells(const ArticleTable &a, const ArticleTable &b, int row) {
    for (int col = 1; col <= kFieldCount; ++col) {
        if (a.Cell(col, row) != b.Cell(col, row)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string HeldLineText(std::string_view line) {
    ArticleTable &scratch = ScratchTable();
    // The scratch row still has the cells of the line before; any field missing from this line
    // would otherwise show the old value.
    for (int col = 1; col <= kFieldCount; ++col) {
        scratch.SetCell(col, 1, std::string());
    }
    StoreRecordLine(scratch, 1, line);
    std::string text;
    for (int col = 1; col <= kFieldCount; ++col) {
        text += scratch.Cell(col, 1);
        text += ';';
    }
    return text;
}

std::string HeldRecordText(std::string_view recordText) {
    // The reply to a read carries the table and record numbers in front.
    std::string line = "0;0;";
    line.reserve(line.size() + recordText.size());
    for (char c : recordText) {
        // The cast to unsigned matters: where char is signed, a Cyrillic letter would give a
        // negative index.
        const uint8_t code = Cp1251ToDevice[static_cast<uint8_t>(c)];
        line += static_cast<char>(DeviceByteToCp1251(code));
    }
    return HeldLineText(line);
}

HeldRow HeldAfterWrite(const ArticleTable &table, int row) {
    HeldRow result;
    result.built = BuildRecordText(table, row);
    if (result.built.status == BuiltRecord::Status::Ok) {
        result.held = HeldRecordText(result.built.text);
    }
    return result;
}

std::vector<std::string> HeldFields(std::string_view held) {
    std::vector<std::string> fields;
    fields.reserve(kFieldCount);
    // "7;TEA;" gives "7" and "TEA": the last ";" leaves nothing behind it and adds no field. The
    // resize below then fills up with empty fields, so callers can index every column.
    while (!held.empty()) {
        const std::size_t end = held.find(';');
        fields.emplace_back(held.substr(0, end));
        if (end == std::string_view::npos) {
            break;
        }
        held.remove_prefix(end + 1);
    }
    fields.resize(kFieldCount);
    return fields;
}

std::vector<HeldCell> HeldCellsOfRow(const ArticleTable &table, int row) {
    std::vector<HeldCell> cells;
    const HeldRow held = HeldAfterWrite(table, row);
    if (held.built.status != BuiltRecord::Status::Ok) {
        return cells;
    }
    const std::vector<std::string> fields = HeldFields(held.held);
    for (int col = ColumnIndex(Column::Code); col <= kFieldCount; ++col) {
        const std::string &cell = table.Cell(col, row);
        // Columns count from 1, the fields from 0.
        const std::string &field = fields[static_cast<std::size_t>(col - 1)];
        if (!cell.empty() && cell != field) {
            cells.push_back(HeldCell{row, col, cell, field});
        }
    }
    return cells;
}

std::vector<HeldCell> HeldOtherwise(const ArticleTable &table,
                                    const std::vector<int32_t> &records) {
    std::vector<HeldCell> cells;
    for (int32_t record : records) {
        // A record's number is also its row in the table.
        std::vector<HeldCell> row = HeldCellsOfRow(table, record);
        cells.insert(cells.end(), std::make_move_iterator(row.begin()),
                     std::make_move_iterator(row.end()));
    }
    return cells;
}

bool SameWhenHeld(const ArticleTable &a, const ArticleTable &b, int row) {
    const HeldRow heldA = HeldAfterWrite(a, row);
    const HeldRow heldB = HeldAfterWrite(b, row);
    const bool builtA = heldA.built.status == BuiltRecord::Status::Ok;
    const bool builtB = heldB.built.status == BuiltRecord::Status::Ok;
    if (builtA && builtB) {
        return heldA.held == heldB.held;
    }
    // A row that builds and one that does not are never the same.
    return !builtA && !builtB && SameCells(a, b, row);
}

bool BlankRow(const ArticleTable &table, int row) {
    for (int col = ColumnIndex(Column::Code); col < kColumnCount; ++col) {
        if (!table.Cell(col, row).empty()) {
            return false;
        }
    }
    return true;
}

bool HoldsArticle(const ArticleTable &table, int row) {
    const std::string held = HeldAfterWrite(table, row).held;
    // Both sides are compared in held form, so a row typed differently from a cleared record but
    // held alike counts as cleared. A row that gives no record text has an empty held text, which
    // matches no cleared record, and its cells decide below.
    if (held == HeldRecordText(ClearRecordText(row))) {
        return false;
    }
    const std::string &code = table.Cell(Column::Code, row);
    const std::string &name = table.Cell(Column::Name, row);
    // Either a code or a name is enough: code "0" with the name "TEA" passes this test, code "0"
    // with a name of spaces does not.
    return !(code.empty() || code == "0") || name.find_first_not_of(' ') != std::string::npos;
}

}  // namespace vedla
