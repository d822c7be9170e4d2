#include "operations/History.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "table/ArticleFile.h"
#include "table/RecordList.h"
#include "table/WriteAll.h"

namespace vedla {

namespace {

namespace fs = std::filesystem;

constexpr const char *kLedgerName = "ledger";
// A file held for a save that is under way: ".held-PID-N".
constexpr std::string_view kHeldPrefix = ".held-";

// History files are named by their time: "YYYYMMDD-" and more, ending in ".txt".
bool IsHistoryName(const std::string &name) {
    return name.size() > 20 && name.ends_with(".txt") &&
           std::all_of(name.begin(), name.begin() + 8,
                       [](char c) { return c >= '0' && c <= '9'; }) &&
           name[8] == '-';
}

// The whole content of the file at `path`; nothing, with errno, when it cannot be read.
std::optional<std::string> FileBytes(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

// Writes all of `bytes` to `fd`; false with errno when that failed.
bool WriteWhole(int fd, std::string_view bytes) {
    errno = WriteAll(fd, bytes);
    return errno == 0;
}

// Appends `line` to the file at `path` (created, with its folders, when missing) and
// flushes it to the disk. A line cut short by an earlier failure is ended first; a
// write that fails leaves the file as it was. False with the reason in *error.
bool AppendLine(const std::string &path, const std::string &line, std::string *error) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info {};
    (void)::fstat(fd, &info);
    std::string text = line + "\n";
    if (info.st_size > 0) {
        char last = '\n';
        if (::pread(fd, &last, 1, info.st_size - 1) == 1 && last != '\n') {
            text.insert(text.begin(), '\n');
        }
    }
    if (!WriteWhole(fd, text) || ::fsync(fd) != 0) {
        *error = path + ": " + std::strerror(errno);
        if (::ftruncate(fd, info.st_size) != 0) {
            // The line stays cut; the next append ends it first.
        }
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

// Replaces the file at `path` by `text`, through a new file renamed over it.
bool ReplaceFile(const std::string &path, const std::string &text) {
    const std::string fresh = path + ".new";
    const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteWhole(fd, text) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written || ::rename(fresh.c_str(), path.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

// Holds the lock on the history folder: one process at a time numbers a line and
// rotates.
class FolderLock {
  public:
    explicit FolderLock(const std::string &folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0) {
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

  private:
    int fd_;
};

// The newest line that holds the register's table, for each register by its key.
std::map<std::pair<std::string, int32_t>, uint64_t> NewestHolds(
    const std::vector<LedgerLine> &lines) {
    std::map<std::pair<std::string, int32_t>, uint64_t> newest;
    for (const LedgerLine &line : lines) {
        if (line.fact == EntryFact::Holds) {
            uint64_t &seq = newest[{line.id.line, line.id.station}];
            seq = std::max(seq, line.seq);
        }
    }
    return newest;
}

// Deletes the oldest entries beyond `keep`, by the ledger's order, sparing each
// register's newest entry that holds its table and `spared`; then drops the ledger's
// lines that no longer say anything. `lines` are the ledger's, as it stands under the
// folder's lock.
void Rotate(const std::string &folder, std::size_t keep, const std::string &spared,
            const std::vector<LedgerLine> &lines) {
    const std::string ledgerPath = folder + "/" + kLedgerName;
    const auto newestHolds = NewestHolds(lines);
    std::map<std::string, uint64_t> newestUse;  // each file, by the last line naming it
    std::set<std::string> kept{spared};
    for (const LedgerLine &line : lines) {
        std::error_code ec;
        if (!fs::is_regular_file(folder + "/" + line.entry, ec)) {
            continue;
        }
        newestUse[line.entry] = std::max(newestUse[line.entry], line.seq);
        if (line.fact == EntryFact::Holds &&
            newestHolds.at({line.id.line, line.id.station}) == line.seq) {
            kept.insert(line.entry);
        }
    }
    std::vector<std::pair<uint64_t, std::string>> byAge;
    for (const auto &[name, seq] : newestUse) {
        if (kept.count(name) == 0) {
            byAge.emplace_back(seq, name);
        }
    }
    std::sort(byAge.begin(), byAge.end());
    std::set<std::string> gone;
    std::size_t count = newestUse.size();
    for (const auto &[seq, name] : byAge) {
        if (count <= keep) {
            break;
        }
        std::error_code ec;
        if (fs::remove(folder + "/" + name, ec)) {
            gone.insert(name);
            --count;
        }
    }
    // A line still says something while its file is there; a line of a write or a
    // clear does while no newer entry of its register holds its table.
    std::string compacted;
    bool dropped = false;
    for (const LedgerLine &line : lines) {
        std::error_code ec;
        const bool fileThere =
            gone.count(line.entry) == 0 && fs::is_regular_file(folder + "/" + line.entry, ec);
        const auto newest = newestHolds.find({line.id.line, line.id.station});
        const bool stillChanging = line.fact == EntryFact::Changing &&
                                   (newest == newestHolds.end() || newest->second < line.seq);
        if (fileThere || stillChanging) {
            compacted += FormatLedgerLine(line) + "\n";
        } else {
            dropped = true;
        }
    }
    if (dropped) {
        (void)ReplaceFile(ledgerPath, compacted);
    }
}

// The missed writes noted for the register `id`, as lines whose seq is the ledger
// line after which each came; nothing for a note whose ledger line was not known.
struct MissedNote {
    std::optional<uint64_t> after;
};

std::vector<MissedNote> MissedNotes(const std::string &path, const RegisterId &id) {
    std::vector<MissedNote> notes;
    if (path.empty()) {
        return notes;
    }
    const std::optional<std::string> text = FileBytes(path);
    if (!text) {
        return notes;
    }
    for (const LedgerLine &line : ParseLedger(*text)) {
        if (line.id.SameRegister(id)) {
            notes.push_back(
                MissedNote{line.seq == 0 ? std::nullopt : std::optional<uint64_t>(line.seq - 1)});
        }
    }
    return notes;
}

// Once the ledger takes lines again: the notes of `id` that did not know the ledger
// line they came after get `after` (the line before the first one the ledger took
// since); notes that every register's newer entries have outdated are dropped.
void SettleMissedNotes(const std::string &path, const RegisterId &id, uint64_t after) {
    const std::optional<std::string> text = FileBytes(path);
    if (!text) {
        return;
    }
    bool changed = false;
    std::string settled;
    for (LedgerLine note : ParseLedger(*text)) {
        if (note.seq == 0 && note.id.SameRegister(id)) {
            note.seq = after + 1;
            changed = true;
        }
        settled += FormatLedgerLine(note) + "\n";
    }
    if (changed) {
        (void)ReplaceFile(path, settled);
    }
}

// The 64-bit FNV-1a digest of the file open on `fd`, read from where it stands, as
// EntryDigest gives it for the same bytes; false with errno when reading failed.
bool DigestOf(int fd, uint64_t *digest) {
    uint64_t hash = EntryDigest({});
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t i = 0; i < got; ++i) {
            hash ^= static_cast<uint8_t>(buffer[i]);
            hash *= 1099511628211ull;
        }
    }
    *digest = hash;
    return true;
}

std::optional<uint64_t> DigestOfFile(const std::string &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    uint64_t digest = 0;
    const bool read = DigestOf(fd, &digest);
    ::close(fd);
    return read ? std::optional<uint64_t>(digest) : std::nullopt;
}

// Copies the file at `from` to a new file `to`, flushed to the disk; false with errno.
bool CopyFile(const std::string &from, const std::string &to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        errno = error;
        return false;
    }
    bool copied = true;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!WriteWhole(out, std::string_view(buffer, static_cast<std::size_t>(got)))) {
            copied = false;
            break;
        }
    }
    copied = copied && ::fsync(out) == 0;
    const int error = errno;
    ::close(in);
    if (::close(out) != 0 && copied) {
        copied = false;
    }
    if (!copied) {
        ::unlink(to.c_str());
        errno = error != 0 ? error : EIO;
    }
    return copied;
}

// Held files of saves that ended without letting theirs go (a kill, a power failure):
// those whose process is gone are removed.
void RemoveDeadHeld(const std::string &folder) {
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(kHeldPrefix)) {
            continue;
        }
        long pid = 0;
        const char *begin = name.data() + kHeldPrefix.size();
        const auto [end, error] = std::from_chars(begin, name.data() + name.size(), pid);
        if (error == std::errc() && end != begin && pid > 0 && pid != ::getpid() &&
            ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            fs::remove(entry.path(), ec);
        }
    }
}

