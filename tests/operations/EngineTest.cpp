// The operation engine against the simulated cash register on a pseudo-terminal,
// with every pause set to 0 unless a test needs one: the retry policy of each kind
// of step, the per-record results, the stop rule and a lost register.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "exchange/Exchange.h"
#include "link/Link.h"
#include "operations/Engine.h"
#include "sim/Simulator.h"
#include "table/Cp1251.h"
#include "table/RecordText.h"
#include "tests/support/EngineProbe.h"
#include "tests/support/RequestLog.h"

namespace vedla::test {
namespace {

using std::chrono::milliseconds;

// Keeps every result it is told of and answers failures from a setting.
class RecordingFront : public OperationFront {
  public:
    // Takes every outcome alike, transferred, skipped or refused, so the size of results shows how
    // far a run came.
    void RecordFinished(const RecordResult &result) override { results.push_back(result); }
    // Notes the record before answering, so failures also holds the one on which a false answer
    // ends the run.
    bool ContinueAfterFailure(const RecordResult &result) override {
        failures.push_back(result.record);
        return goOn;
    }
    std::vector<RecordResult> results;
    std::vector<int32_t> failures;
    // With true a run passes over a skipped record; with false the first question ends it as
    // stopped.
    bool goOn = true;
};

// The text and the refusal stay empty. That is enough for a read, which needs no text, and for a
// clear, which writes ClearRecordText whatever the job carries. Writes need jobs of their own.
std::vector<RecordJob> Jobs(std::initializer_list<int32_t> records) {
    std::vector<RecordJob> jobs;
    for (int32_t record : records) {
        jobs.push_back(RecordJob{record, {}, {}});
    }
    return jobs;
}

// One engine, one simulated register and a log of the requests the register saw. A test calls
// Start first and then checks both ends: the results the engine gives and the requests that really
// arrived. The two differ wherever an exchange repeats a frame by itself.
class EngineTest : public ::testing::Test {
  protected:
    // Called by each test and not from SetUp, because the faults and the line speed have to be
    // known before the simulator starts. A baud above 0 is also the speed the port is opened at,
    // so that both ends agree: 1200 opens at 1200. With 0 the port opens at 38400.
    void Start(SimOptions options = {}) {
        sim_ = std::make_unique<Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        // The slave path is known only once the simulator runs, and the variable has to be there
        // before port 1 is opened. The last argument replaces the path an earlier test left in the
        // environment.
        setenv("VEDLAPRG_COM1", sim_->SlavePath().c_str(), 1);
        log_.Attach(*sim_);
        // Start sets both pauses to 0, so a test that needs a real pause must set it after Start;
        // set before, it would be overwritten here.
        engine_.Settings().recordPause = milliseconds(0);
        engine_.Settings().retryPause = milliseconds(0);
        // The port alone: the presence check's quiet seconds are tested once, below.
        ASSERT_EQ(EngineProbe::LineOf(engine_).OpenPort(
                      1, options.baud > 0 ? static_cast<int32_t>(options.baud) : 38400),
                  kOpenOk);
    }

    // Closes the port while the simulator still holds the other end of the line, and drops the
    // simulator while log_, which is attached to it, still exists. A portNumber of -1 means no
    // port is open, as after an open that failed.
    void TearDown() override {
        Link &link = EngineProbe::LineOf(engine_);
        if (link.State().portNumber != -1) {
            link.ClosePort(link.State().portNumber);
        }
        sim_.reset();
    }

    // Options in which one fault strikes the given records and the rest are answered as usual. The
    // fault's number is the index into faults.records: Faulty(SimFault::Nak, {5}) puts {5} in the
    // Nak entry, and requests for record 5 are refused.
    static SimOptions Faulty(SimFault fault, std::set<int32_t> records) {
        SimOptions options;
        options.faults.records[static_cast<std::size_t>(fault)] = std::move(records);
        return options;
    }

