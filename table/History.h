// History: every table that passed through the cash register is kept as an article
// file in ${XDG_DATA_HOME:-~/.local/share}/vedlaprg/history/ (HistoryFolder in
// operations/Folders.h), named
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

// The file name for a table read (`written` false) or written at `when`.
std::string HistoryFileName(const std::tm &when, int station, bool written, bool partial);

// Saves `table` as `folder`/`name` (creating the folder) with the bytes an export
// writes, then deletes the oldest history files beyond `keep`. False with the
// reason in *error when the file could not be written.
bool SaveHistory(const ArticleTable &table, const std::string &folder, const std::string &name,
                 std::size_t keep, std::string *error);

}  // namespace vedla
