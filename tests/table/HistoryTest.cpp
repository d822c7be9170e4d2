// The history of tables: the newest files are kept, under names that tell their time.
#include "table/History.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "table/ArticleTable.h"

namespace vedla {
namespace {

namespace fs = std::filesystem;

// Saves tables into folders under the temporary directory and checks what SaveHistory keeps and
// what FindRegisterTable picks. The table saved is the same untouched one throughout, so the cases
// differ in their file names, which HistoryFileName builds from time, port, station, kind and the
// partial mark. Each folder is removed before use, because files left by an earlier run would
// count as history, and again at the end.
TEST(HistoryTest, KeepsTheNewestFiles) {
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("history-keep-" + std::to_string(getpid()));
    fs::remove_all(dir);
    ArticleTable table;
    std::string error;
    const HistoryKind kinds[] = {HistoryKind::Read, HistoryKind::Write, HistoryKind::BeforeWrite,
                                 HistoryKind::BeforeClear, HistoryKind::Read};
    for (int second = 0; second < 5; ++second) {
        std::tm when{};
        // std::tm counts years from 1900 and months from 0, so 126 and 11 give December 2026, the
        // "202612" of the names below.
        when.tm_year = 126;
        when.tm_mon = 11;
        when.tm_mday = 17;
        when.tm_sec = second;
        // Five files are saved, one per second, with a limit of 3, so those of seconds 0 and 1
        // must be gone at the end. The fourth, at second 3, is the partial one and is kept like a
        // whole one.
        ASSERT_TRUE(SaveHistory(
            table, dir.string(),
            HistoryFileName(when, "/dev/ttyUSB0", 3, kinds[second], second == 3), 3, &error))
            << error;
    }
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator gives its entries in no set order. The names begin with the time, so
    // sorting puts the oldest first.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{
                         "20261217-000002-ttyUSB0-station03-before-write.txt",
                         "20261217-000003-ttyUSB0-station03-before-clear-partial.txt",
                         "20261217-000004-ttyUSB0-station03-read.txt"}));
    fs::remove_all(dir);
}

// The tag must hold no slash or colon. A leading "/dev/" is dropped and the slashes left become
// "_", so "serial/by-id" turns into "serial_by-id"; in a URL both "://" and the colon before the
// port number become "-".
TEST(HistoryTest, PortTagsAreFileNameParts) {
    EXPECT_EQ(HistoryPortTag("/dev/ttyUSB0"), "ttyUSB0");
    EXPECT_EQ(HistoryPortTag("COM3"), "COM3");
    EXPECT_EQ(HistoryPortTag("/dev/serial/by-id/usb-FTDI_1"), "serial_by-id_usb-FTDI_1");
    EXPECT_EQ(HistoryPortTag("socket://10.0.0.5:4001"), "socket-10.0.0.5-4001");
    EXPECT_EQ(HistoryPortTag("rfc2217://till.shop:2217"), "rfc2217-till.shop-2217");
}

// Entries of the history, oldest first, and what is known of the register after them.
struct RegisterCase {
    std::string name;
    // Kind, partial, and whether it is in the same second as the one before, as the
    // entry before a write's first record is after the backup read.
    std::vector<std::tuple<HistoryKind, bool, bool>> entries;
    RegisterTableInHistory::State state;
    // Counts from 0 in entries. With -1 the name found must be empty.
    int entry;  // the entry named, or -1
};

class FindRegisterTableTest : public testing::TestWithParam<RegisterCase> {};

