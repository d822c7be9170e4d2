// A file that a save replaces is kept in the history: named after it, rotated with the
// rest, never taken as what a register holds, and not kept twice.
#include "operations/ReplacedFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "operations/History.h"
#include "table/ArticleFile.h"
#include "table/ArticleTable.h"

namespace vedla {
namespace {

namespace fs = std::filesystem;

// Each test works on real files in a scratch folder. A file is put in place, a ReplacedFile is set
// over its path, ExportArticleFile writes a new table there, and SaveEnded says whether the save
// went through; only then are Entry, JournalText and Problem asked. What was kept is judged from
// outside, by the names and bytes in the history folder, by the ledger, and by what FindBase gives
// for a register.
const RegisterId kTill{"/dev/ttyUSB0", 1, "/dev/ttyUSB0"};

std::string Bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The stream is a temporary that closes at the end of the statement, so the bytes are on disk
// before the caller goes on. Opening it also empties a file that is already there.
void Put(const fs::path &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

ArticleTable Named(int row, const std::string &name) {
    ArticleTable table;
    table.SetCell(Column::Name, row, name);
    return table;
}

class ReplacedFileTest : public ::testing::Test {
  public:
    fs::path File(const std::string &name) const { return dir_ / "files" / name; }

  protected:
    // The process number and the test's name keep tests that run side by side out of each other's
    // folder. Only files/ is made here; the history folder is left out, so a test can see whether
    // a save made one.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("replaced-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "files");
    }
    void TearDown() override { fs::remove_all(dir_); }

    History Make(std::size_t keep = kHistoryKeep) const {
        return History((dir_ / "history").string(), (dir_ / "missed").string(), keep);
    }
    // Saves `table` over `path` as the window and vedlactl do; the journal's words.
    std::string Save(const History &history, const fs::path &path, const ArticleTable &table,
                     std::string *entry = nullptr) const {
        // This has to come before the export, while the old bytes are still at the path. It also
        // has to outlive the export, since SaveEnded is what settles whether anything was
        // replaced.
        ReplacedFile replaced(history, path.string());
        const FileResult result = ExportArticleFile(path.string(), table);
        EXPECT_EQ(result.end, FileEnd::Complete);
        replaced.SaveEnded(result.end == FileEnd::Complete);
        EXPECT_EQ(replaced.Problem(), "");
        if (entry != nullptr) {
            *entry = replaced.Entry();
        }
        return replaced.JournalText();
    }
    // Every file in the history folder, the ledger and held files included.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code a missing history folder gives an empty list instead of an
        // exception, which the cases that keep nothing count on.
        for (const auto &entry : fs::directory_iterator(dir_ / "history", ec)) {
            names.push_back(entry.path().filename().string());
        }
        // A directory is listed in no set order, so the names are sorted to be compared with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

TEST_F(ReplacedFileTest, ASaveOverAFileKeepsItNamedAfterItAndTheLedgerSaysOnlyThat) {
    const History history = Make();
    const std::string old = "1;MILK;2.50;;1;1;1;1;;0;0;\r\n";
    Put(File("prices.csv"), old);
    std::string entry;
    const std::string journal = Save(history, File("prices.csv"), Named(1, "NEW"), &entry);
    // regex_match takes the whole name, so a number added to tell two entries apart would fail
    // here.
    EXPECT_TRUE(std::regex_match(entry, std::regex("[0-9]{8}-[0-9]{6}-replaced-prices\\.csv")))
        << entry;
    EXPECT_EQ(journal, "; the file it replaced is kept in the history as " + entry);
    EXPECT_EQ(Bytes(dir_ / "history" / entry), old);
    EXPECT_NE(Bytes(File("prices.csv")), old);
    // The entry begins with a digit and so sorts before "ledger", which is the order Files gives.
    EXPECT_EQ(Files(), (std::vector<std::string>{entry, "ledger"}));
    const std::vector<LedgerLine> ledger = history.Ledger();
    ASSERT_EQ(ledger.size(), 1u);
    EXPECT_EQ(ledger[0].entry, entry);
    EXPECT_EQ(ledger[0].fact, EntryFact::Kept);
    EXPECT_EQ(ledger[0].kind, HistoryKind::Replaced);
    EXPECT_EQ(ledger[0].digest, EntryDigest(old));
    EXPECT_TRUE(ledger[0].records.empty());
}

TEST_F(ReplacedFileTest, AKeptFileIsNeverWhatARegisterHolds) {
    const History history = Make();
    // A whole article table, as a read of the register would have saved it.
    ASSERT_EQ(ExportArticleFile(File("shop.txt").string(), Named(1, "OLD")).end, FileEnd::Complete);
    Save(history, File("shop.txt"), Named(1, "NEW"));
    EXPECT_EQ(history.FindBase(kTill).state, HistoryBase::State::None);
    EXPECT_EQ(history.FindBase(RegisterId{}).state, HistoryBase::State::None);
    // Nor is it taken for an entry of an older version named after a port.
    EXPECT_EQ(history.FindBase(RegisterId{"replaced", 1, "replaced"}).state,
              HistoryBase::State::None);
}

TEST_F(ReplacedFileTest, WhatASaveLeavesInTheHistory) {
    struct Case {
        const char *name;
        // Makes the file the save goes to; returns its path.
        std::function<fs::path(ReplacedFileTest &, History &)> prepare;
        bool saved;
        // Zero means that not even a ledger was written; a single kept file makes two.
        std::size_t entries;  // files in the history folder, the ledger included
        const char *journal;  // how the journal's words begin
    } cases[] = {
        {"no file there: nothing to keep",
         [](ReplacedFileTest &t, History &) { return t.File("new.txt"); }, true, 0, ""},
        {"a save that failed replaced nothing",
         [](ReplacedFileTest &t, History &) {
             Put(t.File("prices.txt"), "old");
             return t.File("prices.txt");
         },
         false, 0, ""},
        {"bytes an entry holds already are not kept twice",
         [](ReplacedFileTest &t, History &history) {
             // The same table goes into the history and then to the file, so the save replaces
             // bytes an entry already has. That entry and the ledger make two files; a second copy
             // would make three. The journal then says "is in" and not "is kept in".
             std::string error;
             EXPECT_TRUE(history
                             .Enter(kTill, HistoryKind::Read, EntryFact::Holds, false,
                                    Named(1, "READ"), {}, &error)
                             .has_value());
             EXPECT_EQ(ExportArticleFile(t.File("read.txt").string(), Named(1, "READ")).end,
                       FileEnd::Complete);
             return t.File("read.txt");
         },
         true, 2, "; the file it replaced is in the history as "},
        {"a symbolic link keeps the bytes of the file it names",
         [](ReplacedFileTest &t, History &) {
             Put(t.File("real.txt"), "old");
             fs::create_symlink(t.File("real.txt"), t.File("link.txt"));
             return t.File("link.txt");
         },
         true, 2, "; the file it replaced is kept in the history as "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "history");
        fs::remove_all(dir_ / "files");
        fs::create_directories(dir_ / "files");
        History history = Make();
        const fs::path path = c.prepare(*this, history);
        // Taken after prepare, so entries that prepare made itself are not put down to the save.
        const std::vector<std::string> before = Files();
        std::string journal;
        {
            // The block ends the ReplacedFile before the folder is looked at, so the checks below
            // see what is left once it is gone.
            ReplacedFile replaced(history, path.string());
            if (c.saved) {
                ASSERT_EQ(ExportArticleFile(path.string(), Named(2, "NEW")).end, FileEnd::Complete);
            }
            replaced.SaveEnded(c.saved);
            journal = replaced.JournalText();
            EXPECT_EQ(replaced.Problem(), "");
        }
        // Only the beginning is compared, because the entry's name that follows carries the time
        // of the save.
        EXPECT_EQ(journal.substr(0, std::string(c.journal).size()), c.journal) << journal;
        EXPECT_EQ(Files().size(), c.entries) << ::testing::PrintToString(Files());
        for (const std::string &name : Files()) {
            // rfind with position 0 can match only at the start, so this asks whether the name
            // begins with ".held-".
            EXPECT_NE(name.rfind(".held-", 0), 0u) << name;  // no held file is left behind
        }
        if (std::string(c.journal).empty()) {
            EXPECT_EQ(Files(), before);
        }
    }
}

TEST_F(ReplacedFileTest, TheSymbolicLinksTargetKeepsItsNewBytesAndTheHistoryTheOld) {
    const History history = Make();
    Put(File("real.txt"), "old");
    fs::create_symlink(File("real.txt"), File("link.txt"));
    std::string entry;
    Save(history, File("link.txt"), Named(1, "NEW"), &entry);
    // The entry takes the name of the link the save was given, while its bytes come from the file
    // the link points to.
    EXPECT_TRUE(entry.ends_with("-replaced-link.txt")) << entry;
    EXPECT_EQ(Bytes(dir_ / "history" / entry), "old");
    // The save writes through the link and does not put a plain file in its place.
    EXPECT_TRUE(fs::is_symlink(File("link.txt")));
    EXPECT_NE(Bytes(File("real.txt")), "old");
}

TEST_F(ReplacedFileTest, KeptFilesRotateWithTheRestButNeverARegistersTable) {
    History history = Make(2);
    std::string error;
    const std::optional<LedgerLine> read = history.Enter(kTill, HistoryKind::Read, EntryFact::Holds,
                                                         false, Named(1, "READ"), {}, &error);
    ASSERT_TRUE(read.has_value()) << error;
    std::vector<std::string> kept;
    for (int i = 0; i < 3; ++i) {
        // Different bytes each time, or a later save would find its old file in the history
        // already and keep nothing new.
        Put(File("prices.txt"), "old " + std::to_string(i));
        std::string entry;
        Save(history, File("prices.txt"), Named(1, "NEW"), &entry);
        kept.push_back(entry);
    }
    // With room for two, the read and three kept files come down to the read and "old 2". The read
    // is the oldest of the four and still stays, as the base for its register.
    std::vector<std::string> expected{read->entry, kept.back(), "ledger"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Files(), expected);
    ASSERT_EQ(history.Ledger().size(), 2u);  // the ledger names only what is left
    EXPECT_EQ(history.FindBase(kTill).entry.entry, read->entry);
}

TEST_F(ReplacedFileTest, TwoFilesOfOneNameInOneSecondGetNamesOfTheirOwn) {
    const History history = Make();
    std::vector<std::string> entries;
    for (int i = 0; i < 2; ++i) {
        Put(File("prices.csv"), "old " + std::to_string(i));
        std::string entry;
        Save(history, File("prices.csv"), Named(1, "NEW"), &entry);
        entries.push_back(entry);
    }
    ASSERT_NE(entries[0], entries[1]);
    // The first 15 characters are the date, a dash and the time. If the clock moved on between the
    // saves, the times alone tell the names apart and no number is expected.
    if (entries[0].substr(0, 15) == entries[1].substr(0, 15)) {  // the same second
        // The number goes before the four characters of ".csv": "-replaced-prices.csv" becomes
        // "-replaced-prices-2.csv".
        EXPECT_EQ(entries[1], entries[0].substr(0, entries[0].size() - 4) + "-2.csv");
    }
    EXPECT_EQ(Bytes(dir_ / "history" / entries[0]), "old 0");
    EXPECT_EQ(Bytes(dir_ / "history" / entries[1]), "old 1");
}

TEST_F(ReplacedFileTest, ANameIsMadeFitForAFileName) {
    std::tm when{};
    // tm counts years from 1900 and months from 0, so 126 and 11 give December 2026. The seconds
    // stay 0 from the braces.
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 17;
    when.tm_hour = 10;
    when.tm_min = 15;
    EXPECT_EQ(HistoryReplacedName(when, "prices.txt"), "20261217-101500-replaced-prices.txt");
    EXPECT_EQ(HistoryReplacedName(when, "a\tb\nc.txt"), "20261217-101500-replaced-a_b_c.txt");
    const std::string longName = HistoryReplacedName(when, std::string(300, 'x') + ".csv");
    // The time and "-replaced-" take 25 characters, which leaves 226: the 300 x are cut to 222 and
    // ".csv" is kept whole.
    EXPECT_EQ(longName.size(), 251u);
    EXPECT_TRUE(longName.ends_with("xx.csv")) << longName;
}

TEST_F(ReplacedFileTest, AFileHeldByASaveThatNeverEndedIsRemovedByTheNext) {
    const History history = Make();
    // No save has run yet, so the folder has to be made for the left-over file to be put in it.
    fs::create_directories(dir_ / "history");
    // A process number that no process has now.
    pid_t gone = 4000000;
    // Signal 0 is not delivered; kill only checks the process. A failure other than ESRCH, such as
    // EPERM, still means that the process exists, so the search goes on downwards. errno is read
    // only when kill has failed.
    while (::kill(gone, 0) == 0 || errno != ESRCH) {
        --gone;
    }
    Put(dir_ / "history" / (".held-" + std::to_string(gone) + "-1"), "left behind");
    Put(File("prices.txt"), "old");
    std::string entry;
    Save(history, File("prices.txt"), Named(1, "NEW"), &entry);
    // The save removed the left-over file and did not turn it into an entry: only its own entry
    // and the ledger are there.
    EXPECT_EQ(Files(), (std::vector<std::string>{entry, "ledger"}));
}

}  // namespace
}  // namespace vedla
