// Reading spreadsheets through liborcus: the import filters of liborcus hand every
// cell, string and style to a factory of ours, which keeps the cells of the one sheet
// asked for and the number formats that tell a date from a number.
#include "table/Spreadsheet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <orcus/exception.hpp>
#include <orcus/orcus_ods.hpp>
#include <orcus/orcus_xlsx.hpp>
#include <orcus/sax_parser.hpp>
#include <orcus/spreadsheet/import_interface.hpp>
#include <orcus/zip_archive.hpp>
#include <orcus/zip_archive_stream.hpp>

#include "table/ArticleFileBytes.h"

namespace vedla {

namespace {

namespace iface = orcus::spreadsheet::iface;
using orcus::spreadsheet::col_t;
using orcus::spreadsheet::row_t;

// The length is given explicitly, as for the signature below, so the view covers exactly these
// bytes. It is the first and cheapest test of SpreadsheetKindOfBytes.
constexpr std::string_view kZipMagic{"PK\x03\x04", 4};
// Both a password-protected package and an old .xls start with these bytes, so the signature alone
// does not tell them apart. KindProblem relies on LooksEncrypted for that.
constexpr std::string_view kCompoundMagic{"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8};
constexpr std::string_view kOdsMimetype = "application/vnd.oasis.opendocument.spreadsheet";

// Number formats that Office Open XML defines without writing them out and that
// show a date or a time.
bool BuiltInDateFormat(std::size_t id) {
    // The ranges include both ends: 14 and 22 are dates, 13 and 23 are not. Styles::commit_cell_xf
    // asks here only when the workbook gave no format code of its own for the identifier.
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) ||
           (id >= 50 && id <= 58) || (id >= 71 && id <= 81);
}

// True when a number format code shows a date or a time: it holds one of the letters
// d, m, y, h, s (or the East Asian e, g, b) outside quotes, brackets and escapes.
bool DateFormatCode(std::string_view code) {
    // At most one of the two states is on at a time, since quotes are not looked for inside
    // brackets nor brackets inside quotes. Thus 0.00" d" is no date, because its only d is quoted
    // text.
    bool quoted = false;
    bool bracket = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (quoted) {
            // The closing quote ends the quoted text and is itself consumed. An unclosed quote
            // hides everything up to the end of the code.
            quoted = c != '"';
            continue;
        }
        if (bracket) {
            // Elapsed time: [h], [mm], [ss].
            if (c == 'h' || c == 'H' || c == 'm' || c == 'M' || c == 's' || c == 'S') {
                // Colours and conditions also stand in brackets, so one letter is not enough: the
                // rest up to the bracket's end must be made of h, m and s alone. In [h]:mm the
                // rest is "h", which is a time; in [Magenta] it is "Magenta", which is not.
                // Without a closing bracket, close is npos and substr takes the text to the end.
                const auto close = code.find(']', i);
                const std::string_view inside = code.substr(i, close - i);
                if (inside.find_first_not_of("hHmMsS") == std::string_view::npos) {
                    return true;
                }
            }
            // A letter that did not prove a time falls through to here, and the scan goes on until
            // the bracket closes.
            bracket = c != ']';
            continue;
        }
        switch (c) {
            case '"':
                quoted = true;
                break;
            case '[':
                bracket = true;
                break;
            case '\\':
            case '_':
            case '*':
                // The character after a backslash, an underscore or an asterisk is a literal, a
                // width or a fill, not a format letter. Skipping it keeps \d0 from being taken for
                // a date.
                ++i;
                break;
            case 'd':
            case 'D':
            case 'm':
            case 'M':
            case 'y':
            case 'Y':
            case 'h':
            case 'H':
            case 's':
            case 'S':
                return true;
            default:
                break;
        }
    }
    return false;
}

// Reads an A1 reference ("B17", "$B$17", "Sheet!B17") as row and column from 0.
bool ParseA1(std::string_view address, row_t &row, col_t &column) {
    // Everything up to the last "!" is dropped, so a sheet name in front of the reference is
    // neither checked nor reported.
    std::size_t i = address.rfind('!');
    i = i == std::string_view::npos ? 0 : i + 1;
    auto skipDollar = [&] {
        if (i < address.size() && address[i] == '$') {
            ++i;
        }
    };
    skipDollar();
    int letters = 0;
    for (; i < address.size() && address[i] >= 'A' && address[i] <= 'Z'; ++i) {
        // Letters count in base 26 with A as 1 and no zero digit: "AB" gives 1 * 26 + 2 = 28,
        // which becomes column 27 counted from 0.
        letters = letters * 26 + (address[i] - 'A' + 1);
        // Checking after each letter refuses columns past the sheet's 16384 and also keeps the
        // product from overflowing on a long run of letters. The row digits below are bounded the
        // same way.
        if (letters > 16384) {
            return false;
        }
    }
    skipDollar();
    int digits = 0;
    for (; i < address.size() && address[i] >= '0' && address[i] <= '9'; ++i) {
        digits = digits * 10 + (address[i] - '0');
        if (digits > 1048576) {
            return false;
        }
    }
    // Letters, digits and nothing after them are required. "B", "17", "b17", "B0" and "B17x" are
    // all refused, and row and column are written only on success.
    if (i != address.size() || letters == 0 || digits == 0) {
        return false;
    }
    row = digits - 1;
    column = letters - 1;
    return true;
}

// The cells of one sheet as liborcus hands them over. Formats may come before or
// after the value of their cell; the number formats that make a number a date are
// applied once the file is read.
class SheetSink final : public iface::import_sheet,
                        iface::import_formula,
                        iface::import_array_formula,
                        iface::import_sheet_properties {
  public:
    // Both pointers are borrowed. A null sheet makes a sink that discards what it is given, which
    // is how Factory lets liborcus walk through sheets nobody asked for. The strings are looked up
    // when a cell arrives, so the list may still be growing when the sink is made.
    SheetSink(Sheet *sheet, const std::vector<std::string> *strings)
        : sheet_(sheet), strings_(strings) {}

    // The sink plays all these roles itself, so formulas and properties reach the same sheet as
    // the plain cells. The formula fields below therefore hold one formula at a time.
    iface::import_sheet_properties *get_sheet_properties() override { return this; }
    iface::import_formula *get_formula() override { return this; }
    iface::import_array_formula *get_array_formula() override { return this; }

    void set_auto(row_t row, col_t col, std::string_view s) override { SetText(row, col, s); }
    void set_string(row_t row, col_t col, orcus::spreadsheet::string_id_t id) override {
        // An identifier outside the list, or no list at all, makes the cell empty instead of
        // failing the read.
        if (strings_ != nullptr && id < strings_->size()) {
            SetText(row, col, (*strings_)[id]);
        } else {
            SetText(row, col, {});
        }
    }
    void set_value(row_t row, col_t col, double value) override {
        SetNumber(row, col, SheetCell::Kind::Number, value);
    }
    void set_bool(row_t row, col_t col, bool value) override {
        SetNumber(row, col, SheetCell::Kind::Boolean, value ? 1 : 0);
    }
    void set_date_time(row_t row, col_t col, int, int, int, int, int, double) override {
        // Only the fact that the cell is a date is kept. Its parts are dropped and the number is
        // 0, so the number of a Date cell is not a dependable date value.
        SetNumber(row, col, SheetCell::Kind::Date, 0);
    }
    void set_format(row_t row, col_t col, std::size_t xf) override {
        // Only the place and the format index are noted, and a later format for the same cell
        // replaces an earlier one. ApplyFormats turns the index into a decision once the styles
        // are complete.
        if (sheet_ != nullptr && Valid(row, col)) {
            formats_[{row, col}] = xf;
        }
    }
    void set_format(row_t, col_t, row_t, col_t, std::size_t) override {}
    void fill_down_cells(row_t row, col_t col, row_t size) override {
        if (sheet_ == nullptr || !Valid(row, col)) {
            return;
        }
        // This has to be a copy: CellAt may enlarge the rows vector in the loop, which would leave
        // a reference to the source cell dangling.
        const SheetCell source =
            sheet_->At(static_cast<std::size_t>(row), static_cast<std::size_t>(col));
        // The source row itself is not counted in size: row 4 with size 3 fills rows 5, 6 and 7.
        // The fill stops at the sheet's last row.
        for (row_t r = row + 1; r <= row + size && Valid(r, col); ++r) {
            CellAt(r, col) = source;
        }
    }
    // Rows and columns, the same limits that Valid and ParseA1 enforce. Changing one of them means
    // changing all three.
    orcus::spreadsheet::range_size_t get_sheet_size() const override { return {1048576, 16384}; }

    // import_formula
    void set_position(row_t row, col_t col) override {
        // A formula arrives as its position, then perhaps a result, then commit. Dropping the
        // earlier result here keeps a formula without a result from taking over the one before it.
        formulaRow_ = row;
        formulaCol_ = col;
        formulaResult_.reset();
    }
    void set_formula(orcus::spreadsheet::formula_grammar_t, std::string_view) override {}
    void set_shared_formula_index(std::size_t) override {}
    void set_result_string(std::string_view value) override {
        SheetCell cell;
        // An error reaches this call as ordinary text, so it is recognised by its spelling. Only a
        // formula's result is tested this way; a plain string cell that reads "#N/A" stays text.
        cell.kind = ErrorText(value) ? SheetCell::Kind::Error : SheetCell::Kind::Text;
        cell.text = std::string(value);
        formulaResult_ = std::move(cell);
    }
    void set_result_value(double value) override {
        SheetCell cell;
        // A formula written without its result reaches here as NaN.
        cell.kind = std::isfinite(value) ? SheetCell::Kind::Number : SheetCell::Kind::NoValue;
        cell.number = value;
        formulaResult_ = std::move(cell);
    }
    void set_result_bool(bool value) override {
        SheetCell cell;
        cell.kind = SheetCell::Kind::Boolean;
        cell.number = value ? 1 : 0;
        formulaResult_ = std::move(cell);
    }
    // An Empty result is still a result. It differs from having none at all, which commit records
    // as NoValue when the cell is empty.
    void set_result_empty() override { formulaResult_ = SheetCell{}; }
    // Joins the formula's result with whatever the cell holds already. With 5 in the cell, no
    // result or an empty result leaves 5, while a text result replaces it. With nothing in the
    // cell, an empty result leaves it Empty and a missing one makes it NoValue.
    void commit() override {
        if (sheet_ == nullptr || !Valid(formulaRow_, formulaCol_)) {
            return;
        }
        SheetCell &cell = CellAt(formulaRow_, formulaCol_);
        if (formulaResult_) {
            // A value the cell holds already (the <v> of an xlsx cell) stays, unless
            // the formula's result says more.
            if (formulaResult_->kind != SheetCell::Kind::Empty ||
                cell.kind == SheetCell::Kind::Empty) {
                cell = *formulaResult_;
            }
        } else if (cell.kind == SheetCell::Kind::Empty) {
            // NoValue tells a formula whose result is unknown from a cell with nothing in it.
            // AddSkippedCells and AddOdsErrors may still replace it with an error.
            cell.kind = SheetCell::Kind::NoValue;
        }
    }

    // import_array_formula
    void set_range(const orcus::spreadsheet::range_t &range) override { arrayRange_ = range; }
    // Results of an array formula come with their own position, so they go straight into the cells
    // without waiting for commit.
    void set_result_string(row_t row, col_t col, std::string_view value) override {
        SetText(row, col, value);
    }
    void set_result_value(row_t row, col_t col, double value) override {
        set_value(row, col, value);
    }
    void set_result_bool(row_t row, col_t col, bool value) override { set_bool(row, col, value); }
    void set_result_empty(row_t, col_t) override {}

    // import_sheet_properties
    void set_column_width(col_t, double, orcus::length_unit_t) override {}
    void set_column_hidden(col_t, bool) override {}
    void set_row_height(row_t, double, orcus::length_unit_t) override {}
    void set_row_hidden(row_t, bool) override {}
    void set_merge_cell_range(const orcus::spreadsheet::range_t &range) override {
        if (sheet_ != nullptr) {
            // First row, first column, last row, last column, in this order and counted from 0.
            // Merges of sheets that were not asked for are dropped.
            sheet_->merged.push_back(
                {range.first.row, range.first.column, range.last.row, range.last.column});
        }
    }

    // Makes numbers in a date format dates.
    void ApplyFormats(const std::vector<bool> &dateXfs) {
        if (sheet_ == nullptr) {
            return;
        }
        for (const auto &[place, xf] : formats_) {
            // An index for which no cell format was committed counts as no date, so the cell keeps
            // its kind.
            if (xf < dateXfs.size() && dateXfs[xf]) {
                // CellAt creates the cell if it is not there, so a place that has a date format
                // but no value adds an Empty cell to the sheet.
                SheetCell &cell = CellAt(place.first, place.second);
                // Text, booleans, errors and formulas without a value keep their kind even under a
                // date format. The number itself is not changed.
                if (cell.kind == SheetCell::Kind::Number) {
                    cell.kind = SheetCell::Kind::Date;
                }
            }
        }
    }

  private:
    // Guards CellAt, which converts to an unsigned index and resizes: a negative position would
    // otherwise become a huge size.
    static bool Valid(row_t row, col_t col) {
        return row >= 0 && col >= 0 && row < 1048576 && col < 16384;
    }
    static bool ErrorText(std::string_view text) {
        static constexpr std::string_view errors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!",
                                                      "#NAME?", "#NUM!",   "#N/A"};
        for (std::string_view error : errors) {
            if (text == error) {
                return true;
            }
        }
        // Matches by prefix because a number follows, as in "Err:502". The names above must match
        // in full.
        return text.starts_with("Err:");
    }

