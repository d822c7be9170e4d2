// vedlactl --tills: a shop's registers in one run, on simulated registers of their own
// lines and on one line with two stations.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/Tills.h"
#include "operations/Operation.h"
#include "sim/Simulator.h"
#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/Cp1251.h"
#include "table/RecordText.h"
#include "tests/cli/CliProcess.h"
#include "tests/support/RequestLog.h"

namespace vedla::test {
namespace {

using cli::ParseTills;
using cli::TillsFile;

// Just enough JSON for the result objects: objects, arrays, strings, whole numbers,
// true, false and null.
struct Json {
    // The first alternative, monostate, is what a default Json holds and means "nothing here". It
    // is kept apart from nullptr_t, which is a null that was written in the text.
    std::variant<std::monostate, long, std::string, std::vector<Json>, std::map<std::string, Json>,
                 bool, std::nullptr_t>
        value;
    // A missing key, or a value that is no object, gives an empty Json instead of an exception.
    // Lookups can therefore be chained: with "base" null, ["base"]["entry"].Text() is "?" and the
    // check fails with a readable message.
    const Json &operator[](const std::string &key) const {
        // Static, because the function returns a reference that must outlive the call.
        static const Json none;
        const auto *object = std::get_if<std::map<std::string, Json>>(&value);
        if (object == nullptr || object->count(key) == 0) {
            return none;
        }
        return object->at(key);
    }
    // Gives -1 for anything but a number, so a missing count can't pass for 0.
    long Number() const { return std::holds_alternative<long>(value) ? std::get<long>(value) : -1; }
    // False for a key that is absent: that yields monostate, so a check for null also proves that
    // the key was written.
    bool Null() const { return std::holds_alternative<std::nullptr_t>(value); }
    // -1 when it is no truth value.
    int Truth() const {
        return std::holds_alternative<bool>(value) ? static_cast<int>(std::get<bool>(value)) : -1;
    }
    std::string Text() const {
        // "?" keeps a missing text apart from an empty one, which matters where a test expects "".
        return std::holds_alternative<std::string>(value) ? std::get<std::string>(value) : "?";
    }
    // Tests compare this count to notice a key added to or dropped from the result object.
    std::size_t Keys() const {
        const auto *object = std::get_if<std::map<std::string, Json>>(&value);
        return object == nullptr ? 0 : object->size();
    }
    // The items of an array; none for anything else.
    const std::vector<Json> &Items() const {
        static const std::vector<Json> none;
        const auto *items = std::get_if<std::vector<Json>>(&value);
        return items == nullptr ? none : *items;
    }
    // An array of [first, last] pairs as "a-b,c".
    std::string Ranges() const {
        const auto *ranges = std::get_if<std::vector<Json>>(&value);
        // As in Text, "?" means no array at all, while an empty array gives "".
        if (ranges == nullptr) {
            return "?";
        }
        std::string text;
        for (const Json &range : *ranges) {
            // std::get and at throw on an item that is no pair, which fails the test rather than
            // giving a wrong text.
            const auto &pair = std::get<std::vector<Json>>(range.value);
            // For [[1,3],[5,5]] the first pair adds "1-3"; the second has equal ends, so it adds a
            // comma and just "5", giving "1-3,5".
            text += (text.empty() ? "" : ",") + std::to_string(pair.at(0).Number()) +
                    (pair.at(0).Number() == pair.at(1).Number()
                         ? ""
                         : "-" + std::to_string(pair.at(1).Number()));
        }
        return text;
    }
};

// A recursive descent reader in which the methods share one position, at_, and move it forward as
// they accept text. After a failure the position stays wherever reading stopped, so a reader
// serves for one text and one Read.
class JsonReader {
  public:
    explicit JsonReader(std::string_view text) : text_(text) {}
    // The value of the whole text; false when it is not one JSON value.
    bool Read(Json &json) {
        const bool ok = Value(json);
        Space();
        // Anything but white space after the value makes the text invalid: "{} x" stops at the x
        // and gives false.
        return ok && at_ == text_.size();
    }

