// The history's names and its ledger's lines: how an entry is named, and how a
// line of the ledger is written and read back.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "operations/History.h"
#include "table/RecordList.h"

namespace vedla {

namespace {

// First field of each ledger line. ParseLedgerLine drops a line that starts with anything else, so
// a changed layout needs a new value here.
constexpr std::string_view kLedgerVersion = "v1";
// The version plus the ten fields FormatLedgerLine appends. Adding a field there means raising
// this count and reading the field in ParseLedgerLine.
constexpr std::size_t kLedgerFields = 11;

// A field of a ledger line: tabs, line ends and backslashes written as \t, \n, \r, \\.
std::string Escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            // The backslash must be escaped too, or a literal backslash followed by "t" would come
            // back from Unescaped as a tab.
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Reverses Escaped. A backslash at the very end or before an unknown letter gives nullopt, so a
// damaged field rejects its line instead of being read as something else.
std::optional<std::string> Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) {
            return std::nullopt;
        }
        switch (text[i]) {
            case 't':
                out += '\t';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                return std::nullopt;
        }
    }
    return out;
}

// True only when the whole of `text` is a number that fits. Empty text, a leading space or plus
// sign, trailing characters and overflow fail. On failure *value may already have changed ("12x"
// leaves 12 there), so use it only after true.
template <typename Number>
bool ParseWhole(std::string_view text, Number *value, int base = 10) {
    const char *end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, *value, base);
    return !text.empty() && error == std::errc() && next == end;
}

// Compares against HistoryKindText, so each word is spelled in one place. A new kind must join
// this list as well, or ledger lines that carry it are rejected.
std::optional<HistoryKind> KindNamed(std::string_view text) {
    for (HistoryKind kind : {HistoryKind::Read, HistoryKind::Write, HistoryKind::BeforeWrite,
                             HistoryKind::BeforeClear, HistoryKind::Clear, HistoryKind::Replaced}) {
        if (text == HistoryKindText(kind)) {
            return kind;
        }
    }
    return std::nullopt;
}

const char *FactText(EntryFact fact) {
    switch (fact) {
        case EntryFact::Holds:
            break;
        case EntryFact::Changing:
            return "changing";
        case EntryFact::Kept:
            return "kept";
    }
    return "holds";
}

std::optional<EntryFact> FactNamed(std::string_view text) {
    for (EntryFact fact : {EntryFact::Holds, EntryFact::Changing, EntryFact::Kept}) {
        if (text == FactText(fact)) {
            return fact;
        }
    }
    return std::nullopt;
}

}  // namespace

// Pads to at least two digits: station 1 gives "-station01-", station 100 gives "-station100-".
std::string HistoryStationTag(int station) {
    char part[32];
    std::snprintf(part, sizeof part, "-station%02d-", station);
    return part;
}

const char *HistoryKindText(HistoryKind kind) {
    switch (kind) {
        case HistoryKind::Read:
            break;
        case HistoryKind::Write:
            return "write";
        case HistoryKind::BeforeWrite:
            return "before-write";
        case HistoryKind::BeforeClear:
            return "before-clear";
        case HistoryKind::Clear:
            return "clear";
        case HistoryKind::Replaced:
            return "replaced";
    }
    return "read";
}

std::string HistoryPortTag(std::string_view port) {
    if (port.starts_with("/dev/")) {
        port.remove_prefix(5);
    }
    std::string tag;
    for (std::size_t i = 0; i < port.size(); ++i) {
        const char c = port[i];
        if (port.compare(i, 3, "://") == 0) {
            tag += '-';
            // Two here and one from the loop step over all three characters of "://", leaving a
            // single '-'.
            i += 2;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '.' || c == '-' || c == '_') {
            tag += c;
        } else {
            tag += c == ':' ? '-' : '_';
        }
    }
    // Nothing is left when the name is empty or just "/dev/"; the file name still needs a word
    // here.
    return tag.empty() ? std::string("port") : tag;
}

// Gives for example "YYYYMMDD-HHMMSS-ttyS0-station01-read.txt". The time comes first and has a
// fixed width, so sorting by name sorts by time.
std::string HistoryFileName(const std::tm &when, std::string_view port, int station,
                            HistoryKind kind, bool partial) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
    return std::string(stamp) + "-" + HistoryPortTag(port) + HistoryStationTag(station) +
           HistoryKindText(kind) + (partial ? "-partial" : "") + ".txt";
}

