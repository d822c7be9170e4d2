#include "cli/Options.h"

#include <algorithm>
#include <charconv>

#include "link/Link.h"
#include "table/ArticleTable.h"

namespace vedla::cli {

std::string Quoted(std::string_view text) {
    // Appended rather than "\"" + ... : GCC 12 at -O3 reports a false overlap
    // (-Wrestrict) inside operator+ on a temporary.
    std::string quoted(1, '"');
    quoted.append(text);
    quoted.push_back('"');
    return quoted;
}

namespace {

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
};

struct KnownOption {
    Opt id;
    const char *longName;
    char shortName;  // 0: none
    bool takesValue;
    unsigned commands;  // the commands it goes with; 0: every command (a global option)
};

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
    {Opt::Output, "output", 'o', true, Bit(Command::Read)},
    {Opt::Base, "base", 0, true, Bit(Command::Read)},
    {Opt::Partial, "partial", 0, false, Bit(Command::Read)},
    {Opt::Records, "records", 0, true,
     Bit(Command::Read) | Bit(Command::Write) | Bit(Command::Verify)},
    {Opt::OnlyChanged, "only-changed", 0, true, Bit(Command::Write)},
    {Opt::Verify, "verify", 0, false, Bit(Command::Write)},
    {Opt::Backup, "backup", 0, true, Bit(Command::Write) | Bit(Command::Clear)},
    {Opt::Speeds, "speeds", 0, true, Bit(Command::Scan)},
    {Opt::Stations, "stations", 0, true, Bit(Command::Scan)},
};

struct KnownCommand {
    Command command;
    const char *name;
    std::size_t files;  // positional arguments after the command
    const char *filesUsage;
};

constexpr KnownCommand kCommands[] = {
    {Command::Probe, "probe", 0, ""},   {Command::Scan, "scan", 0, ""},
    {Command::Read, "read", 0, ""},     {Command::Write, "write", 1, " FILE"},
    {Command::Clear, "clear", 0, ""},   {Command::Verify, "verify", 1, " FILE"},
    {Command::Diff, "diff", 2, " A B"},
};

struct GivenOption {
    const KnownOption *known;
    std::string typed;  // as written: "--records", "-o"
    std::string value;
    bool fromHistory = false;  // --only-changed with no BASE after it
};

// A whole decimal number within [low, high], nothing else.
bool ParseNumber(std::string_view text, int64_t low, int64_t high, int64_t *value) {
    int64_t number = 0;
    const char *end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, number);
    if (text.empty() || text[0] == '-' || text[0] == '+' || error != std::errc() || next != end ||
        number < low || number > high) {
        return false;
    }
    *value = number;
    return true;
}

