// The bytes of the article file that its reader and its writer share.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "table/ArticleFile.h"

namespace vedla::article_file {

inline constexpr char kSeparator = ';';
inline constexpr char kComma = ',';
inline constexpr char kQuote = '"';
inline constexpr char kCr = '\r';
inline constexpr char kLf = '\n';
inline constexpr char kEndOfData = '\x1A';  // Ctrl-Z: a text file's data ends here

// What one read or write of the file moves at most.
inline constexpr std::size_t kChunk = 64 * 1024;

// The most bytes of a table file, text or spreadsheet, that are read into memory.
inline constexpr std::size_t kMaxLoadBytes = 256u * 1024u * 1024u;

// Reads up to `limit` bytes of the regular file at `path` into `bytes`, never waiting
// on a FIFO or a device. Returns 0 or an errno: EISDIR for a folder, ENODEV for
// anything else but a regular file, EFBIG when `whole` and the file is larger than
// `limit`.
int ReadFileBytes(const std::string &path, std::size_t limit, bool whole, std::string &bytes);

// Why a table file could not be read, for its refusal: "cannot open: ...".
std::string OpenProblem(int error);

// Writes a new file beside `path` and renames it over `path`, as ExportArticleFile
// does: `write` gets the new file's descriptor and name, fills it (by either), and
// returns 0 or an errno, setting `row` to the row in hand when it fails. The result
// follows ExportArticleFile's conventions.
FileResult WriteBeside(const std::string &path,
                       const std::function<int(int fd, const std::string &name, int &row)> &write);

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

}  // namespace vedla::article_file
