// The text form of one article record, RecordText: the eleven field texts of a
// row, each followed by ";", Windows-1251. This header holds the field rules that
// the table operations apply when a row goes to the cash register and when a
// record line comes back from it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "exchange/Exchange.h"
#include "table/ArticleTable.h"

namespace vedla {

// Digits of the highest record number, kRecordCount.
inline constexpr std::size_t kRecordNumberDigits = [] {
    std::size_t digits = 0;
    for (int number = kRecordCount; number > 0; number /= 10) {
        ++digits;
    }
    return digits;
}();

// The longest RecordText that fits a write request for every record: what the
// longest request, kMaxWriteRequest, leaves beside "W0;", the record number and the
// ";" before the text. Only the exchange's constants are taken from its header; the
// table library links nothing of it.
inline constexpr std::size_t kMaxWriteRecordText =
    kMaxWriteRequest - std::string_view("W0;").size() - kRecordNumberDigits -
    std::string_view(";").size();

// Characters of the name that reach the cash register.
inline constexpr std::size_t kNameLength = 22;

struct BuiltRecord {
    enum class Status {
        Ok,
        BadNumber,  // a price or quantity cell that does not convert
        TooLong,    // the text would exceed kMaxWriteRecordText
    };
    Status status = Status::Ok;
    std::string text;               // the RecordText when Ok
    Column column = Column::Price;  // BadNumber: the column of the cell, Price or Quantity
    std::string cell;               // BadNumber: the offending cell text
    std::size_t length = 0;         // TooLong: the length the text would have had
};

// The decimal separator of the prices and quantities the register stores and
// returns ("12.50"), whatever the locale.
inline constexpr char kRegisterDecimalSeparator = '.';

// Builds the RecordText of `row` as the write step sends it: the code and the columns
// from Department on unchanged, the name cut to 22 characters, price and quantity converted to a
// single-precision number and formatted "######0.00" / "#####0.000" with
// kRegisterDecimalSeparator (empty cells give "0.00" / "0.000").
BuiltRecord BuildRecordText(const ArticleTable &table, int row);

// The standard text-to-number conversion of a price or quantity cell: optional
// leading and trailing spaces, a sign, digits with at most one decimal separator
// ("." or ",", so that what a Russian locale types and what the register returns
// both convert), an optional exponent. Returns false when the text is not such a
// number (a cell with both separators, or thousands separators, is not) or does
// not fit a single-precision value.
bool TextToSingle(std::string_view text, float &value);

// Formats `value` with `decimals` fraction digits (rounded half away from zero), at
// least one integer digit, no thousands separators, a leading "-" for a negative
// value that does not round to zero.
std::string FormatFixed(float value, int decimals, char decimalSeparator);

// The integer conversion of a code field: optional leading spaces, a sign, decimal
// digits or a "$" / "0x" hexadecimal number, within the 32-bit signed range.
bool TextToInt32(std::string_view text, int &value);

// Stores a record line, as read from the cash register (Windows-1251, without its
// CR), into columns 1..11 of `row`: two leading fields are skipped, then up to
// eleven ";"-ended fields are stored by the read rules (code as a number, 9999 when
// it does not convert, "0"; empty price "0.00"; empty quantity "0.000"; other empty
// fields "0"; the name as it stands; Column::Unnamed always "0"). Columns whose field did
// not arrive keep their contents. A line holding a byte that no cell may take
// (kRefusedCellBytes other than the separator ";") stores nothing and returns false.
bool StoreRecordLine(ArticleTable &table, int row, std::string_view line);

// True when StoreRecordLine would store `line`: it holds no byte that no cell may take.
bool RecordLineStorable(std::string_view line);

// The eleven cells of `row` as they stand, each followed by ";": a row of an
// article file as a record the simulated register keeps, without the conversions
// of BuildRecordText.
std::string RowAsRecord(const ArticleTable &table, int row);

// The fields of `record` into the cells of `row` as they stand, the way back from
// RowAsRecord. A record of more than eleven fields keeps the rest in its last cell
// (without the record's last ";"), so that its line in a file comes out as the
// record reads; the cells after a record's last field stay as they are.
void RecordIntoRow(std::string_view record, ArticleTable &table, int row);

// The fixed RecordText that the clear operation stores as `record` (1..3000).
const std::string &ClearRecordText(int record);

}  // namespace vedla
