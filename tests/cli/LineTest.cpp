// vedlactl on the line: every command run as a program against the simulated cash
// register on a pseudo-terminal (--port its slave side, --pause 0), its exit status,
// what it printed, the requests the register saw and what it holds afterwards.
// Each run that connects spends about 2 s on the presence check.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exchange/Exchange.h"
#include "operations/History.h"
#include "sim/Simulator.h"
#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "table/RecordList.h"
#include "table/RecordText.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/SimTables.h"
#include "tests/link/LinkTestSupport.h"
#include "tests/support/RequestLog.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

using test::Range;

// Builds the beginnings of requests as the log gives them, to compare with log_.Heads(). For 'R'
// and the records 5 and 6 the result is "R0;5;" and "R0;6;". Order and repeats in `records` are
// kept, so a comparison checks the order of the requests and the number of attempts too.
std::vector<std::string> Heads(char kind, const std::vector<int32_t> &records) {
    std::vector<std::string> heads;
    for (int32_t record : records) {
        heads.push_back(std::string(1, kind) + "0;" + std::to_string(record) + ";");
    }
    return heads;
}

// Line `row` (1..3000) of an article file, without its CR LF.
std::string FileLine(const std::string &bytes, int row) {
    std::size_t start = 0;
    // Each pass steps over one CR LF: for row 3, two passes leave `start` on the first byte of the
    // third line. The bytes must hold at least `row` lines, each with its CR LF.
    for (int i = 1; i < row; ++i) {
        start = bytes.find("\r\n", start) + 2;
    }
    return bytes.substr(start, bytes.find("\r\n", start) - start);
}

// Counts line feeds, so a last line without its break would not be counted; a complete article
// file gives 3000.
int Lines(const std::string &bytes) {
    return static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n'));
}

// Used for stderr texts that also hold parts the test cannot foretell, such as the time a run
// took.
bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Cleared records as a read gives them back.
std::string ClearedAsRead(int record) {
    ArticleTable table;
    // Row 1 is just a place to keep the result; `record` decides which cleared text goes in.
    // Passing it through StoreRecordLine applies the read rules, so that the tests compare with
    // what a read saves and not with the raw text of the register.
    StoreRecordLine(table, 1, "0;0;" + ClearRecordText(record));
    std::string line;
    // Joins the cells as an article line has them, with a ";" after the last one too.
    for (int col = 1; col <= kFieldCount; ++col) {
        line += table.Cell(col, 1) + ";";
    }
    return line;
}

// Each test gets a simulated register of its own, a log of the requests that reach it and a folder
// for files. The tests run vedlactl through RunCli(On(...)) and then look at three sides of the
// run: its result, log_ for what was asked in which order, and sim_ for what the register holds.
class VedlactlLineTest : public ::testing::Test {
  protected:
    // Derived fixtures pass options here for another station number or for faults; they must be
    // known when the simulator is constructed.
    explicit VedlactlLineTest(SimOptions options = {}) : sim_(options) {}
    // The start is in SetUp because an ASSERT cannot be used in a constructor; a failed start ends
    // the test before its body runs. The log is attached here, before any child is started, so it
    // has the first request too.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim_.Start(&error)) << error;
        log_.Attach(sim_);
    }

    // `args` with the simulator's port and no pause between records.
    std::vector<std::string> On(std::vector<std::string> args) const {
        // The options go in front of the command and its arguments. The test of the clear finds
        // the command line in the journal in just this order: "--port", "--pause 0", then "clear".
        args.insert(args.begin(), {"--port", sim_.SlavePath(), "--pause", "0"});
        return args;
    }

    // An article file holding what the register holds now, as a read gives it back,
    // with `changes` applied (row, column, UTF-8 text).
    std::string RegisterFile(const std::string &name, const std::vector<CellChange> &changes = {}) {
        // The content is taken from the simulator at the moment of the call, so a SetRecord counts
        // only if it comes first; tests that want file and register to differ change the register
        // afterwards.
        return RegisterTableFile(sim_, dir_.Path(name), changes);
    }

    Simulator sim_;
    RequestLog log_;
    TempDir dir_;
};

// What the history's ledger under `keep` says, line by line: "holds write.txt 1-3000"
// (the fact, the entry's name after its station, the records).
std::vector<std::string> LedgerFacts(const std::string &keep) {
    // Turns the ledger into short texts that a test can compare whole, without the parts of an
    // entry's name that change from run to run.
    std::vector<std::string> facts;
    for (const LedgerLine &line : History(keep + "/data/vedlaprg/history", "").Ledger()) {
        // The 11 characters are "-station", the two digits of the number and the "-" after them: a
        // name ending in "-station01-write.txt" leaves "write.txt". A station number of another
        // width would shift the cut.
        const std::string name = line.entry.substr(line.entry.find("-station") + 11);
        facts.push_back(std::string(line.fact == EntryFact::Holds      ? "holds "
                                    : line.fact == EntryFact::Changing ? "changing "
                                                                       : "kept ") +
                        name + " " + FormatRecordList(line.records));
    }
    return facts;
}

