#include "table/ArticleFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <optional>
#include <random>
#include <string_view>
#include <utility>
#include <vector>

namespace vedla {

namespace {

constexpr char kSeparator = ';';
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kEndOfData = '\x1A';  // Ctrl-Z: a text file's data ends here

constexpr std::size_t kChunk = 64 * 1024;

// Closes a descriptor on every way out unless released.
class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int Get() const { return fd_; }
    // Closes now and reports close's own failure (data that could not be flushed).
    int Close() {
        int fd = std::exchange(fd_, -1);
        return fd < 0 || ::close(fd) == 0 ? 0 : errno;
    }

  private:
    int fd_;
};

// Hands every byte to the file; returns 0 or the errno of the failed write.
int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Appends text as a text file holds it: every LF, a cell's own included, as CR LF.
void AppendText(std::string &out, std::string_view text) {
    for (std::size_t lf = text.find(kLf); lf != std::string_view::npos; lf = text.find(kLf)) {
        out.append(text.substr(0, lf));
        out += kCr;
        out += kLf;
        text.remove_prefix(lf + 1);
    }
    out.append(text);
}

void AppendLine(std::string &out, const ArticleTable &table, int row) {
    for (int col = 1; col <= kFieldCount; ++col) {
        AppendText(out, table.Cell(col, row));
        out += kSeparator;
    }
    out += kCr;
    out += kLf;
}

constexpr char kQuote = '"';
constexpr char kComma = ',';

// The fields of a line as the spreadsheet form splits it; a quote that is never
// closed keeps the rest of the line, and text after a closing quote is kept too.
std::vector<std::string> SplitLine(std::string_view line, char separator) {
    std::vector<std::string> fields(1);
    enum { Start, Plain, Open, Seen } state = Start;
    for (char c : line) {
        if (state == Open) {
            if (c == kQuote) {
                state = Seen;
            } else {
                fields.back() += c;
            }
        } else if (state == Seen && c == kQuote) {
            fields.back() += c;
            state = Open;
        } else if (c == separator) {
            fields.emplace_back();
            state = Start;
        } else if (state == Start && c == kQuote) {
            state = Open;
        } else {
            fields.back() += c;
            state = Plain;
        }
    }
    return fields;
}

// A line as the program writes it: eleven fields, each followed by ";". A line whose
// eleven fields are each in quotes is a spreadsheet's, though, even with a ";" after
// the last.
bool OwnShaped(std::string_view line) {
    if (line.empty() || line.back() != kSeparator ||
        std::count(line.begin(), line.end(), kSeparator) < kFieldCount) {
        return false;
    }
    for (int field = 0; field < kFieldCount; ++field) {
        const std::size_t end = line.find(kSeparator);
        const std::string_view text = line.substr(0, end);
        if (text.size() < 2 || text.front() != kQuote || text.back() != kQuote) {
            return true;
        }
        line.remove_prefix(end + 1);
    }
    return false;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// A number as a spreadsheet shows one: digits with an optional sign and one decimal
// point or comma.
bool IsNumber(std::string_view text) {
    text = Trimmed(text);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    bool digit = false;
    bool point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// Windows-1251 text in lower case, Latin and Cyrillic letters alike.
std::string Lower(std::string_view cp1251) {
    std::string lower(cp1251);
    for (char &c : lower) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDF)) {
            c = static_cast<char>(byte + 0x20);
        } else if (byte == 0xA8) {  // "Ё"
            c = static_cast<char>(0xB8);
        }
    }
    return lower;
}

// Whether a field holds the caption of column `column`, in either encoding a file may
// use; the code and the name columns are known by their English names too.
bool NamesColumn(std::string_view field, Column column) {
    field = Trimmed(field);
    const std::string caption =
        Lower(ArticleTable::Headers()[static_cast<std::size_t>(ColumnIndex(column))]);
    const std::string lower = Lower(field);
    if (lower == caption || (column == Column::Code && lower == "code") ||
        (column == Column::Name && lower == "name")) {
        return true;
    }
    const auto converted = TryToCp1251(field);
    return converted && Lower(*converted) == caption;
}

