// The journal: one line per event worth knowing afterwards (a connection, the start
// and end of an operation, every message the operator was shown), each with a local
// timestamp, appended to ${XDG_STATE_HOME:-~/.local/state}/vedlaprg/vedlaprg.log in
// UTF-8. It is what support asks for first. Writing it never stops the program: a
// failure is reported once on stderr and the line is dropped.
#pragma once

#include <string>
#include <string_view>

namespace vedla {

// The journal file's path; empty when neither XDG_STATE_HOME nor HOME is set.
std::string JournalPath();

// Appends "YYYY-MM-DD HH:MM:SS.mmm <text>" and a line break (line breaks inside
// `text` become " | "). From any thread.
void Journal(std::string_view utf8Text);

// Why the last line could not be written, "<path>: <reason>"; empty when it was.
// From any thread.
std::string JournalFailure();

}  // namespace vedla