  private:
    void Space() {
        // isspace is undefined for negative values, and the bytes of UTF-8 letters are negative
        // where char is signed, hence the cast.
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) {
            ++at_;
        }
    }
    // Skips white space, then consumes c only if it comes next. When it does not, no other text
    // has been lost, so callers can use this to try for an optional character.
    bool Take(char c) {
        Space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool String(std::string &out) {
        if (!Take('"')) {
            return false;
        }
        // Stops at the closing quote or at the end of the text. The final Take tells them apart:
        // at the end it finds no quote and the string is refused as unclosed.
        while (at_ < text_.size() && text_[at_] != '"') {
            char c = text_[at_++];
            if (c == '\\') {
                if (at_ >= text_.size()) {
                    return false;
                }
                c = text_[at_++];
                if (c == 'u') {
                    // All four digits must be there before substr takes them; a text cut short
                    // inside an escape is refused.
                    if (at_ + 4 > text_.size()) {
                        return false;
                    }
                    // The code is kept as a single byte, which does for escaped control
                    // characters: 001b becomes the byte 0x1b. Other letters are expected as plain
                    // UTF-8.
                    c = static_cast<char>(
                        std::strtol(std::string(text_.substr(at_, 4)).c_str(), nullptr, 16));
                    at_ += 4;
                } else if (c != '"' && c != '\\' && c != '/') {
                    // Short escapes such as \n and \t are refused, so output that used them would
                    // fail the test.
                    return false;
                }
            } else if (static_cast<unsigned char>(c) < 0x20) {
                return false;
            }
            out += c;
        }
        return Take('"');
    }
    bool Value(Json &json) {
        Space();
        if (at_ >= text_.size()) {
            return false;
        }
        // The first character settles the kind of value. Quotes and brackets are tried first, then
        // the three words, and what is left must be a number.
        const char c = text_[at_];
        if (c == '"') {
            std::string text;
            if (!String(text)) {
                return false;
            }
            json.value = std::move(text);
            return true;
        }
        if (c == '[') {
            ++at_;
            std::vector<Json> items;
            // The empty array is dealt with here, because the loop demands a value first and after
            // each comma. "[1,]" is refused: after the comma Value meets "]", which starts no
            // value.
            if (!Take(']')) {
                do {
                    items.emplace_back();
                    // The item is put in the vector first and read in place. Nested arrays and
                    // objects fill vectors and maps of their own, so the reference stays good
                    // during the call.
                    if (!Value(items.back())) {
                        return false;
                    }
                } while (Take(','));
                if (!Take(']')) {
                    return false;
                }
            }
            json.value = std::move(items);
            return true;
        }
        if (c == '{') {
            ++at_;
            std::map<std::string, Json> members;
            if (!Take('}')) {
                do {
                    std::string key;
                    // The order of the conditions is the order of the text: key, colon, value.
                    // members[key] makes the entry only once the colon was found, and if a key
                    // comes twice the later value replaces the earlier one.
                    if (!String(key) || !Take(':') || !Value(members[key])) {
                        return false;
                    }
                } while (Take(','));
                if (!Take('}')) {
                    return false;
                }
            }
            json.value = std::move(members);
            return true;
        }
        for (const auto &[word, literal] :
             {std::pair<std::string_view, Json>{"null", Json{nullptr}},
              std::pair<std::string_view, Json>{"true", Json{true}},
              std::pair<std::string_view, Json>{"false", Json{false}}}) {
            // substr shortens itself at the end of the text, so a rest such as "nu" compares
            // unequal without reading past it. Letters after a whole word are left for the caller,
            // which finds neither comma nor bracket there and fails.
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                json = literal;
                return true;
            }
        }
        const std::size_t start = at_;
        // A minus counts only at the first position. Fractions are not read: "1.5" stops at the
        // point, and the caller then refuses the rest.
        while (at_ < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[at_])) ||
                                      (at_ == start && text_[at_] == '-'))) {
            ++at_;
        }
        // Nothing was consumed, so the character starts no value at all; this is where stray
        // punctuation ends up.
        if (at_ == start) {
            return false;
        }
        // strtol needs a text that ends in a zero byte, which a string_view does not promise,
        // hence the copy.
        json.value =
            std::strtol(std::string(text_.substr(start, at_ - start)).c_str(), nullptr, 10);
        return true;
    }

    // A view, not a copy: the text given to the constructor must live as long as the reader.
    std::string_view text_;
    std::size_t at_ = 0;
};

