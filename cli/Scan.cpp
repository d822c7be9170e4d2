// scan: each speed and station tried, those that answer listed.

#include "cli/Session.h"
#include "link/Link.h"

namespace vedla::cli {

int Session::Scan() {
    // Without --speeds: every speed the link accepts, fastest first.
    const std::vector<int32_t> speeds =
        options_.speeds.empty()
            ? std::vector<int32_t>(kAcceptedSpeeds.rbegin(), kAcceptedSpeeds.rend())
            : options_.speeds;
    // Both ends count: stations 1 to 3 are 3, and with two speeds the total is 6.
    const int stations = options_.lastStation - options_.firstStation + 1;
    const int total = static_cast<int>(speeds.size()) * stations;
    int tried = 0;
    int found = 0;
    for (int32_t speed : speeds) {
        for (int32_t station = options_.firstStation; station <= options_.lastStation; ++station) {
            // The break leaves only the loop over stations; at each remaining speed this check
            // stops the loop again before anything is tried.
            if (Interrupted()) {
                break;
            }
            ++tried;
            progress_.Status("scan: station " + std::to_string(station) + " at " +
                             std::to_string(speed) + " bit/s (" + std::to_string(tried) + " of " +
                             std::to_string(total) + ")");
            const ConnectResult result = ConnectAt(speed, station);
            // A port that does not open ends the whole scan, since the other pairs use the same
            // port.
            if (result.open < 0) {
                Error(OpenProblem(result));
                return kExitNoRegister;
            }
            // An answer that arrives along with an interrupt is neither counted nor shown.
            if (result.Connected() && !Interrupted()) {
                ++found;
                Output("station " + std::to_string(station) + " answers on " + PortShown() +
                       " at " + std::to_string(speed));
            }
        }
    }
    progress_.Clear();
    // Asked before `found`, so that a scan cut short does not claim that no station answers; its
    // status is the signal's even when some did.
    if (Interrupted()) {
        Error("interrupted");
        return InterruptedStatus();
    }
    if (found == 0) {
        Error("no station answers on " + PortShown());
        return kExitNoRegister;
    }
    return kExitOk;
}

}  // namespace vedla::cli
