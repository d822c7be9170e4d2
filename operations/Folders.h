// The user's folders that the program keeps its files in, by the XDG rules: the
// history of tables (XDG_DATA_HOME), the journal (XDG_STATE_HOME) and the window's
// remembered choices (XDG_CONFIG_HOME).
#pragma once

#include <string>

#include "operations/History.h"

namespace vedla {

// A folder of the user's by the XDG rules: `$xdgVariable/vedlaprg` when the variable
// holds an absolute path, else `$HOME/homeFallback/vedlaprg`; empty when neither is
// set.
std::string UserFolder(const char *xdgVariable, const char *homeFallback);

// The history folder (operations/History.h); empty when neither XDG_DATA_HOME nor HOME is
// set.
std::string HistoryFolder();

// The file that notes a write the history could not enter (operations/History.h), in
// the state folder beside the journal; empty when neither XDG_STATE_HOME nor HOME is
// set.
std::string MissedWritesPath();

// The user's history: HistoryFolder() with MissedWritesPath().
History UserHistory();

// The file of the window's remembered choices (XDG_CONFIG_HOME); empty when neither
// XDG_CONFIG_HOME nor HOME is set.
std::string SettingsPath();

}  // namespace vedla
