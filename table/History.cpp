/*
 * Names, saves, prunes and looks up the table files kept for registers. HistoryFileName joins
 * time, port tag, station and kind into a name, and FindRegisterTable takes names apart by the
 * same layout, so the two must change together. The folder is the only state: what a register
 * holds is worked out anew from file names and times at each lookup. SaveHistory writes the new
 * file before it prunes, so a failed write deletes nothing.
 */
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
    // The size test must come first, because the others read up to name[8] and the last four
    // characters. Only the eight date digits and the dash are checked, not the time.
    return name.size() > 20 && name.compare(name.size() - 4, 4, ".txt") == 0 &&
           std::all_of(name.begin(), name.begin() + 8,
                       [](char c) { return c >= '0' && c <= '9'; }) &&
           name[8] == '-';
}

}  // namespace

// Each byte outside the kept set becomes a dash or an underscore, so no slash can get into the
// file name: "/dev/serial/by-id" gives "serial_by-id".
std::string HistoryPortTag(std::string_view port) {
    if (port.starts_with("/dev/")) {
        port.remove_prefix(5);
    }
    std::string tag;
    for (std::size_t i = 0; i < port.size(); ++i) {
        const char c = port[i];
        // Tested before the single colon, so that "://" gives one dash; i += 2 and the loop's ++i
        // together pass its three characters.
        if (port.compare(i, 3, "://") == 0) {
            tag += '-';
            i += 2;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == '_') {
            tag += c;
        } else {
            tag += c == ':' ? '-' : '_';
        }
    }
    // A port of just "/dev/" leaves nothing, and "port" then fills its place in the name.
    return tag.empty() ? std::string("port") : tag;
}

namespace {

const char *KindText(HistoryKind kind) {
    switch (kind) {
        case HistoryKind::Read:
            break;
        case HistoryKind::Write:
            return "write";
        case HistoryKind::BeforeWrite:
            return "before-write";
        case HistoryKind::BeforeClear:
            return "before-clear";
        case HistoryKind::Clear:
            return "clear";
    }
    return "read";
}

// "-stationNN-" as a name holds it.
std::string StationPart(int station) {
    char part[32];
    // The closing dash keeps one station from matching the start of another: "-station10-" is no
    // prefix of "-station100-".
    std::snprintf(part, sizeof part, "-station%02d-", station);
    return part;
}

}  // namespace

std::string HistoryFileName(const std::tm &when, std::string_view port, int station,
                            HistoryKind kind, bool partial) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
    // With a four-digit year the stamp and its dash take 16 characters, the kStamp that
    // FindRegisterTable skips.
    return std::string(stamp) + "-" + HistoryPortTag(port) + StationPart(station) + KindText(kind) +
           (partial ? "-partial" : "") + ".txt";
}

RegisterTableInHistory FindRegisterTable(const std::string &folder, std::string_view port,
                                         int station) {
    namespace fs = std::filesystem;
    // "YYYYMMDD-HHMMSS-" and then this register's part.
    constexpr std::size_t kStamp = 16;
    const std::string register_ = HistoryPortTag(port) + StationPart(station);
    struct Entry {
        std::string name;
        fs::file_time_type modified;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder, ec)) {
        std::string name = entry.path().filename().string();
        // The size test leaves at least one character for the kind, so the subtraction in kindOf
        // cannot wrap below zero.
        if (IsHistoryName(name) && name.size() > kStamp + register_.size() + 4 &&
            name.compare(kStamp, register_.size(), register_) == 0 && entry.is_regular_file(ec)) {
            const fs::file_time_type modified = entry.last_write_time(ec);
            entries.push_back(Entry{std::move(name), ec ? fs::file_time_type{} : modified});
        }
    }
    auto kindOf = [&register_](const Entry &entry) {
        return entry.name.substr(kStamp + register_.size(),
                                 entry.name.size() - kStamp - register_.size() - 4);
    };
    // Within one run's second, and one tick of the file clock, the entries come in the
    // order of a run: the backup read, the entry before the first record, the end.
    auto step = [&kindOf](const Entry &entry) {
        const std::string kind = kindOf(entry);
        // "before-" is tested first, so "before-write-partial" also counts as 0, ahead of the
        // "write-partial" of the same run.
        return kind.starts_with("before-") ? 0 : kind.ends_with("-partial") ? 1 : 2;
    };
    std::sort(entries.begin(), entries.end(), [&step](const Entry &a, const Entry &b) {
        const int byStamp = a.name.compare(0, kStamp, b.name, 0, kStamp);
        if (byStamp != 0) {
            return byStamp < 0;
        }
        return a.modified != b.modified ? a.modified < b.modified : step(a) < step(b);
    });
    // From the newest entry back, the first one that settles the matter decides. After "write", a
    // "read-partial" is passed over and the write is found; a "write-partial" on top gives
    // Unknown.
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        const std::string kind = kindOf(*entry);
        if (kind == "read" || kind == "write" || kind == "before-write" || kind == "before-clear") {
            return {RegisterTableInHistory::State::Found, entry->name};
        }
        if (kind == "read-partial" || kind == "before-write-partial" ||
            kind == "before-clear-partial") {
            continue;  // a read changes nothing on the register
        }
        // A write or a clear that did not end whole, or a clear.
        return {RegisterTableInHistory::State::Unknown, entry->name};
    }
    // Reached when no entry matches, or when only partial reads do.
    return {};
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
    // An export can fail without an error number; EIO then stands in so that the message still has
    // a reason.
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
    // Names ascend by time, so the oldest go first, whatever their port. Adding keep to i avoids
    // an unsigned size - keep below zero: 203 names with keep 200 lose indexes 0, 1 and 2. A
    // failed removal is ignored, as the table is already saved.
    for (std::size_t i = 0; i + keep < names.size(); ++i) {
        fs::remove(folder + "/" + names[i], ec);
    }
    return true;
}

}  // namespace vedla