// The history's entries kept under `keep` (CliStart::keepIn), by name; not its ledger.
std::vector<std::string> HistoryNames(const std::string &keep) {
    std::vector<std::string> names;
    // With an error code the iterator does not throw: a history folder that was never made gives
    // an empty list, and the test then fails on its own check of the names.
    std::error_code ec;
    for (const auto &entry :
         std::filesystem::directory_iterator(keep + "/data/vedlaprg/history", ec)) {
        // The extension is what tells a kept table from the ledger in the same folder.
        if (entry.path().extension() == ".txt") {
            names.push_back(entry.path().filename().string());
        }
    }
    // A directory is listed in no set order; tests that look at names[0] and names[1] need a fixed
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

// Gives the whole journal under `keep`; runs that share a `keep` add to one text, so a later check
// can also meet lines of an earlier run.
std::string JournalText(const std::string &keep) {
    return ReadFile(keep + "/state/vedlaprg/vedlaprg.log");
}

// Besides the answer itself, the test checks both directions of the trace and the last bytes sent,
// since a probe must leave the line free for others.
TEST_F(VedlactlLineTest, ProbeSaysTheStationAnswersAndTracesTheLine) {
    const std::string trace = dir_.Path("line.txt");
    // The trace file has a line already, which shows whether the run appends to it or starts it
    // afresh.
    WriteFile(trace, "kept\n");
    const CliResult result = RunCli(On({"--trace", trace, "probe"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "station 1 answers on " + sim_.SlavePath() + " at 38400\n");
    // The trace is appended to, in the simulator's form: the selection of station 1
    // going out, its status line coming back.
    const std::string lines = ReadFile(trace);
    EXPECT_EQ(lines.rfind("kept\n", 0), 0u);
    // True when one line of the trace has both the direction and the bytes. Searching the whole
    // text for each would also accept bytes that went the other way.
    auto traced = [&lines](const std::string &direction, const std::string &bytes) {
        std::size_t start = 0;
        for (std::size_t end = lines.find('\n'); end != std::string::npos;
             start = end + 1, end = lines.find('\n', start)) {
            const std::string line = lines.substr(start, end - start);
            if (Contains(line, " " + direction + " ") && Contains(line, bytes)) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(traced("->", "FF 11 11 30 31")) << lines;
    EXPECT_TRUE(traced("<-", "0A 30 31 3B 30 3B 0D")) << lines;
    // The port is closed with the line released.
    const Bytes received = sim_.Received();
    // This must hold before the next step counts back from the end: with fewer bytes the iterator
    // would go before the beginning.
    ASSERT_GE(received.size(), Release().size());
    EXPECT_EQ(Bytes(received.end() - static_cast<long>(Release().size()), received.end()),
              Release());
}

// A port that cannot be opened, and the message expected after "vedlactl: ", compared as the whole
// of stderr.
struct OpenCase {
    const char *name;
    std::vector<std::string> args;
    // nullptr leaves the variable alone; it is for the case that names its port COM9.
    const char *comDevice;  // VEDLAPRG_COM9, when set
    const char *message;
};

// Derived from TestWithParam and not from the fixture with the register, as no case gets as far as
// a line.
class VedlactlPortTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(VedlactlPortTest, APortThatCannotBeOpenedGivesStatus3AndTheCause) {
    if (GetParam().comDevice != nullptr) {
        // Set in the test's own environment, which the child inherits.
        setenv("VEDLAPRG_COM9", GetParam().comDevice, 1);
    }
    const CliResult result = RunCli(GetParam().args);
    // Taken back right after the run, so that later tests in this process do not find COM9 mapped;
    // removing a variable that was not set does no harm.
    unsetenv("VEDLAPRG_COM9");
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, std::string("vedlactl: ") + GetParam().message + "\n");
    EXPECT_EQ(result.out, "");
}

// The causes differ in where opening fails: a path that does not exist, a COM name whose device
// does not exist (the message shows both), and a path that opens but is not a serial device.
INSTANTIATE_TEST_SUITE_P(
    Causes, VedlactlPortTest,
    ::testing::Values(OpenCase{"NoSuchDevice",
                               {"--port", "/nonexistent/ttyUSB7", "probe"},
                               nullptr,
                               "cannot open /nonexistent/ttyUSB7: no such device"},
                      OpenCase{"ComPortShowsItsDevice",
                               {"--port", "COM9", "probe"},
                               "/nonexistent/ttyUSB8",
                               "cannot open COM9 (/nonexistent/ttyUSB8): no such device"},
                      OpenCase{"NotASerialDevice",
                               {"--port", "/dev/null", "read"},
                               nullptr,
                               "cannot open /dev/null: not a serial device"}),
    [](const ::testing::TestParamInfo<OpenCase> &test) { return std::string(test.param.name); });

// The test itself plays the other program: it holds the lock on the port while vedlactl runs, and
// expects to be named with its process number. The name in the message is that of the test binary,
// so renaming cli_tests changes the expected text.
TEST_F(VedlactlLineTest, APortHeldByAnotherProgramNamesIt) {
    // O_NOCTTY keeps the pseudo-terminal from becoming the test's controlling terminal. O_CLOEXEC
    // keeps the descriptor out of the child: a flock belongs to the open file, which an inherited
    // descriptor would share.
    const int fd = open(sim_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // LOCK_NB makes a lock that cannot be had fail here at once instead of blocking the test.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const CliResult result = RunCli(On({"probe"}));
    // Closing the one descriptor of the open file gives up the lock.
    close(fd);
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "vedlactl: cannot open " + sim_.SlavePath() +
                              ": in use by cli_tests (pid " + std::to_string(getpid()) + ")\n");
    // Being told that the port is in use is not enough: no byte may have reached a line that
    // another program is using.
    EXPECT_TRUE(sim_.Received().empty());
}

// A register that answers as station 2, so that station 1, the default elsewhere, and station 3
// are silent.
class VedlactlStation2Test : public VedlactlLineTest {
  protected:
    VedlactlStation2Test() : VedlactlLineTest(Station2()) {}
    // Static because it supplies the argument of the base's constructor, when the object does not
    // exist yet; the other fixtures with options do the same.
    static SimOptions Station2() {
        SimOptions options;
        options.station = 2;
        return options;
    }
};

// The line works and something is on it, but not station 3: the status is 3, as for a port that
// cannot be opened.
TEST_F(VedlactlStation2Test, ProbeOfAnotherStationGivesStatus3) {
    const CliResult result = RunCli(On({"-n", "3", "probe"}));
    EXPECT_EQ(result.status, 3);
    EXPECT_TRUE(Contains(result.err,
                         "station 3 does not answer on " + sim_.SlavePath() + " at 38400 bit/s"))
        << result.err;
}

// Station 1 is tried as well and stays silent. It is left out of the list and does not turn the
// status into a failure, since one station did answer.
TEST_F(VedlactlStation2Test, ScanListsOnlyTheStationsThatAnswer) {
    const CliResult result = RunCli(On({"scan", "--speeds", "9600", "--stations", "1-2"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "station 2 answers on " + sim_.SlavePath() + " at 9600\n");
}

TEST_F(VedlactlLineTest, ReadPutsTheWholeRegisterIntoTheFileUnderTheReadRules) {
    // A record in a form that a read changes: the code "0042" comes out as "42", the empty
    // quantity as "0.000" and the "X" in the ninth field as "0".
    sim_.SetRecord(7, ToCp1251("0042;ХЛЕБ;12.50;;1;1;1;1;X;0;0;"));
    const std::string file = dir_.Path("read.txt");
    const CliResult result = RunCli(On({"read", "-o", file}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Contains(result.err, "3000 of 3000 records read in")) << result.err;

    const std::string bytes = ReadFile(file);
    EXPECT_EQ(Lines(bytes), 3000);
    EXPECT_EQ(ToUtf8(FileLine(bytes, 1)), "1;ГРУПА 1;0.00;0.000;1;1;1;1;0;100000;0;");
    EXPECT_EQ(ToUtf8(FileLine(bytes, 7)), "42;ХЛЕБ;12.50;0.000;1;1;1;1;0;0;0;");
    EXPECT_EQ(FileLine(bytes, 3000), "0; ;0.00;0.000;4;1;1;0;0;100000;0;");
    // Each record is asked for once and in order; a repeated or skipped request would make the
    // lists differ.
    EXPECT_EQ(log_.Heads('R'), Heads('R', Range(1, 3000)));
    EXPECT_TRUE(log_.Heads('W').empty());
}

TEST_F(VedlactlLineTest, ReadOfARecordListToStdoutTakesTheOtherRowsFromTheBase) {
    const std::string base = RegisterFile("base.txt", {{5, 2, "OLD FIVE"}, {100, 2, "KEPT"}});
    // The register changes after the base was saved. In rows 5 and 100 the two now differ, and the
    // output shows which one each row came from: 5 is in the list and comes from the register, 100
    // is not and stays "KEPT".
    sim_.SetRecord(5, "5;NEW FIVE;1.00;;1;1;1;1;;0;0;");
    sim_.SetRecord(100, "100;NOT ASKED FOR;1.00;;1;1;1;1;;0;0;");
    const CliResult result = RunCli(On({"-q", "read", "--records", "5-6,3000", "--base", base}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");  // --quiet
    // The output is a complete article file of 3000 lines although just three records were read.
    EXPECT_EQ(Lines(result.out), 3000);
    EXPECT_EQ(FileLine(result.out, 5), "5;NEW FIVE;1.00;0.000;1;1;1;1;0;0;0;");
    EXPECT_EQ(FileLine(result.out, 100), FileLine(ReadFile(base), 100));
    EXPECT_EQ(FileLine(result.out, 1), FileLine(ReadFile(base), 1));
    EXPECT_EQ(log_.Heads('R'), Heads('R', {5, 6, 3000}));
}

// A register that refuses records 3, 5 and 100 at each attempt and answers the others. Tests that
// read a short list choose how many of the three they meet.
class VedlactlRefusingRecordsTest : public VedlactlLineTest {
  protected:
    VedlactlRefusingRecordsTest() : VedlactlLineTest(Refusing()) {}
    static SimOptions Refusing() {
        SimOptions options;
        // The lists of records are indexed by the kind of fault, hence the cast from the enum.
        options.faults.records[static_cast<std::size_t>(SimFault::Nak)] = {3, 5, 100};
        return options;
    }
};

// --partial allows the file to be saved with gaps, but the status is 4 all the same. -q does not
// silence the list of records that were not read.
TEST_F(VedlactlRefusingRecordsTest, ReadSkipsRecordsThatFailTenAttemptsAndSaysSo) {
    const std::string file = dir_.Path("read.txt");
    const CliResult result =
        RunCli(On({"-q", "read", "--records", "1-6", "-o", file, "--partial"}));
    EXPECT_EQ(result.status, 4);
    EXPECT_EQ(result.err, "vedlactl: not read (2): 3,5\n");
    const std::string bytes = ReadFile(file);
    EXPECT_EQ(FileLine(bytes, 2), ClearedAsRead(2));
    // A record that was not read leaves eleven empty fields, which cannot be mistaken for a
    // cleared record: that one has values such as "0.00".
    EXPECT_EQ(FileLine(bytes, 3), ";;;;;;;;;;;");
    EXPECT_EQ(FileLine(bytes, 6), ClearedAsRead(6));
    std::vector<std::string> expected = Heads('R', {1, 2});
    for (int32_t record : {3, 4, 5, 6}) {
        // The attempts for one record follow each other before the next record is asked for: 1, 2,
        // ten times 3, 4, ten times 5, 6, which makes 24 requests.
        const int attempts = record == 3 || record == 5 ? 10 : 1;
        for (int i = 0; i < attempts; ++i) {
            expected.push_back("R0;" + std::to_string(record) + ";");
        }
    }
    EXPECT_EQ(log_.Heads('R'), expected);
}

// Record 10, the one to be written, can be read without trouble. The backup covers the whole
// register, though, and its gaps at 3, 5 and 100 are enough to stop the write.
TEST_F(VedlactlRefusingRecordsTest, AFailedBackupStopsTheWriteBeforeAnythingIsWritten) {
    const std::string file = RegisterFile("new.txt", {{10, 2, "NEW"}});
    const std::string backup = dir_.Path("backup.txt");
    const CliResult result =
        RunCli(On({"-y", "write", file, "--records", "10", "--backup", backup}));
    EXPECT_EQ(result.status, 4);
    EXPECT_TRUE(Contains(result.err, "not read (3): 3,5,100")) << result.err;
    EXPECT_TRUE(Contains(result.err, "backup incomplete")) << result.err;
    // The gap in the backup must be noticed before the first write request, when the register
    // still holds what it held.
    EXPECT_TRUE(log_.Heads('W').empty());
    EXPECT_EQ(ReadFile(backup), "");
}

TEST_F(VedlactlLineTest, WriteStoresEveryRowInTheRegistersForm) {
    // Row 7 has each value in a form that the write must convert: small letters, "12.5" without
    // its second decimal and an empty quantity. Its code "0042" must keep the zeros, which a read
    // would drop.
    const std::string file =
        RegisterFile("new.txt", {{7, 1, "0042"}, {7, 2, "хлеб белый"}, {7, 3, "12.5"}, {7, 4, ""}});
    CliStart how;
    how.keepIn = dir_.Path("keep");
    const CliResult result = RunCli(On({"--yes", "write", file}), how);
    // The history keeps the table written: entered before the first record went
    // out, and at the end whole, in place of the first entry.
    const std::vector<std::string> names = HistoryNames(how.keepIn);
    // One entry, not two: the partial one made at the start is gone once the whole table is
    // entered.
    ASSERT_EQ(names.size(), 1u);
    const std::string tag = "-" + HistoryPortTag(sim_.SlavePath()) + "-station01-";
    EXPECT_TRUE(names[0].ends_with(tag + "write.txt")) << names[0];
    // The history has the table as the file gave it, byte for byte, not in the form the register
    // made of it.
    EXPECT_EQ(ReadFile(how.keepIn + "/data/vedlaprg/history/" + names[0]), ReadFile(file));
    EXPECT_EQ(LedgerFacts(how.keepIn), std::vector<std::string>{"holds write.txt 1-3000"});
    const std::string journal = JournalText(how.keepIn);
    const std::size_t begun = journal.find(tag + "write-partial.txt\n");
    // The journal must mention the partial entry before the search below compares positions; npos
    // is larger than any position.
    ASSERT_NE(begun, std::string::npos) << journal;
    EXPECT_LT(begun, journal.find("end write")) << journal;
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "3000 of 3000 records written in")) << result.err;
    EXPECT_EQ(log_.Heads('W'), Heads('W', Range(1, 3000)));
    // Looks into the simulator itself and not at a read, so what is checked is the text as it was
    // sent.
    EXPECT_EQ(ToUtf8(sim_.Record(7)), "0042;ХЛЕБ БЕЛЫЙ;12.50;0.000;4;1;1;0;0;100000;0;");
    EXPECT_EQ(sim_.Record(3000), "0; ;0.00;0.000;4;1;1;0;0;100000;0;");
}

// Two bad rows of different kinds show that the check goes through the whole file and reports each
// row, instead of stopping at row 12. As it is done before the port is used, no part of the table
// is written.
TEST_F(VedlactlLineTest, WriteRefusesARowThatGivesNoRecordBeforeTouchingTheLine) {
    const std::string file = RegisterFile("new.txt", {{12, 3, "12.50 UAH"}, {20, 4, "2 kg"}});
    const CliResult result = RunCli(On({"--yes", "write", file}));
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, file + ": row 12: price \"12.50 UAH\" is not a number\n"))
        << result.err;
    EXPECT_TRUE(Contains(result.err, file + ": row 20: quantity \"2 kg\" is not a number\n"))
        << result.err;
    EXPECT_TRUE(Contains(result.err, "nothing written; rows that give no record: 12,20\n"))
        << result.err;
    EXPECT_TRUE(sim_.Received().empty());
}

TEST_F(VedlactlLineTest, OnlyChangedWritesOnlyTheChangedRecordsAndVerifiesThem) {
    const std::string base = RegisterFile("base.txt");
    // Records 20 and 2999 change; record 30 only in forms that the register stores
    // alike (small letters, price digits, the unnamed field).
    const std::string file = RegisterFile(
        "new.txt",
        {{20, 3, "99.90"}, {2999, 2, "NEW NAME"}, {30, 3, "0"}, {30, 9, "1"}, {1, 2, "група 1"}});
    // The base stands for what the register holds. Rows are compared as records: "0" and "0.00" in
    // row 30 are one price, so that row is not sent.
    const CliResult result = RunCli(On({"-y", "write", file, "--only-changed", base, "--verify"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(log_.Heads('W'), Heads('W', {20, 2999}));
    // --verify reads back the records that were written and no others.
    EXPECT_EQ(log_.Heads('R'), Heads('R', {20, 2999}));
    EXPECT_EQ(sim_.Record(20), "0; ;99.90;0.000;4;1;1;0;0;100000;0;");
}

// The write itself succeeds, and only reading back can show that the register holds something
// else.
TEST_F(VedlactlLineTest, VerifyAfterWriteCatchesARegisterThatAlteredARecord) {
    const std::string file =
        RegisterFile("new.txt", {{10, 2, "TEN"}, {11, 2, "ELEVEN"}, {12, 2, "TWELVE"}});
    // The register keeps something else for record 11 than what was written.
    log_.OnRequest([this](const std::string &request) {
        // The record is swapped when the request for it arrives, after the write and before the
        // register answers. The replacement leaves the quantity and the ninth field empty, which a
        // read takes as 0.000 and 0, so the name is the one difference.
        if (request == "R0;11;") {
            sim_.SetRecord(11, "0;ELEVE;0.00;;4;1;1;0;;100000;0;");
        }
    });
    const CliResult result = RunCli(On({"-y", "write", file, "--records", "10-12", "--verify"}));
    // Status 1, as in any comparison that finds a difference; the write was complete, so it is not
    // the 4 of records that failed.
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(result.out,
              "record 11: expected \"0;ELEVEN;0.00;0.000;4;1;1;0;0;100000;0;\", register holds "
              "\"0;ELEVE;0.00;0.000;4;1;1;0;0;100000;0;\"\n");
    EXPECT_TRUE(Contains(result.err, "1 record differs from " + file)) << result.err;
    EXPECT_EQ(log_.Heads('W'), Heads('W', {10, 11, 12}));
    EXPECT_EQ(log_.Heads('R'), Heads('R', {10, 11, 12}));
}

// One record is to be written, yet the backup reads all 3000, and the first write request comes
// after the last read.
TEST_F(VedlactlLineTest, BackupReadsTheWholeRegisterBeforeTheWrite) {
    sim_.SetRecord(10, "10;BEFORE;1.00;;1;1;1;1;;0;0;");
    const std::string before = RegisterFile("before.txt");
    const std::string file = RegisterFile("new.txt", {{10, 2, "AFTER"}});
    const std::string backup = dir_.Path("backup.txt");
    const CliResult result =
        RunCli(On({"-y", "write", file, "--records", "10", "--backup", backup}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(backup), ReadFile(before));
    std::vector<std::string> expected = Heads('R', Range(1, 3000));
    expected.push_back("W0;10;");
    std::vector<std::string> heads;
    // All() has reads and writes in one sequence. Heads('R') and Heads('W') would each be right
    // even if the write had come first.
    for (const std::string &request : log_.All()) {
        // Cuts after the second ";": a write request that begins "W0;10;" and goes on with the
        // record becomes "W0;10;".
        heads.push_back(request.substr(0, request.find(';', request.find(';') + 1) + 1));
    }
    EXPECT_EQ(heads, expected);
    EXPECT_EQ(sim_.Record(10), "10;AFTER;1.00;0.000;1;1;1;1;0;0;0;");
}

// Records 1 and 2500 get content first, so that there is something to clear at both ends of the
// table and the backup differs from a cleared register.
TEST_F(VedlactlLineTest, ClearAfterItsBackupStoresTheClearedTableAndLeavesItsTrace) {
    sim_.SetRecord(1, "1;SOMETHING;5.00;;1;1;1;1;;0;0;");
    sim_.SetRecord(2500, "2500;ELSE;5.00;;1;1;1;1;;0;0;");
    const std::string before = RegisterFile("before.txt");
    const std::string backup = dir_.Path("backup.txt");
    CliStart how;
    how.keepIn = dir_.Path("keep");
    const CliResult result = RunCli(On({"clear", "--yes", "--backup", backup}), how);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "3000 of 3000 records cleared in")) << result.err;
    EXPECT_EQ(ReadFile(backup), ReadFile(before));
    // A sample of the 3000: the first five, the last, and the two that were filled. The text is
    // asked for by number, as a cleared record need not be the same for each of them.
    for (int record : {1, 2, 3, 4, 5, 2500, 3000}) {
        EXPECT_EQ(sim_.Record(record), ClearRecordText(record)) << record;
    }
    EXPECT_EQ(log_.Heads('W'), Heads('W', Range(1, 3000)));

    // A run from a script can be followed afterwards: the journal has its lines, in
    // order, and the history the table that the backup read.
    const std::string port = sim_.SlavePath();
    const std::string journal = JournalText(how.keepIn);
    std::size_t at = 0;
    // The elements without a variable part are wrapped in std::string because a braced list in a
    // range-for must have one element type; a bare literal among them would not compile.
    for (const std::string &line :
         {"] run: --port " + port + " --pause 0 clear --yes --backup " + backup,
          "connect " + port + " at 38400 bit/s, station 1: connected",
          "start backup, station 1 on " + port + ", 3000 records",
          std::string("end backup: 3000 records done\n"),
          "start clear, station 1 on " + port + ", 3000 records",
          std::string("end clear: 3000 records done\n"), std::string("exit 0\n")}) {
        // Each search starts at the previous find, so a line that exists but comes too early is
        // not found; this is what checks the order.
        at = journal.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in\n" << journal;
    }
    EXPECT_TRUE(Contains(journal, " vedlactl[")) << journal;
    // Then the clear, entered before its first record and at its end, in place of
    // the first entry.
    const std::vector<std::string> names = HistoryNames(how.keepIn);
    // The backup and the clear make one entry each: the first has the table as it was before, the
    // second the cleared one.
    ASSERT_EQ(names.size(), 2u);
    const std::string tag = "-" + HistoryPortTag(port) + "-station01-";
    EXPECT_TRUE(names[0].ends_with(tag + "before-clear.txt")) << names[0];
    EXPECT_EQ(ReadFile(how.keepIn + "/data/vedlaprg/history/" + names[0]), ReadFile(before));
    EXPECT_TRUE(names[1].ends_with(tag + "clear.txt")) << names[1];
    EXPECT_EQ(LedgerFacts(how.keepIn), (std::vector<std::string>{"holds before-clear.txt 1-3000",
                                                                 "holds clear.txt 1-3000"}));
    EXPECT_LT(journal.find(tag + "clear-partial.txt\n"), journal.find("end clear")) << journal;
}

// The journal and the history are extras: the read goes on, saves its file and ends with 0. Both
// failures share one line even with -q, so a script's log gets one warning for each run.
TEST_F(VedlactlLineTest, AJournalAndHistoryThatCannotBeKeptGiveOneWarningLine) {
    // Both folders lie under a regular file: nothing can be created there.
    const std::string blocker = dir_.Path("blocker");
    WriteFile(blocker, "x");
    CliStart how;
    how.keepIn = blocker;
    const std::string file = dir_.Path("read.txt");
    const CliResult result = RunCli(On({"-q", "read", "--records", "1-2", "-o", file}), how);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "vedlactl: warning: the journal is not kept: " + blocker +
                              "/state/vedlaprg/vedlaprg.log: Not a directory; tables are not "
                              "kept in the history (" +
                              blocker + "/data/vedlaprg/history): " + blocker +
                              "/data/vedlaprg/history: Not a directory\n");
    EXPECT_EQ(FileLine(ReadFile(file), 2), ClearedAsRead(2));
}

TEST_F(VedlactlLineTest, VerifyComparesUnderTheReadRules) {
    // The child inherits the setting, which the expected Cyrillic letters in its output depend on.
    setenv("LC_ALL", "C.UTF-8", 1);  // record texts are shown in the locale's UTF-8
    // The file holds forms that the register stores alike, and one real difference.
    sim_.SetRecord(8, ToCp1251("8;КЕФИР;3.20;;1;1;1;1;;0;0;"));
    // Row 8 is record 8 in other forms: "008" for 8, small letters, "3.2" for 3.20. Rows 7 and 9
    // differ: row 7 has a name where the register has a blank, row 9 has price 1 against 0.00.
    const std::string file = RegisterFile(
        "file.txt",
        {{7, 2, "група 7"}, {8, 2, "кефир"}, {8, 3, "3.2"}, {8, 1, "008"}, {9, 3, "1"}});
    const CliResult result = RunCli(On({"verify", file, "--records", "7-9"}));
    EXPECT_EQ(result.status, 1) << result.err;
    unsetenv("LC_ALL");
    // The expected side is printed as the register would hold it, with "група 7" in capitals and
    // "1" as 1.00, so the two sides can be compared by eye.
    EXPECT_EQ(result.out,
              "record 7: expected \"0;ГРУПА 7;0.00;0.000;4;1;1;0;0;100000;0;\", register holds "
              "\"0; ;0.00;0.000;4;1;1;0;0;100000;0;\"\n"
              "record 9: expected \"0; ;1.00;0.000;4;1;1;0;0;100000;0;\", register holds "
              "\"0; ;0.00;0.000;4;1;1;0;0;100000;0;\"\n");
    EXPECT_EQ(log_.Heads('R'), Heads('R', {7, 8, 9}));
    EXPECT_TRUE(log_.Heads('W').empty());
}

TEST_F(VedlactlLineTest, VerifySaysWhenEveryRecordMatchesAndNotWhenItCouldNotReadThemAll) {
    const std::string file = RegisterFile("file.txt");
    const CliResult result = RunCli(On({"-q", "verify", file, "--records", "7-9"}));
    EXPECT_EQ(result.status, 0) << result.err;
    // The verdict is the command's result and goes to stdout, so -q leaves it; what -q takes away
    // are the notes on stderr.
    EXPECT_EQ(result.out, "no record differs\n");
    EXPECT_EQ(result.err, "");
}

// Records 1, 2 and 4 match, 3 and 5 are refused. Saying "no record differs" would claim more than
// was read, so stdout stays empty and the status is 4.
TEST_F(VedlactlRefusingRecordsTest, AVerifyThatCouldNotReadEveryRecordDoesNotSayTheyMatch) {
    const std::string file = RegisterFile("file.txt");
    const CliResult result = RunCli(On({"-q", "verify", file, "--records", "1-5"}));
    EXPECT_EQ(result.status, 4) << result.err;
    EXPECT_EQ(result.out, "");
}

TEST_F(VedlactlLineTest, AnOutputFileReplacedIsKeptInTheHistoryAndTheJournalSaysSo) {
    CliStart how;
    how.keepIn = dir_.Path("keep");
    const std::string file = dir_.Path("read.txt");
    // Content that no register gave and the history cannot have yet, so that it must be taken in
    // before it is replaced.
    WriteFile(file, "the operator's own table\r\n");
    const CliResult result = RunCli(On({"-q", "read", "--records", "1-2", "-o", file}), how);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string kept;
    for (const std::string &name : HistoryNames(how.keepIn)) {
        // The read enters its own table in the history as well; the middle part of the name tells
        // the replaced file from it.
        if (name.find("-replaced-read.txt") != std::string::npos) {
            kept = name;
        }
    }
    ASSERT_NE(kept, "") << ::testing::PrintToString(HistoryNames(how.keepIn));
    EXPECT_EQ(ReadFile(how.keepIn + "/data/vedlaprg/history/" + kept),
              "the operator's own table\r\n");
    EXPECT_TRUE(Contains(JournalText(how.keepIn), "] save " + file +
                                                      ": saved; the file it replaced is kept in "
                                                      "the history as " +
                                                      kept + "\n"))
        << JournalText(how.keepIn);
    // The same read again replaces a file the history holds already: not kept twice.
    const std::size_t entries = HistoryNames(how.keepIn).size();
    // The file now holds what the first run saved, which is in the history as that run's entry.
    // The journal names the entry instead of adding a copy.
    const CliResult again = RunCli(On({"-q", "read", "--records", "1-2", "-o", file}), how);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(HistoryNames(how.keepIn).size(), entries + 1)  // the read's own entry only
        << ::testing::PrintToString(HistoryNames(how.keepIn));
    EXPECT_TRUE(
        Contains(JournalText(how.keepIn), ": saved; the file it replaced is in the history as "))
        << JournalText(how.keepIn);
}

TEST_F(VedlactlLineTest, TheAnswerToTheQuestionIsJournalled) {
    const std::string file = RegisterFile("new.txt", {{10, 2, "NEW"}});
    CliStart how;
    how.keepIn = dir_.Path("keep");
    Terminal terminal;
    // Typed before the child starts: the terminal keeps the line until the child reads it, so the
    // test needs no timing.
    terminal.Type("n\n");
    how.stdinFd = terminal.Slave();
    const CliResult result = RunCli(On({"write", file, "--records", "10-11"}), how);
    // A "no" gives status 2, so a script cannot take a declined write for a finished one.
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(JournalText(how.keepIn), "] question: Write 2 records to station 1 on " +
                                                      sim_.SlavePath() + "? answer: no\n"))
        << JournalText(how.keepIn);
    // stdin is still the terminal, with nothing typed. --yes settles the question without reading,
    // and the journal says so in other words than for a typed answer.
    const CliResult yes = RunCli(On({"-q", "--yes", "write", file, "--records", "10"}), how);
    EXPECT_EQ(yes.status, 0) << yes.err;
    EXPECT_TRUE(Contains(JournalText(how.keepIn), "] question: Write 1 record to station 1 on " +
                                                      sim_.SlavePath() + "? answered by --yes\n"))
        << JournalText(how.keepIn);
}

// RunCli gives /dev/null as stdin here. Neither write nor clear may take that for a "no" or wait
// for an answer: both say what is missing and send nothing.
TEST_F(VedlactlLineTest, WriteWithoutATerminalAndWithoutYesIsRefused) {
    const std::string file = RegisterFile("new.txt", {{10, 2, "NEW"}});
    const CliResult result = RunCli(On({"write", file}));
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, "not asking without a terminal: give --yes")) << result.err;
    EXPECT_TRUE(sim_.Received().empty());
    const CliResult clear = RunCli(On({"clear"}));
    EXPECT_EQ(clear.status, 2);
    EXPECT_TRUE(sim_.Received().empty());
}

// The question counts the records that would be sent, two for 10-11, and not the rows of the file.
// It goes to stderr, which keeps stdout free for results.
TEST_F(VedlactlLineTest, WriteAsksOnATerminalAndDoesNothingOnNo) {
    const std::string file = RegisterFile("new.txt", {{10, 2, "NEW"}});
    Terminal terminal;
    terminal.Type("n\n");
    const CliResult result = RunCli(On({"write", file, "--records", "10-11"}), terminal.Slave());
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(
        Contains(result.err, "Write 2 records to station 1 on " + sim_.SlavePath() + "? [y/N] "))
        << result.err;
    EXPECT_TRUE(sim_.Received().empty());
}

TEST_F(VedlactlLineTest, WriteAsksOnATerminalAndWritesOnYes) {
    const std::string file = RegisterFile("new.txt", {{10, 2, "NEW"}});
    Terminal terminal;
    terminal.Type("y\n");
    const CliResult result = RunCli(On({"-q", "write", file, "--records", "10"}), terminal.Slave());
    EXPECT_EQ(result.status, 0) << result.err;
    // With -q the question is all that stderr shows: it must be seen, or the run would wait
    // without a word. File and register agree on how "NEW" is held, so no list of cells comes
    // before it.
    EXPECT_EQ(result.err, "Write 1 record to station 1 on " + sim_.SlavePath() + "? [y/N] ");
    EXPECT_EQ(log_.Heads('W'), Heads('W', {10}));
    EXPECT_EQ(sim_.Record(10), "0;NEW;0.00;0.000;4;1;1;0;0;100000;0;");
}

// Each of the three cells loses something in the register: the name has letters it shows as
// blanks, the price is rounded to two decimals, and the quantity has more digits than it keeps.
// 1234567.875 is what single precision gives for 1234567.89, as its steps are 0.125 at that size.
TEST_F(VedlactlLineTest, TheQuestionBeforeAWriteNamesTheCellsTheRegisterWillHoldOtherwise) {
    const std::string file = RegisterFile(
        "new.txt", {{10, 2, "Ёлка ёж"}, {11, 3, "0.125"}, {12, 4, "1234567.89"}, {13, 3, "9"}});
    Terminal terminal;
    terminal.Type("n\n");
    const CliResult result = RunCli(On({"write", file, "--records", "10-12"}), terminal.Slave());
    EXPECT_EQ(result.status, 2);
    // Record 13 is not written: its cell is not named.
    EXPECT_TRUE(Contains(result.err, "The register will hold 3 cells otherwise than " + file +
                                         " has them:\n"
                                         "  record 10, name: \"Ёлка ёж\" -> \" ЛКА  Ж\"\n"
                                         "  record 11, price: \"0.125\" -> \"0.13\"\n"
                                         "  record 12, quantity: \"1234567.89\" -> "
                                         "\"1234567.875\"\n"
                                         "Write 3 records to station 1 on " +
                                         sim_.SlavePath() + "? [y/N] "))
        << result.err;
    EXPECT_TRUE(sim_.Received().empty());
}

// --yes takes away the question but not the notice, which is the one sign in a script's log that
// "milk" went out as "MILK". For a single cell the wording changes to "1 cell" and "has it".
TEST_F(VedlactlLineTest, AWriteWithYesTellsTheCellsTheRegisterWillHoldOtherwise) {
    const std::string file = RegisterFile("new.txt", {{10, 2, "milk"}});
    const CliResult result = RunCli(On({"--yes", "write", file, "--records", "10"}));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contains(result.err, "The register will hold 1 cell otherwise than " + file +
                                         " has it:\n  record 10, name: \"milk\" -> \"MILK\"\n"))
        << result.err;
    EXPECT_EQ(sim_.Record(10), "0;MILK;0.00;0.000;4;1;1;0;0;100000;0;");
}

TEST_F(VedlactlLineTest, ProgressShowsOnATerminalAndNotWithQuiet) {
    Terminal terminal;
    // The terminal takes the place of stderr, so result.err is empty and the text has to come from
    // Collected(), after the run has ended.
    const CliResult result =
        RunCli(On({"read", "--records", "1-20", "-o", dir_.Path("r.txt")}), -1, terminal.Slave());
    EXPECT_EQ(result.status, 0);
    const std::string shown = terminal.Collected();
    EXPECT_TRUE(Contains(shown, "read [########################]  20/20  skipped 0  elapsed "))
        << shown;
    EXPECT_TRUE(Contains(shown, "20 of 20 records read in")) << shown;

    // A terminal of its own, as the first one has already collected the progress of the other run.
    Terminal quiet;
    const CliResult quietResult = RunCli(
        On({"-q", "read", "--records", "1-20", "-o", dir_.Path("r.txt")}), -1, quiet.Slave());
    EXPECT_EQ(quietResult.status, 0);
    EXPECT_EQ(quiet.Collected(), "");
}

// A run ended by a signal must still finish in order: it says what was read and what was not, and
// exits by itself with 128 plus the signal's number, 143 for SIGTERM (15) and 129 for SIGHUP (1).
TEST_F(VedlactlRefusingRecordsTest, TerminateAndHangUpEndARunAsCtrlCDoesWithTheirOwnStatus) {
    struct Case {
        const char *name;
        int signal;
        int status;
    };
    for (const Case &c : {Case{"SIGTERM", SIGTERM, 143}, Case{"SIGHUP", SIGHUP, 129}}) {
        SCOPED_TRACE(c.name);
        const std::string file = dir_.Path(std::string("read-") + c.name + ".txt");
        CliProcess process;
        process.Start(On({"read", "-o", file}));
        // The signal is sent when the first request for record 100 arrives, a point the test can
        // rely on: the register refuses that record, so the child is busy with it. The process
        // must have been started, since the hook needs it to signal.
        log_.OnRequest([&process, &c](const std::string &request) {
            if (request == "R0;100;") {
                process.Signal(c.signal);
            }
        });
        const CliResult result = process.Wait();
        // The hook refers to `process` and `c`, which end with this pass of the loop, so it is
        // taken out before they do.
        log_.OnRequest({});
        EXPECT_EQ(result.status, c.status) << result.err;
        EXPECT_TRUE(Contains(result.err, "vedlactl: interrupted\n")) << result.err;
        // Records 1 to 99 without the refused 3 and 5 make 97. Not read are those two and the 2901
        // from 100 to 3000, together 2903.
        EXPECT_TRUE(Contains(result.err, "97 of 3000 records read in")) << result.err;
        EXPECT_TRUE(Contains(result.err, "not read (2903): 3,5,100-3000")) << result.err;
        // Without --partial a read with gaps saves nothing, whether records were refused or the
        // run was interrupted.
        EXPECT_FALSE(std::filesystem::exists(file)) << "an incomplete read writes no file";
    }
}

// Follows the requests themselves, which shows that the interrupt takes effect between two
// attempts at a record and not just between two records.
TEST_F(VedlactlRefusingRecordsTest, CtrlCGivesUpTheRecordClosesThePortAndSaysWhatWasNotRead) {
    const std::string file = dir_.Path("read.txt");
    CliProcess process;
    process.Start(On({"read", "-o", file}));
    // Ctrl-C while record 100, which the register refuses, is on its first attempt.
    log_.OnRequest([&process](const std::string &request) {
        if (request == "R0;100;") {
            process.Signal(SIGINT);
        }
    });
    const CliResult result = process.Wait();
    EXPECT_EQ(result.status, 130) << result.err;
    EXPECT_TRUE(Contains(result.err, "vedlactl: interrupted\n")) << result.err;
    // Record 100 was given up before its ten attempts were made; the read went no
    // further.
    const std::vector<std::string> heads = log_.Heads('R');
    const auto firstOf100 = std::find(heads.begin(), heads.end(), "R0;100;");
    // The two ranges below are cut at this position, so without a request for record 100 there
    // would be nothing to compare.
    ASSERT_NE(firstOf100, heads.end());
    std::vector<std::string> before(heads.begin(), firstOf100);
    std::vector<std::string> expectedBefore = Heads('R', Range(1, 99));
    for (int32_t record : {3, 5}) {
        // Nine further copies of each refused record are put in front of the one that Range gave,
        // which makes the ten attempts: 99 requests become 117.
        for (int i = 1; i < 10; ++i) {
            expectedBefore.insert(std::find(expectedBefore.begin(), expectedBefore.end(),
                                            "R0;" + std::to_string(record) + ";"),
                                  "R0;" + std::to_string(record) + ";");
        }
    }
    EXPECT_EQ(before, expectedBefore);
    // From the first request for record 100 on, nothing else may have been asked for.
    EXPECT_TRUE(std::all_of(firstOf100, heads.end(),
                            [](const std::string &head) { return head == "R0;100;"; }));
    // Fewer than ten attempts: the run did not use up its attempts before it looked at the signal.
    EXPECT_LT(heads.end() - firstOf100, 10);
    EXPECT_TRUE(Contains(result.err, "97 of 3000 records read in")) << result.err;
    EXPECT_TRUE(Contains(result.err, "not read (2903): 3,5,100-3000")) << result.err;
    // Nothing written over the file; the port released and closed.
    EXPECT_EQ(ReadFile(file), "");
    const Bytes received = sim_.Received();
    ASSERT_GE(received.size(), Release().size());
    EXPECT_EQ(Bytes(received.end() - static_cast<long>(Release().size()), received.end()),
              Release());
}

// `text` with each of the placeholders ("@file") replaced by its path.
std::string Filled(std::string text,
                   const std::vector<std::pair<std::string, std::string>> &paths) {
    for (const auto &[placeholder, path] : paths) {
        // The search goes on behind the path just put in, so a path that itself has the
        // placeholder's text in it is not replaced again. The placeholders are taken in list
        // order, so none may be the beginning of a later one.
        for (std::size_t at = text.find(placeholder); at != std::string::npos;
             at = text.find(placeholder, at + path.size())) {
            text.replace(at, placeholder.size(), path);
        }
    }
    return text;
}

// A command whose stdout cannot take its result, and how far the run gets before it notices.
struct StdoutCase {
    const char *name;
    std::vector<std::string> args;
    StdoutTo out;
    // Expected after "vedlactl: standard output: " and followed by the line break.
    const char *message;  // the end of what stderr says
    bool lineUsed;        // whether the run reaches the register before it fails
};

class VedlactlStdoutTest : public VedlactlLineTest,
                           public ::testing::WithParamInterface<StdoutCase> {};

TEST_P(VedlactlStdoutTest, AStdoutThatTakesNothingFailsTheRunAndSaysWhy) {
    CliStart how;
    how.out = GetParam().out;
    const CliResult result = RunCli(On(GetParam().args), how);
    // Status 2 also means that the child ended by itself: had the broken pipe's SIGPIPE killed it,
    // CliResult would have -1.
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_TRUE(Contains(result.err,
                         std::string("vedlactl: standard output: ") + GetParam().message + "\n"))
        << result.err;
    // The simulator saw bytes exactly when the case says that the line was used.
    EXPECT_EQ(sim_.Received().empty(), !GetParam().lineUsed);
}

// A read, which takes long, checks for a closed stdout before it touches the line; a probe finds
// out when it writes its one line. A full device or a broken pipe shows up at the write in both,
// after the register has been asked.
INSTANTIATE_TEST_SUITE_P(Outputs, VedlactlStdoutTest,
                         ::testing::Values(StdoutCase{"ReadToAFullDevice",
                                                      {"-q", "read", "--records", "1-5"},
                                                      StdoutTo::DevFull,
                                                      "writing failed: No space left on device",
                                                      true},
                                           StdoutCase{"ReadToAClosedStdoutReadsNothing",
                                                      {"-q", "read"},
                                                      StdoutTo::Closed,
                                                      "Bad file descriptor; nothing read",
                                                      false},
                                           StdoutCase{"ProbeToAFullDevice",
                                                      {"probe"},
                                                      StdoutTo::DevFull,
                                                      "writing failed: No space left on device",
                                                      true},
                                           StdoutCase{"ProbeToAClosedStdout",
                                                      {"probe"},
                                                      StdoutTo::Closed,
                                                      "writing failed: Bad file descriptor",
                                                      true},
                                           StdoutCase{"ReadIntoAPipeThatNobodyReads",
                                                      {"-q", "read", "--records", "1-5"},
                                                      StdoutTo::BrokenPipe,
                                                      "writing failed: Broken pipe",
                                                      true},
                                           StdoutCase{"ProbeIntoAPipeThatNobodyReads",
                                                      {"probe"},
                                                      StdoutTo::BrokenPipe,
                                                      "writing failed: Broken pipe",
                                                      true},
                                           StdoutCase{"HelpToAFullDevice",
                                                      {"--help"},
                                                      StdoutTo::DevFull,
                                                      "writing failed: No space left on device",
                                                      false},
                                           StdoutCase{"VersionToAClosedStdout",
                                                      {"--version"},
                                                      StdoutTo::Closed,
                                                      "writing failed: Bad file descriptor",
                                                      false}),
                         [](const ::testing::TestParamInfo<StdoutCase> &test) {
                             return std::string(test.param.name);
                         });

// One combination of why records are missing, where the output goes and whether --partial allows
// it.
struct IncompleteReadCase {
    const char *name;
    // When false, the register stays and refuses record 3 instead.
    bool lostAtFive;  // the register disappears while record 5 waits for its answer
    bool partial;
    bool existing;  // the file is there before the read
    bool toStdout;  // no -o
    // 3 when the register was lost and 4 when it refused a record; --partial does not turn either
    // into success.
    int status;
};

class VedlactlIncompleteReadTest : public VedlactlLineTest,
                                   public ::testing::WithParamInterface<IncompleteReadCase> {
  protected:
    VedlactlIncompleteReadTest() : VedlactlLineTest(Faults()) {}
    // GetParam() can be used here although the fixture is still being built: it is static, and
    // googletest sets the parameter before it creates the object.
    static SimOptions Faults() {
        SimOptions options;
        if (GetParam().lostAtFive) {
            // Record 5 gets no answer, so the child is still waiting for it when the test switches
            // the simulator off.
            options.faults.records[static_cast<std::size_t>(SimFault::Silence)] = {5};
        } else {
            options.faults.records[static_cast<std::size_t>(SimFault::Nak)] = {3};
        }
        return options;
    }
};

TEST_P(VedlactlIncompleteReadTest, OnlyPartialSavesAReadThatMissedRecords) {
    const IncompleteReadCase &c = GetParam();
    const std::string file = dir_.Path("my.txt");
    const std::string before = "my own table\r\n";
    if (c.existing) {
        WriteFile(file, before);
    }
    std::vector<std::string> args = {"-q", "read", "--records", "1-6"};
    if (!c.toStdout) {
        args.insert(args.end(), {"-o", file});
    }
    if (c.partial) {
        args.push_back("--partial");
    }
    // A thread of its own, because RunCli blocks until the child has ended and the register must
    // vanish in the middle of the run. Where nothing is to be lost, the condition ends the thread
    // at once.
    std::thread switchOff([this, &c] {
        if (c.lostAtFive && log_.WaitFor("R0;5;")) {
            sim_.Stop();
        }
    });
    CliStart how;
    how.keepIn = dir_.Path("keep");
    const CliResult result = RunCli(On(args), how);
    // Joined before the first ASSERT: one that failed would leave the function, and destroying a
    // thread that was not joined ends the program.
    switchOff.join();
    EXPECT_EQ(result.status, c.status) << result.err;
    // Whatever becomes of the output, the history keeps the rows that came; a file
    // the output replaced is kept there too, as it was.
    std::vector<std::string> names;
    for (const std::string &name : HistoryNames(how.keepIn)) {
        if (name.find("-replaced-") == std::string::npos) {
            names.push_back(name);
        } else {
            // A "-replaced-" entry may exist only where there was a file and the output went to a
            // file; it then has the operator's content unchanged.
            EXPECT_TRUE(c.existing && !c.toStdout) << name;
            EXPECT_EQ(ReadFile(how.keepIn + "/data/vedlaprg/history/" + name), before);
        }
    }
    // One entry for the read itself, also in the cases where the output was refused, so the rows
    // that came can still be found.
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].ends_with("-read-partial.txt")) << names[0];
    const std::string kept = ReadFile(how.keepIn + "/data/vedlaprg/history/" + names[0]);
    EXPECT_EQ(FileLine(kept, 4), ClearedAsRead(4));
    // The row that failed is 5 after a lost register and 3 after a refusal; in both cases it is
    // left empty and not filled with zeros.
    EXPECT_EQ(FileLine(kept, c.lostAtFive ? 5 : 3), ";;;;;;;;;;;");
    const std::string saved = c.toStdout ? result.out : ReadFile(file);
    if (!c.partial) {
        // Without --partial an existing file keeps its old content, and where there was none, or
        // with stdout as the output, nothing appears.
        EXPECT_EQ(saved, c.existing ? before : "");
        if (!c.toStdout) {
            // A missing file and an empty one both read as "", so access() has to tell that no
            // empty file was left behind.
            EXPECT_EQ(access(file.c_str(), F_OK) == 0, c.existing);
        }
        EXPECT_TRUE(Contains(result.err, "read incomplete; ")) << result.err;
        return;
    }
    // The rows that came, the others empty.
    EXPECT_EQ(Lines(saved), 3000);
    // Rows 2 and 4 came in both kinds of failure: 4 follows the refused record 3 and precedes the
    // lost record 5.
    EXPECT_EQ(FileLine(saved, 2), ClearedAsRead(2));
    EXPECT_EQ(FileLine(saved, 4), ClearedAsRead(4));
    const int missed = c.lostAtFive ? 5 : 3;
    EXPECT_EQ(FileLine(saved, missed), ";;;;;;;;;;;");
}

