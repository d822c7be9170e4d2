// What the cash register holds of a record, in the form a read gives it back: the
// text it was written with, through device codes and back (small letters become
// capitals, characters without a device code become spaces), then the read rules
// (code as a number, the defaults of empty fields, Column::Unnamed "0"). Two rows
// that give the same held text are the same to the register, so comparisons of
// files with each other or with the register are made in this form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "table/ArticleTable.h"
#include "table/RecordText.h"

namespace vedla {

// The eleven fields that a read gives back, each followed by ";", for a record line
// as ReadRecord delivers it (two leading fields, then the record's fields). Fields
// that the line lacks are empty.
std::string HeldLineText(std::string_view line);

// The held text of a record once `recordText` (Windows-1251) has been written.
std::string HeldRecordText(std::string_view recordText);

// A row of an article table as the register would hold it after a write.
struct HeldRow {
    BuiltRecord built;  // the RecordText sent, or why the row gives none
    std::string held;   // when built: the held text
};
HeldRow HeldAfterWrite(const ArticleTable &table, int row);

// The eleven fields of a held text, without their ";".
std::vector<std::string> HeldFields(std::string_view held);

// A cell that the register will hold otherwise than it stands once its row is
// written.
struct HeldCell {
    int32_t record = 0;
    int column = 0;     // 1..11
    std::string typed;  // the cell (Windows-1251)
    std::string held;   // the field the register will hold
};
// The cells of row `row` that the register will hold otherwise after a write: a name
// cut to its first kNameLength characters, small letters made capitals, characters
// without a device code made spaces, a number rounded or written in the register's
// form ("45,5" is held as "45.50", code "007" as "7"). Empty cells are left out (an
// empty field is held as its default, which is no surprise), and so is a row that
// gives no record text at all (a write refuses it and says why).
std::vector<HeldCell> HeldCellsOfRow(const ArticleTable &table, int row);
// The same for each of `records`, in their order.
std::vector<HeldCell> HeldOtherwise(const ArticleTable &table, const std::vector<int32_t> &records);

// Row `row` of `a` and of `b` leave the register holding the same record. Rows that
// give no RecordText are the same only when their eleven cells are.
bool SameWhenHeld(const ArticleTable &a, const ArticleTable &b, int row);

// Row `row` of `table` has every one of its eleven cells empty.
bool BlankRow(const ArticleTable &table, int row);

// Row `row` of `table`, as the register holds it, is an article: neither what a clear
// leaves nor a record without code and name.
bool HoldsArticle(const ArticleTable &table, int row);

}  // namespace vedla
