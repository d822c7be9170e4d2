// Merging a price list into the table by article code: first a plan, which changes
// nothing and says everything the merge would do, then applying the plan.
//
// Codes are compared as numbers where both are whole numbers ("007" = "7"), as
// trimmed text otherwise. A row of the table is free when its code is empty or the
// number 0 (a cleared record): free rows match no code and take new articles.
// Only the columns the list has change, and of them only the cells the list's row
// fills.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "table/ArticleTable.h"
#include "table/TableFile.h"

namespace vedla {

// The key by which codes are compared (see above); empty for a free code.
std::string CodeKey(std::string_view code);

struct CellChange {
    Column column = Column::Code;
    std::string before;  // Windows-1251
    std::string after;
};

// An article of the table whose cells change, or a new article going into a free row.
struct ArticleChange {
    int record = 0;      // the table's row, 1..3000
    int place = 0;       // the list's row (PriceRow::place)
    std::string code;    // the table's code (the list's for a new article), Windows-1251
    std::string name;    // the name after the merge, Windows-1251
    bool added = false;  // a new article in a free row
    std::vector<CellChange> cells;
};

// A code of the list that the table does not have.
struct MissingCode {
    int place = 0;
    std::string code;  // Windows-1251, as the list has it
    int record = 0;    // with add-new: the free row it goes into; 0 when not added
};

// A row of the list that the merge passes over, and why (English, plain, such as
// "no code", "the record would be too long for the register").
struct RefusedRow {
    int place = 0;
    std::string code;
    std::string reason;
};

struct MergePlan {
    // Non-empty when the merge is refused as a whole, naming the rows: one code in
    // two rows of the list ("code 7 stands in rows 4 and 9 of the list") or of the
    // table ("... in records 12 and 40 of the table"), or no room for the new
    // articles. A refused plan applies nothing.
    std::string refusal;
    // Articles whose cells change, in record order; with add-new the new articles
    // too (`added`), in the free rows they go into.
    std::vector<ArticleChange> changes;
    // Codes of the list the table does not have, in the list's order.
    std::vector<MissingCode> missing;
    // Rows of the list passed over, in the list's order.
    std::vector<RefusedRow> refused;
    // Rows of the list whose article is in the table and already as the list has it.
    int unchanged = 0;
    bool addNew = false;

    bool Refused() const { return !refusal.empty(); }
};

// Plans merging `list` into `table`. With `addNew`, every code the table does not have
// goes into the next free row (in record order); when there are fewer free rows than
// such codes, the whole plan is refused. Changes nothing.
MergePlan PlanMerge(const ArticleTable &table, const PriceList &list, bool addNew);

// Applies `plan`, made for `table` as it is now, and returns the records (1..3000)
// whose cells it changed, in increasing order. A refused plan changes nothing and
// returns nothing.
std::vector<int> ApplyMerge(const MergePlan &plan, ArticleTable &table);

// The table that a price list makes when it replaces the table instead of updating
// it: its rows in the list's order as records 1, 2, ..., each with the cells the list
// has for it; every other cell empty.
struct ListTable {
    ArticleTable table;
    int records = 0;  // the records filled, 1..records
    // Non-empty when the list cannot be a table: more rows than kRecordCount, naming
    // the first row with no record left. Then `table` is empty.
    std::string problem;
};
ListTable TableFromList(const PriceList &list);

}  // namespace vedla
