// write --merge: a price list merged into what the register holds, only the records it
// changes on the line. The remembered table is checked before it is trusted; a missing
// or stale one is never merged into: the register's whole table is read first. Every
// run is the program itself against the simulated register (--pause 0).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operations/RegisterMemory.h"
#include "sim/Simulator.h"
#include "table/ArticleTable.h"
#include "tests/cli/CliProcess.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

// Judges a merge by what went over the line and by what the register holds afterwards. The fixture
// fills two simulated stations, starts the simulator, logs its requests and gives every run of a
// test the same keep directory, so a table read by one run is known to the next. A test usually
// notes how many 'R' and 'W' requests were logged, runs the command, and compares only the later
// ones with the heads built here from record numbers. The records are then looked up in the
// simulator itself, so a wrong base table shows as a wrong name or price.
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

// A price list of twelve articles, codes 1001..1012, at `price`, as CSV.
std::string TwelvePrices(const char *price) {
    // The header is row 1, so code 1001 stands in row 2 and code 1012 in row 13; the JSON checks
    // on "row" count this way.
    std::string text = "Код;Цена\r\n";
    for (int code = 1001; code <= 1012; ++code) {
        text += std::to_string(code) + ";" + price + "\r\n";
    }
    return text;
}

// Codes equal record numbers at both stations, so a list of codes 1001..1012 must touch exactly
// records 1001..1012. The stations differ in name and price, which shows whose table a list was
// merged into.
class VedlactlWriteMergeTest : public ::testing::Test {
  protected:
    // Static because it is called to construct sim_, before the other members exist.
    static SimOptions TwoStations() {
        SimOptions options;
        options.alsoStations = {2};
        return options;
    }
    VedlactlWriteMergeTest() : sim_(TwoStations()) {}

    void SetUp() override {
        Articles(1, "ARTICLE", "1.00");
        Articles(2, "OTHER", "4.00");
        std::string error;
        ASSERT_TRUE(sim_.Start(&error)) << error;
        log_.Attach(sim_);
        // Each run of a test is given this directory, which is how one run's read becomes the
        // remembered table of the next. Tests that expect no remembered table rely on nothing
        // having been read into it yet.
        keep_.keepIn = dir_.Path("keep");
        list_ = dir_.Path("prices.csv");
        // 2.50 differs from the price at either station, so by default all twelve articles change.
        WriteFile(list_, TwelvePrices("2.50"));
    }

    // Records 1..1500 of `station` hold articles coded by their record, named `name` N.
    void Articles(int32_t station, const std::string &name, const std::string &price) {
        for (int32_t record = 1; record <= 1500; ++record) {
            // Two fields are left empty on purpose. A record the program has written comes back
            // with 0.000 and 0 there, so "1.00;;1;1;1;1;;0;0;" marks a record never written and
            // "2.50;0.000;1;1;1;1;0;0;0;" one that was.
            sim_.SetStationRecord(station, record,
                                  std::to_string(record) + ";" + name + " " +
                                      std::to_string(record) + ";" + price + ";;1;1;1;1;;0;0;");
        }
    }

    // A tills file of the tills named: "front" is station 1, "back" station 2.
    std::string Tills(const std::vector<std::string> &names) {
        std::string text;
        for (const std::string &name : names) {
            // The tills share one port and differ only in station number; any name but "front"
            // gets station 2.
            text +=
                name + " " + sim_.SlavePath() + " 38400 " + (name == "front" ? "1" : "2") + "\n";
        }
        const std::string path = dir_.Path("tills.txt");
        WriteFile(path, text);
        return path;
    }
    // For runs that must not stop at a question: --yes is always given. Tests about the
    // confirmation call RunCli directly instead.
    CliResult Run(std::vector<std::string> args,
                  const std::vector<std::string> &tills = {"front"}) {
        // Put in front, so the global options come before the command and its own arguments.
        args.insert(args.begin(), {"--tills", Tills(tills), "--pause", "0", "--yes"});
        return RunCli(args, keep_);
    }
    // Reads station 1 whole: the history then knows its table.
    void ReadWhole() {
        const CliResult read = Run({"read", "-o", dir_.Path("tables")});
        ASSERT_EQ(read.status, 0) << read.err;
    }
    // The requests of one kind logged after a count was taken. `before` must be an earlier size of
    // the same kind's list; a count of 'R' used with 'W' would cut at the wrong place or run past
    // the end.
    std::vector<std::string> Since(char kind, std::size_t before) const {
        const std::vector<std::string> all = log_.Heads(kind);
        return {all.begin() + static_cast<std::ptrdiff_t>(before), all.end()};
    }