    // Grows the sheet just far enough: row 2, column 3 in an empty sheet gives three rows, the
    // last with four cells and the others with none. Rows may therefore differ in length. Callers
    // check the sheet and Valid first, and the reference holds only until the sheet grows again.
    SheetCell &CellAt(row_t row, col_t col) {
        auto &rows = sheet_->rows;
        const auto r = static_cast<std::size_t>(row);
        const auto c = static_cast<std::size_t>(col);
        if (rows.size() <= r) {
            rows.resize(r + 1);
        }
        if (rows[r].size() <= c) {
            rows[r].resize(c + 1);
        }
        return rows[r][c];
    }
    void SetText(row_t row, col_t col, std::string_view text) {
        if (sheet_ == nullptr || !Valid(row, col)) {
            return;
        }
        SheetCell &cell = CellAt(row, col);
        // An empty string is stored as Empty, so later steps may fill the cell as if nothing had
        // been there.
        cell.kind = text.empty() ? SheetCell::Kind::Empty : SheetCell::Kind::Text;
        cell.text = std::string(text);
        // The number is cleared here, and the text in SetNumber, so that a cell written twice
        // keeps nothing of its former kind.
        cell.number = 0;
    }
    void SetNumber(row_t row, col_t col, SheetCell::Kind kind, double value) {
        if (sheet_ == nullptr || !Valid(row, col)) {
            return;
        }
        SheetCell &cell = CellAt(row, col);
        cell.kind = kind;
        cell.text.clear();
        cell.number = value;
    }

