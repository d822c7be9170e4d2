/*
 * Finds the column that a heading stands for by comparing it with fixed lists of accepted
 * spellings. Both sides go through NormalizeHeading, which decodes the UTF-8, folds case, reduces
 * runs of blanks to one space and encodes the result again. The first equal name decides, in the
 * order of kTable. A heading that is blank or not valid UTF-8 matches no column.
 */
#include "table/Headings.h"

#include <array>

#include "table/Cp1251.h"

namespace vedla {

namespace {

using namespace std::string_view_literals;

// Case and outer blanks need no entries of their own, but an inner space does: "Вспом1" and "Вспом
// 1" stay different after normalizing.
constexpr std::array kRowNumberNames{"Ряд"sv, "№"sv, "№ п/п"sv};
constexpr std::array kCodeNames{"Код"sv,  "Артикул"sv, "Код товара"sv, "PLU"sv,
                                "code"sv, "article"sv, "sku"sv};
constexpr std::array kNameNames{"Название"sv, "Наименование"sv, "Наименование товара"sv,
                                "Товар"sv,    "Назва"sv,        "Найменування"sv,
                                "name"sv,     "description"sv};
constexpr std::array kPriceNames{"Цена"sv, "Цена продажи"sv, "Ціна"sv, "price"sv};
constexpr std::array kQuantityNames{"Количество"sv, "Кол-во"sv, "Остаток"sv,
                                    "Кількість"sv,  "qty"sv,    "quantity"sv};
constexpr std::array kDepartmentNames{"Отдел"sv, "Відділ"sv, "department"sv, "dept"sv};
constexpr std::array kGroupNames{"Группа"sv, "Група"sv, "group"sv};
constexpr std::array kTaxNames{"Налог"sv, "Налоговая группа"sv, "Податок"sv, "tax"sv};
constexpr std::array kTypeNames{"Тип"sv, "type"sv};
constexpr std::array kUnnamedNames{"*"sv};
constexpr std::array kAux1Names{"Вспом1"sv, "Вспом 1"sv, "aux1"sv};
constexpr std::array kAux2Names{"Вспом2"sv, "Вспом 2"sv, "aux2"sv};

// MatchHeading searches from the top, so a spelling listed under two columns would go to the upper
// one.
const std::array<ColumnHeadings, kColumnCount> kTable{{
    {Column::RowNumber, kRowNumberNames},
    {Column::Code, kCodeNames},
    {Column::Name, kNameNames},
    {Column::Price, kPriceNames},
    {Column::Quantity, kQuantityNames},
    {Column::Department, kDepartmentNames},
    {Column::Group, kGroupNames},
    {Column::Tax, kTaxNames},
    {Column::Type, kTypeNames},
    {Column::Unnamed, kUnnamedNames},
    {Column::Aux1, kAux1Names},
    {Column::Aux2, kAux2Names},
}};

}  // namespace

std::span<const ColumnHeadings> HeadingTable() {
    return kTable;
}

namespace {

bool Blank(char32_t c) {
    // 0xA0 is the no-break space.
    return c == U' ' || c == U'\t' || c == U'\r' || c == U'\n' || c == 0xA0;
}

// Decodes strict UTF-8; false when `text` is not valid.
bool Decode(std::string_view text, std::u32string &out) {
    Utf8Check check;
    char32_t c = 0;
    int need = 0;
    for (char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        // Each byte is checked before it is used, so the branches below can tell lead bytes apart
        // by simple thresholds.
        if (!check.Feed(byte)) {
            return false;
        }
        if (need > 0) {
            c = (c << 6) | (byte & 0x3Fu);
            --need;
        } else if (byte < 0x80) {
            c = byte;
        } else if (byte >= 0xF0) {
            c = byte & 0x07u;
            need = 3;
        } else if (byte >= 0xE0) {
            c = byte & 0x0Fu;
            need = 2;
        } else {
            c = byte & 0x1Fu;
            need = 1;
        }
        if (need == 0) {
            out += c;
        }
    }
    // False also for a text that ends inside a character; `out` then still holds the characters
    // before it.
    return check.Complete();
}

void Encode(char32_t c, std::string &out) {
    // The reverse of Decode for one character: 0x451 gives 0xC0 | 0x11 and 0x80 | 0x11, the bytes
    // 0xD1 0x91.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Lower case of the Latin and Cyrillic letters, "ё" as "е".
char32_t Fold(char32_t c) {
    if (c >= U'A' && c <= U'Z') {
        return c - U'A' + U'a';
    }
    if (c >= 0x410 && c <= 0x42F) {  // А..Я
        c += 0x20;
    } else if (c >= 0x400 && c <= 0x40F) {  // Ѐ..Џ, the Ukrainian Є, І, Ї among them
        // Lower case lies 0x50 further on here: Є, 0x404, becomes 0x454.
        c += 0x50;
    } else if (c == 0x490) {  // Ґ
        c = 0x491;
    }
    // Must follow the case step: Ё, 0x401, has become 0x451 there and now ends as 0x435, the same
    // as Е.
    if (c == 0x451) {  // ё
        c = 0x435;
    }
    return c;
}

std::string_view Trimmed(std::string_view text) {
    // Works on bytes of text that could not be decoded, so only the ASCII blanks are cut.
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::string NormalizeHeading(std::string_view heading) {
    std::u32string chars;
    if (!Decode(heading, chars)) {
        // Undecodable text keeps its case and inner blanks.
        return std::string(Trimmed(heading));
    }
    std::string out;
    bool space = false;
    for (char32_t c : chars) {
        if (Blank(c)) {
            // A blank is only noted and gets written before the next visible character. Leading
            // blanks are dropped because `out` is still empty, trailing ones because nothing
            // follows: "  Код   товара " becomes "код товара".
            space = !out.empty();
            continue;
        }
        if (space) {
            out += ' ';
            space = false;
        }
        Encode(Fold(c), out);
    }
    return out;
}

std::optional<Column> MatchHeading(std::string_view heading) {
    std::u32string chars;
    // Decoded here just for the verdict, since NormalizeHeading returns text for invalid input too
    // and does not report it.
    if (!Decode(heading, chars)) {
        return std::nullopt;
    }
    const std::string normal = NormalizeHeading(heading);
    if (normal.empty()) {
        return std::nullopt;
    }
    for (const ColumnHeadings &entry : kTable) {
        for (std::string_view name : entry.names) {
            // The listed names are normalized as well, because they are written with capitals:
            // "PLU" is compared as "plu".
            if (NormalizeHeading(name) == normal) {
                return entry.column;
            }
        }
    }
    return std::nullopt;
}

}  // namespace vedla