    Simulator sim_;
    RequestLog log_;
    TempDir dir_;
    CliStart keep_;
    std::string list_;
};

TEST_F(VedlactlWriteMergeTest, ATrustedTableGetsOnlyTheChangedRecordsAfterTheCheck) {
    ReadWhole();
    // One article of the list already has its price: eleven records change.
    sim_.SetRecord(1005, "1005;ARTICLE 1005;2.50;0.000;1;1;1;1;0;0;0;");
    // The simulator was changed behind the program's back. This read brings the remembered record
    // 1005 up to date; without it the history would still have 1.00 there and disagree with the
    // register.
    const CliResult fixed = Run({"read", "--records", "1005", "-o", dir_.Path("fixed")});
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    // Counted after both reads, so that only the merge's own requests are compared below.
    const std::size_t reads = log_.Heads('R').size();
    const std::size_t writes = log_.Heads('W').size();
    const CliResult result = Run({"--json", "write", "--merge", list_, "--verify"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<int32_t> changed = Range(1001, 1012);
    // Index 4 of 1001..1012 is 1005, the article that already has its price.
    changed.erase(changed.begin() + 4);
    EXPECT_EQ(Since('W', writes), Heads('W', changed)) << result.err;
    // The check (the eleven and a sample of the rest), then the read back of the eleven.
    const std::size_t read = Since('R', reads).size();
    // Eleven checked and eleven read back make 22. More than that proves that records outside the
    // change were sampled too; the upper bound proves that the sample stayed within its limit.
    EXPECT_GT(read, 11u + 11u);
    EXPECT_LE(read, 11u + kCheckSample + 11u);
    EXPECT_TRUE(Contains(result.err, "front: base: ")) << result.err;
    EXPECT_TRUE(Contains(result.err,
                         "front: record 1001, code 1001 \"ARTICLE 1001\": price "
                         "\"1.00\" -> \"2.50\""))
        << result.err;
    EXPECT_TRUE(Contains(result.out, "\"stale\":false")) << result.out;
    EXPECT_TRUE(Contains(result.out,
                         "\"merge\":{\"changes\":[{\"record\":1001,\"row\":2,\"code\":\"1001\","))
        << result.out;
    // The one unchanged article is 1005.
    EXPECT_TRUE(Contains(result.out, "\"unchanged\":1}")) << result.out;
    EXPECT_EQ(sim_.Record(1001), "1001;ARTICLE 1001;2.50;0.000;1;1;1;1;0;0;0;");
    EXPECT_EQ(sim_.Record(1000), "1000;ARTICLE 1000;1.00;;1;1;1;1;;0;0;");  // as it was
}

TEST_F(VedlactlWriteMergeTest, AStaleTableIsNotMergedIntoTheWholeTableIsReadFirst) {
    ReadWhole();
    // Another register on the port since: other names and prices.
    Articles(1, "SHOP TWO", "3.00");
    const std::size_t reads = log_.Heads('R').size();
    const std::size_t writes = log_.Heads('W').size();
    const CliResult result = Run({"--json", "write", "--merge", list_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "the register does not hold the history's ")) << result.err;
    EXPECT_TRUE(Contains(result.out, "\"stale\":true")) << result.out;
    // After the check, the whole table.
    const std::vector<std::string> read = Since('R', reads);
    // Must stop the test here: the next step goes back kRecordCount entries from the end. Only the
    // tail is compared, because the number of check reads before it is not fixed.
    ASSERT_GE(read.size(), static_cast<std::size_t>(kRecordCount));
    EXPECT_EQ(std::vector<std::string>(read.end() - kRecordCount, read.end()),
              Heads('R', Range(1, kRecordCount)));
    // Only the twelve prices go in, into what the register holds.
    EXPECT_EQ(Since('W', writes), Heads('W', Range(1001, 1012)));
    // The new name with the list's price: merging into the remembered table would have put
    // "ARTICLE 1001" back.
    EXPECT_EQ(sim_.Record(1001), "1001;SHOP TWO 1001;2.50;0.000;1;1;1;1;0;0;0;");
    EXPECT_EQ(sim_.Record(7), "7;SHOP TWO 7;3.00;;1;1;1;1;;0;0;");
}

TEST_F(VedlactlWriteMergeTest, WithoutARememberedTableTheWholeTableIsReadFirst) {
    const CliResult result = Run({"write", "--merge", list_});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err,
                         "front: no table of this register in the history; the whole "
                         "table is read first and the list merged into it"))
        << result.err;
    // No run came before, so the whole log is compared: with nothing remembered there is no check,
    // just one read of each record in order.
    EXPECT_EQ(log_.Heads('R'), Heads('R', Range(1, kRecordCount)));
    EXPECT_EQ(log_.Heads('W'), Heads('W', Range(1001, 1012)));
    EXPECT_TRUE(Contains(result.out, "front: station 1 on " + sim_.SlavePath() +
                                         ": 12 of 12 records written; merged: 12 articles "
                                         "change, 0 codes not in the table"))
        << result.out;

    // The read is remembered: the next list goes by it.
    WriteFile(list_, TwelvePrices("2.75"));
    const std::size_t reads = log_.Heads('R').size();
    const CliResult next = Run({"write", "--merge", list_});
    EXPECT_EQ(next.status, 0) << next.err;
    // All twelve go from 2.50 to 2.75, so all twelve are checked, plus a sample. Without --verify
    // nothing is read back, hence 12 once and not twice.
    EXPECT_GT(Since('R', reads).size(), 12u);
    EXPECT_LE(Since('R', reads).size(), 12u + kCheckSample);
    EXPECT_EQ(sim_.Record(1012), "1012;ARTICLE 1012;2.75;0.000;1;1;1;1;0;0;0;");
}

