// The article text file: one record per line, eleven fields each followed by ";",
// Windows-1251, 3000 lines. Import fills columns 1..11 of rows 1..3000 of the table,
// export writes them out.
//
// Both work on bytes and apply the text-file rules themselves: on reading, every CR
// byte is dropped wherever it stands and a byte 0x1A ends the data; on writing,
// every line ends with CR LF. Neither talks to the operator: each reports how and
// where it stopped, and the caller turns that into a message.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "table/ArticleTable.h"

namespace vedla {

enum class FileEnd {
    Complete,      // all 3000 rows read or written
    EarlyEnd,      // import: no more data, or an empty line, where row `row` was due
    FormatError,   // import: line `row` lacks the ";" that ends field `field`,
                   // or reading failed while that line was in hand
    OpenFailure,   // the file could not be opened (nothing was read or written)
    WriteFailure,  // export: writing or closing failed; the file holds what got through
};

// Short text of a FileEnd, for diagnostics and test output.
const char *FileEndText(FileEnd end);

struct FileResult {
    FileEnd end = FileEnd::Complete;
    // The row in hand when the transfer stopped (1..3000); 3000 when complete,
    // 0 after an open failure. Rows before it are done.
    int row = 0;
    // FormatError: the field (1..11) whose ";" is missing, that is the number of
    // fields of the row that were stored, plus one.
    int field = 0;
    // FormatError: the first byte of the line in hand (empty if nothing of the line
    // had been read yet).
    std::string lineStart;
    // The errno of a failed open, read, write or close; 0 otherwise.
    int error = 0;
};

// Progress of a transfer: called with 0 once the file is open (not after an open
// failure), then after each row has been read and stored, or built and handed to the
// file, with that row's number (1..3000).
using RowDone = std::function<void(int row)>;

// Feeds article file bytes into the table as they arrive, one chunk at a time.
// Fields are stored as soon as their ";" is seen, so a line that stops short keeps
// the fields before the gap. Reports rows 1..3000 to `rowDone` (never 0).
class ArticleFileReader {
  public:
    ArticleFileReader(ArticleTable &table, RowDone rowDone = {});

    // Takes the next bytes of the file. Returns false once it wants no more: the
    // import has ended (all 3000 rows read, an empty line, a line without its eleven
    // ";"), or a 0x1A byte has ended the data. Further bytes are ignored.
    bool Feed(std::string_view bytes);
    // The file has no more data to give (end of file, or Feed returned false).
    // Returns how the import ended.
    FileResult Finish();
    // Ends the import at the line in hand because reading the file failed.
    FileResult Fail(int error);

  private:
    void Stop(FileEnd end);
    void EndLine();

    ArticleTable &table_;
    RowDone rowDone_;
    FileResult result_;
    bool done_ = false;       // the import has ended; result_ holds how
    bool dataEnded_ = false;  // a 0x1A byte was seen
    int row_ = 1;
    int field_ = 1;          // the field being collected; 12: past the eleventh ";"
    bool lineEmpty_ = true;  // nothing but CRs read of the line in hand
    std::string lineStart_;  // first byte of the line in hand
    std::string text_;       // the field collected so far
};

// Reads an article file from memory (the whole file's bytes); `rowDone` gets 0 first,
// as if a file had been opened.
FileResult ImportArticleBytes(std::string_view bytes, ArticleTable &table,
                              const RowDone &rowDone = {});

// Reads the article file at `path` (a file-system path in the system's encoding).
// A path that names a directory or cannot be opened for reading is an open failure.
FileResult ImportArticleFile(const std::string &path, ArticleTable &table,
                             const RowDone &rowDone = {});

// One line of the file for row 1..3000: columns 1..11 each followed by ";", then
// CR LF. Cell texts go out unchanged, but for the text-file rule that writes every
// LF as CR LF (a cell holding a line break splits its row in the file).
std::string ArticleFileLine(const ArticleTable &table, int row);

// Writes rows 1..3000 to the file at `path`, creating it or emptying it first.
// A failed write, or a failure to flush or close the file, is a write failure; the
// file is closed on every way out after a successful open.
FileResult ExportArticleFile(const std::string &path, const ArticleTable &table,
                             const RowDone &rowDone = {});

// The name under which the export saves, given the name chosen in the save dialog
// and the filter entry selected there (1: "*.TXT", 2: "*.CSV", 3: all files).
// The extension is the part of the name from its last "." to its end, where that "."
// stands after the last "/", "\" and ":" of the path. Entry 1 replaces an extension
// that is not ".txt" in any case by ".txt" (a name without one gets ".txt"), entry 2
// does the same with ".csv"; any other entry keeps the name as entered.
std::string AdjustExportName(std::string_view name, int filterIndex);

}  // namespace vedla