// The speeds of a --speeds list, in the order given, without repeats.
bool ParseSpeeds(std::string_view text, std::vector<int32_t> *speeds, std::string *error) {
    std::vector<int32_t> result;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        int64_t speed = 0;
        if (!ParseNumber(item, 1, 1000000, &speed) ||
            !IsAcceptedSpeed(static_cast<int32_t>(speed))) {
            *error =
                "bad speed " + Quoted(item) + " in --speeds: each must be one of " + SpeedList();
            return false;
        }
        if (std::find(result.begin(), result.end(), speed) == result.end()) {
            result.push_back(static_cast<int32_t>(speed));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    *speeds = std::move(result);
    return true;
}

// A station number of the link's range, kFirstStation..kLastStation.
bool ParseStation(std::string_view text, int64_t *station) {
    return ParseNumber(text, kFirstStation, kLastStation, station);
}

// The station range as the messages give it: "1..99".
std::string StationRange() {
    return std::to_string(kFirstStation) + ".." + std::to_string(kLastStation);
}

bool ParseStations(std::string_view text, int32_t *first, int32_t *last, std::string *error) {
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
    if (dash == std::string_view::npos) {
        b = a;
    }
    if (b < a) {
        *error = "reversed station range " + Quoted(text) + " in --stations";
        return false;
    }
    *first = static_cast<int32_t>(a);
    *last = static_cast<int32_t>(b);
    return true;
}

// Applies one option's value; false with the reason when the value is wrong.
bool Apply(const GivenOption &given, Options &options, std::string *error) {
    int64_t number = 0;
    const std::string &value = given.value;
    switch (given.known->id) {
        case Opt::Port:
            switch (ParsePortName(value, &options.portChoice)) {
                case PortNameCheck::Ok:
                    options.port = value;
                    return true;
                case PortNameCheck::Empty:
                    *error = "empty port name";
                    return false;
                case PortNameCheck::BadComNumber:
                    *error = "no port " + value + ": the ports are COM1..COM9 or a device path";
                    return false;
                case PortNameCheck::BadAddress:
                    *error = "no port " + value +
                             ": a network port is socket://HOST:PORT or rfc2217://HOST:PORT";
                    return false;
            }
            return false;
        case Opt::Speed:
            if (!ParseNumber(value, 1, 1000000, &number) ||
                !IsAcceptedSpeed(static_cast<int32_t>(number))) {
                *error = "bad speed " + Quoted(value) + ": the line speeds are " + SpeedList();
                return false;
            }
            options.speed = static_cast<int32_t>(number);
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
        case Opt::Trace:
            options.trace = value;
            break;
        case Opt::Quiet:
            options.quiet = true;
            break;
        case Opt::Yes:
            options.yes = true;
            break;
        case Opt::Help:
            options.help = true;
            break;
        case Opt::Version:
            options.version = true;
            break;
        case Opt::Output:
            options.output = value;
            break;
        case Opt::Base:
            options.base = value;
            break;
        case Opt::Partial:
            options.partial = true;
            break;
        case Opt::Records: {
            RecordListError why;
            options.records = ParseRecordList(value, &why);
            if (!options.records) {
                *error =
                    "bad record list " + Quoted(value) + " in --records: " + RecordListReason(why);
                return false;
            }
            return true;
        }
        case Opt::OnlyChanged:
            options.onlyChanged = value;
            options.onlyChangedFromHistory = given.fromHistory;
            if (given.fromHistory) {
                return true;
            }
            break;
        case Opt::Tills:
            options.tills = value;
            break;
        case Opt::Json:
            options.json = true;
            break;
        case Opt::Verify:
            options.verify = true;
            break;
        case Opt::Backup:
            options.backup = value;
            break;
        case Opt::Speeds:
            return ParseSpeeds(value, &options.speeds, error);
        case Opt::Stations:
            return ParseStations(value, &options.firstStation, &options.lastStation, error);
    }
    if (given.known->takesValue && value.empty()) {
        *error = "option " + given.typed + " needs a file name";
        return false;
    }
    return true;
}

// What --tills and --json do not go with; empty when the options agree.
std::string TillsConflict(const Options &options, const std::vector<Opt> &given) {
    auto has = [&given](Opt id) {
        return std::find(given.begin(), given.end(), id) != given.end();
    };
    const std::string command = CommandName(options.command);
    if (options.tills.empty()) {
        if (options.json) {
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
    if (options.command == Command::Scan || options.command == Command::Diff) {
        return "--tills does not go with " + command;
    }
    if (options.command == Command::Read && options.output.empty()) {
        return "read with --tills needs -o DIR, the folder for each till's NAME.txt";
    }
    return {};
}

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
        if (known.shortName != 0 && known.shortName == name) {
            return &known;
        }
    }
    return nullptr;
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

std::string SpeedList() {
    std::string text;
    for (int32_t speed : kAcceptedSpeeds) {
        text += (text.empty() ? "" : ", ") + std::to_string(speed);
    }
    return text;
}

ParsedCommandLine ParseCommandLine(const std::vector<std::string> &args) {
    ParsedCommandLine parsed;
    auto fail = [&parsed](std::string error) {
        parsed.ok = false;
        parsed.error = std::move(error);
        return parsed;
    };
    std::vector<GivenOption> given;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            const std::string name =
                arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const KnownOption *known = FindLong(name);
            if (known == nullptr) {
                return fail("unknown option --" + name);
            }
            GivenOption option{known, "--" + name, {}};
            if (known->takesValue) {
                if (equals != std::string::npos) {
                    option.value = arg.substr(equals + 1);
                } else if (known->id == Opt::OnlyChanged &&
                           (i + 1 == args.size() ||
                            (args[i + 1].size() > 1 && args[i + 1][0] == '-'))) {
                    // Last, or before another option: no BASE given.
                    option.fromHistory = true;
                } else if (i + 1 < args.size()) {
                    option.value = args[++i];
                } else {
                    return fail("option --" + name + " needs a value");
                }
            } else if (equals != std::string::npos) {
                return fail("option --" + name + " takes no value");
            }
            given.push_back(std::move(option));
            continue;
        }
        for (std::size_t j = 1; j < arg.size(); ++j) {
            const KnownOption *known = FindShort(arg[j]);
            if (known == nullptr) {
                return fail(std::string("unknown option -") + arg[j]);
            }
            GivenOption option{known, std::string("-") + arg[j], {}};
            if (known->takesValue) {
                if (j + 1 < arg.size()) {
                    option.value = arg.substr(j + 1);
                } else if (i + 1 < args.size()) {
                    option.value = args[++i];
                } else {
                    return fail(std::string("option -") + arg[j] + " needs a value");
                }
                given.push_back(std::move(option));
                break;
            }
            given.push_back(std::move(option));
        }
    }

    Options &options = parsed.options;
    for (const GivenOption &option : given) {
        options.help = options.help || option.known->id == Opt::Help;
        options.version = options.version || option.known->id == Opt::Version;
    }
    if (options.help || options.version) {
        parsed.ok = true;
        return parsed;
    }

    if (positional.empty()) {
        return fail("no command given");
    }
    const KnownCommand *command = nullptr;
    for (const KnownCommand &known : kCommands) {
        if (positional[0] == known.name) {
            command = &known;
        }
    }
    if (command == nullptr) {
        return fail("unknown command " + Quoted(positional[0]));
    }
    options.command = command->command;
    options.files.assign(positional.begin() + 1, positional.end());
    if (options.files.size() != command->files) {
        if (options.files.size() > command->files) {
            return fail("too many arguments for " + std::string(command->name) + ": " +
                        Quoted(options.files[command->files]));
        }
        return fail(std::string("usage: vedlactl ") + command->name + command->filesUsage + " ...");
    }
    for (const std::string &file : options.files) {
        if (file.empty()) {
            return fail(std::string("empty file name for ") + command->name);
        }
    }

    for (const GivenOption &option : given) {
        if (option.known->commands != 0 && (option.known->commands & Bit(options.command)) == 0) {
            return fail("option " + option.typed + " does not go with " + command->name);
        }
        std::string error;
        if (!Apply(option, options, &error)) {
            return fail(error);
        }
    }
    std::vector<Opt> globals;
    for (const GivenOption &option : given) {
        globals.push_back(option.known->id);
    }
    if (std::string error = TillsConflict(options, globals); !error.empty()) {
        return fail(error);
    }
    parsed.ok = true;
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

std::string HelpText() {
    return std::string(
               "Usage: vedlactl [OPTIONS] COMMAND [ARGS]\n"
               "Reads, writes and clears the article table of a Vedla cash register over a\n"
               "serial line, and compares article files (3000 lines of eleven fields, each\n"
               "followed by \";\", Windows-1251).\n"
               "\n"
               "Options:\n"
               "  -p, --port PORT      COM1..COM9 (mapped as in the window), a device path,\n"
               "                       or a serial server: socket://HOST:PORT (raw TCP) or\n"
               "                       rfc2217://HOST:PORT (Telnet, RFC 2217); default COM1\n"
               "  -s, --speed N        line speed, default 38400; one of\n"
               "                       ") +
           SpeedList() +
           "\n"
           "  -n, --station N      register number " +
           StationRange() +
           ", default 1\n"
           "      --trace FILE     append every byte on the line to FILE (the trace format\n"
           "                       of vedla-sim)\n"
           "  -q, --quiet          no progress display\n"
           "  -y, --yes            do not ask before a write or clear\n"
           "      --pause MS       pause between records, default 50\n"
           "      --tills FILE     run the command on every till of FILE, one a line as\n"
           "                       NAME PORT SPEED STATION (\"#\" starts a comment); tills on\n"
           "                       different ports work at the same time, those of one\n"
           "                       port in turn; one result line per till\n"
           "      --json           with --tills: one JSON object per till on stdout\n"
           "  -h, --help           show this help\n"
           "      --version        show the version\n"
           "\n"
           "Commands:\n"
           "  probe              presence check: \"station N answers on PORT at SPEED\"\n"
           "  scan [--speeds LIST] [--stations A-B]\n"
           "                     try each speed and station, list those that answer\n"
           "                     (default: every speed, stations 1-5)\n"
           "  read [-o FILE] [--records LIST] [--base FILE] [--partial]\n"
           "                     read into an article file (stdout when no FILE); rows\n"
           "                     outside LIST are empty, or taken from --base FILE; a\n"
           "                     read that misses a record writes no file and nothing to\n"
           "                     stdout, an existing FILE stays as it was; --partial\n"
           "                     writes the rows that came all the same (a missed record's\n"
           "                     row empty, or from --base FILE)\n"
           "  write FILE [--records LIST] [--only-changed [BASE]] [--verify] [--backup FILE]\n"
           "                     write the rows of FILE; --only-changed only those whose\n"
           "                     record differs from the same row of BASE; without BASE,\n"
           "                     from what the register is remembered to hold (its last\n"
           "                     table in the history, checked first by reading the\n"
           "                     records to write and a sample of the rest: a register\n"
           "                     that holds otherwise, or one without such a table, is\n"
           "                     written whole); --verify reads the written records back\n"
           "                     and compares; --backup reads the whole register into FILE\n"
           "                     first and stops if that fails\n"
           "  clear [--backup FILE]\n"
           "                     store the cleared table: 4 group records, 2996 blank ones\n"
           "  verify FILE [--records LIST]\n"
           "                     read back and compare with FILE under the read rules\n"
           "  diff A B           compare two article files as the register would hold them\n"
           "\n"
           "LIST is record numbers and ranges, such as 1-100,250,3000.\n"
           "With --tills, -o and --backup name a folder that takes NAME.txt of each till.\n"
           "An output file (-o, --backup) that cannot be written, or that is the same file\n"
           "as an input, is refused before anything is sent to the register.\n"
           "\n"
           "Exit status: 0 success; 1 differences found (verify, diff, write --verify);\n"
           "2 usage error, an input file that cannot be read, or an output (a file or\n"
           "stdout) that cannot be written; 3 the port cannot be opened or the register\n"
           "does not answer; 4 some records were not transferred; 130 interrupted by\n"
           "Ctrl-C (143 by SIGTERM, 129 by SIGHUP). With --tills, the worst of the tills'.\n";
}

}  // namespace vedla::cli
