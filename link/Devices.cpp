// The serial devices present, and who holds a device open.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "link/Link.h"

namespace vedla {
namespace {

// Whether `a` and `b` describe the same device or file.
bool SameFile(const struct stat &a, const struct stat &b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) {
        return a.st_rdev == b.st_rdev;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Calls `visit` with the folder's descriptor and the name of each of its entries
// but "." and "..", until it returns true; returns whether one did.
template <typename Visit>
bool AnyEntry(const std::string &folder, Visit visit) {
    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        return false;
    }
    bool found = false;
    for (const dirent *entry = readdir(dir); entry != nullptr && !found; entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        found = name != "." && name != ".." && visit(dirfd(dir), name);
    }
    closedir(dir);
    return found;
}

// Whether the process `pid` has the file of `target` open.
bool Holds(std::string_view pid, const struct stat &target) {
    return AnyEntry("/proc/" + std::string(pid) + "/fd", [&target](int fds, std::string_view fd) {
        struct stat info {};
        return fstatat(fds, std::string(fd).c_str(), &info, 0) == 0 && SameFile(info, target);
    });
}

void ReadCommandName(std::string_view pid, char *out, std::size_t size) {
    const std::string path = "/proc/" + std::string(pid) + "/comm";
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ssize_t got = fd >= 0 ? read(fd, out, size - 1) : -1;
    if (fd >= 0) {
        close(fd);
    }
    got = std::max<ssize_t>(got, 0);
    out[got] = '\0';
    if (char *newline = std::strchr(out, '\n')) {
        *newline = '\0';
    }
}

bool AllDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// Orders names as people count: the digit runs by their value, so that ttyUSB2
// comes before ttyUSB10.
bool NaturalLess(const std::string &a, const std::string &b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
        const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
        if (digitA && digitB) {
            std::size_t endA = i;
            std::size_t endB = j;
            while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) {
                ++endA;
            }
            while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) {
                ++endB;
            }
            // Without leading zeros, the longer run is the larger number.
            std::string_view runA(a.data() + i, endA - i);
            std::string_view runB(b.data() + j, endB - j);
            runA.remove_prefix(std::min(runA.find_first_not_of('0'), runA.size()));
            runB.remove_prefix(std::min(runB.find_first_not_of('0'), runB.size()));
            if (runA.size() != runB.size()) {
                return runA.size() < runB.size();
            }
            if (runA != runB) {
                return runA < runB;
            }
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j]) {
            return a[i] < b[j];
        }
        ++i;
        ++j;
    }
    return a.size() - i < b.size() - j;
}

// The entries of `folder` that pass `wanted`, as full paths.
template <typename Wanted>
std::vector<std::string> Entries(const std::string &folder, Wanted wanted) {
    std::vector<std::string> paths;
    (void)AnyEntry(folder, [&](int, std::string_view name) {
        if (wanted(name)) {
            paths.push_back(folder + "/" + std::string(name));
        }
        return false;
    });
    return paths;
}

std::string RealPath(const std::string &path) {
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The process that holds an flock on the file of `target` (its device number and
// inode, as /proc/locks lists them), as a decimal pid; empty when none does.
std::string LockHolder(const struct stat &target) {
    std::ifstream locks("/proc/locks");
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(target.st_dev),
                  minor(target.st_dev), static_cast<unsigned long long>(target.st_ino));
    std::string line;
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 4321 00:1a:7 0 EOF"; a waiter's line has "->"
        // after the number.
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, file;
        fields >> number >> kind >> mode >> access >> pid >> file;
        if (kind == "FLOCK" && file == wanted && AllDigits(pid)) {
            return pid;
        }
    }
    return {};
}

}  // namespace

bool FindPortHolder(const char *devicePath, PortHolder *holder) {
    struct stat target {};
    if (devicePath == nullptr || stat(devicePath, &target) != 0) {
        return false;
    }
    const std::string self = std::to_string(getpid());
    // The lock is what keeps the port busy; others may have it open beside it.
    if (const std::string locker = LockHolder(target); !locker.empty() && locker != self) {
        holder->pid = static_cast<int32_t>(std::strtol(locker.c_str(), nullptr, 10));
        ReadCommandName(locker, holder->name, sizeof holder->name);
        return true;
    }
    bool selfHolds = false;
    auto note = [holder](std::string_view pid) {
        holder->pid = static_cast<int32_t>(std::strtol(std::string(pid).c_str(), nullptr, 10));
        ReadCommandName(pid, holder->name, sizeof holder->name);
        return true;
    };
    const bool other = AnyEntry("/proc", [&](int, std::string_view pid) {
        if (!AllDigits(pid) || !Holds(pid, target)) {
            return false;
        }
        if (pid == self) {
            selfHolds = true;
            return false;
        }
        return note(pid);
    });
    return other || (selfHolds && note(self));
}

std::vector<std::string> ListSerialDevices(const char *devRoot) {
    const std::string root = devRoot != nullptr ? devRoot : "/dev";
    const std::vector<std::string> adapters = Entries(root, [](std::string_view name) {
        return (name.starts_with("ttyUSB") || name.starts_with("ttyACM")) && name.size() > 6;
    });
    std::vector<std::string> byId =
        Entries(root + "/serial/by-id", [](std::string_view) { return true; });
    std::vector<std::string> found;
    std::vector<std::string> named;  // the adapters that have a by-id name
    for (const std::string &link : byId) {
        const std::string target = RealPath(link);
        if (target.empty()) {
            continue;  // a name left behind by a device that is gone
        }
        found.push_back(link);
        named.push_back(target);
    }
    for (const std::string &adapter : adapters) {
        if (std::find(named.begin(), named.end(), RealPath(adapter)) == named.end()) {
            found.push_back(adapter);
        }
    }
    std::sort(found.begin(), found.end(), NaturalLess);
    return found;
}

}  // namespace vedla