// Whether the fields are the captions of all eleven columns, as the program writes the
// table's row 0.
bool NamesEveryColumn(const std::vector<std::string> &fields) {
    if (fields.size() < static_cast<std::size_t>(kFieldCount)) {
        return false;
    }
    for (int col = 1; col <= kFieldCount; ++col) {
        if (!NamesColumn(fields[static_cast<std::size_t>(col - 1)], ColumnAt(col))) {
            return false;
        }
    }
    return true;
}

// The text of the line `index` (0-based) of `bytes`, CR bytes dropped; `complete`
// tells whether a line end follows it.
std::string LineOf(std::string_view bytes, int index, bool &complete) {
    std::size_t begin = 0;
    for (int i = 0; i < index; ++i) {
        const std::size_t lf = bytes.find(kLf, begin);
        if (lf == std::string_view::npos) {
            complete = false;
            return {};
        }
        begin = lf + 1;
    }
    const std::size_t end = bytes.find(kLf, begin);
    complete = end != std::string_view::npos;
    std::string line;
    for (char c : bytes.substr(begin, complete ? end - begin : std::string_view::npos)) {
        if (c != kCr) {
            line += c;
        }
    }
    return line;
}

}  // namespace

FileForm DecideFileForm(std::string_view first, std::string_view second, bool firstComplete) {
    FileForm form;
    if (first.find(kSeparator) == std::string_view::npos &&
        first.find(kComma) != std::string_view::npos) {
        form.separator = kComma;
    }
    if (firstComplete) {
        const std::vector<std::string> fields = SplitLine(first, form.separator);
        // A line as the program writes one is a header only when it is the captions'
        // row: an article row 1 whose code and name read "code" and "name" stays a row.
        const bool ownShaped = OwnShaped(first);
        form.header = ownShaped ? NamesEveryColumn(fields)
                                : fields.size() >= 2 && NamesColumn(fields[0], Column::Code) &&
                                      NamesColumn(fields[1], Column::Name);
        if (!form.header && !ownShaped && fields.size() >= static_cast<std::size_t>(kFieldCount)) {
            form.header = !Trimmed(fields[0]).empty() && !IsNumber(fields[0]) &&
                          IsNumber(SplitLine(second, form.separator)[0]);
        }
    }
    const std::string_view data = form.header ? second : first;
    form.own = form.separator == kSeparator &&
               (OwnShaped(data) ||
                SplitLine(data, form.separator).size() < static_cast<std::size_t>(kFieldCount));
    return form;
}

namespace {}  // namespace

const char *FileEndText(FileEnd end) {
    switch (end) {
        case FileEnd::Complete:
            return "complete";
        case FileEnd::EarlyEnd:
            return "early end";
        case FileEnd::FormatError:
            return "format error";
        case FileEnd::OpenFailure:
            return "open failure";
        case FileEnd::WriteFailure:
            return "write failure";
    }
    return "?";
}

const char *FormatFaultText(FormatFault fault) {
    switch (fault) {
        case FormatFault::None:
            return "none";
        case FormatFault::MissingSeparator:
            return "missing separator";
        case FormatFault::LineTooLong:
            return "line too long";
        case FormatFault::RefusedByte:
            return "refused byte";
        case FormatFault::NotWindows1251:
            return "not Windows-1251";
        case FormatFault::ReadFailed:
            return "read failed";
        case FormatFault::FewFields:
            return "few fields";
        case FormatFault::UnclosedQuote:
            return "unclosed quote";
        case FormatFault::TextAfterQuote:
            return "text after quote";
        case FormatFault::RefusedText:
            return "refused text";
        case FormatFault::ManyFields:
            return "many fields";
        case FormatFault::EmptyLine:
            return "empty line";
    }
    return "?";
}

