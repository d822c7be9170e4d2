// The history: every table that passed through a cash register, kept as an article
// file in the history folder (HistoryFolder in operations/Folders.h), with the ledger
// beside them that says, in the order things happened, what each entry tells of its
// register.
//
// An entry is named YYYYMMDD-HHMMSS-PORT-stationNN-KIND.txt, with the local time, the
// port as it was named made fit for a file name (HistoryPortTag), and KIND one of
// read, write, before-write, before-clear and clear, with "-partial" after it when
// the entry does not hold the whole register's table. A name already taken gets
// "-2", "-3", ... before ".txt". Opening such a file and writing it to the register
// brings a table back.
//
// The ledger ("ledger" in the folder) has one line for each entry, appended when the
// entry is made and numbered in that order: the register (its line and station, see
// RegisterId), the time, the kind, and what the entry says of the register:
//  - it holds the entry's rows for the records listed (every other record of the
//    register is unknown from here), or
//  - a write or a clear of the records listed began: they are unknown from here, until
//    an entry of the register says what they hold.
// Entries are found by the ledger's order, never by the time in their names, so a
// clock set back (or one that once ran ahead) changes nothing. The ledger also keeps
// a digest of each entry's bytes: an entry changed or removed since is not believed.
//
// When the beginning of a write or a clear cannot be entered in the ledger (the folder
// cannot be written), it is noted in a second file outside the folder (the missed
// writes file, MissedWritesPath); an entry older than such a note is never believed.
//
// A file that a save replaced (the window's "Сохранить", vedlactl's -o and --backup) is kept
// there too, as YYYYMMDD-HHMMSS-replaced-NAME with NAME the file's own name, and its ledger
// line says only that it is kept: it tells nothing of any register and is never taken
// as what one holds. A file whose bytes an entry still there holds already is not kept
// twice.
//
// The folder keeps kHistoryKeep entries (or as many as it is told): after each entry the oldest
// beyond that are deleted, by the ledger's order, but never a register's newest entry that holds
// its table. Files the ledger does not name (those of older versions, or anyone else's) are left
// alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "table/ArticleTable.h"

namespace vedla {

inline constexpr std::size_t kHistoryKeep = 200;

// What a history entry holds: a table read, a table written, what the register held
// before a write or a clear (read first so that it can be written back), or the
// table a clear leaves.
// An entry may also keep a file that a save replaced.
enum class HistoryKind { Read, Write, BeforeWrite, BeforeClear, Clear, Replaced };

// "read", "write", "before-write", "before-clear", "clear", "replaced".
const char *HistoryKindText(HistoryKind kind);

// `port` as a part of a file name: "/dev/ttyUSB0" gives "ttyUSB0", "COM1" stays,
// "socket://10.0.0.5:4001" gives "socket-10.0.0.5-4001".
std::string HistoryPortTag(std::string_view port);

// "-stationNN-" as a history file's name holds station `station`.
std::string HistoryStationTag(int station);

// The file name for a table of `kind` at `when`, from station `station` on `port`.
std::string HistoryFileName(const std::tm &when, std::string_view port, int station,
                            HistoryKind kind, bool partial);

// The file name that keeps a file named `fileName` that a save replaced at `when`:
// "YYYYMMDD-HHMMSS-replaced-" and the name, its control characters as "_", cut (before
// its extension) to fit a file name.
std::string HistoryReplacedName(const std::tm &when, std::string_view fileName);

// A cash register: the line it is on and its station.
struct RegisterId {
    std::string line;  // LineIdentity of its port (operations/PortChoice.h)
    int32_t station = 0;
    std::string port;  // the port as it was named, for file names and messages