// The JSON objects of stdout, one a line, by till; a line that is not one fails.
std::map<std::string, Json> ByTill(const std::string &out) {
    std::map<std::string, Json> tills;
    std::size_t start = 0;
    while (start < out.size()) {
        const std::size_t end = out.find('\n', start);
        // For a last line without a line break, end is npos and the length is more than enough to
        // reach the end of the text.
        const std::string line = out.substr(start, end - start);
        start = end == std::string::npos ? out.size() : end + 1;
        Json json;
        EXPECT_TRUE(JsonReader(line).Read(json)) << "not a JSON object: " << line;
        // Two objects for one till would replace each other here, so tests check the size of the
        // map as well. An object without "till" is filed under "?".
        tills[json["till"].Text()] = json;
    }
    return tills;
}

bool Contains(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Four tills: "front" and "back" on one line as stations 1 and 2, "deli" and "bar" on
// lines of their own.
class VedlactlTillsTest : public ::testing::Test {
  protected:
    // Static, because the constructor calls it while it is still initialising the members.
    static SimOptions TwoStations() {
        SimOptions options;
        options.alsoStations = {2};
        return options;
    }
    VedlactlTillsTest() : shared_(TwoStations()) {}

    // The simulators are started here and not in the constructor because ASSERT needs a function
    // that returns void. Their paths are then known when a test writes its tills file.
    void SetUp() override {
        std::string error;
        for (Simulator *sim : {&shared_, &deli_, &bar_}) {
            ASSERT_TRUE(sim->Start(&error)) << error;
        }
        // The shared line and the deli's get a log. The bar has none, so tests judge it by its
        // records and by the program's report.
        sharedLog_.Attach(shared_);
        deliLog_.Attach(deli_);
        // Runs started with keep_ get the same folder, so a write can go by what an earlier read
        // in the same test left there. It lies inside the temporary folder and does not carry over
        // to another test.
        keep_.keepIn = dir_.Path("keep");
    }

    // A tills file of the tills named, in the order given.
    std::string TillsFile(const std::string &name, const std::vector<std::string> &tills) {
        // The lines differ on purpose in spaces, a tab and a trailing comment, so that each run
        // also exercises the parser. "front" and "back" share a path and differ in the station
        // number.
        const std::map<std::string, std::string> lines = {
            {"front", "front " + shared_.SlavePath() + " 38400 1"},
            {"back", "back   " + shared_.SlavePath() + "\t38400 2  # the second station"},
            {"deli", "deli " + deli_.SlavePath() + " 38400 1"},
            {"bar", "bar " + bar_.SlavePath() + " 38400 1"},
        };
        std::string text = "# the shop's tills\n\n";
        for (const std::string &till : tills) {
            // at throws for a name that is not one of the four, so a misspelt till can't quietly
            // drop out of the file.
            text += lines.at(till) + "\n";
        }
        const std::string path = dir_.Path(name);
        WriteFile(path, text);
        return path;
    }

    // The cleared table as a read gives it back, with `names` set (row, Windows-1251).
    std::string ArticleFile(const std::string &name, const std::map<int, std::string> &names) {
        ArticleTable table;
        for (int row = 1; row <= kRecordCount; ++row) {
            StoreRecordLine(table, row, "0;0;" + ClearRecordText(row));
        }
        // Names are stored as given. ASCII text such as "MILK" is the same in Windows-1251, but
        // Cyrillic must go through ToCp1251 first.
        for (const auto &[row, text] : names) {
            table.SetCell(Column::Name, row, text);
        }
        const std::string path = dir_.Path(name);
        EXPECT_EQ(ExportArticleFile(path, table).end, FileEnd::Complete);
        return path;
    }

    Simulator shared_;
    Simulator deli_;
    Simulator bar_;
    RequestLog sharedLog_;
    RequestLog deliLog_;
    TempDir dir_;
    CliStart keep_;
};

TEST_F(VedlactlTillsTest, ReadWritesEachTillsFileAndWriteSendsEachOnlyWhatItsRegisterLacks) {
    // The deli's register holds a name that the price list no longer has.
    deli_.SetRecord(30, "0;OLD;" + ClearRecordText(30).substr(4));
    const CliResult read = RunCli({"--tills", TillsFile("three.txt", {"front", "back", "deli"}),
                                   "--pause", "0", "--json", "read", "-o", dir_.Path("tables")},
                                  keep_);
    ASSERT_EQ(read.status, 0) << read.err;
    std::map<std::string, Json> tills = ByTill(read.out);
    ASSERT_EQ(tills.size(), 3u) << read.out;
    // Both stations of the shared line count in full: 3000 records for each till, not for each
    // line.
    for (const char *till : {"front", "back", "deli"}) {
        EXPECT_EQ(tills[till]["transferred"].Number(), kRecordCount) << till;
        EXPECT_EQ(tills[till]["exit"].Number(), 0) << till;
    }
    EXPECT_EQ(tills["back"]["station"].Number(), 2);
    EXPECT_EQ(tills["back"]["port"].Text(), shared_.SlavePath());
    const std::string deliTable = ReadFile(dir_.Path("tables/deli.txt"));
    // The line break before it ties the match to the start of a record's line, so OLD must stand
    // in the name field.
    EXPECT_NE(deliTable.find("\r\n0;OLD;"), std::string::npos);
    // Both stations still hold cleared tables, so the two files must agree byte for byte although
    // they came from different stations.
    EXPECT_EQ(ReadFile(dir_.Path("tables/front.txt")), ReadFile(dir_.Path("tables/back.txt")));

    // Rows 10 and 20 change in the price list; the bar's register was never read.
    const std::string prices = ArticleFile("prices.txt", {{10, "MILK"}, {20, "BREAD"}});
    // The count is taken before the write, so that the difference below covers the write alone.
    const std::size_t sharedRequests = sharedLog_.Heads('W').size();
    const CliResult write =
        RunCli({"--tills", TillsFile("all.txt", {"front", "back", "deli", "bar"}), "--pause", "0",
                "--json", "--yes", "write", prices, "--only-changed"},
               keep_);
    EXPECT_EQ(write.status, 0) << write.err;
    tills = ByTill(write.out);
    ASSERT_EQ(tills.size(), 4u) << write.out;
    // Rows 10 and 20 differ for everyone. The deli has row 30 on top, where its register holds OLD
    // and the price list has a blank name. The bar has no table to compare with and gets all the
    // rows.
    const std::map<std::string, int> expected = {
        {"front", 2}, {"back", 2}, {"deli", 3}, {"bar", kRecordCount}};
    for (const auto &[till, records] : expected) {
        const Json &result = tills[till];
        // The exact number of keys is pinned, so a change to the result object has to be made here
        // too.
        EXPECT_EQ(result.Keys(), 12u) << till;
        EXPECT_EQ(result["held_otherwise"].Items().size(), 0u) << till;
        EXPECT_EQ(result["command"].Text(), "write") << till;
        EXPECT_EQ(result["records"].Number(), records) << till;
        EXPECT_EQ(result["transferred"].Number(), records) << till;
        EXPECT_EQ(result["not_transferred"].Ranges(), "") << till;
        EXPECT_EQ(result["differences"].Ranges(), "") << till;
        EXPECT_EQ(result["exit"].Number(), 0) << till;
    }
    EXPECT_TRUE(Contains(write.err,
                         "bar: no table of this register in the history; every row is "
                         "written"))
        << write.err;
    // Each till names the table it went by: its own read, checked before it was trusted.
    EXPECT_TRUE(tills["bar"]["base"].Null());
    for (const char *till : {"front", "back", "deli"}) {
        const Json &base = tills[till]["base"];
        // The loop leaves out "bar", so a "b" at the start means "back", which is station 2: its
        // entry must end in "-station02-read.txt" and the others in "-station01-read.txt". A
        // mix-up of the two stations on one line would show here.
        EXPECT_TRUE(base["entry"].Text().ends_with(
            "-station0" + std::string(till[0] == 'b' ? "2" : "1") + "-read.txt"))
            << till << ": " << base["entry"].Text();
        EXPECT_EQ(base["age"].Text(), "just now") << till;
        EXPECT_EQ(base["stale"].Truth(), 0) << till;
        EXPECT_EQ(base["differing"].Ranges(), "") << till;
    }
    // Two rows for each of two stations make four write requests on the shared line.
    EXPECT_EQ(sharedLog_.Heads('W').size() - sharedRequests, 4u);
    // The list is compared whole, so an unchanged row that was sent anyway, or a row sent twice,
    // fails the test.
    EXPECT_EQ(deliLog_.Heads('W'), (std::vector<std::string>{"W0;10;", "W0;20;", "W0;30;"}));
    // Each register holds the price list's rows now, as a write stores them.
    const std::string milk = "0;MILK;0.00;0.000;4;1;1;0;0;100000;0;";
    const std::string bread = "0;BREAD;0.00;0.000;4;1;1;0;0;100000;0;";
    for (int32_t station : {1, 2}) {
        EXPECT_EQ(shared_.StationRecord(station, 10), milk) << station;
        EXPECT_EQ(shared_.StationRecord(station, 20), bread) << station;
    }
    // The blank name of the price list has replaced OLD; a row is corrected also where the list
    // has nothing in the field.
    EXPECT_EQ(deli_.Record(30), "0; ;0.00;0.000;4;1;1;0;0;100000;0;");
    EXPECT_EQ(bar_.Record(20), bread);
}

TEST_F(VedlactlTillsTest, ATillsFileInTheOutputFolderIsNeverATillsOutput) {
    // The tills file is the folder's deli.txt, the file the read of "deli" would write.
    const std::string tills = TillsFile("deli.txt", {"front", "deli"});
    // Kept from before the run, so that the check below would notice even a partly overwritten
    // file.
    const std::string before = ReadFile(tills);
    const CliResult read =
        RunCli({"--tills", tills, "--pause", "0", "read", "-o", dir_.Path("")}, keep_);
    EXPECT_EQ(read.status, 2) << read.err;
    EXPECT_TRUE(Contains(read.err, "-o " + dir_.Path("deli.txt") + " is the same file as --tills " +
                                       tills + "; nothing done"))
        << read.err;
    EXPECT_EQ(ReadFile(tills), before);
    // The refusal comes before any request goes out, also to "front", whose own output file would
    // not have been in the way.
    EXPECT_TRUE(deli_.Received().empty());
    EXPECT_TRUE(shared_.Received().empty());
}

TEST_F(VedlactlTillsTest, ARefusedRunIsOneJsonObjectThatSaysWhy) {
    const std::string tills = TillsFile("deli.txt", {"deli"});
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    // The three runs fail at different points: the tills file can't be read, an output would
    // overwrite it, and a write can't be confirmed because nobody can be asked.
    const Case cases[] = {
        {{"--tills", dir_.Path("missing.txt"), "--json", "probe"},
         dir_.Path("missing.txt") + ": cannot read the tills file: No such file or directory"},
        {{"--tills", tills, "--json", "read", "-o", dir_.Path("")},
         "-o " + dir_.Path("deli.txt") + " is the same file as --tills " + tills +
             "; nothing done"},
        {{"--tills", tills, "--json", "write", ArticleFile("prices.txt", {{10, "MILK"}})},
         "not asking without a terminal: give --yes to write without a question"},
    };
    for (const Case &c : cases) {
        const CliResult result = RunCli(c.args, keep_);
        EXPECT_EQ(result.status, 2) << result.err;
        const std::map<std::string, Json> objects = ByTill(result.out);
        // A refused run must still print a single JSON object, so that a program reading stdout
        // always finds the reason in these cases.
        ASSERT_EQ(objects.size(), 1u) << result.out;
        const Json &object = objects.begin()->second;
        // The refusal belongs to the run and not to one till, so the name is empty. Text would
        // give "?" if the key were missing, so this also proves that it is there.
        EXPECT_EQ(object["till"].Text(), "");
        EXPECT_EQ(object["problem"].Text(), c.problem) << result.out;
        EXPECT_EQ(object["exit"].Number(), 2);
    }
}

TEST_F(VedlactlTillsTest, TheQuestionNamesEveryTillAndNoSendsNothing) {
    const std::string prices = ArticleFile("prices.txt", {{10, "MILK"}});
    Terminal terminal;
    // The answer is typed before the program starts and waits in the terminal until the question
    // is asked.
    terminal.Type("n\n");
    // A copy, so that keep_ itself keeps its standard input for other runs.
    CliStart how = keep_;
    // With a terminal as standard input the program may ask; the run without one, in the test
    // above, is refused instead.
    how.stdinFd = terminal.Slave();
    const CliResult result = RunCli({"--tills", TillsFile("tills.txt", {"front", "back", "deli"}),
                                     "write", prices, "--records", "10-12"},
                                    how);
    EXPECT_EQ(result.status, 2);
    // Records 10 to 12 make 3 for each till, changed or not, since --only-changed is not given.
    // The stations are named because two tills share a port.
    EXPECT_TRUE(
        Contains(result.err, "Write to 3 tills:\n  front: station 1 on " + shared_.SlavePath() +
                                 ", 3 records\n  back: station 2 on " + shared_.SlavePath() +
                                 ", 3 records\n  deli: station 1 on " + deli_.SlavePath() +
                                 ", 3 records\nWrite? [y/N] "))
        << result.err;
    EXPECT_TRUE(Contains(result.err, "not confirmed; nothing done")) << result.err;
    EXPECT_EQ(result.out, "");
    // Answering no must leave the lines silent: not even a read may have gone out before the
    // question.
    EXPECT_TRUE(shared_.Received().empty());
    EXPECT_TRUE(deli_.Received().empty());
}

TEST_F(VedlactlTillsTest,
       CellsTheRegisterWillHoldOtherwiseAreAskedAboutOnceAndEachTillsJsonNamesThem) {
    // "ё" has no letter of the register's: it is held as a space, "ж" as a capital.
    const std::string prices =
        ArticleFile("prices.txt", {{10, "milk"}, {11, ToCp1251("ёж")}, {20, "bread"}});
    Terminal terminal;
    terminal.Type("n\n");
    CliStart how = keep_;
    how.stdinFd = terminal.Slave();
    // The range 10-12 leaves out row 20, so "bread" is not among the cells asked about and the
    // count is 2, not 3. Two tills are written, yet the cells are listed once, since they depend
    // on the file and not on the till.
    const CliResult asked = RunCli({"--tills", TillsFile("tills.txt", {"front", "deli"}), "write",
                                    prices, "--records", "10-12"},
                                   how);
    EXPECT_EQ(asked.status, 2);
    EXPECT_TRUE(Contains(asked.err, ", 3 records\nThe register will hold 2 cells otherwise than " +
                                        prices +
                                        " has them:\n"
                                        "  record 10, name: \"milk\" -> \"MILK\"\n"
                                        "  record 11, name: \"ёж\" -> \" Ж\"\nWrite? [y/N] "))
        << asked.err;
    EXPECT_TRUE(shared_.Received().empty());

    // --yes takes the place of the question, so the altered cells are reported in the JSON
    // instead.
    const CliResult written = RunCli({"--tills", TillsFile("deli.txt", {"deli"}), "--pause", "0",
                                      "--json", "--yes", "write", prices, "--records", "10-12"},
                                     keep_);
    EXPECT_EQ(written.status, 0) << written.err;
    std::map<std::string, Json> tills = ByTill(written.out);
    // A reference into the map above, good as long as tills lives and the entry is not replaced.
    const std::vector<Json> &held = tills["deli"]["held_otherwise"].Items();
    ASSERT_EQ(held.size(), 2u) << written.out;
    EXPECT_EQ(held[0]["record"].Number(), 10);
    EXPECT_EQ(held[0]["field"].Text(), "name");
    EXPECT_EQ(held[0]["typed"].Text(), "milk");
    EXPECT_EQ(held[0]["held"].Text(), "MILK");
    EXPECT_EQ(held[1]["record"].Number(), 11);
    // The report gives the text in UTF-8 although the table file holds Windows-1251.
    EXPECT_EQ(held[1]["typed"].Text(), "ёж");
    EXPECT_EQ(held[1]["held"].Text(), " Ж");
    // The register's own record agrees with what the report said it would hold.
    EXPECT_EQ(deli_.Record(10), "0;MILK;0.00;0.000;4;1;1;0;0;100000;0;");
}

TEST_F(VedlactlTillsTest, TheExitStatusIsTheWorstOfTheTills) {
    const std::string path = dir_.Path("tills.txt");
    // Written by hand, because the TillsFile helper knows just the fixture's four tills and "gone"
    // has no simulator.
    WriteFile(path,
              "deli " + deli_.SlavePath() + " 38400 1\ngone /dev/vedla-no-such-port 38400 1\n");
    const CliResult result = RunCli({"--tills", path, "probe"}, keep_);
    // The deli ends with 0 and the missing port with 3; the run takes the 3.
    EXPECT_EQ(result.status, 3);
    // The till that works is still reported in full: a failure on another line does not hide its
    // result.
    EXPECT_TRUE(Contains(
        result.out, "deli: station 1 on " + deli_.SlavePath() + ": answers at 38400; exit 0\n"))
        << result.out;
    EXPECT_TRUE(Contains(result.out,
                         "gone: station 1 on /dev/vedla-no-such-port: cannot open "
                         "/dev/vedla-no-such-port: no such device; exit 3\n"))
        << result.out;
}

TEST_F(VedlactlTillsTest, CtrlCStopsEveryTillAndEachSaysSo) {
    // Ctrl-C once both lines are well into their reads. From record 50 on, each
    // register keeps silent for as many attempts as a record gets: the signal finds
    // record 50 under way on both lines, and only a read that did not stop would go
    // on to record 51, which is answered again.
    std::atomic<int> busy{0};
    // One flag for each line, so that a repeated attempt at record 50 does not act again. Flags
    // and counter are atomic because the callbacks of two lines can run at the same time.
    std::atomic<bool> silenced[2] = {false, false};
    // Declared before the callbacks that refer to it, and started only after they are attached.
    CliProcess process;
    auto silentAt50 = [&busy, &silenced, &process](Simulator &sim, std::size_t line) {
        return [&busy, &silenced, &process, &sim, line](const std::string &request) {
            // exchange sets the flag and returns its old value: false the first time, true for
            // each later attempt. The request is compared first, so other records leave the flag
            // alone.
            if (request != "R0;50;" || silenced[line].exchange(true)) {
                return;
            }
            sim.ScriptRequests(std::vector<SimReply>(static_cast<std::size_t>(kAttemptsPerRecord),
                                                     SimReply(SimAnswer::Silence)));
            // fetch_add returns the count before the addition. The first line to arrive gets 0 + 1
            // and does nothing; the second gets 1 + 1 = 2 and sends the signal, so it is sent once
            // and with both lines at record 50.
            if (busy.fetch_add(1) + 1 == 2) {
                process.Signal(SIGINT);
            }
        };
    };
    // The callbacks must be in place before the program starts, or a fast read could pass record
    // 50 unseen.
    sharedLog_.OnRequest(silentAt50(shared_, 0));
    deliLog_.OnRequest(silentAt50(deli_, 1));
    process.Start({"--tills", TillsFile("tills.txt", {"front", "back", "deli"}), "--pause", "0",
                   "read", "-o", dir_.Path("tables")},
                  keep_);
    const CliResult result = process.Wait();
    // 130 is 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
    EXPECT_EQ(result.status, 130) << result.err;
    for (const char *till : {"front", "deli"}) {
        const std::size_t line = result.out.find(std::string(till) + ": station 1 on ");
        ASSERT_NE(line, std::string::npos) << result.out;
        // Cuts out the till's own line without its line break, so that ends_with can look at the
        // last words.
        const std::string text = result.out.substr(line, result.out.find('\n', line) - line);
        EXPECT_TRUE(Contains(text, " records read, not read: ")) << text;
        EXPECT_TRUE(text.ends_with("; interrupted; exit 130")) << text;
    }
    // "back" shares its line with "front" and has to wait for it, so the signal comes before its
    // turn.
    EXPECT_TRUE(Contains(result.out, "back: station 2 on " + shared_.SlavePath() +
                                         ": interrupted before it began; exit 130\n"))
        << result.out;
    // An incomplete read writes no till's file; neither line heard a request past the
    // record under way when the signal came, nor all of its attempts.
    for (const char *till : {"front", "back", "deli"}) {
        EXPECT_EQ(ReadFile(dir_.Path("tables/") + till + ".txt"), "") << till;
    }
    for (const RequestLog *log : {&sharedLog_, &deliLog_}) {
        // "back" never began, so the shared log holds the read requests of "front" alone.
        const std::vector<std::string> heads = log->Heads('R');
        const auto first50 = std::find(heads.begin(), heads.end(), "R0;50;");
        ASSERT_NE(first50, heads.end());
        // From the first request for record 50 onwards nothing else may follow; a single "R0;51;"
        // would mean that the read went on after the signal.
        EXPECT_TRUE(std::all_of(first50, heads.end(),
                                [](const std::string &head) { return head == "R0;50;"; }));
        // Fewer requests than attempts allowed shows that the signal cut the retries short, rather
        // than the read giving up by itself.
        EXPECT_LT(heads.end() - first50, kAttemptsPerRecord);
    }
}

// `count` tills, each on a network port of its own.
std::string ManyTills(std::size_t count) {
    std::string text;
    for (std::size_t i = 1; i <= count; ++i) {
        // Ports count up from 4001, so no two tills share a register. Each till takes one line,
        // which ties its number to its line number.
        text += "t" + std::to_string(i) + " socket://127.0.0.1:" + std::to_string(4000 + i) +
                " 38400 1\n";
    }
    return text;
}

struct RefusedTills {
    // Used as the name of the test case, so it may hold letters, digits and underscores only and
    // must be unique.
    std::string name;
    std::string text;
    // The whole message, compared for equality, with the file name and the line where there is
    // one.
    std::string error;
};

class TillsFileRefusal : public ::testing::TestWithParam<RefusedTills> {};

TEST_P(TillsFileRefusal, NamesTheLineAndWhatIsWrong) {
    const TillsFile file = ParseTills(GetParam().text, "shop.txt");
    EXPECT_FALSE(file.ok);
    // One bad line refuses the whole file: tills read before it, such as the first line of
    // ARegisterGivenTwice, are not handed out either.
    EXPECT_TRUE(file.tills.empty());
    EXPECT_EQ(file.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TillsFileRefusal,
    ::testing::Values(
        RefusedTills{"ThreeFields", "# tills\na COM1 38400\n",
                     "shop.txt:2: a till is NAME PORT SPEED STATION; this line has 3 fields"},
        RefusedTills{"ASpeedTheLineLacks", "a COM1 38401 1\n",
                     "shop.txt:1: bad speed \"38401\": the line speeds are 1200, 2400, 4800, "
                     "9600, 19200, 38400"},
        RefusedTills{"AStationPastTheLast", "a COM1 38400 100\n",
                     "shop.txt:1: bad station \"100\": register numbers are 1..99"},
        RefusedTills{"ANetworkPortWithoutItsPort", "a socket://host 38400 1\n",
                     "shop.txt:1: no port socket://host: a network port is socket://HOST:PORT or "
                     "rfc2217://HOST:PORT"},
        RefusedTills{"ANameThatIsAPath", "../a COM1 38400 1\n",
                     "shop.txt:1: the till name \"../a\" is not a file name"},
        RefusedTills{"ANameGivenTwice", "a COM1 38400 1\na COM2 38400 1\n",
                     "shop.txt:2: the till name \"a\" is given twice"},
        RefusedTills{"ARegisterGivenTwice", "a COM1 38400 1\nb COM1 9600 1 # again\n",
                     "shop.txt:2: station 1 on COM1 is given twice"},
        RefusedTills{"ANameWithAControlCharacter", "a\x1b[2Jb COM1 38400 1\n",
                     "shop.txt:1: a till name holds a control character"},
        RefusedTills{"OneServerPortUnderTwoNames",
                     "a socket://localhost:4001 38400 1\nb rfc2217://127.0.0.1:4001 38400 1\n",
                     "shop.txt:2: station 1 on rfc2217://127.0.0.1:4001 is given twice"},
        RefusedTills{"OneTillPastTheMost", "# the shop\n" + ManyTills(cli::kMaxTills + 1),
                     "shop.txt:" + std::to_string(cli::kMaxTills + 2) +
                         ": a tills file holds at most " + std::to_string(cli::kMaxTills) +
                         " tills; this is one more"},
        RefusedTills{"NoTill", "# nothing yet\n\n", "shop.txt: no till in the file"}),
    [](const ::testing::TestParamInfo<RefusedTills> &tested) { return tested.param.name; });

TEST(TillsFile, TakesAsManyTillsAsAFileMayHold) {
    // The other side of the limit in OneTillPastTheMost: exactly kMaxTills are accepted, one more
    // is refused.
    const TillsFile file = ParseTills(ManyTills(cli::kMaxTills), "shop.txt");
    ASSERT_TRUE(file.ok) << file.error;
    EXPECT_EQ(file.tills.size(), cli::kMaxTills);
}

TEST(TillsFile, TakesCommentsBlankLinesAnyWhiteSpaceAndAByteOrderMark) {
    // The first three bytes are the UTF-8 byte order mark; left in place they would stick to the
    // "#" and make the comment look like a till. The last line has no line break and must count
    // all the same.
    const TillsFile file = ParseTills(
        "\xEF\xBB\xBF# shop 12\n\n  front\tCOM1 38400 1 # by the door\r\nback COM1 38400 2\n"
        "web rfc2217://10.0.0.5:2217 9600 7",
        "shop.txt");
    ASSERT_TRUE(file.ok) << file.error;
    ASSERT_EQ(file.tills.size(), 3u);
    EXPECT_EQ(file.tills[0].name, "front");
    // The port name is also taken apart: COM1 gives the number 1.
    EXPECT_EQ(file.tills[0].portChoice.number, 1);
    // "front" and "back" share COM1 and are accepted, because their station numbers differ.
    EXPECT_EQ(file.tills[1].station, 2);
    EXPECT_EQ(file.tills[2].port, "rfc2217://10.0.0.5:2217");
    EXPECT_EQ(file.tills[2].speed, 9600);
    EXPECT_EQ(file.tills[2].station, 7);
}

}  // namespace
}  // namespace vedla::test
