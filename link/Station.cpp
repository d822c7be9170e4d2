// Station selection, the presence check and the line release.
#include <chrono>

#include "link/Link.h"
#include "link/ResultText.h"

namespace vedla {
namespace {

constexpr int kSelectTries = 5;
constexpr int kPollTries = 16;

// The bytes of one selection command for the address in LinkState.
void SendSelectionCommand() {
    const uint8_t command[4] = {kDc1, kDc1, LinkState.station[0], LinkState.station[1]};
    SendBytes(command, sizeof command);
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
    LinkState.station[0] = static_cast<uint8_t>('0' + station / 10);
    LinkState.station[1] = static_cast<uint8_t>('0' + station % 10);
}

int32_t SelectStation() {
    for (int attempt = 0; attempt < kSelectTries; ++attempt) {
        SendFill(10);
        SendSelectionCommand();
        SendFill(10);
        if (ReceiveStatusLine()) {
            SendBytes(&LinkState.ack, 1);
            SendFill(3);
            return kSelectOk;
        }
    }
    SendLineRelease();
    return kSelectNoAnswer;
}

int32_t PollStation() {
    SendFill(5);
    for (int attempt = 0; attempt < kPollTries; ++attempt) {
        SendFill(10);
        SendSelectionCommand();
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
    SendLineRelease();
    // The cash register needs the line quiet for a second after a release. The wait
    // reads the clock rather than sleeping, so that the raised thread keeps its
    // processor.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    while (Clock::now() - start <= std::chrono::milliseconds(1000)) {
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