// The values after the name are lostAtFive, partial, existing, toStdout and status, in that order.
INSTANTIATE_TEST_SUITE_P(
    Reads, VedlactlIncompleteReadTest,
    ::testing::Values(
        IncompleteReadCase{"LostRegisterKeepsTheExistingFile", true, false, true, false, 3},
        IncompleteReadCase{"RefusedRecordsKeepTheExistingFile", false, false, true, false, 4},
        IncompleteReadCase{"LostRegisterCreatesNoFile", true, false, false, false, 3},
        IncompleteReadCase{"RefusedRecordsWriteNothingToStdout", false, false, false, true, 4},
        IncompleteReadCase{"PartialReplacesTheFileWithTheRowsThatCame", false, true, true, false,
                           4},
        IncompleteReadCase{"PartialAfterALostRegisterWritesTheRowsThatCame", true, true, false,
                           false, 3},
        IncompleteReadCase{"PartialToStdoutWritesTheRowsThatCame", false, true, false, true, 4}),
    [](const ::testing::TestParamInfo<IncompleteReadCase> &test) {
        return std::string(test.param.name);
    });

// A register that is there but gives no usable record, in one of two ways.
struct UselessCase {
    const char *name;
    SimFault fault;
    const char *did;  // what the message says the register did
};

class VedlactlUselessRegisterTest : public VedlactlLineTest,
                                    public ::testing::WithParamInterface<UselessCase> {
  protected:
    // The fault covers all six records of the list, so the register never gives a record between
    // the failures.
    VedlactlUselessRegisterTest() : VedlactlLineTest(Faults()) {}
    static SimOptions Faults() {
        SimOptions options;
        options.faults.records[static_cast<std::size_t>(GetParam().fault)] = {1, 2, 3, 4, 5, 6};
        return options;
    }
};

