// The help text of vedlactl.
#include "cli/Options.h"

namespace vedla::cli {

namespace {

// The help text, around the values it takes from elsewhere: the ports, the default
// port and speed, the line speeds, the station range and the pause between records.
constexpr char kHelpBeforePorts[] =
    "Usage: vedlactl [OPTIONS] COMMAND [ARGS]\n"
    "Reads, writes and clears the article table of a Vedla cash register over a\n"
    "serial line, and compares article files (3000 lines of eleven fields, each\n"
    "followed by \";\", Windows-1251).\n"
    "\n"
    "Options:\n"
    "  -p, --port PORT      ";
// Goes straight on after the port range, on the same output line, hence the leading space and no
// newline. It ends in "default " with a space, because the port appended next brings no separator
// of its own.
constexpr char kHelpBeforePort[] =
    " (mapped as in the window), a device path,\n"
    "                       or a serial server: socket://HOST:PORT (raw TCP) or\n"
    "                       rfc2217://HOST:PORT (Telnet, RFC 2217); default ";
// The leading newline ends the port's line. Values are appended bare, so the piece after a value
// has to supply whatever closes its line.
constexpr char kHelpBeforeSpeed[] =
    "\n"
    "  -s, --speed N        line speed, default ";
// Finishes the speed's line, then indents the next one by 23 spaces, the column where the
// descriptions of all options start. SpeedList() goes in as it comes, so only its first line gets
// this indent.
constexpr char kHelpBeforeSpeeds[] =
    "; one of\n"
    "                       ";
// Ends after "register number ", so the station range reads on as part of the sentence.
constexpr char kHelpBeforeStations[] =
    "\n"
    "  -n, --station N      register number ";
// The default station is plain text here, while the default port, speed and pause come from
// Options: a change of the station's default has to be made here by hand.
constexpr char kHelpBeforePause[] =
    ", default 1\n"
    "      --trace FILE     append every byte on the line to FILE (the trace format\n"
    "                       of vedla-sim)\n"
    "  -q, --quiet          no progress display\n"
    "  -y, --yes            do not ask before a write or clear\n"
    "      --pause MS       pause between records, default ";
// Nothing is filled in from here on, so the figures in this text have to be kept in step with the
// code by hand: stations 1-5 for scan, the 4 group and 2996 blank records of clear (together the
// 3000 lines named at the top), and the exit statuses. The three for signals are 128 plus the
// signal's number: SIGINT is 2 and gives 130, SIGTERM 15 gives 143, SIGHUP 1 gives 129.
constexpr char kHelpAfterPause[] =
    "\n"
    "      --tills FILE     run the command on every till of FILE, one a line as\n"
    "                       NAME PORT SPEED STATION (\"#\" starts a comment); tills on\n"
    "                       different ports work at the same time, those of one\n"
    "                       port in turn; one result line per till\n"
    "      --json           with --tills: one JSON object per till on stdout\n"
    "      --sheet NAME     read the spreadsheet's sheet NAME, not its first (with\n"
    "                       merge and write --merge: the price list's sheet)\n"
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
    "  write --merge PRICELIST [--add-new] [--verify] [--backup FILE]\n"
    "                     merge the price list by article code into what the\n"
    "                     register holds and write only the records it changes:\n"
    "                     into its remembered table, checked first as for\n"
    "                     --only-changed, or into its whole table read first when\n"
    "                     none is remembered or the check finds it stale\n"
    "  merge TABLE PRICELIST -o OUT [--add-new] [--json]\n"
    "                     merge the price list into the table file by article\n"
    "                     code, show each change, code not in the table and row\n"
    "                     refused, and write the merged table to OUT; --add-new\n"
    "                     puts codes the table lacks into free rows; --json shows\n"
    "                     the merge as one JSON object\n"
    "\n"
    "LIST is record numbers and ranges, such as 1-100,250,3000.\n"
    "A table file is an article file or a spreadsheet (.xlsx, .ods); a price list\n"
    "is a spreadsheet or CSV whose header row names its columns, the code among\n"
    "them. An output file whose name ends in .xlsx is written as a spreadsheet.\n"
    "With --tills, -o and --backup name a folder that takes NAME.txt of each till.\n"
    "An output file (-o, --backup) that cannot be written, or that is the same file\n"
    "as an input, is refused before anything is sent to the register.\n"
    "\n"
    "Exit status: 0 success; 1 differences found (verify, diff, write --verify);\n"
    "2 usage error, an input file that cannot be read, or an output (a file or\n"
    "stdout) that cannot be written; 3 the port cannot be opened or the register\n"
    "does not answer; 4 some records were not transferred; 130 interrupted by\n"
    "Ctrl-C (143 by SIGTERM, 129 by SIGHUP). With --tills, the worst of the tills'.\n";

}  // namespace

// Alternates the seven fixed pieces with six values. Each piece but the last is named after the
// value that follows it, and that order is the only link between them: two values swapped would
// still compile and print under the wrong option. A new value in the middle of the text needs its
// piece split in two at that place.
std::string HelpText() {
    // A fresh Options, not the one parsed from the command line, so the help names the same
    // defaults whatever options were given with it.
    const Options defaults;
    // The pieces are char arrays, which + cannot join to each other; starting from a std::string
    // lets each += append.
    std::string text(kHelpBeforePorts);
    text += ComPortRange();
    text += kHelpBeforePort;
    text += defaults.port;
    text += kHelpBeforeSpeed;
    // The conversion matters: += with a bare number would compile and append one character of that
    // code instead of its digits. The same holds for the pause below.
    text += std::to_string(defaults.speed);
    text += kHelpBeforeSpeeds;
    text += SpeedList();
    text += kHelpBeforeStations;
    text += StationRange();
    text += kHelpBeforePause;
    text += std::to_string(defaults.pauseMs);
    text += kHelpAfterPause;
    // The last piece ends in a newline, so the text is complete as it stands.
    return text;
}

}  // namespace vedla::cli
