// The exchanges on a line with line time: the simulated cash register takes and sends
// every byte at the line speed, 11 bits a byte, as a UART does. The program's waits
// must count from when its bytes have left the line, not from when the port took
// them; at 1200 bit/s a request frame alone is longer than the 300 ms answer wait.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/Exchange.h"
#include "link/Link.h"
#include "sim/Simulator.h"
#include "table/Cp1251.h"
#include "tests/link/LinkTestSupport.h"

namespace vedla::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

class PacedLineTest : public ::testing::TestWithParam<int32_t> {
  protected:
    void SetUp() override {
        SimOptions options;
        options.baud = static_cast<uint32_t>(Speed());
        sim_ = std::make_unique<Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim_->Start(&error)) << error;
        setenv("VEDLAPRG_COM1", sim_->SlavePath().c_str(), 1);
        sim_->SetRequestObserver([this](std::string_view text) {
            std::lock_guard lock(mutex_);
            requests_.emplace_back(text);
        });
        sentBefore_ = link_.Traffic().sent;
        ASSERT_EQ(link_.OpenPort(1, Speed()), kOpenOk);
    }
    void TearDown() override {
        if (link_.State().portNumber == 1) {
            link_.ClosePort(1);
        }
        sim_.reset();
    }

    int32_t Speed() const { return GetParam(); }

    // Closes the port (whose release gives the bytes before it something to follow)
    // and returns, for every line release but the closing one, how long the line
    // stayed quiet at the register's end after it: from the last bit of its last fill
    // byte to the first bit of the next byte.
    std::vector<microseconds> QuietAfterReleases() {
        const Clock::duration byteTime = link_.LineTime(1);
        EXPECT_EQ(link_.ClosePort(1), kCloseOk);
        const Bytes release = Release();
        EXPECT_TRUE(sim_->WaitForBytes(link_.Traffic().sent - sentBefore_));
        const std::vector<uint8_t> bytes = sim_->Received();
        const std::vector<Clock::time_point> at = sim_->ReceivedAt();
        std::vector<microseconds> quiet;
        for (std::size_t i = 0; i + release.size() < bytes.size(); ++i) {
            if (std::equal(release.begin(), release.end(), bytes.begin() + static_cast<long>(i))) {
                const std::size_t last = i + release.size() - 1;
                quiet.push_back(
                    std::chrono::duration_cast<microseconds>(at[last + 1] - byteTime - at[last]));
            }
        }
        return quiet;
    }

    std::vector<std::string> Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    std::unique_ptr<Simulator> sim_;
    uint64_t sentBefore_ = 0;
    Link link_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

std::string SpeedName(const ::testing::TestParamInfo<int32_t> &info) {
    return std::to_string(info.param) + "Bits";
}

TEST_P(PacedLineTest, PresenceCheckLeavesASecondOfQuietAfterEachRelease) {
    EXPECT_EQ(link_.DetectStation(1), kDetectOk);
    const std::vector<microseconds> quiet = QuietAfterReleases();
    ASSERT_EQ(quiet.size(), 2U);  // before the poll, and before the close
    for (const microseconds gap : quiet) {
        EXPECT_GT(gap, milliseconds(1000));
    }
}

// Records as long as a row makes them: a name of 30 characters (the register keeps
// what it is sent) and every other field at its widest. Each is taken at the first
// attempt and read back as it was sent.
TEST_P(PacedLineTest, LongRecordsAreWrittenAtTheFirstAttemptAndReadBack) {
    const std::vector<std::pair<int32_t, std::string>> records = {
        {2999, ToCp1251("2999999;МОЛОКО ПАСТЕРИЗОВАННОЕ 3,2% 1Л;9999999.99;99999.999;99;99;9;9;0;"
                        "99999;99999;")},
        {3000, ToCp1251("3000000;ХЛЕБ \"БОРОДИНСКИЙ\" НАРЕЗКА 0,4;1234567.89;12345.678;12;34;5;"
                        "6;0;77777;88888;")},
    };
    for (const auto &[record, text] : records) {
        ASSERT_EQ(text.find(';', text.find(';') + 1) - text.find(';') - 1, 30U);
        EXPECT_GT(WriteRecord(link_, 1, record, text.c_str()), 0) << record;
    }
    for (const auto &[record, text] : records) {
        char output[kReadOutputSize] = {};
        const std::string expected = "0;" + std::to_string(record) + ";" + text;
        EXPECT_EQ(ReadRecord(link_, 1, record, output), static_cast<int32_t>(expected.size()))
            << record;
        EXPECT_EQ(std::string(output), expected);
        EXPECT_EQ(sim_->Record(record), text);
    }
    // One request each: none was sent again for want of patience.
    EXPECT_EQ(Requests().size(), 2 * records.size());
}

INSTANTIATE_TEST_SUITE_P(Speeds, PacedLineTest, ::testing::Values(1200, 38400), SpeedName);

}  // namespace
}  // namespace vedla::test
