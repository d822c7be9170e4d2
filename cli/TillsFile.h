// The tills file of a shop: the registers a command runs on, one a line as
// NAME PORT SPEED STATION.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "operations/PortChoice.h"

namespace vedla::cli {

struct Till {
    std::string name;
    std::string port;  // as written
    PortChoice portChoice;
    int32_t speed = 0;
    int32_t station = 0;
    // The line it is on: its device as the system names it, or its network address.
    // Tills of one line take turns.
    std::string line;
};

struct TillsFile {
    bool ok = false;
    std::vector<Till> tills;
    std::string error;  // when not ok: "FILE:LINE: what is wrong"
};

// The most tills one file may list. Each till waiting for its turn costs little,
// each running one a few tables of 3000 records, each write's plan its records.
inline constexpr std::size_t kMaxTills = 128;

// The tills of `text`, the contents of the file `path`. White space separates the
// fields, "#" starts a comment. Refused: a line that is not four fields, a port,
// speed or station that -p, -s and -n would refuse, a name that is no file name
// (it names the till's file in a folder) or that is given twice, one register
// (port and station) given twice, more than kMaxTills tills, and a file without tills.
TillsFile ParseTills(std::string_view text, const std::string &path);

// Reads and parses the tills file `path`.
TillsFile LoadTills(const std::string &path);

}  // namespace vedla::cli
