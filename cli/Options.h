// The command line of vedlactl: options, commands and their arguments, record lists.
// Parsing never touches the line or a file; it only checks the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "operations/Operation.h"
#include "operations/PortChoice.h"
#include "table/RecordList.h"

namespace vedla::cli {

enum class Command { None, Probe, Scan, Read, Write, Clear, Verify, Diff, Merge };

// The command's name as it is typed.
const char *CommandName(Command command);

// The line speeds a port can be opened at (the link's kAcceptedSpeeds), slowest
// first, as a text: "1200, 2400, ...".
std::string SpeedList();

// The station numbers of the link (kFirstStation..kLastStation) as the messages give
// them: "1..99".
std::string StationRange();

// The line speed without -s is kDefaultSpeed (operations/PortChoice.h).

struct Options {
    // Global options.
    std::string port = "COM1";  // as typed; portChoice is what it names
    PortChoice portChoice{1, {}};
    int32_t speed = kDefaultSpeed;
    int32_t station = 1;
    std::string trace;  // --trace FILE
    bool quiet = false;
    bool yes = false;
    int32_t pauseMs = static_cast<int32_t>(kRecordPause.count());
    bool help = false;
    bool version = false;
    std::string tills;  // --tills FILE: the command runs on every till of FILE
    bool json = false;  // --json: one JSON object per till on stdout

    Command command = Command::None;
    std::vector<std::string> files;  // write FILE, verify FILE, diff A B, merge TABLE LIST

    // Options of the commands.
    std::string output;       // read -o FILE, merge -o OUT
    std::string base;         // read --base FILE
    bool partial = false;     // read --partial: save what came of an incomplete read
    std::string onlyChanged;  // write --only-changed BASE
    // write --only-changed without BASE: the base is what the register is remembered
    // to hold (operations/RegisterMemory.h).
    bool onlyChangedFromHistory = false;
    std::string backup;   // write, clear --backup FILE
    bool verify = false;  // write --verify
    // --records: ascending, without repeats; unset means all 1..3000.
    std::optional<std::vector<int32_t>> records;
    std::vector<int32_t> speeds;  // scan --speeds; empty means all accepted speeds
    int32_t firstStation = 1;     // scan --stations A-B
    int32_t lastStation = 5;

    // Price lists.
    std::string merge;    // write --merge PRICELIST: the list merged into the register's table
    bool addNew = false;  // merge, write --merge: codes the table lacks go into free rows
    // --sheet NAME: the sheet of a spreadsheet read (UTF-8); empty: the first. With
    // merge and write --merge it names the price list's sheet; elsewhere every
    // spreadsheet the command reads.
    std::string sheet;
};

struct ParsedCommandLine {
    bool ok = false;
    Options options;
    std::string error;  // when not ok: what is wrong, in one line
};

// Parses the arguments after the program name. Global options may stand before or
// after the command; a command's options only go with that command.
ParsedCommandLine ParseCommandLine(const std::vector<std::string> &args);

// Why a --records list was refused, as vedlactl words it.
std::string RecordListReason(const RecordListError &error);

// The help text.
std::string HelpText();

// `text` between double quotes, as messages show a value.
std::string Quoted(std::string_view text);

}  // namespace vedla::cli
