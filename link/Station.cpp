// Station selection, the presence check and the line release.
#include <algorithm>
#include <chrono>
#include <thread>

#include "link/Link.h"

namespace vedla {
namespace {

constexpr int kSelectTries = 5;
constexpr int kPollTries = 16;

// The text of a result code that its family does not name.
const char *Unnamed(int32_t result) {
    return result >= 0 ? "success" : "unknown result";
}

}  // namespace

// The bytes of one selection command for the address in the state.
bool Link::SendSelectionCommand() {
    const uint8_t command[4] = {kDc1, kDc1, state_.station[0], state_.station[1]};
    return SendBytes(command, sizeof command);
}

// One station answer: LF, the status line into the reply buffer, CR, two check bytes
// (not examined). False when the first byte is not LF, a byte fails to arrive, or
// the line does not fit the reply buffer. Nothing already received is taken back.
bool Link::ReceiveStatusLine() {
    uint8_t byte = 0;
    if (!ReceiveByte(&byte) || byte != kLf) {
        return false;
    }
    std::size_t length = 0;
    if (ReceiveLine(reply_.data(), reply_.size(), true, &length) != LineRead::Complete) {
        return false;
    }
    return ReceiveByte(&byte) && ReceiveByte(&byte);
}

const char *SelectResultText(int32_t result) {
    switch (result) {
        case kSelectOk:
            return "station answered";
        case kSelectNoAnswer:
            return "station did not answer";
        default:
            return Unnamed(result);
    }
}

const char *ReleaseResultText(int32_t result) {
    switch (result) {
        case kReleaseOk:
            return "line released";
        case kReleaseNotOpen:
            return "no link open";
        default:
            return Unnamed(result);
    }
}

const char *DetectResultText(int32_t result) {
    switch (result) {
        case kDetectOk:
            return "station present";
        case kDetectNotOpen:
            return "no link open";
        case kDetectBadStation:
            return "station number outside 1..99";
        case kDetectNoAnswer:
            return "station did not answer";
        default:
            return Unnamed(result);
    }
}

void Link::SetStationAddress(int32_t station) {
    state_.station = StationDigits(station);
}

// A selection that cannot be sent (the link cancelled, the port failed, or the other
// side taking no more bytes) ends at once: nothing more is sent to such a line.
int32_t Link::SelectStation() {
    DiscardInput();
    for (int attempt = 0; attempt < kSelectTries; ++attempt) {
        if (!SendFill(10) || !SendSelectionCommand() || !SendFill(10)) {
            return kSelectNoAnswer;
        }
        if (ReceiveStatusLine()) {
            (void)SendBytes(&state_.ack, 1);
            (void)SendFill(3);
            return kSelectOk;
        }
    }
    (void)SendLineRelease();
    return kSelectNoAnswer;
}

int32_t Link::PollStation() {
    DiscardInput();
    if (!SendFill(5)) {
        return kSelectNoAnswer;
    }
    for (int attempt = 0; attempt < kPollTries; ++attempt) {
        if (!SendFill(10) || !SendSelectionCommand()) {
            return kSelectNoAnswer;
        }
        if (ReceiveStatusLine()) {
            (void)SendPriorityByte(state_.ack);
            return kSelectOk;
        }
    }
    return kSelectNoAnswer;
}

int32_t Link::ReleaseLine() {
    if (state_.status == -1 || state_.portNumber == -1 || state_.handle == kNullHandle) {
        return kReleaseNotOpen;
    }
    PriorityRaise raised(priorities_);
    (void)SendLineRelease();
    // The cash register needs the line quiet for more than a second after a release,
    // counted from when the release has left the line. The wait sleeps in short steps
    // rather than spinning on the clock: a thread spinning at raised priority would
    // hold a processor that the other lines of a shop, worked at the same time, need;
    // a stop still ends the wait within a step.
    constexpr auto kQuiet = std::chrono::milliseconds(1000);
    constexpr auto kStep = std::chrono::milliseconds(10);
    const Clock::time_point start =
        std::max(Clock::now(), LineIdleAt() + std::chrono::milliseconds(kReleaseMarginMs));
    for (Clock::duration passed = Clock::now() - start; passed <= kQuiet && !LinkCancelled();
         passed = Clock::now() - start) {
        std::this_thread::sleep_for(
            std::min<Clock::duration>(kQuiet - passed + std::chrono::milliseconds(1), kStep));
    }
    return kReleaseOk;
}

int32_t Link::DetectStation(int32_t station) {
    if (station < kFirstStation || station > kLastStation) {
        return kDetectBadStation;
    }
    PriorityRaise raised(priorities_);
    if (ReleaseLine() == kReleaseNotOpen) {
        return kDetectNotOpen;
    }
    SetStationAddress(station);
    const int32_t polled = PollStation();
    (void)ReleaseLine();
    return polled == kSelectOk ? kDetectOk : kDetectNoAnswer;
}

}  // namespace vedla
