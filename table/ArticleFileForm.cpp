// The form of an article file: the program's own or a spreadsheet's, its separator,
// and whether its first line names the columns.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "table/ArticleFile.h"
#include "table/ArticleFileBytes.h"
#include "table/Cp1251.h"

namespace vedla {

using namespace article_file;

namespace {

// The fields of a line as the spreadsheet form splits it; a quote that is never
// closed keeps the rest of the line, and text after a closing quote is kept too.
std::vector<std::string> SplitLine(std::string_view line, char separator) {
    std::vector<std::string> fields(1);
    enum { Start, Plain, Open, Seen } state = Start;
    for (char c : line) {
        if (state == Open) {
            if (c == kQuote) {
                state = Seen;
            } else {
                fields.back() += c;
            }
        } else if (state == Seen && c == kQuote) {
            fields.back() += c;
            state = Open;
        } else if (c == separator) {
            fields.emplace_back();
            state = Start;
        } else if (state == Start && c == kQuote) {
            state = Open;
        } else {
            fields.back() += c;
            state = Plain;
        }
    }
    return fields;
}

// A line as the program writes it: eleven fields, each followed by ";". A line whose
// eleven fields are each in quotes is a spreadsheet's, though, even with a ";" after
// the last.
bool OwnShaped(std::string_view line) {
    if (line.empty() || line.back() != kSeparator ||
        std::count(line.begin(), line.end(), kSeparator) < kFieldCount) {
        return false;
    }
    for (int field = 0; field < kFieldCount; ++field) {
        const std::size_t end = line.find(kSeparator);
        const std::string_view text = line.substr(0, end);
        if (text.size() < 2 || text.front() != kQuote || text.back() != kQuote) {
            return true;
        }
        line.remove_prefix(end + 1);
    }
    return false;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// A number as a spreadsheet shows one: digits with an optional sign and one decimal
// point or comma.
bool IsNumber(std::string_view text) {
    text = Trimmed(text);
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    bool digit = false;
    bool point = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            digit = true;
        } else if ((c == '.' || c == ',') && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

// Windows-1251 text in lower case, Latin and Cyrillic letters alike.
std::string Lower(std::string_view cp1251) {
    std::string lower(cp1251);
    for (char &c : lower) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 0xC0 && byte <= 0xDF)) {
            c = static_cast<char>(byte + 0x20);
        } else if (byte == 0xA8) {  // "Ё"
            c = static_cast<char>(0xB8);
        }
    }
    return lower;
}

// Whether a field holds the caption of column `column`, in either encoding a file may
// use; the code and the name columns are known by their English names too.
bool NamesColumn(std::string_view field, Column column) {
    field = Trimmed(field);
    const std::string caption =
        Lower(ArticleTable::Headers()[static_cast<std::size_t>(ColumnIndex(column))]);
    const std::string lower = Lower(field);
    if (lower == caption || (column == Column::Code && lower == "code") ||
        (column == Column::Name && lower == "name")) {
        return true;
    }
    const auto converted = TryToCp1251(field);
    return converted && Lower(*converted) == caption;
}

// Whether the fields are the captions of all eleven columns, as the program writes the
// table's row 0.
bool NamesEveryColumn(const std::vector<std::string> &fields) {
    if (fields.size() < static_cast<std::size_t>(kFieldCount)) {
        return false;
    }
    for (int col = 1; col <= kFieldCount; ++col) {
        if (!NamesColumn(fields[static_cast<std::size_t>(col - 1)], ColumnAt(col))) {
            return false;
        }
    }
    return true;
}

}  // namespace

FileForm DecideFileForm(std::string_view first, std::string_view second, bool firstComplete) {
    FileForm form;
    if (first.find(kSeparator) == std::string_view::npos &&
        first.find(kComma) != std::string_view::npos) {
        form.separator = kComma;
    }
    if (firstComplete) {
        const std::vector<std::string> fields = SplitLine(first, form.separator);
        // A line as the program writes one is a header only when it is the captions'
        // row: an article row 1 whose code and name read "code" and "name" stays a row.
        const bool ownShaped = OwnShaped(first);
        form.header = ownShaped ? NamesEveryColumn(fields)
                                : fields.size() >= 2 && NamesColumn(fields[0], Column::Code) &&
                                      NamesColumn(fields[1], Column::Name);
        if (!form.header && !ownShaped && fields.size() >= static_cast<std::size_t>(kFieldCount)) {
            form.header = !Trimmed(fields[0]).empty() && !IsNumber(fields[0]) &&
                          IsNumber(SplitLine(second, form.separator)[0]);
        }
    }
    const std::string_view data = form.header ? second : first;
    form.own = form.separator == kSeparator &&
               (OwnShaped(data) ||
                SplitLine(data, form.separator).size() < static_cast<std::size_t>(kFieldCount));
    return form;
}

}  // namespace vedla
