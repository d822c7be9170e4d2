// The byte channel: cancel, port faults, the write deadline, and the line trace.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "link/Link.h"
#include "link/Trace.h"
#include "tests/link/LinkTestSupport.h"
#include "tests/support/TestFiles.h"

namespace vedla::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The process id keeps test processes that run at the same time off each other's files; `name`
// keeps the tests of one process apart.
std::string TempPath(const std::string &name) {
    return ::testing::TempDir() + "vedla-channel-" + std::to_string(getpid()) + "-" + name;
}

// Splits at each LF. A last line without its LF still counts, a closing LF adds no empty line, and
// an empty text gives no lines.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The bytes of the trace lines of one direction ("->" or "<-").
Bytes TracedBytes(const std::vector<std::string> &lines, const std::string &arrow) {
    Bytes bytes;
    for (const std::string &line : lines) {
        // The arrow stands in columns 11 and 12, after ten characters of time and a space.
        // compare() throws for a line shorter than 11 characters, so callers pass trace lines or
        // text at least that long.
        if (line.compare(11, 2, arrow) != 0) {
            continue;
        }
        // The first hex pair is at column 14 and each further one 3 on. A line of two bytes has 19
        // characters: pairs at 14 and 17 are read, and 20 ends the loop.
        for (std::size_t at = 14; at + 2 <= line.size(); at += 3) {
            bytes.push_back(static_cast<uint8_t>(std::stoul(line.substr(at, 2), nullptr, 16)));
        }
    }
    return bytes;
}

// A trace line: the time in 10 characters, to the millisecond; the arrow; 1 to 24
// bytes, each a space and two capital hex digits.
bool IsTraceLine(const std::string &line) {
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // Ten characters of time and three of arrow make 13, then three for each byte: 16 characters
    // for one byte, 85 for the full 24. The division without remainder also keeps the byte loop
    // below from indexing past the end.
    if (line.size() < 16 || (line.size() - 13) % 3 != 0 || (line.size() - 13) / 3 > 24) {
        return false;
    }
    // The point is at column 6, with at least one digit before it and exactly three after, as in "
    // 12.345".
    const std::size_t point = line.find('.');
    if (point != 6 || !digit(line[5]) || !digit(line[7]) || !digit(line[8]) || !digit(line[9])) {
        return false;
    }
    // The five columns before the last whole digit may be padded with spaces.
    for (std::size_t i = 0; i < 5; ++i) {
        if (line[i] != ' ' && !digit(line[i])) {
            return false;
        }
    }
    if (line.compare(10, 3, " ->") != 0 && line.compare(10, 3, " <-") != 0) {
        return false;
    }
    for (std::size_t at = 13; at < line.size(); at += 3) {
        if (line[at] != ' ' || !hex(line[at + 1]) || !hex(line[at + 2])) {
            return false;
        }
    }
    return true;
}

// Waits until the link's port takes no more output (the other side not reading), for
// at most `limit`: a writer that has more to hand over then waits for room.
bool WaitUntilFull(const Link &link, std::chrono::seconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    while (Clock::now() < end) {
        // A poll with no timeout only looks. It returns 0 when the port has no room and no error
        // or hang-up to report, so a closed other side does not pass for a full queue.
        pollfd room{link.State().handle, POLLOUT, 0};
        if (poll(&room, 1, 0) == 0) {
            return true;
        }
        // Looked at again after a moment; the limit bounds the whole.
        (void)poll(nullptr, 0, 5);
    }
    return false;
}

using ChannelTest = SimulatorTest;