// The register passes the presence check but fails each record, and going through a whole table
// with ten attempts for each would take long. The run therefore ends after three, with 3 and not
// 4. Refusals among good answers do not end a run: with records 3, 5 and 100 refused, a read goes
// on to record 3000.
TEST_P(VedlactlUselessRegisterTest, EndsAfterThreeFailedRecordsAndSaysWhatTheRegisterDid) {
    const CliResult result = RunCli(On({"-q", "read", "--records", "1-6", "-o", dir_.Path("t")}));
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_TRUE(Contains(result.err, "vedlactl: station 1 " + std::string(GetParam().did) + " on " +
                                         sim_.SlavePath() + "\n"))
        << result.err;
    // The list also names 4 to 6, which were never asked for: what counts is that they were not
    // read.
    EXPECT_TRUE(Contains(result.err, "vedlactl: not read (6): 1-6\n")) << result.err;
    EXPECT_EQ(log_.Heads('R').back(), "R0;3;") << "record 4 is never asked for";
}

INSTANTIATE_TEST_SUITE_P(
    Registers, VedlactlUselessRegisterTest,
    ::testing::Values(UselessCase{"Refusals", SimFault::Nak, "refused every record"},
                      UselessCase{"ErrorLines", SimFault::ErrorLine, "answered with error lines"}),
    CaseName<UselessCase>);