    // Null when this sheet is not the one asked for; checked before each write.
    Sheet *sheet_;
    const std::vector<std::string> *strings_;
    // A map apart from the cells, because a format can arrive for a cell that has no value yet.
    // Its key is row, then column, from 0.
    std::map<std::pair<row_t, col_t>, std::size_t> formats_;
    // Starts outside the sheet, so a commit without a position is refused by Valid.
    row_t formulaRow_ = -1;
    col_t formulaCol_ = -1;
    // Empty until one of the set_result calls is made, which commit takes to mean that the file
    // gave no result.
    std::optional<SheetCell> formulaResult_;
    orcus::spreadsheet::range_t arrayRange_{};
};

// The shared strings of a workbook, rich text taken as its plain text.
class Strings final : public iface::import_shared_strings {
  public:
    // Cells name a string by its position in the list, so each call adds an entry even for a
    // repeated text. Merging duplicates here would shift the identifiers of all strings after
    // them.
    std::size_t append(std::string_view s) override {
        strings_.emplace_back(s);
        return strings_.size() - 1;
    }
    // Here the caller uses the identifier returned, so equal texts can share one. Only strings
    // that came through add are in the index; one stored by append is not found and is stored
    // again.
    std::size_t add(std::string_view s) override {
        const auto found = index_.find(std::string(s));
        if (found != index_.end()) {
            return found->second;
        }
        const std::size_t id = append(s);
        // The key is the string that append has just put at the end of the list.
        index_.emplace(strings_.back(), id);
        return id;
    }
    void set_segment_font(std::size_t) override {}
    void set_segment_bold(bool) override {}
    void set_segment_italic(bool) override {}
    void set_segment_font_name(std::string_view) override {}
    void set_segment_font_size(double) override {}
    void set_segment_font_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                                orcus::spreadsheet::color_elem_t,
                                orcus::spreadsheet::color_elem_t) override {}
    // Rich text arrives in pieces, each with its own font settings. The pieces are joined here and
    // the fonts ignored, so "ab" and "c" become "abc" on commit_segments.
    void append_segment(std::string_view s) override { segments_ += s; }
    std::size_t commit_segments() override {
        std::string text = std::move(segments_);
        // A moved-from string has no specified content, so it is cleared before the next rich text
        // starts.
        segments_.clear();
        // Goes through append, so that even an empty or repeated rich text takes up its own
        // position.
        return append(text);
    }

    const std::vector<std::string> &All() const { return strings_; }

  private:
    std::vector<std::string> strings_;
    std::map<std::string, std::size_t> index_;
    std::string segments_;
};

// The styles of a workbook: only which cell formats show a date.
class Styles final : public iface::import_styles {
  public:
    // Whether cell format n (the order of commit_cell_xf) shows a date.
    const std::vector<bool> &DateXfs() const { return dateXfs_; }