TEST_F(ChannelTest, ACancelEndsAWaitForAByteAtOnce) {
    OpenLink();
    sim_.ScriptSelections({SimAnswer::Silence});
    // The selection blocks, so it runs on a thread of its own while this one cancels it. The
    // future's destructor waits for that thread, so `this` stays valid even when an ASSERT leaves
    // the test early.
    std::future<int32_t> selecting =
        std::async(std::launch::async, [this] { return link_.SelectStation(); });
    // The cancel must not come before the selection is out: a cancelled link sends nothing, and
    // the bytes expected at the end include this first selection.
    ASSERT_TRUE(sim_.WaitForBytes(Selection(1).size()));  // now waiting for the answer
    const Clock::time_point cancelled = Clock::now();
    link_.SetLinkCancel(true);
    ASSERT_EQ(selecting.wait_for(10s), std::future_status::ready);
    const Clock::duration took = Clock::now() - cancelled;
    EXPECT_EQ(selecting.get(), kSelectNoAnswer);
    EXPECT_LT(took, 200ms) << "a 300 ms wait ran out instead";
    EXPECT_TRUE(link_.LinkCancelled());
    uint8_t byte = 0;
    EXPECT_FALSE(link_.ReceiveByte(&byte));
    EXPECT_FALSE(link_.SendFill(1)) << "nothing is sent while cancelled";
    link_.SetLinkCancel(false);
    EXPECT_FALSE(link_.LinkCancelled());
    EXPECT_EQ(link_.LinkFault(), 0) << "a cancel is no fault of the port";
    EXPECT_EQ(link_.SelectStation(), kSelectOk)
        << "the link works again once the cancel is cleared";
    // Two selections but one acknowledgement, since the first got no answer. The fill byte refused
    // during the cancel must not show up between them.
    ExpectOnLine(Selection(1) + Selection(1) + Acknowledge());
}

TEST_F(ChannelTest, ACancelEndsAWriteWaitingForRoom) {
    OpenLink();
    sim_.SetReading(false);
    // A write far longer than the queues, with a deadline of minutes.
    std::future<bool> sending =
        std::async(std::launch::async, [this] { return link_.SendFill(1 << 20); });
    // Cancelling only once the port is full makes sure the write is cancelled while it waits for
    // room, not before it has begun.
    ASSERT_TRUE(WaitUntilFull(link_, 30s)) << "the queue took it all";
    // A zero wait only asks whether the call has returned; timeout means it is still running.
    ASSERT_EQ(sending.wait_for(0s), std::future_status::timeout) << "the queue took it all";
    // The write's deadline is the line time of a MiB at 9600 bit/s, some 20 minutes:
    // a write that ends within a minute was ended by the cancel.
    link_.SetLinkCancel(true);
    ASSERT_EQ(sending.wait_for(60s), std::future_status::ready) << "the write waited on";
    EXPECT_FALSE(sending.get());
    link_.SetLinkCancel(false);
    sim_.SetReading(true);
}

TEST_F(ChannelTest, AWriteThatTheOtherSideDoesNotTakeGivesUpAtItsDeadline) {
    OpenLink();
    sim_.SetReading(false);
    const std::size_t queued = FillOutputQueue(link_);
    ASSERT_GT(queued, 0U);
    // Taken after the queue was filled, so that the difference below counts only what the
    // selection itself got in.
    const LinkTraffic before = link_.Traffic();
    const std::optional<int32_t> selected = ReturnsWithin<int32_t>(
        10s, [this] { return link_.SelectStation(); }, [this] { sim_.SetReading(true); });
    ASSERT_TRUE(selected.has_value()) << "the selection blocked in write()";
    EXPECT_EQ(*selected, kSelectNoAnswer);
    EXPECT_EQ(link_.LinkFault(), 0) << "a full queue is no fault of the port";

    // Once the other side reads again, the line works: it gets the fill bytes that
    // waited, then the next selection.
    const std::size_t partial = static_cast<std::size_t>(link_.Traffic().sent - before.sent);
    EXPECT_LE(partial, 10U) << "only fill bytes of the first try went in";
    sim_.SetReading(true);
    // The old bytes have to drain first, so that the next selection finds room in the queue.
    ASSERT_TRUE(sim_.WaitForBytes(queued + partial));
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    // The queued bytes and those of the failed selection are all fill bytes, so one run of their
    // summed length covers both.
    ExpectOnLine(Fill(queued + partial) + Selection(1) + Acknowledge());
}

