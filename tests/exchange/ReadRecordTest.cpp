/*
 * Runs ReadRecord against the simulated cash register and checks three things after a call: the
 * result code, the caller's output area and the exact bytes put on the line. A test scripts the
 * simulator's replies or stored records, calls Read, then compares the line traffic with a
 * sequence built from Attempt, Acknowledge and ReadClosing. Requests beyond the script get a
 * normal answer, which is how a retry or a following read succeeds. Error lines are retried up to
 * ten attempts, whereas a refused, silent or unreadable reply ends the read at once.
 */
#include <chrono>
#include <cstring>
#include <future>
#include <string>

#include "table/Cp1251.h"
#include "table/RecordText.h"
#include "tests/exchange/RecordTestSupport.h"

namespace vedla::test {
namespace {

// Holds no zero byte, so a terminator or text written by a read stands out against it.
const std::string kUntouched(250, 'Z');

class ReadRecordTest : public RecordTest {
  protected:
    // Reads record `record` into a 250-byte area that starts out as kUntouched.
    int32_t Read(int32_t record, int32_t station = 1) {
        // Copies 250 bytes without a terminator, so the area is not a C string until a read has
        // stored one.
        std::memcpy(output_, kUntouched.data(), sizeof output_);
        return ReadRecord(link_, station, record, output_);
    }
    // Takes the whole area, zeros included, which lets a test prove that a failed read wrote
    // nothing.
    std::string Output() const { return std::string(output_, sizeof output_); }
    // Stops at the first zero byte, so call it only after a read that succeeded; the initial
    // filling has no zero to stop at.
    std::string OutputText() const { return std::string(output_); }

