/*
 * Turns the text of a tills file into a list of registers, or into one error text. LoadTills reads
 * the file up to a size limit and passes it to ParseTills, which cuts it into lines, drops the
 * comments and gives the fields of each line to ParseTill. The names and registers already seen
 * are carried from line to line, so a repeat is found across the whole file. The first fault ends
 * the parse and empties the list: a caller gets all the tills or none.
 */
#include "cli/TillsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include "cli/Options.h"
#include "operations/RegisterMemory.h"

namespace vedla::cli {

namespace {

// Tills files are short; anything much larger is not one.
constexpr std::size_t kMaxTillsFileBytes = 1 << 20;

// Runs of white space count as one separator, so no field is empty. The carriage return is among
// them, which lets files with CRLF line ends read the same. The fields are views into `line`,
// whose text must outlive them.
std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        start = line.find_first_not_of(" \t\r\v\f", start);
        if (start == std::string_view::npos) {
            return fields;
        }
        const std::size_t end = line.find_first_of(" \t\r\v\f", start);
        // When the last field reaches the end of the line, `end` is npos and the length far too
        // large; substr then stops at the end by itself.
        fields.push_back(line.substr(start, end - start));
        if (end == std::string_view::npos) {
            return fields;
        }
        start = end;
    }
}

// The till of one line's fields, NAME PORT SPEED STATION, into `till`; empty, or
// what is wrong with it. `names` and `registers` are those of the lines before.
std::string ParseTill(const std::vector<std::string_view> &fields, std::set<std::string> &names,
                      std::set<std::pair<std::string, int32_t>> &registers, Till &till) {
    if (fields.size() != 4) {
        return "a till is NAME PORT SPEED STATION; this line has " + std::to_string(fields.size()) +
               (fields.size() == 1 ? " field" : " fields");
    }
    // The folder arguments (-o DIR, --backup DIR) take NAME.txt: a name is no path.
    const std::string name(fields[0]);
    if (name == "." || name == ".." || name.find('/') != std::string::npos) {
        return "the till name " + Quoted(name) + " is not a file name";
    }
    // A name reaches the terminal and file names: no control characters.
    if (std::any_of(name.begin(), name.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        // The name is not quoted here as in the other messages, or its control characters would
        // reach the terminal.
        return "a till name holds a control character";
    }
    if (!names.insert(name).second) {
        return "the till name " + Quoted(name) + " is given twice";
    }
    // The port, speed and station are checked as -p, -s and -n check them.
    const std::vector<std::string> args{
        "-p", std::string(fields[1]), "-s",   std::string(fields[2]),
        "-n", std::string(fields[3]), "probe"};
    // "probe" only fills the place of the command: nothing is run, and just the parsed options are
    // used. The error text is the one the parser gives for the command line.
    const ParsedCommandLine parsed = ParseCommandLine(args);
    if (!parsed.ok) {
        return parsed.error;
    }
    till.name = name;
    till.port = parsed.options.port;
    till.portChoice = parsed.options.portChoice;
    till.speed = parsed.options.speed;
    till.station = parsed.options.station;
    till.line = LineIdentity(till.portChoice);
    // Compares the identity of the line, not the port as written, so two spellings of one device
    // do not hide a repeated station. The same station on another line is accepted.
    if (!registers.insert({till.line, till.station}).second) {
        return "station " + std::to_string(till.station) + " on " + till.port + " is given twice";
    }
    return {};
}

}  // namespace

TillsFile ParseTills(std::string_view text, const std::string &path) {
    TillsFile file;
    std::set<std::string> names;
    std::set<std::pair<std::string, int32_t>> registers;
    int lineNumber = 0;
    // A file saved by an editor that marks UTF-8 starts with a byte-order mark.
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    // Holds the line number by reference, so the message names the line being read when it is
    // called. Tills read before the fault are dropped.
    auto fail = [&file, &path, &lineNumber](const std::string &why) {
        file.ok = false;
        file.tills.clear();
        file.error = path + ":" + std::to_string(lineNumber) + ": " + why;
        return file;
    };
    while (!text.empty()) {
        ++lineNumber;
        const std::size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A last line without a line feed needs its own case: npos + 1 wraps to 0, nothing would
        // be removed, and the loop would not end.
        text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
        // The comment is cut off before the split, so "#" also ends a name: "bar#2 COM1" leaves
        // the single field "bar".
        const std::vector<std::string_view> fields = Fields(line.substr(0, line.find('#')));
        if (fields.empty()) {
            continue;
        }
        // Tested only on lines with fields, so 128 tills followed by comments pass, and a 129th
        // till is refused.
        if (file.tills.size() == kMaxTills) {
            return fail("a tills file holds at most " + std::to_string(kMaxTills) +
                        " tills; this is one more");
        }
        Till till;
        if (const std::string why = ParseTill(fields, names, registers, till); !why.empty()) {
            return fail(why);
        }
        file.tills.push_back(std::move(till));
    }
    if (file.tills.empty()) {
        file.error = path + ": no till in the file";
        return file;
    }
    file.ok = true;
    return file;
}

// fstat examines the file already opened, so the check and the reading concern the same file even
// if the path changes in between.
TillsFile LoadTills(const std::string &path) {
    TillsFile file;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = fd < 0 ? errno : 0;
        if (fd >= 0) {
            close(fd);
        }
        file.error = path + ": cannot read the tills file: " +
                     (error != 0 ? std::strerror(error) : "not a regular file");
        return file;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        // A signal can interrupt read before it delivers anything; that is no failure, and the
        // read is repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // The text is made before close, which could change errno.
            file.error = path + ": cannot read the tills file: " + std::strerror(errno);
            close(fd);
            return file;
        }
        if (got == 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked after each piece, so a huge file is given up early, with at most one buffer,
        // 4096 bytes, over the limit in memory.
        if (text.size() > kMaxTillsFileBytes) {
            close(fd);
            file.error =
                path + ": not a tills file: over " + std::to_string(kMaxTillsFileBytes) + " bytes";
            return file;
        }
    }
    close(fd);
    return ParseTills(text, path);
}

}  // namespace vedla::cli