// `name` with "-N" before its extension (the part from its last "." after the
// "replaced-" that starts it), or at its end.
std::string Numbered(const std::string &name, int n) {
    const std::size_t own = name.find("-replaced-");
    const std::size_t dot = name.rfind('.');
    const std::size_t at =
        dot != std::string::npos && own != std::string::npos && dot > own + 10 ? dot : name.size();
    return name.substr(0, at) + "-" + std::to_string(n) + name.substr(at);
}

}  // namespace

std::vector<LedgerLine> History::Ledger() const {
    if (folder_.empty()) {
        return {};
    }
    const std::optional<std::string> text = FileBytes(folder_ + "/" + kLedgerName);
    return text ? ParseLedger(*text) : std::vector<LedgerLine>{};
}

// A write that cannot be entered is noted outside the folder, so that no later run
// believes what the history held before it; `after` is the ledger's last line.
void History::NoteMissed(const LedgerLine &line, std::optional<uint64_t> after,
                         std::string *error) const {
    if (line.fact != EntryFact::Changing) {
        return;
    }
    LedgerLine note = line;
    note.seq = after ? *after + 1 : 0;
    note.entry = "-";
    std::string noteError;
    if (missedWritesPath_.empty() ||
        !AppendLine(missedWritesPath_, FormatLedgerLine(note), &noteError)) {
        *error += "; the write could not be noted either" +
                  (noteError.empty() ? std::string() : ": " + noteError);
    }
}

