// The simulated cash register.
#include "sim/Simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <thread>

#include "exchange/Exchange.h"
#include "link/Link.h"
#include "link/Trace.h"
#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/RecordText.h"

namespace vedla {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLongestFrame = 1024;  // a longer "frame" is taken for noise
constexpr const char kErrorLine[] = {static_cast<char>(kErrorMark), ';', '\0'};
// A fill stream goes out in runs of this many bytes, one run a millisecond.
constexpr std::size_t kStreamRun = 8;
constexpr auto kStreamPause = std::chrono::milliseconds(1);

// A request frame's text, taken apart.
struct Request {
    char kind = 0;  // 'R' or 'W'; 0 when the text is neither
    int32_t table = -1;
    int32_t record = -1;
    std::string_view payload;  // W: the record text, device codes
    bool valid = false;        // table 0, record 1..kRecordCount
};

// Reads "<number>;" from the front of `text`.
bool TakeNumber(std::string_view &text, int32_t *value) {
    // from_chars stops at the first character that does not belong to the number: "12;x" gives 12
    // and leaves "x". A missing number, one beyond int32_t or a missing semicolon returns false
    // with `text` unmoved, though *value may have been set.
    const char *end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, *value);
    if (error != std::errc() || next == end || *next != ';') {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(next - text.data()) + 1);
    return true;
}

// "W0;17;abc" gives kind 'W', table 0, record 17 and payload "abc". The kind is set after both
// numbers have been read, so a garbled request keeps kind 0 and is not valid. The payload is a
// view into `text`, which has to outlive the Request.
Request ParseRequest(std::string_view text) {
    Request request;
    if (text.empty() || (text[0] != 'R' && text[0] != 'W')) {
        return request;
    }
    std::string_view rest = text.substr(1);
    if (!TakeNumber(rest, &request.table) || !TakeNumber(rest, &request.record)) {
        return request;
    }
    request.kind = text[0];
    request.payload = rest;
    request.valid = request.table == 0 && request.record >= 1 && request.record <= kRecordCount;
    return request;
}

// The link's frame of the line, with a fill byte after every `fillEvery` bytes of the
// line (the check bytes cover the line without them).
void AppendFrame(std::vector<uint8_t> &out, std::string_view line, std::size_t fillEvery) {
    // Line "12345" with fillEvery 2 goes out as LF, 1, 2, fill, 3, 4, fill, 5, CR and the two
    // check bytes.
    const std::vector<uint8_t> frame = Frame(line);
    if (fillEvery == 0) {
        out.insert(out.end(), frame.begin(), frame.end());
        return;
    }
    // frame[0] is the LF, frame[1 .. line.size()] the line, then CR and check bytes.
    out.push_back(frame[0]);
    for (std::size_t i = 0; i < line.size(); ++i) {
        out.push_back(frame[1 + i]);
        if ((i + 1) % fillEvery == 0) {
            out.push_back(kFill);
        }
    }
    out.insert(out.end(), frame.begin() + static_cast<std::ptrdiff_t>(1 + line.size()),
               frame.end());
}

SimReply ReplyForFault(SimFault fault) {
    SimReply reply;
    // The fault also decides what becomes of a write: OnFrame stores the record under Cut, but not
    // under Silence, Nak or ErrorLine.
    switch (fault) {
        case SimFault::Silence:
            reply.answer = SimAnswer::Silence;
            break;
        case SimFault::Nak:
            reply.answer = SimAnswer::Nak;
            break;
        case SimFault::ErrorLine:
            reply.answer = SimAnswer::ErrorLine;
            break;
        case SimFault::Fill:
            reply = SimReply::Filled(2);
            break;
        case SimFault::Cut:
            reply.answer = SimAnswer::Cut;
            break;
    }
    return reply;
}

}  // namespace

SimReply SimReply::Line(std::string text, std::size_t fillEvery) {
    SimReply reply;
    reply.line = std::move(text);
    reply.fillEvery = fillEvery;
    return reply;
}

SimReply SimReply::Filled(std::size_t fillEvery) {
    SimReply reply;
    reply.fillEvery = fillEvery;
    return reply;
}

