// The article text file: one record per line, eleven fields each followed by ";",
// 3000 lines. Import fills columns 1..11 of rows 1..3000 of the table, export writes
// them out.
//
// Both work on bytes and apply the text-file rules themselves: on reading, every CR
// byte is dropped wherever it stands and a byte 0x1A ends the data; on writing,
// every line ends with CR LF. Files are written in Windows-1251. A file is read as
// Windows-1251 too, unless it starts with a UTF-8 byte-order mark or its data is
// valid UTF-8 holding bytes above 0x7F: then it is read as UTF-8 and its fields are
// converted to Windows-1251. Neither talks to the operator: each reports how and
// where it stopped, and the caller turns that into a message.
//
// The import also takes the eleven columns as a spreadsheet saves them. Its first
// lines decide how the file is read (FileForm):
// - A first line whose first two fields name the code and the name columns ("Код",
//   "Название", "code", "name", in any case), or one of eleven or more fields whose
//   first is no number while the second line's is, names the columns: it is passed
//   over, and the 3000 rows are the lines after it.
// - The separator is "," when the first line holds commas but no ";"; otherwise ";".
// - The first data line decides the rest. A line of at least eleven ";" that ends
//   with one is in the program's own form (unless its eleven fields are each in
//   quotes), and so is a line of fewer than eleven fields in a ";" file: such a file
//   is read as the program has always read it,
//   every field followed by its ";" and a '"' a character like any other.
//   Any other file is read in the spreadsheet form: a line's last field ends at the
//   line end (a separator after the eleventh field is allowed, and fields after it
//   are not used), and a field that starts with '"' is quoted as in RFC 4180: it runs
//   to the closing '"', '""' inside stands for one '"', and the quotes are not kept.
//   A '"' that does not start a field is a character of the field.
// A cell holds no ";" and no line break, so a field that holds either, quoted or
// not, is a format error; a "," is only a separator in a "," file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "table/ArticleTable.h"
#include "table/Cp1251.h"

namespace vedla {

// The longest line the import reads, CR bytes not counted; a longer one is a format
// error, so that a file that is no article file cannot fill the memory.
inline constexpr std::size_t kMaxLineBytes = 64 * 1024;

enum class FileEnd {
    Complete,      // all 3000 rows read or written
    EarlyEnd,      // import: no more data, or an empty line, where row `row` was due
    FormatError,   // import: line `row` cannot be used (see FormatFault), or reading
                   // failed while that line was in hand
    OpenFailure,   // the file could not be opened, or is no regular file (nothing was
                   // read or written)
    WriteFailure,  // export: writing, flushing or replacing failed; the file that was
                   // there before is unchanged
};

// Why a line could not be used.
enum class FormatFault {
    None,
    MissingSeparator,  // the line ends before the ";" of field `field`
    LineTooLong,       // more than kMaxLineBytes before the line end
    RefusedByte,       // a NUL in field `field`
    NotWindows1251,    // UTF-8 file: field `field` is not valid UTF-8 or holds a
                       // character that Windows-1251 cannot represent
    ReadFailed,        // the file failed while the line was read
    // Spreadsheet form only:
    FewFields,       // the line ends after `field` - 1 fields
    UnclosedQuote,   // quoted field `field` has no closing quote before the data
                     // ends, or runs over line ends past kMaxLineBytes
    TextAfterQuote,  // quoted field `field` goes on after its closing quote
    RefusedText,     // field `field` holds a ";" or a line break, which no cell takes
    ManyFields,      // a comma line goes on past its eleventh field
    // Any form:
    EmptyLine,  // line `line` is empty, but line `laterLine` after it holds data
};

// Short texts of the above, for diagnostics and test output.
const char *FormatFaultText(FormatFault fault);

// Short text of a FileEnd, for diagnostics and test output.
const char *FileEndText(FileEnd end);

struct FileResult {
    FileEnd end = FileEnd::Complete;
    // The row in hand when the transfer stopped (1..3000); 3000 when complete,
    // 0 after an open failure. Rows before it are done.
    int row = 0;
    // FormatError: the field (1..11) in hand, that is the number of fields of the
    // row that were stored, plus one; 11 when the fault lies after them.
    int field = 0;
    FormatFault fault = FormatFault::None;
    // The errno of a failed open, read, write, flush or rename; 0 otherwise.
    int error = 0;
    // Export: the folder that took no new file, when that is why the file could not
    // be written (`error` says why); empty otherwise.
    std::string folder;
    // Import: the file's first line named the columns and was passed over; the rows
    // are the lines after it.
    bool headerSkipped = false;
    // Import: the line of the file on which row `row` starts, counting a header line
    // and the line breaks inside quoted fields; `row` itself in a file of neither.
    // 0 after an open failure.
    int line = 0;
    // Import: the separator of the file's fields, ';' or ','.
    char separator = ';';
    // Import: the first line after the empty line of an EmptyLine fault, or after the
    // last record of a complete file, that holds anything but blanks; 0 if none.
    int laterLine = 0;
};

// Why the transfer of the file at `path` did not complete, in English for the
// operator, such as "prices.txt: line 7, field 2 holds a NUL byte"; `path` leads the
// text as given. For FileEnd::Complete only the path and the end's short text, unless
// data follows the last record (`laterLine`).
std::string FileProblemText(const std::string &path, const FileResult &result);

// How the bytes of an article file are to be read.
struct FileEncoding {
    bool utf8 = false;
    std::size_t skip = 0;  // bytes of a byte-order mark at the start, not read
};

// Decides the encoding of an article file from its bytes, fed in order, one chunk at
// a time. Only the bytes that the import can reach count: the scan ends at a byte
// 0x1A, an empty line, the end of line 3000, or a line over kMaxLineBytes.
class FileEncodingScan {
  public:
    // Returns false once the scan needs no more bytes.
    bool Feed(std::string_view bytes);
    // The encoding, once the file has given all its bytes or Feed returned false.
    FileEncoding Result() const;