    Engine engine_;
    std::unique_ptr<Simulator> sim_;
    RequestLog log_;
};

// ---------------------------------------------------------------------------
// Connecting

TEST_F(EngineTest, ConnectReportsTheOpenBeforeThePresenceCheck) {
    Start();
    std::vector<int32_t> opens;
    // Bytes the register had received when the open was reported. Anything the presence check
    // sends later makes the final count greater than this.
    std::size_t receivedAtOpen = 0;
    const ConnectResult found = engine_.Connect(1, 38400, 1, [&](int32_t open) {
        opens.push_back(open);
        receivedAtOpen = sim_->Received().size();
    });
    EXPECT_TRUE(found.Connected());
    EXPECT_EQ(found.open, kOpenOk);
    EXPECT_EQ(found.detect, kDetectOk);
    // Compares the whole vector, so a second report of the same open would fail here as well.
    ASSERT_EQ(opens, std::vector<int32_t>{kOpenOk});
    // The presence check comes after the open.
    EXPECT_GT(sim_->Received().size(), receivedAtOpen);

    // The port opens again, but nothing on the line answers to number 2. The open and the presence
    // check are reported apart, and a good open alone does not make Connected() true.
    const ConnectResult other = engine_.Connect(1, 38400, 2);
    EXPECT_EQ(other.open, kOpenOk);
    EXPECT_EQ(other.detect, kDetectNoAnswer);
    EXPECT_FALSE(other.Connected());

    // A speed that is turned down ends Connect at the open. Since detect then keeps its 0, a
    // caller has to look at open before it reads anything into detect.
    const ConnectResult badSpeed = engine_.Connect(1, 12345, 1);
    EXPECT_EQ(badSpeed.open, kOpenBadSpeed);
    EXPECT_EQ(badSpeed.detect, 0);  // never checked
}

// ---------------------------------------------------------------------------
// Retry policy and per-record results

struct FailingRecordCase {
    // Becomes the last part of the test's name, so it has to be unique in the suite and may hold
    // only letters, digits and underscores.
    const char *name;
    OperationKind kind;
    SimFault fault;
    const char *head;  // the requests of the failing record
    int requests;      // how many the register sees
    int32_t code;      // the last result
};

class FailingRecord : public EngineTest, public ::testing::WithParamInterface<FailingRecordCase> {};

TEST_P(FailingRecord, IsTriedTenTimesThenSkipped) {
    const FailingRecordCase &c = GetParam();
    Start(Faulty(c.fault, {5}));
    // One job serves all three kinds: the write sends this text, the read needs none, and the
    // clear writes its own.
    RecordJob job{5, "5;X;0.00;0.000;;;;;;;;", {}};
    const RecordResult result = engine_.Transfer(c.kind, 1, job);
    EXPECT_EQ(result.outcome, RecordOutcome::Skipped);
    EXPECT_EQ(result.attempts, kAttemptsPerRecord);
    EXPECT_EQ(result.code, c.code);
    // The record is given up although the register spoke each time. This flag keeps a register
    // that refuses apart from one that is silent, and only silence counts towards a lost link.
    EXPECT_TRUE(result.heard);
    EXPECT_FALSE(result.stopped);
    // Counted at the register's end, so it includes the repeats inside an exchange that attempts
    // leaves out: a refused write shows 10 attempts and 10 x 10 = 100 requests.
    EXPECT_EQ(log_.Count(c.head), c.requests);
    // The next record goes through as usual.
    EXPECT_EQ(engine_.Transfer(c.kind, 1, RecordJob{6, "6;Y;;;;;;;;;;", {}}).outcome,
              RecordOutcome::Transferred);
}

INSTANTIATE_TEST_SUITE_P(
    EveryKind, FailingRecord,
    ::testing::Values(
        // A refused read is not repeated inside ReadRecord: ten requests.
        FailingRecordCase{"ReadRefused", OperationKind::Read, SimFault::Nak, "R0;5;", 10,
                          kRecordNoAnswer},
        // WriteRecord repeats a refused frame ten times itself: a hundred requests.
        FailingRecordCase{"WriteRefused", OperationKind::Write, SimFault::Nak, "W0;5;", 100,
                          kRecordNoAnswer},
        FailingRecordCase{"ClearWithErrorLines", OperationKind::Clear, SimFault::ErrorLine, "W0;5;",
                          100, kRecordErrorLines}),
    [](const auto &param) { return std::string(param.param.name); });

TEST_F(EngineTest, ARecordThatSucceedsOnItsThirdAttemptIsTransferred) {
    Start();
    sim_->SetRecord(8, "8;EIGHT;1.00;2.000;1;1;1;1;0;0;0;");
    // Three requests make two attempts. The refusal ends attempt 1; the error line comes in
    // attempt 2, where ReadRecord asks again by itself and gets the record.
    sim_->ScriptRequests({SimAnswer::Nak, SimAnswer::ErrorLine, SimAnswer::Normal});
    const RecordResult result = engine_.Transfer(OperationKind::Read, 1, RecordJob{8, {}, {}});
    EXPECT_EQ(result.outcome, RecordOutcome::Transferred);
    EXPECT_EQ(result.attempts, 2);  // ReadRecord repeats an error line itself
    // The answer puts 0;8; before the stored text, and the text begins with its own record number,
    // so the 8 stands there twice.
    EXPECT_EQ(result.line, "0;8;8;EIGHT;1.00;2.000;1;1;1;1;0;0;0;");
    // After a successful read the code is the length of the line, here 37. After a failed one it
    // is a result such as kRecordNoAnswer.
    EXPECT_EQ(result.code, static_cast<int32_t>(result.line.size()));
}

// The exchange itself works here; it is the content that is unfit. The engine treats such a line
// as a failed attempt, so one request goes out per attempt, ten in all, and the code is
// kRecordNoAnswer although the register did answer.
TEST_F(EngineTest, AReadLineNoRowCanHoldIsReadAgainAndGivenUp) {
    Start();
    sim_->SetRecord(8, "8;EIGHT;1.00;;\x1A;;;;;;;");  // an end-of-file byte in a field
    const RecordResult result = engine_.Transfer(OperationKind::Read, 1, RecordJob{8, {}, {}});
    EXPECT_EQ(result.outcome, RecordOutcome::Skipped);
    EXPECT_EQ(result.attempts, 10);
    EXPECT_EQ(result.code, kRecordNoAnswer);
    // The unfit line is not handed on with the result, so a front has nothing of it to show or
    // keep.
    EXPECT_TRUE(result.line.empty());
    EXPECT_EQ(log_.Count("R0;8;"), 10);
}

TEST_F(EngineTest, WriteAndClearSendTheirTextsAndARefusedRowSendsNothing) {
    Start();
    EXPECT_EQ(
        engine_.Transfer(OperationKind::Write, 1, RecordJob{2, "2;TWO;1.50;;;;;;;;;", {}}).outcome,
        RecordOutcome::Transferred);
    EXPECT_EQ(sim_->Record(2), "2;TWO;1.50;;;;;;;;;");

    // Fills the record with something unlike a cleared one first, so that the comparison below can
    // only hold if the clear really wrote.
    sim_->SetRecord(3, "x;x;x;x;x;x;x;x;x;x;x;");
    EXPECT_EQ(engine_.Transfer(OperationKind::Clear, 1, RecordJob{3, "ignored", {}}).outcome,
              RecordOutcome::Transferred);
    EXPECT_EQ(sim_->Record(3), ClearRecordText(3));

    // A job that carries a refusal ends before the line is touched, even though it has a text too:
    // no attempts, and no request at the register. Refused is the engine's own answer about a row,
    // not the register's.
    const RecordResult refused =
        engine_.Transfer(OperationKind::Write, 1, RecordJob{4, "4;;;;", "not a number"});
    EXPECT_EQ(refused.outcome, RecordOutcome::Refused);
    EXPECT_EQ(refused.refusal, "not a number");
    EXPECT_EQ(refused.attempts, 0);
    EXPECT_EQ(log_.Count("W0;4;"), 0);
}

// ---------------------------------------------------------------------------
// Stopping

TEST_F(EngineTest, AStopDuringTheRetryPauseGivesUpTheRemainingAttempts) {
    Start(Faulty(SimFault::Nak, {5}));
    engine_.Settings().retryPause = std::chrono::hours(1);  // only a stop can end it
    // Transfer blocks this thread, so the stop has to come from another one, which waits until the
    // first request has reached the register. Whether it comes inside attempt 1 or during the
    // pause makes no difference: a stop stays set until it is cleared, so the hour's pause cannot
    // outlast it and attempts is 1 either way.
    std::thread stopper([this] {
        ASSERT_TRUE(log_.WaitFor("W0;5;"));
        engine_.RequestStop();
    });
    const RecordResult result =
        engine_.Transfer(OperationKind::Write, 1, RecordJob{5, "5;;;;;;;;;;;", {}});
    // Joined before the checks, because a std::thread that is destroyed while still joinable ends
    // the whole program.
    stopper.join();
    EXPECT_EQ(result.outcome, RecordOutcome::Skipped);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.attempts, 1);
}

TEST_F(EngineTest, AStopDuringAFirstAttemptLetsTheRecordFinish) {
    Start();
    // Sets the stop as soon as the request is seen, so it is already there when the answer to the
    // first attempt is judged.
    log_.OnRequest([this](const std::string &) { engine_.RequestStop(); });
    const RecordResult result =
        engine_.Transfer(OperationKind::Write, 1, RecordJob{7, "7;SEVEN;;;;;;;;;;", {}});
    EXPECT_EQ(result.outcome, RecordOutcome::Transferred);
    // A stop takes away further attempts, not the one under way. As nothing was given up because
    // of it, the result does not count as stopped.
    EXPECT_FALSE(result.stopped);
    EXPECT_EQ(sim_->Record(7), "7;SEVEN;;;;;;;;;;");
}

TEST_F(EngineTest, AStopDuringAFailingReadEndsItsAttempts) {
    Start(Faulty(SimFault::Nak, {9}));
    log_.OnRequest([this](const std::string &) { engine_.RequestStop(); });
    const RecordResult result = engine_.Transfer(OperationKind::Read, 1, RecordJob{9, {}, {}});
    EXPECT_EQ(result.outcome, RecordOutcome::Skipped);
    EXPECT_TRUE(result.stopped);
    EXPECT_EQ(result.attempts, 1);
    // The refusal ends attempt 1 and the stop rules out the next. Without the stop there would be
    // ten requests, as in the ReadRefused case.
    EXPECT_EQ(log_.Count("R0;9;"), 1);
}

// Stops the engine when a record has finished.
class StoppingFront : public RecordingFront {
  public:
    // Keeps a reference, so the engine has to outlive the front. The fixture's engine does, since
    // the front is a local of the test body.
    explicit StoppingFront(Engine &engine) : engine_(engine) {}
    // Runs between two records of a run: the result is stored first, then the stop is set, and the
    // engine finds it before it starts the next record.
    void RecordFinished(const RecordResult &result) override {
        RecordingFront::RecordFinished(result);
        engine_.RequestStop();
    }