SimReply SimReply::CutAfter(std::size_t count) {
    // The count runs from the first byte of the answer, ACK included; one beyond its length leaves
    // the answer whole.
    SimReply reply(SimAnswer::Cut);
    reply.cutAfter = count;
    return reply;
}

SimReply SimReply::Raw(std::vector<uint8_t> bytes) {
    SimReply reply;
    // Compose sends raw bytes as they are, without ACK, frame or check bytes, and OnFrame does not
    // store a write answered with them.
    reply.raw = std::move(bytes);
    return reply;
}

SimReply SimReply::FillForever(std::vector<uint8_t> start) {
    // `start` goes out first; then `streaming` has Run add fill bytes until a byte is received. An
    // empty start still counts as a raw reply.
    SimReply reply = Raw(std::move(start));
    reply.fillForever = true;
    return reply;
}

std::vector<uint8_t> SimFrame(std::string_view line) {
    return Frame(line);
}

std::string SimStatusLine(int32_t station) {
    const std::array<uint8_t, 2> digits = StationDigits(station);
    return std::string(digits.begin(), digits.end()) + ";0;";
}

// State shared by the Simulator's callers and the serving thread, which lives from Start to Stop.
// Received bytes go from Run through Receive to Feed, which recognises selections and frames and
// hands them to OnSelection and OnFrame; these choose a reply, Compose makes its bytes and Send
// puts them on the line. `mutex` guards what both sides touch: the received bytes, the scripts,
// the observer and the tables. The `reading` and `stopping` switches are atomic, so that they can
// be tested without it.
struct Simulator::Impl {
    explicit Impl(SimOptions opts) : options(std::move(opts)), random(options.faults.seed) {
        std::vector<std::string> cleared;
        cleared.reserve(kRecordCount);
        for (int32_t n = 1; n <= kRecordCount; ++n) {
            cleared.push_back(ClearRecordText(n));
        }
        stations.push_back({options.station, StationDigits(options.station), cleared});
        for (const int32_t number : options.alsoStations) {
            // Skips a number already listed, and 0 as well, which Find answers with the first
            // station.
            if (Find(number) == nullptr) {
                stations.push_back({number, StationDigits(number), cleared});
            }
        }
        if (options.trace) {
            trace.emplace(STDERR_FILENO);
        }
        // At 9600 baud a byte of 11 bits takes 11 / 9600 s, about 1.146 ms. Reckoned in double, as
        // whole units would lose the fraction; baud 0 leaves byteTime zero and turns pacing off.
        if (options.baud > 0) {
            byteTime = std::chrono::duration_cast<Clock::duration>(
                std::chrono::duration<double>(double{kBitsPerByte} / options.baud));
        }
    }

    SimOptions options;
    std::string slavePath;
    int master = -1;
    int slaveHold = -1;  // keeps the terminal alive between the other side's opens
    int stopEvent = -1;
    int wakeEvent = -1;  // the reading switch changed
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> reading{true};

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<uint8_t> received;
    std::vector<Clock::time_point> receivedAt;
    std::deque<SimReply> selectionScript;
    std::deque<SimReply> requestScript;
    std::function<void(std::string_view)> observer;
    // One for each station served, the first station first; the tables are guarded
    // by `mutex`, the list itself never changes.
    struct Station {
        int32_t number = 0;
        std::array<uint8_t, 2> address{};
        std::vector<std::string> records;
    };
    std::vector<Station> stations;

    // Used by the serving thread only.
    std::mt19937 random;
    // Dc1, Dc1Dc1 and Address1 say how much of a selection is in, Dc3 that the first of the two
    // closing DC3 bytes is; FrameText collects up to the CR, and Check1 and Check2 name the check
    // byte awaited.
    enum class Rx { Idle, Dc1, Dc1Dc1, Address1, Dc3, FrameText, Check1, Check2 };
    Rx rx = Rx::Idle;
    // Points into `stations`. While null, frames get no answer.
    Station *selected = nullptr;
    uint8_t address1 = 0;
    std::vector<uint8_t> frameText;
    uint16_t check = 0;
    Clock::duration byteTime{};
    Clock::time_point rxFree;
    Clock::time_point txFree;
    bool streaming = false;  // sending fill bytes until the other side sends a byte
    std::optional<LineTrace> trace;
    std::mutex pacingMutex;
    std::condition_variable pacing;

