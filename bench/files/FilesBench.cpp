// Import and export of a full 3000-row article file, and the spreadsheet work: writing
// the table as .xlsx, opening a 3000-row .xlsx table, and merging a 3000-row .xlsx
// price list into the table (loading it, planning and applying the merge). Median,
// best and worst time of repeated runs; the spreadsheet runs are a tenth as many.
// Usage: bench_files [runs] [folder for the files]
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
#include "table/Merge.h"
#include "table/TableFile.h"
#include "table/XlsxFile.h"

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

    // The spreadsheet work.
    const int sheetRuns = std::max(3, runs / 10);
    const std::string sheetPath = path.substr(0, path.size() - 4) + ".xlsx";
    const std::string listPath = path.substr(0, path.size() - 4) + "-prices.xlsx";
    Stats xlsxWriteStats = Measure(sheetRuns, [&] {
        ok &= vedla::ExportXlsxFile(sheetPath, table).end == vedla::FileEnd::Complete;
    });
    const auto sheetSize = std::filesystem::file_size(sheetPath);
    vedla::LoadedTable opened;
    Stats xlsxOpenStats = Measure(sheetRuns, [&] { opened = vedla::LoadTableFile(sheetPath); });
    ok &= opened.kind == vedla::LoadedTable::Kind::Table &&
          opened.fileResult.end == vedla::FileEnd::Complete;
    for (int row = 1; row <= vedla::kRecordCount && ok; ++row) {
        for (int col = 1; col <= vedla::kFieldCount; ++col) {
            ok &= opened.table.Cell(col, row) == table.Cell(col, row);
        }
    }
    // A price list of every article in another order, each with a new price: the
    // table's own rows under a header, rows reversed, prices raised.
    vedla::ArticleTable list = table;
    for (int row = 1; row <= vedla::kRecordCount; ++row) {
        const int from = vedla::kRecordCount + 1 - row;
        list.SetCell(vedla::Column::Code, row, table.Cell(vedla::Column::Code, from));
        list.SetCell(vedla::Column::Name, row, table.Cell(vedla::Column::Name, from));
        list.SetCell(vedla::Column::Price, row, std::to_string(from) + ".75");
    }
    ok &= vedla::ExportXlsxFile(listPath, list).end == vedla::FileEnd::Complete;
    // Columns 4..11 are chosen as unused, so that the file is a price list of code,
    // name and price and no whole table.
    vedla::LoadOptions byHeading;
    for (int index = 3; index < vedla::kFieldCount; ++index) {
        byHeading.columns.byIndex[index] = vedla::Column::RowNumber;
    }
    std::size_t changed = 0;
    Stats mergeStats = Measure(sheetRuns, [&] {
        const vedla::LoadedTable loaded = vedla::LoadTableFile(listPath, byHeading);
        if (loaded.kind != vedla::LoadedTable::Kind::PriceList) {
            ok = false;
            return;
        }
        vedla::ArticleTable merged = table;
        const vedla::MergePlan plan = vedla::PlanMerge(merged, loaded.list, false);
        changed = vedla::ApplyMerge(plan, merged).size();
    });
    ok &= changed == static_cast<std::size_t>(vedla::kRecordCount);
    std::filesystem::remove(sheetPath);
    std::filesystem::remove(listPath);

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
    std::printf("spreadsheets: %ju bytes, %d runs each\n", static_cast<std::uintmax_t>(sheetSize),
                sheetRuns);
    std::printf("write 3000-row .xlsx: median %.3f ms (best %.3f, worst %.3f)\n",
                xlsxWriteStats.median, xlsxWriteStats.best, xlsxWriteStats.worst);
    std::printf("open 3000-row .xlsx table: median %.3f ms (best %.3f, worst %.3f)\n",
                xlsxOpenStats.median, xlsxOpenStats.best, xlsxOpenStats.worst);
    std::printf("merge 3000-row .xlsx price list: median %.3f ms (best %.3f, worst %.3f)\n",
                mergeStats.median, mergeStats.best, mergeStats.worst);
    if (!ok || progress != vedla::kRecordCount) {
        std::printf("FAILED: the file did not round-trip\n");
        return 1;
    }
    return 0;
}
