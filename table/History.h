// History: every table that passed through the cash register is kept as an article
// file in ${XDG_DATA_HOME:-~/.local/share}/vedlaprg/history/ (HistoryFolder in
// operations/Folders.h), named YYYYMMDD-HHMMSS-PORT-stationNN-KIND.txt, where PORT is
// the port as typed, made fit for a file name (HistoryPortTag), and KIND is read,
// write, before-write, before-clear or clear, with "-partial" after it when it is not
// the whole register's table (the run was stopped, gave up records or read only
// some). A write or a clear is entered as partial before its first record goes out,
// and again when it ends: a run cut off by a power failure leaves the partial entry.
// The newest kHistoryKeep files are kept. Opening such a file and writing it to the
// register brings a table back.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

#include "table/ArticleTable.h"

namespace vedla {

inline constexpr std::size_t kHistoryKeep = 200;

// What a history file holds: a table read, a table written, what the register held
// before a write or a clear (read first so that it can be written back), or the
// empty table a clear leaves.
enum class HistoryKind { Read, Write, BeforeWrite, BeforeClear, Clear };

// `port` as a part of a file name: "/dev/ttyUSB0" gives "ttyUSB0", "COM1" stays,
// "socket://10.0.0.5:4001" gives "socket-10.0.0.5-4001".
std::string HistoryPortTag(std::string_view port);

// The file name for a table of `kind` at `when`, from station `station` on `port`.
std::string HistoryFileName(const std::tm &when, std::string_view port, int station,
                            HistoryKind kind, bool partial);

// What the register on `port` at `station` holds, as far as the history knows: the
// newest whole table read from it or written to it, unless a write or a clear came
// after that which did not end whole (or was never seen to end), or a clear (which
// leaves the records as the register's clear makes them).
struct RegisterTableInHistory {
    enum class State {
        Found,    // `name` is that table
        None,     // no table of this register is kept
        Unknown,  // `name` is the newest entry, after which the register is not known
    };
    State state = State::None;
    std::string name;
};
RegisterTableInHistory FindRegisterTable(const std::string &folder, std::string_view port,
                                         int station);

// Saves `table` as `folder`/`name` (creating the folder) with the bytes an export
// writes, then deletes the oldest history files beyond `keep`. False with the
// reason in *error when the file could not be written.
bool SaveHistory(const ArticleTable &table, const std::string &folder, const std::string &name,
                 std::size_t keep, std::string *error);

}  // namespace vedla
