// The session's files: article files loaded and saved, and the files of a run checked
// before anything goes on the line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli/PriceLists.h"
#include "cli/Session.h"
#include "operations/Folders.h"
#include "operations/ReplacedFile.h"
#include "table/ArticleFile.h"
#include "table/Spreadsheet.h"
#include "table/TableFile.h"
#include "table/WriteAll.h"
#include "table/XlsxFile.h"

namespace vedla::cli {

namespace {

// Whether `path` names a regular file, found without opening it: a FIFO or a device
// is left to the text reader, which refuses it before reading.
bool IsRegularFile(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Whether the file at `path` is read as a spreadsheet: a workbook, or an encrypted
// one, which is refused as such rather than read as text.
bool IsSpreadsheet(const std::string &path) {
    if (!IsRegularFile(path)) {
        return false;
    }
    if (SpreadsheetKindOfFile(path) != SpreadsheetKind::None) {
        return true;
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    std::string head(8, '\0');
    const ssize_t got = ::read(fd, head.data(), head.size());
    ::close(fd);
    head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return LooksEncrypted(head);
}

// What a table file that did not load as the whole table is, when it is a price list:
// the hint for the operator; empty otherwise.
std::string PriceListHint(const std::string &path, const std::string &sheet) {
    if (!IsRegularFile(path)) {
        return {};
    }
    LoadOptions options;
    options.sheet = sheet;
    const LoadedTable loaded = LoadTableFile(path, options);
    if (loaded.kind != LoadedTable::Kind::PriceList && loaded.kind != LoadedTable::Kind::Headings) {
        return {};
    }
    return path +
           ": a price list, not the whole table; it is merged by article code with "
           "vedlactl merge TABLE " +
           path + " -o OUT, or into the register's table with vedlactl write --merge " + path;
}

}  // namespace

bool Session::LoadSpreadsheet(const std::string &path, ArticleTable &table) {
    // With a price list the sheet named is the list's.
    const std::string &sheet = options_.merge.empty() && options_.command != Command::Merge
                                   ? options_.sheet
                                   : std::string();
    LoadOptions options;
    options.sheet = sheet;
    LoadedTable loaded = LoadTableFile(path, options);
    if (std::string missing = MissingSheet(path, sheet, loaded.sheets); !missing.empty()) {
        Problem(missing);
        return false;
    }
    switch (loaded.kind) {
        case LoadedTable::Kind::Table:
            if (loaded.fileResult.end != FileEnd::Complete) {
                Problem(ProblemText(path, loaded));
                return false;
            }
            table = std::move(loaded.table);
            return true;
        case LoadedTable::Kind::PriceList:
        case LoadedTable::Kind::Headings:
            Problem(PriceListHint(path, sheet));
            return false;
        case LoadedTable::Kind::Refused:
            Problem(ProblemText(path, loaded));
            return false;
    }
    return false;
}

bool Session::Load(const std::string &path, ArticleTable &table) {
    if (IsSpreadsheet(path)) {
        return LoadSpreadsheet(path, table);
    }
    const FileResult result = ImportArticleFile(path, table);
    // Data after the last record is refused too: a table that loads is the whole file.
    if (result.end != FileEnd::Complete || result.laterLine > 0) {
        // A price list given where the whole table goes is told as such.
        const std::string hint =
            result.end == FileEnd::OpenFailure ? std::string() : PriceListHint(path, {});
        Problem(hint.empty() ? FileProblemText(path, result) : hint);
        return false;
    }
    if (result.headerSkipped) {
        Note(path + ": the first line names the columns; it was skipped");
    }
    return true;
}

bool Session::Save(const std::string &path, const ArticleTable &table) {
    if (path.empty()) {
        std::string bytes;
        bytes.reserve(kRecordCount * 64);
        for (int row = 1; row <= kRecordCount; ++row) {
            bytes += ArticleFileLine(table, row);
        }
        if (outError_ == 0) {
            outError_ = WriteAll(streams_.out, bytes);
        }
        // Reported with the exit status, once for the whole run.
        return outError_ == 0;
    }
    // A file replaced is kept in the history, as the window keeps it.
    ReplacedFile replaced(engine_.Memory().Entries(), path);
    const FileResult result =
        IsXlsxName(path) ? ExportXlsxFile(path, table) : ExportArticleFile(path, table);
    replaced.SaveEnded(result.end == FileEnd::Complete);
    if (result.end == FileEnd::Complete) {
        Log("save " + path + ": saved" + replaced.JournalText());
    }
    if (replaced.Replaced()) {
        if (!replaced.Problem().empty() && replacedProblem_.empty()) {
            replacedProblem_ =
                "the file " + path + " replaced " +
                (replaced.Entry().empty() ? "is not kept in the history (" + HistoryFolder() + ")"
                                          : "is kept in the history") +
                ": " + replaced.Problem();
        }
    }
    if (result.end != FileEnd::Complete) {
        Problem(FileProblemText(path, result));
        return false;
    }
    return true;
}

namespace {

// A file the run reads or writes, as the user named it.
struct NamedFile {
    std::string role;  // how it was given: "-o", "--backup", "write FILE"
    std::string path;  // empty for stdout
    bool output = false;
    bool known = false;  // `info` holds what stat found
    struct stat info {};
};

// The path as the system will find it, also for a file not made yet: links and "."
// and ".." in its folders followed.
std::string ResolvedPath(const std::string &path) {
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    return ec ? path : resolved.string();
}

bool SameFile(const NamedFile &a, const NamedFile &b) {
    if (!a.path.empty() && !b.path.empty() &&
        (a.path == b.path || ResolvedPath(a.path) == ResolvedPath(b.path))) {
        return true;
    }
    return a.known && b.known && a.info.st_dev == b.info.st_dev && a.info.st_ino == b.info.st_ino;
}

std::string Named(const NamedFile &file) {
    return file.path.empty() ? file.role : file.role + " " + file.path;
}

// The files a run of `options` reads and writes, as given; a read's table on `out`
// when there is no -o.
std::vector<NamedFile> FilesOfRun(const Options &options, int out) {
    std::vector<NamedFile> files;
    auto add = [&files](std::string role, const std::string &path, bool output) {
        if (path.empty()) {
            return;
        }
        NamedFile file;
        file.role = std::move(role);
        file.path = path;
        file.output = output;
        file.known = ::stat(path.c_str(), &file.info) == 0;
        files.push_back(std::move(file));
    };
    switch (options.command) {
        case Command::Write:
        case Command::Verify:
            if (!options.files.empty()) {  // write --merge has none
                add(std::string(CommandName(options.command)) + " FILE", options.files[0], false);
            }
            break;
        case Command::Diff:
            add("diff A", options.files[0], false);
            add("diff B", options.files[1], false);
            break;
        case Command::Merge:
            add("merge TABLE", options.files[0], false);
            add("merge PRICELIST", options.files[1], false);
            break;
        default:
            break;
    }
    add("--base", options.base, false);
    add("--only-changed", options.onlyChanged, false);
    add("--merge", options.merge, false);
    add("--tills", options.tills, false);
    add("-o", options.output, true);
    add("--backup", options.backup, true);
    add("--trace", options.trace, true);
    if (options.command == Command::Read && options.output.empty()) {
        // The table goes to stdout; a regular file there counts like -o.
        NamedFile stdoutFile;
        stdoutFile.role = "standard output";
        stdoutFile.output = true;
        stdoutFile.known = ::fstat(out, &stdoutFile.info) == 0 && S_ISREG(stdoutFile.info.st_mode);
        files.push_back(stdoutFile);
    }
    return files;
}

// An output that is the same file as another file of the run, as the message says
// it; empty when there is none.
std::string SameFileProblem(const std::vector<NamedFile> &files) {
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if ((files[i].output || files[j].output) && SameFile(files[i], files[j])) {
                return Named(files[i]) + " is the same file as " + Named(files[j]) +
                       "; nothing done";
            }
        }
    }
    return {};
}

}  // namespace

int Session::CheckFiles() {
    if (const std::string problem = SameFileProblem(FilesOfRun(options_, streams_.out));
        !problem.empty()) {
        Problem(problem);
        return kExitUsage;
    }
    // The article files written; the trace is only appended to, and may be any
    // file that takes bytes.
    for (const std::string *path : {&options_.output, &options_.backup}) {
        if (path->empty()) {
            continue;
        }
        if (const std::string problem = OutputProblem(*path); !problem.empty()) {
            Problem(*path + ": cannot be written: " + problem + "; nothing done");
            return kExitUsage;
        }
    }
    return kExitOk;
}

}  // namespace vedla::cli
