// Two engines in one process, each on a link of its own to a simulated cash register
// of its own, reading their whole tables at the same time on two threads into one
// history, each remembering its own register.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "operations/Engine.h"
#include "operations/HeldRecord.h"
#include "sim/Simulator.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"

namespace vedla::test {
namespace {

using Clock = std::chrono::steady_clock;

// Keeps every result and when the first and the last came.
class CollectingFront : public OperationFront {
  public:
    void RecordFinished(const RecordResult &result) override {
        const Clock::time_point now = Clock::now();
        if (results.empty()) {
            first = now;
        }
        last = now;
        results.push_back(result);
    }
    bool ContinueAfterFailure(const RecordResult &) override { return true; }

    std::vector<RecordResult> results;
    Clock::time_point first{};
    Clock::time_point last{};
};

// One register: its simulator with a whole table of its own, and the engine that
// works it.
struct Register {
    Register(const std::string &name, const std::string &history)
        : engine(EngineSettings{}, History(history, history + "-missed")) {
        for (int32_t record = 1; record <= kRecordCount; ++record) {
            const std::string n = std::to_string(record);
            table.push_back(ToCp1251(n + ";" + name + " " + n + ";" + std::to_string(record % 97) +
                                     ".25;1.000;1;2;1;1;0;100000;0;"));
            sim.SetRecord(record, table.back());
        }
        engine.Settings().recordPause = std::chrono::milliseconds(0);
        engine.Settings().retryPause = std::chrono::milliseconds(0);
    }

    std::vector<std::string> table;  // record n at n - 1, Windows-1251
    Simulator sim;
    Engine engine;
    CollectingFront front;
    OperationSummary summary;
};

std::vector<RecordJob> WholeTable() {
    std::vector<RecordJob> jobs;
    for (int32_t record = 1; record <= kRecordCount; ++record) {
        jobs.push_back(RecordJob{record, {}, {}});
    }
    return jobs;
}

TEST(TwoEngines, ReadTheirOwnWholeTablesAtTheSameTimeAndRememberEachItsOwn) {
    const std::string history =
        ::testing::TempDir() + "two-engines-" + std::to_string(getpid()) + "/history";
    std::filesystem::remove_all(std::filesystem::path(history).parent_path());
    std::vector<std::unique_ptr<Register>> registers;
    registers.push_back(std::make_unique<Register>("ХЛЕБ", history));
    registers.push_back(std::make_unique<Register>("МОЛОКО", history));
    for (const auto &reg : registers) {
        std::string error;
        ASSERT_TRUE(reg->sim.Start(&error)) << error;
        ASSERT_TRUE(reg->engine.Connect(reg->sim.SlavePath(), 38400, 1).Connected());
    }

    const std::vector<RecordJob> jobs = WholeTable();
    std::latch ready(static_cast<std::ptrdiff_t>(registers.size()));
    std::vector<std::thread> threads;
    for (const auto &reg : registers) {
        threads.emplace_back([&ready, &jobs, r = reg.get()] {
            ready.arrive_and_wait();
            r->engine.Memory().BeginOperation(HistoryKind::Read, ArticleTable{});
            r->summary = r->engine.Run(OperationKind::Read, 1, jobs, r->front);
            r->engine.Memory().EndOperation();
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }

    for (std::size_t i = 0; i < registers.size(); ++i) {
        const Register &reg = *registers[i];
        SCOPED_TRACE("register " + std::to_string(i + 1));
        EXPECT_FALSE(reg.summary.stopped);
        EXPECT_EQ(reg.summary.tally.Transferred(), kRecordCount);
        EXPECT_TRUE(reg.summary.tally.NotTransferred().empty());
        ASSERT_EQ(reg.front.results.size(), static_cast<std::size_t>(kRecordCount));
        for (int32_t record = 1; record <= kRecordCount; ++record) {
            const RecordResult &result = reg.front.results[static_cast<std::size_t>(record - 1)];
            ASSERT_EQ(result.record, record);
            ASSERT_EQ(result.outcome, RecordOutcome::Transferred) << record;
            ASSERT_EQ(result.line, "0;" + std::to_string(record) + ";" +
                                       reg.table[static_cast<std::size_t>(record - 1)])
                << record;
        }
    }
    // Each run began before the other had ended: they ran side by side.
    EXPECT_LT(registers[0]->front.first, registers[1]->front.last);
    EXPECT_LT(registers[1]->front.first, registers[0]->front.last);

    // Both are station 1, each on its own line: each engine knows its own register,
    // and so does the history they share.
    RegisterMemory later(History(history, history + "-missed"));
    for (std::size_t i = 0; i < registers.size(); ++i) {
        Register &reg = *registers[i];
        SCOPED_TRACE("register " + std::to_string(i + 1));
        const KnownTable &known = reg.engine.Memory().Known();
        ASSERT_TRUE(known.Whole());
        later.Use(reg.engine.Memory().Register());
        ASSERT_TRUE(later.Known().Whole());
        for (int32_t record : {1, 1500, 3000}) {
            const std::string line = "0;0;" + reg.table[static_cast<std::size_t>(record - 1)];
            EXPECT_EQ(HeldAfterWrite(known.Table(), record).held, HeldLineText(line)) << record;
            EXPECT_EQ(HeldAfterWrite(later.Known().Table(), record).held, HeldLineText(line))
                << record;
        }
    }
    EXPECT_NE(registers[0]->engine.Memory().Register().line,
              registers[1]->engine.Memory().Register().line);
    std::filesystem::remove_all(std::filesystem::path(history).parent_path());
}

}  // namespace
}  // namespace vedla::test