std::string FileProblemText(const std::string &path, const FileResult &result) {
    const std::string line = "line " + std::to_string(result.line > 0 ? result.line : result.row);
    const std::string field = ", field " + std::to_string(result.field);
    switch (result.end) {
        case FileEnd::Complete:
            if (result.laterLine > 0) {
                return path + ": line " + std::to_string(result.laterLine) +
                       " holds data after the last record, which is not read; an article "
                       "file has 3000 lines" +
                       (result.headerSkipped ? " after its header line" : "");
            }
            break;
        case FileEnd::OpenFailure:
            if (!result.folder.empty()) {
                return path + ": cannot be written: the folder " + result.folder +
                       " takes no new file: " + std::strerror(result.error);
            }
            // The file routines refuse anything but a regular file with ENODEV.
            return path + ": cannot open: " +
                   (result.error == ENODEV ? std::string("not a regular file")
                                           : std::string(std::strerror(result.error)));
        case FileEnd::EarlyEnd:
            if (result.headerSkipped) {
                return path + ": " + line +
                       " is missing or empty; an article file has 3000 lines after its header "
                       "line";
            }
            return path + ": " + line + " is missing or empty; an article file has 3000 lines";
        case FileEnd::FormatError:
            switch (result.fault) {
                case FormatFault::LineTooLong:
                    return path + ": " + line + " is too long (over " +
                           std::to_string(kMaxLineBytes) + " bytes); not an article file";
                case FormatFault::RefusedByte:
                    return path + ": " + line + ", field " + std::to_string(result.field) +
                           " holds a NUL byte";
                case FormatFault::NotWindows1251:
                    return path + ": " + line + ", field " + std::to_string(result.field) +
                           " holds a character that Windows-1251 lacks, or is not valid UTF-8";
                case FormatFault::ReadFailed:
                    return path + ": reading failed at " + line + ": " +
                           std::strerror(result.error != 0 ? result.error : EIO);
                case FormatFault::FewFields:
                    return path + ": " + line + " has " + std::to_string(result.field - 1) +
                           " fields; an article line has 11, separated by \"" +
                           std::string(1, result.separator) + "\"";
                case FormatFault::UnclosedQuote:
                    return path + ": " + line + field + ": a quoted field has no closing quote";
                case FormatFault::TextAfterQuote:
                    return path + ": " + line + field +
                           ": text follows the closing quote of a quoted field";
                case FormatFault::RefusedText:
                    return path + ": " + line + field +
                           " holds a \";\" or a line break, which an article field cannot hold";
                case FormatFault::ManyFields:
                    return path + ": " + line +
                           " has more than 11 fields, separated by \",\"; a decimal comma "
                           "must stand in quotes (\"1,50\") or be written as a point";
                case FormatFault::EmptyLine:
                    return path + ": " + line + " is empty, but line " +
                           std::to_string(result.laterLine) +
                           " after it holds data; an article file has no empty lines "
                           "between its records";
                case FormatFault::MissingSeparator:
                case FormatFault::None:
                    break;
            }
            return path + ": " + line + " has " + std::to_string(result.field - 1) +
                   " fields; an article line has 11, each followed by \";\"";
        case FileEnd::WriteFailure:
            return path + ": writing failed: " + std::strerror(result.error);
    }
    return path + ": " + FileEndText(result.end);
}

