/*
 * Runs WriteRecord against the simulated cash register and checks its result, the stored record
 * and the exact bytes on the line. WriteFrame builds the expected request, and the fixture's
 * helpers wrap it in the selection, fill bytes and closing sequence. Refusals and error lines are
 * retried within one budget of ten attempts; silence or a broken reply ends the write at once. The
 * closing bytes depend on the outcome: WriteClosing after success or ten refusals, WriteClosing
 * and Release after ten attempts ending in an error line, Release alone after silence or a broken
 * reply.
 */
#include <string>

#include "table/Cp1251.h"
#include "tests/exchange/RecordTestSupport.h"

namespace vedla::test {
namespace {

// Also written to records 2, 4 and 6: the number inside the text need not match the record it is
// stored in.
const std::string kClear1 = ToCp1251("1;ГРУПА 1;0.00;;1;1;1;1;;100000;0;");

// Converts to device codes first, so the frame is built over the bytes that really travel.
Bytes WriteFrame(int32_t record, const std::string &cp1251) {
    return Frame("W0;" + std::to_string(record) + ";" + TextToDevice(cp1251));
}

using WriteRecordTest = RecordTest;

TEST_F(WriteRecordTest, WritesTheClearRecordAtTheFirstAttempt) {
    // Emptied first, so that finding the text there afterwards proves the write stored it.
    sim_.SetRecord(1, "");
    const std::string text = kClear1;
    const Bytes frame = WriteFrame(1, kClear1);
    // "W0;1;" has 5 bytes, the text 34 and the framing 4, together 43. A successful write returns
    // this frame size, not the length of the text.
    EXPECT_EQ(frame.size(), 43U);
    EXPECT_EQ(WriteRecord(link_, 1, 1, text.c_str()), 43);
    EXPECT_EQ(text, kClear1) << "the caller's text is left alone";
    EXPECT_EQ(sim_.Record(1), kClear1);
    // The reply stays in the link's buffer with its CR, but without the LF before it.
    EXPECT_EQ(ReplyBufferLine(link_, 5), Text("0;1;\r"));
    ExpectRaisedAtEveryRequest(1);
    ExpectOnLine(Fill(11) + Attempt(frame) + Acknowledge() + WriteClosing());
}

TEST_F(WriteRecordTest, ArgumentsOutsideTheirRangeSendNothing) {
    const uint64_t raises = link_.Priorities().Raises();
    EXPECT_EQ(WriteRecord(link_, 0, 1, kClear1.c_str()), kRecordBadStation);
    EXPECT_EQ(WriteRecord(link_, 100, 1, kClear1.c_str()), kRecordBadStation);
    EXPECT_EQ(link_.Priorities().Raises(), raises);
    ExpectOnLine({});
}

TEST_F(WriteRecordTest, ARefusalThenAnAcceptance) {
    sim_.ScriptRequests({SimAnswer::Nak});
    const Bytes frame = WriteFrame(4, kClear1);
    EXPECT_EQ(WriteRecord(link_, 1, 4, kClear1.c_str()), static_cast<int32_t>(frame.size()));
    EXPECT_EQ(sim_.Record(4), kClear1);
    // A refusal carries no line, so nothing is acknowledged; the second attempt starts again from
    // the selection.
    ExpectOnLine(Fill(11) + Attempt(frame) + Attempt(frame) + Acknowledge() + WriteClosing());
}

TEST_F(WriteRecordTest, TenRefusals) {
    sim_.ScriptRequests(std::vector<SimReply>(10, SimAnswer::Nak));
    const Bytes frame = WriteFrame(4, kClear1);
    EXPECT_EQ(WriteRecord(link_, 1, 4, kClear1.c_str()), kRecordNoAnswer);
    ExpectRaisedAtEveryRequest(10);
    // Ten refusals still end with the normal closing bytes, though the result is kRecordNoAnswer.
    ExpectOnLine(Fill(11) + Times(10, Attempt(frame)) + WriteClosing());
}

TEST_F(WriteRecordTest, TenErrorLines) {
    sim_.ScriptRequests(std::vector<SimReply>(10, SimAnswer::ErrorLine));
    const Bytes frame = WriteFrame(4, kClear1);
    EXPECT_EQ(WriteRecord(link_, 1, 4, kClear1.c_str()), kRecordErrorLines);
    // Unlike after ten refusals, a further Release() follows the closing bytes.
    ExpectOnLine(Fill(11) + Times(10, Attempt(frame) + Acknowledge()) + WriteClosing() + Release());
}

// Five of each use up the budget, so the two kinds are not counted separately. The series ends on
// an error line and gives that result, with the further Release().
TEST_F(WriteRecordTest, RefusalsAndErrorLinesShareTheTenAttempts) {
    std::vector<SimReply> replies;
    for (int i = 0; i < 5; ++i) {
        replies.push_back(SimAnswer::Nak);
        replies.push_back(SimAnswer::ErrorLine);
    }
    sim_.ScriptRequests(replies);
    const Bytes frame = WriteFrame(4, kClear1);
    EXPECT_EQ(WriteRecord(link_, 1, 4, kClear1.c_str()), kRecordErrorLines);
    // In each pair the first attempt is refused and gets no acknowledgement; the second brings an
    // error line, which does.
    ExpectOnLine(Fill(11) + Times(5, Attempt(frame) + Attempt(frame) + Acknowledge()) +
                 WriteClosing() + Release());
}

TEST_F(WriteRecordTest, TextGoesOutInCapitalsAndDeviceCodes) {
    const std::string text = ToCp1251("9;Чай ёлка abc{|};1.00;;1;1;1;1;;0;0;");
    EXPECT_GT(WriteRecord(link_, 1, 9, text.c_str()), 0);
    // The double space comes from the space in the text followed by ё, which has no device code
    // and becomes a space itself.
    EXPECT_EQ(sim_.Record(9), ToCp1251("9;ЧАЙ  ЛКА ABCІЇЄ;1.00;;1;1;1;1;;0;0;"));
    // The literal is split before ABC because those letters are hex digits, and an unbroken
    // \x20ABC would be read as one long escape.
    const Bytes frame = Frame(
        "W0;9;9;\x77\x60\x69\x20\x20\x6B\x6A\x60\x20"
        "ABC\x5B\x5C\x5D;1.00;;1;1;1;1;;0;0;");
    ExpectOnLine(Fill(11) + Attempt(frame) + Acknowledge() + WriteClosing());
}

TEST_F(WriteRecordTest, ARequestOverItsFrameIsRefusedBeforeAnythingIsSent) {
    // "W0;3000;" leaves 188 bytes of text, "W0;1;" 191.
    const std::string fits3000(188, 'X');
    const std::string fits1(191, 'Y');
    // A frame holds at most 200 bytes: 8 for "W0;3000;", 188 of text and 4 of framing. A shorter
    // record number leaves more room for text, as the next call shows.
    EXPECT_EQ(WriteRecord(link_, 1, 3000, fits3000.c_str()), 200);
    EXPECT_EQ(WriteRecord(link_, 1, 1, fits1.c_str()), 200);
    EXPECT_EQ(sim_.Record(3000), fits3000);
    const uint64_t raises = link_.Priorities().Raises();
    const std::string tooLong3000(189, 'X');
    const std::string tooLong1(192, 'Y');
    const std::string huge(100000, 'H');
    EXPECT_EQ(WriteRecord(link_, 1, 3000, tooLong3000.c_str()), kRecordTooLong);
    EXPECT_EQ(WriteRecord(link_, 1, 1, tooLong1.c_str()), kRecordTooLong);
    // Written as a subtraction because 2147483648 doesn't fit an int. With its 11 characters this
    // is the longest record number possible, joined here with a text far beyond the frame.
    EXPECT_EQ(WriteRecord(link_, 1, -2147483647 - 1, huge.c_str()), kRecordTooLong);
    EXPECT_EQ(link_.Priorities().Raises(), raises);
    EXPECT_EQ(sim_.Record(3000), fits3000);
    // Only the two writes that fit reach the line.
    ExpectOnLine(Fill(11) + Attempt(WriteFrame(3000, fits3000)) + Acknowledge() + WriteClosing() +
                 Fill(11) + Attempt(WriteFrame(1, fits1)) + Acknowledge() + WriteClosing());
    EXPECT_STRNE(RecordResultText(kRecordTooLong), RecordResultText(kRecordNoAnswer));
}

TEST_F(WriteRecordTest, ReplyLinesAsTheyCome) {
    // Apart from an error line, the content of the reply is not compared with the request: even an
    // empty line confirms the write. The limit of 243 bytes leaves room for the CR, which is
    // stored as well.
    const struct {
        const char *name;
        SimReply reply;
        Bytes stored;  // the reply buffer from its start
    } cases[] = {
        {"fill bytes inside the line", SimReply::Line("0;2;", 1), Text("0;2;\r")},
        {"Cyrillic Е (0x65) first is no error", SimReply::Line("\x65;"), Text("\x65;\r")},
        {"an empty line", SimReply::Line(""), Text("\r")},
        {"243 bytes, the most that fit", SimReply::Line(std::string(243, 'R')),
         Text(std::string(243, 'R') + "\r")},
    };
    const Bytes frame = WriteFrame(2, kClear1);
    Bytes expected;
    for (const auto &c : cases) {
        sim_.ScriptRequests({c.reply});
        EXPECT_EQ(WriteRecord(link_, 1, 2, kClear1.c_str()), static_cast<int32_t>(frame.size()))
            << c.name;
        EXPECT_EQ(ReplyBufferLine(link_, c.stored.size()), c.stored) << c.name;
        expected = expected + Fill(11) + Attempt(frame) + Acknowledge() + WriteClosing();
    }
    ExpectOnLine(expected);
}

TEST_F(WriteRecordTest, AWriteToARegisterThatStoppedReadingFailsInsteadOfHanging) {
    sim_.SetReading(false);
    // Fills the queue until no more is accepted, so the bytes of the write below have nowhere to
    // go.
    const std::size_t queued = FillOutputQueue(link_);
    ASSERT_GT(queued, 0U);
    const std::optional<int32_t> result = ReturnsWithin<int32_t>(
        std::chrono::seconds(20), [this] { return WriteRecord(link_, 1, 6, kClear1.c_str()); },
        [this] { sim_.SetReading(true); });
    ASSERT_TRUE(result.has_value()) << "blocked in write()";
    EXPECT_LT(*result, 0);
    // A register that doesn't read is no port fault, so the link's fault value stays zero.
    EXPECT_EQ(link_.LinkFault(), 0);
    sim_.SetReading(true);
}

// Each way a write ends at once with -12: the release sequence right after the
// point where it stops.
class WriteFailureTest : public WriteRecordTest, public ::testing::WithParamInterface<ReplyCase> {};

// No retry and no WriteClosing: the release follows the request frame directly. A refusal is
// missing from the cases because it leads to another attempt.
TEST_P(WriteFailureTest, EndsWithNoAnswerAndTheRelease) {
    sim_.ScriptRequests({GetParam().reply});
    const Bytes frame = WriteFrame(6, kClear1);
    EXPECT_EQ(WriteRecord(link_, 1, 6, kClear1.c_str()), kRecordNoAnswer);
    ExpectOnLine(Fill(11) + Attempt(frame) + Release());
}

// The reply for record 6 is ACK, LF, the 4 bytes "0;6;" and CR, 7 bytes before the check bytes, so
// cutting after 8 leaves one of them. The line of 244 bytes is one more than the longest accepted
// in ReplyLinesAsTheyCome.
INSTANTIATE_TEST_SUITE_P(
    Replies, WriteFailureTest,
    ::testing::Values(ReplyCase{"silence", SimAnswer::Silence},
                      ReplyCase{"cut before the LF", SimReply::CutAfter(1)},
                      ReplyCase{"cut inside the line", SimAnswer::Cut},
                      ReplyCase{"cut before the check bytes", SimReply::CutAfter(7)},
                      ReplyCase{"one check byte", SimReply::CutAfter(8)},
                      ReplyCase{"244 line bytes", SimReply::Line(std::string(244, 'L'))},
                      ReplyCase{"endless fill bytes",
                                SimReply::FillForever(Bytes{kAck, kLf, 0x30, 0x3B})}),
    ReplyCaseName);

}  // namespace
}  // namespace vedla::test