  private:
    bool done_ = false;
    std::size_t position_ = 0;  // bytes seen, for the byte-order mark
    bool bom_ = false;
    bool high_ = false;  // a byte above 0x7F
    Utf8Check utf8_;
    int line_ = 1;
    std::size_t lineBytes_ = 0;
    // The first two lines, CR bytes dropped, for the header line that adds a line.
    std::string first_;
    std::string second_;
    bool header_ = false;
};

// The encoding of a whole file held in memory.
FileEncoding DetectFileEncoding(std::string_view bytes);

// Progress of a transfer: called with 0 once the file is open (not after an open
// failure), then after each row has been read and stored, or built and handed to the
// file, with that row's number (1..3000).
using RowDone = std::function<void(int row)>;

// How a file's lines are read, as its first lines decide (see the top of this file).
struct FileForm {
    char separator = ';';
    bool own = true;      // the program's own form; else the spreadsheet form
    bool header = false;  // the first line names the columns
};

// Decides the form from the file's first line and its second (empty when there is
// none), both without their line ends and CR bytes, and without a byte-order mark.
// `firstComplete`: the first line ended within kMaxLineBytes; only then can it be a
// header line.
FileForm DecideFileForm(std::string_view first, std::string_view second, bool firstComplete);

// Feeds article file bytes into the table as they arrive, one chunk at a time.
// The first two lines are held until the form is decided; after them fields are
// stored as soon as their separator is seen, so a line that stops short keeps the
// fields before the gap. Reports rows 1..3000 to `rowDone` (never 0).
class ArticleFileReader {
  public:
    ArticleFileReader(ArticleTable &table, RowDone rowDone = {}, FileEncoding encoding = {});

    // Takes the next bytes of the file, from its first. Returns false once it wants
    // no more: the import has ended (a line it cannot use, data after an empty line
    // or after the last record), or a 0x1A byte has ended the data. Further bytes are
    // ignored. After an empty line or the last record the rest is only looked through
    // for data.
    bool Feed(std::string_view bytes);
    // The file has no more data to give (end of file, or Feed returned false).
    // Returns how the import ended.
    FileResult Finish();
    // Ends the import at the line in hand because reading the file failed.
    FileResult Fail(int error);

  private:
    enum class Quote {
        FieldStart,  // nothing of the field read yet
        Plain,       // an unquoted field
        Open,        // inside a quoted field
        Seen,        // a '"' inside a quoted field: it closes it, or a second follows
        Closed,      // after the closing quote
    };