// The folder exists, or is made; else why not.
bool History::MakeFolder(std::string *error) const {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    if (ec || !fs::is_directory(folder_, ec)) {
        *error = folder_ + ": " + (ec ? ec.message() : std::strerror(ENOTDIR));
        return false;
    }
    return true;
}

// Numbers `line` after the ledger's `lines` and names its file: by its time, with
// "-2", "-3"... when the name is taken (but for the entry it replaces).
void History::NameEntry(LedgerLine &line, const std::vector<LedgerLine> &lines, bool partial,
                        const std::string &replacing) const {
    uint64_t last = 0;
    std::set<std::string> named;
    for (const LedgerLine &l : lines) {
        last = std::max(last, l.seq);
        named.insert(l.entry);
    }
    line.seq = last + 1;
    std::tm local{};
    const std::time_t now = static_cast<std::time_t>(line.time);
    localtime_r(&now, &local);
    const std::string base =
        HistoryFileName(local, line.id.port, line.id.station, line.kind, partial);
    line.entry = base;
    std::error_code ec;
    for (int n = 2; line.entry != replacing &&
                    (named.count(line.entry) != 0 || fs::exists(folder_ + "/" + line.entry, ec));
         ++n) {
        line.entry = base.substr(0, base.size() - 4) + "-" + std::to_string(n) + ".txt";
    }
}

// Writes the entry's file and its ledger line. What the register holds is written
// before its line, so that no line names a file that is not there; a change that
// begins is entered first, so that it is known even if its file cannot be written.
bool History::WriteEntry(LedgerLine &line, const ArticleTable &table, const std::string &ledgerPath,
                         std::string *error) const {
    const std::string path = folder_ + "/" + line.entry;
    line.digest = EntryDigest(ExportArticleBytes(table));
    auto writeFile = [&]() {
        const FileResult result = ExportArticleFile(path, table);
        if (result.end != FileEnd::Complete) {
            *error = path + ": " + std::strerror(result.error != 0 ? result.error : EIO);
            return false;
        }
        return true;
    };
    if (line.fact == EntryFact::Holds) {
        if (!writeFile()) {
            return false;
        }
        if (!AppendLine(ledgerPath, FormatLedgerLine(line), error)) {
            std::error_code ec;
            fs::remove(path, ec);  // a file the ledger does not name would stay for ever
            return false;
        }
        return true;
    }
    if (!AppendLine(ledgerPath, FormatLedgerLine(line), error)) {
        NoteMissed(line, line.seq - 1, error);
        return false;
    }
    if (!writeFile()) {
        line.digest = 0;  // the memory has its line; only the operator lacks the file
    }
    return true;
}

