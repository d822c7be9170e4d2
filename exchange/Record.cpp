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

// What a failed transaction does with the line after the point of failure.
enum class FailedRelease {
    None,          // nothing more is sent
    Raised,        // the line-release sequence, still at raised priority
    AfterRestore,  // the line-release sequence, once the priorities have come back
};

// How an attempt failed: what the register did, and how the line is left.
struct Failure {
    ReplyFault fault = ReplyFault::None;
    FailedRelease release = FailedRelease::None;
};

// Ends a failed transaction: notes what the register did, sends the release when
// one is due, restores the priorities, lets the line settle. Nothing is sent after
// the point where the failure occurred but that release.
int32_t EndFailed(Link &link, PriorityRaise &raised, int32_t result, Failure failure,
                  ReplyFault *why) {
    *why = failure.fault;
    if (failure.release == FailedRelease::AfterRestore) {
        raised.Restore();
    }
    if (failure.release != FailedRelease::None) {
        (void)link.SendLineRelease();
    }
    raised.Restore();
    link.SettleInput();
    return result;
}

// How one attempt after a selection ended.
enum class Outcome {
    Replied,    // a reply line that is no error line, acknowledged
    ErrorLine,  // an error line, acknowledged
    Refused,    // a byte other than ACK in place of the ACK (write only)
    Failed,     // the transaction ends: see the failure
};
struct Attempt {
    Outcome outcome = Outcome::Failed;
    Failure failure;
};

// One read attempt after the selection: the request, its ACK, the reply frame and
// its acknowledgement. The reply line goes to `line`, its length to *length.
Attempt AttemptRead(Link &link, const char *request, std::size_t requestLength, uint8_t *line,
                    std::size_t *length) {
    (void)link.SendFill(11);
    uint8_t frame[kFrameSize];
    (void)BuildFrame(request, frame, sizeof frame);
    if (!link.SendBytes(frame, requestLength + 4)) {
        return {Outcome::Failed, {ReplyFault::None, FailedRelease::None}};
    }
    uint8_t byte = 0;
    const bool answered = link.ReceiveByte(&byte);
    if (!answered || byte != link.State().ack) {
        // A refused read is not retried here.
        return {Outcome::Failed, {FaultOfAck(answered), FailedRelease::None}};
    }
    const Attempt unreadable{Outcome::Failed, {ReplyFault::Unreadable, FailedRelease::None}};
    // The LF that opens the reply frame: read, its value not checked.
    if (!link.ReceiveByte(&byte)) {
        return unreadable;
    }
    if (link.ReceiveLine(line, kReplyLineSize, false, length) != LineRead::Complete ||
        !ReceiveCheckBytes(link)) {
        return unreadable;
    }
    // A NUL would cut the record short in every text that carries it on.
    if (std::memchr(line, 0, *length) != nullptr) {
        return unreadable;
    }
    AcknowledgeReply(link);
    return {line[0] == kErrorMark ? Outcome::ErrorLine : Outcome::Replied, {}};
}

// The frame of the write request "W0;<record>;<text>" in device codes, into `frame`
// (kFrameSize bytes); returns its length, or 0 when the request is over
// kMaxWriteRequest bytes.
std::size_t BuildWriteFrame(int32_t record, const char *text, uint8_t *frame) {
    char request[kMaxWriteRequest + 1];
    const std::size_t head = WriteRequestHead(request, 'W', kArticleTable, record);
    // Looks no further into the caller's text than a request could hold.
    const std::size_t textLength = strnlen(text, kMaxWriteRequest + 1 - head);
    if (head + textLength > kMaxWriteRequest) {
        return 0;
    }
    std::memcpy(request + head, text, textLength);
    const std::size_t requestLength = head + textLength;
    request[requestLength] = '\0';
    TextToDevice(request, requestLength);
    (void)BuildFrame(request, frame, kFrameSize);
    return requestLength + 4;
}

// One write attempt after the selection: the frame, its ACK, the reply frame into the
// link's reply buffer and its acknowledgement. Silence or a cut reply has the release
// follow at once; a frame that could not be sent, nothing more to a line that takes
// nothing. A reply whose check bytes do not come has the priorities back before the
// release.
Attempt AttemptWrite(Link &link, const uint8_t *frame, std::size_t frameLength) {
    (void)link.SendFill(11);
    if (!link.SendBytes(frame, frameLength)) {
        return {Outcome::Failed, {ReplyFault::None, FailedRelease::None}};
    }
    uint8_t byte = 0;
    if (!link.ReceiveByte(&byte)) {
        return {Outcome::Failed, {FaultOfAck(false), FailedRelease::Raised}};
    }
    if (byte != link.State().ack) {
        return {Outcome::Refused, {}};
    }
    // The LF that opens the reply frame: read, its value not checked.
    ReplyLine &reply = link.ReplyBuffer();
    std::size_t length = 0;
    if (!link.ReceiveByte(&byte) ||
        link.ReceiveLine(reply.data(), reply.size(), false, &length) != LineRead::Complete) {
        return {Outcome::Failed, {ReplyFault::Unreadable, FailedRelease::Raised}};
    }
    if (!ReceiveCheckBytes(link)) {
        return {Outcome::Failed, {ReplyFault::Unreadable, FailedRelease::AfterRestore}};
    }
    AcknowledgeReply(link);
    return {reply[0] == kErrorMark ? Outcome::ErrorLine : Outcome::Replied, {}};
}