bool FileEncodingScan::Feed(std::string_view bytes) {
    static constexpr unsigned char kBom[] = {0xEF, 0xBB, 0xBF};
    for (char c : bytes) {
        if (done_) {
            return false;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (position_ < sizeof kBom) {
            bom_ = (position_ == 0 || bom_) && byte == kBom[position_];
            ++position_;
        }
        if (c == kCr) {
            continue;
        }
        if (c == kEndOfData) {
            done_ = true;
            return false;
        }
        if (c == kLf) {
            if (lineBytes_ == 0 || line_ == kRecordCount + (header_ ? 1 : 0)) {
                done_ = true;  // an empty line or the last line read ends the data
                return false;
            }
            if (line_ == 2) {
                std::string_view first = first_;
                if (bom_ && first.substr(0, 3) == "\xEF\xBB\xBF") {
                    first.remove_prefix(3);
                }
                header_ = DecideFileForm(first, second_, true).header;
            }
            ++line_;
            lineBytes_ = 0;
        } else if (++lineBytes_ > kMaxLineBytes) {
            done_ = true;
            return false;
        } else if (line_ <= 2) {
            (line_ == 1 ? first_ : second_) += c;
        }
        high_ |= byte > 0x7F;
        utf8_.Feed(byte);
    }
    return !done_;
}

FileEncoding FileEncodingScan::Result() const {
    FileEncoding encoding;
    if (bom_ && position_ >= 3) {
        encoding.utf8 = true;
        encoding.skip = 3;
    } else {
        encoding.utf8 = high_ && utf8_.Complete();
    }
    return encoding;
}

FileEncoding DetectFileEncoding(std::string_view bytes) {
    FileEncodingScan scan;
    scan.Feed(bytes);
    return scan.Result();
}

ArticleFileReader::ArticleFileReader(ArticleTable &table, RowDone rowDone, FileEncoding encoding)
    : table_(table), rowDone_(std::move(rowDone)), encoding_(encoding), skip_(encoding.skip) {}

void ArticleFileReader::Stop(FileEnd end, FormatFault fault) {
    done_ = true;
    result_.end = end;
    result_.row = row_;
    result_.line = rowLine_;
    if (end == FileEnd::FormatError) {
        result_.field = std::min(field_, kFieldCount);
        result_.fault = fault;
    }
}

// The first lines are held: decides the form from them and reads them.
bool ArticleFileReader::Decide() {
    deciding_ = false;
    bool firstComplete = false;
    bool secondComplete = false;
    const std::string first = LineOf(pending_, 0, firstComplete);
    const std::string second = LineOf(pending_, 1, secondComplete);
    form_ = DecideFileForm(first, second, firstComplete && first.size() <= kMaxLineBytes);
    result_.separator = form_.separator;
    result_.headerSkipped = form_.header;
    inHeader_ = form_.header;
    if (form_.header) {
        line_ = rowLine_ = 2;
    }
    const std::string held = std::exchange(pending_, std::string());
    for (char c : held) {
        if (tail_ != Tail::None) {
            if (!TakeTail(c)) {
                return false;
            }
        } else if (!Take(c) && tail_ == Tail::None) {
            return false;
        }
    }
    return true;
}

bool ArticleFileReader::Take(char c) {
    if (inHeader_) {
        inHeader_ = c != kLf;
        return true;
    }
    return form_.own ? TakeOwn(c) : TakeSheet(c);
}

// The field in hand is complete: stores it, converted from UTF-8 in a UTF-8 file.
bool ArticleFileReader::StoreField() {
    std::string text = std::exchange(text_, std::string());
    if (encoding_.utf8) {
        auto converted = TryToCp1251(text);
        if (!converted) {
            Stop(FileEnd::FormatError, FormatFault::NotWindows1251);
            return false;
        }
        text = std::move(*converted);
    }
    table_.SetCell(field_, row_, std::move(text));
    ++field_;
    return true;
}

// A line with its eleven fields is over: the row is done. In the own form the last
// row is done at its eleventh ";", before its line end (`atLineEnd` false).
void ArticleFileReader::EndLine(bool atLineEnd) {
    if (rowDone_) {
        rowDone_(row_);
    }
    if (row_ == kRecordCount) {
        Stop(FileEnd::Complete);
        // What follows is only looked through: data there is reported.
        tail_ = Tail::AfterLast;
        tailSkip_ = !atLineEnd;
        tailLine_ = atLineEnd ? line_ + 1 : line_;
        return;
    }
    ++row_;
    ++line_;
    rowLine_ = line_;
    field_ = 1;
    lineEmpty_ = true;
    lineBytes_ = 0;
    text_.clear();
    quote_ = Quote::FieldStart;
    quotedLineBreak_ = false;
}

bool ArticleFileReader::Feed(std::string_view bytes) {
    for (char c : bytes) {
        if (dataEnded_ || (done_ && tail_ == Tail::None)) {
            return false;
        }
        if (skip_ > 0) {
            --skip_;
            continue;
        }
        if (c == kEndOfData) {
            dataEnded_ = true;
            return false;
        }
        if (tail_ != Tail::None) {
            if (!TakeTail(c)) {
                return false;
            }
            continue;
        }
        if (deciding_) {
            pending_ += c;
            if (c == kLf) {
                ++pendingLines_;
                pendingBytes_ = 0;
            } else if (c != kCr) {
                ++pendingBytes_;
            }
            if ((pendingLines_ == 2 || pendingBytes_ > kMaxLineBytes) && !Decide()) {
                return false;
            }
            continue;
        }
        if (!Take(c) && tail_ == Tail::None) {
            return false;
        }
    }
    return !dataEnded_ && (!done_ || tail_ != Tail::None);
}

// A byte after an empty line or after the last record: a line holding anything but
// blanks there is data the rows would lose.
bool ArticleFileReader::TakeTail(char c) {
    if (c == kLf) {
        ++tailLine_;
        tailSkip_ = false;
        return true;
    }
    if (tailSkip_ || c == kCr || c == ' ' || c == '\t') {
        return true;
    }
    result_.laterLine = tailLine_;
    if (tail_ == Tail::AfterEmpty) {
        Stop(FileEnd::FormatError, FormatFault::EmptyLine);
    }
    tail_ = Tail::None;
    return false;
}

// A byte of a file in the program's own form.
bool ArticleFileReader::TakeOwn(char c) {
    if (c == kCr) {
        return true;
    }
    if (c != kLf && ++lineBytes_ > kMaxLineBytes) {
        Stop(FileEnd::FormatError, FormatFault::LineTooLong);
        return false;
    }
    if (field_ > kFieldCount) {
        // Past the eleventh ";": the rest of the line is not used.
        if (c == kLf) {
            EndLine();
        }
        return !done_;
    }
    if (lineEmpty_) {
        if (c == kLf) {
            // The data ends here, unless more follows.
            tail_ = Tail::AfterEmpty;
            tailLine_ = line_ + 1;
            return false;
        }
        lineEmpty_ = false;
    }
    if (c == kSeparator) {
        if (!StoreField()) {
            return false;
        }
        if (field_ > kFieldCount && row_ == kRecordCount) {
            EndLine(false);  // the rest of the last line is not read
            return false;
        }
    } else if (c == kLf) {
        Stop(FileEnd::FormatError, FormatFault::MissingSeparator);
        return false;
    } else if (c == '\0') {
        Stop(FileEnd::FormatError, FormatFault::RefusedByte);
        return false;
    } else {
        text_.push_back(c);
    }
    return true;
}

// A character of the field in hand, in the spreadsheet form.
bool ArticleFileReader::AddToField(char c) {
    if (field_ > kFieldCount) {
        // Past the eleventh field: not used. In a comma file it is most often a
        // decimal comma that shifted the columns, so a field there is refused.
        if (form_.separator == kComma && c != ' ' && c != '\t') {
            Stop(FileEnd::FormatError, FormatFault::ManyFields);
            return false;
        }
        return true;
    }
    if (c == '\0') {
        Stop(FileEnd::FormatError, FormatFault::RefusedByte);
        return false;
    }
    if (c == kLf || c == kSeparator) {
        if (quote_ == Quote::Open) {
            // Refused once the quote closes: an unclosed quote is the fault to name.
            refusedInQuotes_ = true;
            return true;
        }
        Stop(FileEnd::FormatError, FormatFault::RefusedText);
        return false;
    }
    text_.push_back(c);
    return true;
}

// A byte of a file in the spreadsheet form.
bool ArticleFileReader::TakeSheet(char c) {
    if (c == kCr) {
        return true;
    }
    const bool quoted = quote_ == Quote::Open;
    if ((c != kLf || quoted) && ++lineBytes_ > kMaxLineBytes) {
        Stop(FileEnd::FormatError,
             quoted && quotedLineBreak_ ? FormatFault::UnclosedQuote : FormatFault::LineTooLong);
        return false;
    }
    if (lineEmpty_) {
        if (c == kLf) {
            // The data ends here, unless more follows.
            tail_ = Tail::AfterEmpty;
            tailLine_ = line_ + 1;
            return false;
        }
        lineEmpty_ = false;
    }
    switch (quote_) {
        case Quote::Open:
            if (c == kQuote) {
                quote_ = Quote::Seen;
                return true;
            }
            if (c == kLf) {
                ++line_;
                quotedLineBreak_ = true;
            }
            return AddToField(c);
        case Quote::Seen:
            if (c == kQuote) {
                quote_ = Quote::Open;
                return AddToField(c);
            }
            quote_ = Quote::Closed;
            if (refusedInQuotes_) {
                Stop(FileEnd::FormatError, FormatFault::RefusedText);
                return false;
            }
            [[fallthrough]];
        case Quote::Closed:
            if (c != form_.separator && c != kLf) {
                Stop(FileEnd::FormatError, FormatFault::TextAfterQuote);
                return false;
            }
            break;
        case Quote::FieldStart:
            if (c == kQuote) {
                quote_ = Quote::Open;
                quotedLineBreak_ = false;
                refusedInQuotes_ = false;
                return true;
            }
            quote_ = Quote::Plain;
            break;
        case Quote::Plain:
            break;
    }
    if (c == form_.separator) {
        quote_ = Quote::FieldStart;
        if (field_ > kFieldCount) {
            return true;
        }
        return StoreField();
    }
    if (c == kLf) {
        EndData();
        return !done_;
    }
    return AddToField(c);
}

// The line in hand of a spreadsheet-form file has ended, at a line end or at the
// end of the data: its last field is complete.
void ArticleFileReader::EndData() {
    if (field_ <= kFieldCount && !StoreField()) {
        return;
    }
    if (field_ <= kFieldCount) {
        Stop(FileEnd::FormatError, FormatFault::FewFields);
        return;
    }
    EndLine();
}

FileResult ArticleFileReader::Finish() {
    if (deciding_) {
        Decide();
    }
    if (tail_ == Tail::AfterEmpty) {
        tail_ = Tail::None;
        Stop(FileEnd::EarlyEnd);  // nothing but empty lines after the empty one
    }
    tail_ = Tail::None;
    if (!done_) {
        if (lineEmpty_) {
            Stop(FileEnd::EarlyEnd);
        } else if (!form_.own) {
            if (quote_ == Quote::Open) {
                Stop(FileEnd::FormatError, FormatFault::UnclosedQuote);
            } else if (quote_ == Quote::Seen && refusedInQuotes_) {
                Stop(FileEnd::FormatError, FormatFault::RefusedText);
            } else {
                EndData();
                if (!done_) {
                    Stop(FileEnd::EarlyEnd);
                }
            }
        } else if (field_ <= kFieldCount) {
            Stop(FileEnd::FormatError, FormatFault::MissingSeparator);
        } else {
            // The last line has its eleven fields but no line end.
            EndLine();
            if (!done_) {
                Stop(FileEnd::EarlyEnd);
            }
        }
    }
    return result_;
}

FileResult ArticleFileReader::Fail(int error) {
    if (deciding_) {
        Decide();
    }
    // After the last record too: what the rest of the file holds is not known.
    if (!done_ || tail_ == Tail::AfterLast) {
        tail_ = Tail::None;
        Stop(FileEnd::FormatError, FormatFault::ReadFailed);
        result_.error = error;
    }
    return result_;
}

FileResult ImportArticleBytes(std::string_view bytes, ArticleTable &table, const RowDone &rowDone) {
    if (rowDone) {
        rowDone(0);
    }
    ArticleFileReader reader(table, rowDone, DetectFileEncoding(bytes));
    reader.Feed(bytes);
    return reader.Finish();
}

namespace {

// Reads the file from its start in chunks, handing each to `feed` until it returns
// false or the file ends. Returns 0 or the errno of the failed read.
template <typename Feed>
int ReadChunks(int fd, std::string &chunk, Feed feed) {
    if (::lseek(fd, 0, SEEK_SET) != 0) {
        return errno;
    }
    for (;;) {
        ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0 || !feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) {
            return 0;
        }
    }
}

}  // namespace