// A command line in which an output is also another file of the same run, and the pair that the
// message must name.
struct SameFileCase {
    const char *name;
    // "@file", "@link" (to @file) and "@other" stand for paths, "@new" and "@dotted"
    // for one file not made yet, named two ways.
    std::vector<std::string> args;
    // The output comes first, then the file it meets, each with its option and the path as it was
    // typed, not the one it leads to.
    const char *message;
};

// Uses the register's fixture although nothing may be sent: the port is real, so an empty
// Received() shows that the run stopped by its own decision.
class VedlactlSameFileTest : public VedlactlLineTest,
                             public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(VedlactlSameFileTest, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsSent) {
    const std::string file = RegisterFile("prices.txt", {{10, 2, "NEW"}});
    const std::string other = RegisterFile("other.txt", {{11, 2, "OTHER"}});
    const std::string link = dir_.Path("link.txt");
    // A second name for the same file, which a comparison of the path texts would take for another
    // one.
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"@file", file},
        {"@link", link},
        {"@other", other},
        {"@new", dir_.Path("new.txt")},
        {"@dotted", dir_.Path("./new.txt")}};
    const std::string before = ReadFile(file);
    std::vector<std::string> args;
    for (const std::string &arg : GetParam().args) {
        args.push_back(Filled(arg, paths));
    }
    CliStart how;
    how.keepIn = dir_.Path("keep");
    const CliResult result = RunCli(On(args), how);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err, "vedlactl: " + Filled(GetParam().message, paths) + "; nothing done\n");
    // Opening the file as an output would have emptied it before it was read, so its content is
    // compared too.
    EXPECT_EQ(ReadFile(file), before);
    EXPECT_TRUE(sim_.Received().empty());
    // Refused before it began, the run leaves its trace all the same.
    const std::string journal = JournalText(how.keepIn);
    EXPECT_TRUE(Contains(journal, "] run: ")) << journal;
    EXPECT_TRUE(Contains(journal, "] message: " + Filled(GetParam().message, paths))) << journal;
    EXPECT_TRUE(journal.ends_with("] exit 2\n")) << journal;
}

