// What the cash register will hold of one cell once its row is written, shown to the
// operator before the write.
#pragma once

#include <optional>
#include <string>

#include "table/ArticleTable.h"

namespace vedla {

// The field text (Windows-1251) that the register will hold for data cell col
// (1..11), row (1..3000) after a write, when it differs from the cell: a name cut
// to its first kNameLength characters, small letters made capitals, characters
// without a device code made spaces, a number rounded or written in the register's
// form ("45,5" is held as "45.50", code "007" as "7"). Nothing when the register
// holds the cell as it stands, when the cell is empty (an empty field is held as
// its default, which is no surprise) and when the row gives no record text at all
// (the write refuses such a row and says why).
std::optional<std::string> HeldDifference(const ArticleTable &table, int col, int row);

}  // namespace vedla