    void Stop(FileEnd end, FormatFault fault = FormatFault::None);
    bool Decide();
    bool Take(char c);
    bool TakeOwn(char c);
    bool TakeSheet(char c);
    bool AddToField(char c);
    bool StoreField();
    void EndLine(bool atLineEnd = true);
    void EndData();
    bool TakeTail(char c);
    bool EndsEmptyLine(char c);
    std::optional<bool> TakeQuoting(char c);

    enum class Tail {
        None,        // rows are being read
        AfterEmpty,  // an empty line was met: the data ends there unless more follows
        AfterLast,   // all 3000 rows are read
    };

    ArticleTable &table_;
    RowDone rowDone_;
    FileEncoding encoding_;
    FileResult result_;
    bool done_ = false;       // the import has ended; result_ holds how
    bool dataEnded_ = false;  // a 0x1A byte was seen
    std::size_t skip_ = 0;    // bytes of the byte-order mark still to pass over
    int row_ = 1;
    int field_ = 1;          // the field being collected; 12: past the eleventh ";"
    bool lineEmpty_ = true;  // nothing but CRs read of the line in hand
    std::size_t lineBytes_ = 0;
    std::string text_;              // the field collected so far
    bool deciding_ = true;          // the first lines are being held in pending_
    std::string pending_;           // the bytes held, after the byte-order mark
    int pendingLines_ = 0;          // line ends among them
    std::size_t pendingBytes_ = 0;  // bytes of the last line held, CR not counted
    FileForm form_;
    bool inHeader_ = false;  // the header line is being passed over
    Quote quote_ = Quote::FieldStart;
    bool quotedLineBreak_ = false;  // the quoted field in hand spans a line end
    bool refusedInQuotes_ = false;  // ... and holds a ";" or a line break
    int line_ = 1;                  // the file's line in hand
    int rowLine_ = 1;               // the file's line on which the row in hand starts
    Tail tail_ = Tail::None;
    int tailLine_ = 0;       // the file's line in hand after the rows
    bool tailSkip_ = false;  // the rest of the last record's line is not looked at
};

// Reads an article file from memory (the whole file's bytes, its encoding decided
// from them); `rowDone` gets 0 first, as if a file had been opened.
FileResult ImportArticleBytes(std::string_view bytes, ArticleTable &table,
                              const RowDone &rowDone = {});

// Reads the article file at `path` (a file-system path in the system's encoding).
// Only a regular file is read: a path that cannot be opened for reading, or names a
// directory, a FIFO, a device or a socket, is an open failure (opening never waits
// for another program). The file is read twice: once to decide its encoding, then
// into the table.
FileResult ImportArticleFile(const std::string &path, ArticleTable &table,
                             const RowDone &rowDone = {});

// One line of the file for row 1..3000: columns 1..11 each followed by ";", then
// CR LF. Cell texts go out unchanged, but for the text-file rule that writes every
// LF as CR LF (a cell holding a line break splits its row in the file).
std::string ArticleFileLine(const ArticleTable &table, int row);

// The whole file for the table: ArticleFileLine for rows 1..3000.
std::string ExportArticleBytes(const ArticleTable &table);

// Writes rows 1..3000 to the file at `path`, creating or replacing it. The lines go
// to a new file beside it, which is flushed to the disk and then renamed over `path`;
// until that rename the file that was there stays as it was, and whatever fails on
// the way leaves it so and removes the new file. A path whose folder takes no new
// file, or that names something other than a regular file (a directory, a device),
// is an open failure; a failed write, flush, close or rename is a write failure.
// A symbolic link is followed: the file it names is replaced. An existing file
// that this user may not write (such as one of mode 0444) is not replaced: an open
// failure, as OutputProblem gives it.
FileResult ExportArticleFile(const std::string &path, const ArticleTable &table,
                             const RowDone &rowDone = {});

// Why ExportArticleFile cannot write `path`, found without writing anything, so that
// a caller can refuse it before any other work: a directory, a device or anything
// else that is no regular file, a missing folder, a file this user may not write
// (access W_OK), a folder that takes no new file (the new file is made beside the
// old one). The reason in the system's words, such as "Permission denied", with the
// folder named when it is the folder that refuses; empty when the path can be
// written.
std::string OutputProblem(const std::string &path);

}  // namespace vedla