std::optional<LedgerLine> History::Enter(const RegisterId &id, HistoryKind kind, EntryFact fact,
                                         bool partial, const ArticleTable &table,
                                         const std::vector<int32_t> &records, std::string *error,
                                         const std::string &replacing) {
    error->clear();
    LedgerLine line;
    line.time = static_cast<int64_t>(std::time(nullptr));
    line.fact = fact;
    line.kind = kind;
    line.id = id;
    line.records = records;
    if (folder_.empty()) {
        *error = "no home folder";
        return std::nullopt;
    }
    if (!MakeFolder(error)) {
        NoteMissed(line, std::nullopt, error);
        return std::nullopt;
    }
    FolderLock lock(folder_);
    const std::string ledgerPath = folder_ + "/" + kLedgerName;
    const std::optional<std::string> ledgerText = FileBytes(ledgerPath);
    if (!ledgerText && errno != ENOENT) {
        *error = ledgerPath + ": " + std::strerror(errno);
        NoteMissed(line, std::nullopt, error);
        return std::nullopt;
    }
    std::vector<LedgerLine> lines =
        ledgerText ? ParseLedger(*ledgerText) : std::vector<LedgerLine>{};
    NameEntry(line, lines, partial, replacing);
    if (!WriteEntry(line, table, ledgerPath, error)) {
        return std::nullopt;
    }
    std::error_code ec;
    if (!replacing.empty() && replacing != line.entry && replacing.find('/') == std::string::npos) {
        fs::remove(folder_ + "/" + replacing, ec);
    }
    if (!missedWritesPath_.empty()) {
        SettleMissedNotes(missedWritesPath_, id, line.seq - 1);
    }
    lines.push_back(line);  // the ledger as it stands now, without reading it again
    Rotate(folder_, keep_, line.entry, lines);
    return line;
}

std::optional<std::string> History::HoldReplaced(const std::string &path,
                                                 std::string *error) const {
    error->clear();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;  // nothing there that a save would replace
    }
    if (folder_.empty()) {
        *error = "no home folder";
        return std::nullopt;
    }
    if (!MakeFolder(error)) {
        return std::nullopt;
    }
    RemoveDeadHeld(folder_);
    static std::atomic<unsigned> count{0};
    const std::string held = folder_ + "/" + std::string(kHeldPrefix) + std::to_string(::getpid()) +
                             "-" + std::to_string(++count);
    // A second name of the same file costs nothing, and the save's rename leaves it
    // holding the old bytes alone; across file systems, a copy.
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, held.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return held;
    }
    if (CopyFile(path, held)) {
        return held;
    }
    *error = held + ": " + std::strerror(errno);
    return std::nullopt;
}

void History::DropHeld(const std::string &held) const {
    if (!held.empty()) {
        ::unlink(held.c_str());
    }
}

std::optional<History::KeptFile> History::EnterReplaced(const std::string &held,
                                                        const std::string &path,
                                                        std::string *error) const {
    error->clear();
    const std::optional<uint64_t> digest = DigestOfFile(held);
    if (!digest) {
        *error = held + ": " + std::strerror(errno);
        DropHeld(held);
        return std::nullopt;
    }
    FolderLock lock(folder_);
    const std::string ledgerPath = folder_ + "/" + kLedgerName;
    const std::optional<std::string> ledgerText = FileBytes(ledgerPath);
    std::vector<LedgerLine> lines =
        ledgerText ? ParseLedger(*ledgerText) : std::vector<LedgerLine>{};
    // Bytes an entry holds already are not kept twice.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->digest == *digest && line->digest != 0 &&
            DigestOfFile(folder_ + "/" + line->entry) == digest) {
            DropHeld(held);
            return KeptFile{line->entry, true};
        }
    }
    LedgerLine line;
    line.time = static_cast<int64_t>(std::time(nullptr));
    line.fact = EntryFact::Kept;
    line.kind = HistoryKind::Replaced;
    line.digest = *digest;
    std::set<std::string> named;
    for (const LedgerLine &l : lines) {
        line.seq = std::max(line.seq, l.seq);
        named.insert(l.entry);
    }
    ++line.seq;
    std::tm local{};
    const std::time_t now = static_cast<std::time_t>(line.time);
    localtime_r(&now, &local);
    const std::string base = HistoryReplacedName(local, fs::path(path).filename().string());
    line.entry = base;
    std::error_code ec;
    for (int n = 2; named.count(line.entry) != 0 || fs::exists(folder_ + "/" + line.entry, ec);
         ++n) {
        line.entry = Numbered(base, n);
    }
    const std::string entryPath = folder_ + "/" + line.entry;
    if (::rename(held.c_str(), entryPath.c_str()) != 0) {
        *error = entryPath + ": " + std::strerror(errno);
        DropHeld(held);
        return std::nullopt;
    }
    if (!AppendLine(ledgerPath, FormatLedgerLine(line), error)) {
        // The bytes are there all the same, outside the ledger: never rotated away.
        *error = "kept as " + line.entry + ", but not entered in the ledger: " + *error;
        return KeptFile{line.entry, false};
    }
    lines.push_back(line);
    Rotate(folder_, keep_, line.entry, lines);
    return KeptFile{line.entry, false};
}

