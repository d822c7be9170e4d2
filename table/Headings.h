// The heading table: the names by which a file's header row names the table's
// columns. One table for the whole program: the loader matches headings with it, and
// the README and the window list it.
//
// A heading matches a name when both are equal after trimming, with runs of blanks
// taken as one space, letters compared without case (Latin, Russian and Ukrainian
// Cyrillic) and "Ё" taken as "Е". Headings are UTF-8, as the operator sees them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "table/ArticleTable.h"

namespace vedla {

// The names of one column. The first name is the column's own caption (the table's
// header, in UTF-8), the rest are alternatives. Column::RowNumber stands for a column
// of row numbers ("Ряд", "№"), which a file may hold and the loader passes over.
struct ColumnHeadings {
    Column column;
    std::span<const std::string_view> names;
};

// The heading table: Column::RowNumber first, then the eleven fields in the table's
// order. Static storage; valid for the whole run.
std::span<const ColumnHeadings> HeadingTable();

// The column that `heading` (UTF-8) names, or nothing when it names none. A heading
// that is not valid UTF-8 names none.
std::optional<Column> MatchHeading(std::string_view heading);

// `heading` in the form in which headings are compared (trimmed, one space between
// words, lower case, "ё" as "е"), UTF-8. Text that is not valid UTF-8 comes back
// trimmed only.
std::string NormalizeHeading(std::string_view heading);

}  // namespace vedla