// The pairs are output with input, directly, through a link and by way of --only-changed and
// --base, and output with output. With clear, for example, the trace and the backup would write
// over each other.
INSTANTIATE_TEST_SUITE_P(
    Files, VedlactlSameFileTest,
    ::testing::Values(SameFileCase{"BackupOverTheFileToWrite",
                                   {"-y", "write", "@file", "--backup", "@file"},
                                   "--backup @file is the same file as write FILE @file"},
                      SameFileCase{"BackupThroughALinkToTheFileToWrite",
                                   {"-y", "write", "@file", "--backup", "@link"},
                                   "--backup @link is the same file as write FILE @file"},
                      SameFileCase{
                          "BackupOverTheBaseOfOnlyChanged",
                          {"-y", "write", "@other", "--only-changed", "@file", "--backup", "@file"},
                          "--backup @file is the same file as --only-changed @file"},
                      SameFileCase{"OutputOverTheBaseOfRead",
                                   {"read", "--base", "@link", "-o", "@file"},
                                   "-o @file is the same file as --base @link"},
                      SameFileCase{"TraceOverTheFileToWrite",
                                   {"--trace", "@file", "-y", "write", "@file"},
                                   "--trace @file is the same file as write FILE @file"},
                      SameFileCase{"TwoOutputsThatAreOneFileNotMadeYet",
                                   {"-y", "clear", "--backup", "@new", "--trace", "@dotted"},
                                   "--trace @dotted is the same file as --backup @new"}),
    [](const ::testing::TestParamInfo<SameFileCase> &test) {
        return std::string(test.param.name);
    });

