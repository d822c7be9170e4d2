#include "table/History.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "table/ArticleFile.h"

namespace vedla {
namespace {

// History files are named by their time, so their names sort by age.
bool IsHistoryName(const std::string &name) {
    return name.size() > 20 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
           std::all_of(name.begin(), name.begin() + 8,
                       [](char c) { return c >= '0' && c <= '9'; }) &&
           name[8] == '-';
}

}  // namespace

std::string HistoryFileName(const std::tm &when, int station, HistoryKind kind, bool partial) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
    const char *what = "read";
    switch (kind) {
        case HistoryKind::Read:
            break;
        case HistoryKind::Write:
            what = "write";
            break;
        case HistoryKind::BeforeWrite:
            what = "before-write";
            break;
        case HistoryKind::BeforeClear:
            what = "before-clear";
            break;
    }
    char name[96];
    std::snprintf(name, sizeof name, "%s-station%02d-%s%s.txt", stamp, station, what,
                  partial ? "-partial" : "");
    return name;
}

bool SaveHistory(const ArticleTable &table, const std::string &folder, const std::string &name,
                 std::size_t keep, std::string *error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (folder.empty()) {
        *error = "no home folder";
        return false;
    }
    fs::create_directories(folder, ec);
    if (ec) {
        *error = folder + ": " + ec.message();
        return false;
    }
    const std::string path = folder + "/" + name;
    const FileResult result = ExportArticleFile(path, table);
    if (result.end != FileEnd::Complete) {
        *error = path + ": " + std::strerror(result.error != 0 ? result.error : EIO);
        return false;
    }
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
        const std::string file = entry.path().filename().string();
        if (IsHistoryName(file) && entry.is_regular_file(ec)) {
            names.push_back(file);
        }
    }
    std::sort(names.begin(), names.end());
    for (std::size_t i = 0; i + keep < names.size(); ++i) {
        fs::remove(folder + "/" + names[i], ec);
    }
    return true;
}

}  // namespace vedla
