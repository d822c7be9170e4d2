// Messages on stderr when stderr is the system journal (a service run by systemd):
// each line then carries its priority as a "<N>" prefix, which the journal takes as
// the line's priority and drops from the text. Anywhere else the lines go as they are.
#pragma once

#include <string>
#include <string_view>

namespace vedla::cli {

// Priorities of syslog(3), as the journal reads them.
enum class Priority { Error = 3, Warning = 4, Info = 6 };

// True when `fd` is the stream the journal gave the process: JOURNAL_STREAM holds
// "DEVICE:INODE" of it, and fstat of `fd` finds the same.
bool IsJournalStream(int fd);

// `text` (lines, each ending in "\n") as it goes to `fd`: each line led by "<N>" when
// `fd` is the journal stream.
std::string ForStream(int fd, Priority priority, std::string_view text);

// Writes `text` to `fd` as ForStream gives it; 0 or the errno of the failed write.
int WriteLines(int fd, Priority priority, std::string_view text);

}  // namespace vedla::cli