FileResult ImportArticleFile(const std::string &path, ArticleTable &table, const RowDone &rowDone) {
    FileResult failed;
    failed.end = FileEnd::OpenFailure;
    // Non-blocking, so that opening a FIFO does not wait for a writer; whatever is
    // not a regular file is refused before anything is read from it.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.Get() < 0) {
        failed.error = errno;
        return failed;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        failed.error = errno;
        return failed;
    }
    if (!S_ISREG(info.st_mode)) {
        failed.error = S_ISDIR(info.st_mode) ? EISDIR : ENODEV;
        return failed;
    }

    if (rowDone) {
        rowDone(0);
    }
    std::optional<ArticleFileReader> reader;
    try {
        std::string chunk(kChunk, '\0');
        FileEncodingScan scan;
        if (int error = ReadChunks(file.Get(), chunk,
                                   [&scan](std::string_view bytes) { return scan.Feed(bytes); });
            error != 0) {
            return ArticleFileReader(table).Fail(error);
        }
        reader.emplace(table, rowDone, scan.Result());
        if (int error =
                ReadChunks(file.Get(), chunk,
                           [&reader](std::string_view bytes) { return reader->Feed(bytes); });
            error != 0) {
            return reader->Fail(error);
        }
        return reader->Finish();
    } catch (const std::exception &) {
        // Out of memory for a field: the line in hand cannot be used.
        return reader ? reader->Fail(ENOMEM) : ArticleFileReader(table).Fail(ENOMEM);
    }
}