TEST_P(FindRegisterTableTest, TakesTheNewestWholeTableWhileNothingChangedSince) {
    const RegisterCase &c = GetParam();
    // A folder of the case's own: the cases may run side by side.
    const fs::path dir =
        fs::temp_directory_path() / ("history-register-" + std::to_string(getpid()) + "-" + c.name);
    fs::remove_all(dir);
    ArticleTable table;
    std::string error;
    std::vector<std::string> names;
    std::tm when{};
    when.tm_year = 126;
    when.tm_mon = 11;
    when.tm_mday = 17;
    when.tm_hour = 9;
    // Entries of another register around them are never taken.
    ASSERT_TRUE(SaveHistory(table, dir.string(),
                            HistoryFileName(when, "/dev/ttyUSB1", 1, HistoryKind::Read, false), 99,
                            &error));
    for (const auto &[kind, partial, sameSecond] : c.entries) {
        // The clock moves on before an entry is named, so the first one stands at second 1. An
        // entry in the same second gets the same time in its name, and the time alone can't tell
        // which of the two came later.
        when.tm_sec += sameSecond ? 0 : 1;
        names.push_back(HistoryFileName(when, "/dev/ttyUSB0", 1, kind, partial));
        // The limit of 99 is far above what a case saves, so nothing is dropped and the search
        // sees each entry.
        ASSERT_TRUE(SaveHistory(table, dir.string(), names.back(), 99, &error)) << error;
    }
    // Station 2 on the same port gets the newest entry of the folder. A search that compared the
    // port alone, or took the newest file, would name this one.
    when.tm_sec += 1;
    ASSERT_TRUE(SaveHistory(table, dir.string(),
                            HistoryFileName(when, "/dev/ttyUSB0", 2, HistoryKind::Write, false), 99,
                            &error));
    const RegisterTableInHistory found = FindRegisterTable(dir.string(), "/dev/ttyUSB0", 1);
    EXPECT_EQ(static_cast<int>(found.state), static_cast<int>(c.state));
    EXPECT_EQ(found.name, c.entry < 0 ? std::string() : names[static_cast<std::size_t>(c.entry)]);
    fs::remove_all(dir);
}

using State = RegisterTableInHistory::State;
constexpr auto kRead = HistoryKind::Read;
constexpr auto kWrite = HistoryKind::Write;
constexpr auto kBeforeWrite = HistoryKind::BeforeWrite;
constexpr auto kClear = HistoryKind::Clear;

// A whole read or write tells what the register holds, and so does the backup read before a write.
// A partial read is passed over: in "AReadOfSomeRecordsChangesNothing" entry 2 is skipped and the
// whole write, entry 1, is taken. A partial write or a clear makes older tables worthless, so the
// state is Unknown and the name is that of the entry which caused it. A whole read after a clear
// settles the matter again.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindRegisterTableTest,
    testing::Values(
        RegisterCase{"NoEntryOfTheRegister", {}, State::None, -1},
        RegisterCase{"AWholeRead", {{kRead, false, false}}, State::Found, 0},
        RegisterCase{"AWholeWriteAfterItsEntryBeforeTheFirstRecord",
                     {{kRead, false, false},
                      {kBeforeWrite, false, false},
                      {kWrite, true, true},
                      {kWrite, false, false}},
                     State::Found,
                     3},
        RegisterCase{"AReadOfSomeRecordsChangesNothing",
                     {{kWrite, true, false}, {kWrite, false, false}, {kRead, true, false}},
                     State::Found,
                     1},
        RegisterCase{"AWriteCutOffLeavesTheRegisterUnknown",
                     {{kRead, false, false}, {kWrite, true, false}},
                     State::Unknown,
                     1},
        RegisterCase{"AWriteCutOffInTheSecondOfItsBackup",
                     {{kBeforeWrite, false, false}, {kWrite, true, true}},
                     State::Unknown,
                     1},
        RegisterCase{"ABackupReadBeforeAWriteThatNeverBegan",
                     {{kWrite, false, false}, {kBeforeWrite, false, false}},
                     State::Found,
                     1},
        RegisterCase{"AClear",
                     {{kRead, false, false}, {kClear, true, false}, {kClear, false, false}},
                     State::Unknown,
                     2},
        RegisterCase{"AWholeReadAfterAClear",
                     {{kClear, false, false}, {kRead, false, false}},
                     State::Found,
                     1}),
    [](const testing::TestParamInfo<RegisterCase> &param) { return param.param.name; });

}  // namespace
}  // namespace vedla
