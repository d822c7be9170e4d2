// Private to link/: what opening and closing the port tell the byte channel.
#pragma once

#include <cstdint>

namespace vedla {

// A port has just been opened at `speed` bit/s: no fault yet; the trace named by
// VEDLAPRG_TRACE (if any) is opened for appending.
void ChannelOpened(int32_t speed);
// The port is about to be closed: the trace is written out and closed.
void ChannelClosing();

}  // namespace vedla