std::string ArticleFileLine(const ArticleTable &table, int row) {
    std::string line;
    AppendLine(line, table, row);
    return line;
}

std::string ExportArticleBytes(const ArticleTable &table) {
    std::string bytes;
    for (int row = 1; row <= kRecordCount; ++row) {
        AppendLine(bytes, table, row);
    }
    return bytes;
}

namespace {

// The folder a file of `path` is in.
std::string FolderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The new file that an export writes beside its target and renames over it. Until
// Commit() succeeds it is removed on every way out.
class ReplacementFile {
  public:
    // Creates the new file in the folder of `target`; Get() < 0 when that fails.
    explicit ReplacementFile(const std::string &target)
        : target_(target), file_(Create(target, temp_)) {}
    ~ReplacementFile() {
        if (!temp_.empty()) {
            file_.Close();
            ::unlink(temp_.c_str());
        }
    }
    ReplacementFile(const ReplacementFile &) = delete;
    ReplacementFile &operator=(const ReplacementFile &) = delete;

    int Get() const { return file_.Get(); }
    int CreateError() const { return createError_; }

    // Flushes the file to the disk, closes it and renames it over the target.
    // Returns 0 or the errno of what failed.
    int Commit() {
        if (::fsync(file_.Get()) != 0) {
            return errno;
        }
        if (int error = file_.Close(); error != 0) {
            return error;
        }
        if (::rename(temp_.c_str(), target_.c_str()) != 0) {
            return errno;
        }
        temp_.clear();
        RemoveLeftovers();
        // The rename itself is made lasting by flushing the folder; a folder that
        // cannot be flushed still holds the complete file.
        Descriptor folder(::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.Get() >= 0) {
            (void)::fsync(folder.Get());
        }
        return 0;
    }

