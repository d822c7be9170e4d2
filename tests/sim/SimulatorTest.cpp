/*
 * Checks a simulated cash register at three levels: its record tables and table files by direct
 * calls, its answers over a line with a Link as the client, and the vedla-sim program run as a
 * process of its own. An exchange on the line has a fixed order: select a station, send a framed
 * request, collect the answer, release the line. Tables hold CP1251 text while the line carries
 * device codes, so expected answers with Ukrainian letters go through TextToDevice. Tests that
 * open a Link themselves first put the simulator's terminal path in VEDLAPRG_COM1, and files go to
 * paths made by TempPath.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "exchange/Exchange.h"
#include "sim/SimProcess.h"
#include "table/Cp1251.h"
#include "table/RecordText.h"
#include "tests/link/LinkTestSupport.h"
#include "tests/support/TestFiles.h"

namespace vedla::test {
namespace {

const std::string kRecord1 = ToCp1251("1;ГРУПА 1;0.00;;1;1;1;1;;100000;0;");
// What the cleared table holds from record 5 up to 3000; the first field is 0, not the record's
// number. It is plain ASCII, so tests compare it with line bytes without TextToDevice.
const std::string kBlank = "0; ;0.00;;4;1;1;0;;100000;0;";

std::string TempPath(const std::string &name) {
    // The process id keeps test programs running side by side out of each other's files. Within
    // one process the same name gives the same path, so tests remove their files when done.
    return ::testing::TempDir() + "vedla-sim-" + std::to_string(getpid()) + "-" + name;
}

// The bytes a trace shows in one direction ("->" or "<-"), each as " XX".
std::string TracedBytes(const std::string &trace, const std::string &direction) {
    // Each byte adds three characters, so the result's size divided by 3 is the number of bytes
    // traced. Because traced lines are joined, a search also finds a sequence that was split over
    // two of them.
    std::string bytes;
    std::size_t start = 0;
    while (start < trace.size()) {
        std::size_t end = trace.find('\n', start);
        // A last line without a newline runs to the end of the text; start then becomes size + 1
        // and the loop ends.
        end = end == std::string::npos ? trace.size() : end;
        const std::string line = trace.substr(start, end - start);
        const std::size_t arrow = line.find(direction);
        if (arrow != std::string::npos) {
            bytes += line.substr(arrow + direction.size());
        }
        start = end + 1;
    }
    return bytes;
}

// Reads up to `count` bytes from `link`, fewer when the line falls silent.
Bytes Collect(Link &link, std::size_t count) {
    Bytes answer;
    uint8_t byte = 0;
    // The size is tested first, so no byte past `count` is taken off the line; what remains is
    // there for the next Collect. A count larger than the answer, such as 100, reads until the
    // line falls silent and so also shows that nothing extra was sent.
    while (answer.size() < count && link.ReceiveByte(&byte)) {
        answer.push_back(byte);
    }
    return answer;
}

// A client that makes one request as the record transactions do, without their
// retries, and reads back the cash register's answer byte for byte.
class ServingTest : public SimulatorTest {
  protected:
    // The options must reach the base constructor, since the simulator is configured before SetUp
    // opens the line.
    explicit ServingTest(SimOptions options = {}) : SimulatorTest(options) {}
    void SetUp() override {
        SimulatorTest::SetUp();
        OpenLink();
    }
    // Selects station 1, sends the frame of `text` (device codes) and returns up to
    // `count` bytes of the answer; then acknowledges and releases the line.
    Bytes Ask(const std::string &text, std::size_t count) {
        link_.SetStationAddress(1);
        EXPECT_EQ(link_.SelectStation(), kSelectOk);
        link_.SendFill(11);
        const Bytes frame = Frame(text);
        link_.SendBytes(frame.data(), frame.size());
        // An empty answer is a valid result here: the acknowledgement and the release still
        // follow, so the next Ask starts from a released line even after a silent or refused
        // request.
        const Bytes answer = Collect(link_, count);
        link_.SendBytes(&link_.State().ack, 1);
        link_.SendLineRelease();
        return answer;
    }
    // An accepted request is answered by an ACK byte and then a frame with the answer line; a
    // refused frame gets a lone NAK instead.
    Bytes Reply(const std::string &line) { return Bytes{kAck} + Frame(line); }
};

// Records 1 to 4 start as numbered groups and the rest blank. Numbers just outside the range, 0
// and 3001, give an empty string, which no real record equals.
TEST(SimulatorTable, StartsFromTheClearedTable) {
    Simulator sim;
    EXPECT_EQ(sim.Record(1), kRecord1);
    EXPECT_EQ(sim.Record(4), ToCp1251("4;ГРУПА 4;0.00;;4;1;1;1;;100000;0;"));
    EXPECT_EQ(sim.Record(5), kBlank);
    EXPECT_EQ(sim.Record(3000), kBlank);
    EXPECT_EQ(sim.Record(0), "");
    EXPECT_EQ(sim.Record(3001), "");
}

// A read is answered with "0;", the record number and the record; a write with "0;" and the number
// alone. Device codes do not keep the case of the name: Хліб is sent, ХЛІБ is stored, and the
// mixed-case text still gives the expected bytes when read back.
TEST_F(ServingTest, ReadsAndWritesRecords) {
    EXPECT_EQ(Ask("R0;1;", 100), Reply("0;1;" + TextToDevice(kRecord1)));
    const std::string text = ToCp1251("7;Хліб;12.50;1.000;1;2;3;4;0;100000;0;");
    EXPECT_EQ(Ask("W0;7;" + TextToDevice(text), 100), Reply("0;7;"));
    EXPECT_EQ(sim_.Record(7), ToCp1251("7;ХЛІБ;12.50;1.000;1;2;3;4;0;100000;0;"));
    EXPECT_EQ(Ask("R0;7;", 100), Reply("0;7;" + TextToDevice(text)));
}

TEST_F(ServingTest, AnswersBadRequestsWithAnErrorLine) {
    // The frames themselves are intact, so each request gets an ACK and then the error line "E;",
    // not a NAK. The cases include a first field other than 0, record numbers just outside 1 to
    // 3000, a negative and a non-numeric number, an unknown command and an empty text.
    for (const char *request : {"R1;1;", "R0;0;", "R0;3001;", "W0;-4;1;", "R0;x;", "Q", ""}) {
        EXPECT_EQ(Ask(request, 100), Reply("E;")) << "\"" << request << "\"";
    }
}

TEST_F(ServingTest, RefusesAFrameWithWrongCheckBytes) {
    link_.SetStationAddress(1);
    ASSERT_EQ(link_.SelectStation(), kSelectOk);
    Bytes frame = Frame("R0;1;");
    // Flipping one bit of the last check byte leaves the request text valid, so the NAK can only
    // come from the check.
    frame.back() ^= 0x01;
    link_.SendBytes(frame.data(), frame.size());
    EXPECT_EQ(Collect(link_, 1), Bytes{kNak});
}

TEST_F(ServingTest, TakesNoFrameUnlessSelected) {
    const Bytes frame = Frame("R0;1;");
    link_.SendBytes(frame.data(), frame.size());
    EXPECT_EQ(Collect(link_, 1), Bytes{}) << "never selected";
    link_.SetStationAddress(2);
    // Sent as raw bytes, so a status reply to the selection would stay on the line. The Collect
    // below follows both sends and therefore shows that neither the selection nor the frame was
    // answered.
    const Bytes other = SelectionCommand(2);
    link_.SendBytes(other.data(), other.size());
    link_.SendBytes(frame.data(), frame.size());
    EXPECT_EQ(Collect(link_, 1), Bytes{}) << "station 2 selected, not this one";
}

// Stations 1 and 2 on one line.
class StationsTest : public SimulatorTest {
  protected:
    StationsTest() : SimulatorTest(TwoStations()) {}
    // Static because it runs to make the base constructor's argument, before any part of the
    // object exists. FaultTest::Faults is static for the same reason.
    static SimOptions TwoStations() {
        SimOptions options;
        options.alsoStations = {2};
        return options;
    }
};

TEST_F(StationsTest, EachStationKeepsItsOwnRecords) {
    OpenLink();
    for (const int32_t station : {1, 2}) {
        link_.SetStationAddress(station);
        ASSERT_EQ(link_.SelectStation(), kSelectOk) << station;
        const std::string status = SimStatusLine(station);
        // The extra byte is for the carriage return that ends the status line.
        EXPECT_EQ(ReplyBufferLine(link_, status.size() + 1), Text(status) + Bytes{kCr}) << station;
        link_.SendLineRelease();
    }

    // Both stations get the same record number with different texts, so a table shared between
    // them would show at the first read.
    const std::string first = "5;FIRST;1.00;;1;1;1;1;;0;0;";
    const std::string second = "5;SECOND;2.00;;2;2;2;2;;0;0;";
    EXPECT_GT(WriteRecord(link_, 1, 5, first.c_str()), 0);
    EXPECT_GT(WriteRecord(link_, 2, 5, second.c_str()), 0);
    char output[kReadOutputSize];
    ASSERT_GT(ReadRecord(link_, 1, 5, output), 0);
    EXPECT_EQ(std::string(output), "0;5;" + first);
    ASSERT_GT(ReadRecord(link_, 2, 5, output), 0);
    EXPECT_EQ(std::string(output), "0;5;" + second);
    EXPECT_EQ(sim_.StationRecord(1, 5), first);
    EXPECT_EQ(sim_.StationRecord(2, 5), second);
    EXPECT_EQ(sim_.Record(5), first) << "Record is the first station's";
    EXPECT_EQ(sim_.StationRecord(2, 1), kRecord1) << "each starts from the cleared table";
    EXPECT_EQ(sim_.StationRecord(3, 5), "") << "not served";

    // Station 2 selected, then station 3 called: no answer, and station 2 no longer
    // takes frames.
    const Bytes select2 = SelectionCommand(2);
    link_.SendBytes(select2.data(), select2.size());
    // Reading on to silence takes the whole status reply off the line; otherwise its remaining
    // bytes would look like an answer from station 3 below.
    EXPECT_EQ(Collect(link_, 100), Frame(SimStatusLine(2)));
    const Bytes select3 = SelectionCommand(3);
    link_.SendBytes(select3.data(), select3.size());
    EXPECT_EQ(Collect(link_, 1), Bytes{}) << "station 3 is not served";
    const Bytes frame = Frame("R0;5;");
    link_.SendBytes(frame.data(), frame.size());
    EXPECT_EQ(Collect(link_, 1), Bytes{}) << "no station selected";
    link_.SendLineRelease();
}

TEST(SimulatorTable, SavesAndLoadsEachStationsTable) {
    const std::string path = TempPath("station-table.txt");
    const std::string unwritten = TempPath("station-unwritten.txt");
    SimOptions options;
    options.station = 4;
    // Station 4 is named again among the further stations. It must still have a single table, the
    // one that Record and SetRecord use, which the comparison of StationRecord(4, 2) with
    // Record(2) checks.
    options.alsoStations = {9, 4};
    Simulator sim(options);
    const std::string nine = "2;NINE;9.00;;1;1;1;1;;0;0;";
    sim.SetStationRecord(9, 2, nine);
    EXPECT_EQ(sim.StationRecord(4, 2), sim.Record(2));
    EXPECT_NE(sim.Record(2), nine);

    std::string error;
    ASSERT_TRUE(sim.SaveTable(path, &error, 9)) << error;
    Simulator loaded(options);
    ASSERT_TRUE(loaded.LoadTable(path, &error, 9)) << error;
    EXPECT_EQ(loaded.StationRecord(9, 2), nine);
    EXPECT_EQ(loaded.Record(2), sim.Record(2)) << "the first station is left as it was";
    ASSERT_TRUE(loaded.LoadTable(path, &error)) << error;
    EXPECT_EQ(loaded.Record(2), nine) << "0 is the first station";

    // Setting a record of a station that is not served is ignored without an error, while loading
    // and saving report one.
    sim.SetStationRecord(5, 2, nine);
    EXPECT_EQ(sim.StationRecord(5, 2), "");
    // The file exists and loaded well above, so this failure comes from the station number alone.
    EXPECT_FALSE(sim.LoadTable(path, &error, 5));
    EXPECT_EQ(error, "station 5 is not served");
    EXPECT_FALSE(sim.SaveTable(unwritten, &error, 5));
    EXPECT_EQ(error, "station 5 is not served");
    struct stat info {};
    EXPECT_NE(stat(unwritten.c_str(), &info), 0) << "nothing written";
    std::remove(path.c_str());
}

class FaultTest : public ServingTest {
  protected:
    FaultTest() : ServingTest(Faults()) {}
    static SimOptions Faults() {
        SimOptions options;
        // The fault lists are indexed by the SimFault value and hold record numbers. Each fault
        // has records of its own, so one request meets one kind of fault; Cut has two, 6 for the
        // read and 7 for the write.
        options.faults.records[static_cast<std::size_t>(SimFault::Silence)] = {2};
        options.faults.records[static_cast<std::size_t>(SimFault::Nak)] = {3};
        options.faults.records[static_cast<std::size_t>(SimFault::ErrorLine)] = {4};
        options.faults.records[static_cast<std::size_t>(SimFault::Fill)] = {5};
        options.faults.records[static_cast<std::size_t>(SimFault::Cut)] = {6, 7};
        return options;
    }
};

TEST_F(FaultTest, MisbehavesOnChosenRecords) {
    const Bytes normal = Reply("0;5;" + kBlank);
    // Builds the answer with a fill byte after every second character: "0;5;" goes out as "0;",
    // fill, "5;", fill. The last three bytes, the carriage return and two check bytes, are copied
    // from the normal answer, so the fills do not count towards the check.
    Bytes filled{kAck, kLf};
    const std::string line = "0;5;" + kBlank;
    for (std::size_t i = 0; i < line.size(); ++i) {
        filled.push_back(static_cast<uint8_t>(line[i]));
        if (i % 2 == 1) {
            filled.push_back(kFill);
        }
    }
    filled.insert(filled.end(), normal.end() - 3, normal.end());

    EXPECT_EQ(Ask("R0;2;", 100), Bytes{});
    EXPECT_EQ(Ask("R0;3;", 100), Bytes{kNak});
    EXPECT_EQ(Ask("R0;4;", 100), Reply("E;"));
    EXPECT_EQ(Ask("R0;5;", 100), filled);
    const Bytes whole = Reply("0;6;" + kBlank);
    // The cut answer keeps the ACK, the line feed and 16 characters of the line, here "0;6;0;
    // ;0.00;;4;". The carriage return and the check bytes never come.
    EXPECT_EQ(Ask("R0;6;", 100), Bytes(whole.begin(), whole.begin() + 2 + 16));
    EXPECT_EQ(Ask("R0;8;", 100), Reply("0;8;" + kBlank)) << "other records as usual";

    // A write refused or unanswered stores nothing; a cut reply came after storing.
    const std::string text = "1;A;0.00;;1;1;1;1;;0;0;";
    EXPECT_EQ(Ask("W0;3;" + text, 100), Bytes{kNak});
    EXPECT_EQ(sim_.Record(3), ToCp1251("3;ГРУПА 3;0.00;;3;1;1;1;;100000;0;"));
    Ask("W0;7;" + text, 100);
    // The record is stored as sent: its own first field stays 1 although the request addressed
    // record 7.
    EXPECT_EQ(sim_.Record(7), text);
}

TEST(SimulatorFaults, RatesFollowTheSeed) {
    // Makes a new simulator and a new link for each run, so two runs with the same seed start
    // alike and must give the same string of 24 outcomes.
    auto firstBytes = [](uint32_t seed) {
        SimOptions options;
        options.faults.seed = seed;
        options.faults.rate[static_cast<std::size_t>(SimFault::Nak)] = 0.5;
        Simulator sim(options);
        EXPECT_TRUE(sim.Start());
        setenv("VEDLAPRG_COM1", sim.SlavePath().c_str(), 1);
        Link link;
        EXPECT_EQ(link.OpenPort(1, 9600), kOpenOk);
        std::string answers;
        for (int i = 0; i < 24; ++i) {
            EXPECT_EQ(link.SelectStation(), kSelectOk);
            const Bytes frame = Frame("R0;1;");
            link.SendBytes(frame.data(), frame.size());
            const Bytes answer = Collect(link, 1);
            // One letter for each request: '-' for silence, 'N' for a NAK, 'A' for anything else.
            answers += answer.empty() ? '-' : answer[0] == kNak ? 'N' : 'A';
            if (!answer.empty() && answer[0] == kAck) {
                // Takes the rest of an accepted answer off the line so that its bytes are not read
                // as the next round's. The 4 covers the line feed, the carriage return and two
                // check bytes; with "0;1;" and the 34 characters of record 1 that makes 42. An
                // exact count also spares waiting for silence.
                Collect(link, 4 + ("0;1;" + kRecord1).size());
            }
            link.SendLineRelease();
        }
        link.ClosePort(1);
        return answers;
    };
    const std::string first = firstBytes(11);
    EXPECT_EQ(first, firstBytes(11));
    // Without these checks two runs that never drew a fault, or always drew one, would pass as
    // equal.
    EXPECT_NE(first.find('N'), std::string::npos) << first;
    EXPECT_NE(first.find('A'), std::string::npos) << first;
    EXPECT_EQ(first.find('-'), std::string::npos) << first;
}

TEST(SimulatorPacing, APacedLineCarriesTheSameExchange) {
    SimOptions options;
    options.baud = 38400;
    Simulator sim(options);
    ASSERT_TRUE(sim.Start());
    setenv("VEDLAPRG_COM1", sim.SlavePath().c_str(), 1);
    Link link;
    ASSERT_EQ(link.OpenPort(1, 38400), kOpenOk);
    const std::string text = "12;PACED;1.00;;1;1;1;1;;0;0;";
    EXPECT_GT(WriteRecord(link, 1, 12, text.c_str()), 0);
    char output[kReadOutputSize];
    // The length returned counts the "0;12;" in front of the record, 5 characters, but not the
    // terminating zero: 5 + 28 = 33 here.
    EXPECT_EQ(ReadRecord(link, 1, 12, output), static_cast<int32_t>(5 + text.size()));
    EXPECT_EQ(std::string(output), "0;12;" + text);
    link.ClosePort(1);
}

TEST(SimulatorTable, SavesAndLoadsArticleFiles) {
    const std::string path = TempPath("table.txt");
    Simulator sim;
    sim.SetRecord(2, ToCp1251("2;Молоко;21.00;3.000;1;1;1;1;0;7;8;"));
    std::string error;
    ASSERT_TRUE(sim.SaveTable(path, &error)) << error;
    // The file must be exactly the 3000 records in order, each ended by CR LF, with no header and
    // no end mark. Any other byte fails the comparison.
    std::string expected;
    for (int32_t n = 1; n <= 3000; ++n) {
        expected += sim.Record(n) + "\r\n";
    }
    EXPECT_EQ(ReadFile(path), expected);

    Simulator loaded;
    ASSERT_TRUE(loaded.LoadTable(path, &error)) << error;
    for (int32_t n : {1, 2, 3, 2999, 3000}) {
        EXPECT_EQ(loaded.Record(n), sim.Record(n)) << n;
    }
    std::remove(path.c_str());
}

TEST(SimulatorTable, LoadsLinesUpToTheirEleventhSeparator) {
    const std::string path = TempPath("odd.txt");
    std::string lines = "1;a;b;c;d;e;f;g;h;i;j;extra\n2;;;;;;;;;;;\r\n";
    for (int n = 3; n <= 3000; ++n) {
        lines += kBlank + "\n";
    }
    WriteFile(path, lines + "\x1A" + "ignored");
    Simulator sim;
    std::string error;
    ASSERT_TRUE(sim.LoadTable(path, &error)) << error;
    EXPECT_EQ(sim.Record(1), "1;a;b;c;d;e;f;g;h;i;j;");
    EXPECT_EQ(sim.Record(2), "2;;;;;;;;;;;");

    // Fields are counted by their separators: "1;2;3;" has 3.
    WriteFile(path, "1;2;3;\n");
    EXPECT_FALSE(sim.LoadTable(path, &error));
    EXPECT_NE(error.find("line 1 has 3 fields"), std::string::npos) << error;
    // An empty line at the end just closes the list, so the complaint is about the number of
    // records, 1, and not about the empty line.
    WriteFile(path, kBlank + "\n\n");
    EXPECT_FALSE(sim.LoadTable(path, &error));
    EXPECT_NE(error.find("1 records"), std::string::npos) << error;
    // An empty line with records after it would lose them.
    WriteFile(path, kBlank + "\n\n" + kBlank + "\n");
    EXPECT_FALSE(sim.LoadTable(path, &error));
    EXPECT_NE(error.find("line 2 is empty"), std::string::npos) << error;
    EXPECT_FALSE(sim.LoadTable(TempPath("missing.txt"), &error));
    std::remove(path.c_str());
}

TEST(SimulatorProgram, ServesTracesAndKeepsItsTableAcrossRuns) {
    const std::string table = TempPath("program-in.txt");
    const std::string saved = TempPath("program-out.txt");
    const std::string linkPath = TempPath("link");
    const std::string trace = TempPath("trace.txt");
    {
        // This simulator only makes the input file. Record 9 differs from the cleared table, so
        // reading it from the program shows that --load took effect.
        Simulator source;
        source.SetRecord(9, "9;NINE;9.00;;1;1;1;1;;0;0;");
        std::string error;
        ASSERT_TRUE(source.SaveTable(table, &error)) << error;
    }
    SimProcess program;
    std::string error;
    ASSERT_TRUE(program.Start(
        VEDLA_SIM_PROGRAM,
        {"--station", "3", "--load", table, "--save", saved, "--link", linkPath, "--trace"}, trace,
        &error))
        << error;
    struct stat info {};
    // lstat looks at the link itself; stat would follow it to the terminal and the check for a
    // symbolic link would fail.
    ASSERT_EQ(lstat(linkPath.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));

    setenv("VEDLAPRG_COM1", linkPath.c_str(), 1);
    Link link;
    // Taken before the port opens, so the differences below cover the whole session, including
    // anything sent while opening. Only differences are compared, not the counters themselves.
    const LinkTraffic before = link.Traffic();
    ASSERT_EQ(link.OpenPort(1, 38400), kOpenOk);
    link.SetStationAddress(3);
    ASSERT_EQ(link.SelectStation(), kSelectOk);
    Bytes frame = Frame("R0;9;");
    link.SendBytes(frame.data(), frame.size());
    EXPECT_EQ(Collect(link, 100), Bytes{kAck} + Frame("0;9;9;NINE;9.00;;1;1;1;1;;0;0;"));
    link.SendLineRelease();
    ASSERT_EQ(link.SelectStation(), kSelectOk);
    frame = Frame("W0;10;10;TEN;0.00;;1;1;1;1;;0;0;");
    link.SendBytes(frame.data(), frame.size());
    EXPECT_EQ(Collect(link, 100), Bytes{kAck} + Frame("0;10;"));
    const LinkTraffic beforeClose = link.Traffic();
    ASSERT_EQ(link.ClosePort(1), kCloseOk);

    // The program must have ended before the files are read: the saved table is checked for what
    // it held at the end, and the trace for the whole session.
    EXPECT_EQ(program.Stop(), 0);
    EXPECT_NE(lstat(linkPath.c_str(), &info), 0) << "the link is removed";
    Simulator reloaded;
    ASSERT_TRUE(reloaded.LoadTable(saved, &error)) << error;
    EXPECT_EQ(reloaded.Record(9), "9;NINE;9.00;;1;1;1;1;;0;0;");
    EXPECT_EQ(reloaded.Record(10), "10;TEN;0.00;;1;1;1;1;;0;0;");
    EXPECT_EQ(reloaded.Record(1), kRecord1);

    const std::string traced = ReadFile(trace);
    const std::string toRegister = TracedBytes(traced, "->");
    const std::string fromRegister = TracedBytes(traced, "<-");
    // Offset 0 means the trace begins with the selection, where 30 33 is station 3 as the digits
    // "03". The register's first bytes are its status line "03;0;" between a line feed and a
    // carriage return. The third pattern is the answer to the write: ACK, then "0;10;" framed the
    // same way.
    EXPECT_EQ(toRegister.find(" FF FF FF FF FF FF FF FF FF FF 11 11 30 33 FF"), 0U) << traced;
    EXPECT_EQ(fromRegister.find(" 0A 30 33 3B 30 3B 0D"), 0U) << traced;
    EXPECT_NE(fromRegister.find(" 06 0A 30 3B 31 30 3B 0D"), std::string::npos) << traced;
    // Every byte, but for those of the closing release that may have been on their
    // way when the program stopped.
    EXPECT_GE(toRegister.size() / 3, beforeClose.sent - before.sent) << traced;
    // The upper bound takes in the bytes sent while closing, which the program may or may not have
    // read before it stopped.
    EXPECT_LE(toRegister.size() / 3, link.Traffic().sent - before.sent) << traced;
    EXPECT_EQ(fromRegister.size() / 3, link.Traffic().received - before.received)
        << "every byte received is traced";
    for (const std::string &path : {table, saved, trace}) {
        std::remove(path.c_str());
    }
}

TEST(SimulatorProgram, MisbehavesOnEveryRecordOfARangeInAFaultList) {
    SimProcess program;
    std::string error;
    ASSERT_TRUE(program.Start(VEDLA_SIM_PROGRAM, {"--nak-at", "5-7"}, "", &error)) << error;
    setenv("VEDLAPRG_COM1", program.SlavePath().c_str(), 1);
    Link link;
    ASSERT_EQ(link.OpenPort(1, 38400), kOpenOk);
    link.SetStationAddress(1);
    // Does the same steps as ServingTest::Ask, on a link to the separate program instead of the
    // fixture's simulator.
    const auto ask = [&link](int record) {
        EXPECT_EQ(link.SelectStation(), kSelectOk);
        link.SendFill(11);
        const Bytes frame = Frame("R0;" + std::to_string(record) + ";");
        link.SendBytes(frame.data(), frame.size());
        const Bytes answer = Collect(link, 100);
        link.SendBytes(&link.State().ack, 1);
        link.SendLineRelease();
        return answer;
    };
    // Both ends of the range 5-7 are refused and 8 is answered, so the range includes its last
    // number and stops there.
    EXPECT_EQ(ask(5), Bytes{kNak});
    EXPECT_EQ(ask(7), Bytes{kNak});
    EXPECT_EQ(ask(8), Bytes{kAck} + Frame("0;8;" + kBlank));
    EXPECT_EQ(link.ClosePort(1), kCloseOk);
    // The terminal goes away with the program, so the variable is cleared before a later test in
    // this process could open a stale path.
    unsetenv("VEDLAPRG_COM1");
    EXPECT_EQ(program.Stop(), 0);
}

TEST(SimulatorProgram, ServesEveryStationGiven) {
    SimProcess program;
    std::string error;
    ASSERT_TRUE(program.Start(VEDLA_SIM_PROGRAM, {"--station", "4", "--station", "7"}, "", &error))
        << error;
    setenv("VEDLAPRG_COM1", program.SlavePath().c_str(), 1);
    Link link;
    ASSERT_EQ(link.OpenPort(1, 38400), kOpenOk);
    const std::string text = "5;SEVEN;7.00;;1;1;1;1;;0;0;";
    EXPECT_GT(WriteRecord(link, 7, 5, text.c_str()), 0);
    char output[kReadOutputSize];
    ASSERT_GT(ReadRecord(link, 7, 5, output), 0);
    EXPECT_EQ(std::string(output), "0;5;" + text);
    // The same record read from station 4 is still blank, so the write to station 7 went to a
    // table of its own.
    ASSERT_GT(ReadRecord(link, 4, 5, output), 0);
    EXPECT_EQ(std::string(output), "0;5;" + kBlank);
    EXPECT_EQ(link.ClosePort(1), kCloseOk);
    unsetenv("VEDLAPRG_COM1");
    EXPECT_EQ(program.Stop(), 0);
}

// What vedla-sim says on stderr, and its exit status, when it refuses its arguments.
struct Refusal {
    // Stays -1 when the program could not be started or was ended by a signal, so it never equals
    // an exit status the tests expect.
    int status = -1;
    std::string err;
};

// Runs the program with stderr sent to a file and waits for it to end. Use it only with arguments
// the program refuses: the wait has no time limit, and a program that accepts its arguments goes
// on serving.
Refusal RunRefused(const std::vector<std::string> &arguments) {
    const std::string errPath = TempPath("refused-stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = -1;
    const int spawned = SpawnProgram(VEDLA_SIM_PROGRAM, arguments, &actions, {}, &pid);
    posix_spawn_file_actions_destroy(&actions);
    Refusal refusal;
    int status = 0;
    // The order matters: pid is set only when the start succeeded, and the exit status has a
    // meaning only after a normal exit.
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
        refusal.status = WEXITSTATUS(status);
    }
    refusal.err = ReadFile(errPath);
    std::remove(errPath.c_str());
    return refusal;
}

struct RecordListRefusal {
    const char *name;
    const char *list;
    // Empty when the refused item is itself empty; the message then ends right after the colon and
    // the space.
    const char *named;  // the item the message names
};

class SimulatorRecordListTest : public ::testing::TestWithParam<RecordListRefusal> {};

TEST_P(SimulatorRecordListTest, NamesTheItemItRefuses) {
    const Refusal refusal = RunRefused({"--nak-at", GetParam().list});
    EXPECT_EQ(refusal.status, 2);
    EXPECT_EQ(refusal.err,
              std::string("vedla-sim: bad value for --nak-at: ") + GetParam().named + "\n");
}

// The repeated station is not next to its first mention, so comparing neighbours alone would miss
// it. SimOptions is less strict: there a repeated station is accepted.
TEST(SimulatorProgram, RefusesAStationGivenTwice) {
    const Refusal refusal = RunRefused({"--station", "3", "--station", "5", "--station", "3"});
    EXPECT_EQ(refusal.status, 2);
    EXPECT_EQ(refusal.err, "vedla-sim: station 3 given twice\n");
}

// 0 and 3001 are the nearest numbers outside the valid range. In "17,3001" the first item is good,
// so the message must name the refused item and not the whole list. An empty list counts as one
// empty item.
INSTANTIATE_TEST_SUITE_P(Refusals, SimulatorRecordListTest,
                         ::testing::Values(RecordListRefusal{"Letters", "5,x,17", "x"},
                                           RecordListRefusal{"RecordZero", "0", "0"},
                                           RecordListRefusal{"PastTheLastRecord", "17,3001",
                                                             "3001"},
                                           RecordListRefusal{"EmptyItem", "5,,17", ""},
                                           RecordListRefusal{"EmptyList", "", ""}),
                         [](const ::testing::TestParamInfo<RecordListRefusal> &test) {
                             // GoogleTest adds this to the test's name, so names must be unique
                             // and made of letters, digits or underscores.
                             return std::string(test.param.name);
                         });

}  // namespace
}  // namespace vedla::test