// An output path that cannot take the file, and the system's reason, which the message passes on.
struct UnwritableCase {
    const char *name;
    // "@file" is an article file, "@dir" a folder, "@readonly" a file of mode 0444,
    // "@closed" a folder of mode 0555 that holds a writable file kept.txt.
    std::vector<std::string> args;
    const char *path;    // the output refused, with the placeholders
    const char *reason;  // in the system's words
};

class VedlactlUnwritableOutputTest : public VedlactlLineTest,
                                     public ::testing::WithParamInterface<UnwritableCase> {};

// A long read or a backup must not run to its end and then find that it cannot be saved, so the
// output is checked before the first byte goes out.
TEST_P(VedlactlUnwritableOutputTest, IsRefusedWithItsReasonBeforeAnythingIsSent) {
    const std::string file = RegisterFile("prices.txt", {{10, 2, "NEW"}});
    const std::string folder = dir_.Path("folder");
    const std::string readonly = dir_.Path("readonly.txt");
    const std::string closed = dir_.Path("closed");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(closed.c_str(), 0755), 0);
    // The file has to be put in before the folder is closed: mode 0555 lets no new file in. The
    // read-only file below is likewise written before its chmod.
    WriteFile(closed + "/kept.txt", "kept\r\n");
    ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
    WriteFile(readonly, "mine\r\n");
    ASSERT_EQ(chmod(readonly.c_str(), 0444), 0);
    const std::vector<std::pair<std::string, std::string>> paths = {
        {"@file", file}, {"@dir", folder}, {"@readonly", readonly}, {"@closed", closed}};
    std::vector<std::string> args;
    for (const std::string &arg : GetParam().args) {
        args.push_back(Filled(arg, paths));
    }
    CliStart how;
    // Root may write regardless of the mode, so without this the permission cases would not fail
    // when the tests run as root.
    how.asPlainUser = true;
    const CliResult result = RunCli(On(args), how);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.err, "vedlactl: " + Filled(GetParam().path, paths) + ": cannot be written: " +
                              Filled(GetParam().reason, paths) + "; nothing done\n");
    EXPECT_TRUE(sim_.Received().empty());
    // The check itself must leave no mark: the read-only file keeps its content and its mode, and
    // no new.txt has appeared in the closed folder.
    EXPECT_EQ(ReadFile(readonly), "mine\r\n");
    struct stat info {};
    ASSERT_EQ(stat(readonly.c_str(), &info), 0);
    // st_mode also has the bits for the file's type; the mask leaves the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(access(dir_.Path("closed/new.txt").c_str(), F_OK), -1);
}