  private:
    // The new files of earlier saves of the target that were cut off (a kill, a
    // power failure) are removed. Each save holds a lock on its own new file until
    // the rename, so a file whose lock can be taken has no saver left.
    void RemoveLeftovers() const {
        const std::size_t slash = target_.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : target_.substr(0, slash);
        // Appended rather than "." + ... : GCC 12 at -O2 reports a false overlap
        // (-Wrestrict) inside operator+ on a temporary.
        std::string prefix(1, '.');
        prefix.append(target_, slash == std::string::npos ? 0 : slash + 1);
        prefix.push_back('.');
        DIR *entries = ::opendir(folder.c_str());
        if (entries == nullptr) {
            return;
        }
        while (const dirent *entry = ::readdir(entries)) {
            const std::string_view name(entry->d_name);
            if (!name.starts_with(prefix) || name.size() == prefix.size() ||
                name.find_first_not_of("0123456789", prefix.size()) != std::string_view::npos) {
                continue;
            }
            const std::string path = folder + "/" + std::string(name);
            Descriptor leftover(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (leftover.Get() >= 0 && ::flock(leftover.Get(), LOCK_EX | LOCK_NB) == 0) {
                ::unlink(path.c_str());
            }
        }
        ::closedir(entries);
    }

    // A name of its own beside the target, created exclusively, so that the system
    // applies the usual permissions for new files; a file being replaced passes its
    // owner and permissions on. It stays locked while it is written (RemoveLeftovers).
    int Create(const std::string &target, std::string &temp) {
        const std::size_t slash = target.rfind('/');
        const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
        const std::string stem = target.substr(0, nameAt) + "." + target.substr(nameAt) + ".";
        std::random_device random;
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            temp = stem + std::to_string(random() % 1000000);
            fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) {
                break;
            }
        }
        if (fd < 0) {
            createError_ = errno;
            temp.clear();
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Its own new file, held by no one else; a system without locks leaves it
            // unlocked, and its leftovers are then removed like any other.
        }
        struct stat info {};
        if (::stat(target.c_str(), &info) == 0) {
            // The file keeps the owner and mode of the one it replaces where this
            // user may give them; otherwise it is the saver's, which loses nothing.
            if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
                errno = 0;
            }
            (void)::fchmod(fd, info.st_mode & 07777);
        }
        return fd;
    }

    std::string target_;
    std::string temp_;
    int createError_ = 0;
    Descriptor file_;
};

