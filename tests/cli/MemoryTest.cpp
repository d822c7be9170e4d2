// What a register holds, as vedlactl remembers it between runs: a write of the changed
// rows goes by the register's last table in the history, found by the register (its
// line and station) and by the order things happened, and checked before it is trusted.
// Every run is the program itself against the simulated register (--pause 0).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "sim/Simulator.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/SimTables.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Heads(char kind, const std::vector<int32_t> &records) {
    std::vector<std::string> heads;
    for (int32_t record : records) {
        heads.push_back(std::string(1, kind) + "0;" + std::to_string(record) + ";");
    }
    return heads;
}

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Twelve prices changed: rows 1001..1012.
std::vector<CellChange> TwelvePrices(const char *price) {
    std::vector<CellChange> changes;
    for (int row = 1001; row <= 1012; ++row) {
        changes.push_back({row, 3, price});
    }
    return changes;
}

class VedlactlMemoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Articles("ARTICLE", "1.00");
        std::string error;
        ASSERT_TRUE(sim_.Start(&error)) << error;
        log_.Attach(sim_);
        keep_.keepIn = dir_.Path("keep");
    }

    // Records 1..1500 hold articles named `name` N at `price`: another register on the
    // port when called again with another name.
    void Articles(const std::string &name, const std::string &price) {
        for (int32_t record = 1; record <= 1500; ++record) {
            sim_.SetRecord(record, std::to_string(record) + ";" + name + " " +
                                       std::to_string(record) + ";" + price + ";;1;1;1;1;;0;0;");
        }
    }

    // A tills file of one till on `port`.
    std::string Till(const std::string &port) {
        const std::string path = dir_.Path("till.txt");
        WriteFile(path, "till " + port + " 38400 1\n");
        return path;
    }
    CliResult Run(std::vector<std::string> args, const std::string &port = {}) {
        args.insert(args.begin(), {"--tills", Till(port.empty() ? sim_.SlavePath() : port),
                                   "--pause", "0", "--yes"});
        return RunCli(args, keep_);
    }
    // Reads the register whole: the history then knows its table.
    void ReadWhole() {
        const CliResult read = Run({"read", "-o", dir_.Path("tables")});
        ASSERT_EQ(read.status, 0) << read.err;
    }
    std::string File(const std::string &name, const std::vector<CellChange> &changes = {}) {
        return RegisterTableFile(sim_, dir_.Path(name), changes);
    }
    std::vector<std::string> WritesSince(std::size_t before) const {
        const std::vector<std::string> all = log_.Heads('W');
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }

    Simulator sim_;
    RequestLog log_;
    TempDir dir_;
    CliStart keep_;
};

