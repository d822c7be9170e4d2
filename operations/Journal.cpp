/*
 * Appends timestamped one-line entries to a log in the user's state folder and builds the text of
 * some of them. Each entry opens the file, appends and closes it again, so no descriptor stays
 * open between calls. Callers get no error from a failed append: its reason is stored until a
 * later append succeeds, and can be asked for separately. The program name and that reason are
 * shared between threads under one mutex, while the functions that build texts touch no shared
 * state.
 */
#include "operations/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "operations/Engine.h"
#include "operations/Folders.h"
#include "table/RecordList.h"
#include "table/WriteAll.h"

namespace vedla {
namespace {

// Guards the two strings below and is also held during the append itself. It is not recursive, so
// code holding it must not call Journal, JournalFailure or SetJournalSource.
std::mutex gMutex;
std::string gFailure;              // the last write's failure, "<path>: <reason>"
std::string gSource = "vedlaprg";  // the program that writes

// Creates every missing folder of `path` (not its last part).
bool MakeParents(const std::string &path) {
    // The search starts at 1 so that the leading slash of an absolute path does not yield an empty
    // folder name. For "/a/b/c.log" it makes "/a", then "/a/b".
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// Appends all of `line` to `fd` (opened O_APPEND); 0, or the errno of the write that
// failed. A line that could not be written whole is taken back, so that the journal
// never ends in a cut line, unless another line came after it meanwhile.
int AppendWhole(int fd, std::string_view line) {
    struct stat before {};
    const bool sized = fstat(fd, &before) == 0;
    std::size_t done = 0;
    const int error = WriteAll(fd, line, &done);
    struct stat after {};
    // The size must have grown by exactly the bytes written here. From 100 bytes with 7 written,
    // 107 is cut back to 100; 127 means another writer appended too, and cutting would destroy its
    // line.
    if (error != 0 && sized && done > 0 && fstat(fd, &after) == 0 &&
        after.st_size == before.st_size + static_cast<off_t>(done)) {
        if (ftruncate(fd, before.st_size) != 0) {
            // The cut line stays; nothing more can be done about it.
        }
    }
    return error;
}

std::string Timestamp() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(text + n, sizeof text - n, ".%03d", static_cast<int>(ms.count()));
    return text;
}

}  // namespace

std::string JournalPath() {
    // An empty folder stays an empty path, since adding the name would point at the root folder.
    const std::string folder = UserFolder("XDG_STATE_HOME", ".local/state");
    return folder.empty() ? folder : folder + "/vedlaprg.log";
}

void Journal(std::string_view utf8Text) {
    std::string line = Timestamp();
    {
        // This scope releases the mutex before it is locked again below; one lock held throughout
        // would deadlock there.
        std::lock_guard<std::mutex> lock(gMutex);
        line += ' ' + gSource + '[' + std::to_string(getpid()) + "] ";
    }
    // Keeps an entry on one line: "a\r\nb" becomes "a | b".
    for (char c : utf8Text) {
        if (c == '\n') {
            line += " | ";
        } else if (c != '\r') {
            line += c;
        }
    }
    line += '\n';

    std::lock_guard<std::mutex> lock(gMutex);
    const std::string path = JournalPath();
    int fd = -1;
    if (!path.empty() && MakeParents(path)) {
        // O_APPEND puts each write at the current end even when other processes share the file.
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    int error = fd >= 0 ? 0 : errno;
    if (fd >= 0) {
        error = AppendWhole(fd, line);
        close(fd);
    }
    if (error == 0) {
        gFailure.clear();
    } else {
        gFailure = (path.empty() ? std::string("(no HOME)") : path) + ": " + std::strerror(error);
    }
}

std::string JournalFailure() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gFailure;
}

void SetJournalSource(std::string_view program) {
    std::lock_guard<std::mutex> lock(gMutex);
    gSource = program;
}

std::string OperationEndLine(std::string_view operation, const OperationSummary &summary,
                             bool stopped) {
    std::string line = "end " + std::string(operation) + ": " +
                       std::to_string(summary.tally.Transferred()) + " records done";
    if (!summary.notTransferred.empty()) {
        // Works on a sorted copy because unique drops only adjacent duplicates: 5, 3, 5 becomes 3,
        // 5 and counts as 2.
        std::vector<int32_t> missed = summary.notTransferred;
        std::sort(missed.begin(), missed.end());
        missed.erase(std::unique(missed.begin(), missed.end()), missed.end());
        line += ", " + std::to_string(missed.size()) + " not transferred: " + RangeList(missed);
    }
    if (stopped || summary.stopped) {
        line += ", stopped";
    }
    // A lost link hides the "no record went through" remark when both flags are set.
    if (summary.linkLost) {
        line += ", cash register lost";
    } else if (summary.useless) {
        line += ", no record went through";
    }
    return line;
}

std::string ConnectLine(std::string_view port, int32_t speed, int32_t station,
                        const ConnectResult &result) {
    return "connect " + std::string(port) + " at " + std::to_string(speed) + " bit/s, station " +
           std::to_string(station) + ": " +
           (result.open < 0      ? "port not opened (" + std::to_string(result.open) + ")"
            : result.Connected() ? std::string("connected")
            : result.fault != 0  ? "no answer: " + ConnectionLostText(result)
                                 : std::string("no answer"));
}

std::string ConnectionLostText(const ConnectResult &result) {
    if (result.fault == 0) {
        return {};
    }
    std::string text = "the connection ended: ";
    text += std::strerror(result.fault);
    if (!result.serverSaid.empty()) {
        text += "; the server said \"" + result.serverSaid + "\"";
    }
    return text;
}

std::string ServerSaidText(const PortError &error) {
    const std::string said = error.said;
    if (said.empty()) {
        return said;
    }
    // With EPROTO the text is returned bare; any other error has it quoted as the server's words.
    return error.error == EPROTO ? said : "the server said \"" + said + "\"";
}

std::string SignalLine(int signalNumber) {
    return "signal " + std::to_string(signalNumber) + ": ending";
}

}  // namespace vedla
