// Reading an article file: its encoding, then its lines into the table as they come.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "table/ArticleFile.h"
#include "table/ArticleFileBytes.h"
#include "table/Cp1251.h"

namespace vedla {

using namespace article_file;

namespace {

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
    if (EndsEmptyLine(c)) {
        return false;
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
    if (EndsEmptyLine(c)) {
        return false;
    }
    if (const std::optional<bool> taken = TakeQuoting(c)) {
        return *taken;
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

// Whether `c` ends a line that held nothing: the data ends there, unless more
// follows.
bool ArticleFileReader::EndsEmptyLine(char c) {
    if (!lineEmpty_) {
        return false;
    }
    if (c != kLf) {
        lineEmpty_ = false;
        return false;
    }
    tail_ = Tail::AfterEmpty;
    tailLine_ = line_ + 1;
    return true;
}

// The quotes of the field in hand, for byte `c` of a spreadsheet-form file: what
// TakeSheet returns when the quoting takes the byte (or refuses it), empty when the
// byte is a separator, a line end or plain text to be taken as such.
std::optional<bool> ArticleFileReader::TakeQuoting(char c) {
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
    return std::nullopt;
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
}  // namespace vedla
