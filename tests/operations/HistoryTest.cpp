// The history of tables: entries named for people, found by the ledger's order, each
// register's by its line and station, nothing believed that was changed or missed.
#include "operations/History.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "tests/support/TestFiles.h"

namespace vedla {
namespace {

namespace fs = std::filesystem;

// The two registers share one line and one port and differ only in the station. Tests that use
// both show that the station alone keeps their entries apart.
const RegisterId kTill{"/dev/ttyUSB0", 1, "/dev/ttyUSB0"};
const RegisterId kOtherStation{"/dev/ttyUSB0", 2, "/dev/ttyUSB0"};

// Both ends are included, so Range(1, 3000) names the whole table.
std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> records;
    for (int32_t record = first; record <= last; ++record) {
        records.push_back(record);
    }
    return records;
}

// A table whose row `row` names `name`.
ArticleTable Named(int row, const std::string &name) {
    ArticleTable table;
    table.SetCell(Column::Name, row, name);
    return table;
}

class HistoryTest : public ::testing::Test {
  protected:
    // Each call gives a new object on the same two paths, so whatever it finds comes from the
    // disk. The missed path lies beside the history folder, not in it, and can be reached even
    // when the folder cannot.
    History Make(std::size_t keep = kHistoryKeep) const {
        return History((dir_ / "history").string(), (dir_ / "missed").string(), keep);
    }
    // Makes an entry that is expected to succeed. The failure checks are EXPECT and not ASSERT
    // because ASSERT needs a function that returns void; after a failure the caller goes on with
    // an empty LedgerLine.
    LedgerLine Enter(History &history, const RegisterId &id, HistoryKind kind, EntryFact fact,
                     const ArticleTable &table, const std::vector<int32_t> &records) const {
        std::string error;
        // The partial flag follows from the number of records: {200, 201} gives a partial entry,
        // all records a whole one.
        const std::optional<LedgerLine> line =
            history.Enter(id, kind, fact, records.size() != kRecordCount, table, records, &error);
        EXPECT_TRUE(line.has_value()) << error;
        EXPECT_EQ(error, "");
        return line.value_or(LedgerLine{});
    }
    // Lists the ledger along with the entries. A directory is walked in no particular order, so
    // the names are sorted before they are compared.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto &entry : fs::directory_iterator(dir_ / "history")) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Has to be declared before dir_, which is initialised from it.
    const test::TempDir temp_{"history"};
    const fs::path dir_ = temp_.Path();
};

// A leading /dev/ is dropped and the slashes left become underscores. In network names both "://"
// and ":" become a hyphen, so the tag has no character that would split a path.
TEST_F(HistoryTest, PortTagsAreFileNameParts) {
    EXPECT_EQ(HistoryPortTag("/dev/ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(HistoryPortTag("COM3"), "COM3");
    EXPECT_EQ(HistoryPortTag("/dev/serial/by-id/usb-FTDI_1"), "serial_by-id_usb-FTDI_1");
    EXPECT_EQ(HistoryPortTag("socket://10.0.0.5:4001"), "socket-10.0.0.5-4001");
    EXPECT_EQ(HistoryPortTag("rfc2217://till.shop:2217"), "rfc2217-till.shop-2217");
}

TEST_F(HistoryTest, LedgerLinesKeepEveryFieldAndRefuseDamage) {
    LedgerLine line;
    line.seq = 42;
    line.time = 1797580800;
    line.fact = EntryFact::Changing;
    line.kind = HistoryKind::BeforeClear;
    // The port holds a tab, a backslash and a line break. Tabs part the fields of a ledger line
    // and a line break ends it, so these must be written in another form and still come back
    // exactly.
    line.id = RegisterId{"tcp localhost:4001", 7, "socket://a\tb\\c\nd:4001"};
    line.entry = "20261217-101500-x-station07-before-clear.txt";
    line.digest = 0x0123456789abcdefull;
    line.records = {5, 6, 7, 3000};
    const std::string text = FormatLedgerLine(line);
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    const std::optional<LedgerLine> back = ParseLedgerLine(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->seq, 42u);
    EXPECT_EQ(back->time, 1797580800);
    EXPECT_EQ(back->fact, EntryFact::Changing);
    EXPECT_EQ(back->kind, HistoryKind::BeforeClear);
    EXPECT_EQ(back->id.line, line.id.line);
    EXPECT_EQ(back->id.station, 7);
    EXPECT_EQ(back->id.port, line.id.port);
    EXPECT_EQ(back->entry, line.entry);
    EXPECT_EQ(back->digest, line.digest);
    EXPECT_EQ(back->records, line.records);
    // Four kinds of damage: the last field cut off, another version mark, one field too many, and
    // x in place of the sequence number. The search for the tab starts at 3, just behind "v1" and
    // its tab, so it finds the tab that ends the number.
    for (const std::string &damaged :
         {text.substr(0, text.rfind('\t')), "v2" + text.substr(2), text + "\textra",
          std::string("v1\tx\t") + text.substr(text.find('\t', 3) + 1)}) {
        EXPECT_FALSE(ParseLedgerLine(damaged).has_value()) << damaged;
    }
}

// Real time does not go back here; only the local time in the entry's name does. The sequence
// number keeps rising, and FindBase must follow it rather than the names.
TEST_F(HistoryTest, TheNewestEntryIsTheLedgersNotTheClocks) {
    History history = Make();
    // The first entry at 10:00 local time, the second an hour "earlier": the clock
    // was set back in between.
    setenv("TZ", "UTC-1", 1);
    // POSIX counts the offset westwards, so UTC-1 is one hour ahead of UTC and UTC+1 one hour
    // behind. tzset makes the C library take up the changed variable; without it some time
    // functions may go on with the old zone.
    tzset();
    const LedgerLine first = Enter(history, kTill, HistoryKind::Write, EntryFact::Holds,
                                   Named(5, "OLD"), Range(1, 3000));
    setenv("TZ", "UTC+1", 1);
    tzset();
    const LedgerLine second = Enter(history, kTill, HistoryKind::Write, EntryFact::Holds,
                                    Named(5, "NEW"), Range(1, 3000));
    // The environment belongs to the whole process, so the zone must not be left set for the tests
    // that follow.
    unsetenv("TZ");
    tzset();
    EXPECT_LT(second.entry, first.entry) << "its name sorts first";
    EXPECT_GT(second.seq, first.seq);
    const HistoryBase base = history.FindBase(kTill);
    ASSERT_EQ(base.state, HistoryBase::State::Found);
    EXPECT_EQ(base.entry.entry, second.entry);
    EXPECT_EQ(base.table.Cell(Column::Name, 5), "NEW");
}

// A Changing entry is made before the records go out. If nothing follows it, the register may hold
// old or new contents there, so the base stays the last table read and only those records drop out
// of known, which is indexed by record number.
TEST_F(HistoryTest, AWriteThatBeganLeavesItsRecordsUnknownUntilItEnds) {
    History history = Make();
    Enter(history, kTill, HistoryKind::Read, EntryFact::Holds, ArticleTable{}, Range(1, 3000));
    Enter(history, kOtherStation, HistoryKind::Read, EntryFact::Holds, ArticleTable{},
          Range(1, 3000));
    Enter(history, kTill, HistoryKind::Write, EntryFact::Changing, Named(200, "X"), {200, 201});
    HistoryBase base = history.FindBase(kTill);
    ASSERT_EQ(base.state, HistoryBase::State::Found);
    // 199 and 202 are the neighbours of the changed records and show that exactly 200 and 201 are
    // taken out.
    EXPECT_TRUE(base.known[199]);
    EXPECT_FALSE(base.known[200]);
    EXPECT_FALSE(base.known[201]);
    EXPECT_TRUE(base.known[202]);
    EXPECT_TRUE(history.FindBase(kOtherStation).known[200]) << "another register's write";
    // The write ended: its entry says what the register holds.
    const LedgerLine end = Enter(history, kTill, HistoryKind::Write, EntryFact::Holds,
                                 Named(200, "X"), Range(1, 3000));
    base = history.FindBase(kTill);
    EXPECT_EQ(base.entry.entry, end.entry);
    EXPECT_TRUE(base.known[200]);
    EXPECT_EQ(base.table.Cell(Column::Name, 200), "X");
}

// Before the first entry there is nothing to find, which is None; an entry that the ledger names
// but that cannot be used is Unreadable, with the reason in why.
TEST_F(HistoryTest, AnEntryChangedOrRemovedSinceIsNotBelieved) {
    History history = Make();
    EXPECT_EQ(history.FindBase(kTill).state, HistoryBase::State::None);
    const LedgerLine line =
        Enter(history, kTill, HistoryKind::Read, EntryFact::Holds, Named(3, "A"), Range(1, 3000));
    const fs::path path = dir_ / "history" / line.entry;
    // The entry is replaced by a complete article file that differs in one name. It reads without
    // error, so only a comparison with what the ledger recorded can tell.
    ASSERT_EQ(ExportArticleFile(path.string(), Named(3, "B")).end, FileEnd::Complete);
    HistoryBase base = history.FindBase(kTill);
    EXPECT_EQ(base.state, HistoryBase::State::Unreadable);
    EXPECT_EQ(base.why, "changed since it was written");
    fs::remove(path);
    base = history.FindBase(kTill);
    EXPECT_EQ(base.state, HistoryBase::State::Unreadable);
    // For a file that is gone, the reason is the system's own text for ENOENT.
    EXPECT_EQ(base.why, "No such file or directory");
}

// There is no ledger here, only file names. The answer is the newest name of the same port and
// station: the file of 3 December is newer but belongs to ttyUSB1.
TEST_F(HistoryTest, FilesOfAnOlderVersionAreNamedButNeverABase) {
    History history = Make();
    fs::create_directories(dir_ / "history");
    std::ofstream(dir_ / "history" / "20261201-090000-ttyUSB0-station01-write.txt") << "x";
    std::ofstream(dir_ / "history" / "20261202-090000-ttyUSB0-station01-read.txt") << "x";
    std::ofstream(dir_ / "history" / "20261203-090000-ttyUSB1-station01-read.txt") << "x";
    const HistoryBase base = history.FindBase(kTill);
    EXPECT_EQ(base.state, HistoryBase::State::OlderOnly);
    EXPECT_EQ(base.entry.entry, "20261202-090000-ttyUSB0-station01-read.txt");
}

TEST_F(HistoryTest, AWriteTheLedgerCouldNotTakeDistrustsWhatCameBefore) {
    History history = Make();
    Enter(history, kTill, HistoryKind::Read, EntryFact::Holds, ArticleTable{}, Range(1, 3000));
    // The folder is away (a file stands in its place) while a write begins.
    fs::rename(dir_ / "history", dir_ / "away");
    std::ofstream(dir_ / "history") << "not a folder";
    std::string error;
    // Called directly, because the fixture's Enter counts a refused entry as a test failure.
    EXPECT_FALSE(history
                     .Enter(kTill, HistoryKind::Write, EntryFact::Changing, true, ArticleTable{},
                            {5}, &error)
                     .has_value());
    EXPECT_NE(error, "");
    // The file has to go first: a folder cannot be renamed onto a plain file.
    fs::remove(dir_ / "history");
    fs::rename(dir_ / "away", dir_ / "history");
    // The earlier read is still there and intact, but a write may have changed the register since,
    // so it must not serve as a base. The mark is kept for each register: the other station, which
    // never had an entry, still gives None.
    EXPECT_EQ(history.FindBase(kTill).state, HistoryBase::State::Missed);
    EXPECT_EQ(history.FindBase(kOtherStation).state, HistoryBase::State::None);
    // A table entered since is believed again.
    const LedgerLine read =
        Enter(history, kTill, HistoryKind::Read, EntryFact::Holds, ArticleTable{}, Range(1, 3000));
    const HistoryBase base = history.FindBase(kTill);
    EXPECT_EQ(base.state, HistoryBase::State::Found);
    EXPECT_EQ(base.entry.entry, read.entry);
}

// With room for three, the other station's table is the oldest entry and would go first by age
// alone. It stays because it is the only table of its register, so the till's first two entries go
// instead.
TEST_F(HistoryTest, RotationKeepsItsOwnNewestAndEachRegistersTable) {
    History history = Make(3);
    fs::create_directories(dir_ / "history");
    // Files named like entries of a clock that once ran ahead, which the ledger does
    // not name: never deleted, and never the reason to delete a new entry.
    std::ofstream(dir_ / "history" / "20991231-235959-ttyUSB0-station01-read.txt") << "x";
    const LedgerLine otherTable = Enter(history, kOtherStation, HistoryKind::Read, EntryFact::Holds,
                                        ArticleTable{}, Range(1, 3000));
    std::vector<LedgerLine> lines;
    for (int i = 0; i < 4; ++i) {
        // Even turns enter a write that began and odd turns a table that was read, so lines[1] and
        // lines[3] are tables of the till. Once lines[3] exists, lines[1] is no longer needed as
        // its base.
        lines.push_back(Enter(history, kTill, i % 2 == 0 ? HistoryKind::Write : HistoryKind::Read,
                              i % 2 == 0 ? EntryFact::Changing : EntryFact::Holds,
                              Named(1, std::to_string(i)), Range(1, 3000)));
    }
    // The file of 2099 takes none of the three places: besides it and the ledger itself, three
    // entries are left.
    std::vector<std::string> expected{"20991231-235959-ttyUSB0-station01-read.txt", "ledger",
                                      otherTable.entry, lines[2].entry, lines[3].entry};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    // The ledger names only what is left, and what is left is still found.
    for (const LedgerLine &line : history.Ledger()) {
        EXPECT_NE(std::find(expected.begin(), expected.end(), line.entry), expected.end())
            << line.entry;
    }
    EXPECT_EQ(history.FindBase(kOtherStation).entry.entry, otherTable.entry);
    EXPECT_EQ(history.FindBase(kTill).entry.entry, lines[3].entry);
}

// Names carry the time only to the second, so two quick entries would otherwise share a file and
// the second would overwrite the first. The two tables differ in one name, which shows that the
// later one is the base.
TEST_F(HistoryTest, TwoEntriesInOneSecondGetNamesOfTheirOwn) {
    History history = Make();
    const LedgerLine a =
        Enter(history, kTill, HistoryKind::Read, EntryFact::Holds, Named(1, "A"), Range(1, 3000));
    const LedgerLine b =
        Enter(history, kTill, HistoryKind::Read, EntryFact::Holds, Named(1, "B"), Range(1, 3000));
    EXPECT_NE(a.entry, b.entry);
    EXPECT_EQ(history.FindBase(kTill).table.Cell(Column::Name, 1), "B");
}

}  // namespace
}  // namespace vedla