    char output_[250];
};

TEST_F(ReadRecordTest, ReadsARecordAtTheFirstAttempt) {
    const std::string text = ToCp1251("17;Кефір 1%;32.40;2.500;1;2;1;1;0;100000;0;");
    sim_.SetRecord(17, text);
    const std::string expected = ToCp1251("0;17;17;КЕФІР 1%;32.40;2.500;1;2;1;1;0;100000;0;");
    // The result counts the characters stored, without the terminating zero.
    EXPECT_EQ(Read(17), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(OutputText(), expected);
    // The + 1 steps over the terminating zero; from there on the filling must still be in place.
    EXPECT_EQ(Output().substr(expected.size() + 1), kUntouched.substr(expected.size() + 1))
        << "nothing written past the terminating zero";
    // The 6 characters of the request gain 4 bytes of framing: LF in front, CR and two check bytes
    // behind.
    EXPECT_EQ(Frame("R0;17;").size(), 10U);
    ExpectRaisedAtEveryRequest(1);
    ExpectOnLine(Fill(11) + Attempt(Frame("R0;17;")) + Acknowledge() + ReadClosing());
}

TEST_F(ReadRecordTest, ArgumentsOutsideTheirRangeSendNothing) {
    const uint64_t raises = link_.Priorities().Raises();
    EXPECT_EQ(Read(1, 0), kRecordBadStation);
    EXPECT_EQ(Read(1, 100), kRecordBadStation);
    EXPECT_EQ(Output(), kUntouched);
    // An unchanged count shows that the station is checked before the priority is raised.
    EXPECT_EQ(link_.Priorities().Raises(), raises);
    ExpectOnLine({});
}

TEST_F(ReadRecordTest, TenErrorLinesGiveUpWithTheClosingBytes) {
    sim_.ScriptRequests(std::vector<SimReply>(10, SimAnswer::ErrorLine));
    EXPECT_EQ(Read(5), kRecordErrorLines);
    EXPECT_EQ(Output(), kUntouched);
    ExpectRaisedAtEveryRequest(10);
    // The leading fill bytes and the closing bytes appear once for the whole read, while each of
    // the ten attempts repeats the selection and acknowledges the error line it got.
    ExpectOnLine(Fill(11) + Times(10, Attempt(Frame("R0;5;")) + Acknowledge()) + ReadClosing());
}

TEST_F(ReadRecordTest, AnErrorLineThenAGoodLine) {
    // A line whose first byte is Latin E, 0x45, counts as an error line. It is acknowledged like a
    // good one, then the request is repeated from the selection.
    sim_.ScriptRequests({SimReply::Line("EEK;")});
    const std::string expected = "0;5;" + sim_.Record(5);
    EXPECT_EQ(Read(5), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(OutputText(), expected);
    ExpectOnLine(Fill(11) + Times(2, Attempt(Frame("R0;5;")) + Acknowledge()) + ReadClosing());
}

TEST_F(ReadRecordTest, ReplyLinesAsTheyCome) {
    std::string withForeign = "0;1;";
    for (int byte = 0x80; byte <= 0xFE; ++byte) {
        withForeign.push_back(static_cast<char>(byte));
    }
    // Of the 131 bytes built so far 99 stay: the 4 of "0;1;" and 95 foreign ones, which gives the
    // 95 spaces expected below.
    withForeign.resize(99);
    // These replies are odd but acceptable, so each must succeed at the first attempt. Fill bytes
    // inside a line are dropped, yet the two bytes after the CR are taken as check bytes whatever
    // they are: a reader that skipped a fill byte there would wait for one more. Cyrillic Е
    // travels as 0x65 and must not be mistaken for the Latin E of an error line.
    const struct {
        const char *name;
        SimReply reply;
        std::string output;  // Windows-1251
    } cases[] = {
        {"fill bytes inside the line", SimReply::Line("0;1;AB;", 1), "0;1;AB;"},
        {"fill bytes every third byte", SimReply::Line("0;1;ABCDEFG;", 3), "0;1;ABCDEFG;"},
        {"an empty line", SimReply::Line(""), ""},
        {"Cyrillic Е (0x65) first is no error", SimReply::Line("\x65;1;"), ToCp1251("Е;1;")},
        {"the longest line that fits", SimReply::Line(std::string(kMaxReadLine, 'N')),
         std::string(kMaxReadLine, 'N')},
        {"bytes 0x80..0xFE read as spaces", SimReply::Line(withForeign),
         "0;1;" + std::string(95, ' ')},
        {"check bytes CR and FF", SimReply::Raw(Bytes{kAck, kLf, 'Q', kCr, kCr, kFill}), "Q"},
    };
    Bytes expected;
    for (const auto &c : cases) {
        sim_.ScriptRequests({c.reply});
        // An empty line gives 0, which is a success here; failures are negative.
        EXPECT_EQ(Read(1), static_cast<int32_t>(c.output.size())) << c.name;
        EXPECT_EQ(OutputText(), c.output) << c.name;
        expected = expected + Fill(11) + Attempt(Frame("R0;1;")) + Acknowledge() + ReadClosing();
    }
    ExpectOnLine(expected);
}

// Works as an identity because the texts are made of characters that the device codes stand for,
// so no letter is folded to a capital on the way out. Code 0 is left out too: it would end the C
// string handed to WriteRecord, and a read refuses a line containing it.
TEST_F(ReadRecordTest, EveryDeviceCodeComesBackFromAWrittenRecord) {
    // Codes 0x01..0x7F but CR, which ends a line; in two records.
    std::string written[2];
    for (int code = 1; code < 0x80; ++code) {
        if (code != kCr) {
            written[code < 0x40 ? 0 : 1].push_back(
                static_cast<char>(DeviceToCp1251[static_cast<std::size_t>(code)]));
        }
    }
    for (int32_t record : {1, 2}) {
        const std::string &text = written[record - 1];
        ASSERT_GT(WriteRecord(link_, 1, record, text.c_str()), 0);
        const std::string expected = "0;" + std::to_string(record) + ";" + text;
        EXPECT_EQ(Read(record), static_cast<int32_t>(expected.size()));
        EXPECT_EQ(OutputText(), expected);
    }
}

// The longest RecordText a write stores, in long auxiliary fields, comes back
// whole from a record with the longest number: the line a read takes is as long
// as the longest request a write sends, less its "W".
TEST_F(ReadRecordTest, TheLongestRecordAWriteStoresIsReadBackWhole) {
    // The two leading fields of a read line, "0;<record>;", and the longest RecordText.
    static_assert(std::string_view("0;").size() + kRecordNumberDigits +
                      std::string_view(";").size() + kMaxWriteRecordText ==
                  kMaxReadLine);
    const std::string head =
        ToCp1251("3000;ЙОГУРТ КЛУБНИЧНЫЙ 2,5%;9999999.99;99999.999;99;99;9;9;");
    // Each share includes the field's closing semicolon, hence the aux - 1 letters below.
    const std::size_t aux = (kMaxWriteRecordText - head.size()) / 3;
    std::string text = head + std::string(aux - 1, 'A') + ";" + std::string(aux - 1, 'B') + ";";
    // The division by 3 may drop one or two bytes, so the last field is sized from what is really
    // left and the text ends exactly at the limit.
    text += std::string(kMaxWriteRecordText - text.size() - 1, 'C') + ";";
    ASSERT_EQ(text.size(), kMaxWriteRecordText);
    ASSERT_GT(WriteRecord(link_, 1, kRecordCount, text.c_str()), 0);
    EXPECT_EQ(sim_.Record(kRecordCount), text);

    const std::string expected = "0;" + std::to_string(kRecordCount) + ";" + text;
    // Together with the static_assert this ties the two limits: raising the write limit alone
    // would let a record be stored that no read could take back.
    EXPECT_EQ(expected.size(), kMaxReadLine);
    EXPECT_EQ(Read(kRecordCount), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(OutputText(), expected);
    EXPECT_EQ(Output().substr(expected.size() + 1), kUntouched.substr(expected.size() + 1))
        << "nothing written past the terminating zero";
}

// Each way a read ends at once with -12: nothing after the point where it stops,
// no closing bytes, the output area untouched.
class ReadFailureTest : public ReadRecordTest, public ::testing::WithParamInterface<ReplyCase> {};

// The expected traffic ends with the request frame: no acknowledgement, no second attempt. A
// refusal is final here, unlike in WriteRecord, which repeats the request after one.
TEST_P(ReadFailureTest, EndsWithNoAnswer) {
    sim_.ScriptRequests({GetParam().reply});
    EXPECT_EQ(Read(3), kRecordNoAnswer);
    EXPECT_EQ(Output(), kUntouched);
    ExpectOnLine(Fill(11) + Attempt(Frame("R0;3;")));
}

// Only the length matters, and it must equal that of the line the simulator sends for record 3. It
// is 38 bytes, so ACK, LF, line and CR make 41, the 3 + size cut; one byte more lets the first
// check byte through.
const std::string kLine = "0;3;" + TextToDevice(ToCp1251("3;ГРУПА 3;0.00;;3;1;1;1;;100000;0;"));

// The strings with a NUL need their explicit lengths, 8 and 4, or they would end at it. The line
// of kMaxReadLine + 1 bytes is the nearest neighbour of the longest one accepted in
// ReplyLinesAsTheyCome.
INSTANTIATE_TEST_SUITE_P(
    Replies, ReadFailureTest,
    ::testing::Values(ReplyCase{"refused", SimAnswer::Nak},
                      ReplyCase{"silence", SimAnswer::Silence},
                      ReplyCase{"cut inside the line", SimAnswer::Cut},
                      ReplyCase{"cut before the LF", SimReply::CutAfter(1)},
                      ReplyCase{"cut before the check bytes", SimReply::CutAfter(3 + kLine.size())},
                      ReplyCase{"one check byte", SimReply::CutAfter(4 + kLine.size())},
                      ReplyCase{"one line byte over the longest",
                                SimReply::Line(std::string(kMaxReadLine + 1, 'L'))},
                      ReplyCase{"a NUL inside the line",
                                SimReply::Line(std::string("0;3;A\0B;", 8))},
                      ReplyCase{"a NUL first", SimReply::Line(std::string("\0;3;", 4))},
                      ReplyCase{"garbage", SimReply::Raw(Bytes(300, 'G'))}),
    ReplyCaseName);

// Several faults share the result kRecordNoAnswer, so the optional last argument tells refusal,
// silence and an unreadable reply apart.
TEST_F(ReadRecordTest, SaysWhatTheRegisterDidOnAFailure) {
    const struct {
        const char *name;
        std::vector<SimReply> replies;
        ReplyFault fault;
    } cases[] = {
        {"a good reply", {SimAnswer::Normal}, ReplyFault::None},
        {"refused", {SimAnswer::Nak}, ReplyFault::Refusal},
        {"silence", {SimAnswer::Silence}, ReplyFault::Silence},
        {"cut inside the line", {SimAnswer::Cut}, ReplyFault::Unreadable},
        {"cut before the LF", {SimReply::CutAfter(1)}, ReplyFault::Unreadable},
        {"one line byte over the longest",
         {SimReply::Line(std::string(kMaxReadLine + 1, 'L'))},
         ReplyFault::Unreadable},
        {"a NUL inside the line",
         {SimReply::Line(std::string("0;3;A\0B;", 8))},
         ReplyFault::Unreadable},
        {"ten error lines", std::vector<SimReply>(10, SimAnswer::ErrorLine), ReplyFault::ErrorLine},
    };
    for (const auto &c : cases) {
        sim_.ScriptRequests(c.replies);
        // Starts with a value that is wrong for a good reply, so success has to store None and not
        // merely leave the variable alone.
        ReplyFault fault = ReplyFault::Silence;
        const int32_t result = ReadRecord(link_, 1, 3, output_, &fault);
        EXPECT_EQ(result >= 0, c.fault == ReplyFault::None) << c.name;
        EXPECT_EQ(fault, c.fault) << c.name;
    }
    // Five silences are enough: a sixth selection would be answered and the read would go on to
    // succeed.
    sim_.ScriptSelections(std::vector<SimReply>(5, SimAnswer::Silence));
    ReplyFault fault = ReplyFault::None;
    EXPECT_EQ(ReadRecord(link_, 1, 3, output_, &fault), kRecordNoSelection);
    EXPECT_EQ(fault, ReplyFault::NoSelection);
}

TEST_F(ReadRecordTest, AnOverlongReplyCostsOneAttemptNotTheLink) {
    // One line byte more than fit: the read gives up at it, with the rest of the
    // reply still to come.
    sim_.ScriptRequests(
        {SimReply::Raw(Bytes{kAck, kLf} + Bytes(kMaxReadLine + 1, 0x41) + Bytes{kCr, 0, 0})});
    EXPECT_EQ(Read(1), kRecordNoAnswer);
    const std::string expected = "0;1;" + sim_.Record(1);
    Bytes line = Fill(11) + Attempt(Frame("R0;1;"));
    // Whatever remained of the long reply, at least its CR and check bytes, must not be taken for
    // the start of a later answer. The loop also shows that the damage doesn't build up over many
    // reads.
    for (int read = 1; read <= 300; ++read) {
        ASSERT_EQ(Read(1), static_cast<int32_t>(expected.size())) << "read " << read << " after it";
        EXPECT_EQ(OutputText(), expected);
        line = line + Fill(11) + Attempt(Frame("R0;1;")) + Acknowledge() + ReadClosing();
    }
    ExpectOnLine(line);
}

// Three bytes follow a complete reply. The first read ends at the check bytes, and the second must
// discard the leftovers before it looks for its own answer.
TEST_F(ReadRecordTest, StrayBytesAfterAReplyAreNotTakenForTheNext) {
    const std::string expected = "0;2;" + sim_.Record(2);
    sim_.ScriptRequests(
        {SimReply::Raw(Bytes{kAck} + Frame("0;2;" + TextToDevice(sim_.Record(2))) + Text("XYZ"))});
    EXPECT_EQ(Read(2), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Read(2), static_cast<int32_t>(expected.size())) << "the stray bytes failed it";
    ExpectOnLine(Times(2, Fill(11) + Attempt(Frame("R0;2;")) + Acknowledge() + ReadClosing()));
}

TEST_F(ReadRecordTest, AReplyOfEndlessFillBytesEndsTheRead) {
    // Fill bytes don't lengthen the line and keep silence from setting in, so neither the length
    // limit nor a wait for the next byte can end this read; it needs a bound of its own.
    sim_.ScriptRequests({SimReply::FillForever(Bytes{kAck, kLf, 0x30, 0x3B})});
    const std::optional<int32_t> result = ReturnsWithin<int32_t>(
        std::chrono::seconds(10), [this] { return Read(4); }, [this] { sim_.Stop(); });
    ASSERT_TRUE(result.has_value()) << "still inside the reply line";
    EXPECT_EQ(*result, kRecordNoAnswer);
    EXPECT_EQ(Output(), kUntouched);
    ExpectOnLine(Fill(11) + Attempt(Frame("R0;4;")));
}

TEST_F(ReadRecordTest, ACancelFromAnotherThreadEndsTheReadAtOnce) {
    using Clock = std::chrono::steady_clock;
    sim_.ScriptSelections(std::vector<SimReply>(5, SimAnswer::Silence));
    std::future<int32_t> reading = std::async(std::launch::async, [this] { return Read(1); });
    // Waits for the 11 fill bytes and the selection, so that the cancel meets a read already in
    // progress.
    ASSERT_TRUE(sim_.WaitForBytes(11 + Selection(1).size()));  // waiting for the status line
    const Clock::time_point cancelled = Clock::now();
    link_.SetLinkCancel(true);
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Five silent selections would take seconds; the margin is for a loaded machine.
    EXPECT_LT(Clock::now() - cancelled, std::chrono::milliseconds(1000));
    EXPECT_EQ(reading.get(), kRecordNoSelection);
    // The other thread writes output_, so it may be looked at only after get() has returned.
    EXPECT_EQ(Output(), kUntouched);
    link_.SetLinkCancel(false);
    // One selection and nothing after it: the cancel also stops the remaining attempts and the
    // closing bytes.
    ExpectOnLine(Fill(11) + Selection(1));
}

TEST_F(ReadRecordTest, TheSimulatorStoppingMidReadIsAPortFault) {
    sim_.ScriptSelections(std::vector<SimReply>(5, SimAnswer::Silence));
    std::future<int32_t> reading = std::async(std::launch::async, [this] { return Read(1); });
    ASSERT_TRUE(sim_.WaitForBytes(11 + Selection(1).size()));
    sim_.Stop();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(reading.get(), kRecordNoSelection);
    // The result is the same as for a register that stays silent; the link's fault value is what
    // tells a lost port from that.
    EXPECT_NE(link_.LinkFault(), 0);
}

TEST_F(ReadRecordTest, ThePortDisappearing) {
    sim_.Stop();
    // Here the port is gone before the read begins, and the caller gets the same code as when it
    // vanishes midway.
    EXPECT_EQ(Read(1), kRecordNoSelection);
    EXPECT_EQ(Output(), kUntouched);
}

}  // namespace
}  // namespace vedla::test
