/*
 * Works out how a price list changes the article table and applies the result, or builds a new
 * table from the list alone. PlanMerge indexes both sides by CodeKey, refuses duplicates, then
 * tries every changed row in a one-row scratch table, where RecordProblem tells whether the
 * register could take the record. ApplyMerge then only copies the planned cells, without testing
 * them or comparing the old values, so the table must not change between the two calls.
 * TableFromList stands apart and matches no codes.
 */
#include "table/Merge.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "table/RecordText.h"

namespace vedla {

namespace {

std::string_view TrimBlanks(std::string_view text) {
    constexpr std::string_view blanks = " \t";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        // Returned early because substr with npos as its start would throw. The result is a view
        // into the caller's text.
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// How many rows a refusal names at most.
constexpr std::size_t kNamedDuplicates = 5;

// `total` counts the unnamed duplicates too: five texts with a total of 7 end in "; and 2 more".
std::string JoinDuplicates(const std::vector<std::string> &texts, std::size_t total) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += i == 0 ? "" : "; ";
        out += texts[i];
    }
    if (total > texts.size()) {
        out += "; and " + std::to_string(total - texts.size()) + " more";
    }
    return out;
}

// The record text problem of a row of `scratch` (row 1), empty when it can be sent.
std::string RecordProblem(const ArticleTable &scratch) {
    // Builds the text from the merged cells, so a fault in a cell that the list left alone is
    // found as well.
    const BuiltRecord built = BuildRecordText(scratch, 1);
    switch (built.status) {
        case BuiltRecord::Status::Ok:
            return {};
        case BuiltRecord::Status::TooLong:
            return "the record would be too long for the register (" +
                   std::to_string(built.length) + " characters, at most " +
                   std::to_string(kMaxWriteRecordText) + ")";
        case BuiltRecord::Status::BadNumber:
            return std::string("the ") + (built.column == Column::Price ? "price" : "quantity") +
                   " of the record would not be a number";
    }
    return "the record cannot be built";
}

void CopyRow(const ArticleTable &from, int row, ArticleTable &to) {
    // Overwrites every column from Code on, so one scratch table can serve row after row without
    // keeping cells of the previous one.
    for (int col = ColumnIndex(Column::Code); col < kColumnCount; ++col) {
        to.SetCell(col, 1, from.Cell(col, row));
    }
}

// The cells of the list's `row` that differ from `record` of the table, other than
// the code, into `change`, and into row 1 of `scratch`, which holds the record.
void TakeListCells(const std::vector<Column> &columns, const PriceRow &row,
                   const ArticleTable &table, int record, ArticleChange &change,
                   ArticleTable &scratch) {
    for (Column column : columns) {
        // The code is only the key: a list's "007" that matches the table's "7" leaves the table's
        // spelling in place.
        if (column == Column::Code || column == Column::RowNumber) {
            continue;
        }
        const auto &after = row.Cell(column);
        // A cell the list does not fill, or fills with the same text, is no change. The comparison
        // is exact, so "5.0" over "5" counts as one.
        if (!after || *after == table.Cell(column, record)) {
            continue;
        }
        change.cells.push_back({column, table.Cell(column, record), *after});
        scratch.SetCell(column, 1, *after);
    }
}

}  // namespace

// A whole number loses its plus sign and leading zeros: " +007 " gives "n:7" and "-7" gives
// "n:-7", while "12a" gives "t:12a". The digits stay text, so a code of any length cannot
// overflow. Empty, blank and zero codes, "-0" included, give an empty key, which callers must
// treat as no code.
std::string CodeKey(std::string_view code) {
    code = TrimBlanks(code);
    if (code.empty()) {
        return {};
    }
    std::string_view digits = code;
    bool negative = false;
    if (digits[0] == '+' || digits[0] == '-') {
        negative = digits[0] == '-';
        digits.remove_prefix(1);
    }
    // A sign alone leaves no digits and falls through to the text key: "+" gives "t:+".
    if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos) {
        const auto first = digits.find_first_not_of('0');
        if (first == std::string_view::npos) {
            return {};  // the number 0: a cleared record
        }
        return std::string(negative ? "n:-" : "n:") + std::string(digits.substr(first));
    }
    return "t:" + std::string(code);
}