TEST_F(VedlactlWriteMergeTest, ABackupThatFindsTheTableStaleIsWhatTheListGoesInto) {
    ReadWhole();
    Articles(1, "SHOP TWO", "3.00");
    const std::size_t reads = log_.Heads('R').size();
    const std::size_t writes = log_.Heads('W').size();
    const CliResult result = Run({"write", "--merge", list_, "--backup", dir_.Path("backups")});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err,
                         "the list is merged into the register's table as the "
                         "backup just read it"))
        << result.err;
    // One whole read, the backup's, and the twelve prices.
    EXPECT_EQ(Since('R', reads), Heads('R', Range(1, kRecordCount)));
    EXPECT_EQ(Since('W', writes), Heads('W', Range(1001, 1012)));
    EXPECT_EQ(sim_.Record(1001), "1001;SHOP TWO 1001;2.50;0.000;1;1;1;1;0;0;0;");
    // The old price 3.00 shows that the backup was taken before the write. The leading line break
    // ties the match to the start of a line, so a longer code ending in 1001 cannot match.
    EXPECT_NE(ReadFile(dir_.Path("backups/front.txt")).find("\r\n1001;SHOP TWO 1001;3.00;"),
              std::string::npos);
}

TEST_F(VedlactlWriteMergeTest, WithoutATableToTrustNoTerminalAndNoYesNothingIsRead) {
    const CliResult result =
        RunCli({"--port", sim_.SlavePath(), "--pause", "0", "write", "--merge", list_}, keep_);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, "give --yes to write without a question")) << result.err;
    // Not one request of any kind: the refusal comes before the long read, not after it.
    EXPECT_TRUE(log_.All().empty());
}

TEST_F(VedlactlWriteMergeTest, OnATerminalTheQuestionComesAfterTheReadWithWhatTheListChanges) {
    Terminal terminal;
    // Typed before the program starts; the answer waits in the terminal until the question is
    // asked.
    terminal.Type("n\n");
    // A copy, so that keep_ stays without the terminal.
    CliStart how = keep_;
    how.stdinFd = terminal.Slave();
    const CliResult result =
        RunCli({"--port", sim_.SlavePath(), "--pause", "0", "write", "--merge", list_}, how);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, "Write 12 records to station 1 on ")) << result.err;
    EXPECT_TRUE(Contains(result.err, "not confirmed; nothing done")) << result.err;
    // The question names 12 records, a number known only once the table is read and merged. So a
    // "no" still costs the whole read, but no write.
    EXPECT_EQ(log_.Heads('R'), Heads('R', Range(1, kRecordCount)));
    EXPECT_TRUE(log_.Heads('W').empty());
}

