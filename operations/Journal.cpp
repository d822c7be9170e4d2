#include "operations/Journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "operations/Folders.h"

namespace vedla {
namespace {

std::mutex gMutex;
std::string gFailure;           // the last write's failure, "<path>: <reason>"
bool gFailureReported = false;  // on stderr, once

// Creates every missing folder of `path` (not its last part).
bool MakeParents(const std::string &path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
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
    const std::string folder = UserFolder("XDG_STATE_HOME", ".local/state");
    return folder.empty() ? folder : folder + "/vedlaprg.log";
}

void Journal(std::string_view utf8Text) {
    std::string line = Timestamp();
    line += ' ';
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
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    }
    bool written = false;
    if (fd >= 0) {
        written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        close(fd);
    }
    if (written) {
        gFailure.clear();
    } else {
        gFailure = (path.empty() ? std::string("(no HOME)") : path) + ": " + std::strerror(errno);
        if (!gFailureReported) {
            gFailureReported = true;
            std::fprintf(stderr, "vedlaprg: cannot write the journal %s\n", gFailure.c_str());
        }
    }
}

std::string JournalFailure() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gFailure;
}

}  // namespace vedla