  private:
    Engine &engine_;
};

TEST_F(EngineTest, AStopBetweenRecordsEndsTheRunBeforeTheNextRecord) {
    Start();
    StoppingFront front(engine_);
    const OperationSummary summary = engine_.Run(OperationKind::Read, 1, Jobs({1, 2}), front);
    EXPECT_TRUE(summary.stopped);
    // Record 1 was finished when the stop came, so it is reported as transferred. Record 2 is not
    // reported at all, because it was not begun.
    ASSERT_EQ(front.results.size(), 1u);
    EXPECT_EQ(front.results[0].outcome, RecordOutcome::Transferred);
    EXPECT_EQ(log_.Count("R0;2;"), 0);

    // The stop stays until cleared; then the next run goes through.
    EXPECT_TRUE(engine_.Run(OperationKind::Read, 1, Jobs({2}), front).stopped);
    engine_.ClearStop();
    // A fresh front is needed, because the stopping one would set the stop again as soon as record
    // 2 had finished.
    RecordingFront plain;
    EXPECT_FALSE(engine_.Run(OperationKind::Read, 1, Jobs({2}), plain).stopped);
    // One request and not two: the run started under the old stop sent nothing.
    EXPECT_EQ(log_.Count("R0;2;"), 1);
}

// ---------------------------------------------------------------------------
// Whole operations

TEST_F(EngineTest, RunHandsEveryRecordToTheFrontAndCountsWhatItGaveUp) {
    Start(Faulty(SimFault::Nak, {3}));
    RecordingFront front;
    // One job for each way a record can end: 1 and 4 go through, 2 carries a refusal and is not
    // sent, and 3 is sent but turned down by the register at every attempt.
    std::vector<RecordJob> jobs = {{1, "1;A;;;;;;;;;;", {}},
                                   {2, "", "bad price"},
                                   {3, "3;C;;;;;;;;;;", {}},
                                   {4, "4;D;;;;;;;;;;", {}}};
    const OperationSummary summary = engine_.Run(OperationKind::Write, 1, jobs, front);
    EXPECT_FALSE(summary.stopped);
    EXPECT_FALSE(summary.linkLost);
    ASSERT_EQ(front.results.size(), 4u);
    EXPECT_EQ(front.results[0].outcome, RecordOutcome::Transferred);
    EXPECT_EQ(front.results[1].outcome, RecordOutcome::Refused);
    EXPECT_EQ(front.results[2].outcome, RecordOutcome::Skipped);
    EXPECT_EQ(front.results[3].outcome, RecordOutcome::Transferred);
    EXPECT_EQ(front.failures, std::vector<int32_t>{3});  // refused rows ask nothing
    EXPECT_EQ(summary.tally.Transferred(), 2);
    // Refused rows and skipped records go into the same list, in the order of the run.
    EXPECT_EQ(summary.tally.NotTransferred(), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(sim_->Record(4), "4;D;;;;;;;;;;");
    // The last record the run took up, whatever became of it: 4 was transferred here, while in the
    // lost-register test below it is 3, which failed.
    EXPECT_EQ(summary.lastRecord, 4);
}

TEST_F(EngineTest, AFrontThatDeclinesToGoOnEndsTheRunAsStopped) {
    Start(Faulty(SimFault::Nak, {2}));
    RecordingFront front;
    // Record 2 fails, the front is asked and says no, and the run ends as stopped before any
    // request for record 3.
    front.goOn = false;
    const OperationSummary summary = engine_.Run(OperationKind::Read, 1, Jobs({1, 2, 3}), front);
    EXPECT_TRUE(summary.stopped);
    // The failed record is also handed over as a result, so there are two results and not one.
    EXPECT_EQ(front.results.size(), 2u);
    EXPECT_EQ(log_.Count("R0;3;"), 0);
}

TEST_F(EngineTest, AClearPassesOverAFailingRecordWithoutAsking) {
    Start(Faulty(SimFault::Nak, {2}));
    RecordingFront front;
    const OperationSummary summary = engine_.Run(OperationKind::Clear, 1, Jobs({1, 2, 3}), front);
    EXPECT_FALSE(summary.stopped);
    // The front would have let the run go on anyway, so the run's end alone does not tell whether
    // it was asked. The empty list does.
    EXPECT_TRUE(front.failures.empty());
    EXPECT_EQ(summary.tally.NotTransferred(), std::vector<int32_t>{2});
    // Record 3 comes after the failing one, so its cleared text shows that the run went on.
    EXPECT_EQ(sim_->Record(3), ClearRecordText(3));
}

TEST_F(EngineTest, ARecordAsLongAsAWriteStoresIsReadBackWhole) {
    Start();
    // Builds a record of exactly kMaxWriteRecordText characters: this head, two fields of 60 and a
    // last field that takes up the rest.
    const std::string head = "17;LONG AUX;1.00;2.000;1;1;1;1;";
    std::string text = head + std::string(60, 'X') + ";" + std::string(60, 'Y') + ";";
    // The text has 31 + 61 + 61 = 153 characters so far. The filler takes the limit less 153, less
    // 1 for the closing semicolon. The limit must be at least 154, because an unsigned subtraction
    // below zero would wrap to a huge length.
    text += std::string(kMaxWriteRecordText - text.size() - 1, 'Z') + ";";
    ASSERT_EQ(text.size(), kMaxWriteRecordText);
    RecordingFront wrote;
    EXPECT_EQ(engine_.Run(OperationKind::Write, 1, {{17, text, {}}}, wrote).tally.Transferred(), 1);
    EXPECT_EQ(sim_->Record(17), text);

    RecordingFront read;
    EXPECT_EQ(engine_.Run(OperationKind::Read, 1, Jobs({17}), read).tally.Transferred(), 1);
    ASSERT_EQ(read.results.size(), 1U);
    EXPECT_EQ(read.results[0].attempts, 1);
    // The answer is 5 characters longer than what was written, because 0;17; goes before the text.
    // Reading therefore has to hold more than the longest write.
    EXPECT_EQ(read.results[0].line, "0;17;" + text);
}

TEST_F(EngineTest, ARegisterThatDisappearsEndsTheRunAtOnce) {
    Start(Faulty(SimFault::Silence, {3}));
    RecordingFront front;
    // Switched off while record 3 waits for its answer: the line goes dead.
    std::thread switchOff([this] {
        // The Silence fault keeps record 3 without an answer, which leaves time to switch off
        // after its request has been seen and before the record ends in any other way.
        ASSERT_TRUE(log_.WaitFor("R0;3;"));
        sim_->Stop();
    });
    const OperationSummary summary =
        engine_.Run(OperationKind::Read, 1, Jobs({1, 2, 3, 4, 5}), front);
    switchOff.join();
    EXPECT_TRUE(summary.linkLost);
    EXPECT_TRUE(summary.stopped);
    // A port that fails ends the run in the very record that meets it. Mere silence would need
    // three records in a row.
    EXPECT_EQ(summary.lastRecord, 3);
    EXPECT_EQ(summary.tally.NotTransferred(), std::vector<int32_t>{3});
    // The records it never reached count as not transferred too.
    EXPECT_EQ(summary.notTransferred, (std::vector<int32_t>{3, 4, 5}));
    // A fault other than 0 marks a failure of the port itself, and this is what tells it from a
    // register that does not answer.
    EXPECT_NE(front.results.back().fault, 0);
    EXPECT_TRUE(front.failures.empty());  // nobody is asked about a lost register
}

// ---------------------------------------------------------------------------
// A register that answers, but never usefully

// Asks an operator after every failed record, and always goes on.
class AskingFront : public RecordingFront {
  public:
    // With true, three failed records in a row no longer end a read or a write, because the
    // operator can end it at each question. A clear takes no notice of this answer.
    bool AsksAfterFailure() const override { return true; }
};

struct UselessCase {
    const char *name;
    OperationKind kind;
    // Each fault with the records it strikes. Several entries make the records of one run fail in
    // different ways.
    std::vector<std::pair<SimFault, std::set<int32_t>>> faults;
    bool asks;         // the front asks an operator after a failed record
    bool ends;         // the run ends after the third failed record
    ReplyFault reply;  // what the summary names when it ends
};

// gtest finds this function by the argument's type when it prints a parameter. Without it, a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const UselessCase &useless, std::ostream *out) {
    *out << useless.name;
}

class UselessRegister : public EngineTest, public ::testing::WithParamInterface<UselessCase> {};

TEST_P(UselessRegister, EndsTheRunAfterThreeFailedRecordsUnlessAnOperatorIsAsked) {
    const UselessCase &c = GetParam();
    SimOptions options;
    for (const auto &[fault, records] : c.faults) {
        options.faults.records[static_cast<std::size_t>(fault)] = records;
    }
    Start(options);
    std::vector<RecordJob> jobs;
    // Records 1 to 5 fail and 6 is sound. A run that ends after three leaves 4 to 6 untouched, and
    // a run that goes on has a success to reach at its end.
    for (int32_t record = 1; record <= 6; ++record) {
        jobs.push_back({record, std::to_string(record) + ";X;;;;;;;;;;", {}});
    }
    RecordingFront plain;
    AskingFront asking;
    // Has to be a reference: copied into a RecordingFront, the asking front would lose its
    // override of AsksAfterFailure.
    RecordingFront &front = c.asks ? asking : plain;
    const OperationSummary summary = engine_.Run(c.kind, 1, jobs, front);

    // The register answered at every attempt, so three failures in a row make it useless but do
    // not lose the link.
    EXPECT_FALSE(summary.linkLost);
    EXPECT_EQ(summary.useless, c.ends);
    EXPECT_EQ(summary.stopped, c.ends);
    EXPECT_EQ(summary.uselessReply, c.reply);
    // Records 1 to 3 have failed when the run ends early, and 1 to 5 when it goes on. In the
    // second case there is a sixth result, the transferred one.
    const std::size_t failed = c.ends ? 3 : 5;
    ASSERT_EQ(front.results.size(), c.ends ? 3U : 6U);
    for (std::size_t i = 0; i < failed; ++i) {
        EXPECT_EQ(front.results[i].outcome, RecordOutcome::Skipped) << i;
        EXPECT_EQ(front.results[i].attempts, kAttemptsPerRecord) << i;
        EXPECT_TRUE(front.results[i].heard) << i;
    }
    if (c.ends) {
        EXPECT_EQ(summary.lastRecord, 3);
        EXPECT_EQ(summary.tally.NotTransferred(), (std::vector<int32_t>{1, 2, 3}));
        // The tally holds the records that were tried; this list adds those the run did not reach.
        // Record 6 is in it although nothing is wrong with it.
        EXPECT_EQ(summary.notTransferred, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
        // A clear goes to the register as a write, so its requests begin with W0 too.
        const std::string next = c.kind == OperationKind::Read ? "R0;4;" : "W0;4;";
        EXPECT_EQ(log_.Count(next), 0);
    } else {
        // Five failures in a row did not end this run, so the limit of three is really off when an
        // operator is asked.
        EXPECT_EQ(front.results.back().outcome, RecordOutcome::Transferred);
        EXPECT_EQ(summary.tally.NotTransferred(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    }
}

// Two more than the three failures that end a run, so that going on past the limit can be told
// from stopping at it.
const std::set<int32_t> kFirstFive = {1, 2, 3, 4, 5};

// The reply named at the end is the one shared by the three failed records. In the mixed case
// records 1 and 3 are refused and 2 gets an error line, so the run ends all the same but the reply
// is None. It is also None where the run does not end.
INSTANTIATE_TEST_SUITE_P(Answers, UselessRegister,
                         ::testing::Values(UselessCase{"ReadRefused",
                                                       OperationKind::Read,
                                                       {{SimFault::Nak, kFirstFive}},
                                                       false,
                                                       true,
                                                       ReplyFault::Refusal},
                                           UselessCase{"ReadErrorLines",
                                                       OperationKind::Read,
                                                       {{SimFault::ErrorLine, kFirstFive}},
                                                       false,
                                                       true,
                                                       ReplyFault::ErrorLine},
                                           UselessCase{"ReadCutReplies",
                                                       OperationKind::Read,
                                                       {{SimFault::Cut, kFirstFive}},
                                                       false,
                                                       true,
                                                       ReplyFault::Unreadable},
                                           UselessCase{"WriteRefused",
                                                       OperationKind::Write,
                                                       {{SimFault::Nak, kFirstFive}},
                                                       false,
                                                       true,
                                                       ReplyFault::Refusal},
                                           UselessCase{"WriteErrorLines",
                                                       OperationKind::Write,
                                                       {{SimFault::ErrorLine, kFirstFive}},
                                                       false,
                                                       true,
                                                       ReplyFault::ErrorLine},
                                           UselessCase{"RefusalsAndErrorLinesNameNoOneAnswer",
                                                       OperationKind::Read,
                                                       {{SimFault::Nak, {1, 3, 5}},
                                                        {SimFault::ErrorLine, {2, 4}}},
                                                       false,
                                                       true,
                                                       ReplyFault::None},
                                           // A clear asks nobody, whatever its front would do.
                                           UselessCase{"ClearWithAnAskingFront",
                                                       OperationKind::Clear,
                                                       {{SimFault::ErrorLine, kFirstFive}},
                                                       true,
                                                       true,
                                                       ReplyFault::ErrorLine},
                                           UselessCase{"ReadWithAnAskingFrontGoesOn",
                                                       OperationKind::Read,
                                                       {{SimFault::Nak, kFirstFive}},
                                                       true,
                                                       false,
                                                       ReplyFault::None},
                                           UselessCase{"WriteWithAnAskingFrontGoesOn",
                                                       OperationKind::Write,
                                                       {{SimFault::ErrorLine, kFirstFive}},
                                                       true,
                                                       false,
                                                       ReplyFault::None}),
                         [](const auto &param) { return std::string(param.param.name); });

// ---------------------------------------------------------------------------
// The lost-register rule on its own

RecordResult Result(int32_t record, RecordOutcome outcome, bool heard, int fault = 0,
                    bool stopped = false, ReplyFault reply = ReplyFault::None) {
    // The fields not set here, such as attempts and code, keep their defaults. The tally can thus
    // be tested with no engine and no line.
    RecordResult result;
    result.record = record;
    result.outcome = outcome;
    result.heard = heard;
    result.fault = fault;
    result.stopped = stopped;
    result.reply = reply;
    return result;
}

// ---------------------------------------------------------------------------
// A line with line time: the simulated register takes and sends each byte at the
// line speed.

class PacedRun : public EngineTest, public ::testing::WithParamInterface<int32_t> {
  protected:
    // The parameter is the line speed in bit/s. Start takes it from the options for the port as
    // well, so both ends run at the same speed.
    void StartPaced() {
        SimOptions options;
        options.baud = static_cast<uint32_t>(GetParam());
        Start(options);
    }
    // For each record after the first of a run, how long the line stayed quiet at the
    // register's end between the closing run of the record before (from DC3 DC3 on)
    // and the selection of the next: the record pause, as the register sees it.
    std::vector<milliseconds> QuietBetweenRecords() {
        // The two lists go together by index: at[i] is when bytes[i] was received. Clock is
        // declared further down, which is allowed because a member function's body sees the whole
        // class.
        const std::vector<uint8_t> bytes = sim_->Received();
        const std::vector<Clock::time_point> at = sim_->ReceivedAt();
        // The time one byte takes on the line. It is taken off each gap below, because a byte is
        // stamped when it has arrived: for bytes sent back to back the quiet time comes to about
        // 0.
        const Clock::duration byteTime = EngineProbe::LineOf(engine_).LineTime(1);
        std::vector<milliseconds> quiet;
        for (std::size_t i = 1; i < bytes.size(); ++i) {
            if (bytes[i - 1] != kDc3 || bytes[i] != kDc3) {
                continue;
            }
            // Goes from the DC3 pair up to the next DC1 and keeps the longest gap. The bytes of a
            // burst follow each other closely, so the record pause stands out among them.
            Clock::duration longest{};
            for (std::size_t k = i + 1; k < bytes.size() && bytes[k] != kDc1; ++k) {
                longest = std::max(longest, at[k] - byteTime - at[k - 1]);
            }
            // After the last record no DC1 follows, so there is no pause to measure and the value
            // is dropped. Four records give three values.
            if (std::find(bytes.begin() + static_cast<long>(i), bytes.end(), kDc1) != bytes.end()) {
                quiet.push_back(std::chrono::duration_cast<milliseconds>(longest));
            }
        }
        return quiet;
    }
    using Clock = std::chrono::steady_clock;
};

// Records as long as rows give them, written and read back at the first attempt
// each, with the record pause on the line between them. At 1200 bit/s a write
// request frame takes most of a second to leave the port.
TEST_P(PacedRun, WritesAndReadsLongRecordsAtTheFirstAttemptWithTheirPauses) {
    StartPaced();
    // Set after Start, which has just put the pause to 0.
    engine_.Settings().recordPause = milliseconds(200);
    // The texts are turned into Cp1251, which has one byte per character, so what is read back can
    // be compared with them byte for byte.
    const std::vector<RecordJob> writes = {
        {41,
         ToCp1251("41;ЙОГУРТ КЛУБНИЧНЫЙ 2,5%;9999999.99;99999.999;99;99;9;9;0;99999;99999;"),
         {}},
        {42,
         ToCp1251("42;СЫР ГОЛЛАНДСКИЙ 45% КГ;1234567.89;12345.678;12;34;5;6;0;77777;88888;"),
         {}},
    };
    RecordingFront wrote;
    const OperationSummary written = engine_.Run(OperationKind::Write, 1, writes, wrote);
    EXPECT_EQ(written.tally.Transferred(), 2);
    EXPECT_TRUE(written.tally.NotTransferred().empty());

    RecordingFront read;
    const OperationSummary readBack = engine_.Run(OperationKind::Read, 1, Jobs({41, 42}), read);
    EXPECT_EQ(readBack.tally.Transferred(), 2);
    ASSERT_EQ(read.results.size(), 2U);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        // One attempt each shows that the waits allow for the time the bytes need on the line. A
        // wait that ended too early would show up here as a second attempt.
        EXPECT_EQ(wrote.results[i].attempts, 1) << writes[i].record;
        EXPECT_EQ(read.results[i].attempts, 1) << writes[i].record;
        EXPECT_EQ(read.results[i].line,
                  "0;" + std::to_string(writes[i].record) + ";" + writes[i].text);
    }
    EXPECT_EQ(log_.All().size(), 4U);  // nothing was asked twice

    // The simulator stamps a burst from when its thread read it, which may be a few
    // milliseconds after the port took it: at 1200 bit/s a pause counted from the
    // hand-over would be 250 ms short.
    const std::vector<milliseconds> quiet = QuietBetweenRecords();
    // Two runs of two records: one pause between the writes, one between the last write and the
    // first read, one between the reads. The pause is kept from one run to the next as well.
    ASSERT_EQ(quiet.size(), 3U);
    for (const milliseconds gap : quiet) {
        // 10 ms less than the pause that was set, to allow for late stamps. There is no upper
        // limit, because a busy machine may lengthen any gap.
        EXPECT_GE(gap.count(), 190);
    }
}

INSTANTIATE_TEST_SUITE_P(Speeds, PacedRun, ::testing::Values(1200, 38400),
                         [](const auto &speed) { return std::to_string(speed.param) + "Bits"; });

// Patience has its end: a record whose answer never comes is still not transferred.
// (Ten silent attempts take half a minute at 1200 bit/s; the waits are the same.)
TEST_F(EngineTest, OnAPacedLineARecordWhoseAnswerNeverComesIsNotTransferred) {
    SimOptions options = Faulty(SimFault::Silence, {2});
    options.baud = 38400;
    Start(options);
    RecordingFront front;
    const OperationSummary summary = engine_.Run(
        OperationKind::Write, 1,
        {{1, "1;A;;;;;;;;;;", {}}, {2, "2;B;;;;;;;;;;", {}}, {3, "3;C;;;;;;;;;;", {}}}, front);
    // One silent record is not enough to lose the link, so the run goes on and record 3 is
    // transferred.
    EXPECT_EQ(summary.tally.Transferred(), 2);
    EXPECT_EQ(summary.tally.NotTransferred(), std::vector<int32_t>{2});
    ASSERT_EQ(front.results.size(), 3U);
    // Silence is tried again as often as a refusal is: all ten attempts are used up.
    EXPECT_EQ(front.results[1].attempts, kAttemptsPerRecord);
}

TEST(OperationTallyTest, ThreeSilentRecordsInARowOrAPortFailureLoseTheLink) {
    constexpr auto kOk = RecordOutcome::Transferred;
    constexpr auto kSkip = RecordOutcome::Skipped;
    constexpr auto kRefused = RecordOutcome::Refused;
    // Silent records must follow each other to lose the link. A transfer or any answer starts the
    // count anew: in the second case record 4 is only the first silent one again. A port fault, 5
    // in the last case, needs no count.
    struct Case {
        const char *what;
        std::vector<RecordResult> results;
        bool lost;
    } cases[] = {
        {"three silent records",
         {Result(1, kSkip, false), Result(2, kSkip, false), Result(3, kSkip, false)},
         true},
        {"a transfer in between",
         {Result(1, kSkip, false), Result(2, kSkip, false), Result(3, kOk, true),
          Result(4, kSkip, false)},
         false},
        {"an answer, even a refusal, in between",
         {Result(1, kSkip, false), Result(2, kSkip, true), Result(3, kSkip, false),
          Result(4, kSkip, false)},
         false},
        {"refused rows do not count",
         {Result(1, kSkip, false), Result(2, kRefused, false), Result(3, kSkip, false)},
         false},
        {"a stop is no silence",
         {Result(1, kSkip, false), Result(2, kSkip, false), Result(3, kSkip, false, 0, true)},
         false},
        {"a failing port at once", {Result(1, kSkip, false, 5)}, true},
    };
    for (const Case &c : cases) {
        // Made without an argument, the tally ends only on a lost link. In the case with an answer
        // in between, four failed records in a row would otherwise be enough to end the operation.
        OperationTally tally;
        bool lost = false;
        for (const RecordResult &result : c.results) {
            // Only the answer to the last result is kept, so each case is laid out for its last
            // record to decide.
            lost = tally.Add(result);
        }
        EXPECT_EQ(lost, c.lost) << c.what;
        EXPECT_EQ(tally.LinkLost(), c.lost) << c.what;
    }
}

// A record that failed every attempt with answers from the register.
RecordResult Heard(int32_t record, ReplyFault reply,
                   RecordOutcome outcome = RecordOutcome::Skipped) {
    // Sets heard, with no port fault and no stop. The cases below also use it for transfers and
    // refused rows, by giving the outcome.
    return Result(record, outcome, true, 0, false, reply);
}

TEST(OperationTallyTest, ThreeFailedRecordsInARowEndAnOperationThatAsksNobody) {
    constexpr auto kOk = RecordOutcome::Transferred;
    constexpr auto kSkip = RecordOutcome::Skipped;
    constexpr auto kRefused = RecordOutcome::Refused;
    constexpr auto kNak = ReplyFault::Refusal;
    constexpr auto kError = ReplyFault::ErrorLine;
    constexpr auto kNone = ReplyFault::None;
    // Each case tells what breaks a row of failures. A transfer does, and so does a stop: records
    // 1, 3 and 4 would make three if the stopped record 2 were merely left out. Silent records
    // count as failures too, so two of them and an error line end the operation, with no one reply
    // to name and the link not lost.
    struct Case {
        const char *what;
        // Given to the tally's constructor. With true, three failed records in a row end the
        // operation even if the register answered.
        bool asksNobody;
        std::vector<RecordResult> results;
        bool ends;
        bool lost;
        // Compared only where Useless() is true. In the other cases the value is not looked at.
        ReplyFault reply;
    } cases[] = {
        {"three refused records",
         true,
         {Heard(1, kNak), Heard(2, kNak), Heard(3, kNak)},
         true,
         false,
         kNak},
        {"an operator is asked",
         false,
         {Heard(1, kNak), Heard(2, kNak), Heard(3, kNak)},
         false,
         false,
         kNak},
        {"a transfer in between",
         true,
         {Heard(1, kNak), Heard(2, kNak), Heard(3, kNone, kOk), Heard(4, kNak)},
         false,
         false,
         kNak},
        {"refused rows do not count",
         true,
         {Heard(1, kError), Heard(2, kNone, kRefused), Heard(3, kError)},
         false,
         false,
         kError},
        {"a stop in between",
         true,
         {Heard(1, kNak), Result(2, kSkip, true, 0, true, kNak), Heard(3, kNak), Heard(4, kNak)},
         false,
         false,
         kNak},
        {"different answers are named by none",
         true,
         {Heard(1, kNak), Heard(2, kError), Heard(3, kNak)},
         true,
         false,
         kNone},
        {"silence then answers",
         true,
         {Result(1, kSkip, false), Result(2, kSkip, false), Heard(3, kError)},
         true,
         false,
         kNone},
        {"three silent records are a lost link",
         true,
         {Result(1, kSkip, false), Result(2, kSkip, false), Result(3, kSkip, false)},
         true,
         true,
         kNone},
    };
    for (const Case &c : cases) {
        // A new tally for each case, because the failures in a row are counted from one Add to the
        // next.
        OperationTally tally(c.asksNobody);
        bool ends = false;
        for (const RecordResult &result : c.results) {
            ends = tally.Add(result);
        }
        EXPECT_EQ(ends, c.ends) << c.what;
        EXPECT_EQ(tally.LinkLost(), c.lost) << c.what;
        // Add returns true for either kind of end, and these two tell which it was. Three silent
        // records count as a lost link and not as a useless register.
        EXPECT_EQ(tally.Useless(), c.ends && !c.lost) << c.what;
        if (tally.Useless()) {
            EXPECT_EQ(tally.UselessReply(), c.reply) << c.what;
        }
    }
}

}  // namespace
}  // namespace vedla::test
