// The journal: one line per event worth knowing afterwards (a connection, the start
// and end of an operation, every message the operator was shown), each with a local
// timestamp, appended to ${XDG_STATE_HOME:-~/.local/state}/vedlaprg/vedlaprg.log in
// UTF-8. It is what support asks for first. Writing it never stops the program: a
// failed line is dropped, and JournalFailure says why for the program to tell.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vedla {

struct OperationSummary;
struct ConnectResult;
struct PortError;

// The journal file's path; empty when neither XDG_STATE_HOME nor HOME is set.
std::string JournalPath();

// Appends "YYYY-MM-DD HH:MM:SS.mmm <program>[<pid>] <text>" and a line break (line breaks inside
// `text` become " | "). From any thread.
void Journal(std::string_view utf8Text);

// Why the last line could not be written, "<path>: <reason>"; empty when it was.
// From any thread.
std::string JournalFailure();

// Who writes the journal's lines, put before each: "vedlaprg" unless set. Set once,
// before the first line.
void SetJournalSource(std::string_view program);

// The line for the end of an operation (`operation`: "read", "write", ...): "end
// read: 2996 records done, 4 not transferred: 5–3000, stopped, cash register lost".
// Why a port that opened gave no answer, when the connection or the device failed
// (`result.fault`): "the connection ended: Connection reset by peer; the server said
// \"Port already in use\"". Empty when the station merely did not answer.
std::string ConnectionLostText(const ConnectResult &result);

// Why an rfc2217:// port did not open beyond the system's words: what the server
// said before it closed, or the line settings it confirmed; empty if nothing.
std::string ServerSaidText(const PortError &error);

std::string OperationEndLine(std::string_view operation, const OperationSummary &summary,
                             bool stopped);

// The line for a connection: "connect COM1 at 38400 bit/s, station 1: connected" (or
// "no answer", or "port not opened (-3)").
std::string ConnectLine(std::string_view port, int32_t speed, int32_t station,
                        const ConnectResult &result);

// The line for a signal that ends the program: "signal 15: ending".
std::string SignalLine(int signalNumber);

}  // namespace vedla
