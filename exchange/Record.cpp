// The read-record and write-record transactions.
#include <cstdio>
#include <cstring>

#include "exchange/Exchange.h"
#include "link/Link.h"

namespace vedla {
namespace {

constexpr int kAttempts = 10;
// The register's article table, the one every request names.
constexpr int32_t kArticleTable = 0;
constexpr std::size_t kFrameSize = 200;
// A read's reply line: up to kMaxReadLine bytes and the CR that ends it.
constexpr std::size_t kReplyLineSize = kMaxReadLine + 1;
// "R" or "W", two numbers of up to 11 characters, two ";" and the zero.
constexpr std::size_t kRequestHeadSize = 26;

bool ValidStation(int32_t station) {
    return station >= kFirstStation && station <= kLastStation;
}

// Writes "<kind><table>;<record>;" into `out`; returns its length.
std::size_t WriteRequestHead(char *out, char kind, int32_t table, int32_t record) {
    const int written = std::snprintf(out, kRequestHeadSize, "%c%d;%d;", kind,
                                      static_cast<int>(table), static_cast<int>(record));
    return static_cast<std::size_t>(written);
}

// The two check bytes that end a reply frame; read, not verified.
bool ReceiveCheckBytes(Link &link) {
    uint8_t byte = 0;
    return link.ReceiveByte(&byte) && link.ReceiveByte(&byte);
}

// Acknowledges a reply frame.
void AcknowledgeReply(Link &link) {
    (void)link.SendBytes(&link.State().ack, 1);
    (void)link.SendFill(3);
}

// What the byte due as the ACK tells of the register: none at all, or a refusal.
ReplyFault FaultOfAck(bool received) {
    return received ? ReplyFault::Refusal : ReplyFault::Silence;
}

}  // namespace

const char *RecordResultText(int32_t result) {
    switch (result) {
        case kRecordBadStation:
            return "station number outside 1..99";
        case kRecordNoSelection:
            return "station did not answer selection";
        case kRecordNoAnswer:
            return "request refused or reply missing, cut off or too long";
        case kRecordErrorLines:
            return "error line on every attempt";
        case kRecordTooLong:
            return "write request longer than 196 bytes";
        default:
            return result >= 0 ? "success" : "unknown result";
    }
}

int32_t ReadRecord(Link &link, int32_t station, int32_t record, char *output, ReplyFault *fault) {
    ReplyFault ignored = ReplyFault::None;
    ReplyFault &why = fault != nullptr ? *fault : ignored;
    why = ReplyFault::None;
    if (!ValidStation(station)) {
        return kRecordBadStation;
    }
    link.SetStationAddress(station);
    char request[kRequestHeadSize];
    const std::size_t requestLength = WriteRequestHead(request, 'R', kArticleTable, record);
    uint8_t frame[kFrameSize];
    uint8_t line[kReplyLineSize];

    PriorityRaise raised(link.Priorities());
    // Failures send nothing after the point where they occur.
    auto fail = [&raised, &link, &why](int32_t result, ReplyFault what) {
        why = what;
        raised.Restore();
        link.SettleInput();
        return result;
    };
    (void)link.SendFill(11);
    int32_t result = 0;
    for (int attempts = 0;;) {
        if (link.SelectStation() != kSelectOk) {
            return fail(kRecordNoSelection, ReplyFault::NoSelection);
        }
        (void)link.SendFill(11);
        (void)BuildFrame(request, frame, sizeof frame);
        if (!link.SendBytes(frame, requestLength + 4)) {
            return fail(kRecordNoAnswer, ReplyFault::None);
        }

        uint8_t byte = 0;
        const bool answered = link.ReceiveByte(&byte);
        if (!answered || byte != link.State().ack) {
            // A refused read is not retried here.
            return fail(kRecordNoAnswer, FaultOfAck(answered));
        }
        // The LF that opens the reply frame: read, its value not checked.
        if (!link.ReceiveByte(&byte)) {
            return fail(kRecordNoAnswer, ReplyFault::Unreadable);
        }
        std::size_t length = 0;
        if (link.ReceiveLine(line, sizeof line, false, &length) != LineRead::Complete ||
            !ReceiveCheckBytes(link)) {
            return fail(kRecordNoAnswer, ReplyFault::Unreadable);
        }
        // A NUL would cut the record short in every text that carries it on.
        if (std::memchr(line, 0, length) != nullptr) {
            return fail(kRecordNoAnswer, ReplyFault::Unreadable);
        }
        AcknowledgeReply(link);

        if (line[0] == kErrorMark) {
            if (++attempts < kAttempts) {
                continue;
            }
            result = kRecordErrorLines;
            why = ReplyFault::ErrorLine;
            break;
        }
        DeviceToText(line, length, output);
        output[length] = '\0';
        result = static_cast<int32_t>(length);
        break;
    }
    (void)link.SendRelease(5, 5);
    raised.Restore();
    return result;
}

int32_t WriteRecord(Link &link, int32_t station, int32_t record, const char *text,
                    ReplyFault *fault) {
    ReplyFault ignored = ReplyFault::None;
    ReplyFault &why = fault != nullptr ? *fault : ignored;
    why = ReplyFault::None;
    if (!ValidStation(station)) {
        return kRecordBadStation;
    }
    link.SetStationAddress(station);
    char request[kMaxWriteRequest + 1];
    const std::size_t head = WriteRequestHead(request, 'W', kArticleTable, record);
    // Looks no further into the caller's text than a request could hold.
    const std::size_t textLength = strnlen(text, kMaxWriteRequest + 1 - head);
    if (head + textLength > kMaxWriteRequest) {
        return kRecordTooLong;
    }
    std::memcpy(request + head, text, textLength);
    const std::size_t requestLength = head + textLength;
    request[requestLength] = '\0';

    PriorityRaise raised(link.Priorities());
    // Silence or a cut reply: the release right after the point of failure. A frame
    // that could not be sent: nothing more to a line that takes nothing.
    auto fail = [&raised, &link, &why](bool release, ReplyFault what) {
        why = what;
        if (release) {
            (void)link.SendLineRelease();
        }
        raised.Restore();
        link.SettleInput();
        return kRecordNoAnswer;
    };
    (void)link.SendFill(11);
    TextToDevice(request, requestLength);
    uint8_t frame[kFrameSize];
    (void)BuildFrame(request, frame, sizeof frame);
    const std::size_t frameLength = requestLength + 4;

    ReplyLine &reply = link.ReplyBuffer();
    int32_t result = 0;
    for (int attempts = 0;;) {
        if (link.SelectStation() != kSelectOk) {
            why = ReplyFault::NoSelection;
            raised.Restore();
            link.SettleInput();
            return kRecordNoSelection;
        }
        (void)link.SendFill(11);
        if (!link.SendBytes(frame, frameLength)) {
            return fail(false, ReplyFault::None);
        }

        uint8_t byte = 0;
        if (!link.ReceiveByte(&byte)) {
            return fail(true, FaultOfAck(false));
        }
        if (byte != link.State().ack) {
            if (++attempts < kAttempts) {
                continue;  // refused: the same frame again, after a new selection
            }
            result = kRecordNoAnswer;
            why = FaultOfAck(true);
            break;
        }
        // The LF that opens the reply frame: read, its value not checked.
        std::size_t length = 0;
        if (!link.ReceiveByte(&byte) ||
            link.ReceiveLine(reply.data(), reply.size(), false, &length) != LineRead::Complete) {
            return fail(true, ReplyFault::Unreadable);
        }
        if (!ReceiveCheckBytes(link)) {
            // Here the priorities come back before the release.
            raised.Restore();
            return fail(true, ReplyFault::Unreadable);
        }
        AcknowledgeReply(link);

        if (reply[0] == kErrorMark) {
            if (++attempts < kAttempts) {
                continue;
            }
            result = kRecordErrorLines;
            why = ReplyFault::ErrorLine;
            break;
        }
        result = static_cast<int32_t>(frameLength);
        break;
    }
    raised.Restore();
    (void)link.SendRelease(10, 15);
    if (result == kRecordErrorLines) {
        (void)link.SendLineRelease();
    }
    return result;
}

}  // namespace vedla
