// probe: whether the station answers.

#include "cli/Session.h"

namespace vedla::cli {

int Session::Probe() {
    if (int status = Connect(); status != kExitOk) {
        return status;
    }
    if (till_ == nullptr) {  // a till's result line says it
        Output("station " + std::to_string(options_.station) + " answers on " + PortShown() +
               " at " + std::to_string(options_.speed));
    }
    return kExitOk;
}

}  // namespace vedla::cli