    // The station served as `number` (0: the first station); null when not served.
    Station *Find(int32_t number);
    const Station *Find(int32_t number) const;
    bool Open(std::string *error);
    void Close();
    void Run();
    bool WaitUntil(Clock::time_point when);
    void Receive(uint8_t byte, Clock::time_point at);
    void Feed(uint8_t byte);
    void OnSelection(uint8_t tens, uint8_t units);
    void OnFrame();
    std::vector<uint8_t> Compose(const SimReply &reply, std::string_view line, bool ack);
    void Send(const std::vector<uint8_t> &bytes);
    bool WriteAll(const uint8_t *bytes, std::size_t count);
    void Stream();
    std::optional<SimReply> Next(std::deque<SimReply> &script);
    SimReply ReplyForRequest(const Request &request);
};

bool Simulator::Impl::Open(std::string *error) {
    auto fail = [&](const char *what) {
        if (error != nullptr) {
            *error = std::string(what) + ": " + std::strerror(errno);
        }
        // Comes after the message is made, as close may change errno.
        Close();
        return false;
    };
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        return fail("posix_openpt");
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name)) {
        return fail("pseudo-terminal slave");
    }
    slavePath = name;
    slaveHold = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slaveHold < 0) {
        return fail(name);
    }
    // Raw from the start: no echo of what this side writes, no translation.
    termios tio{};
    if (tcgetattr(slaveHold, &tio) != 0) {
        return fail("tcgetattr");
    }
    cfmakeraw(&tio);
    if (tcsetattr(slaveHold, TCSANOW, &tio) != 0) {
        return fail("tcsetattr");
    }
    // With a blocking master a write to a full terminal would hang, and WriteAll could not watch
    // for Stop.
    const int flags = fcntl(master, F_GETFL);
    if (flags < 0 || fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail("fcntl");
    }
    stopEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent < 0 || wakeEvent < 0) {
        return fail("eventfd");
    }
    return true;
}

void Simulator::Impl::Close() {
    for (int *fd : {&master, &slaveHold, &stopEvent, &wakeEvent}) {
        if (*fd >= 0) {
            close(*fd);
            *fd = -1;
        }
    }
}

void Simulator::Impl::Run() {
    uint8_t chunk[512];
    while (!stopping) {
        if (trace) {
            trace->Flush();
        }
        // While not reading, the master side is left out and what the other side
        // sends waits in the terminal's queues.
        const bool taking = reading.load();
        pollfd fds[3] = {{stopEvent, POLLIN, 0}, {wakeEvent, POLLIN, 0}, {master, POLLIN, 0}};
        // Without a stream the wait has no limit, and Stop and SetReading end it through their
        // eventfds. With one, the timeout is what brings about the next run of fill bytes.
        const int timeout = streaming ? static_cast<int>(kStreamPause.count()) : -1;
        const int ready = poll(fds, taking ? 3 : 2, timeout);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        // The read resets the counter, without which poll would return at once from then on. The
        // new value of `reading` takes effect in the next round.
        if (fds[1].revents != 0) {
            uint64_t count = 0;
            (void)!read(wakeEvent, &count, sizeof count);
        }
        if (ready == 0 && streaming) {
            Stream();
            continue;
        }
        if (!taking || fds[2].revents == 0) {
            continue;
        }
        if ((fds[2].revents & POLLIN) == 0) {
            // Only a hang-up, which the held slave side rules out; do not spin on it.
            (void)WaitUntil(Clock::now() + std::chrono::milliseconds(20));
            continue;
        }
        const ssize_t got = read(master, chunk, sizeof chunk);
        if (got <= 0) {
            continue;
        }
        streaming = false;
        const Clock::time_point arrival = Clock::now();
        for (ssize_t i = 0; i < got && !stopping; ++i) {
            Clock::time_point at = arrival;
            // Bytes read in one go still count as arriving one after another: at 9600 baud, three
            // that come at T are due at T + 1.15, 2.29 and 3.44 ms. If an earlier byte is still
            // crossing, rxFree is later than the arrival and the count goes on from there.
            if (options.baud > 0) {
                // A byte is there once its 11 bits have crossed the line.
                rxFree = std::max(rxFree, arrival) + byteTime;
                if (!WaitUntil(rxFree)) {
                    break;
                }
                at = rxFree;
            }
            Receive(chunk[i], at);
        }
    }
    if (trace) {
        trace->Flush();
    }
}