// An entry of an older version, which the ledger does not name, matched by the
// port's name in its own; it is named, never believed.
void History::FindOlderEntry(const RegisterId &id, const std::set<std::string> &named,
                             HistoryBase &base) const {
    const std::string part = HistoryPortTag(id.port) + HistoryStationTag(id.station);
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsHistoryName(name) && named.count(name) == 0 &&
            name.compare(16, part.size(), part) == 0 && name.compare(16, 9, "replaced-") != 0 &&
            (base.entry.entry.empty() || name > base.entry.entry)) {
            base.state = HistoryBase::State::OlderOnly;
            base.entry.entry = name;
        }
    }
}

// Reads the entry `base.entry` names into `base.table`: the file as the ledger
// knows it (its digest), whole.
bool History::ReadEntry(HistoryBase &base) const {
    const std::optional<std::string> bytes = FileBytes(folder_ + "/" + base.entry.entry);
    base.state = HistoryBase::State::Unreadable;
    if (!bytes) {
        base.why = std::strerror(errno);
        return false;
    }
    if (EntryDigest(*bytes) != base.entry.digest) {
        base.why = "changed since it was written";
        return false;
    }
    const FileResult read = ImportArticleBytes(*bytes, base.table);
    if (read.end != FileEnd::Complete) {
        base.why = FileProblemText(base.entry.entry, read);
        base.table = ArticleTable{};
        return false;
    }
    base.state = HistoryBase::State::Found;
    return true;
}

HistoryBase History::FindBase(const RegisterId &id) const {
    HistoryBase base;
    if (folder_.empty()) {
        return base;
    }
    const std::vector<LedgerLine> lines = Ledger();
    const LedgerLine *holds = nullptr;
    std::set<std::string> named;
    for (const LedgerLine &line : lines) {
        named.insert(line.entry);
        if (line.fact == EntryFact::Kept || !line.id.SameRegister(id)) {
            continue;
        }
        base.newest = std::max(base.newest, line.seq);
        if (line.fact == EntryFact::Holds && (holds == nullptr || line.seq > holds->seq)) {
            holds = &line;
        }
    }
    if (holds == nullptr) {
        FindOlderEntry(id, named, base);
        return base;
    }
    base.entry = *holds;
    for (const MissedNote &note : MissedNotes(missedWritesPath_, id)) {
        if (!note.after || *note.after >= holds->seq) {
            base.state = HistoryBase::State::Missed;
            return base;
        }
    }
    if (!ReadEntry(base)) {
        return base;
    }
    // Its records, but those a later change began on.
    base.known.assign(kRecordCount + 1, false);
    for (int32_t record : holds->records) {
        base.known[static_cast<std::size_t>(record)] = true;
    }
    for (const LedgerLine &line : lines) {
        if (line.id.SameRegister(id) && line.fact == EntryFact::Changing && line.seq > holds->seq) {
            for (int32_t record : line.records) {
                base.known[static_cast<std::size_t>(record)] = false;
            }
        }
    }
    return base;
}

}  // namespace vedla
