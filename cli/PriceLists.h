// Price lists in vedlactl: a list loaded for a merge, and what a merge does shown as
// lines for the operator and as JSON.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "table/ArticleTable.h"
#include "table/TableFile.h"

namespace vedla {
struct MergePlan;
}  // namespace vedla

// The merge itself (table/Merge.h) is reached through the functions here only: its
// names meet those of the operations' write plan (operations/WritePlan.h), and the
// files of the commands include that.
namespace vedla::cli {

// A price list read from `path` (a spreadsheet, or a text file with a header row),
// from the sheet `sheet` (UTF-8; empty: the first). `problem` says why there is no
// list, naming the file and the cell or line: a refused file, a missing sheet (with
// the sheets the file has), headings that name no column, a whole table where a list
// was expected.
struct PriceListRead {
    std::shared_ptr<const PriceList> list;
    std::string problem;
};
PriceListRead ReadPriceList(const std::string &path, const std::string &sheet);

// The merge of `list` into `table`, applied to it: the plan and the records (1..3000)
// whose cells changed, ascending; or, when the merge is refused as a whole (one code
// in two rows, no room for the new articles), why, and `table` as it was.
struct AppliedMerge {
    std::shared_ptr<const MergePlan> plan;
    std::vector<int> changed;
    std::string refusal;
};
AppliedMerge MergeList(ArticleTable &table, const PriceList &list, bool addNew);

// Why `list` is refused whatever table it goes into (one code in two of its rows, more
// new articles than a table has rows); empty when it is not.
std::string ListRefusal(const PriceList &list, bool addNew);

// The rows of the list a merge passed over.
std::size_t RefusedRowCount(const MergePlan &plan);

// Why a spreadsheet has no sheet `sheet`, naming the sheets it has; empty when it
// has one of that name, or when no sheet was asked for or the file has none.
std::string MissingSheet(const std::string &path, const std::string &sheet,
                         const std::vector<std::string> &sheets);

// The lines that show a merge, in the user's locale: each article that changes
// ("record 12, code 1250 "MILK": price "1.00" -> "1.25""), each code the table does
// not have, each row of the list passed over and why.
std::vector<std::string> MergeLines(const MergePlan &plan);

// One line that counts what a merge does: "3 articles change, 1 code not in the
// table, 1 row of the list refused, 40 unchanged".
std::string MergeCounts(const MergePlan &plan);

// The merge as a JSON object (texts in UTF-8):
// {"changes":[{"record":12,"row":5,"code":"1250","name":"...","added":false,
//   "cells":[{"column":"price","before":"1.00","after":"1.25"}]}],
//  "missing":[{"row":9,"code":"4711","record":0}],
//  "refused":[{"row":7,"code":"","reason":"no code"}],"unchanged":40}
// where "row" is the list's row (its line in a text file) and a missing code's
// "record" is the free row it went into with --add-new, else 0.
std::string MergeJson(const MergePlan &plan);

// `text` as a JSON string: quotes, backslashes and control characters escaped, bytes
// that are not UTF-8 replaced by U+FFFD.
std::string JsonString(std::string_view text);

}  // namespace vedla::cli