void Simulator::Impl::Stream() {
    static constexpr uint8_t kRun[kStreamRun] = {kFill, kFill, kFill, kFill,
                                                 kFill, kFill, kFill, kFill};
    // A run that finds no room is dropped: the other side is not reading either.
    const ssize_t written = write(master, kRun, sizeof kRun);
    if (written > 0 && trace) {
        trace->Add(LineTrace::Direction::FromRegister, kRun, static_cast<std::size_t>(written));
    }
}

bool Simulator::Impl::WaitUntil(Clock::time_point when) {
    // True once `when` has come, false as soon as Stop is called. A moment already past does not
    // sleep, which lets overdue bytes follow at once.
    std::unique_lock lock(pacingMutex);
    return !pacing.wait_until(lock, when, [this] { return stopping.load(); });
}

void Simulator::Impl::Receive(uint8_t byte, Clock::time_point at) {
    if (trace) {
        trace->Add(LineTrace::Direction::ToRegister, &byte, 1);
    }
    {
        // The lock ends before Feed, as Next and OnFrame take `mutex` again. Waiters learn of the
        // byte before it is acted on, so WaitForBytes may return ahead of the answer.
        std::lock_guard lock(mutex);
        received.push_back(byte);
        receivedAt.push_back(at);
    }
    changed.notify_all();
    Feed(byte);
}

// The first switch covers the inside of a frame, where DC1, DC3 and LF are ordinary bytes. The
// check bytes are taken before the fill test below, since either may happen to have the value of a
// fill byte.
void Simulator::Impl::Feed(uint8_t byte) {
    switch (rx) {
        case Rx::FrameText:
            if (byte == kFill) {
                return;
            }
            // The CR is kept, as the check bytes cover it; OnFrame takes it off again.
            frameText.push_back(byte);
            if (byte == kCr) {
                rx = Rx::Check1;
            } else if (frameText.size() > kLongestFrame) {
                rx = Rx::Idle;
            }
            return;
        case Rx::Check1:
            // High byte first: 0x12 and 0x34 make 0x1234.
            check = static_cast<uint16_t>(byte << 8);
            rx = Rx::Check2;
            return;
        case Rx::Check2:
            check = static_cast<uint16_t>(check | byte);
            rx = Rx::Idle;
            OnFrame();
            return;
        default:
            break;
    }
    if (byte == kFill) {
        return;
    }
    switch (rx) {
        case Rx::Dc1:
            if (byte == kDc1) {
                rx = Rx::Dc1Dc1;
                return;
            }
            break;
        case Rx::Dc1Dc1:
            address1 = byte;
            rx = Rx::Address1;
            return;
        case Rx::Address1:
            rx = Rx::Idle;
            OnSelection(address1, byte);
            return;
        case Rx::Dc3:
            if (byte == kDc3) {
                rx = Rx::Idle;
                selected = nullptr;  // the exchange is over
                return;
            }
            break;
        default:
            break;
    }
    // A byte that breaks a sequence is tried as the start of a new one: DC1 followed by LF begins
    // a frame, DC3 followed by DC1 a selection.
    rx = Rx::Idle;
    if (byte == kDc1) {
        rx = Rx::Dc1;
    } else if (byte == kDc3) {
        rx = Rx::Dc3;
    } else if (byte == kLf) {
        frameText.clear();
        rx = Rx::FrameText;
    }
    // Anything else, the other side's ACK included, needs no answer.
}

std::optional<SimReply> Simulator::Impl::Next(std::deque<SimReply> &script) {
    std::lock_guard lock(mutex);
    if (script.empty()) {
        return std::nullopt;
    }
    SimReply reply = std::move(script.front());
    script.pop_front();
    return reply;
}

Simulator::Impl::Station *Simulator::Impl::Find(int32_t number) {
    const auto &self = *this;
    return const_cast<Station *>(self.Find(number));
}

const Simulator::Impl::Station *Simulator::Impl::Find(int32_t number) const {
    if (number == 0) {
        return &stations.front();
    }
    const auto found = std::find_if(stations.begin(), stations.end(),
                                    [number](const Station &s) { return s.number == number; });
    return found == stations.end() ? nullptr : &*found;
}

