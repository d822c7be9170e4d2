// The memory of what a register holds, learnt from the engine's runs against the
// simulated register and kept in a history of the test's own.
#include "operations/RegisterMemory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "operations/Engine.h"
#include "operations/HeldRecord.h"
#include "operations/WritePlan.h"
#include "sim/Simulator.h"
#include "table/ArticleTable.h"
#include "table/RecordList.h"
#include "tests/support/EngineProbe.h"
#include "tests/support/TestCases.h"
#include "tests/support/TestFiles.h"

namespace vedla::test {
namespace {

namespace fs = std::filesystem;

// Keeps the results in the order in which the records finish, for the test to look at after the
// run.
class QuietFront : public OperationFront {
  public:
    void RecordFinished(const RecordResult &result) override { results.push_back(result); }
    std::vector<RecordResult> results;
};

// A register with articles in records 1..1500, and the engine that works it with a
// history of its own.
class RegisterMemoryTest : public ::testing::Test {
  protected:
    // The options come in through the constructor because the simulator is built with them; a
    // derived fixture can so give its register other habits.
    explicit RegisterMemoryTest(SimOptions options = {}) : sim_(options) {}
    void SetUp() override {
        // Each article has its record number as its code and in its name, so a test can tell which
        // record a text came from. Records 1501 to 3000 are not set.
        for (int32_t record = 1; record <= 1500; ++record) {
            sim_.SetRecord(record, std::to_string(record) + ";ARTICLE " + std::to_string(record) +
                                       ";1.00;;1;1;1;1;;0;0;");
        }
        std::string error;
        ASSERT_TRUE(sim_.Start(&error)) << error;
        engine_ = MakeEngine();
        // The probe reaches the engine's own line and opens the simulator's path on it. The memory
        // then has to be told separately which register this is.
        ASSERT_EQ(EngineProbe::LineOf(*engine_).OpenPortPath(sim_.SlavePath().c_str(), 38400),
                  kOpenOk);
        // Entries are kept under the fixed identity kRegister, not under the simulator's path;
        // Base looks for the same identity.
        engine_->Memory().Use(kRegister);
    }
    void TearDown() override { engine_->Disconnect(); }

    // A new History on the same folder sees only what has reached the disk, as another program
    // would, and nothing that the engine's memory merely has in mind.
    History MakeHistory() const {
        return History((folder_ / "history").string(), (folder_ / "missed").string());
    }
    std::unique_ptr<Engine> MakeEngine() const {
        EngineSettings settings;
        // Without pauses, a read of all records and the tests with repeated attempts stay quick.
        settings.recordPause = std::chrono::milliseconds(0);
        settings.retryPause = std::chrono::milliseconds(0);
        return std::make_unique<Engine>(settings, MakeHistory());
    }
    RegisterMemory &Memory() { return engine_->Memory(); }

    // One operation of the memory's kind `kind` on `table`, with one run.
    std::vector<RecordResult> Operate(HistoryKind kind, const ArticleTable &table,
                                      RunPurpose purpose, const std::vector<RecordJob> &jobs) {
        // BeginOperation and EndOperation frame the run: the memory has to know the kind and the
        // table before the first record is done.
        Memory().BeginOperation(kind, table);
        QuietFront front;
        engine_->Run(purpose, 1, jobs, front);
        Memory().EndOperation();
        return front.results;
    }
    // The starting point of most tests: after it, each record is known. The ASSERT leaves only
    // this helper, not the test that called it.
    void ReadWhole() {
        Operate(HistoryKind::Read, ArticleTable{}, RunPurpose::Read, RecordJobs(AllRecords()));
        ASSERT_TRUE(Memory().Known().Whole());
    }
    // The register's table as the history has it now.
    HistoryBase Base() const { return MakeHistory().FindBase(kRegister); }

