// What the operator is told when a port does not open. The link says why the open
// failed (LastPortError, sorted by PortProblemOf); which advice goes with that is
// decided here once, and each front end words it in its own language.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/Link.h"

namespace vedla {

// The group that serial devices belong to, which a user must join to open them.
inline constexpr std::string_view kSerialGroup = "dialout";

enum class PortAdvice {
    None,                // the port opened
    ChooseAnotherSpeed,  // the speed is none of kAcceptedSpeeds; nothing was opened
    CheckCableAndPort,   // no such device: check the cable and the port chosen
    JoinSerialGroup,     // no permission: join kSerialGroup, then log in again
    NameHolder,          // another program holds the port; `holder` names it
    InUse,               // another program holds the port, and it cannot be found
    NotSerial,           // the path names something that is no serial device
    SystemWords,         // nothing better than the system's own text for `error`
    ResultOnly,          // nothing known beyond the open's result code
};

struct PortFailure {
    PortProblem problem = PortProblem::None;
    PortAdvice advice = PortAdvice::None;
    std::string path;                  // the device tried, as the link reports it
    int error = 0;                     // errno of the failing call; 0 when none failed
    std::string call;                  // that call ("open", "flock", ...)
    std::optional<PortHolder> holder;  // NameHolder: the process holding the port
};

// The advice for a failed open, as `error` (LastPortError()) describes it. For a
// busy port it looks for the holder (FindPortHolder).
PortFailure AdviseOnPortError(const PortError &error);

}  // namespace vedla
