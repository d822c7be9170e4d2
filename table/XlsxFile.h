// Writing the table as a spreadsheet (.xlsx) through libxlsxwriter: one sheet, the
// eleven captions as its header row, then rows 1..3000. Codes, names and the columns
// from Department on are text; a price is a number shown with two decimals and a
// quantity with three, unless its cell holds no plain number, which then goes out as
// text, so that nothing is lost. The header row is frozen and the columns are wide
// enough to read. LoadTableFile reads the file back as the same table.
#pragma once

#include <string>
#include <string_view>

#include "table/ArticleFile.h"
#include "table/ArticleTable.h"

namespace vedla {

// True when `path` ends in ".xlsx" (any case): the front ends save such a name as a
// spreadsheet and any other as an article text file.
bool IsXlsxName(std::string_view path);

// Writes the table to `path` as ExportArticleFile writes a text file: to a new file
// beside it, flushed, then renamed over `path`; whatever fails leaves the old file as
// it was and removes the new one. The same FileResult conventions: OpenFailure when
// the folder takes no new file or the path names no regular file (OutputProblem tells
// it beforehand), WriteFailure when writing, flushing or the rename fails (`error`
// the errno, EIO when the writer gives no errno). `rowDone` gets 0, then each row.
FileResult ExportXlsxFile(const std::string &path, const ArticleTable &table,
                          const RowDone &rowDone = {});

}  // namespace vedla
