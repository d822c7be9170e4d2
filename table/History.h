// History: every table that passed through the cash register is kept as an article
// file in ${XDG_DATA_HOME:-~/.local/share}/vedlaprg/history/, named
// YYYYMMDD-HHMMSS-stationNN-read.txt or ...-write.txt, with "-partial" before ".txt"
// when the run was stopped or gave up records. The newest kHistoryKeep files are
// kept. Opening such a file and writing it to the register brings a table back.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "table/ArticleTable.h"

namespace vedla {

inline constexpr std::size_t kHistoryKeep = 200;

// A folder of the user's by the XDG rules: `$xdgVariable/vedlaprg` when the variable
// holds an absolute path, else `$HOME/homeFallback/vedlaprg`; empty when neither is
// set. Used for the history (XDG_DATA_HOME) and the journal (XDG_STATE_HOME).
std::string UserFolder(const char *xdgVariable, const char *homeFallback);

// The history folder; empty when neither XDG_DATA_HOME nor HOME is set.
std::string HistoryFolder();

// The file name for a table read (`written` false) or written at `when`.
std::string HistoryFileName(const std::tm &when, int station, bool written, bool partial);

// Saves `table` as `folder`/`name` (creating the folder) with the bytes an export
// writes, then deletes the oldest history files beyond `keep`. False with the
// reason in *error when the file could not be written.
bool SaveHistory(const ArticleTable &table, const std::string &folder, const std::string &name,
                 std::size_t keep, std::string *error);

}  // namespace vedla
