// Fuzz target: the loader of table files, on any bytes as a file (a CSV price list, a
// spreadsheet, an article text file), and the merge of what it loads.
//
// Checked: the loader says what the file is in one of its stated ways; a refusal
// names its reason; a price list has the code among its columns once each, rows in
// the file's order, and cells that a cell may hold, prices and quantities in the
// register's form; a merge of the list into a table plans without changing the
// table, and applying the plan changes exactly the planned rows.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/ArticleTable.h"
#include "table/Merge.h"
#include "table/RecordText.h"
#include "table/TableFile.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using vedla::ArticleTable;
using vedla::Column;
using vedla::LoadedTable;

// A table of a few codes that lists may name, with free rows after them.
const ArticleTable &BaseTable() {
    static const ArticleTable table = [] {
        ArticleTable t;
        for (int row = 1; row <= 20; ++row) {
            t.SetCell(Column::Code, row, std::to_string(row));
            t.SetCell(Column::Price, row, "1.00");
        }
        return t;
    }();
    return table;
}

bool RegisterNumber(const std::string &text, int decimals) {
    float value = 0;
    const auto point = text.find('.');
    return vedla::TextToSingle(text, value) && point != std::string::npos &&
           text.size() - point - 1 == static_cast<std::size_t>(decimals);
}

void CheckList(const LoadedTable &loaded) {
    const auto &columns = loaded.list.columns;
    int codes = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        FUZZ_CHECK(columns[i] != Column::RowNumber);
        codes += columns[i] == Column::Code ? 1 : 0;
        for (std::size_t j = i + 1; j < columns.size(); ++j) {
            FUZZ_CHECK(columns[i] != columns[j]);
        }
    }
    FUZZ_CHECK(codes == 1);
    int place = 0;
    for (const vedla::PriceRow &row : loaded.list.rows) {
        FUZZ_CHECK(row.place > place);
        place = row.place;
        bool any = false;
        for (int col = 1; col < vedla::kColumnCount; ++col) {
            const auto &cell = row.cells[col];
            if (!cell) {
                continue;
            }
            any = true;
            FUZZ_CHECK(vedla::CellTextAllowed(*cell));
            if (col == vedla::ColumnIndex(Column::Price)) {
                FUZZ_CHECK(RegisterNumber(*cell, 2));
            }
            if (col == vedla::ColumnIndex(Column::Quantity)) {
                FUZZ_CHECK(RegisterNumber(*cell, 3));
            }
        }
        FUZZ_CHECK(any);
    }
}

void CheckMerge(const LoadedTable &loaded, bool addNew) {
    ArticleTable table = BaseTable();
    const vedla::MergePlan plan = vedla::PlanMerge(table, loaded.list, addNew);
    for (int row = 1; row <= vedla::kRecordCount; ++row) {
        for (int col = 1; col <= vedla::kFieldCount; ++col) {
            FUZZ_CHECK(table.Cell(col, row) == BaseTable().Cell(col, row));
        }
    }
    const std::vector<int> changed = vedla::ApplyMerge(plan, table);
    FUZZ_CHECK(!plan.Refused() || changed.empty());
    std::vector<bool> planned(vedla::kRowCount, false);
    for (const vedla::ArticleChange &change : plan.changes) {
        FUZZ_CHECK(change.record >= 1 && change.record <= vedla::kRecordCount);
        FUZZ_CHECK(!change.cells.empty());
        planned[static_cast<std::size_t>(change.record)] = !plan.Refused();
    }
    for (int row = 1; row <= vedla::kRecordCount; ++row) {
        if (planned[static_cast<std::size_t>(row)]) {
            continue;
        }
        for (int col = 1; col <= vedla::kFieldCount; ++col) {
            FUZZ_CHECK(table.Cell(col, row) == BaseTable().Cell(col, row));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size > 65536) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const LoadedTable loaded = vedla::LoadTableBytes(bytes);
    switch (loaded.kind) {
        case LoadedTable::Kind::Refused:
            FUZZ_CHECK(!loaded.problem.empty());
            break;
        case LoadedTable::Kind::Headings:
            FUZZ_CHECK(!loaded.headings.empty());
            FUZZ_CHECK(loaded.headings.size() == loaded.guess.size());
            break;
        case LoadedTable::Kind::PriceList:
            CheckList(loaded);
            CheckMerge(loaded, false);
            CheckMerge(loaded, true);
            break;
        case LoadedTable::Kind::Table:
            for (int row = 1; row <= vedla::kRecordCount; ++row) {
                for (int col = 1; col <= vedla::kFieldCount; ++col) {
                    FUZZ_CHECK(vedla::CellTextAllowed(loaded.table.Cell(col, row)) ||
                               loaded.format == vedla::TableFileFormat::Text);
                }
            }
            break;
    }
    return 0;
}