// Runs in a fixed order: index the table, index the list, refuse duplicates, plan the matching
// rows, then place the new articles. Free rows are handed out last, once the number of new codes
// is known.
MergePlan PlanMerge(const ArticleTable &table, const PriceList &list, bool addNew) {
    MergePlan plan;
    plan.addNew = addNew;

    // The table's codes, and its free rows.
    std::map<std::string, int> records;
    std::vector<int> freeRows;
    std::vector<std::string> tableDuplicates;
    std::size_t tableDuplicateCount = 0;
    for (int row = 1; row <= kRecordCount; ++row) {
        const std::string key = CodeKey(table.Cell(Column::Code, row));
        if (key.empty()) {
            freeRows.push_back(row);
            continue;
        }
        // emplace keeps the first record of a code, so each later duplicate is named against that
        // first one: a code in records 3, 8 and 9 gives two entries, 3 with 8 and 3 with 9.
        auto [found, inserted] = records.emplace(key, row);
        if (!inserted) {
            ++tableDuplicateCount;
            if (tableDuplicates.size() < kNamedDuplicates) {
                tableDuplicates.push_back("code " +
                                          std::string(TrimBlanks(table.Cell(Column::Code, row))) +
                                          " stands in records " + std::to_string(found->second) +
                                          " and " + std::to_string(row) + " of the table");
            }
        }
    }

    // The list's codes.
    std::map<std::string, std::size_t> listRows;
    std::vector<std::string> listDuplicates;
    std::size_t listDuplicateCount = 0;
    for (std::size_t i = 0; i < list.rows.size(); ++i) {
        const PriceRow &row = list.rows[i];
        const auto &code = row.Cell(Column::Code);
        const std::string key = code ? CodeKey(*code) : std::string();
        // Rows without a usable code are no duplicates of each other; the planning loop below
        // lists them as refused.
        if (key.empty()) {
            continue;
        }
        auto [found, inserted] = listRows.emplace(key, i);
        if (!inserted) {
            ++listDuplicateCount;
            if (listDuplicates.size() < kNamedDuplicates) {
                listDuplicates.push_back("code " + std::string(TrimBlanks(*code)) +
                                         " stands in rows " +
                                         std::to_string(list.rows[found->second].place) + " and " +
                                         std::to_string(row.place) + " of the list");
            }
        }
    }
    // With a code in two rows there is no telling which one should win, so nothing is planned at
    // all.
    if (!listDuplicates.empty() || !tableDuplicates.empty()) {
        std::vector<std::string> all = listDuplicates;
        all.insert(all.end(), tableDuplicates.begin(), tableDuplicates.end());
        // The total is the named texts plus those counted but not named on each side. Seven
        // duplicates in the list and two in the table name 5 + 2 and give 7 + 2 + 0 = 9, so the
        // text ends in "and 2 more".
        plan.refusal =
            JoinDuplicates(all, all.size() + (listDuplicateCount - listDuplicates.size()) +
                                    (tableDuplicateCount - tableDuplicates.size())) +
            "; one code must stand in one row";
        return plan;
    }

    ArticleTable scratch;
    std::vector<const PriceRow *> newRows;
    for (const PriceRow &row : list.rows) {
        const auto &code = row.Cell(Column::Code);
        const std::string key = code ? CodeKey(*code) : std::string();
        if (key.empty()) {
            RefusedListRow refused;
            refused.place = row.place;
            refused.code = code ? *code : std::string();
            refused.reason = code ? "the code 0 is no article (it marks a free record)" : "no code";
            plan.refused.push_back(std::move(refused));
            continue;
        }
        const auto found = records.find(key);
        if (found == records.end()) {
            MissingCode missing;
            missing.place = row.place;
            missing.code = *code;
            plan.missing.push_back(std::move(missing));
            // Pushed in step with plan.missing, so index i means the same list row in both; the
            // add-new loop relies on it. The pointers hold as long as list.rows is not changed.
            newRows.push_back(&row);
            continue;
        }
        const int record = found->second;
        CopyRow(table, record, scratch);
        ArticleChange change;
        change.record = record;
        change.place = row.place;
        change.code = table.Cell(Column::Code, record);
        TakeListCells(list.columns, row, table, record, change, scratch);
        // Tested before the record check, so an article that the list leaves as it is counts as
        // unchanged even if its record could not be built.
        if (change.cells.empty()) {
            ++plan.unchanged;
            continue;
        }
        if (std::string problem = RecordProblem(scratch); !problem.empty()) {
            plan.refused.push_back({row.place, *code, std::move(problem)});
            continue;
        }
        // Read from the scratch row, so it is the list's name where the list gives one and the
        // table's otherwise.
        change.name = scratch.Cell(Column::Name, 1);
        plan.changes.push_back(std::move(change));
    }

    if (addNew && !newRows.empty()) {
        // Counts every new code, including any that the record check would refuse later. Only the
        // changes are cleared; the missing and refused rows stay in the plan for the report.
        if (newRows.size() > freeRows.size()) {
            plan.refusal = "no room for the new articles: the list has " +
                           std::to_string(newRows.size()) +
                           " codes that the table does not have, and the table has " +
                           std::to_string(freeRows.size()) + " free records (without a code)";
            plan.changes.clear();
            return plan;
        }
        std::size_t next = 0;
        for (std::size_t i = 0; i < newRows.size(); ++i) {
            const PriceRow &row = *newRows[i];
            const int record = freeRows[next];
            // Starts from what the free row still holds, so cells the list does not fill keep
            // their old contents in the new article.
            CopyRow(table, record, scratch);
            ArticleChange change;
            change.record = record;
            change.place = row.place;
            change.added = true;
            const std::string code(TrimBlanks(*row.Cell(Column::Code)));
            change.code = code;
            if (table.Cell(Column::Code, record) != code) {
                change.cells.push_back({Column::Code, table.Cell(Column::Code, record), code});
                scratch.SetCell(Column::Code, 1, code);
            }
            TakeListCells(list.columns, row, table, record, change, scratch);
            // On refusal `next` stays put and missing[i].record stays 0. With free rows 12 and 40,
            // if the first new article is refused, the second goes into 12.
            if (std::string problem = RecordProblem(scratch); !problem.empty()) {
                plan.refused.push_back({row.place, code, std::move(problem)});
                continue;  // the free row stays free for the next one
            }
            ++next;
            plan.missing[i].record = record;
            change.name = scratch.Cell(Column::Name, 1);
            plan.changes.push_back(std::move(change));
        }
    }
    // Changes were gathered in the list's order, with the new articles after them. No record
    // occurs twice, since list codes are unique and each free row is used once.
    std::sort(plan.changes.begin(), plan.changes.end(),
              [](const ArticleChange &a, const ArticleChange &b) { return a.record < b.record; });
    return plan;
}

