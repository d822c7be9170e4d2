// Article files made from what a simulated register holds, for the tests of vedlactl
// that write a table back with a few cells changed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/Simulator.h"
#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "table/RecordText.h"

namespace vedla::test {

// A cell to set: row 1..3000, column 1..11, UTF-8 text.
struct CellChange {
    int row;
    int col;
    const char *text;
};

// Writes to `path` an article file holding what station `station` of `sim` holds now,
// as a read gives it back, with `changes` applied; returns `path`.
inline std::string RegisterTableFile(const Simulator &sim, const std::string &path,
                                     const std::vector<CellChange> &changes = {},
                                     int32_t station = 1) {
    ArticleTable table;
    for (int row = 1; row <= kRecordCount; ++row) {
        StoreRecordLine(table, row, "0;0;" + sim.StationRecord(station, row));
    }
    for (const CellChange &change : changes) {
        table.SetCell(change.col, change.row, ToCp1251(change.text));
    }
    EXPECT_EQ(ExportArticleFile(path, table).end, FileEnd::Complete);
    return path;
}

}  // namespace vedla::test
