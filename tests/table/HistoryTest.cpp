// The history of tables: the newest files are kept, under names that tell their time.
#include "table/History.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "table/ArticleTable.h"

namespace vedla {
namespace {

namespace fs = std::filesystem;

TEST(HistoryTest, KeepsTheNewestFiles) {
    const fs::path dir = fs::temp_directory_path() / "history-keep";
    fs::remove_all(dir);
    ArticleTable table;
    std::string error;
    const HistoryKind kinds[] = {HistoryKind::Read, HistoryKind::Write, HistoryKind::BeforeWrite,
                                 HistoryKind::BeforeClear, HistoryKind::Read};
    for (int second = 0; second < 5; ++second) {
        std::tm when{};
        when.tm_year = 126;
        when.tm_mon = 11;
        when.tm_mday = 17;
        when.tm_sec = second;
        ASSERT_TRUE(SaveHistory(table, dir.string(),
                                HistoryFileName(when, 3, kinds[second], second == 3), 3, &error))
            << error;
    }
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"20261217-000002-station03-before-write.txt",
                                               "20261217-000003-station03-before-clear-partial.txt",
                                               "20261217-000004-station03-read.txt"}));
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vedla
