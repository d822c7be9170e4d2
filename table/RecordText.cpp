#include "table/RecordText.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <limits>

#include "table/Cp1251.h"

namespace vedla {
namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Appends the price or quantity field: the default for an empty cell, else the
// converted and formatted value. Returns false when the cell does not convert.
bool AppendNumberField(std::string &out, const std::string &cell, int decimals) {
    if (cell.empty()) {
        out += decimals == 2 ? "0.00" : "0.000";
        return true;
    }
    float value = 0;
    if (!TextToSingle(cell, value)) {
        return false;
    }
    out += FormatFixed(value, decimals, kRegisterDecimalSeparator);
    return true;
}

// The text a field of a record line is stored as in the table: the line's own
// text, or the value an empty field stands for; the code is normalised and the
// unnamed field is always "0".
std::string StoredFieldText(Column field, std::string_view text) {
    switch (field) {
        case Column::Code: {
            if (text.empty()) {
                return "0";
            }
            int code = 0;
            return std::to_string(TextToInt32(text, code) ? code : 9999);
        }
        case Column::Name:
            return std::string(text);
        case Column::Price:
            return text.empty() ? "0.00" : std::string(text);
        case Column::Quantity:
            return text.empty() ? "0.000" : std::string(text);
        case Column::Unnamed:
            return "0";
        default:
            return text.empty() ? "0" : std::string(text);
    }
}

}  // namespace

namespace {

// Copies the digits from text[i] on into `plain`; returns how many.
std::size_t TakeDigits(std::string_view text, std::size_t &i, std::string &plain) {
    std::size_t digits = 0;
    while (i < text.size() && IsDigit(text[i])) {
        plain += text[i++];
        ++digits;
    }
    return digits;
}

// A number as a person types it, rewritten into the form std::from_chars reads,
// which never depends on the process locale: spaces around it, a sign, digits, one
// decimal separator ("." as the register writes it or "," of a Russian locale), an
// exponent. Empty when it is no number (both separators, thousands separators, no
// digit, a bare exponent).
std::string PlainNumber(std::string_view text) {
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) {
        return {};
    }
    std::string plain;
    if (text[i] == '+' || text[i] == '-') {
        if (text[i] == '-') {
            plain += '-';
        }
        ++i;
    }
    std::size_t digits = TakeDigits(text, i, plain);
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        plain += '.';
        ++i;
        digits += TakeDigits(text, i, plain);
    }
    if (digits == 0) {
        return {};
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        plain += 'e';
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            plain += text[i++];
        }
        if (TakeDigits(text, i, plain) == 0) {
            return {};
        }
    }
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    return i == text.size() ? plain : std::string();
}

}  // namespace

bool TextToSingle(std::string_view text, float &value) {
    const std::string plain = PlainNumber(text);
    if (plain.empty()) {
        return false;
    }
    double d = 0;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), d);
    if (ec != std::errc() || end != plain.data() + plain.size() || std::fabs(d) > FLT_MAX) {
        return false;
    }
    value = static_cast<float>(d);
    return true;
}

std::string FormatFixed(float value, int decimals, char decimalSeparator) {
    // The exact decimal expansion of the single-precision value, then rounded half
    // away from zero at the wanted digit.
    std::array<char, 400> buf{};
    const double magnitude = std::fabs(static_cast<double>(value));
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                   std::chars_format::fixed, 160);
    (void)ec;  // 400 bytes hold any float's expansion at 160 fraction digits
    std::string expansion(buf.data(), end);
    const std::size_t point = expansion.find('.');
    std::string intPart = expansion.substr(0, point);
    std::string fraction = expansion.substr(point + 1, static_cast<std::size_t>(decimals));
    const bool roundUp = expansion[point + 1 + static_cast<std::size_t>(decimals)] >= '5';
    std::string digits = intPart + fraction;
    if (roundUp) {
        std::size_t k = digits.size();
        bool carry = true;
        while (carry && k > 0) {
            --k;
            carry = digits[k] == '9';
            digits[k] = carry ? '0' : static_cast<char>(digits[k] + 1);
        }
        if (carry) {
            digits.insert(digits.begin(), '1');
        }
    }
    const std::size_t intDigits = digits.size() - static_cast<std::size_t>(decimals);
    std::string out;
    if (value < 0 && digits.find_first_not_of('0') != std::string::npos) {
        out += '-';
    }
    out += digits.substr(0, intDigits);
    out += decimalSeparator;
    out += digits.substr(intDigits);
    return out;
}