    bool SameRegister(const RegisterId &other) const {
        return line == other.line && station == other.station;
    }
};

// What a ledger line says of its register.
enum class EntryFact {
    Holds,     // the register holds the entry's rows of `records`; others are unknown
    Changing,  // a write or a clear of `records` began: they are unknown from here
    Kept,      // the entry keeps a file that a save replaced; nothing of any register
};

struct LedgerLine {
    uint64_t seq = 0;  // the ledger's order, from 1
    int64_t time = 0;  // when it was made, seconds since the epoch
    EntryFact fact = EntryFact::Holds;
    HistoryKind kind = HistoryKind::Read;
    RegisterId id;
    std::string entry;             // the file's name in the folder
    uint64_t digest = 0;           // of the file's bytes (EntryDigest); 0: none kept
    std::vector<int32_t> records;  // ascending
};

// The ledger's text of a line, without its line end, and back; nothing for a line
// that is not one (of another version, or damaged).
std::string FormatLedgerLine(const LedgerLine &line);
std::optional<LedgerLine> ParseLedgerLine(std::string_view text);
// The lines of a ledger's text that are whole and can be read, in order.
std::vector<LedgerLine> ParseLedger(std::string_view text);

// The digest the ledger keeps of an entry's bytes (64-bit FNV-1a).
uint64_t EntryDigest(std::string_view bytes);

// What the history knows of a register.
struct HistoryBase {
    enum class State {
        Found,       // `entry` holds its table, for the records of `known`
        None,        // nothing: no entry of this register is kept
        OlderOnly,   // only entries that the ledger does not name (an older version's)
        Unreadable,  // its newest entry that holds its table is missing, was changed
                     // since, or cannot be read
        Missed,      // a write or a clear of it was not entered, after `entry`
    };
    State state = State::None;
    // Found, Unreadable, Missed: the register's newest entry that holds its table.
    // OlderOnly: the newest such file, by name, in `entry.entry`.
    LedgerLine entry;
    // Found: the entry's table, and the records it is still known to hold (those of
    // the entry less those of later writes and clears), known[record] for 1..3000.
    ArticleTable table;
    std::vector<bool> known;
    // The highest number of the register's lines in the ledger; 0 when none.
    uint64_t newest = 0;
    // Unreadable: why.
    std::string why;
};

class History {
  public:
    // The history in `folder`, keeping `keep` entries; a write that cannot be entered
    // there is noted in `missedWritesPath`. An empty folder keeps nothing and finds
    // nothing.
    History(std::string folder, std::string missedWritesPath, std::size_t keep = kHistoryKeep);

    const std::string &Folder() const { return folder_; }
    bool Kept() const { return !folder_.empty(); }

    // Keeps `table` as an entry of `kind` for the register `id` and appends its
    // ledger line, which says `fact` of `records`; then deletes the oldest entries
    // beyond the number kept. For a Holds line the file is written first (a line never
    // names a file that was not whole); for a Changing line the line comes first,
    // and when it cannot be appended the write is noted in the missed writes file.
    // An entry `replacing` (the one a write or a clear made before its first record)
    // is taken over by this one: its file is written over or removed, so that a run
    // that ended leaves one entry. Returns the ledger line, with the entry's name;
    // nothing, with the reason in *error, when the file or the line could not be
    // written.
    std::optional<LedgerLine> Enter(const RegisterId &id, HistoryKind kind, EntryFact fact,
                                    bool partial, const ArticleTable &table,
                                    const std::vector<int32_t> &records, std::string *error,
                                    const std::string &replacing = {});

    // The register's newest entry that holds its table, and what is still known of
    // it.
    HistoryBase FindBase(const RegisterId &id) const;

    // The lines of the ledger, in order; lines that do not parse are left out.
    std::vector<LedgerLine> Ledger() const;

    // Keeping a file that a save replaces, in three steps. Before the save: the file at
    // `path` (a symbolic link followed) is held in the folder under a name of its own,
    // which no entry has; nothing, and no error, when there is no regular file there.
    std::optional<std::string> HoldReplaced(const std::string &path, std::string *error) const;
    // After a save that replaced it: the held file becomes an entry named for `path`
    // (HistoryReplacedName), unless an entry still there holds the same bytes, which
    // then keeps them (`already`). Nothing, with the reason in *error, when it could
    // not be kept; an entry kept but not entered in the ledger (so never rotated
    // away) comes with the reason in *error too.
    struct KeptFile {
        std::string entry;
        bool already = false;
    };
    std::optional<KeptFile> EnterReplaced(const std::string &held, const std::string &path,
                                          std::string *error) const;
    // After a save that did not replace it: the held file goes.
    void DropHeld(const std::string &held) const;

  private:
    void NoteMissed(const LedgerLine &line, std::optional<uint64_t> after,
                    std::string *error) const;
    bool MakeFolder(std::string *error) const;
    void NameEntry(LedgerLine &line, const std::vector<LedgerLine> &lines, bool partial,
                   const std::string &replacing) const;
    bool WriteEntry(LedgerLine &line, const ArticleTable &table, const std::string &ledgerPath,
                    std::string *error) const;
    void FindOlderEntry(const RegisterId &id, const std::set<std::string> &named,
                        HistoryBase &base) const;
    bool ReadEntry(HistoryBase &base) const;

    std::string folder_;
    std::string missedWritesPath_;
    std::size_t keep_;
};

}  // namespace vedla
