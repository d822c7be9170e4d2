// History: every table that passed through the cash register is kept as an article
// file in ${XDG_DATA_HOME:-~/.local/share}/vedlaprg/history/ (HistoryFolder in
// operations/Folders.h), named
// YYYYMMDD-HHMMSS-stationNN-read.txt, ...-write.txt, ...-before-write.txt or
// ...-before-clear.txt, with "-partial" before ".txt" when it is not the whole
// register's table (the run was stopped, gave up records or read only some). The newest kHistoryKeep files are
// kept. Opening such a file and writing it to the register brings a table back.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>

#include "table/ArticleTable.h"

namespace vedla {

inline constexpr std::size_t kHistoryKeep = 200;

// What a history file holds: a table read, a table written, or what the register
// held before a write or a clear, read first so that it can be written back.
enum class HistoryKind { Read, Write, BeforeWrite, BeforeClear };

// The file name for a table of `kind` at `when`.
std::string HistoryFileName(const std::tm &when, int station, HistoryKind kind, bool partial);

// Saves `table` as `folder`/`name` (creating the folder) with the bytes an export
// writes, then deletes the oldest history files beyond `keep`. False with the
// reason in *error when the file could not be written.
bool SaveHistory(const ArticleTable &table, const std::string &folder, const std::string &name,
                 std::size_t keep, std::string *error);

}  // namespace vedla
