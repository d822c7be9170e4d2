// Writing an article file: to a new file beside the old one, which replaces it only
// once it is whole on the disk.
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <exception>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "table/ArticleFile.h"
#include "table/ArticleFileBytes.h"
#include "table/WriteAll.h"

namespace vedla {

using namespace article_file;

namespace {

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
    const std::string &Name() const { return temp_; }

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

FileResult article_file::WriteBeside(
    const std::string &path,
    const std::function<int(int fd, const std::string &name, int &row)> &write) {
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
            result.folder = FolderOf(target);
        }
        return result;
    }
    int row = 0;
    int error = 0;
    try {
        error = write(file.Get(), file.Name(), row);
    } catch (const std::exception &) {
        error = ENOMEM;
    }
    if (error == 0) {
        row = kRecordCount;
        error = file.Commit();
    }
    if (error != 0) {
        result.end = FileEnd::WriteFailure;
        result.row = row;
        result.error = error;
        return result;
    }
    result.row = kRecordCount;
    return result;
}

FileResult ExportArticleFile(const std::string &path, const ArticleTable &table,
                             const RowDone &rowDone) {
    return article_file::WriteBeside(path, [&](int fd, const std::string &, int &row) {
        if (rowDone) {
            rowDone(0);
        }
        row = 1;
        std::string buffer;
        buffer.reserve(kChunk);
        for (; row <= kRecordCount; ++row) {
            AppendLine(buffer, table, row);
            if (buffer.size() >= kChunk) {
                if (int error = WriteAll(fd, buffer); error != 0) {
                    return error;
                }
                buffer.clear();
            }
            if (rowDone) {
                rowDone(row);
            }
        }
        row = kRecordCount;
        return WriteAll(fd, buffer);
    });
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
