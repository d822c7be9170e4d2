// Fuzz target: the article file reader, on any bytes as a file.
//
// Checked: the import ends in one of its stated ways at a row it names, stores only
// texts that a cell may hold, touches no row after the one in hand, and reads the
// bytes the same whether they come whole or in two pieces. Then the round trip of
// the rows it filled: exported and imported again they give the same rows, which
// export to the same bytes once more. The rows past those stay empty throughout and
// export to lines of eleven ";" that read back empty, which the table tests check
// for a whole file; leaving them out keeps each run short. The round trip is not
// asked of exported bytes that would themselves be taken for UTF-8, which a
// Windows-1251 file of cells such as "Р°" can be, nor of a first row that holds the
// eleven column captions, which reads back as the header it looks like.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using vedla::ArticleTable;
using vedla::FileEnd;
using vedla::FileResult;
using vedla::kFieldCount;
using vedla::kRecordCount;

// A table that lives across runs (a fresh one per run would cost more than all the
// checks); `used` is the last row the previous run may have written.
struct Scratch {
    ArticleTable table;
    int used = kRecordCount;

    ArticleTable &Clean() {
        for (int row = 1; row <= used; ++row) {
            for (int col = 1; col <= kFieldCount; ++col) {
                table.SetCell(col, row, {});
            }
        }
        used = kRecordCount;  // until the run says otherwise
        return table;
    }
};

bool SameRows(const ArticleTable &a, const ArticleTable &b, int lastRow) {
    for (int row = 1; row <= lastRow; ++row) {
        for (int col = 1; col <= kFieldCount; ++col) {
            if (a.Cell(col, row) != b.Cell(col, row)) {
                return false;
            }
        }
    }
    return true;
}

bool RowsEmpty(const ArticleTable &table, int firstRow, int lastRow) {
    for (int row = firstRow; row <= lastRow; ++row) {
        for (int col = 1; col <= kFieldCount; ++col) {
            if (!table.Cell(col, row).empty()) {
                return false;
            }
        }
    }
    return true;
}

bool SameResult(const FileResult &a, const FileResult &b) {
    return a.end == b.end && a.row == b.row && a.field == b.field && a.fault == b.fault &&
           a.error == b.error;
}

bool RowOfCaptions(const ArticleTable &table, int row) {
    for (int col = 1; col <= kFieldCount; ++col) {
        if (table.Cell(col, row) != ArticleTable::Headers()[static_cast<std::size_t>(col)]) {
            return false;
        }
    }
    return true;
}

std::string ExportRows(const ArticleTable &table, int lastRow) {
    std::string bytes;
    for (int row = 1; row <= lastRow; ++row) {
        bytes += vedla::ArticleFileLine(table, row);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size > 4096) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    // No row past the line after the last LF can be reached.
    const int reachable = std::min<int>(
        kRecordCount, static_cast<int>(std::count(bytes.begin(), bytes.end(), '\n')) + 2);

    static Scratch first;
    static Scratch pieces;
    static Scratch back;

    ArticleTable &table = first.Clean();
    int rowsDone = -1;
    const FileResult result = vedla::ImportArticleBytes(bytes, table, [&rowsDone](int row) {
        FUZZ_CHECK(row == rowsDone + 1);
        rowsDone = row;
    });
    FUZZ_CHECK(result.row >= 1 && result.row <= kRecordCount);
    first.used = result.row;
    FUZZ_CHECK(result.error == 0);
    switch (result.end) {
        case FileEnd::Complete:
            FUZZ_CHECK(result.row == kRecordCount && rowsDone == kRecordCount);
            break;
        case FileEnd::EarlyEnd:
            FUZZ_CHECK(rowsDone == result.row - 1);
            break;
        case FileEnd::FormatError:
            FUZZ_CHECK(rowsDone == result.row - 1);
            FUZZ_CHECK(result.field >= 1 && result.field <= kFieldCount);
            FUZZ_CHECK(result.fault != vedla::FormatFault::None &&
                       result.fault != vedla::FormatFault::ReadFailed);
            break;
        default:
            FUZZ_CHECK(false);
    }
    for (int row = 1; row <= result.row; ++row) {
        for (int col = 1; col <= kFieldCount; ++col) {
            FUZZ_CHECK(vedla::CellTextAllowed(table.Cell(col, row)));
        }
    }
    FUZZ_CHECK(RowsEmpty(table, result.row + 1, std::max(result.row, reachable)));

    // The same bytes in two pieces, cut where the first byte says.
    {
        const std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
        ArticleTable &second = pieces.Clean();
        vedla::ArticleFileReader reader(second, {}, vedla::DetectFileEncoding(bytes));
        if (reader.Feed(bytes.substr(0, cut))) {
            reader.Feed(bytes.substr(cut));
        }
        const FileResult twice = reader.Finish();
        pieces.used = twice.row;
        FUZZ_CHECK(SameResult(twice, result));
        FUZZ_CHECK(SameRows(second, table, result.row));
    }

    const int filled = result.row;
    const std::string exported = ExportRows(table, filled);
    if (vedla::DetectFileEncoding(exported).utf8 || (filled >= 1 && RowOfCaptions(table, 1))) {
        return 0;
    }
    ArticleTable &again = back.Clean();
    const FileResult read = vedla::ImportArticleBytes(exported, again);
    back.used = read.row;
    if (filled == kRecordCount) {
        FUZZ_CHECK(read.end == FileEnd::Complete);
    } else {
        FUZZ_CHECK(read.end == FileEnd::EarlyEnd && read.row == filled + 1);
    }
    FUZZ_CHECK(SameRows(again, table, filled));
    FUZZ_CHECK(ExportRows(again, filled) == exported);
    return 0;
}
