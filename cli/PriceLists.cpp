/*
 * Reads price lists, merges them into an article table and words the result as text lines, a
 * summary or JSON. ReadPriceList yields a shared list or a problem text; MergeList takes that
 * list, changes the table and hands back the plan of what it did. MergeLines, MergeCounts and
 * MergeJson all work from that plan and don't need the table any more. In a plan's missing codes a
 * record of 0 means the table lacks the code, and the text forms report those alone.
 */
#include "cli/PriceLists.h"

#include <algorithm>
#include <cstdio>

#include "cli/Options.h"
#include "cli/RecordShown.h"
#include "table/Cp1251.h"
#include "table/Merge.h"

namespace vedla::cli {

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte == '"' || byte == '\\') {
                out += '\\';
                out += static_cast<char>(byte);
            } else if (byte < 0x20 || byte == 0x7F) {
                // Six characters and the terminating zero need 7 bytes.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        // The lead byte gives the length to try. The loop below checks the bytes themselves, so a
        // stray continuation byte may safely start out with length 2.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
        Utf8Check check;
        // Keeps the loop within the text: a lone 0xC3 at the end would need two bytes, so it
        // counts as invalid without a read past the end.
        bool valid = i + length <= text.size();
        for (std::size_t k = 0; valid && k < length; ++k) {
            valid = check.Feed(static_cast<unsigned char>(text[i + k]));
        }
        if (valid && check.Complete()) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Writes U+FFFD for one bad byte and moves on by just that byte, so that valid text
            // right after it is kept.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

AppliedMerge MergeList(ArticleTable &table, const PriceList &list, bool addNew) {
    AppliedMerge applied;
    MergePlan plan = PlanMerge(table, list, addNew);
    // The plan is made before the table is touched, so a refusal leaves the table unchanged.
    // applied.plan then stays null, which is what Session::Merge tests.
    if (plan.Refused()) {
        applied.refusal = plan.refusal;
        return applied;
    }
    // ApplyMerge has to come before the move below, which empties `plan` into the shared copy.
    applied.changed = ApplyMerge(plan, table);
    applied.plan = std::make_shared<const MergePlan>(std::move(plan));
    return applied;
}

std::string ListRefusal(const PriceList &list, bool addNew) {
    // Into a table of free rows only, nothing of the table can refuse the list.
    return PlanMerge(ArticleTable{}, list, addNew).refusal;
}

std::size_t RefusedRowCount(const MergePlan &plan) {
    return plan.refused.size();
}

std::string MissingSheet(const std::string &path, const std::string &sheet,
                         const std::vector<std::string> &sheets) {
    // An empty name asks for the first sheet, and a file that lists no sheets has nothing to
    // compare with; neither counts as missing.
    if (sheet.empty() || sheets.empty() ||
        std::find(sheets.begin(), sheets.end(), sheet) != sheets.end()) {
        return {};
    }
    std::string names;
    for (const std::string &name : sheets) {
        names += (names.empty() ? "" : ", ") + Quoted(name);
    }
    return path + ": no sheet named " + Quoted(sheet) + "; the sheets are " + names;
}

PriceListRead ReadPriceList(const std::string &path, const std::string &sheet) {
    LoadOptions options;
    options.sheet = sheet;
    LoadedTable loaded = LoadTableFile(path, options);
    PriceListRead read;
    // Checked before the kind, so a mistyped sheet name is answered with the sheet names rather
    // than with a complaint about the contents.
    if (std::string missing = MissingSheet(path, sheet, loaded.sheets); !missing.empty()) {
        read.problem = std::move(missing);
        return read;
    }
    switch (loaded.kind) {
        case LoadedTable::Kind::PriceList:
            read.list = std::make_shared<const PriceList>(std::move(loaded.list));
            return read;
        case LoadedTable::Kind::Table:
            read.problem = path +
                           ": the whole table in the register's layout, not a price list "
                           "(a header row naming the columns, the code among them)";
            return read;
        case LoadedTable::Kind::Headings:
        case LoadedTable::Kind::Refused:
            read.problem = ProblemText(path, loaded);
            return read;
    }
    return read;
}

namespace {

std::string ListRow(int place) {
    return "row " + std::to_string(place) + " of the list";
}

// Zero takes the plural: "0 rows", "1 row", "2 rows".
std::string Count(std::size_t count, const char *one, const char *many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::vector<std::string> MergeLines(const MergePlan &plan) {
    std::vector<std::string> lines;
    for (const ArticleChange &change : plan.changes) {
        std::string line = "record " + std::to_string(change.record) + ", " +
                           (change.added ? "new code " : "code ") + Shown(change.code) + " " +
                           QuotedRecord(change.name) + ":";
        bool first = true;
        for (const MergedField &cell : change.cells) {
            line += std::string(first ? " " : ", ") + ColumnWord(cell.column) + " " +
                    QuotedRecord(cell.before) + " -> " + QuotedRecord(cell.after);
            first = false;
        }
        lines.push_back(std::move(line));
    }
    for (const MissingCode &missing : plan.missing) {
        // Codes with a record other than 0 are left out here, but MergeJson lists them with that
        // record.
        if (missing.record == 0) {
            lines.push_back("code " + Shown(missing.code) + " (" + ListRow(missing.place) +
                            "): not in the table");
        }
    }
    for (const RefusedListRow &refused : plan.refused) {
        lines.push_back(ListRow(refused.place) +
                        (refused.code.empty() ? std::string() : ", code " + Shown(refused.code)) +
                        ": refused: " + refused.reason);
    }
    return lines;
}

std::string MergeCounts(const MergePlan &plan) {
    const std::size_t missing = static_cast<std::size_t>(
        std::count_if(plan.missing.begin(), plan.missing.end(),
                      [](const MissingCode &code) { return code.record == 0; }));
    const std::size_t added = static_cast<std::size_t>(
        std::count_if(plan.changes.begin(), plan.changes.end(),
                      [](const ArticleChange &change) { return change.added; }));
    // `added` counts a part of plan.changes, so the subtraction can't wrap. Five changes with two
    // added give "3 articles change, 2 new articles added".
    std::string text = Count(plan.changes.size() - added, "article changes", "articles change");
    if (added > 0) {
        text += ", " + Count(added, "new article added", "new articles added");
    }
    text += ", " + Count(missing, "code not in the table", "codes not in the table");
    text +=
        ", " + Count(plan.refused.size(), "row of the list refused", "rows of the list refused");
    return text + ", " + std::to_string(plan.unchanged) + " unchanged";
}

std::string MergeJson(const MergePlan &plan) {
    std::string json = "{\"changes\":[";
    for (const ArticleChange &change : plan.changes) {
        // The last character tells whether a comma is due: "[" means the array is still empty,
        // while after an element it is "}". The nested cells array uses the same test, so each
        // array must open with "[" as the last character written.
        json += json.back() == '[' ? "" : ",";
        json += "{\"record\":" + std::to_string(change.record) +
                ",\"row\":" + std::to_string(change.place) +
                ",\"code\":" + JsonString(ToUtf8(change.code)) +
                ",\"name\":" + JsonString(ToUtf8(change.name)) +
                ",\"added\":" + (change.added ? "true" : "false") + ",\"cells\":[";
        for (const MergedField &cell : change.cells) {
            json += json.back() == '[' ? "" : ",";
            json += "{\"column\":" + JsonString(ColumnWord(cell.column)) +
                    ",\"before\":" + JsonString(ToUtf8(cell.before)) +
                    ",\"after\":" + JsonString(ToUtf8(cell.after)) + "}";
        }
        json += "]}";
    }
    json += "],\"missing\":[";
    for (const MissingCode &missing : plan.missing) {
        json += json.back() == '[' ? "" : ",";
        // Lists each missing code whatever its record, so this array can be longer than the count
        // in MergeCounts; a reader has to pick out record 0 to match it.
        json += "{\"row\":" + std::to_string(missing.place) +
                ",\"code\":" + JsonString(ToUtf8(missing.code)) +
                ",\"record\":" + std::to_string(missing.record) + "}";
    }
    json += "],\"refused\":[";
    for (const RefusedListRow &refused : plan.refused) {
        json += json.back() == '[' ? "" : ",";
        json += "{\"row\":" + std::to_string(refused.place) +
                ",\"code\":" + JsonString(ToUtf8(refused.code)) +
                ",\"reason\":" + JsonString(refused.reason) + "}";
    }
    return json + "],\"unchanged\":" + std::to_string(plan.unchanged) + "}";
}

}  // namespace vedla::cli