bool TextToInt32(std::string_view text, int &value) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < n && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == n) {
        return false;
    }
    // The magnitude may reach 2^31 for a negative value.
    const long long limit = negative ? 2147483648LL : 2147483647LL;
    long long magnitude = 0;
    for (; i < n; ++i) {
        int d = base == 16 ? HexValue(text[i]) : (IsDigit(text[i]) ? text[i] - '0' : -1);
        if (d < 0) {
            return false;
        }
        magnitude = magnitude * base + d;
        if (magnitude > limit) {
            return false;
        }
    }
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}

BuiltRecord BuildRecordText(const ArticleTable &table, int row) {
    BuiltRecord result;
    std::string &out = result.text;
    out += table.Cell(Column::Code, row);
    out += ';';
    out += table.Cell(Column::Name, row).substr(0, kNameLength);
    out += ';';
    for (Column col : {Column::Price, Column::Quantity}) {
        if (!AppendNumberField(out, table.Cell(col, row), col == Column::Price ? 2 : 3)) {
            result.status = BuiltRecord::Status::BadNumber;
            result.column = col;
            result.cell = table.Cell(col, row);
            result.text.clear();
            return result;
        }
        out += ';';
    }
    for (int col = ColumnIndex(Column::Department); col < kColumnCount; ++col) {
        out += table.Cell(col, row);
        out += ';';
    }
    if (out.size() > kMaxWriteRecordText) {
        result.status = BuiltRecord::Status::TooLong;
        result.length = out.size();
        result.text.clear();
    }
    return result;
}

bool RecordLineStorable(std::string_view line) {
    // The line's own ";" separate its fields; any other byte refused in a cell
    // refuses the line.
    static constexpr std::string_view kRefusedInLine{"\0\r\n\x1A", 4};
    return line.find_first_of(kRefusedInLine) == std::string_view::npos;
}

bool StoreRecordLine(ArticleTable &table, int row, std::string_view line) {
    if (!RecordLineStorable(line)) {
        return false;
    }
    for (int skip = 0; skip < 2; ++skip) {
        const std::size_t sep = line.find(';');
        if (sep != std::string_view::npos) {
            line.remove_prefix(sep + 1);
        }
    }
    for (int field = 1; field <= kFieldCount; ++field) {
        const std::size_t sep = line.find(';');
        if (sep == std::string_view::npos) {
            return true;
        }
        table.SetCell(field, row, StoredFieldText(ColumnAt(field), line.substr(0, sep)));
        line.remove_prefix(sep + 1);
    }
    return true;
}

std::string RowAsRecord(const ArticleTable &table, int row) {
    std::string record;
    for (int column = 1; column <= kFieldCount; ++column) {
        record += table.Cell(column, row);
        record += ';';
    }
    return record;
}

void RecordIntoRow(std::string_view record, ArticleTable &table, int row) {
    for (int column = 1; column <= kFieldCount && !record.empty(); ++column) {
        std::size_t end = record.find(';');
        if (column == kFieldCount || end == std::string_view::npos) {
            end = column == kFieldCount && record.back() == ';' ? record.size() - 1 : record.size();
        }
        table.SetCell(column, row, std::string(record.substr(0, end)));
        record.remove_prefix(std::min(end + 1, record.size()));
    }
}

const std::string &ClearRecordText(int record) {
    static const std::array<std::string, 5> texts = {
        ToCp1251("1;ГРУПА 1;0.00;;1;1;1;1;;100000;0;"),
        ToCp1251("2;ГРУПА 2;0.00;;2;1;1;1;;100000;0;"),
        ToCp1251("3;ГРУПА 3;0.00;;3;1;1;1;;100000;0;"),
        ToCp1251("4;ГРУПА 4;0.00;;4;1;1;1;;100000;0;"),
        "0; ;0.00;;4;1;1;0;;100000;0;",
    };
    return texts[static_cast<std::size_t>(record >= 1 && record <= 4 ? record - 1 : 4)];
}

}  // namespace vedla