// Where the export writes: the path itself, or the file a symbolic link names.
// Fails with the errno for a path that names something other than a regular file.
int ExportTarget(const std::string &path, std::string &target) {
    target = path;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        return errno == ENOENT ? 0 : errno;  // a new file
    }
    if (S_ISLNK(info.st_mode)) {
        if (::stat(path.c_str(), &info) != 0) {
            return errno == ENOENT ? ENOENT : errno;  // a dangling link: nothing to replace
        }
        char *real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) {
            return errno;
        }
        target = real;
        ::free(real);
    }
    if (S_ISDIR(info.st_mode)) {
        return EISDIR;
    }
    if (!S_ISREG(info.st_mode)) {
        return ENODEV;
    }
    // The rename would replace a file that this user may not write; cp refuses
    // that, and so does the export.
    if (::access(target.c_str(), W_OK) != 0) {
        return errno;
    }
    // In a folder with the sticky bit (such as /tmp) only the file's owner or the
    // folder's may replace the file, however its mode reads.
    struct stat folder {};
    const uid_t user = ::geteuid();
    if (user != 0 && info.st_uid != user && ::stat(FolderOf(target).c_str(), &folder) == 0 &&
        (folder.st_mode & S_ISVTX) != 0 && folder.st_uid != user) {
        return EPERM;
    }
    return 0;
}

}  // namespace

FileResult ExportArticleFile(const std::string &path, const ArticleTable &table,
                             const RowDone &rowDone) {
    FileResult result;
    std::string target;
    if (int error = ExportTarget(path, target); error != 0) {
        result.end = FileEnd::OpenFailure;
        result.error = error;
        return result;
    }
    ReplacementFile file(target);
    if (file.Get() < 0) {
        result.end = FileEnd::OpenFailure;
        result.error = file.CreateError();
        if (result.error != ENOENT && result.error != ENOTDIR) {
            result.folder = FolderOf(target);  // it is there, and refuses the file
        }
        return result;
    }
    auto writeFailed = [&result](int row, int error) {
        result.end = FileEnd::WriteFailure;
        result.row = row;
        result.error = error;
        return result;
    };

    if (rowDone) {
        rowDone(0);
    }
    int row = 1;
    try {
        std::string buffer;
        buffer.reserve(kChunk);
        for (; row <= kRecordCount; ++row) {
            AppendLine(buffer, table, row);
            if (buffer.size() >= kChunk) {
                if (int error = WriteAll(file.Get(), buffer); error != 0) {
                    return writeFailed(row, error);
                }
                buffer.clear();
            }
            if (rowDone) {
                rowDone(row);
            }
        }
        row = kRecordCount;
        if (int error = WriteAll(file.Get(), buffer); error != 0) {
            return writeFailed(row, error);
        }
    } catch (const std::exception &) {
        // Out of memory for a line: the new file is dropped.
        return writeFailed(row, ENOMEM);
    }
    if (int error = file.Commit(); error != 0) {
        return writeFailed(kRecordCount, error);
    }
    result.row = kRecordCount;
    return result;
}

std::string OutputProblem(const std::string &path) {
    std::string target;
    if (const int error = ExportTarget(path, target); error != 0) {
        if (error == EPERM) {
            return "the file belongs to another user, and its folder " + FolderOf(target) +
                   " lets only the file's owner replace it";
        }
        return error == ENODEV ? "not a regular file" : std::strerror(error);
    }
    const std::string folder = FolderOf(target);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return std::strerror(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        return std::strerror(ENOTDIR);
    }
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return "the folder " + folder + " takes no new file: " + std::strerror(errno);
    }
    return {};
}

}  // namespace vedla