    // Left unset when the file names no identifier; commit_number_format then gives one out
    // itself.
    void set_number_format_identifier(std::size_t id) override { formatId_ = id; }
    void set_number_format_code(std::string_view s) override { formatCode_ = std::string(s); }
    // Judges the format code once and remembers only whether it is a date. A format without an
    // identifier gets the next number of nextFormat_. The counter advances on every commit, since
    // the argument of value_or is evaluated in either case, so the numbers given out may have
    // gaps.
    std::size_t commit_number_format() override {
        // The format is known by its identifier: that is what a cell format names.
        const std::size_t id = formatId_.value_or(nextFormat_++);
        formats_[id] = DateFormatCode(formatCode_);
        // Identifier and code are both cleared, so that the next format cannot inherit either of
        // them.
        formatId_.reset();
        formatCode_.clear();
        return id;
    }
    void set_xf_number_format(std::size_t index) override { xfFormat_ = index; }
    // The position in dateXfs_ is the index that cells later pass to set_format. A code given in
    // the workbook wins over the built-in meaning: identifier 14 is a date by itself, but not if
    // the file defines it as "0.00".
    std::size_t commit_cell_xf() override {
        const auto found = formats_.find(xfFormat_);
        dateXfs_.push_back(found != formats_.end() ? found->second : BuiltInDateFormat(xfFormat_));
        // The next cell format may name no number format; 0 is outside the built-in date ranges,
        // so it then counts as no date unless the file defines format 0 as one.
        xfFormat_ = 0;
        return dateXfs_.size() - 1;
    }
    // Style formats and differential formats use the same set_xf_number_format call as cell
    // formats. They clear the pending value and keep counters of their own, because an entry in
    // dateXfs_ would shift the indexes the cells refer to.
    std::size_t commit_cell_style_xf() override {
        xfFormat_ = 0;
        return styleXfs_++;
    }
    std::size_t commit_dxf() override {
        xfFormat_ = 0;
        return dxfs_++;
    }

    // The appearance settings from here on have no bearing on whether a number is a date, so they
    // are accepted and dropped. The commit calls among them still return a running index from 0,
    // since the interface expects one.
    void set_font_count(std::size_t) override {}
    void set_font_bold(bool) override {}
    void set_font_italic(bool) override {}
    void set_font_name(std::string_view) override {}
    void set_font_size(double) override {}
    void set_font_underline(orcus::spreadsheet::underline_t) override {}
    void set_font_underline_width(orcus::spreadsheet::underline_width_t) override {}
    void set_font_underline_mode(orcus::spreadsheet::underline_mode_t) override {}
    void set_font_underline_type(orcus::spreadsheet::underline_type_t) override {}
    void set_font_underline_color(orcus::spreadsheet::color_elem_t,
                                  orcus::spreadsheet::color_elem_t,
                                  orcus::spreadsheet::color_elem_t,
                                  orcus::spreadsheet::color_elem_t) override {}
    void set_font_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                        orcus::spreadsheet::color_elem_t,
                        orcus::spreadsheet::color_elem_t) override {}
    void set_strikethrough_style(orcus::spreadsheet::strikethrough_style_t) override {}
    void set_strikethrough_type(orcus::spreadsheet::strikethrough_type_t) override {}
    void set_strikethrough_width(orcus::spreadsheet::strikethrough_width_t) override {}
    void set_strikethrough_text(orcus::spreadsheet::strikethrough_text_t) override {}
    std::size_t commit_font() override { return fonts_++; }
    void set_fill_count(std::size_t) override {}
    void set_fill_pattern_type(orcus::spreadsheet::fill_pattern_t) override {}
    void set_fill_fg_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                           orcus::spreadsheet::color_elem_t,
                           orcus::spreadsheet::color_elem_t) override {}
    void set_fill_bg_color(orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                           orcus::spreadsheet::color_elem_t,
                           orcus::spreadsheet::color_elem_t) override {}
    std::size_t commit_fill() override { return fills_++; }
    void set_border_count(std::size_t) override {}
    void set_border_style(orcus::spreadsheet::border_direction_t,
                          orcus::spreadsheet::border_style_t) override {}
    void set_border_color(orcus::spreadsheet::border_direction_t, orcus::spreadsheet::color_elem_t,
                          orcus::spreadsheet::color_elem_t, orcus::spreadsheet::color_elem_t,
                          orcus::spreadsheet::color_elem_t) override {}
    void set_border_width(orcus::spreadsheet::border_direction_t, double,
                          orcus::length_unit_t) override {}
    std::size_t commit_border() override { return borders_++; }
    void set_cell_hidden(bool) override {}
    void set_cell_locked(bool) override {}
    void set_cell_print_content(bool) override {}
    void set_cell_formula_hidden(bool) override {}
    std::size_t commit_cell_protection() override { return protections_++; }
    void set_number_format_count(std::size_t) override {}
    void set_cell_xf_count(std::size_t) override {}
    void set_cell_style_xf_count(std::size_t) override {}
    void set_dxf_count(std::size_t) override {}
    void set_xf_font(std::size_t) override {}
    void set_xf_fill(std::size_t) override {}
    void set_xf_border(std::size_t) override {}
    void set_xf_protection(std::size_t) override {}
    void set_xf_style_xf(std::size_t) override {}
    void set_xf_apply_alignment(bool) override {}
    void set_xf_horizontal_alignment(orcus::spreadsheet::hor_alignment_t) override {}
    void set_xf_vertical_alignment(orcus::spreadsheet::ver_alignment_t) override {}
    void set_cell_style_count(std::size_t) override {}
    void set_cell_style_name(std::string_view) override {}
    void set_cell_style_xf(std::size_t) override {}
    void set_cell_style_builtin(std::size_t) override {}
    void set_cell_style_parent_name(std::string_view) override {}
    std::size_t commit_cell_style() override { return cellStyles_++; }

  private:
    std::optional<std::size_t> formatId_;
    std::string formatCode_;
    std::size_t nextFormat_ = 1000;
    std::map<std::size_t, bool> formats_;  // number format identifier -> shows a date
    std::size_t xfFormat_ = 0;
    std::vector<bool> dateXfs_;
    std::size_t styleXfs_ = 0, dxfs_ = 0, fonts_ = 0, fills_ = 0, borders_ = 0, protections_ = 0,
                cellStyles_ = 0;
};

// Takes the sheets of a workbook as liborcus meets them and keeps the one asked for.
class Factory final : public iface::import_factory, iface::import_reference_resolver {
  public:
    // The sheet is borrowed and filled while the filter runs, so it must outlive the factory. With
    // namesOnly no sheet is chosen: the names are collected, the cells are discarded and Found
    // stays false.
    Factory(Sheet *sheet, std::string wanted, bool namesOnly)
        : sheet_(sheet), wanted_(std::move(wanted)), namesOnly_(namesOnly) {}