std::vector<int> ApplyMerge(const MergePlan &plan, ArticleTable &table) {
    std::vector<int> rows;
    if (plan.Refused()) {
        return rows;
    }
    for (const ArticleChange &change : plan.changes) {
        for (const MergedField &cell : change.cells) {
            table.SetCell(cell.column, change.record, cell.after);
        }
        rows.push_back(change.record);
    }
    // Sorting here gives increasing records whatever order the plan's changes are in.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

ListTable TableFromList(const PriceList &list) {
    ListTable made;
    // Checked before any cell is set, so a refused list leaves the table empty. Indexes start at
    // 0, so rows[kRecordCount] is the first row without a record.
    if (list.rows.size() > static_cast<std::size_t>(kRecordCount)) {
        made.problem = "row " +
                       std::to_string(list.rows[static_cast<std::size_t>(kRecordCount)].place) +
                       ": the list has " + std::to_string(list.rows.size()) +
                       " articles, and the table " + std::to_string(kRecordCount);
        return made;
    }
    for (const PriceRow &row : list.rows) {
        // Counted before use, so the first row becomes record 1. A row without a code takes a
        // record too, which keeps records in step with the list's rows.
        ++made.records;
        for (int col = ColumnIndex(Column::Code); col < kColumnCount; ++col) {
            if (row.cells[col]) {
                made.table.SetCell(col, made.records, *row.cells[col]);
            }
        }
    }
    return made;
}

}  // namespace vedla
