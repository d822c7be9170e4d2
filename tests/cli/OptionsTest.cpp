// The command line of vedlactl: options, commands and the words it gives a refused
// record list. Nothing here touches the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/Options.h"
#include "tests/support/TestCases.h"

namespace vedla::cli {
namespace {

using test::CaseName;
using test::Range;

// `name` labels the generated test, so by GoogleTest's rules it must be unique within the suite
// and hold no blanks or punctuation. `text` goes to the parser as the value of `--records`.
struct ListErrorCase {
    const char *name;
    const char *text;
    const char *reason;  // the message's reason after "--records: "
};

class RecordListErrorTest : public ::testing::TestWithParam<ListErrorCase> {};

// The message is compared whole, so a change of wording in the prefix or in any reason fails here.
// The usage cases further down look for a part of the message instead.
TEST_P(RecordListErrorTest, IsRefusedWithItsReason) {
    const ParsedCommandLine parsed = ParseCommandLine({"read", "--records", GetParam().text});
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error,
              "bad record list " + Quoted(GetParam().text) + " in --records: " + GetParam().reason);
}

// Each list has one thing wrong. "100-1" lies within 1..3000, so its order alone is at fault. For
// "2999-3001" the message names record 3001, the first one past the end, not the range. For
// "1-10,abc" it quotes the bad item and leaves the good one out. Blanks are not trimmed: "1, 2" is
// refused for the item " 2", with its blank in the quotes.
INSTANTIATE_TEST_SUITE_P(
    Errors, RecordListErrorTest,
    ::testing::Values(
        ListErrorCase{"Empty", "", "the list is empty"},
        ListErrorCase{"EmptyItem", "1,,5", "an empty item"},
        ListErrorCase{"TrailingComma", "1,", "an empty item"},
        ListErrorCase{"ReversedRange", "100-1", "the range \"100-1\" is reversed"},
        ListErrorCase{"Zero", "0", "record 0 is outside 1..3000"},
        ListErrorCase{"PastTheLastRecord", "2999-3001", "record 3001 is outside 1..3000"},
        ListErrorCase{"Letters", "1-10,abc", "\"abc\" is not a record number or a range A-B"},
        ListErrorCase{"Negative", "-5", "\"-5\" is not a record number or a range A-B"},
        ListErrorCase{"OpenRange", "5-", "\"5-\" is not a record number or a range A-B"},
        ListErrorCase{"TwoDashes", "1-2-3", "\"1-2-3\" is not a record number or a range A-B"},
        ListErrorCase{"Space", "1, 2", "\" 2\" is not a record number or a range A-B"},
        ListErrorCase{"Fraction", "1.5", "\"1.5\" is not a record number or a range A-B"}),
    CaseName<ListErrorCase>);

// Asserts nothing itself: a refused command line comes back with `ok` false and the reason in
// `error`, so a test that expects success checks `ok` before it relies on `options`.
ParsedCommandLine Parse(std::vector<std::string> args) {
    return ParseCommandLine(args);
}

// A bare command shows what each option falls back to. The default port goes through the same
// reading as a given one: "COM1" also yields the port number 1.
TEST(CommandLineTest, DefaultsAreTheWindowsConnectionChoicesAndTheStepTimer) {
    const ParsedCommandLine parsed = Parse({"probe"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.options.command, Command::Probe);
    EXPECT_EQ(parsed.options.port, "COM1");
    EXPECT_EQ(parsed.options.portChoice.number, 1);
    EXPECT_EQ(parsed.options.speed, 38400);
    EXPECT_EQ(parsed.options.station, 1);
    EXPECT_EQ(parsed.options.pauseMs, 50);
    EXPECT_FALSE(parsed.options.yes);
    EXPECT_FALSE(parsed.options.quiet);
    // An absent list is an empty optional, which keeps "no --records given" apart from a list that
    // names records.
    EXPECT_FALSE(parsed.options.records.has_value());
}

// One line mixes the ways to give a value: as the next word (`-p X`), after an equals sign
// (`--speed=9600`) and joined to the short letter (`-n7`). `-qy` is two flags in one word.
// `--pause` and `--trace` stand after the command, though they are not tied to write.
TEST(CommandLineTest, TakesGlobalOptionsBeforeAndAfterTheCommandInEveryForm) {
    const ParsedCommandLine parsed =
        Parse({"-p", "/dev/ttyUSB0", "--speed=9600", "-n7", "-qy", "write", "new.txt",
               "--only-changed", "last.txt", "--verify", "--records=1-3", "--pause", "0",
               "--backup", "before.txt", "--trace", "line.log"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    const Options &o = parsed.options;
    EXPECT_EQ(o.command, Command::Write);
    EXPECT_EQ(o.port, "/dev/ttyUSB0");
    // Number 0 marks a port that is no COM port; the path then says what to open.
    EXPECT_EQ(o.portChoice.number, 0);
    EXPECT_EQ(o.portChoice.path, "/dev/ttyUSB0");
    EXPECT_EQ(o.speed, 9600);
    EXPECT_EQ(o.station, 7);
    EXPECT_TRUE(o.quiet);
    EXPECT_TRUE(o.yes);
    // "last.txt" must not turn up here: it follows `--only-changed` directly and is taken as that
    // option's base, which leaves "new.txt" as the one file.
    EXPECT_EQ(o.files, std::vector<std::string>{"new.txt"});
    EXPECT_EQ(o.onlyChanged, "last.txt");
    EXPECT_TRUE(o.verify);
    // An empty optional compares unequal to any list, so this also shows that a list was stored:
    // "1-3" becomes records 1, 2 and 3.
    EXPECT_EQ(o.records, Range(1, 3));
    // Zero is a value of its own and must not be mistaken for "not given", which would bring back
    // the default of 50.
    EXPECT_EQ(o.pauseMs, 0);
    EXPECT_EQ(o.backup, "before.txt");
    EXPECT_EQ(o.trace, "line.log");
}

TEST(CommandLineTest, ComPortsInAnyCaseAreTheWindowsPorts) {
    for (const char *name : {"COM9", "com3"}) {
        const ParsedCommandLine parsed = Parse({"--port", name, "probe"});
        ASSERT_TRUE(parsed.ok) << parsed.error;
        // The digit after "COM" gives the number expected: '9' - '0' is 9. One digit is enough, as
        // COM0 and COM10 are refused in the usage cases below.
        EXPECT_EQ(parsed.options.portChoice.number, name[3] - '0');
        EXPECT_TRUE(parsed.options.portChoice.path.empty());
    }
}

// The bracketed IPv6 host has colons of its own, so the port number has to be found after the
// bracket, not at the first colon. The URL is kept unchanged both as the port's name and as the
// path to open.
TEST(CommandLineTest, NetworkPortsAreTakenAsGiven) {
    for (const std::string port : {"socket://127.0.0.1:4001", "rfc2217://[::1]:2217"}) {
        const ParsedCommandLine parsed = ParseCommandLine({"-p", port, "probe"});
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.options.port, port);
        EXPECT_EQ(parsed.options.portChoice.number, 0);
        EXPECT_EQ(parsed.options.portChoice.path, port);
    }
}

TEST(CommandLineTest, ScanTakesItsSpeedsAndStations) {
    const ParsedCommandLine parsed =
        Parse({"scan", "--speeds", "9600,38400", "--stations", "3-12"});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // The parentheses around the vector keep the preprocessor from splitting the macro's arguments
    // at the comma inside the braces. The speeds stay in the order given.
    EXPECT_EQ(parsed.options.speeds, (std::vector<int32_t>{9600, 38400}));
    // The station range is kept as its two ends, unlike a record list, which is spelled out record
    // by record.
    EXPECT_EQ(parsed.options.firstStation, 3);
    EXPECT_EQ(parsed.options.lastStation, 12);
}

// Without these options a line that has no command is refused with "no command", so the parser has
// to let them through before it asks for one.
TEST(CommandLineTest, HelpAndVersionNeedNoCommand) {
    EXPECT_TRUE(Parse({"--help"}).options.help);
    EXPECT_TRUE(Parse({"-h"}).options.help);
    EXPECT_TRUE(Parse({"--version"}).options.version);
    EXPECT_TRUE(Parse({"--version"}).ok);
}

// `reason` is a part of the expected message, long enough to tell this refusal from another. It
// must not be empty, since an empty string is found in any message and the case would then check
// no wording.
struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    const char *reason;
};

// A fixture of its own, because a parameterized suite has a single parameter type and these cases
// carry a whole argument list instead of one record list.
class UsageErrorTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrorTest, IsRefusedWithItsReason) {
    const ParsedCommandLine parsed = ParseCommandLine(GetParam().args);
    EXPECT_FALSE(parsed.ok);
    EXPECT_NE(parsed.error.find(GetParam().reason), std::string::npos) << parsed.error;
}

// Each line breaks one rule. Options that exclude each other are refused in either order:
// `--tills` comes first in PortBesideTills and second in StationBesideTills. Messages use the long
// name even where the short one was typed, so `-p` is reported as `--port`. In NegativePause the
// word "-1" is taken as the value of `--pause` and refused as a bad pause, not as an unknown
// option. One bad speed refuses the whole list, though 9600 beside it is fine.
INSTANTIATE_TEST_SUITE_P(
    Errors, UsageErrorTest,
    ::testing::Values(
        UsageCase{"NoCommand", {"-y"}, "no command"},
        UsageCase{"UnknownCommand", {"erase"}, "unknown command \"erase\""},
        UsageCase{"UnknownLongOption", {"read", "--fast"}, "unknown option --fast"},
        UsageCase{"UnknownShortOption", {"-x", "read"}, "unknown option -x"},
        UsageCase{"MissingValue", {"read", "--records"}, "--records needs a value"},
        UsageCase{"ValueOnAFlag", {"--quiet=1", "read"}, "--quiet takes no value"},
        UsageCase{"OptionOfAnotherCommand", {"read", "--verify"}, "--verify does not go with read"},
        UsageCase{"ClearHasNoRecordList", {"clear", "--records", "1"}, "does not go with clear"},
        UsageCase{"WriteWithoutFile", {"write"}, "vedlactl write FILE"},
        UsageCase{"DiffWithOneFile", {"diff", "a.txt"}, "vedlactl diff A B"},
        UsageCase{"ExtraArgument", {"probe", "now"}, "too many arguments for probe"},
        UsageCase{"BadRecordList", {"read", "--records", "10-1"}, "reversed"},
        UsageCase{"SpeedThePortRefuses", {"-s", "57600", "probe"}, "bad speed \"57600\""},
        UsageCase{"StationZero", {"-n", "0", "probe"}, "bad station \"0\""},
        UsageCase{"StationPastTheLast", {"-n", "100", "probe"}, "bad station \"100\""},
        UsageCase{"ComZero", {"-p", "COM0", "probe"}, "no port COM0"},
        UsageCase{"ComTen", {"-p", "COM10", "probe"}, "no port COM10"},
        UsageCase{"NetworkPortWithoutPort",
                  {"-p", "socket://10.0.0.5", "probe"},
                  "no port socket://10.0.0.5: a network port is socket://HOST:PORT"},
        UsageCase{"NetworkPortNumberPastTheLast",
                  {"-p", "rfc2217://host:70000", "probe"},
                  "or rfc2217://HOST:PORT"},
        UsageCase{"NegativePause", {"--pause", "-1", "read"}, "bad pause"},
        UsageCase{"ScanSpeedThePortRefuses", {"scan", "--speeds", "9600,57600"}, "57600"},
        UsageCase{"ReversedStations", {"scan", "--stations", "5-2"}, "reversed station range"},
        UsageCase{"StationRangePastTheLast", {"scan", "--stations", "1-100"}, "bad station range"},
        UsageCase{"JsonForOneRegister", {"--json", "probe"}, "--json goes with --tills"},
        UsageCase{"PortBesideTills",
                  {"--tills", "shop.txt", "-p", "COM2", "probe"},
                  "--port does not go with --tills"},
        UsageCase{"StationBesideTills",
                  {"-n", "2", "--tills", "shop.txt", "probe"},
                  "--station does not go with --tills"},
        UsageCase{"TraceBesideTills",
                  {"--tills", "shop.txt", "--trace", "t.log", "probe"},
                  "--trace does not go with --tills"},
        UsageCase{"ScanOfTills", {"--tills", "shop.txt", "scan"}, "--tills does not go with scan"},
        UsageCase{"ReadOfTillsWithoutAFolder",
                  {"--tills", "shop.txt", "read"},
                  "read with --tills needs -o DIR"}),
    CaseName<UsageCase>);

// The base after `--only-changed` is optional. It counts as left out when the option ends the line
// or another option follows, as `--tills` and `--verify` do here; the choice does not depend on
// `--tills` being present.
TEST(CommandLineTest, OnlyChangedWithoutBaseTakesWhatTheRegisterIsRememberedToHold) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--tills", "shop.txt", "write", "new.txt", "--only-changed"},
          std::vector<std::string>{"write", "new.txt", "--only-changed", "--tills", "shop.txt"},
          std::vector<std::string>{"write", "new.txt", "--only-changed", "--verify"},
          std::vector<std::string>{"write", "new.txt", "--only-changed"}}) {
        const ParsedCommandLine parsed = Parse(args);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_TRUE(parsed.options.onlyChangedFromHistory);
        // The base name stays empty, so code that uses these options has to look at
        // `onlyChangedFromHistory` to tell this case from a line without `--only-changed`.
        EXPECT_EQ(parsed.options.onlyChanged, "");
        EXPECT_EQ(parsed.options.files, std::vector<std::string>{"new.txt"});
    }
    // A plain word right after the option is its base, not a second file for write, and it
    // switches the history off.
    const ParsedCommandLine withBase =
        Parse({"--tills", "shop.txt", "write", "new.txt", "--only-changed", "base.txt"});
    ASSERT_TRUE(withBase.ok) << withBase.error;
    EXPECT_FALSE(withBase.options.onlyChangedFromHistory);
    EXPECT_EQ(withBase.options.onlyChanged, "base.txt");
}

