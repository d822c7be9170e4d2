// Station selection, the presence check and the line release.
#include <algorithm>
#include <chrono>

#include "link/Link.h"
#include "link/ResultText.h"

namespace vedla {
namespace {

constexpr int kSelectTries = 5;
constexpr int kPollTries = 16;

// The bytes of one selection command for the address in LinkState.
bool SendSelectionCommand() {
    const uint8_t command[4] = {kDc1, kDc1, LinkState.station[0], LinkState.station[1]};
    return SendBytes(command, sizeof command);
}

// One station answer: LF, the status line into ReplyBuffer, CR, two check bytes
// (not examined). False when the first byte is not LF, a byte fails to arrive, or
// the line does not fit ReplyBuffer. Nothing already received is taken back.
bool ReceiveStatusLine() {
    uint8_t byte = 0;
    if (!ReceiveByte(&byte) || byte != kLf) {
        return false;
    }
    std::size_t length = 0;
    if (ReceiveLine(ReplyBuffer.data(), ReplyBuffer.size(), true, &length) != LineRead::Complete) {
        return false;
    }
    return ReceiveByte(&byte) && ReceiveByte(&byte);
}

}  // namespace

const char *SelectResultText(int32_t result) {
    static constexpr ResultName kNames[] = {
        {kSelectOk, "station answered"},
        {kSelectNoAnswer, "station did not answer"},
    };
    return NameOf(kNames, result);
}

const char *ReleaseResultText(int32_t result) {
    static constexpr ResultName kNames[] = {
        {kReleaseOk, "line released"},
        {kReleaseNotOpen, "no link open"},
    };
    return NameOf(kNames, result);
}

const char *DetectResultText(int32_t result) {
    static constexpr ResultName kNames[] = {
        {kDetectOk, "station present"},
        {kDetectNotOpen, "no link open"},
        {kDetectBadStation, "station number outside 1..99"},
        {kDetectNoAnswer, "station did not answer"},
    };
    return NameOf(kNames, result);
}

void SetStationAddress(int32_t station) {
    LinkState.station = StationDigits(station);
}

// A selection that cannot be sent (the link cancelled, the port failed, or the other
// side taking no more bytes) ends at once: nothing more is sent to such a line.
int32_t SelectStation() {
    DiscardInput();
    for (int attempt = 0; attempt < kSelectTries; ++attempt) {
        if (!SendFill(10) || !SendSelectionCommand() || !SendFill(10)) {
            return kSelectNoAnswer;
        }
        if (ReceiveStatusLine()) {
            (void)SendBytes(&LinkState.ack, 1);
            (void)SendFill(3);
            return kSelectOk;
        }
    }
    (void)SendLineRelease();
    return kSelectNoAnswer;
}

int32_t PollStation() {
    DiscardInput();
    if (!SendFill(5)) {
        return kSelectNoAnswer;
    }
    for (int attempt = 0; attempt < kPollTries; ++attempt) {
        if (!SendFill(10) || !SendSelectionCommand()) {
            return kSelectNoAnswer;
        }
        if (ReceiveStatusLine()) {
            (void)SendPriorityByte(LinkState.ack);
            return kSelectOk;
        }
    }
    return kSelectNoAnswer;
}

int32_t ReleaseLine() {
    if (LinkState.status == -1 || LinkState.portNumber == -1 || LinkState.handle == kNullHandle) {
        return kReleaseNotOpen;
    }
    PriorityRaise raised;
    (void)SendLineRelease();
    // The cash register needs the line quiet for a second after a release, counted
    // from when the release has left the line. The wait reads the clock rather than
    // sleeping, so that the raised thread keeps its processor.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start =
        std::max(Clock::now(), LineIdleAt() + std::chrono::milliseconds(kReleaseMarginMs));
    while (Clock::now() - start <= std::chrono::milliseconds(1000) && !LinkCancelled()) {
    }
    return kReleaseOk;
}

int32_t DetectStation(int32_t station) {
    if (station < kFirstStation || station > kLastStation) {
        return kDetectBadStation;
    }
    PriorityRaise raised;
    if (ReleaseLine() == kReleaseNotOpen) {
        return kDetectNotOpen;
    }
    SetStationAddress(station);
    const int32_t polled = PollStation();
    (void)ReleaseLine();
    return polled == kSelectOk ? kDetectOk : kDetectNoAnswer;
}

}  // namespace vedla