void Simulator::Impl::OnSelection(uint8_t tens, uint8_t units) {
    const auto addressed = std::find_if(
        stations.begin(), stations.end(),
        [tens, units](const Station &s) { return s.address[0] == tens && s.address[1] == units; });
    if (addressed == stations.end()) {
        selected = nullptr;  // a station not on this line is being spoken to
        return;
    }
    // Taken after the address is matched, so a call to a station not served uses up no scripted
    // reply.
    const SimReply reply = Next(selectionScript).value_or(SimReply{});
    if (reply.answer == SimAnswer::Silence && !reply.raw) {
        // Not selected; the station that was selected has heard another one called.
        if (selected != &*addressed) {
            selected = nullptr;
        }
        return;
    }
    // Any reply but a plain Silence selects the station, Nak and Cut included. The false leaves
    // out the ACK, which belongs to answers to a frame.
    selected = &*addressed;
    Send(Compose(reply, SimStatusLine(selected->number), false));
    streaming = reply.fillForever;
}

// Scripted replies come first, then the faults set for the record, then those drawn by chance.
// Kinds are tried in order and the first hit wins, so two rates of 0.5 give the first kind half
// the time and the second a quarter. A rate of 0 draws no number and leaves the random sequence as
// it was.
SimReply Simulator::Impl::ReplyForRequest(const Request &request) {
    if (auto scripted = Next(requestScript)) {
        return *scripted;
    }
    const SimFaults &faults = options.faults;
    for (std::size_t kind = 0; kind < kSimFaultKinds; ++kind) {
        if (faults.records[kind].count(request.record) != 0) {
            return ReplyForFault(static_cast<SimFault>(kind));
        }
    }
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    for (std::size_t kind = 0; kind < kSimFaultKinds; ++kind) {
        if (faults.rate[kind] > 0.0 && chance(random) < faults.rate[kind]) {
            return ReplyForFault(static_cast<SimFault>(kind));
        }
    }
    return SimReply{};
}

void Simulator::Impl::OnFrame() {
    if (selected == nullptr) {
        return;  // not addressed: for no station of this line
    }
    const uint16_t crc = FrameCrc(frameText.data(), frameText.size());
    // The station stays selected after the NAK, so the request can be sent again without a new
    // selection. No scripted reply is used and the observer is not called.
    if (crc != check) {
        Send({kNak});
        return;
    }
    const std::string text(frameText.begin(), frameText.end() - 1);
    std::function<void(std::string_view)> observe;
    {
        std::lock_guard lock(mutex);
        // Copied so that it is called without the lock: an observer that calls Record or SetRecord
        // would otherwise wait for itself.
        observe = observer;
    }
    if (observe) {
        observe(text);
    }
    const Request request = ParseRequest(text);
    // Chosen before the request is judged, so an invalid one uses up a scripted reply too.
    const SimReply reply = ReplyForRequest(request);
    std::string line = kErrorLine;
    if (request.valid) {
        // A write is answered with the numbers alone, such as "0;17;"; a read has the record's
        // text after them.
        line = std::to_string(request.table) + ";" + std::to_string(request.record) + ";";
        const auto index = static_cast<std::size_t>(request.record - 1);
        // Ends with this block, before Send, which at a set baud rate may take long enough to hold
        // up callers of Record.
        std::lock_guard lock(mutex);
        std::vector<std::string> &records = selected->records;
        if (request.kind == 'R') {
            line += TextToDevice(records[index]);
        } else if (!reply.raw &&
                   (reply.answer == SimAnswer::Normal || reply.answer == SimAnswer::Cut)) {
            // With Cut the write is kept although its answer arrives incomplete; after Silence,
            // NAK, an error line or raw bytes the old record stays.
            records[index] = DeviceToText(request.payload);
        }
    }
    Send(Compose(reply, line, true));
    streaming = reply.fillForever;
}

