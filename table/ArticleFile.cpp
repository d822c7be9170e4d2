/*
 * Puts the outcome of reading or writing an article file into words. FileProblemText builds the
 * full message: it chooses by how the file ended and hands format errors to FormatProblem, which
 * chooses by the fault and fills in line, field and separator from the same FileResult.
 * FileEndText and FormatFaultText give short fixed names for the two enums, and the first also
 * serves as the fallback wording of a full message. The code keeps no state of its own and only
 * reads the result it is given.
 */
#include "table/ArticleFile.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace vedla {

// Returns string literals, which the caller must not free. The switch has no default, so a
// compiler can warn when a new enumerator lacks a name; "?" is left for a value outside the enum.
const char *FileEndText(FileEnd end) {
    switch (end) {
        case FileEnd::Complete:
            return "complete";
        case FileEnd::EarlyEnd:
            return "early end";
        case FileEnd::FormatError:
            return "format error";
        case FileEnd::OpenFailure:
            return "open failure";
        case FileEnd::WriteFailure:
            return "write failure";
    }
    return "?";
}

const char *FormatFaultText(FormatFault fault) {
    switch (fault) {
        case FormatFault::None:
            return "none";
        case FormatFault::MissingSeparator:
            return "missing separator";
        case FormatFault::LineTooLong:
            return "line too long";
        case FormatFault::RefusedByte:
            return "refused byte";
        case FormatFault::NotWindows1251:
            return "not Windows-1251";
        case FormatFault::ReadFailed:
            return "read failed";
        case FormatFault::FewFields:
            return "few fields";
        case FormatFault::UnclosedQuote:
            return "unclosed quote";
        case FormatFault::TextAfterQuote:
            return "text after quote";
        case FormatFault::RefusedText:
            return "refused text";
        case FormatFault::ManyFields:
            return "many fields";
        case FormatFault::EmptyLine:
            return "empty line";
    }
    return "?";
}

namespace {

// What is wrong with the line of a format error, after "PATH: ".
std::string FormatProblem(const FileResult &result) {
    const std::string line = "line " + std::to_string(result.line > 0 ? result.line : result.row);
    const std::string field = ", field " + std::to_string(result.field);
    switch (result.fault) {
        case FormatFault::LineTooLong:
            return line + " is too long (over " + std::to_string(kMaxLineBytes) +
                   " bytes); not an article file";
        case FormatFault::RefusedByte:
            return line + field + " holds a NUL byte";
        case FormatFault::NotWindows1251:
            return line + field +
                   " holds a character that Windows-1251 lacks, or is not valid UTF-8";
        case FormatFault::ReadFailed:
            // An error of 0 would read as success in strerror's words, so a general input/output
            // error stands in for it.
            return "reading failed at " + line + ": " +
                   std::strerror(result.error != 0 ? result.error : EIO);
        case FormatFault::FewFields:
            // Here field is the number of the first field not found, so one less is the count
            // present: field 8 reads "has 7 fields".
            return line + " has " + std::to_string(result.field - 1) +
                   " fields; an article line has 11, separated by \"" +
                   std::string(1, result.separator) + "\"";
        case FormatFault::UnclosedQuote:
            return line + field + ": a quoted field has no closing quote";
        case FormatFault::TextAfterQuote:
            return line + field + ": text follows the closing quote of a quoted field";
        case FormatFault::RefusedText:
            return line + field +
                   " holds a \";\" or a line break, which an article field cannot hold";
        case FormatFault::ManyFields:
            // The hint is there because an unquoted 1,50 splits at its comma, which turns a line
            // of 11 fields into one of 12.
            return line +
                   " has more than 11 fields, separated by \",\"; a decimal comma must stand "
                   "in quotes (\"1,50\") or be written as a point";
        case FormatFault::EmptyLine:
            // An empty line is reported this way together with the later line that holds data, so
            // both numbers are named.
            return line + " is empty, but line " + std::to_string(result.laterLine) +
                   " after it holds data; an article file has no empty lines between its "
                   "records";
        // Both leave the switch for the wording below, so a format error without a fault set still
        // gets a full sentence.
        case FormatFault::MissingSeparator:
        case FormatFault::None:
            break;
    }
    return line + " has " + std::to_string(result.field - 1) +
           " fields; an article line has 11, each followed by \";\"";
}

}  // namespace

std::string FileProblemText(const std::string &path, const FileResult &result) {
    // With a header skipped, the 3000 lines are counted after it, and the messages that name this
    // number say so.
    const std::string afterHeader = result.headerSkipped ? " after its header line" : "";
    switch (result.end) {
        case FileEnd::Complete:
            // A complete read can still have something to report: laterLine above 0 is a line with
            // data beyond the last record.
            if (result.laterLine > 0) {
                return path + ": line " + std::to_string(result.laterLine) +
                       " holds data after the last record, which is not read; an article "
                       "file has 3000 lines" +
                       afterHeader;
            }
            break;
        case FileEnd::OpenFailure:
            // With a folder given, the message names it as what refused the new file, and not the
            // file itself.
            if (!result.folder.empty()) {
                return path + ": cannot be written: the folder " + result.folder +
                       " takes no new file: " + std::strerror(result.error);
            }
            // The file routines refuse anything but a regular file with ENODEV.
            return path + ": cannot open: " +
                   (result.error == ENODEV ? std::string("not a regular file")
                                           : std::string(std::strerror(result.error)));
        case FileEnd::EarlyEnd:
            // Falls back on the row as FormatProblem does.
            return path + ": line " + std::to_string(result.line > 0 ? result.line : result.row) +
                   " is missing or empty; an article file has 3000 lines" + afterHeader;
        case FileEnd::FormatError:
            return path + ": " + FormatProblem(result);
        case FileEnd::WriteFailure:
            return path + ": writing failed: " + std::strerror(result.error);
    }
    // Reached by a complete file with nothing after its records, which reads "PATH: complete", and
    // by a value outside the enum, which reads "PATH: ?".
    return path + ": " + FileEndText(result.end);
}

}  // namespace vedla
