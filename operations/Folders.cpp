/*
 * Builds the paths of the user's files from the environment, read anew at each call. The path
 * functions add their file name to what UserFolder gives, and UserHistory joins two of them.
 */
#include "operations/Folders.h"

#include <cstdlib>

namespace vedla {

std::string UserFolder(const char *xdgVariable, const char *homeFallback) {
    const char *xdg = std::getenv(xdgVariable);
    // A relative or empty value counts as unset, and HOME is tried next.
    if (xdg != nullptr && xdg[0] == '/') {
        return std::string(xdg) + "/vedlaprg";
    }
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/" + homeFallback + "/vedlaprg";
    }
    return {};
}

std::string HistoryFolder() {
    const std::string folder = UserFolder("XDG_DATA_HOME", ".local/share");
    // Without the test, an empty folder would give "/history", at the root.
    return folder.empty() ? folder : folder + "/history";
}

std::string MissedWritesPath() {
    const std::string folder = UserFolder("XDG_STATE_HOME", ".local/state");
    return folder.empty() ? folder : folder + "/missed-writes";
}

History UserHistory() {
    return History(HistoryFolder(), MissedWritesPath());
}

std::string SettingsPath() {
    const std::string folder = UserFolder("XDG_CONFIG_HOME", ".config");
    return folder.empty() ? folder : folder + "/vedlaprg.conf";
}

}  // namespace vedla
