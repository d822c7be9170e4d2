/*
 * Turns text such as "1-3,7" into sorted record numbers and turns record numbers back into text.
 * ParseRecordList splits with CommaItems and stops at the first faulty item. RecordRuns,
 * FormatRecordList and RangeList share ForEachRun, which finds the runs of consecutive numbers,
 * and differ only in what they do with each run. No state is kept between calls.
 */
#include "table/RecordList.h"

#include <charconv>
#include <set>
#include <utility>

#include "table/ArticleTable.h"

namespace vedla {
namespace {

// Plain decimal digits and nothing else, of a value below a billion: larger values
// are no record numbers at all rather than records outside the table.
bool ParseDigits(std::string_view text, int64_t *value) {
    // from_chars would take a minus sign for a signed type, so the first character is tested here.
    // An end short of the text, as in "12x", also fails.
    if (text.empty() || text.front() < '0' || text.front() > '9') {
        return false;
    }
    const char *end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, *value);
    return error == std::errc() && next == end && *value <= 999999999;
}

}  // namespace

// *error is written only on refusal. Blanks are not trimmed, so "1, 2" is refused as not a number.
std::optional<std::vector<int32_t>> ParseRecordList(std::string_view text, RecordListError *error) {
    using Fault = RecordListError::Fault;
    auto refuse = [error](Fault fault, std::string_view item, std::string_view number = {}) {
        *error = RecordListError{fault, std::string(item), std::string(number)};
        return std::nullopt;
    };
    if (text.empty()) {
        return refuse(Fault::EmptyList, text);
    }
    // The set sorts and drops repeats: "5,1-3,2" gives 1, 2, 3, 5.
    std::set<int32_t> records;
    for (const std::string_view item : CommaItems(text)) {
        if (item.empty()) {
            return refuse(Fault::EmptyItem, item);
        }
        // A dash at the very start is no range: "-5" is a negative number.
        const std::size_t dash = item.find('-', 1);
        const std::string_view firstText = item.substr(0, dash);
        const std::string_view lastText =
            dash == std::string_view::npos ? firstText : item.substr(dash + 1);
        int64_t first = 0;
        int64_t last = 0;
        // The first number is checked fully before the last, so "0-x" is reported as outside the
        // table. "5-" and "1-2-3" fail as not a number, through the last parts "" and "2-3".
        for (auto [part, value] : {std::pair{firstText, &first}, std::pair{lastText, &last}}) {
            if (!ParseDigits(part, value)) {
                return refuse(Fault::NotANumber, item);
            }
            if (*value < 1 || *value > kRecordCount) {
                return refuse(Fault::OutsideTable, item, part);
            }
        }
        if (last < first) {
            return refuse(Fault::ReversedRange, item);
        }
        // Both ends are within the table by now, which bounds this loop.
        for (int64_t record = first; record <= last; ++record) {
            records.insert(static_cast<int32_t>(record));
        }
    }
    return std::vector<int32_t>(records.begin(), records.end());
}

// Empty items are kept so that the parser can refuse them: "1," gives "1" and "". The views point
// into `text`, whose storage must outlive them.
std::vector<std::string_view> CommaItems(std::string_view text) {
    std::vector<std::string_view> items;
    for (;;) {
        const std::size_t comma = text.find(',');
        items.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) {
            return items;
        }
        text.remove_prefix(comma + 1);
    }
}

namespace {

// Calls `visit(first, last)` for each run of consecutive numbers of `records`, in
// order, while it returns true.
template <typename Visit>
void ForEachRun(const std::vector<int32_t> &records, Visit visit) {
    std::size_t i = 0;
    while (i < records.size()) {
        std::size_t j = i;
        // Needs increasing numbers without repeats: 1, 2, 3, 7 gives (1, 3) and (7, 7), but a
        // repeated number would start a new run.
        while (j + 1 < records.size() && records[j + 1] == records[j] + 1) {
            ++j;
        }
        if (!visit(records[i], records[j])) {
            return;
        }
        i = j + 1;
    }
}

}  // namespace

std::vector<RecordRun> RecordRuns(const std::vector<int32_t> &records) {
    std::vector<RecordRun> runs;
    ForEachRun(records, [&runs](int32_t first, int32_t last) {
        runs.push_back({first, last});
        return true;
    });
    return runs;
}

// ParseRecordList can read the result back, except for an empty one, which it refuses.
std::string FormatRecordList(const std::vector<int32_t> &records) {
    std::string text;
    ForEachRun(records, [&text](int32_t first, int32_t last) {
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(first);
        if (last > first) {
            text += '-';
            text += std::to_string(last);
        }
        return true;
    });
    return text;
}

std::string RangeList(const std::vector<int32_t> &records, std::size_t maxItems) {
    std::string text;
    std::size_t items = 0;
    bool cut = false;
    auto add = [&](std::string item) {
        // `cut` is set only when a further item turns up, so exactly maxItems items show no
        // ellipsis. A maxItems of 0 sets no limit.
        if (maxItems != 0 && items == maxItems) {
            cut = true;
            return false;
        }
        text += items++ == 0 ? "" : ", ";
        text += item;
        return true;
    };
    ForEachRun(records, [&](int32_t first, int32_t last) {
        // A run of two is written as two numbers, which count as two items. With maxItems 2, the
        // records 1, 2, 3, 5, 7 give the range 1 to 3, then 5, then the ellipsis.
        if (last - first >= 2) {
            return add(std::to_string(first) + "\xE2\x80\x93" + std::to_string(last));
        }
        for (int32_t record = first; record <= last; ++record) {
            if (!add(std::to_string(record))) {
                return false;
            }
        }
        return true;
    });
    return cut ? text + ", \xE2\x80\xA6" : text;
}

}  // namespace vedla
