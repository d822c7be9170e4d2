// What the cash register holds of a record, in the form a read gives it back: the
// text it was written with, through device codes and back (small letters become
// capitals, characters without a device code become spaces), then the read rules
// (code as a number, the defaults of empty fields, Column::Unnamed "0"). Two rows
// that give the same held text are the same to the register, so comparisons of
// files with each other or with the register are made in this form.
#pragma once

#include <string>
#include <string_view>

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

// Row `row` of `a` and of `b` leave the register holding the same record. Rows that
// give no RecordText are the same only when their eleven cells are.
bool SameWhenHeld(const ArticleTable &a, const ArticleTable &b, int row);

// Row `row` of `table` has every one of its eleven cells empty.
bool BlankRow(const ArticleTable &table, int row);

// Row `row` of `table`, as the register holds it, is an article: neither what a clear
// leaves nor a record without code and name.
bool HoldsArticle(const ArticleTable &table, int row);

}  // namespace vedla