std::vector<uint8_t> Simulator::Impl::Compose(const SimReply &reply, std::string_view line,
                                              bool ack) {
    if (reply.raw) {
        return *reply.raw;
    }
    std::vector<uint8_t> out;
    switch (reply.answer) {
        case SimAnswer::Silence:
            return out;
        case SimAnswer::Nak:
            out.push_back(kNak);
            return out;
        case SimAnswer::ErrorLine:
            line = kErrorLine;
            break;
        case SimAnswer::Normal:
        case SimAnswer::Cut:
            break;
    }
    // Comes after the switch, so a line given in the reply replaces the error line too.
    if (reply.line) {
        line = *reply.line;
    }
    if (ack) {
        out.push_back(kAck);
    }
    AppendFrame(out, line, reply.fillEvery);
    if (reply.answer == SimAnswer::Cut) {
        // A line of 10 characters is cut after ACK, LF and 5 of them, 2 + 5 = 7 bytes; without the
        // ACK after 6. Fill bytes count as well, so with them less of the line gets out.
        const std::size_t middle = (ack ? 2 : 1) + line.size() / 2;
        out.resize(std::min(out.size(), reply.cutAfter.value_or(middle)));
    }
    return out;
}

void Simulator::Impl::Send(const std::vector<uint8_t> &bytes) {
    if (trace) {
        trace->Add(LineTrace::Direction::FromRegister, bytes.data(), bytes.size());
    }
    if (options.baud == 0) {
        (void)WriteAll(bytes.data(), bytes.size());
        return;
    }
    // Byte i is on the line (i + 1) byte times after the answer starts. A late wake-up
    // sends what is due at once rather than stretching the line, as a UART would.
    txFree = std::max(txFree, Clock::now());
    for (uint8_t byte : bytes) {
        txFree += byteTime;
        if (!WaitUntil(txFree) || !WriteAll(&byte, 1)) {
            return;
        }
    }
}