// Ends a write whose last attempt was answered: the priorities come back, then the
// closing release; after error lines on every attempt the line-release sequence
// follows it. Returns the frame length on a reply, else the failure's result.
int32_t EndWrite(Link &link, PriorityRaise &raised, Outcome last, int32_t frameLength,
                 ReplyFault *why) {
    int32_t result = frameLength;
    if (last == Outcome::Refused) {
        result = kRecordNoAnswer;
        *why = FaultOfAck(true);
    } else if (last == Outcome::ErrorLine) {
        result = kRecordErrorLines;
        *why = ReplyFault::ErrorLine;
    }
    raised.Restore();
    (void)link.SendRelease(10, 15);
    if (result == kRecordErrorLines) {
        (void)link.SendLineRelease();
    }
    return result;
}

// Ends a read whose last attempt was answered: its line into `output` in the
// program's characters (after error lines on every attempt, the failure), then the
// closing release and the priorities back. Returns the line's length, else the
// failure's result.
int32_t EndRead(Link &link, PriorityRaise &raised, Outcome last, const uint8_t *line,
                std::size_t length, char *output, ReplyFault *why) {
    int32_t result = kRecordErrorLines;
    if (last == Outcome::ErrorLine) {
        *why = ReplyFault::ErrorLine;
    } else {
        DeviceToText(line, length, output);
        output[length] = '\0';
        result = static_cast<int32_t>(length);
    }
    (void)link.SendRelease(5, 5);
    raised.Restore();
    return result;
}

// Begins a transaction with `station`: no fault yet, and the station's address on
// the link. False, with nothing sent, for a station outside the range.
bool Address(Link &link, int32_t station, ReplyFault *why) {
    *why = ReplyFault::None;
    if (!ValidStation(station)) {
        return false;
    }
    link.SetStationAddress(station);
    return true;
}

// The attempts of a transaction at raised priority, each after a selection of its
// own: up to kAttempts while the register refuses or answers with an error line. A
// failed selection or attempt ends it through EndFailed; the last answered attempt
// goes to `end(raised, outcome)`, whose result is the transaction's.
template <typename TryOnce, typename End>
int32_t Transact(Link &link, ReplyFault *why, TryOnce tryOnce, End end) {
    PriorityRaise raised(link.Priorities());
    (void)link.SendFill(11);
    for (int attempts = 0;;) {
        if (link.SelectStation() != kSelectOk) {
            return EndFailed(link, raised, kRecordNoSelection,
                             {ReplyFault::NoSelection, FailedRelease::None}, why);
        }
        const Attempt attempt = tryOnce();
        if (attempt.outcome == Outcome::Failed) {
            return EndFailed(link, raised, kRecordNoAnswer, attempt.failure, why);
        }
        if (attempt.outcome != Outcome::Replied && ++attempts < kAttempts) {
            continue;  // the same request again, after a new selection
        }
        return end(raised, attempt.outcome);
    }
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
    ReplyFault *why = fault != nullptr ? fault : &ignored;
    if (!Address(link, station, why)) {
        return kRecordBadStation;
    }
    char request[kRequestHeadSize];
    const std::size_t requestLength = WriteRequestHead(request, 'R', kArticleTable, record);
    uint8_t line[kReplyLineSize];
    std::size_t length = 0;
    return Transact(
        link, why, [&] { return AttemptRead(link, request, requestLength, line, &length); },
        [&](PriorityRaise &raised, Outcome last) {
            return EndRead(link, raised, last, line, length, output, why);
        });
}

int32_t WriteRecord(Link &link, int32_t station, int32_t record, const char *text,
                    ReplyFault *fault) {
    ReplyFault ignored = ReplyFault::None;
    ReplyFault *why = fault != nullptr ? fault : &ignored;
    if (!Address(link, station, why)) {
        return kRecordBadStation;
    }
    uint8_t frame[kFrameSize];
    const std::size_t frameLength = BuildWriteFrame(record, text, frame);
    if (frameLength == 0) {
        return kRecordTooLong;
    }
    // A refused frame or an error line: the same frame again, after a new selection.
    return Transact(
        link, why, [&] { return AttemptWrite(link, frame, frameLength); },
        [&](PriorityRaise &raised, Outcome last) {
            return EndWrite(link, raised, last, static_cast<int32_t>(frameLength), why);
        });
}

}  // namespace vedla