    iface::import_shared_strings *get_shared_strings() override { return &strings_; }
    iface::import_styles *get_styles() override { return &styles_; }
    iface::import_reference_resolver *get_reference_resolver(
        orcus::spreadsheet::formula_ref_context_t) override {
        return this;
    }
    // A1 references, as a workbook's cells and merged ranges name themselves.
    orcus::spreadsheet::src_address_t resolve_address(std::string_view address) override {
        orcus::spreadsheet::src_address_t result{0, 0, 0};
        if (!ParseA1(address, result.row, result.column)) {
            // The return type has no room for a failure, so a reference that cannot be read is
            // reported by exception instead of being placed at A1.
            throw orcus::invalid_arg_error("no such cell: " + std::string(address));
        }
        return result;
    }
    orcus::spreadsheet::src_range_t resolve_range(std::string_view range) override {
        // Both halves are read separately: "B2:C3" gives B2 and C3, and a lone "B2" gives a range
        // of one cell.
        const auto colon = range.find(':');
        if (colon == std::string_view::npos) {
            const auto address = resolve_address(range);
            return {address, address};
        }
        return {resolve_address(range.substr(0, colon)), resolve_address(range.substr(colon + 1))};
    }
    iface::import_sheet *append_sheet(orcus::spreadsheet::sheet_t index,
                                      std::string_view name) override {
        // The name and the sink are added together on each call, since get_sheet uses the position
        // in one list to find the entry in the other.
        names_.emplace_back(name);
        // With no name wanted, the sheet of index 0 or the first one met is taken. Otherwise the
        // name must match exactly, including case. found_ lets only one sheet through, so a second
        // match cannot write into the same result.
        const bool chosen = !namesOnly_ && !found_ &&
                            (wanted_.empty() ? index == 0 || sinks_.empty() : name == wanted_);
        if (chosen) {
            found_ = true;
            sheet_->name = std::string(name);
        }
        // Sheets that were not chosen also get a sink, one that discards. Holding the sinks by
        // unique_ptr keeps the pointers given to liborcus valid while the vector grows; the
        // factory remains their owner.
        sinks_.push_back(std::make_unique<SheetSink>(chosen ? sheet_ : nullptr, &strings_.All()));
        return sinks_.back().get();
    }
    iface::import_sheet *get_sheet(std::string_view name) override {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            if (names_[i] == name) {
                return sinks_[i].get();
            }
        }
        return nullptr;
    }
    // The index is the order in which the sheets were appended, whatever index append_sheet was
    // given.
    iface::import_sheet *get_sheet(orcus::spreadsheet::sheet_t index) override {
        if (index < 0 || static_cast<std::size_t>(index) >= sinks_.size()) {
            return nullptr;
        }
        return sinks_[static_cast<std::size_t>(index)].get();
    }
    void finalize() override {
        // Dates can be decided only now, when both the cells and the styles are in. A sink without
        // a sheet returns at once.
        for (auto &sink : sinks_) {
            sink->ApplyFormats(styles_.DateXfs());
        }
    }

    bool Found() const { return found_; }
    const std::vector<std::string> &Names() const { return names_; }

  private:
    Sheet *sheet_;
    std::string wanted_;
    bool namesOnly_;
    bool found_ = false;
    Strings strings_;
    Styles styles_;
    std::vector<std::string> names_;
    std::vector<std::unique_ptr<SheetSink>> sinks_;
};