TEST_F(VedlactlMemoryTest, ARecordReadBackOtherwiseIsWrittenAgainByTheNextRun) {
    ReadWhole();
    const std::string prices = File("prices.txt", TwelvePrices("2.50"));
    // The register keeps record 1005 otherwise than it took it.
    log_.OnRequest([this](const std::string &request) {
        if (request.starts_with("W0;1005;")) {
            log_.OnRequest([this](const std::string &next) {
                if (next.starts_with("R0;1005;")) {
                    sim_.SetRecord(1005, "1005;ARTICLE 1005;9.99;;1;1;1;1;;0;0;");
                }
            });
        }
    });
    const CliResult first = Run({"write", prices, "--only-changed", "--verify"});
    EXPECT_EQ(first.status, 1) << first.err;
    EXPECT_TRUE(Contains(first.out, "12 of 12 records written, 1 differs: 1005")) << first.out;
    log_.OnRequest({});

    const std::size_t before = log_.Heads('W').size();
    const CliResult again = Run({"write", prices, "--only-changed", "--verify"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(WritesSince(before), Heads('W', {1005})) << again.out;
    EXPECT_EQ(sim_.Record(1005), "1005;ARTICLE 1005;2.50;0.000;1;1;1;1;0;0;0;");
}

TEST_F(VedlactlMemoryTest, AWriteOfSomeRecordsTellsTheMemoryOnlyThose) {
    ReadWhole();
    // A file of many changes, of which only record 200 is written.
    std::vector<CellChange> many = TwelvePrices("7.77");
    many.push_back({200, 2, "OTHER"});
    const CliResult some = Run({"write", File("many.txt", many), "--records", "200"});
    ASSERT_EQ(some.status, 0) << some.err;
    // Back to the table read: record 200 alone differs from what the register holds.
    const std::size_t before = log_.Heads('W').size();
    const CliResult back =
        Run({"write", File("read.txt", {{200, 2, "ARTICLE 200"}}), "--only-changed"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(WritesSince(before), Heads('W', {200})) << back.out;
    EXPECT_EQ(sim_.Record(200), "200;ARTICLE 200;1.00;0.000;1;1;1;1;0;0;0;");
}

TEST_F(VedlactlMemoryTest, TheSameDeviceUnderASymlinkIsOneRegister) {
    ReadWhole();
    // Twelve new prices, in a file that has record 200 as it was read.
    const std::string prices = File("prices.txt", TwelvePrices("2.50"));
    const std::string link = dir_.Path("ttyTILL");
    fs::create_symlink(sim_.SlavePath(), link);
    // Record 200 changes through the other name of the device.
    const CliResult other =
        Run({"write", File("other.txt", {{200, 3, "5.55"}}), "--records", "200"}, link);
    ASSERT_EQ(other.status, 0) << other.err;
    // The prices through the first name: record 200 goes back too.
    const std::size_t before = log_.Heads('W').size();
    const CliResult write = Run({"write", prices, "--only-changed"});
    EXPECT_EQ(write.status, 0) << write.err;
    std::vector<int32_t> written{200};
    for (int32_t record = 1001; record <= 1012; ++record) {
        written.push_back(record);
    }
    EXPECT_EQ(WritesSince(before), Heads('W', written)) << write.out;
    EXPECT_EQ(sim_.Record(200), "200;ARTICLE 200;1.00;0.000;1;1;1;1;0;0;0;");
}

TEST_F(VedlactlMemoryTest, AnotherRegisterOnThePortIsFoundByTheCheckAndWrittenWhole) {
    ReadWhole();
    const std::string prices = File("prices.txt", TwelvePrices("2.50"));
    // The adapter goes to another shop: another register, other articles.
    Articles("SHOP TWO", "3.00");
    const std::size_t before = log_.Heads('W').size();
    const CliResult result = Run({"--json", "write", prices, "--only-changed"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "the register does not hold the history's ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "; the whole table is written")) << result.err;
    EXPECT_TRUE(Contains(result.out, "\"stale\":true")) << result.out;
    EXPECT_EQ(WritesSince(before), Heads('W', Range(1, kRecordCount)));
    EXPECT_EQ(sim_.Record(7), "7;ARTICLE 7;1.00;0.000;1;1;1;1;0;0;0;");
    EXPECT_EQ(sim_.Record(1001), "1001;ARTICLE 1001;2.50;0.000;1;1;1;1;0;0;0;");
}

TEST_F(VedlactlMemoryTest, ABackupThatFindsAnotherRegisterIsWhatTheRowsToWriteGoBy) {
    ReadWhole();
    const std::string prices = File("prices.txt", TwelvePrices("2.50"));
    Articles("SHOP TWO", "3.00");
    const std::size_t before = log_.Heads('W').size();
    const CliResult result =
        Run({"write", prices, "--only-changed", "--backup", dir_.Path("backups")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "the rows that differ from the backup just read are written"))
        << result.err;
    EXPECT_EQ(WritesSince(before), Heads('W', Range(1, 1500)));
    EXPECT_EQ(sim_.Record(1001), "1001;ARTICLE 1001;2.50;0.000;1;1;1;1;0;0;0;");
}

TEST_F(VedlactlMemoryTest, AWholeWriteAfterAStaleCheckIsAskedForAgain) {
    ReadWhole();
    const std::string prices = File("prices.txt", TwelvePrices("2.50"));
    Articles("ELSEWHERE", "3.00");
    // Yes to the twelve records; no to the whole table.
    Terminal terminal;
    terminal.Type("y\nn\n");
    CliStart how = keep_;
    how.stdinFd = terminal.Slave();
    const std::size_t before = log_.Heads('W').size();
    const CliResult result = RunCli(
        {"--port", sim_.SlavePath(), "--pause", "0", "write", prices, "--only-changed"}, how);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, "Write 12 records to station 1 on ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "Write all 3000 records to station 1 on ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "not confirmed; nothing done")) << result.err;
    EXPECT_EQ(WritesSince(before).size(), 0u);
}

TEST_F(VedlactlMemoryTest, AClockSetBackDoesNotMakeAnOlderTableTheNewest) {
    // The read at 15:00 by the clock, the write of twelve prices at 05:00: the clock
    // was set back ten hours in between.
    keep_.timeZone = "UTC-5";
    ReadWhole();
    keep_.timeZone = "UTC+5";
    const CliResult raise =
        Run({"write", File("raised.txt", TwelvePrices("2.50")), "--only-changed"});
    ASSERT_EQ(raise.status, 0) << raise.err;
    // The twelve prices go back.
    const std::size_t before = log_.Heads('W').size();
    const CliResult revert =
        Run({"write", File("reverted.txt", TwelvePrices("1.00")), "--only-changed"});
    EXPECT_EQ(revert.status, 0) << revert.err;
    EXPECT_EQ(WritesSince(before).size(), 12u) << revert.out;
    EXPECT_EQ(sim_.Record(1005), "1005;ARTICLE 1005;1.00;0.000;1;1;1;1;0;0;0;");
}

TEST_F(VedlactlMemoryTest, AWriteTheHistoryMissedLeavesNoTableToTrust) {
    ReadWhole();
    // The history folder is away while record 200 is written.
    const fs::path history = keep_.keepIn + "/data/vedlaprg/history";
    fs::rename(history, dir_.Path("away"));
    WriteFile(history.string(), "not a folder");
    const CliResult missed =
        Run({"write", File("other.txt", {{200, 3, "5.55"}}), "--records", "200"});
    EXPECT_EQ(missed.status, 0) << missed.err;
    EXPECT_TRUE(Contains(missed.err, "warning: ")) << missed.err;
    fs::remove(history);
    fs::rename(dir_.Path("away"), history);

    const std::size_t before = log_.Heads('W').size();
    const CliResult prices =
        Run({"write", File("prices.txt", TwelvePrices("2.50")), "--only-changed"});
    EXPECT_EQ(prices.status, 0) << prices.err;
    EXPECT_TRUE(Contains(prices.err, "could not be entered in the history; every row is written"))
        << prices.err;
    EXPECT_EQ(WritesSince(before).size(), static_cast<std::size_t>(kRecordCount));
}

TEST_F(VedlactlMemoryTest, TheBaseIsNamedWithItsAgeInTheOutputTheJournalAndTheJson) {
    ReadWhole();
    const CliResult result =
        Run({"--json", "write", File("prices.txt", TwelvePrices("2.50")), "--only-changed"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "till: base: ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "-read.txt, just now (3000 records known)")) << result.err;
    EXPECT_TRUE(Contains(result.out, "\"age\":\"just now\",\"stale\":false")) << result.out;
    const std::string journal = ReadFile(keep_.keepIn + "/state/vedlaprg/vedlaprg.log");
    EXPECT_TRUE(Contains(journal, "till: base: ")) << journal;
    EXPECT_TRUE(Contains(journal, "till: start check, station 1")) << journal;
}

}  // namespace
}  // namespace vedla::test