bool Simulator::Impl::WriteAll(const uint8_t *bytes, std::size_t count) {
    while (count > 0 && !stopping) {
        const ssize_t written = write(master, bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // The other side's input is full: wait until it takes more, or for Stop.
        pollfd fds[2] = {{master, POLLOUT, 0}, {stopEvent, POLLIN, 0}};
        (void)poll(fds, 2, 1000);
    }
    return count == 0;
}

Simulator::Simulator(SimOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Simulator::~Simulator() {
    Stop();
}

bool Simulator::Start(std::string *error) {
    if (impl_->thread.joinable()) {
        return true;
    }
    if (!impl_->Open(error)) {
        return false;
    }
    // An earlier Stop left it true, and Run would end at once. Records, scripts and received bytes
    // carry over from one run to the next, while Open may give another slave path.
    impl_->stopping = false;
    impl_->thread = std::thread([this] { impl_->Run(); });
    return true;
}

void Simulator::Stop() {
    if (!impl_->thread.joinable()) {
        return;
    }
    impl_->stopping = true;
    // Wakes the line thread from its poll. An eventfd takes the 8 bytes whole or
    // not at all; only an interrupted write is worth repeating (a full counter
    // already wakes the thread).
    const uint64_t one = 1;
    while (write(impl_->stopEvent, &one, sizeof one) < 0 && errno == EINTR) {
    }
    { std::lock_guard lock(impl_->pacingMutex); }
    // The brief hold of pacingMutex above keeps the notification from falling between the serving
    // thread's test of `stopping` and its going to sleep, where it would be lost and a paced wait
    // would run its full time.
    impl_->pacing.notify_all();
    impl_->thread.join();
    // Closed after the join, as the thread uses the descriptors to its end.
    impl_->Close();
}

const std::string &Simulator::SlavePath() const {
    return impl_->slavePath;
}

void Simulator::SetReading(bool reading) {
    // Stored before the wake-up, so the woken thread sees the new value. Without a running thread
    // there is no eventfd, and Run reads the switch when it starts.
    impl_->reading = reading;
    if (impl_->wakeEvent >= 0) {
        const uint64_t one = 1;
        (void)!write(impl_->wakeEvent, &one, sizeof one);
    }
}

void Simulator::ScriptSelections(std::vector<SimReply> replies) {
    std::lock_guard lock(impl_->mutex);
    // Queued behind those still waiting; once they are used up, the ordinary status line is sent
    // again.
    std::move(replies.begin(), replies.end(), std::back_inserter(impl_->selectionScript));
}

void Simulator::ScriptRequests(std::vector<SimReply> replies) {
    std::lock_guard lock(impl_->mutex);
    std::move(replies.begin(), replies.end(), std::back_inserter(impl_->requestScript));
}

std::vector<std::chrono::steady_clock::time_point> Simulator::ReceivedAt() const {
    std::lock_guard lock(impl_->mutex);
    // Entry i belongs to entry i of Received, as Receive adds to both and ClearReceived empties
    // both under one lock.
    return impl_->receivedAt;
}

std::vector<uint8_t> Simulator::Received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

void Simulator::ClearReceived() {
    std::lock_guard lock(impl_->mutex);
    impl_->received.clear();
    impl_->receivedAt.clear();
}

bool Simulator::WaitForBytes(std::size_t count, std::chrono::milliseconds deadline) const {
    std::unique_lock lock(impl_->mutex);
    // Counts from the last ClearReceived, not from this call, so bytes already in count too. False
    // when the deadline passes first.
    return impl_->changed.wait_for(lock, deadline, [&] { return impl_->received.size() >= count; });
}

void Simulator::SetRequestObserver(std::function<void(std::string_view)> observer) {
    std::lock_guard lock(impl_->mutex);
    impl_->observer = std::move(observer);
}

std::string Simulator::Record(int32_t number) const {
    return StationRecord(0, number);
}

void Simulator::SetRecord(int32_t number, std::string text) {
    SetStationRecord(0, number, std::move(text));
}

std::string Simulator::StationRecord(int32_t station, int32_t number) const {
    std::lock_guard lock(impl_->mutex);
    const Impl::Station *served = impl_->Find(station);
    if (served == nullptr || number < 1 || number > kRecordCount) {
        // A station not served or a number out of range gives an empty text; SetStationRecord
        // ignores such a call.
        return {};
    }
    return served->records[static_cast<std::size_t>(number - 1)];
}

void Simulator::SetStationRecord(int32_t station, int32_t number, std::string text) {
    std::lock_guard lock(impl_->mutex);
    Impl::Station *served = impl_->Find(station);
    if (served != nullptr && number >= 1 && number <= kRecordCount) {
        served->records[static_cast<std::size_t>(number - 1)] = std::move(text);
    }
}

namespace {

std::string NotServed(int32_t station) {
    return "station " + std::to_string(station) + " is not served";
}

}  // namespace

bool Simulator::LoadTable(const std::string &path, std::string *error, int32_t station) {
    if (impl_->Find(station) == nullptr) {
        *error = NotServed(station);
        return false;
    }
    ArticleTable table;
    const FileResult result = ImportArticleFile(path, table);
    // The rows read before a failure are loaded too.
    const int rows = result.end == FileEnd::Complete ? kRecordCount : result.row - 1;
    // After a failure result.row is the row that failed: at 5, records 1 to 4 are replaced and the
    // others keep their text. SetStationRecord locks for each record, so a request can be answered
    // between two of them.
    for (int32_t number = 1; number <= rows; ++number) {
        SetStationRecord(station, number, RowAsRecord(table, number));
    }
    switch (result.end) {
        case FileEnd::Complete:
            return true;
        case FileEnd::EarlyEnd:
            *error = path + ": " + std::to_string(result.row - 1) + " records, " +
                     std::to_string(kRecordCount) + " expected";
            return false;
        default:
            *error = FileProblemText(path, result);  // in the words vedlactl uses
            return false;
    }
}

bool Simulator::SaveTable(const std::string &path, std::string *error, int32_t station) const {
    const Impl::Station *served = impl_->Find(station);
    if (served == nullptr) {
        *error = NotServed(station);
        return false;
    }
    ArticleTable table;
    {
        // Held while the records are copied into `table`, and released before the file is written,
        // so that the serving thread does not wait for the disk.
        std::lock_guard lock(impl_->mutex);
        for (int32_t number = 1; number <= kRecordCount; ++number) {
            RecordIntoRow(served->records[static_cast<std::size_t>(number - 1)], table, number);
        }
    }
    const FileResult result = ExportArticleFile(path, table);
    if (result.end != FileEnd::Complete) {
        *error = path + ": " + std::strerror(result.error);
        return false;
    }
    return true;
}

}  // namespace vedla