// The whole message where it lists what would have been accepted.
TEST(CommandLineTest, RefusedSpeedsAndStationsListWhatTheLinkAccepts) {
    // The accepted speeds and stations are spelled out here as literals, so a speed added to the
    // link means changing these messages and the help test below as well. "0-5" fails at its lower
    // end, since stations begin at 1.
    const struct {
        std::vector<std::string> args;
        const char *error;
    } cases[] = {
        {{"-s", "57600", "probe"},
         "bad speed \"57600\": the line speeds are 1200, 2400, 4800, 9600, 19200, 38400"},
        {{"scan", "--speeds", "300"},
         "bad speed \"300\" in --speeds: each must be one of 1200, 2400, 4800, 9600, 19200, "
         "38400"},
        {{"-n", "100", "probe"}, "bad station \"100\": register numbers are 1..99"},
        {{"scan", "--stations", "0-5"},
         "bad station range \"0-5\" in --stations: A-B with stations 1..99"},
    };
    for (const auto &c : cases) {
        const ParsedCommandLine parsed = Parse(c.args);
        EXPECT_FALSE(parsed.ok);
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(CommandLineTest, HelpNamesTheAcceptedSpeedsAndStations) {
    const std::string help = HelpText();
    // The line break and the indentation are part of the text looked for, so wrapping the speeds
    // differently in the help fails this check even if the same speeds are listed.
    EXPECT_NE(help.find("one of\n                       1200, 2400, 4800, 9600, 19200, 38400\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("  -n, --station N      register number 1..99, default 1\n"),
              std::string::npos)
        << help;
}

// A second set of cases for the same test; its own prefix keeps the generated names apart from
// those under `Errors`. Each merge line is complete but for one thing: MergeWithoutOutput has both
// files, MergeWithOneFile has its output. Unlike `--only-changed`, `--merge` cannot go without its
// value. An empty sheet name counts as a value given, and is refused for being empty.
INSTANTIATE_TEST_SUITE_P(
    PriceListErrors, UsageErrorTest,
    ::testing::Values(
        UsageCase{"MergeWithoutOutput", {"merge", "t.txt", "p.xlsx"}, "merge needs -o OUT"},
        UsageCase{"MergeWithOneFile",
                  {"merge", "t.txt", "-o", "m.txt"},
                  "vedlactl merge TABLE PRICELIST -o OUT"},
        UsageCase{"MergeOfTills",
                  {"--tills", "shop.txt", "merge", "t.txt", "p.xlsx", "-o", "m.txt"},
                  "--tills does not go with merge"},
        UsageCase{"WriteOfAFileAndAList",
                  {"write", "new.txt", "--merge", "p.xlsx"},
                  "write takes FILE or --merge PRICELIST, not both"},
        UsageCase{"MergeBesideOnlyChanged",
                  {"write", "--merge", "p.xlsx", "--only-changed"},
                  "--only-changed does not go with --merge"},
        UsageCase{"MergeBesideRecords",
                  {"write", "--merge", "p.xlsx", "--records", "1-5"},
                  "--records does not go with --merge"},
        UsageCase{
            "AddNewWithoutAList", {"write", "new.txt", "--add-new"}, "--add-new goes with --merge"},
        UsageCase{"MergeWithoutAList", {"write", "--merge"}, "--merge needs a value"},
        UsageCase{"EmptySheetName",
                  {"diff", "a.xlsx", "b.txt", "--sheet", ""},
                  "--sheet needs a sheet name"},
        UsageCase{"SheetOfProbe", {"probe", "--sheet", "Цены"}, "--sheet does not go with probe"},
        UsageCase{"JsonOfAWriteOfOneRegister",
                  {"--json", "write", "--merge", "p.xlsx"},
                  "--json goes with --tills"}),
    CaseName<UsageCase>);

// The same request is written twice, with the options before and after the command and with
// `--merge` in both its forms, and must parse alike.
TEST(CommandLineTest, WriteMergeTakesTheListInPlaceOfAFileInEveryOrder) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--tills", "/etc/vedlaprg/shop.tills", "--yes", "write",
                                   "--merge", "/var/lib/vedlaprg/shop/prices.xlsx", "--verify"},
          std::vector<std::string>{"write", "--verify",
                                   "--merge=/var/lib/vedlaprg/shop/prices.xlsx", "-y", "--tills",
                                   "/etc/vedlaprg/shop.tills"}}) {
        const ParsedCommandLine parsed = Parse(args);
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_EQ(parsed.options.command, Command::Write);
        EXPECT_EQ(parsed.options.merge, "/var/lib/vedlaprg/shop/prices.xlsx");
        // The price list must not be counted as a file too, because write refuses FILE and
        // `--merge` together.
        EXPECT_TRUE(parsed.options.files.empty());
        EXPECT_TRUE(parsed.options.verify);
        EXPECT_TRUE(parsed.options.yes);
        EXPECT_FALSE(parsed.options.addNew);
    }
    // The merge command takes `--json` without `--tills`, which probe and write refuse. Its output
    // name and its two input files are kept apart, and the files stay in order, table first and
    // price list second.
    const ParsedCommandLine merge = Parse(
        {"--json", "merge", "t.txt", "p.ods", "-o", "m.xlsx", "--add-new", "--sheet", "Цены"});
    ASSERT_TRUE(merge.ok) << merge.error;
    EXPECT_EQ(merge.options.command, Command::Merge);
    EXPECT_EQ(merge.options.files, (std::vector<std::string>{"t.txt", "p.ods"}));
    EXPECT_EQ(merge.options.output, "m.xlsx");
    EXPECT_TRUE(merge.options.addNew);
    EXPECT_TRUE(merge.options.json);
    // The Cyrillic name has to come through byte for byte.
    EXPECT_EQ(merge.options.sheet, "Цены");
}

}  // namespace
}  // namespace vedla::cli