TEST_F(VedlactlWriteMergeTest, EachTillGetsTheListMergedIntoItsOwnTable) {
    ReadWhole();  // the front till is remembered, the back one is not
    const std::size_t writes = log_.Heads('W').size();
    const CliResult result =
        Run({"--json", "write", "--merge", list_, "--verify"}, {"front", "back"});
    EXPECT_EQ(result.status, 0) << result.err;
    // Twelve records for each of the two tills.
    EXPECT_EQ(Since('W', writes).size(), 24u);
    for (int32_t record = 1001; record <= 1012; ++record) {
        const std::string code = std::to_string(record);
        EXPECT_EQ(sim_.StationRecord(1, record),
                  code + ";ARTICLE " + code + ";2.50;0.000;1;1;1;1;0;0;0;");
        EXPECT_EQ(sim_.StationRecord(2, record),
                  code + ";OTHER " + code + ";2.50;0.000;1;1;1;1;0;0;0;");
    }
    // Each till's object names its own base and merge.
    EXPECT_TRUE(Contains(result.out, "{\"till\":\"front\"")) << result.out;
    EXPECT_TRUE(Contains(result.out, "{\"till\":\"back\"")) << result.out;
    // A null base belongs to the back till, which had no remembered table to start from.
    EXPECT_TRUE(
        Contains(result.out,
                 "\"base\":null,\"held_otherwise\":[],\"merge\":{\"changes\":[{\"record\":1001,"))
        << result.out;
    EXPECT_TRUE(Contains(result.out, "\"before\":\"4.00\",\"after\":\"2.50\"")) << result.out;
    EXPECT_TRUE(Contains(result.out, "\"before\":\"1.00\",\"after\":\"2.50\"")) << result.out;
    EXPECT_TRUE(Contains(result.err, "back: no table of this register in the history"))
        << result.err;
}

TEST_F(VedlactlWriteMergeTest, ARefusedListStopsEveryTillBeforeTheLine) {
    // Code 1001 appears twice with different prices, so the list is refused as a whole, before
    // either till is asked for anything.
    WriteFile(list_, "Код;Цена\r\n1001;2.50\r\n1001;2.60\r\n");
    const CliResult result = Run({"--json", "write", "--merge", list_}, {"front", "back"});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, list_ + ": ")) << result.err;
    EXPECT_TRUE(Contains(result.out, "\"exit\":2")) << result.out;
    EXPECT_TRUE(log_.Heads('R').empty());
    EXPECT_TRUE(log_.Heads('W').empty());
}

TEST_F(VedlactlWriteMergeTest, ReadToAnXlsxFileReadsBackAsTheRegistersTable) {
    const std::string xlsx = dir_.Path("table.xlsx");
    const CliResult read =
        RunCli({"--port", sim_.SlavePath(), "--pause", "0", "read", "-o", xlsx}, keep_);
    ASSERT_EQ(read.status, 0) << read.err;
    // An xlsx file is a ZIP archive, and these four bytes open one; text under an .xlsx name would
    // fail here.
    EXPECT_EQ(ReadFile(xlsx).substr(0, 4), std::string("PK\x03\x04", 4));
    // The file is the register's table: verify finds every record as the file has it.
    const CliResult verify =
        RunCli({"--port", sim_.SlavePath(), "--pause", "0", "verify", xlsx}, keep_);
    EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    // And as the text file of the same read.
    const std::string text = dir_.Path("table.txt");
    ASSERT_EQ(
        RunCli({"--port", sim_.SlavePath(), "--pause", "0", "read", "-o", text}, keep_).status, 0);
    // Compares the two files alone: no port is given, so the register plays no part.
    const CliResult diff = RunCli({"diff", xlsx, text});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
}

}  // namespace
}  // namespace vedla::test