std::string HistoryReplacedName(const std::tm &when, std::string_view fileName) {
    // A file name takes 255 bytes; "-NN" may still be added for a name taken.
    constexpr std::size_t kNameMax = 255 - 4;
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &when);
    std::string name = std::string(stamp) + "-replaced-";
    // The stamp takes 15 bytes and "-replaced-" 10, so 251 - 25 = 226 bytes remain for the old
    // name.
    const std::size_t room = kNameMax - name.size();
    std::string own;
    for (char c : fileName) {
        // Control characters and '/' become '_'. Bytes from 0x80 up stay, which the cast ensures
        // where char is signed.
        own += static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '/' ? '_' : c;
    }
    if (own.empty()) {
        own = "file";
    }
    if (own.size() > room) {
        // The cut is taken from the middle so that the extension survives: 300 bytes ending in
        // ".txt" become the first 222 plus ".txt". A leading dot, or an ending over 16 bytes with
        // its dot, does not count as an extension.
        const std::size_t dot = own.rfind('.');
        const std::string extension =
            dot != std::string::npos && dot > 0 && own.size() - dot <= 16 ? own.substr(dot) : "";
        own = own.substr(0, room - extension.size()) + extension;
    }
    return name + own;
}

// The 64-bit FNV-1a hash: XOR first, then multiply, wrapping modulo 2^64. The cast to uint8_t
// gives the same result whether char is signed or not.
uint64_t EntryDigest(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Writes the fields in the order ParseLedgerLine reads them by index. The line break is not
// included, and ParseLedger counts a line only when one follows it.
std::string FormatLedgerLine(const LedgerLine &line) {
    char digest[20];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(line.digest));
    // "-" stands for an empty list and is turned back into one when the line is parsed.
    const std::string records = line.records.empty() ? "-" : FormatRecordList(line.records);
    std::string text(kLedgerVersion);
    for (const std::string &field :
         {std::to_string(line.seq), std::to_string(line.time), std::string(FactText(line.fact)),
          std::string(HistoryKindText(line.kind)), Escaped(line.id.line),
          std::to_string(line.id.station), Escaped(line.id.port), Escaped(line.entry),
          std::string(digest), records}) {
        text += '\t';
        text += field;
    }
    return text;
}

std::optional<LedgerLine> ParseLedgerLine(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const std::size_t tab = text.find('\t');
        // After the last tab `tab` is npos and substr takes the rest, so n tabs give n + 1 fields,
        // empty ones included.
        fields.push_back(text.substr(0, tab));
        if (tab == std::string_view::npos) {
            break;
        }
        text.remove_prefix(tab + 1);
    }
    // Escaped leaves no raw tab inside a field, so an exact count is a fair test of a whole line.
    if (fields.size() != kLedgerFields || fields[0] != kLedgerVersion) {
        return std::nullopt;
    }
    LedgerLine line;
    const std::optional<HistoryKind> kind = KindNamed(fields[4]);
    std::optional<std::string> lineId = Unescaped(fields[5]);
    std::optional<std::string> port = Unescaped(fields[7]);
    std::optional<std::string> entry = Unescaped(fields[8]);
    // The numbers are parsed straight into `line`, which is discarded if a check fails. The entry
    // must be a bare file name: an empty one, or one with a '/', rejects the line.
    if (!ParseWhole(fields[1], &line.seq) || !ParseWhole(fields[2], &line.time) || !kind ||
        !FactNamed(fields[3]) || !lineId || !ParseWhole(fields[6], &line.id.station) || !port ||
        !entry || !ParseWhole(fields[9], &line.digest, 16) || entry->empty() ||
        entry->find('/') != std::string::npos) {
        return std::nullopt;
    }
    line.fact = *FactNamed(fields[3]);
    line.kind = *kind;
    line.id.line = std::move(*lineId);
    line.id.port = std::move(*port);
    line.entry = std::move(*entry);
    if (fields[10] != "-") {
        RecordListError error;
        std::optional<std::vector<int32_t>> records = ParseRecordList(fields[10], &error);
        if (!records) {
            return std::nullopt;
        }
        line.records = std::move(*records);
    }
    return line;
}

History::History(std::string folder, std::string missedWritesPath, std::size_t keep)
    : folder_(std::move(folder)), missedWritesPath_(std::move(missedWritesPath)), keep_(keep) {}

// Keeps the good lines in file order and skips those that do not parse. A last piece without '\n'
// is dropped even if it would parse, since its end may be missing.
std::vector<LedgerLine> ParseLedger(std::string_view text) {
    std::vector<LedgerLine> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            break;  // a line cut short: not one
        }
        if (std::optional<LedgerLine> line = ParseLedgerLine(text.substr(0, end))) {
            lines.push_back(std::move(*line));
        }
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace vedla