TEST_F(ChannelTest, TheOtherEndClosingIsAPortFault) {
    OpenLink();
    sim_.ScriptSelections({SimAnswer::Silence});
    std::future<int32_t> selecting =
        std::async(std::launch::async, [this] { return link_.SelectStation(); });
    ASSERT_TRUE(sim_.WaitForBytes(Selection(1).size()));
    sim_.Stop();
    ASSERT_EQ(selecting.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(selecting.get(), kSelectNoAnswer);
    // Unlike a cancel, which leaves the fault at 0, a lost other end is recorded and makes the
    // later receive and send fail too.
    EXPECT_NE(link_.LinkFault(), 0);
    uint8_t byte = 0;
    EXPECT_FALSE(link_.ReceiveByte(&byte));
    EXPECT_FALSE(link_.SendFill(1));
    EXPECT_EQ(link_.ClosePort(1), kCloseOk);

    // A new open starts without a fault.
    ASSERT_TRUE(sim_.Start());
    // A restarted simulator can have a different path, so the variable is overwritten before the
    // port is opened again.
    setenv("VEDLAPRG_COM1", sim_.SlavePath().c_str(), 1);
    OpenLink();
    EXPECT_EQ(link_.LinkFault(), 0);
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
}

TEST_F(ChannelTest, LeftOverInputIsNotTakenForTheNextAnswer) {
    OpenLink();
    // An answer with three stray bytes behind it; they wait until the next selection.
    sim_.ScriptSelections({SimReply::Raw(Frame(SimStatusLine(1)) + Text("XYZ"))});
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    EXPECT_EQ(link_.SelectStation(), kSelectOk) << "the stray bytes failed the next selection";
    // One selection each time: a repeated try caused by the stray bytes would show here as an
    // extra one.
    ExpectOnLine(Selection(1) + Acknowledge() + Selection(1) + Acknowledge());
}

TEST_F(ChannelTest, FillBytesAloneDoNotKeepALineAlive) {
    OpenLink();
    sim_.ScriptSelections({SimReply::FillForever(Bytes{kLf, '0', '1'})});
    std::size_t length = 0;
    const std::optional<int> ended = ReturnsWithin<int>(
        10s,
        [this, &length] {
            uint8_t byte = 0;
            // The sending half of a selection done by hand, so that the result of ReceiveLine can
            // be seen directly.
            link_.SendFill(10);
            const Bytes command = SelectionCommand(1);
            link_.SendBytes(command.data(), command.size());
            // The LF that starts the answer is taken here, so ReceiveLine begins at the '0'.
            if (!link_.ReceiveByte(&byte) || byte != kLf) {
                return -1;
            }
            return static_cast<int>(link_.ReceiveLine(link_.ReplyBuffer().data(),
                                                      link_.ReplyBuffer().size(), true, &length));
        },
        [this] { sim_.Stop(); });
    ASSERT_TRUE(ended.has_value()) << "the line never ended";
    EXPECT_EQ(*ended, static_cast<int>(LineRead::Overdue));
    // Only '0' and '1' count: the LF was read before, and the endless fill bytes are not stored as
    // part of the line.
    EXPECT_EQ(length, 2U);
}

TEST_F(ChannelTest, TheTraceShowsEveryByteBothWays) {
    const std::string path = TempPath("trace.txt");
    // The temporary stream closes at the end of this statement, so its line is in the file before
    // the link opens it.
    std::ofstream(path) << "an earlier run\n";
    link_.SetTrace(path);
    OpenLink();
    link_.SetTrace("");  // for the next open; this one keeps its trace
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    // Closing comes before reading the file: it sends the release expected below, and a trace's
    // last line may stay pending until the trace ends.
    ASSERT_EQ(link_.ClosePort(1), kCloseOk);

    const std::vector<std::string> lines = Lines(ReadFile(path));
    // The earlier line and at least three traced ones, as each change of direction starts a new
    // line: selection out, answer in, acknowledgement out.
    ASSERT_GE(lines.size(), 4U);
    EXPECT_EQ(lines[0], "an earlier run") << "the trace is appended";
    const std::vector<std::string> traced(lines.begin() + 1, lines.end());
    for (const std::string &line : traced) {
        EXPECT_TRUE(IsTraceLine(line)) << "\"" << line << "\"";
    }
    EXPECT_EQ(TracedBytes(traced, "->"), Selection(1) + Acknowledge() + Release());
    EXPECT_EQ(TracedBytes(traced, "<-"), Frame(SimStatusLine(1)));
    std::remove(path.c_str());
}

TEST_F(ChannelTest, NoTraceOnceTheTraceFileIsCleared) {
    const std::string path = TempPath("no-trace.txt");
    link_.SetTrace(path);
    link_.SetTrace("");
    OpenLink();
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    ASSERT_EQ(link_.ClosePort(1), kCloseOk);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// A second link beside the fixture's, to a register of its own at station 2: a
// cancel, a fault and a trace are each link's own.
TEST_F(ChannelTest, TwoLinksKeepTheirCancelFaultAndTraceApart) {
    SimOptions options;
    options.station = 2;
    Simulator otherSim(options);
    ASSERT_TRUE(otherSim.Start());
    Link other;
    ASSERT_EQ(other.OpenPortPath(otherSim.SlavePath().c_str(), 9600), kOpenOk);
    other.SetStationAddress(2);
    const std::string path = TempPath("first-link-trace.txt");
    // Traces are appended, so a file left by an earlier run would add its bytes to those compared
    // below.
    std::remove(path.c_str());
    link_.SetTrace(path);
    OpenLink();

    link_.SetLinkCancel(true);
    // Cancelled before it starts, this selection sends nothing, which is why the count and the
    // line below hold a single selection.
    EXPECT_EQ(link_.SelectStation(), kSelectNoAnswer);
    EXPECT_FALSE(other.LinkCancelled());
    EXPECT_EQ(other.SelectStation(), kSelectOk) << "the other link is not cancelled";
    link_.SetLinkCancel(false);

    otherSim.Stop();
    EXPECT_EQ(other.SelectStation(), kSelectNoAnswer);
    EXPECT_NE(other.LinkFault(), 0);
    EXPECT_EQ(link_.LinkFault(), 0) << "the other port's fault is not this one's";
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    EXPECT_EQ(link_.Traffic().sent, (Selection(1) + Acknowledge()).size());
    EXPECT_EQ(other.ClosePort(kPathPort), kCloseOk);
    // The sent count above has no release yet while the trace below does, so this call has to stay
    // ahead of reading the file.
    ExpectOnLine(Selection(1) + Acknowledge());

    const std::vector<std::string> lines = Lines(ReadFile(path));
    EXPECT_EQ(TracedBytes(lines, "->"), Selection(1) + Acknowledge() + Release());
    EXPECT_EQ(TracedBytes(lines, "<-"), Frame(SimStatusLine(1)));
    std::remove(path.c_str());
}

TEST(LineTrace, OneLineARunOfAtMost24BytesInOneDirection) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        LineTrace trace(fds[1]);
        // Two more than a line holds, so the run is split into 24 and 2.
        const Bytes sent = Fill(26);
        trace.Add(LineTrace::Direction::ToRegister, sent.data(), sent.size());
        const Bytes answer{kAck, kLf, 0x30};
        trace.Add(LineTrace::Direction::FromRegister, answer.data(), 1);
        // Added separately but in the same direction, these two bytes join the one before on a
        // single line, "06 0A 30".
        trace.Add(LineTrace::Direction::FromRegister, answer.data() + 1, 2);
        // Three bytes neither fill a line nor meet a change of direction, so they are still held
        // back.
        EXPECT_TRUE(trace.Pending());
    }  // the last line is written on destruction
    // Without closing the write end, the read loop below would never see the end of the pipe and
    // would block.
    close(fds[1]);
    std::string text;
    char chunk[512];
    for (ssize_t got; (got = read(fds[0], chunk, sizeof chunk)) > 0;) {
        text.append(chunk, static_cast<std::size_t>(got));
    }
    close(fds[0]);
    const std::vector<std::string> lines = Lines(text);
    ASSERT_EQ(lines.size(), 3U) << text;
    std::string full = " ->";
    for (int i = 0; i < 24; ++i) {
        full += " FF";
    }
    // The first ten characters are the time, which differs from run to run, so only the rest is
    // compared.
    EXPECT_EQ(lines[0].substr(10), full);
    EXPECT_EQ(lines[1].substr(10), " -> FF FF");
    EXPECT_EQ(lines[2].substr(10), " <- 06 0A 30");
    for (const std::string &line : lines) {
        EXPECT_TRUE(IsTraceLine(line)) << "\"" << line << "\"";
    }
}

}  // namespace
}  // namespace vedla::test