// kept.txt could be written by itself, yet it is refused because of its folder: an output needs a
// folder that takes a new file, even where it replaces an existing one. The message then names the
// folder, since the file's own mode would mislead.
INSTANTIATE_TEST_SUITE_P(
    Outputs, VedlactlUnwritableOutputTest,
    ::testing::Values(
        UnwritableCase{
            "OutputIsADevice", {"read", "-o", "/dev/null"}, "/dev/null", "not a regular file"},
        UnwritableCase{"OutputIsAFolder", {"read", "-o", "@dir"}, "@dir", "Is a directory"},
        UnwritableCase{"OutputInAMissingFolder",
                       {"read", "-o", "@dir/missing/new.txt"},
                       "@dir/missing/new.txt",
                       "No such file or directory"},
        UnwritableCase{
            "OutputIsReadOnly", {"read", "-o", "@readonly"}, "@readonly", "Permission denied"},
        UnwritableCase{"OutputInAFolderThatTakesNoFile",
                       {"read", "-o", "@closed/new.txt"},
                       "@closed/new.txt",
                       "the folder @closed takes no new file: Permission denied"},
        UnwritableCase{"WritableFileInAFolderThatTakesNoFileNamesTheFolder",
                       {"read", "-o", "@closed/kept.txt"},
                       "@closed/kept.txt",
                       "the folder @closed takes no new file: Permission denied"},
        UnwritableCase{"BackupIsReadOnly",
                       {"-y", "write", "@file", "--backup", "@readonly"},
                       "@readonly",
                       "Permission denied"},
        UnwritableCase{"BackupIsADevice",
                       {"-y", "clear", "--backup", "/dev/null"},
                       "/dev/null",
                       "not a regular file"}),
    [](const ::testing::TestParamInfo<UnwritableCase> &test) {
        return std::string(test.param.name);
    });

}  // namespace
}  // namespace vedla::test