// Reads a member of a ZIP archive held in memory; nothing when it is not there.
std::optional<std::string> ZipMember(std::string_view bytes, std::string_view name) {
    // Any exception becomes "nothing", so callers cannot tell a damaged archive from a missing
    // member. Each call opens the archive anew and shares no state with other calls.
    try {
        orcus::zip_archive_stream_blob stream(reinterpret_cast<const uint8_t *>(bytes.data()),
                                              bytes.size());
        orcus::zip_archive archive(&stream);
        archive.load();
        std::vector<unsigned char> buffer;
        if (!archive.read_file_entry(name, buffer)) {
            return std::nullopt;
        }
        return std::string(buffer.begin(), buffer.end());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Looks only through the archive's list of names, without unpacking the member as ZipMember would.
// A damaged archive counts as not having it.
bool HasZipMember(std::string_view bytes, std::string_view name) {
    try {
        orcus::zip_archive_stream_blob stream(reinterpret_cast<const uint8_t *>(bytes.data()),
                                              bytes.size());
        orcus::zip_archive archive(&stream);
        archive.load();
        for (std::size_t i = 0; i < archive.get_file_entry_count(); ++i) {
            if (archive.get_file_entry_name(i) == name) {
                return true;
            }
        }
    } catch (const std::exception &) {
    }
    return false;
}

// Collects what a handler of liborcus's XML parser needs: the attributes of the
// element being opened, which the parser hands over before the element itself.
class XmlAttributes {
  public:
    void attribute(const orcus::sax::parser_attribute &attribute) {
        // The key is prefix, colon, name, so an attribute without a prefix is stored as ":name".
        // Prefixes are compared as they are written in the file. The strings are copied because
        // they are needed after this call returns.
        attributes_.emplace_back(std::string(attribute.ns) + ":" + std::string(attribute.name),
                                 std::string(attribute.value));
    }
    void doctype(const orcus::sax::doctype_declaration &) {}
    void start_declaration(std::string_view) {}
    // The attributes of the XML declaration, such as its version, arrive the same way and must not
    // be counted to the first element.
    void end_declaration(std::string_view) { attributes_.clear(); }

  protected:
    // The value of attribute `name` ("ns:name", "" ns for none) of the element opened.
    std::string Attribute(std::string_view name) const {
        // A missing attribute and one with an empty value both come out as an empty string.
        for (const auto &[key, value] : attributes_) {
            if (key == name) {
                return value;
            }
        }
        return {};
    }
    // Each handler calls this at the end of start_element. Without it, the attributes of one
    // element would still be found when the next one is opened.
    void Opened() { attributes_.clear(); }

  private:
    std::vector<std::pair<std::string, std::string>> attributes_;
};

// The worksheet part of the sheet `name`, from the workbook and its relationships.
class SheetPartFinder final : public XmlAttributes {
  public:
    // One finder is run over two documents in turn: the workbook gives the identifier of the named
    // sheet, then the relationships give the target for that identifier. In the opposite order the
    // identifier is still empty and no target is found.
    explicit SheetPartFinder(std::string name) : name_(std::move(name)) {}

    void start_element(const orcus::sax::parser_element &element) {
        if (element.name == "sheet" && Attribute(":name") == name_) {
            id_ = Attribute("r:id");
        } else if (element.name == "Relationship" && !id_.empty() && Attribute(":Id") == id_) {
            target_ = Attribute(":Target");
        }
        Opened();
    }
    void end_element(const orcus::sax::parser_element &) {}
    void characters(std::string_view, bool) {}

    // Empty after the workbook has been read when no sheet has the name.
    const std::string &Id() const { return id_; }
    // The part's name within the archive.
    std::string Part() const {
        if (target_.empty()) {
            return {};
        }
        // An absolute target loses its slash, a relative one is taken from the xl folder:
        // "/xl/worksheets/sheet1.xml" and "worksheets/sheet1.xml" both give
        // "xl/worksheets/sheet1.xml".
        return target_[0] == '/' ? target_.substr(1) : "xl/" + target_;
    }

  private:
    std::string name_;
    std::string id_;
    std::string target_;
};

// The cells of a worksheet part that liborcus's import passes over: error values
// (t="e") and strings written within the sheet (t="inlineStr").
class SkippedCells final : public XmlAttributes {
  public:
    // One cell that was passed over, its position counted from 0.
    struct Found {
        row_t row = 0;
        col_t column = 0;
        SheetCell cell;
    };

    void start_element(const orcus::sax::parser_element &element) {
        if (element.name == "c") {
            type_ = Attribute(":t");
            // Cells of other types, and those whose reference cannot be read, are left alone:
            // while inCell_ is false nothing is collected and nothing is stored at the end.
            inCell_ =
                (type_ == "e" || type_ == "inlineStr") && ParseA1(Attribute(":r"), row_, column_);
            text_.clear();
        } else if (inCell_ && element.name == "rPh") {
            phonetic_ = true;  // a reading aid, not the cell's text
        } else if (inCell_ && !phonetic_ &&
                   ((type_ == "e" && element.name == "v") ||
                    (type_ == "inlineStr" && element.name == "t"))) {
            // An error has its text in v, an inline string in t. The formula of an error cell is
            // in neither, so it does not get into the text.
            collecting_ = true;
        }
        Opened();
    }
    void end_element(const orcus::sax::parser_element &element) {
        if (element.name == "v" || element.name == "t") {
            // Only collecting stops here, the text is kept. An inline string in several runs has
            // several t elements, and their texts are joined until the cell ends.
            collecting_ = false;
        } else if (element.name == "rPh") {
            phonetic_ = false;
        } else if (element.name == "c" && inCell_) {
            Found found;
            found.row = row_;
            found.column = column_;
            found.cell.kind = type_ == "e" ? SheetCell::Kind::Error : SheetCell::Kind::Text;
            found.cell.text = text_;
            // An inline string without text becomes Empty, which AddSkippedCells then ignores.
            if (found.cell.kind == SheetCell::Kind::Text && text_.empty()) {
                found.cell.kind = SheetCell::Kind::Empty;
            }
            cells_.push_back(std::move(found));
            inCell_ = false;
        }
    }
    void characters(std::string_view text, bool) {
        if (collecting_) {
            // Appends, because the text of a cell may come in more than one call.
            text_ += text;
        }
    }

    const std::vector<Found> &Cells() const { return cells_; }

  private:
    // True only between the start and end of a cell that is to be stored.
    bool inCell_ = false;
    bool collecting_ = false;
    bool phonetic_ = false;
    std::string type_;
    row_t row_ = 0;
    col_t column_ = 0;
    std::string text_;
    std::vector<Found> cells_;
};

// The error values of one sheet of an OpenDocument spreadsheet, which liborcus's
// import passes over: cells of calcext:value-type "error", with the text they show.
class OdsErrorCells final : public XmlAttributes {
  public:
    explicit OdsErrorCells(std::string sheet) : sheet_(std::move(sheet)) {}

    void start_element(const orcus::sax::parser_element &element) {
        if (element.name == "table" && element.ns == "table") {
            // All sheets are in one document, so the handler switches itself on at the wanted
            // table and off at its end. done_ keeps it off if the name occurs again.
            inSheet_ = !done_ && Attribute("table:name") == sheet_;
            row_ = 0;
        } else if (inSheet_ && element.name == "table-row") {
            // OpenDocument writes equal neighbouring rows or cells once with a repeat count. The
            // position must advance by that count, or everything after it would be placed too
            // early.
            rowRepeat_ = Count(Attribute("table:number-rows-repeated"));
            column_ = 0;
        } else if (inSheet_ &&
                   (element.name == "table-cell" || element.name == "covered-table-cell")) {
            columnRepeat_ = Count(Attribute("table:number-columns-repeated"));
            // Set anew for each cell, so an ordinary cell after an error cell collects nothing.
            inError_ = Attribute("calcext:value-type") == "error";
            text_.clear();
        } else if (inError_ && element.name == "p") {
            // Paragraphs of one cell are joined with a space: "a" and "b" give "a b". The first
            // one gets no space in front.
            if (!text_.empty()) {
                text_ += ' ';
            }
            collecting_ = true;
        }
        Opened();
    }
    void end_element(const orcus::sax::parser_element &element) {
        if (element.name == "p") {
            collecting_ = false;
        } else if (inSheet_ &&
                   (element.name == "table-cell" || element.name == "covered-table-cell")) {
            if (inError_) {
                // An error repeated over three columns from column 5 is stored at 5, 6 and 7. The
                // second condition ends the loop at the sheet's last column, however large the
                // count is.
                for (long i = 0; i < columnRepeat_ && column_ + i < 16384; ++i) {
                    cells_.push_back({row_, static_cast<col_t>(column_ + i), text_});
                }
            }
            inError_ = false;
            // Advances for each cell, error or not, and only after the cell has been stored at its
            // own position.
            column_ += columnRepeat_;
        } else if (inSheet_ && element.name == "table-row") {
            // Count can return more than the sheet has rows, so the step is limited before it is
            // converted to row_t.
            row_ += static_cast<row_t>(std::min<long>(rowRepeat_, 1048576));
        } else if (inSheet_ && element.name == "table" && element.ns == "table") {
            inSheet_ = false;
            done_ = true;
        }
    }
    void characters(std::string_view text, bool) {
        if (collecting_) {
            text_ += text;
        }
    }

    struct Found {
        row_t row;
        col_t column;
        std::string text;
    };
    const std::vector<Found> &Cells() const { return cells_; }

  private:
    // Reads a repeat count, with 1 for a missing attribute, a zero or anything that is not plain
    // digits. The size is checked before each further digit, which keeps the product small:
    // "12345678" stops when 1234567 has been read and gives 1, while "1234567" is returned as it
    // is.
    static long Count(const std::string &text) {
        long count = 0;
        for (char c : text) {
            if (c < '0' || c > '9' || count > 1048576) {
                return 1;
            }
            count = count * 10 + (c - '0');
        }
        return count > 0 ? count : 1;
    }

    std::string sheet_;
    bool inSheet_ = false;
    bool done_ = false;
    bool inError_ = false;
    bool collecting_ = false;
    row_t row_ = 0;
    long rowRepeat_ = 1;
    long column_ = 0;
    long columnRepeat_ = 1;
    std::string text_;
    std::vector<Found> cells_;
};

// The handler needs no base class, only the member functions the parser calls; XmlAttributes
// supplies those for attributes, doctype and declaration. Malformed XML ends in an exception,
// which Read turns into a "damaged" problem.
template <typename Handler>
void ParseXml(const std::string &xml, Handler &handler) {
    orcus::sax_parser<Handler> parser(xml.data(), xml.size(), handler);
    parser.parse();
}

// Puts into `sheet` what liborcus passed over in its worksheet part: error values and
// inline strings. Nothing when the part cannot be found.
void AddSkippedCells(std::string_view bytes, Sheet &sheet) {
    // Uses the name that Factory stored when it chose the sheet, so this step must come after
    // liborcus's import.
    SheetPartFinder finder(sheet.name);
    const auto workbook = ZipMember(bytes, "xl/workbook.xml");
    const auto relationships = ZipMember(bytes, "xl/_rels/workbook.xml.rels");
    if (!workbook || !relationships) {
        return;
    }
    // The workbook must be read before the relationships, because the finder needs the sheet's
    // identifier to recognise its relationship.
    ParseXml(*workbook, finder);
    if (finder.Id().empty()) {
        return;
    }
    ParseXml(*relationships, finder);
    const auto part = ZipMember(bytes, finder.Part());
    // A plain text search first, so that a sheet with neither kind of cell is not parsed a second
    // time.
    if (!part || (part->find("t=\"e\"") == std::string::npos &&
                  part->find("t=\"inlineStr\"") == std::string::npos)) {
        return;
    }
    SkippedCells skipped;
    ParseXml(*part, skipped);
    for (const SkippedCells::Found &found : skipped.Cells()) {
        const auto r = static_cast<std::size_t>(found.row);
        const auto c = static_cast<std::size_t>(found.column);
        // At only looks and does not enlarge the sheet, so cells that are not taken leave its size
        // unchanged.
        const SheetCell::Kind had = sheet.At(r, c).kind;
        // A formula's error is known only from here; an inline string only when
        // liborcus left its cell empty.
        const bool take = found.cell.kind == SheetCell::Kind::Error
                              ? had == SheetCell::Kind::Empty || had == SheetCell::Kind::NoValue
                              : had == SheetCell::Kind::Empty;
        if (!take || found.cell.kind == SheetCell::Kind::Empty) {
            continue;
        }
        // The sheet may be shorter than the position found, since a passed-over cell can lie
        // beyond the last one liborcus delivered. The position came through ParseA1 and is within
        // the sheet's limits.
        if (sheet.rows.size() <= r) {
            sheet.rows.resize(r + 1);
        }
        if (sheet.rows[r].size() <= c) {
            sheet.rows[r].resize(c + 1);
        }
        sheet.rows[r][c] = found.cell;
    }
}

// Marks the error values of an OpenDocument sheet, which liborcus passes over.
void AddOdsErrors(std::string_view bytes, Sheet &sheet) {
    const auto content = ZipMember(bytes, "content.xml");
    // Saves a second parse of the whole content when no cell in any sheet is an error.
    if (!content || content->find("calcext:value-type=\"error\"") == std::string::npos) {
        return;
    }
    OdsErrorCells errors(sheet.name);
    ParseXml(*content, errors);
    for (const OdsErrorCells::Found &found : errors.Cells()) {
        const auto r = static_cast<std::size_t>(found.row);
        const auto c = static_cast<std::size_t>(found.column);
        if (r >= sheet.rows.size()) {
            continue;  // a row liborcus did not keep holds no value either
        }
        // Unlike a missing row, a row that is merely too short is extended, so an error after its
        // last kept cell is not lost.
        if (sheet.rows[r].size() <= c) {
            sheet.rows[r].resize(c + 1);
        }
        SheetCell &cell = sheet.rows[r][c];
        // A cell that already has a value or an error keeps it.
        if (cell.kind == SheetCell::Kind::Empty || cell.kind == SheetCell::Kind::NoValue) {
            cell.kind = SheetCell::Kind::Error;
            cell.text = found.text;
        }
    }
}

// Why `bytes` cannot be read as a spreadsheet, before any parsing; empty when they can.
std::string KindProblem(std::string_view bytes, SpreadsheetKind kind) {
    if (kind != SpreadsheetKind::None) {
        return {};
    }
    // Must come before the .xls test: an encrypted workbook begins with the same signature and
    // would otherwise be reported as an old Excel file.
    if (LooksEncrypted(bytes)) {
        return "password-protected; save it without a password";
    }
    if (bytes.starts_with(kCompoundMagic)) {
        return "an Excel 97-2003 workbook (.xls), which is not read; save it as .xlsx";
    }
    return "not a spreadsheet (.xlsx or .ods)";
}

// The common path of all public reading functions: decide the kind, let liborcus fill the sheet
// through Factory, add the cells it passed over, then check that the sheet was found. Failures are
// returned as text in problem; an empty problem means success.
SheetRead Read(std::string_view bytes, const std::string &sheetName, bool namesOnly) {
    SheetRead read;
    const SpreadsheetKind kind = SpreadsheetKindOfBytes(bytes);
    read.problem = KindProblem(bytes, kind);
    if (!read.problem.empty()) {
        return read;
    }
    if (kind == SpreadsheetKind::Ods) {
        // An encrypted OpenDocument file is still a ZIP archive with a readable mimetype, so it
        // passes the kind test. The encryption shows only in its manifest.
        const auto manifest = ZipMember(bytes, "META-INF/manifest.xml");
        if (manifest && manifest->find("encryption-data") != std::string::npos) {
            read.problem = "password-protected; save it without a password";
            return read;
        }
    }
    // The factory writes directly into the result, which is why the error paths below have to
    // clear the sheet again.
    Factory factory(&read.sheet, sheetName, namesOnly);
    try {
        if (kind == SpreadsheetKind::Xlsx) {
            orcus::orcus_xlsx filter(&factory);
            filter.read_stream(bytes);
        } else {
            orcus::orcus_ods filter(&factory);
            filter.read_stream(bytes);
        }
    } catch (const std::exception &error) {
        read.problem = std::string("damaged: ") + error.what();
        // Cells read before the failure are thrown away, so a caller does not get half a sheet.
        read.sheet = {};
        return read;
    }
    // Set before the sheet is looked for, so the names are there even when the one asked for is
    // not.
    read.names = factory.Names();
    // Without a chosen sheet there is nothing to complete; this also skips the step when only
    // names are wanted.
    if (factory.Found()) {
        try {
            if (kind == SpreadsheetKind::Xlsx) {
                AddSkippedCells(bytes, read.sheet);
            } else {
                AddOdsErrors(bytes, read.sheet);
            }
        } catch (const std::exception &error) {
            read.problem = std::string("damaged: ") + error.what();
            read.sheet = {};
            return read;
        }
    }
    // Has to return before the Found test, since no sheet is ever chosen in this mode and the test
    // would report a failure.
    if (namesOnly) {
        if (read.names.empty()) {
            read.problem = "holds no sheet";
        }
        return read;
    }
    if (!factory.Found()) {
        // With no name given, any first sheet would have done, so not finding one means that the
        // workbook has none.
        read.problem = sheetName.empty() ? std::string("holds no sheet")
                                         : "no sheet named \"" + sheetName + "\"";
        read.sheet = {};
    }
    return read;
}

SheetRead ReadPath(const std::string &path, const std::string &sheetName, bool namesOnly) {
    std::string bytes;
    const int error = article_file::ReadFileBytes(path, article_file::kMaxLoadBytes, true, bytes);
    // A file that cannot be read is reported the same way as one that cannot be understood,
    // through problem, with no names and no cells.
    if (error != 0) {
        SheetRead read;
        read.problem = article_file::OpenProblem(error);
        return read;
    }
    return Read(bytes, sheetName, namesOnly);
}

}  // namespace

// Tests run from cheap to costly: the signature, then the members, then liborcus's own detection.
// A ZIP archive of another kind ends as None.
SpreadsheetKind SpreadsheetKindOfBytes(std::string_view bytes) {
    if (!bytes.starts_with(kZipMagic)) {
        return SpreadsheetKind::None;
    }
    const auto blob = reinterpret_cast<const unsigned char *>(bytes.data());
    try {
        // An OpenDocument file names its kind in its first member, "mimetype".
        const auto mimetype = ZipMember(bytes, "mimetype");
        // A mimetype member settles the matter: if it names something other than a spreadsheet, or
        // liborcus does not confirm it, the file is not tried as .xlsx.
        if (mimetype) {
            // The member's text, without the NUL bytes that may follow it in the buffer.
            const std::string_view type(mimetype->c_str());
            if (type == kOdsMimetype && orcus::orcus_ods::detect(blob, bytes.size())) {
                return SpreadsheetKind::Ods;
            }
            return SpreadsheetKind::None;
        }
        // Both conditions are needed, and the member list is looked at first so that liborcus is
        // not asked about every ZIP archive.
        if (HasZipMember(bytes, "xl/workbook.xml") &&
            orcus::orcus_xlsx::detect(blob, bytes.size())) {
            return SpreadsheetKind::Xlsx;
        }
    } catch (const std::exception &) {
        // A damaged archive is no workbook that can be read.
    }
    return SpreadsheetKind::None;
}

SpreadsheetKind SpreadsheetKindOfFile(const std::string &path) {
    std::string bytes;
    // A file that cannot be read gives None as well, so the caller cannot tell it from a file of
    // another kind.
    if (article_file::ReadFileBytes(path, article_file::kMaxLoadBytes, true, bytes) != 0) {
        return SpreadsheetKind::None;
    }
    return SpreadsheetKindOfBytes(bytes);
}

bool LooksEncrypted(std::string_view bytes) {
    if (!bytes.starts_with(kCompoundMagic)) {
        return false;
    }
    // The stream "EncryptionInfo" of an encrypted package, its name in UTF-16.
    static const std::string name = [] {
        // Each letter is followed by a zero byte, low byte first, so the 14 letters give 28 bytes.
        // The string carries its length, so the zero bytes take part in the search. It is built
        // once, on the first call.
        std::string utf16;
        for (char c : std::string_view("EncryptionInfo")) {
            utf16 += c;
            utf16 += '\0';
        }
        return utf16;
    }();
    // Searches all the bytes instead of following the container's directory, so the name counts
    // wherever it stands.
    return bytes.find(name) != std::string_view::npos;
}

std::string CellName(int row, int column) {
    std::string letters;
    // The reverse of the letter count in ParseA1, last letter first. Column 27 starts as 28: 27 %
    // 26 = 1 gives B, then 27 / 26 = 1 gives A, so "AB". Subtracting 1 in both places is what
    // makes column 25 "Z" and column 26 "AA".
    for (int c = column + 1; c > 0; c = (c - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
    }
    return letters + std::to_string(row + 1);
}

const SheetCell &Sheet::At(std::size_t row, std::size_t column) const {
    // One shared empty cell stands for every position the sheet does not hold, so callers may ask
    // for any row and column although rows differ in length. A reference to a real cell is good
    // only until the sheet's rows change.
    static const SheetCell empty;
    if (row >= rows.size() || column >= rows[row].size()) {
        return empty;
    }
    return rows[row][column];
}

SheetRead ReadSheetNames(const std::string &path) {
    // The sheet name is left empty because no sheet is chosen when only the names are read.
    return ReadPath(path, {}, true);
}

SheetRead ReadSheetNamesBytes(std::string_view bytes) {
    return Read(bytes, {}, true);
}

SheetRead ReadSheet(const std::string &path, const std::string &sheetName) {
    // An empty sheetName asks for the first sheet, here and in ReadSheetBytes.
    return ReadPath(path, sheetName, false);
}

SheetRead ReadSheetBytes(std::string_view bytes, const std::string &sheetName) {
    return Read(bytes, sheetName, false);
}

}  // namespace vedla
