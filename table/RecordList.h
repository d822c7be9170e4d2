// Record lists as the command-line programs take them: "1-100,250,3000", record
// numbers and ranges A-B of records 1..3000, separated by commas.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vedla {

// Why a record list was refused. Each program words its own message from it.
struct RecordListError {
    enum class Fault {
        EmptyList,      // no text at all
        EmptyItem,      // nothing between two commas, or before or after one
        NotANumber,     // an item that is neither a record number nor a range A-B
        OutsideTable,   // a number outside 1..3000
        ReversedRange,  // a range whose last record comes before its first
    };
    Fault fault = Fault::EmptyList;
    std::string item;    // the item refused, as written
    std::string number;  // OutsideTable: the number outside the table, as written
};

// The records of `text`, ascending without repeats; nothing, with the reason in
// *error, when the list is refused. Numbers are plain decimal digits: no sign, no
// spaces.
std::optional<std::vector<int32_t>> ParseRecordList(std::string_view text, RecordListError *error);

// The items of a list separated by commas, as written and in order: "1-5,,9" gives
// "1-5", "" and "9"; an empty text gives one empty item.
std::vector<std::string_view> CommaItems(std::string_view text);

// Records ascending as a list in the same form, runs joined into ranges:
// "5,17-19,3000".
std::string FormatRecordList(const std::vector<int32_t> &records);

// The runs of consecutive numbers of ascending `records`, each as its first and last.
struct RecordRun {
    int32_t first = 0;
    int32_t last = 0;
};
std::vector<RecordRun> RecordRuns(const std::vector<int32_t> &records);

// Records ascending as the operator reads them, in UTF-8: "3, 5, 17–19, 121–3000",
// runs of three or more as ranges; after `maxItems` items (0: no limit) the rest is
// ", …".
std::string RangeList(const std::vector<int32_t> &records, std::size_t maxItems = 0);

}  // namespace vedla
