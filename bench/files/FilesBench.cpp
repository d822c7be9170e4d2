// Import and export of a full 3000-row article file: median, best and worst time of
// repeated runs. Usage: bench_files [runs] [folder for the file]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"

namespace {

using Clock = std::chrono::steady_clock;

// A table filled the way a shop's table is: every row used, Cyrillic names.
vedla::ArticleTable FullTable() {
    vedla::ArticleTable table;
    table.WriteHeadersAndRowNumbers();
    const std::string name = vedla::ToCp1251("Хлеб пшеничный нарезной ");
    for (int row = 1; row <= vedla::kRecordCount; ++row) {
        const std::string n = std::to_string(row);
        const std::string fields[vedla::kFieldCount] = {
            n, name + n, n + ".50", "12.000", "1", "2", "1", "0", "0", "100000", "0"};
        for (int col = 1; col <= vedla::kFieldCount; ++col) {
            table.SetCell(col, row, fields[col - 1]);
        }
    }
    return table;
}

struct Stats {
    double median, best, worst;
};

template <typename Run>
Stats Measure(int runs, Run run) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        run();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front(), ms.back()};
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 101;
    const std::filesystem::path folder =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    const std::string path =
        (folder / ("bench_files_" + std::to_string(::getpid()) + ".txt")).string();

    const vedla::ArticleTable table = FullTable();
    bool ok = true;
    int progress = 0;  // stands in for the progress bar
    Stats exportStats = Measure(runs, [&] {
        ok &= vedla::ExportArticleFile(path, table, [&](int row) { progress = row; }).end ==
              vedla::FileEnd::Complete;
    });
    vedla::ArticleTable back;
    Stats importStats = Measure(runs, [&] {
        ok &= vedla::ImportArticleFile(path, back, [&](int row) { progress = row; }).end ==
              vedla::FileEnd::Complete;
    });
    const auto size = std::filesystem::file_size(path);
    std::filesystem::remove(path);

    for (int row = 1; row <= vedla::kRecordCount && ok; ++row) {
        for (int col = 1; col <= vedla::kFieldCount; ++col) {
            ok &= back.Cell(col, row) == table.Cell(col, row);
        }
    }
    std::printf("file: %s, %ju bytes, %d runs each\n", path.c_str(),
                static_cast<std::uintmax_t>(size), runs);
    std::printf("export 3000 rows: median %.3f ms (best %.3f, worst %.3f)\n", exportStats.median,
                exportStats.best, exportStats.worst);
    std::printf("import 3000 rows: median %.3f ms (best %.3f, worst %.3f)\n", importStats.median,
                importStats.best, importStats.worst);
    if (!ok || progress != vedla::kRecordCount) {
        std::printf("FAILED: the file did not round-trip\n");
        return 1;
    }
    return 0;
}
