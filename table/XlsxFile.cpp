// Writing the table as an .xlsx workbook with libxlsxwriter, into the new file that
// replaces the old one only once it is whole.
#include "table/XlsxFile.h"

#include <xlsxwriter.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "table/ArticleFileBytes.h"
#include "table/Cp1251.h"
#include "table/RecordText.h"

namespace vedla {

namespace {

// The sheet's name and the widths of its columns, in characters.
constexpr const char *kSheetName = "Артикулы";
constexpr double kColumnWidths[kFieldCount] = {10, 30, 11, 11, 8, 8, 8, 8, 6, 10, 8};

struct WorkbookClose {
    void operator()(lxw_workbook *workbook) const {
        if (workbook != nullptr) {
            workbook_close(workbook);
        }
    }
};

// The value of a price or quantity cell when its text is exactly what the number
// shows with `decimals` decimals ("12.50"), so that the number gives the text back.
bool CanonicalNumber(const std::string &text, int decimals, double &value) {
    float single = 0;
    if (text.empty() || !TextToSingle(text, single)) {
        return false;
    }
    char *end = nullptr;
    value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value)) {
        return false;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return text == buffer;
}

int Failed(lxw_error error) {
    if (error == LXW_NO_ERROR) {
        return 0;
    }
    return errno != 0 ? errno : EIO;
}

}  // namespace

bool IsXlsxName(std::string_view path) {
    constexpr std::string_view suffix = ".xlsx";
    if (path.size() < suffix.size()) {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

FileResult ExportXlsxFile(const std::string &path, const ArticleTable &table,
                          const RowDone &rowDone) {
    return article_file::WriteBeside(path, [&](int, const std::string &name, int &row) {
        errno = 0;
        // The library writes the file by its name; the new file's descriptor stays
        // open, and the file is flushed through it before the rename.
        // Rows go to the file in order as they are written, each string within its
        // cell: faster than a table of shared strings kept in memory.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        std::unique_ptr<lxw_workbook, WorkbookClose> workbook(
            workbook_new_opt(name.c_str(), &options));
        if (!workbook) {
            return errno != 0 ? errno : ENOMEM;
        }
        lxw_worksheet *sheet = workbook_add_worksheet(workbook.get(), kSheetName);
        lxw_format *header = workbook_add_format(workbook.get());
        lxw_format *text = workbook_add_format(workbook.get());
        lxw_format *price = workbook_add_format(workbook.get());
        lxw_format *quantity = workbook_add_format(workbook.get());
        if (sheet == nullptr || header == nullptr || text == nullptr || price == nullptr ||
            quantity == nullptr) {
            return ENOMEM;
        }
        format_set_bold(header);
        format_set_num_format(text, "@");
        format_set_num_format(price, "0.00");
        format_set_num_format(quantity, "0.000");

        if (rowDone) {
            rowDone(0);
        }
        for (int field = 0; field < kFieldCount; ++field) {
            const auto column = static_cast<lxw_col_t>(field);
            const Column role = ColumnAt(ColumnIndex(Column::Code) + field);
            lxw_format *format = role == Column::Price      ? price
                                 : role == Column::Quantity ? quantity
                                                            : text;
            if (int error = Failed(
                    worksheet_set_column(sheet, column, column, kColumnWidths[field], format));
                error != 0) {
                return error;
            }
            const std::string caption =
                ToUtf8(ArticleTable::Headers()[static_cast<std::size_t>(ColumnIndex(role))]);
            if (int error =
                    Failed(worksheet_write_string(sheet, 0, column, caption.c_str(), header));
                error != 0) {
                return error;
            }
        }
        worksheet_freeze_panes(sheet, 1, 0);
        for (row = 1; row <= kRecordCount; ++row) {
            const auto sheetRow = static_cast<lxw_row_t>(row);
            for (int field = 0; field < kFieldCount; ++field) {
                const Column role = ColumnAt(ColumnIndex(Column::Code) + field);
                const std::string &cell = table.Cell(role, row);
                if (cell.empty()) {
                    continue;
                }
                const auto column = static_cast<lxw_col_t>(field);
                double value = 0;
                lxw_error written = LXW_NO_ERROR;
                if (role == Column::Price && CanonicalNumber(cell, 2, value)) {
                    written = worksheet_write_number(sheet, sheetRow, column, value, price);
                } else if (role == Column::Quantity && CanonicalNumber(cell, 3, value)) {
                    written = worksheet_write_number(sheet, sheetRow, column, value, quantity);
                } else {
                    const std::string utf8 = ToUtf8(cell);
                    written = worksheet_write_string(sheet, sheetRow, column, utf8.c_str(), text);
                }
                if (int error = Failed(written); error != 0) {
                    return error;
                }
            }
            if (rowDone) {
                rowDone(row);
            }
        }
        row = kRecordCount;
        const lxw_error closed = workbook_close(workbook.release());
        return Failed(closed);
    });
}

}  // namespace vedla
