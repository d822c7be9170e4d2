/*
 * Checks how the link selects, detects and releases a station, by running it against a simulated
 * one. A test scripts the simulator's answers to the coming selections, calls the link, and
 * compares the result, the reply buffer and, through ExpectOnLine, the bytes that went over the
 * line. Selections past the end of a script are expected to get a normal answer, so a short script
 * means "fail this often, then succeed". The last test needs no simulator and checks the priority
 * guard alone.
 */
#include <chrono>
#include <string>

#include "link/Link.h"
#include "tests/link/LinkTestSupport.h"

namespace vedla::test {
namespace {

class SelectTest : public SimulatorTest {
  protected:
    void SetUp() override {
        SimulatorTest::SetUp();
        OpenLink();
        // Filled after opening, so that a byte the link did not store shows as AA and cannot pass
        // for part of a status line.
        link_.ReplyBuffer().fill(0xAA);
    }
};

TEST_F(SelectTest, AnsweredAtTheFirstTry) {
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    const std::string status = SimStatusLine(1);
    // The one byte more than the status text is the CR, which is stored with the line.
    EXPECT_EQ(ReplyBufferLine(link_, status.size() + 1), Text(status) + Bytes{kCr});
    ExpectOnLine(Selection(1) + Acknowledge());
}

TEST_F(SelectTest, GivesUpAfterFiveTriesWithTheRelease) {
    // One silence for each try. A sixth selection would find the script used up and be answered,
    // so the failing result also shows that there is no sixth try.
    sim_.ScriptSelections(std::vector<SimReply>(5, SimAnswer::Silence));
    EXPECT_EQ(link_.SelectStation(), kSelectNoAnswer);
    ExpectOnLine(Times(5, Selection(1)) + Release());
}

// Status answers that are taken, and what they leave in the reply buffer.
TEST_F(SelectTest, StoresTheStatusLineWithoutFillBytes) {
    // With its CR this line takes 244 bytes of the reply buffer; a line one byte longer is refused
    // in a test below.
    const std::string line243(243, 'S');
    // In the last row the first CR ends the line, and the CR and FF after it are the check bytes.
    // They must be read as such, though they look like another line end and a fill byte.
    const struct {
        const char *name;
        SimReply reply;
        Bytes stored;  // the reply buffer from its start
    } cases[] = {
        {"fill bytes between all line bytes", SimReply::Line("01;0;", 1), Text("01;0;\r")},
        {"fill bytes every third byte", SimReply::Line("0123456", 3), Text("0123456\r")},
        {"empty line", SimReply::Line(""), Text("\r")},
        {"243 bytes, the most that fit", SimReply::Line(line243), Text(line243 + "\r")},
        {"check bytes CR and FF", SimReply::Raw(Bytes{kLf, 'A', kCr, kCr, kFill}), Text("A\r")},
    };
    Bytes expected;
    for (const auto &c : cases) {
        sim_.ScriptSelections({c.reply});
        EXPECT_EQ(link_.SelectStation(), kSelectOk) << c.name;
        EXPECT_EQ(ReplyBufferLine(link_, c.stored.size()), c.stored) << c.name;
        // All rows share one link, so the traffic adds up and is compared once at the end. A row
        // that needed a second try would show there as an extra selection.
        expected = expected + Selection(1) + Acknowledge();
    }
    ExpectOnLine(expected);
}

TEST_F(SelectTest, AnAnswerNotOpeningWithLfFailsThatTry) {
    // FF before the LF: the first try reads the FF and fails; the second reads on
    // from the LF that is still waiting.
    Bytes raw = Bytes{kFill} + Frame("01;0;");
    // The second selection gets no answer, so the second try can succeed only on the bytes left
    // over from the first.
    sim_.ScriptSelections({SimReply::Raw(raw), SimAnswer::Silence});
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    EXPECT_EQ(ReplyBufferLine(link_, 6), Text("01;0;\r"));
    ExpectOnLine(Times(2, Selection(1)) + Acknowledge());
}

TEST_F(SelectTest, AnAnswerCutBeforeItsCheckBytesFailsThatTry) {
    // One LF, five characters and the CR make the 7 bytes, so neither check byte arrives. The
    // second try gets a full answer.
    sim_.ScriptSelections({SimReply::CutAfter(7)});  // LF 01;0; CR
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    ExpectOnLine(Times(2, Selection(1)) + Acknowledge());
}

TEST_F(SelectTest, AnOverlongStatusLineFailsWithoutOverrunningTheBuffer) {
    // 244 line bytes: the try fails at the 244th; CR and check bytes stay waiting
    // and fail the next three tries one byte each; the fifth try reads the answer
    // to the second selection.
    sim_.ScriptSelections({SimReply::Line(std::string(244, 'L'))});
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    EXPECT_EQ(ReplyBufferLine(link_, 6), Text("01;0;\r"));
    ExpectOnLine(Times(5, Selection(1)) + Acknowledge());
}

TEST_F(SelectTest, GarbageFailsEveryTry) {
    // A try needs an LF first, and the 400 bytes hold none. The silences keep the later selections
    // from bringing a good answer.
    sim_.ScriptSelections({SimReply::Raw(Bytes(400, 'G')), SimAnswer::Silence, SimAnswer::Silence,
                           SimAnswer::Silence, SimAnswer::Silence});
    EXPECT_EQ(link_.SelectStation(), kSelectNoAnswer);
    ExpectOnLine(Times(5, Selection(1)) + Release());
}

class DetectTest : public SimulatorTest {
  protected:
    DetectTest() : SimulatorTest(Station99()) {}
    // Static because it runs while the base class is being constructed, before this object's own
    // part exists.
    static SimOptions Station99() {
        SimOptions options;
        options.station = 99;
        return options;
    }
    void SetUp() override {
        SimulatorTest::SetUp();
        OpenLink();
    }
    // A detection poll is ten fill bytes followed by the selection command.
    Bytes Poll() { return Fill(10) + SelectionCommand(99); }
};

TEST_F(DetectTest, AnsweredAtTheFirstPoll) {
    EXPECT_EQ(link_.DetectStation(99), kDetectOk);
    // The station number is kept as two ASCII digits, so 99 is 39 39 in hexadecimal.
    EXPECT_EQ(link_.State().station, (std::array<uint8_t, 2>{0x39, 0x39}));
    EXPECT_EQ(link_.Priorities().Active(), 0);
    ExpectOnLine(Release() + Fill(5) + Poll() + Bytes{kAck} + Release());
}

TEST_F(DetectTest, AnsweredAtTheSixteenthPoll) {
    // Fifteen silences use up the polls before the last one allowed.
    sim_.ScriptSelections(std::vector<SimReply>(15, SimAnswer::Silence));
    EXPECT_EQ(link_.DetectStation(99), kDetectOk);
    ExpectOnLine(Release() + Fill(5) + Times(16, Poll()) + Bytes{kAck} + Release());
}

TEST_F(DetectTest, NeverAnswered) {
    // One silence more than the sixteen polls, so a seventeenth poll would go unanswered too and
    // show up on the line. No acknowledgement is sent, but the closing release is.
    sim_.ScriptSelections(std::vector<SimReply>(17, SimAnswer::Silence));
    EXPECT_EQ(link_.DetectStation(99), kDetectNoAnswer);
    ExpectOnLine(Release() + Fill(5) + Times(16, Poll()) + Release());
}

TEST_F(DetectTest, StationsOutsideTheRangeSendNothing) {
    // An unchanged count shows that the number is refused before the priority is raised, not
    // merely before anything is sent.
    const uint64_t raises = link_.Priorities().Raises();
    EXPECT_EQ(link_.DetectStation(0), kDetectBadStation);
    EXPECT_EQ(link_.DetectStation(100), kDetectBadStation);
    EXPECT_EQ(link_.DetectStation(-5), kDetectBadStation);
    EXPECT_EQ(link_.Priorities().Raises(), raises);
    ExpectOnLine({});
}

TEST_F(DetectTest, ReleaseWaitsMoreThanASecondAtRaisedPriority) {
    const uint64_t raises = link_.Priorities().Raises();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link_.ReleaseLine(), kReleaseOk);
    // There is no upper limit, so a slow machine does not fail the test.
    EXPECT_GT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_EQ(link_.Priorities().Raises(), raises + 1);
    ExpectOnLine(Release());
}

TEST(PriorityRaise, RaisesAndRestoresExactly) {
    const Scheduling before = CurrentScheduling();
    PriorityCount count;
    {
        PriorityRaise outer(count);
        const Scheduling raised = CurrentScheduling();
        // A lower nice value means a higher priority. Equality is accepted because the process may
        // lack the right to raise it.
        EXPECT_LE(raised.nice, before.nice);
        EXPECT_EQ(count.Active(), 1);
        {
            PriorityRaise inner(count);
            EXPECT_EQ(count.Active(), 2);
            // Restored by hand here, and the guard is destroyed at the end of the block as well;
            // the count must drop by one, not two.
            inner.Restore();
            EXPECT_EQ(count.Active(), 1);
            EXPECT_EQ(CurrentScheduling(), raised) << "the inner guard restores the raised state";
        }
        EXPECT_EQ(count.Active(), 1) << "Restore() then destruction restores once";
        // The exact values can be expected only where the system grants real-time scheduling.
        if (RealTimeAllowed()) {
            EXPECT_EQ(raised.policy, SCHED_FIFO);
            EXPECT_EQ(raised.priority, sched_get_priority_max(SCHED_FIFO));
            EXPECT_EQ(raised.nice, -20);
        }
    }
    EXPECT_EQ(count.Active(), 0);
    EXPECT_EQ(CurrentScheduling(), before);
}

}  // namespace
}  // namespace vedla::test
