/*
 * Turns the program's arguments into an Options value, or into a one-line reason why they can't be
 * used. ParseCommandLine runs the passes in a fixed order: Tokenize splits the text, TakeCommand
 * settles the command and its files, ApplyOptions checks and stores the values, and the two
 * conflict functions compare the options with each other. The tables kOptions and kCommands drive
 * these passes. Most helpers return an empty string for success, while the value parsers return
 * false and fill `error`. The first problem found ends the parsing.
 */
#include "cli/Options.h"

#include <algorithm>
#include <charconv>

#include "link/Link.h"
#include "table/ArticleTable.h"

namespace vedla::cli {

// Adds the outer quotes and nothing else: a quote inside `text` stays unescaped. That suits
// messages; JSON output goes through JsonString.
std::string Quoted(std::string_view text) {
    // Appended rather than "\"" + ... : GCC 12 at -O3 reports a false overlap
    // (-Wrestrict) inside operator+ on a temporary.
    std::string quoted(1, '"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

namespace {

// One bit per command, so that a kOptions row can name several. Read is enumerator 3 and Merge is
// 8, so the mask of --output is 8 | 256 = 264. The enumerators have to stay below the bit width of
// unsigned.
constexpr unsigned Bit(Command command) {
    return 1u << static_cast<unsigned>(command);
}

enum class Opt {
    Port,
    Speed,
    Station,
    Trace,
    Quiet,
    Yes,
    Pause,
    Help,
    Version,
    Output,
    Base,
    Partial,
    Records,
    OnlyChanged,
    Verify,
    Backup,
    Speeds,
    Stations,
    Tills,
    Json,
    Merge,
    AddNew,
    Sheet,
};

// One row of kOptions. The parser learns from it how an option is spelled, whether it consumes a
// value and which commands accept it; what the value means is decided in Apply.
struct KnownOption {
    Opt id;
    const char *longName;
    char shortName;  // 0: none
    bool takesValue;
    unsigned commands;  // the commands it goes with; 0: every command (a global option)
    // The value may be left out: the option stands last, or before another option.
    bool valueOptional = false;
};

// A new option needs an Opt, a row here and a case in Apply. A row that ends before valueOptional
// gets false for it, so its value is required whenever takesValue is true.
constexpr KnownOption kOptions[] = {
    {Opt::Port, "port", 'p', true, 0},
    {Opt::Speed, "speed", 's', true, 0},
    {Opt::Station, "station", 'n', true, 0},
    {Opt::Trace, "trace", 0, true, 0},
    {Opt::Quiet, "quiet", 'q', false, 0},
    {Opt::Yes, "yes", 'y', false, 0},
    {Opt::Pause, "pause", 0, true, 0},
    {Opt::Help, "help", 'h', false, 0},
    {Opt::Version, "version", 0, false, 0},
    {Opt::Tills, "tills", 0, true, 0},
    {Opt::Json, "json", 0, false, 0},
    {Opt::Output, "output", 'o', true, Bit(Command::Read) | Bit(Command::Merge)},
    {Opt::Base, "base", 0, true, Bit(Command::Read)},
    {Opt::Partial, "partial", 0, false, Bit(Command::Read)},
    {Opt::Records, "records", 0, true,
     Bit(Command::Read) | Bit(Command::Write) | Bit(Command::Verify)},
    {Opt::OnlyChanged, "only-changed", 0, true, Bit(Command::Write), true},
    {Opt::Verify, "verify", 0, false, Bit(Command::Write)},
    {Opt::Backup, "backup", 0, true, Bit(Command::Write) | Bit(Command::Clear)},
    {Opt::Speeds, "speeds", 0, true, Bit(Command::Scan)},
    {Opt::Stations, "stations", 0, true, Bit(Command::Scan)},
    {Opt::Merge, "merge", 0, true, Bit(Command::Write)},
    {Opt::AddNew, "add-new", 0, false, Bit(Command::Write) | Bit(Command::Merge)},
    {Opt::Sheet, "sheet", 0, true,
     Bit(Command::Read) | Bit(Command::Write) | Bit(Command::Verify) | Bit(Command::Diff) |
         Bit(Command::Merge)},
};

struct KnownCommand {
    Command command;
    const char *name;
    std::size_t files;  // positional arguments after the command
    // Starts with a space because TakeCommand joins it straight to the name, as in "usage:
    // vedlactl diff A B ...".
    const char *filesUsage;
};

// Command::None has no row, so it can't be typed and CommandName gives "" for it.
constexpr KnownCommand kCommands[] = {
    {Command::Probe, "probe", 0, ""},   {Command::Scan, "scan", 0, ""},
    {Command::Read, "read", 0, ""},     {Command::Write, "write", 1, " FILE"},
    {Command::Clear, "clear", 0, ""},   {Command::Verify, "verify", 1, " FILE"},
    {Command::Diff, "diff", 2, " A B"}, {Command::Merge, "merge", 2, " TABLE PRICELIST -o OUT"},
};

struct GivenOption {
    // Points into the static kOptions table, so it stays valid however the GivenOption is moved or
    // copied.
    const KnownOption *known;
    std::string typed;  // as written: "--records", "-o"
    std::string value;
    bool valueOmitted = false;  // an optional value left out (--only-changed without BASE)
};

// A whole decimal number within [low, high], nothing else.
bool ParseNumber(std::string_view text, int64_t low, int64_t high, int64_t *value) {
    int64_t number = 0;
    const char *end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, number);
    // The sign test is needed because from_chars would read "-0" as 0. Comparing `next` with `end`
    // refuses trailing text: "12x" stops at the x. A number too large for int64_t comes back as an
    // error, and the empty test stands first so that text[0] is there to read.
    if (text.empty() || text[0] == '-' || text[0] == '+' || error != std::errc() || next != end ||
        number < low || number > high) {
        return false;
    }
    *value = number;
    return true;
}

// A line speed the link accepts.
bool ParseSpeed(std::string_view text, int32_t *speed) {
    int64_t number = 0;
    // The upper bound keeps the cast to int32_t lossless; IsAcceptedSpeed then decides which
    // values in that range are line speeds.
    if (!ParseNumber(text, 1, 1000000, &number) || !IsAcceptedSpeed(static_cast<int32_t>(number))) {
        return false;
    }
    *speed = static_cast<int32_t>(number);
    return true;
}

// The speeds of a --speeds list, in the order given, without repeats.
bool ParseSpeeds(std::string_view text, std::vector<int32_t> *speeds, std::string *error) {
    // Collected apart from the target, so a bad item leaves the caller's list as it was.
    std::vector<int32_t> result;
    for (const std::string_view item : CommaItems(text)) {
        int32_t speed = 0;
        if (!ParseSpeed(item, &speed)) {
            *error =
                "bad speed " + Quoted(item) + " in --speeds: each must be one of " + SpeedList();
            return false;
        }
        // Only the first occurrence is kept: "2400,1200,2400" gives 2400, 1200.
        if (std::find(result.begin(), result.end(), speed) == result.end()) {
            result.push_back(speed);
        }
    }
    *speeds = std::move(result);
    return true;
}

// A station number of the link's range, kFirstStation..kLastStation.
bool ParseStation(std::string_view text, int64_t *station) {
    return ParseNumber(text, kFirstStation, kLastStation, station);
}

bool ParseStations(std::string_view text, int32_t *first, int32_t *last, std::string *error) {
    // Splits at the first dash, and ParseStation has to accept both sides. "2-4" gives 2 and 4;
    // "-4" fails on its empty left side, and "1-2-3" fails because "2-3" is not a number.
    const std::size_t dash = text.find('-');
    int64_t a = 0;
    int64_t b = 0;
    const bool parsed =
        dash == std::string_view::npos
            ? ParseStation(text, &a)
            : ParseStation(text.substr(0, dash), &a) && ParseStation(text.substr(dash + 1), &b);
    if (!parsed) {
        *error = "bad station range " + Quoted(text) + " in --stations: A-B with stations " +
                 StationRange();
        return false;
    }
    // A single station is a range of one: "7" becomes 7..7.
    if (dash == std::string_view::npos) {
        b = a;
    }
    // Equal ends pass, so "3-3" is accepted while "4-2" is refused.
    if (b < a) {
        *error = "reversed station range " + Quoted(text) + " in --stations";
        return false;
    }
    *first = static_cast<int32_t>(a);
    *last = static_cast<int32_t>(b);
    return true;
}

// ParsePortName is handed options.portChoice to fill, while options.port takes the typed text on
// Ok alone. After a success the two describe the same port.
bool ApplyPort(const std::string &value, Options &options, std::string *error) {
    switch (ParsePortName(value, &options.portChoice)) {
        case PortNameCheck::Ok:
            options.port = value;
            return true;
        case PortNameCheck::Empty:
            *error = "empty port name";
            return false;
        case PortNameCheck::BadComNumber:
            *error = "no port " + value + ": the ports are " + ComPortRange() + " or a device path";
            return false;
        case PortNameCheck::BadAddress:
            *error = "no port " + value +
                     ": a network port is socket://HOST:PORT or rfc2217://HOST:PORT";
            return false;
    }
    return false;
}

// -s, -n and --pause: a number, checked.
bool ApplyNumbers(const GivenOption &given, Options &options, std::string *error) {
    const std::string &value = given.value;
    // Shared by station and pause. The range check in each case runs before the cast, so the value
    // fits int32_t.
    int64_t number = 0;
    switch (given.known->id) {
        case Opt::Speed:
            if (!ParseSpeed(value, &options.speed)) {
                *error = "bad speed " + Quoted(value) + ": the line speeds are " + SpeedList();
                return false;
            }
            return true;
        case Opt::Station:
            if (!ParseStation(value, &number)) {
                *error =
                    "bad station " + Quoted(value) + ": register numbers are " + StationRange();
                return false;
            }
            options.station = static_cast<int32_t>(number);
            return true;
        case Opt::Pause:
            if (!ParseNumber(value, 0, 60000, &number)) {
                *error = "bad pause " + Quoted(value) + ": milliseconds 0..60000";
                return false;
            }
            options.pauseMs = static_cast<int32_t>(number);
            return true;
        default:
            return false;
    }
}

bool ApplyRecords(const std::string &value, Options &options, std::string *error) {
    RecordListError why;
    options.records = ParseRecordList(value, &why);
    // A refused list leaves options.records unset, which elsewhere means all records. The false
    // returned here is what stops the command line from being accepted with that wider meaning.
    if (!options.records) {
        *error = "bad record list " + Quoted(value) + " in --records: " + RecordListReason(why);
        return false;
    }
    return true;
}

// An option that names a file: an empty name is refused.
bool TakeFile(const GivenOption &given, std::string &file, std::string *error) {
    file = given.value;
    // An empty value can be typed, as in "--output=". It must be refused here because an empty
    // string in Options stands for an option that was not given, and TillsConflict and
    // MergeConflict rely on that.
    if (file.empty()) {
        *error = "option " + given.typed + " needs a file name";
        return false;
    }
    return true;
}

// Returns true so that Apply can set a flag and report success in one statement.
bool Set(bool &flag) {
    flag = true;
    return true;
}

// Applies one option's value; false with the reason when the value is wrong.
bool Apply(const GivenOption &given, Options &options, std::string *error) {
    // Each Opt has its case and there is no default; an Opt added without one would end at the
    // false below with no reason given. A repeated option overwrites the earlier value, so the
    // last one typed counts.
    switch (given.known->id) {
        case Opt::Port:
            return ApplyPort(given.value, options, error);
        case Opt::Speed:
        case Opt::Station:
        case Opt::Pause:
            return ApplyNumbers(given, options, error);
        case Opt::Records:
            return ApplyRecords(given.value, options, error);
        case Opt::Speeds:
            return ParseSpeeds(given.value, &options.speeds, error);
        case Opt::Stations:
            return ParseStations(given.value, &options.firstStation, &options.lastStation, error);
        case Opt::OnlyChanged:
            // Without BASE, the base is what the register is remembered to hold.
            options.onlyChangedFromHistory = given.valueOmitted;
            // Clears a BASE that an earlier --only-changed may have stored. The name and the
            // history flag thus never hold at once, whichever form was typed last.
            if (given.valueOmitted) {
                options.onlyChanged.clear();
                return true;
            }
            return TakeFile(given, options.onlyChanged, error);
        case Opt::Trace:
            return TakeFile(given, options.trace, error);
        case Opt::Output:
            return TakeFile(given, options.output, error);
        case Opt::Base:
            return TakeFile(given, options.base, error);
        case Opt::Backup:
            return TakeFile(given, options.backup, error);
        case Opt::Tills:
            return TakeFile(given, options.tills, error);
        case Opt::Merge:
            return TakeFile(given, options.merge, error);
        case Opt::Sheet:
            options.sheet = given.value;
            if (options.sheet.empty()) {
                *error = "option --sheet needs a sheet name";
                return false;
            }
            return true;
        case Opt::AddNew:
            return Set(options.addNew);
        case Opt::Quiet:
            return Set(options.quiet);
        case Opt::Yes:
            return Set(options.yes);
        case Opt::Help:
            return Set(options.help);
        case Opt::Version:
            return Set(options.version);
        case Opt::Partial:
            return Set(options.partial);
        case Opt::Json:
            return Set(options.json);
        case Opt::Verify:
            return Set(options.verify);
    }
    return false;
}

// What --tills and --json do not go with; empty when the options agree.
std::string TillsConflict(const Options &options, const std::vector<Opt> &given) {
    // Looks at what was typed rather than at Options, because port, speed and station have
    // defaults: station 1 alone doesn't show whether -n 1 was given.
    auto has = [&given](Opt id) {
        return std::find(given.begin(), given.end(), id) != given.end();
    };
    const std::string command = CommandName(options.command);
    if (options.tills.empty()) {
        // Without --tills, --json is left to merge, which prints a single object for its one
        // table.
        if (options.json && options.command != Command::Merge) {
            return "option --json goes with --tills";
        }
        return {};
    }
    for (const auto &[id, name] : {std::pair{Opt::Port, "--port"}, std::pair{Opt::Speed, "--speed"},
                                   std::pair{Opt::Station, "--station"}}) {
        if (has(id)) {
            return std::string("option ") + name +
                   " does not go with --tills: the tills file gives each till's port, speed "
                   "and station";
        }
    }
    if (has(Opt::Trace)) {
        return "option --trace does not go with --tills";
    }
    if (options.command == Command::Scan || options.command == Command::Diff ||
        options.command == Command::Merge) {
        return "--tills does not go with " + command;
    }
    // With --tills, -o names a folder that receives one file per till, so read can't go without it
    // there. Reading a single register passes this check without -o.
    if (options.command == Command::Read && options.output.empty()) {
        return "read with --tills needs -o DIR, the folder for each till's NAME.txt";
    }
    return {};
}

// What the options of a merge do not go with; empty when they agree.
std::string MergeConflict(const Options &options, const std::vector<Opt> &given) {
    auto has = [&given](Opt id) {
        return std::find(given.begin(), given.end(), id) != given.end();
    };
    // An empty output means -o was not typed, since TakeFile has already refused empty names.
    if (options.command == Command::Merge && options.output.empty()) {
        return "merge needs -o OUT, the file the merged table goes to";
    }
    if (options.command != Command::Write) {
        return {};
    }
    // The kOptions mask lets --add-new through for write in general; that it also needs --merge
    // can be checked only here, where the other options are known. The merge command has already
    // returned above.
    if (options.merge.empty()) {
        return has(Opt::AddNew) ? "option --add-new goes with --merge" : std::string();
    }
    if (has(Opt::OnlyChanged)) {
        return "option --only-changed does not go with --merge: a merge writes only the "
               "records it changes";
    }
    if (has(Opt::Records)) {
        return "option --records does not go with --merge";
    }
    return {};
}

// Names match in full: a shortened "--rec" is unknown and is not taken for --records.
const KnownOption *FindLong(std::string_view name) {
    for (const KnownOption &known : kOptions) {
        if (name == known.longName) {
            return &known;
        }
    }
    return nullptr;
}

const KnownOption *FindShort(char name) {
    for (const KnownOption &known : kOptions) {
        // Options without a short name hold 0 there, and the first test keeps them from matching a
        // zero character.
        if (known.shortName != 0 && known.shortName == name) {
            return &known;
        }
    }
    return nullptr;
}

// The arguments as typed: the options with their values, and the rest (the command
// and its files).
struct Tokens {
    std::vector<GivenOption> options;
    std::vector<std::string> positional;
};

// "-x" or "--x", as opposed to a value or a file ("-" alone is a file: stdin).
bool LooksLikeOption(const std::string &arg) {
    return arg.size() > 1 && arg[0] == '-';
}

// The long option at args[i], "--name" or "--name=VALUE"; `i` moves past a value
// taken from the next argument. Empty, or what is wrong.
std::string TakeLong(const std::vector<std::string> &args, std::size_t &i, Tokens &tokens) {
    const std::string &arg = args[i];
    const std::size_t equals = arg.find('=');
    // For "--speed=2400" the equals sign is at index 7, so substr(2, 5) gives "speed". The value
    // starts after the first equals sign, and later ones belong to it: "--tills=a=b" has the value
    // "a=b".
    const std::string name =
        arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
    const KnownOption *known = FindLong(name);
    if (known == nullptr) {
        return "unknown option --" + name;
    }
    GivenOption option{known, "--" + name, {}};
    if (!known->takesValue) {
        if (equals != std::string::npos) {
            return "option --" + name + " takes no value";
        }
    } else if (equals != std::string::npos) {
        // "--only-changed=" arrives here with an empty value but without valueOmitted, so Apply
        // refuses it as a missing file name instead of falling back to history.
        option.value = arg.substr(equals + 1);
    } else if (known->valueOptional && (i + 1 == args.size() || LooksLikeOption(args[i + 1]))) {
        // Only an option or the end of the arguments counts as leaving the value out. In "write
        // --only-changed new.txt" the file is taken as BASE and TakeCommand then finds no FILE;
        // "write new.txt --only-changed" leaves BASE out.
        option.valueOmitted = true;
    } else if (i + 1 < args.size()) {
        // Moving `i` keeps Tokenize from reading the value again as a file. A required value is
        // taken even when it starts with a dash.
        option.value = args[++i];
    } else {
        return "option --" + name + " needs a value";
    }
    tokens.options.push_back(std::move(option));
    return {};
}

// The short options at args[i], such as "-qy" or "-oFILE"; the first that takes a
// value takes the rest of the argument, or the next one. Empty, or what is wrong.
std::string TakeShort(const std::vector<std::string> &args, std::size_t &i, Tokens &tokens) {
    const std::string &arg = args[i];
    // Starts after the dash and goes on while the letters are flags. "-qoout.txt" records -q, then
    // -o with the value "out.txt". An equals sign has no special role here: "-o=x" gives "=x".
    for (std::size_t j = 1; j < arg.size(); ++j) {
        const KnownOption *known = FindShort(arg[j]);
        if (known == nullptr) {
            return std::string("unknown option -") + arg[j];
        }
        GivenOption option{known, std::string("-") + arg[j], {}};
        if (!known->takesValue) {
            tokens.options.push_back(std::move(option));
            continue;
        }
        if (j + 1 < arg.size()) {
            option.value = arg.substr(j + 1);
        } else if (i + 1 < args.size()) {
            // `arg` was bound before the increment and still refers to the group of letters; the
            // break below then ends that group.
            option.value = args[++i];
        } else {
            return std::string("option -") + arg[j] + " needs a value";
        }
        tokens.options.push_back(std::move(option));
        break;
    }
    return {};
}

// Splits the arguments into options and the rest; after "--" everything is the
// rest. Empty, or what is wrong.
std::string Tokenize(const std::vector<std::string> &args, Tokens &tokens) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        // After "--" even "-q" is a file name. The marker itself is dropped, a second one is kept
        // as a positional argument, and a "--" already consumed as an option's value never reaches
        // this test.
        if (optionsEnded || !LooksLikeOption(arg)) {
            tokens.positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (std::string error =
                       arg[1] == '-' ? TakeLong(args, i, tokens) : TakeShort(args, i, tokens);
                   !error.empty()) {
            return error;
        }
    }
    return {};
}

// --help and --version are answered whatever else the command line holds.
bool AsksForHelp(const std::vector<GivenOption> &given, Options &options) {
    for (const GivenOption &option : given) {
        options.help = options.help || option.known->id == Opt::Help;
        options.version = options.version || option.known->id == Opt::Version;
    }
    return options.help || options.version;
}

// The command and its files, from the arguments that are not options. Empty, or
// what is wrong.
std::string TakeCommand(const std::vector<std::string> &positional, bool merging,
                        Options &options) {
    if (positional.empty()) {
        return "no command given";
    }
    const KnownCommand *command = nullptr;
    for (const KnownCommand &known : kCommands) {
        if (positional[0] == known.name) {
            command = &known;
        }
    }
    if (command == nullptr) {
        return "unknown command " + Quoted(positional[0]);
    }
    options.command = command->command;
    options.files.assign(positional.begin() + 1, positional.end());
    // `merging` is worked out from the tokens because options.merge is still empty at this point:
    // ApplyOptions runs later and needs the command set here.
    if (command->command == Command::Write && merging) {
        // write --merge PRICELIST: the table is the register's own.
        if (!options.files.empty()) {
            return "write takes FILE or --merge PRICELIST, not both: " + Quoted(options.files[0]);
        }
        return {};
    }
    if (options.files.size() > command->files) {
        // The index equals the number of files expected, so it names the first surplus one: for
        // "diff a b c" that is files[2], "c".
        return "too many arguments for " + std::string(command->name) + ": " +
               Quoted(options.files[command->files]);
    }
    if (options.files.size() < command->files) {
        return std::string("usage: vedlactl ") + command->name + command->filesUsage + " ...";
    }
    for (const std::string &file : options.files) {
        // An empty argument doesn't look like an option, so Tokenize passes it on as positional
        // and it has to be caught here.
        if (file.empty()) {
            return std::string("empty file name for ") + command->name;
        }
    }
    return {};
}

// The options applied to the command's; each must go with it, and --tills and --json
// with the rest. Empty, or what is wrong.
std::string ApplyOptions(const std::vector<GivenOption> &given, Options &options) {
    std::vector<Opt> ids;
    for (const GivenOption &option : given) {
        // A mask of 0 marks a global option. For "write -o x", Bit(Write) is 16 and 264 & 16 is 0,
        // so -o is refused.
        if (option.known->commands != 0 && (option.known->commands & Bit(options.command)) == 0) {
            return "option " + option.typed + " does not go with " + CommandName(options.command);
        }
        if (std::string error; !Apply(option, options, &error)) {
            return error;
        }
        ids.push_back(option.known->id);
    }
    // Runs after the loop because the options may come in any order, and a conflict shows only
    // once each has been applied.
    if (std::string conflict = TillsConflict(options, ids); !conflict.empty()) {
        return conflict;
    }
    return MergeConflict(options, ids);
}

}  // namespace

const char *CommandName(Command command) {
    for (const KnownCommand &known : kCommands) {
        if (known.command == command) {
            return known.name;
        }
    }
    return "";
}

std::string StationRange() {
    return std::to_string(kFirstStation) + ".." + std::to_string(kLastStation);
}

std::string SpeedList() {
    std::string text;
    for (int32_t speed : kAcceptedSpeeds) {
        text += (text.empty() ? "" : ", ") + std::to_string(speed);
    }
    return text;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string> &args) {
    ParsedCommandLine parsed;
    Tokens tokens;
    std::string error = Tokenize(args, tokens);
    // A tokenizing error comes before help, so an unknown option is reported even next to --help.
    // When help or version is asked for, the command and the other options are not looked at: the
    // result is ok with Command::None.
    if (error.empty() && !AsksForHelp(tokens.options, parsed.options)) {
        const bool merging =
            std::any_of(tokens.options.begin(), tokens.options.end(),
                        [](const GivenOption &option) { return option.known->id == Opt::Merge; });
        error = TakeCommand(tokens.positional, merging, parsed.options);
        if (error.empty()) {
            error = ApplyOptions(tokens.options, parsed.options);
        }
    }
    // Has to be read before the move on the next line, which leaves `error` with unspecified
    // content.
    parsed.ok = error.empty();
    parsed.error = std::move(error);
    return parsed;
}

std::string RecordListReason(const RecordListError &error) {
    switch (error.fault) {
        case RecordListError::Fault::EmptyList:
            return "the list is empty";
        case RecordListError::Fault::EmptyItem:
            return "an empty item";
        case RecordListError::Fault::NotANumber:
            return Quoted(error.item) + " is not a record number or a range A-B";
        case RecordListError::Fault::OutsideTable:
            return "record " + error.number + " is outside 1.." + std::to_string(kRecordCount);
        case RecordListError::Fault::ReversedRange:
            return "the range " + Quoted(error.item) + " is reversed";
    }
    return {};
}

}  // namespace vedla::cli
