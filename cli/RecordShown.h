// Records as vedlactl's messages show them: their text in the user's locale, the
// rows that give no record, counts of records.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "operations/HeldRecord.h"
#include "table/RecordText.h"

namespace vedla::cli {

// Record text (Windows-1251) as a message shows it: in UTF-8 for a UTF-8 locale,
// else as it stands.
std::string Shown(std::string_view cp1251);

// Record text between double quotes, as Shown gives it.
std::string QuotedRecord(std::string_view cp1251);

// Why row `row` gives no record: "row 12: price "x" is not a number".
std::string RowProblem(int row, const BuiltRecord &built);

// What the register holds, or would hold, of a row, for a difference line.
std::string HeldShown(const HeldRow &row, int record);

// "1 record", "2 records".
std::string Records(std::size_t count);

// A field's name in messages: "code", "name", "price", ... for columns 1..11.
std::string FieldName(int column);

// The lines that say which cells of `source` the register will hold otherwise once
// written, each as typed and as held, at most `shown` of them; each line ends in a
// newline. Empty when there are none.
std::string HeldOtherwiseText(const std::vector<HeldCell> &cells, const std::string &source,
                              std::size_t shown);

}  // namespace vedla::cli