    // The history's entries (not its ledger), by name.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        std::error_code ec;
        // With the error code, a folder that does not exist yet gives an empty list instead of an
        // exception.
        for (const auto &entry : fs::directory_iterator(folder_ / "history", ec)) {
            if (entry.path().filename() != "ledger") {
                names.push_back(entry.path().filename().string());
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    const RegisterId kRegister{"/dev/test-line", 1, "/dev/test-line"};
    const TempDir temp_{"memory"};
    const fs::path folder_ = temp_.Path();
    // Declared before engine_, so that the engine is destroyed first and the simulator outlives
    // it.
    Simulator sim_;
    std::unique_ptr<Engine> engine_;
};

// Three rows are changed in the table but only 3 and 4 are written. If the memory took over the
// whole table instead of the written records, row 9 would wrongly count as held.
TEST_F(RegisterMemoryTest, AWriteOfSomeRecordsTellsTheMemoryOnlyThoseRecords) {
    ReadWhole();
    ArticleTable table = Memory().Known().Table();
    for (int row : {3, 4, 9}) {
        table.SetCell(Column::Name, row, "NEW " + std::to_string(row));
    }
    Operate(HistoryKind::Write, table, RunPurpose::Write, PlanWrite(table, {3, 4}).jobs);
    const KnownTable &known = Memory().Known();
    // The records that were not written keep what the earlier read found, so the table is still
    // known in full.
    EXPECT_TRUE(known.Whole());
    EXPECT_EQ(known.Differing(table, AllRecords()), std::vector<int32_t>{9});
    // The history says the same to whoever comes next.
    const HistoryBase base = Base();
    ASSERT_EQ(base.state, HistoryBase::State::Found);
    EXPECT_TRUE(base.entry.entry.ends_with("-write.txt")) << base.entry.entry;
    EXPECT_EQ(base.table.Cell(Column::Name, 3), "NEW 3");
    EXPECT_EQ(base.table.Cell(Column::Name, 9), "ARTICLE 9");
}

TEST_F(RegisterMemoryTest, AWriteIsEnteredAsChangingItsRecordsBeforeTheFirstGoesOut) {
    ReadWhole();
    ArticleTable table = Memory().Known().Table();
    table.SetCell(Column::Name, 20, "TWENTY");
    std::vector<std::string> seen;
    // The observer looks at the ledger on the disk at the moment the first write request arrives.
    // It stops once seen is filled, so a repeated request adds nothing.
    sim_.SetRequestObserver([&](std::string_view request) {
        if (request.starts_with("W0;20;") && seen.empty()) {
            for (const LedgerLine &line : MakeHistory().Ledger()) {
                seen.push_back((line.fact == EntryFact::Holds ? "holds " : "changing ") +
                               FormatRecordList(line.records));
            }
        }
    });
    Operate(HistoryKind::Write, table, RunPurpose::Write, PlanWrite(table, {20, 21}).jobs);
    // The observer refers to variables of this test and is taken away before they go.
    sim_.SetRequestObserver({});
    // The second line already stands before the first record is taken, so a program that dies in
    // the middle leaves 20 and 21 marked as unknown.
    EXPECT_EQ(seen, (std::vector<std::string>{"holds 1-3000", "changing 20-21"}));
    EXPECT_FALSE(Base().known.empty());
    EXPECT_TRUE(Base().known[20]) << "known again once the write has ended";
}

TEST_F(RegisterMemoryTest, AWriteThatEndsLeavesOneEntryInPlaceOfTheOneMadeBeforeItsFirstRecord) {
    // The cases run one after the other on one register, and each starts from what the memory
    // learnt in the one before.
    struct Case {
        const char *name;
        std::vector<int32_t> records;
        bool readBack;
        bool stopAfterFirst;
    } cases[] = {
        {"the whole table", AllRecords(), false, false},
        {"a few records read back after", {7, 8, 9}, true, false},
        {"a write stopped after its first record", {10, 11, 12}, false, true},
    };
    ReadWhole();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = Entries();
        ArticleTable table = Memory().Known().Table();
        for (int32_t record : c.records) {
            // The first letter of the case's name makes the text new for its rows: the first case
            // writes "CASE t" everywhere, the second "CASE a" in 7 to 9 and the third in 10 to 12.
            table.SetCell(Column::Name, record, std::string("CASE ") + c.name[0]);
        }
        const std::vector<RecordJob> jobs = PlanWrite(table, c.records).jobs;
        Memory().BeginOperation(HistoryKind::Write, table);
        // Asks for the stop from within the run, when the first record has finished, so that 11
        // and 12 are never sent.
        class StoppingFront : public OperationFront {
          public:
            StoppingFront(Engine &engine, bool stop) : engine_(engine), stop_(stop) {}
            void RecordFinished(const RecordResult &) override {
                if (stop_) {
                    engine_.RequestStop();
                }
            }

          private:
            Engine &engine_;
            bool stop_;
        } front(*engine_, c.stopAfterFirst);
        engine_->ClearStop();
        const OperationSummary written = engine_->Run(RunPurpose::Write, 1, jobs, front);
        EXPECT_EQ(written.stopped, c.stopAfterFirst);
        if (c.readBack) {
            QuietFront quiet;
            engine_->Run(RunPurpose::ReadBack, 1, jobs, quiet);
        }
        Memory().EndOperation();
        engine_->ClearStop();
        std::vector<std::string> added;
        // Entries that were not there before the case are its own. The one made before the first
        // record must be gone by now, which leaves one.
        for (const std::string &name : Entries()) {
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                added.push_back(name);
            }
        }
        ASSERT_EQ(added.size(), 1u) << ::testing::PrintToString(added);
        // The end's entry ("-2" and on for a name taken within the same second).
        EXPECT_NE(added[0].find("-station01-write"), std::string::npos) << added[0];
        // The entry is whole even after the stop: the records that were not sent still hold what
        // was known of them.
        EXPECT_EQ(added[0].find("-partial"), std::string::npos) << added[0];
        EXPECT_EQ(Base().entry.entry, added[0]);
    }
}

TEST_F(RegisterMemoryTest, ARecordReadBackOtherwiseIsNoLongerKnown) {
    ReadWhole();
    ArticleTable table = Memory().Known().Table();
    for (int row : {10, 11, 12}) {
        table.SetCell(Column::Price, row, "2.50");
    }
    const WritePlan plan = PlanWrite(table, {10, 11, 12});
    // Record 11 is changed when its read-back is asked for, after the write has succeeded, as if
    // the register had kept something else.
    sim_.SetRequestObserver([this](std::string_view request) {
        if (request.starts_with("R0;11;")) {
            sim_.SetRecord(11, "11;ELEVEN;2.50;;1;1;1;1;;0;0;");
        }
    });
    Memory().BeginOperation(HistoryKind::Write, table);
    QuietFront front;
    engine_->Run(RunPurpose::Write, 1, plan.jobs, front);
    const OperationSummary back = engine_->Run(RunPurpose::ReadBack, 1, plan.jobs, front);
    Memory().EndOperation();
    sim_.SetRequestObserver({});
    std::vector<int32_t> differing;
    for (const RecordResult &result : front.results) {
        if (result.differs) {
            differing.push_back(result.record);
        }
    }
    // All three reads succeed. A record that differs still counts as transferred, and the
    // difference is reported only by its differs flag.
    EXPECT_EQ(back.tally.Transferred(), 3);
    EXPECT_EQ(differing, std::vector<int32_t>{11});
    // The memory does not take over what was read back; it stops vouching for the record. The
    // entry is therefore partial, and its base does not know 11 either.
    EXPECT_FALSE(Memory().Known().Knows(11));
    EXPECT_TRUE(Memory().Known().Holds(table, 10));
    const HistoryBase base = Base();
    EXPECT_TRUE(base.entry.entry.ends_with("-write-partial.txt")) << base.entry.entry;
    EXPECT_FALSE(base.known[11]);
}

TEST_F(RegisterMemoryTest, AWriteOrClearThatMayHaveBeenTakenLeavesItsRecordUnknown) {
    ReadWhole();
    ArticleTable table = Memory().Known().Table();
    table.SetCell(Column::Name, 7, "SEVEN");
    // The silence lasts for exactly as many requests as one record gets, so record 7 uses up its
    // attempts and record 8 is answered as usual.
    sim_.ScriptRequests(std::vector<SimReply>(kAttemptsPerRecord, SimAnswer::Silence));
    Operate(HistoryKind::Write, table, RunPurpose::Write, PlanWrite(table, {7, 8}).jobs);
    // Silence does not say whether the write was taken, so neither the old nor the new contents
    // can be claimed.
    EXPECT_FALSE(Memory().Known().Knows(7));
    EXPECT_TRUE(Memory().Known().Holds(table, 8));

    // A clear that goes through makes record 7 known again, whatever it held before.
    Operate(HistoryKind::Clear, ArticleTable{}, RunPurpose::Clear, RecordJobs({7, 1200}));
    EXPECT_TRUE(Memory().Known().Knows(7));
    // A cleared record is not simply empty: it holds what the clearing text reads back as, so both
    // sides are compared in held form.
    EXPECT_EQ(HeldAfterWrite(Memory().Known().Table(), 1200).held,
              HeldRecordText(ClearRecordText(1200)));
}

TEST_F(RegisterMemoryTest, TheCheckReadsTheRecordsToWriteAndASampleSpreadOverTheRest) {
    ReadWhole();
    const std::vector<int32_t> check = Memory().CheckRecords({5, 2999});
    // The sample comes on top of the records to write, so those do not use up any of its places.
    ASSERT_EQ(check.size(), 2 + kCheckSample);
    EXPECT_TRUE(std::is_sorted(check.begin(), check.end()));
    // A sorted list may still hold a number twice; the set would then be smaller.
    EXPECT_EQ(std::set<int32_t>(check.begin(), check.end()).size(), check.size());
    EXPECT_TRUE(std::binary_search(check.begin(), check.end(), 5));
    EXPECT_TRUE(std::binary_search(check.begin(), check.end(), 2999));
    // Half of the sample among the articles (1..1500), half over all records.
    const auto articles = std::count_if(
        check.begin(), check.end(), [](int32_t record) { return record <= 1500 && record != 5; });
    EXPECT_GE(articles, static_cast<long>(kCheckSample / 2));
    EXPECT_GT(check.back() - check.front(), 2500);
}

// One record that differs shows that someone else has worked on the register, and nobody knows how
// many others were changed. All that was not read just now is given up, even though nothing speaks
// against it in particular.
TEST_F(RegisterMemoryTest, ACheckThatFindsTheRegisterOtherwiseKeepsOnlyWhatItRead) {
    ReadWhole();
    const std::vector<int32_t> check = Memory().CheckRecords({5});
    const int32_t changed = check[check.size() / 2];
    // Set on the simulator directly, so the memory still believes the old contents.
    sim_.SetRecord(changed, "0;ELSEWHERE;9.00;;1;1;1;1;;0;0;");
    Memory().BeginOperation(HistoryKind::Write, Memory().Known().Table());
    QuietFront front;
    engine_->Run(RunPurpose::ReadBefore, 1, RecordJobs(check), front);
    const MemoryCheck &found = Memory().LastCheck();
    EXPECT_FALSE(found.Passed());
    EXPECT_EQ(found.differing, std::vector<int32_t>{changed});
    // The changed record is among these: it was read just now, so its new contents are known.
    EXPECT_EQ(Memory().Known().Records(), check);
    // What the history keeps of it says no more.
    const HistoryBase base = Base();
    EXPECT_TRUE(base.entry.entry.ends_with("-before-write-partial.txt")) << base.entry.entry;
    EXPECT_EQ(std::count(base.known.begin(), base.known.end(), true),
              static_cast<long>(check.size()));
    Memory().EndOperation();
}

TEST_F(RegisterMemoryTest, ARecordTheCheckCannotReadIsOneTheMemoryCannotVouchFor) {
    ReadWhole();
    const std::vector<int32_t> check = Memory().CheckRecords({5});
    // A record from within the check, so others are read before and after it.
    const int32_t silent = check[check.size() / 3];
    Memory().BeginOperation(HistoryKind::Write, Memory().Known().Table());
    QuietFront front;
    bool first = true;
    sim_.SetRequestObserver([&](std::string_view request) {
        if (first && request.starts_with("R0;" + std::to_string(silent) + ";")) {
            // Cleared before the script is set, so that the repeated requests do not set it again
            // and silence the next records too.
            first = false;
            sim_.ScriptRequests(std::vector<SimReply>(kAttemptsPerRecord, SimAnswer::Silence));
        }
    });
    engine_->Run(RunPurpose::ReadBefore, 1, RecordJobs(check), front);
    sim_.SetRequestObserver({});
    Memory().EndOperation();
    // A record that does not answer is listed as unread and not as differing, yet the check fails
    // all the same.
    EXPECT_EQ(Memory().LastCheck().unread, std::vector<int32_t>{silent});
    EXPECT_TRUE(Memory().LastCheck().differing.empty());
    EXPECT_FALSE(Memory().LastCheck().Passed());
    // What is left is what the check did read: all its records but the silent one.
    EXPECT_EQ(Memory().Known().Count(), static_cast<int>(check.size()) - 1);
}

// When nothing differs, the sample vouches for the rest, and records outside it stay known without
// being read again.
TEST_F(RegisterMemoryTest, AChecksReadThatFindsTheSameKeepsEverything) {
    ReadWhole();
    Memory().BeginOperation(HistoryKind::Write, Memory().Known().Table());
    QuietFront front;
    engine_->Run(RunPurpose::ReadBefore, 1, RecordJobs(Memory().CheckRecords({5})), front);
    EXPECT_TRUE(Memory().LastCheck().Passed());
    EXPECT_TRUE(Memory().Known().Whole());
    Memory().EndOperation();
}

TEST_F(RegisterMemoryTest, ANewerEntryOfAnotherProgramIsTakenOverWhatThisOneLearnt) {
    ReadWhole();
    // Another program writes record 300 to the same register.
    RegisterMemory other(MakeHistory());
    other.Use(kRegister);
    ArticleTable table = other.Known().Table();
    table.SetCell(Column::Name, 300, "BY THE OTHER");
    other.BeginOperation(HistoryKind::Write, table);
    RecordJob job = PlanWrite(table, {300}).jobs.front();
    // The calls are made by hand in the order of a run: start, record done, end. Nothing is sent,
    // so the simulator's record 300 stays as it was and the new name can come only from the
    // history.
    other.RunStarting(RunPurpose::Write, {job});
    RecordResult result;
    result.record = 300;
    result.outcome = RecordOutcome::Transferred;
    result.attempts = 1;
    other.RecordDone(RunPurpose::Write, job, result);
    other.RunEnded(RunPurpose::Write);
    other.EndOperation();

    // Naming the register again makes the memory look at the history, where the newer entry takes
    // the place of what it learnt itself.
    Memory().Use(kRegister);
    EXPECT_EQ(Memory().Known().Table().Cell(Column::Name, 300), "BY THE OTHER");
    EXPECT_TRUE(Memory().Known().Whole());
}

struct AgeCase {
    const char *name;
    int64_t seconds;  // since the entry was made
    const char *age;
};

class EntryAgeTest : public ::testing::TestWithParam<AgeCase> {};

TEST_P(EntryAgeTest, SaysHowLongAgoAsAPersonWould) {
    // The starting time is arbitrary; only the distance between the two times counts.
    EXPECT_EQ(EntryAge(1'000'000, 1'000'000 + GetParam().seconds), GetParam().age);
}

// Parts of a unit are dropped: 150 s is 2.5 min and gives 2 min, 7300 s gives 2 h. Hours go on
// past one day, as 90000 s gives 25 h, while three days are counted in days. An entry from the
// future gets words of its own instead of a negative age.
INSTANTIATE_TEST_SUITE_P(Ages, EntryAgeTest,
                         ::testing::Values(AgeCase{"Seconds", 59, "just now"},
                                           AgeCase{"Minutes", 150, "2 min ago"},
                                           AgeCase{"Hours", 7300, "2 h ago"},
                                           AgeCase{"ADayAndMore", 90000, "25 h ago"},
                                           AgeCase{"Days", 3 * 86400 + 5, "3 days ago"},
                                           AgeCase{"AClockBehindTheEntry", -3600,
                                                   "at a time the clock has not reached"}),
                         CaseName<AgeCase>);

// A register that refuses records 3 and 5 every time.
class RefusingRegisterMemoryTest : public RegisterMemoryTest {
  protected:
    RefusingRegisterMemoryTest() : RegisterMemoryTest(Refusing()) {}
    // Static because it is called before the base class is built, when there is no object yet to
    // call it on.
    static SimOptions Refusing() {
        SimOptions options;
        options.faults.records[static_cast<std::size_t>(SimFault::Nak)] = {3, 5};
        return options;
    }
};

// The register is not read first, so the memory knows nothing of 3 and 5, and the refused writes
// teach it nothing.
TEST_F(RefusingRegisterMemoryTest, AWriteOfWhichNoRecordWentThroughStillEndsItsEntry) {
    ArticleTable table;
    table.SetCell(Column::Name, 3, "THREE");
    table.SetCell(Column::Name, 5, "FIVE");
    Operate(HistoryKind::Write, table, RunPurpose::Write, PlanWrite(table, {3, 5}).jobs);
    // The run ended: its entry says what is known, and the one made before its first
    // record is gone.
    const std::vector<LedgerLine> ledger = MakeHistory().Ledger();
    // Has to hold before the first name is used below.
    ASSERT_EQ(Entries().size(), 1u);
    ASSERT_FALSE(ledger.empty());
    EXPECT_EQ(ledger.back().entry, Entries()[0]);
    // Holds, although nothing was transferred: were the Changing entry left as the last word, the
    // write would look as if it had never ended.
    EXPECT_EQ(ledger.back().fact, EntryFact::Holds);
    EXPECT_EQ(ledger.back().kind, HistoryKind::Write);
    EXPECT_FALSE(Memory().Known().Knows(3));
    EXPECT_FALSE(Memory().Known().Knows(5));
}

}  // namespace
}  // namespace vedla::test
