#include "table/ArticleFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <utility>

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
        return ::close(fd) == 0 ? 0 : errno;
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

}  // namespace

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

ArticleFileReader::ArticleFileReader(ArticleTable &table, RowDone rowDone)
    : table_(table), rowDone_(std::move(rowDone)) {}

void ArticleFileReader::Stop(FileEnd end) {
    done_ = true;
    result_.end = end;
    result_.row = row_;
    if (end == FileEnd::FormatError) {
        result_.field = std::min(field_, kFieldCount);
        result_.lineStart = lineStart_;
    }
}

// A line with its eleven fields is over: the row is done.
void ArticleFileReader::EndLine() {
    if (rowDone_) {
        rowDone_(row_);
    }
    if (row_ == kRecordCount) {
        Stop(FileEnd::Complete);
        return;
    }
    ++row_;
    field_ = 1;
    lineEmpty_ = true;
    lineStart_.clear();
    text_.clear();
}

bool ArticleFileReader::Feed(std::string_view bytes) {
    for (char c : bytes) {
        if (done_ || dataEnded_) {
            return false;
        }
        if (c == kCr) {
            continue;
        }
        if (c == kEndOfData) {
            dataEnded_ = true;
            return false;
        }
        if (field_ > kFieldCount) {
            // Past the eleventh ";": the rest of the line is not used.
            if (c == kLf) {
                EndLine();
            }
            continue;
        }
        if (lineEmpty_) {
            if (c == kLf) {
                Stop(FileEnd::EarlyEnd);  // an empty line ends the file
                return false;
            }
            lineEmpty_ = false;
            lineStart_.assign(1, c);
        }
        if (c == kSeparator) {
            table_.SetCell(field_, row_, std::exchange(text_, std::string()));
            ++field_;
            if (field_ > kFieldCount && row_ == kRecordCount) {
                EndLine();  // lines after the last row are not read
                return false;
            }
        } else if (c == kLf) {
            Stop(FileEnd::FormatError);
            return false;
        } else {
            text_.push_back(c);
        }
    }
    return !done_ && !dataEnded_;
}

FileResult ArticleFileReader::Finish() {
    if (!done_) {
        if (lineEmpty_) {
            Stop(FileEnd::EarlyEnd);
        } else if (field_ <= kFieldCount) {
            Stop(FileEnd::FormatError);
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
    if (!done_) {
        Stop(FileEnd::FormatError);
        result_.error = error;
    }
    return result_;
}

FileResult ImportArticleBytes(std::string_view bytes, ArticleTable &table, const RowDone &rowDone) {
    if (rowDone) {
        rowDone(0);
    }
    ArticleFileReader reader(table, rowDone);
    reader.Feed(bytes);
    return reader.Finish();
}

FileResult ImportArticleFile(const std::string &path, ArticleTable &table, const RowDone &rowDone) {
    FileResult failed;
    failed.end = FileEnd::OpenFailure;
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        failed.error = errno;
        return failed;
    }
    struct stat info {};
    if (::fstat(file.Get(), &info) != 0) {
        failed.error = errno;
        return failed;
    }
    if (S_ISDIR(info.st_mode)) {
        failed.error = EISDIR;
        return failed;
    }

    if (rowDone) {
        rowDone(0);
    }
    ArticleFileReader reader(table, rowDone);
    try {
        std::string chunk(kChunk, '\0');
        for (;;) {
            ssize_t n = ::read(file.Get(), chunk.data(), chunk.size());
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return reader.Fail(errno);
            }
            if (n == 0 ||
                !reader.Feed(std::string_view(chunk.data(), static_cast<std::size_t>(n)))) {
                break;
            }
        }
    } catch (const std::exception &) {
        // Out of memory for a field: the line in hand cannot be used.
        return reader.Fail(ENOMEM);
    }
    return reader.Finish();
}

std::string ArticleFileLine(const ArticleTable &table, int row) {
    std::string line;
    AppendLine(line, table, row);
    return line;
}

FileResult ExportArticleFile(const std::string &path, const ArticleTable &table,
                             const RowDone &rowDone) {
    FileResult result;
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.Get() < 0) {
        result.end = FileEnd::OpenFailure;
        result.error = errno;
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
        // Out of memory for a line: what was written stays, the file is closed.
        return writeFailed(row, ENOMEM);
    }
    if (int error = file.Close(); error != 0) {
        return writeFailed(kRecordCount, error);
    }
    result.row = kRecordCount;
    return result;
}

std::string AdjustExportName(std::string_view name, int filterIndex) {
    const char *wanted = nullptr;
    if (filterIndex == 1) {
        wanted = ".txt";
    } else if (filterIndex == 2) {
        wanted = ".csv";
    } else {
        return std::string(name);
    }
    std::size_t dot = name.rfind('.');
    std::size_t separator = name.find_last_of("/\\:");
    if (dot != std::string_view::npos && separator != std::string_view::npos && dot < separator) {
        dot = std::string_view::npos;
    }
    std::string_view stem = name.substr(0, dot == std::string_view::npos ? name.size() : dot);
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    auto sameIgnoringCase = [](std::string_view a, std::string_view b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
            auto lower = [](char c) {
                return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
            };
            return lower(x) == lower(y);
        });
    };
    if (sameIgnoringCase(extension, wanted)) {
        return std::string(name);
    }
    return std::string(stem) + wanted;
}

}  // namespace vedla
