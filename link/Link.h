// The serial link to the cash register.
//
// A Link is one RS-232 line: the port it has open (opened and configured by
// OpenPort, closed by ClosePort, described by its State()), the station it
// addresses, its reply buffer, its cancel, its fault, its trace, its traffic counters
// and its line time. On that port: station selection (SelectStation), the presence
// check (PollStation, DetectStation) and the line-release sequence (ReleaseLine). The
// byte channel below them (SendBytes, ReceiveByte, ...) and the priority raise
// (PriorityRaise) are offered to the record exchange as well. Links share nothing: two
// of them in one process work two ports side by side, each on its own thread.
//
// What needs no port is free: the frame builder and its check bytes (BuildFrame,
// Frame), the mode text, and for a front end that lets the operator pick a port the
// serial devices present (ListSerialDevices), who holds a busy port (FindPortHolder)
// and the sorting of an open's failure (PortProblemOf).
//
// A link runs on one thread at a time (a front end's line worker); its state and
// reply buffer are not locked. Only its cancel may be set from another thread.
// Nothing here throws: failures are negative result codes, named below once per
// routine family.
//
// The port "COMn" (n from kFirstComPort to kLastComPort) is the device named by the
// environment variable VEDLAPRG_COMn when it is set, else /dev/ttyS(n-1). Port 0
// names no device.
//
// A port may also be a serial server's line over TCP (see NetworkPort): the same
// bytes and the same waits, counted by the line time, as the server's UART drain
// cannot be seen from here.
//
// With a trace file set (SetTrace) when a port is opened, every byte sent and
// received on it is appended to that file in the form of link/Trace.h (that of
// vedla-sim --trace). Without one the trace costs one test of a pointer per transfer.
#pragma once

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vedla {

class LineTrace;
class Transport;
class Rfc2217Port;

// ---------------------------------------------------------------------------
// Bytes of the line protocol

inline constexpr uint8_t kAck = 0x06;   // acknowledges a good frame
inline constexpr uint8_t kLf = 0x0A;    // opens a frame
inline constexpr uint8_t kCr = 0x0D;    // ends the text of a frame
inline constexpr uint8_t kDc1 = 0x11;   // selection command: DC1 DC1 tens units
inline constexpr uint8_t kDc3 = 0x13;   // line release: DC3 DC3 between fill runs
inline constexpr uint8_t kNak = 0x15;   // refuses a frame
inline constexpr uint8_t kFill = 0xFF;  // fill byte; dropped inside received lines

// ---------------------------------------------------------------------------
// Link state

// Port handle values that are not an open port.
inline constexpr int kNullHandle = -1;     // never opened, or closed by ClosePort
inline constexpr int kInvalidHandle = -2;  // the last open of a device failed

struct LinkRecord {
    int32_t portNumber = -1;                   // the open port; -1 when none is open
    int32_t status = -1;                       // 1 while open and configured, else -1
    int handle = kNullHandle;                  // file descriptor of the open port
    uint8_t ack = kAck;                        // sent after every good reply
    std::array<uint8_t, 2> station{'0', '1'};  // ASCII tens and units digits
};

// A link's reply buffer receives status lines and the write transaction's reply
// line, up to and including their CR; no terminating zero. At most 243 line bytes and
// the CR.
inline constexpr std::size_t kReplyBufferSize = 244;
using ReplyLine = std::array<uint8_t, kReplyBufferSize>;

// ---------------------------------------------------------------------------
// Opening and closing the port

// OpenPort and OpenPortPath results.
inline constexpr int32_t kOpenOk = 1;         // open and configured
inline constexpr int32_t kOpenBadSpeed = -2;  // not 1200, 2400, 4800, 9600, 19200 or 38400
inline constexpr int32_t kOpenNoPort = -3;    // no such port, or held by another program
inline constexpr int32_t kOpenBadMode = -4;   // the mode text does not parse
inline constexpr int32_t kOpenRefused = -5;   // the port refuses the line settings
const char *OpenPortResultText(int32_t result);

// ClosePort results.
inline constexpr int32_t kCloseOk = 1;
inline constexpr int32_t kCloseFailed = -1;  // not the open port's number, or close failed
const char *ClosePortResultText(int32_t result);

// The port number that a link's state shows for a port opened by its device path
// (OpenPortPath); it closes with ClosePort(kPathPort).
inline constexpr int32_t kPathPort = 10;

// A serial server's line reached over TCP, named as a port path:
//   socket://HOST:PORT    raw TCP: the connection carries the line's bytes as they
//                         are (ser2net's "accepter: tcp,...");
//   rfc2217://HOST:PORT   Telnet with COM-PORT-OPTION (RFC 2217): the server is
//                         told the speed and the line format (8 data bits, no
//                         parity, 2 stop bits), DTR and RTS, and data bytes 0xFF are
//                         doubled on the connection.
// HOST is a name, an IPv4 address or an IPv6 address in brackets; PORT is 1..65535.
struct NetworkPort {
    bool telnet = false;  // rfc2217://
    std::string host;     // without the brackets of an IPv6 address
    std::string service;  // the port number, as digits
};
// Whether `path` starts with one of the two schemes (in any case).
bool IsNetworkPortName(std::string_view path);
// The parts of a network port name; false when it is none or does not parse.
bool ParseNetworkPort(std::string_view path, NetworkPort *out);
// The longest a network port's connection, and then its Telnet negotiation, may take.
inline constexpr int32_t kConnectTimeoutMs = 5000;

// The serial ports "COM1".."COM9" both front ends offer: the port numbers
// kFirstComPort..kLastComPort.
inline constexpr int32_t kFirstComPort = 1;
inline constexpr int32_t kLastComPort = 9;

// The device path of "COM<port>" into `out` (zero-terminated). False for a port
// that names no device (anything but kFirstComPort..kLastComPort) or a path that
// does not fit.
bool PortDevicePath(int32_t port, char *out, std::size_t outSize);

// Why the last OpenPort or OpenPortPath of a link ended as it did, kept beside its
// result code until the next open. The device path is the one tried ("COM<n>" for a
// port number that names no device); `error` is the errno of the step that failed,
// `step` names that step and `call` is its name as text (for messages):
//
//   result         step, call         error, and what it means for the operator
//   kOpenOk        None ""            0
//   kOpenBadSpeed  Speed "speed"      0: the speed is not an accepted one; nothing opened
//   kOpenNoPort    Port "port"        ENODEV: the port number names no device
//   kOpenNoPort    Open "open"        ENOENT (no such device), EACCES or EPERM (no
//                                     permission), EBUSY (held exclusively by another
//                                     program), ENAMETOOLONG, ...
//   kOpenNoPort    Flock "flock"      EWOULDBLOCK: another program holds the port locked
//   kOpenBadMode   Mode "mode"        EINVAL: the mode text does not parse
//   kOpenRefused   Tcgetattr          ENOTTY: not a serial device (a regular file,
//                  "tcgetattr"        /dev/null, ...); or the settings are refused
//                  Cfsetspeed, Tcsetattr, Fcntl ("cfsetspeed", "tcsetattr", "fcntl")
//
// and for a network port (NetworkPort), the path being its address as given:
//
//   kOpenNoPort    Address "address"  EINVAL: not HOST:PORT after the scheme
//   kOpenNoPort    Getaddrinfo        EHOSTUNREACH: the host name is not known
//                  "getaddrinfo"
//   kOpenNoPort    Connect "connect"  ECONNREFUSED (nothing listens there), ETIMEDOUT
//                                     (no answer within kConnectTimeoutMs), ECANCELED
//                                     (the link's cancel), ENETUNREACH, ...
//                  Socket "socket"    the system gives no socket
//   kOpenRefused   Rfc2217 "rfc2217"  EPROTONOSUPPORT: the server refuses
//                                     COM-PORT-OPTION; ETIMEDOUT: it did not confirm
//                                     the line settings; EPROTO: it confirmed other
//                                     line settings (`said` names them); ECONNRESET:
//                                     it closed the connection meanwhile (`said` holds
//                                     its last words, if any)
//
// PortProblemOf() sorts these for a message; strerror(error) gives the system's own
// text for the rest.
enum class PortStep {
    None,
    Speed,
    Port,
    Open,
    Flock,
    Mode,
    Cfsetspeed,
    Tcgetattr,
    Tcsetattr,
    Fcntl,
    Address,
    Getaddrinfo,
    Socket,
    Connect,
    Rfc2217,
};
// The name of `step` as PortError::call gives it ("" for None).
const char *PortStepName(PortStep step);

inline constexpr std::size_t kPortPathSize = 256;
inline constexpr std::size_t kServerWordsSize = 128;
struct PortError {
    int32_t result = 0;              // the open's result code
    int error = 0;                   // errno of the failing step; 0 when none failed
    PortStep step = PortStep::None;  // the failing step, as tabled above
    const char *call = "";           // PortStepName(step)
    char path[kPortPathSize]{};      // the device path tried, zero-terminated (cut to fit)
    // A network port: the line of text the server sent last before it closed the
    // connection (such as "Port already in use"), or the line settings it confirmed
    // instead of those asked; zero-terminated, empty when none.
    char said[kServerWordsSize]{};
};

enum class PortProblem {
    None,          // the port is open
    BadSpeed,      // kOpenBadSpeed
    NoDevice,      // no such device (ENOENT, ENODEV, ENXIO)
    NoPermission,  // EACCES, EPERM
    Busy,          // another program holds the port (EBUSY, EWOULDBLOCK)
    NotSerial,     // ENOTTY: the path is no serial device
    Other,         // anything else: show strerror(error)
};
PortProblem PortProblemOf(const PortError &error);

// A process that holds a device open.
struct PortHolder {
    int32_t pid = 0;
    char name[16]{};  // its command name (/proc/<pid>/comm), zero-terminated
};
// The process that holds the lock on the device at `devicePath` (/proc/locks), as
// every program that takes the port locks it; else, looking through /proc/<pid>/fd,
// one that has the device open (the same device, whatever name it was opened by).
// Another process is preferred to this one; this one is reported when it is the only
// holder.
// False when none is found, which includes holders whose /proc entries this process
// may not read (other users' programs, unless run as root).
bool FindPortHolder(const char *devicePath, PortHolder *holder);

// The serial devices present under the device folder `devRoot` (normally "/dev"),
// as paths for OpenPortPath: every USB adapter (ttyUSB*, ttyACM*) under its
// devRoot/serial/by-id/ name when it has one, else as devRoot/ttyUSBn or
// devRoot/ttyACMn; by-id names that point elsewhere are listed too. Sorted, with
// numbers in names in numeric order (ttyUSB2 before ttyUSB10). Empty when none.
std::vector<std::string> ListSerialDevices(const char *devRoot = "/dev");

// The mode text for `port` and `speed`, such as "COM1:9600,N,8,2": "COM", the
// character 0x30 + port, the speed piece and "N,8,2". False when the speed is not an
// accepted one (1200, 2400, 4800, 9600, 19200, 38400) or the text does not fit.
inline constexpr std::size_t kModeTextSize = 24;
bool BuildModeText(int32_t port, int32_t speed, char *out, std::size_t outSize);

// Line settings as a mode text describes them: "[COMn:]speed,parity,data,stop" with
// parity one of N, E, O (either case), 5 to 8 data bits and 1 or 2 stop bits.
struct LineSettings {
    uint32_t speed = 0;    // bit/s; one of the speeds a serial port offers
    char parity = 'N';     // 'N', 'E' or 'O'
    uint8_t dataBits = 8;  // 5..8
    uint8_t stopBits = 1;  // 1 or 2
};
bool ParseModeText(const char *text, LineSettings *out);

// Modem control lines that a link changes, in the order it changes them. A link's
// hook, when set, is called just before each change is asked of its port (whether
// or not the port supports it); it is a diagnostic and test observation point.
enum class ModemLine { RaiseDtr, LowerRts, LowerDtr };
using ModemLineHook = std::function<void(ModemLine change)>;

// Bytes a link handed to its port and read from it since the link was made.
struct LinkTraffic {
    uint64_t sent = 0;
    uint64_t received = 0;
};

// ---------------------------------------------------------------------------
// Frames
//
// A frame is LF, the text, CR and two check bytes, the high byte of the frame CRC
// first. The frame CRC covers the text and the CR (not the LF): polynomial
// x^16 + x^15 + 1 (0x8001), register starting at 0, bits most significant first, no
// reflection, no final XOR. Check value over "123456789": 0xA829.

// The frame CRC of `count` bytes.
uint16_t FrameCrc(const uint8_t *bytes, std::size_t count);

// Writes the frame of the zero-terminated `text` (n bytes) into out[0 .. n+3] and
// returns out. Returns nullptr and writes nothing when n + 4 > outSize. The frame
// is n + 4 bytes long; no terminating zero follows it.
uint8_t *BuildFrame(const char *text, uint8_t *out, std::size_t outSize);

// The frame of `text`, every byte of it (a zero byte too), as BuildFrame writes it.
std::vector<uint8_t> Frame(std::string_view text);

// ---------------------------------------------------------------------------
// Station selection, presence check, line release

// SelectStation and PollStation results.
inline constexpr int32_t kSelectOk = 0;         // status line in the reply buffer
inline constexpr int32_t kSelectNoAnswer = -1;  // no complete answer in 5 (16) tries
const char *SelectResultText(int32_t result);

// ReleaseLine results.
inline constexpr int32_t kReleaseOk = 1;
inline constexpr int32_t kReleaseNotOpen = -1;  // no link open; nothing sent
const char *ReleaseResultText(int32_t result);

// DetectStation results.
inline constexpr int32_t kDetectOk = 1;
inline constexpr int32_t kDetectNotOpen = -1;
inline constexpr int32_t kDetectBadStation = -2;  // outside 1..99; nothing sent
inline constexpr int32_t kDetectNoAnswer = -3;
const char *DetectResultText(int32_t result);

// The line speeds OpenPort and OpenPortPath accept, slowest first.
inline constexpr std::array<int32_t, 6> kAcceptedSpeeds{1200, 2400, 4800, 9600, 19200, 38400};
constexpr bool IsAcceptedSpeed(int32_t speed) {
    for (int32_t accepted : kAcceptedSpeeds) {
        if (accepted == speed) {
            return true;
        }
    }
    return false;
}

// Stations 1..99; their address is two ASCII digits, tens then units.
inline constexpr int32_t kFirstStation = 1;
inline constexpr int32_t kLastStation = 99;
inline constexpr std::array<uint8_t, 2> StationDigits(int32_t station) {
    return {static_cast<uint8_t>('0' + station / 10 % 10),
            static_cast<uint8_t>('0' + station % 10)};
}

// The second of quiet after a release counts from this long after the release left
// the port (see Link::ReleaseLine).
inline constexpr int32_t kReleaseMarginMs = 20;

// ---------------------------------------------------------------------------
// The byte channel
//
// Line time. A serial port takes bytes into its queues (the kernel's, the UART's
// FIFO, a USB adapter's buffers) at once and sends them at the line speed, 11 bits a
// byte, afterwards. A link keeps when what it has sent will have left the line: the
// moment each write handed its bytes over, or the end of what was queued before
// them, plus their line time; no earlier than the write returned. Every wait that
// follows a send counts from then: the 300 ms for an answer's first byte, the second
// of quiet after a release, the settling after a failure, and a front end's pauses
// between sends (a pause of zero sends at once). tcdrain() alone would not do: it has
// no deadline, and the adapter still holds bytes after it returns.

// Bits a byte takes on the line: start bit, 8 data bits, 2 stop bits.
inline constexpr uint32_t kBitsPerByte = 11;

// Beyond the line time of the bytes, the time a write is given (Link::SendBytes).
inline constexpr int32_t kWriteMarginMs = 1000;
// The line-release sequence, SendRelease(8, 8), is this long.
inline constexpr std::size_t kLineReleaseBytes = 18;
// Times a priority byte is offered to a port that refuses it (Link::SendPriorityByte).
inline constexpr int kPriorityByteTries = 10;
// How SettleInput lets a line settle (Link::SettleInput).
inline constexpr int32_t kSettleQuietMs = 20;
inline constexpr int32_t kSettleLimitMs = 1000;
// The longest a received line may last beyond the time its buffer needs at the line
// speed (Link::ReceiveLine).
inline constexpr int32_t kLineLimitMs = 2000;

enum class LineRead {
    Complete,  // the CR arrived; buffer[*length] is the CR
    Missing,   // no byte at all came for 300 ms before the CR
    TooLong,   // a line byte arrived with no room left for it and the CR
    Overdue,   // only fill bytes for 300 ms, or the line went on past its limit
};

// ---------------------------------------------------------------------------
// Priorities

// Counts the priority raises made for one link; read from any thread.
class PriorityCount {
  public:
    // Guards that have raised and not yet restored.
    int32_t Active() const { return active_.load(); }
    // Guards constructed since the count was made.
    uint64_t Raises() const { return raises_.load(); }

  private:
    friend class PriorityRaise;
    std::atomic<int32_t> active_{0};
    std::atomic<uint64_t> raises_{0};
};

// Raises the calling thread as far as the process is allowed for the guard's
// lifetime: nice to the lowest value permitted, then SCHED_FIFO at its highest
// priority (at the RLIMIT_RTPRIO ceiling when that is lower). Failures are
// ignored. The nice value, policy and priority found at construction come back on
// Restore() or destruction, whichever is first. The guard reports itself to `count`,
// which must outlive it.
class PriorityRaise {
  public:
    explicit PriorityRaise(PriorityCount &count);
    ~PriorityRaise();
    PriorityRaise(const PriorityRaise &) = delete;
    PriorityRaise &operator=(const PriorityRaise &) = delete;

    void Restore();

  private:
    PriorityCount &count_;
    int savedNice_ = 0;
    int savedPolicy_ = 0;
    int savedPriority_ = 0;
    bool niceKnown_ = false;
    bool schedKnown_ = false;
    bool active_ = true;
};

// ---------------------------------------------------------------------------
// The link

class Link {
  public:
    // A link with no port open, station 01, no trace. Its cancel is an eventfd of
    // its own, made here.
    Link();
    // A port still open is closed quietly (no bytes; its settings restored) and the
    // cancel's eventfd with it.
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // The port, its state and the station addressed.
    LinkRecord &State() { return state_; }
    const LinkRecord &State() const { return state_; }
    // Status lines and write replies, as SelectStation and WriteRecord leave them.
    ReplyLine &ReplyBuffer() { return reply_; }
    const ReplyLine &ReplyBuffer() const { return reply_; }
    // The priority raises made for this link's exchanges.
    PriorityCount &Priorities() { return priorities_; }
    const PriorityCount &Priorities() const { return priorities_; }

    // -----------------------------------------------------------------------
    // Opening and closing the port

    // Opens port "COM<port>" at `speed` bit/s, 8 data bits, no parity, 2 stop bits,
    // no flow control, reads ending after 300 ms; raises DTR and lowers RTS. Sends
    // nothing. A handle that an earlier OpenPort left in the state is closed first
    // (quietly: no bytes, no state change), so that no port is ever left open out of
    // reach. After -4 or -5 the port is closed again: the state shows the handle
    // null, the status -1 and the port number unchanged.
    int32_t OpenPort(int32_t port, int32_t speed);

    // Opens the device at `path` (such as /dev/ttyUSB0 or a /dev/serial/by-id/ name)
    // as OpenPort opens "COMn", with the same steps, results and state changes; on
    // success State().portNumber is kPathPort. A null or empty path names no device.
    // A network port name (NetworkPort) connects to it instead, within
    // kConnectTimeoutMs (a cancel ends the wait), with TCP_NODELAY; an rfc2217 port
    // then has its line settings confirmed by the server.
    int32_t OpenPortPath(const char *path, int32_t speed);

    // When `port` is the open port: sends the line-release sequence, waits until it
    // has been transmitted, lowers DTR, restores the device's earlier settings and
    // closes it.
    int32_t ClosePort(int32_t port);

    // Why the last OpenPort or OpenPortPath ended as it did (see PortError).
    const PortError &LastPortError() const { return portError_; }

    // The hook called before each modem line change (see ModemLine); empty: none.
    void SetModemLineHook(ModemLineHook hook);

    // The file that the next OpenPort or OpenPortPath appends the trace of its port
    // to (created when missing); empty: no trace. An open port keeps the trace it
    // was opened with until ClosePort writes it out and closes it.
    void SetTrace(std::string path);
    const std::string &TracePath() const { return tracePath_; }

    // Bytes handed to the port and read from it since the link was made.
    LinkTraffic Traffic() const { return traffic_; }

    // -----------------------------------------------------------------------
    // Station selection, presence check, line release

    // Writes the address digits of `station` (1..99) into the state.
    void SetStationAddress(int32_t station);

    // Addresses the station in the state (up to 5 tries) and reads its status line
    // into the reply buffer; ACK and 3 fill bytes on success, the release sequence
    // after the last failed try. Input left over from earlier exchanges is discarded
    // first (nothing between its tries). A send that fails (cancel, port fault,
    // write deadline) ends it at once with kSelectNoAnswer, sending nothing more.
    // Expects the port open.
    int32_t SelectStation();

    // The presence poll: 5 fill bytes, then up to 16 selections without trailing
    // fill; on an answer the ACK goes out as a priority byte. Discards left-over
    // input first; a failed send ends it as in SelectStation. Expects the port open.
    int32_t PollStation();

    // Sends the line-release sequence and waits until more than 1000 ms have passed
    // since it left the line (reading the clock, not sleeping; a cancel ends the
    // wait), at raised priority. The second counts from kReleaseMarginMs after
    // LineIdleAt(): a USB adapter passes bytes on to its UART in frames of its own, a
    // little after the port took them, and the register must see the whole second.
    int32_t ReleaseLine();

    // Presence check of `station`: release, poll, release, at raised priority.
    int32_t DetectStation(int32_t station);

    // -----------------------------------------------------------------------
    // The byte channel on the open port (State().handle)

    // The moment everything sent so far will have left the line (in the past once
    // the line is idle).
    std::chrono::steady_clock::time_point LineIdleAt() const { return lineIdle_; }
    // The time `count` bytes take on the line at the open port's speed.
    std::chrono::steady_clock::duration LineTime(std::size_t count) const;

    // Hands every byte to the port, retrying short and interrupted writes, within a
    // deadline: the time the bytes and those queued ahead of them need at the line
    // speed plus kWriteMarginMs. True when all were handed over; false when the
    // deadline passed (the other side takes no more), the link is cancelled, the port
    // failed (LinkFault) or no port is open. Bytes handed over before a failure stay
    // sent.
    bool SendBytes(const uint8_t *bytes, std::size_t count);
    // Sends `count` fill bytes, in writes of at most 16.
    bool SendFill(std::size_t count);
    // `before` x 0xFF, 0x13 0x13, `after` x 0xFF in three writes: how every exchange
    // ends. Stops at the first write that fails.
    bool SendRelease(std::size_t before, std::size_t after);
    // The line-release sequence: SendRelease(8, 8), kLineReleaseBytes in all.
    bool SendLineRelease();
    // Sends one byte ahead of the exchange, as a priority character; a port that
    // refuses it is offered it again, at most kPriorityByteTries times in all, within
    // the deadline of SendBytes.
    bool SendPriorityByte(uint8_t byte);

    // Reads one byte. False when none arrived within 300 ms of the later of the call
    // and LineIdleAt(), the link is cancelled or the port failed.
    bool ReceiveByte(uint8_t *byte);

    // Reads the line of a frame after its LF: every byte up to CR into `buffer`, then
    // the CR. A fill byte 0xFF is not counted: with `keepFill` it is stored at the
    // next position (and overwritten by the byte after it), without it it is not
    // stored at all. At most size - 1 line bytes fit; the line length goes to
    // *length. Fill bytes do not keep a line alive: it ends when no byte other than
    // fill has come for 300 ms, or when it has lasted kLineLimitMs plus the time
    // `size` bytes need at the line speed.
    LineRead ReceiveLine(uint8_t *buffer, std::size_t size, bool keepFill, std::size_t *length);

    // Drops every byte received and not yet read: what an earlier exchange left
    // behind must not be taken for the answer to the next. Costs one poll when there
    // is none.
    void DiscardInput();
    // After a failed attempt: drops what has arrived and whatever goes on arriving,
    // until the line has been quiet for kSettleQuietMs (at least three byte times),
    // for at most kSettleLimitMs in all; both counted from LineIdleAt() when that is
    // later. A cancel or a port fault ends it at once.
    void SettleInput();

    // Cancelling the line work from another thread (a front end's stop). Setting the
    // cancel wakes a wait for a byte or for room in the output queue at once (within
    // a few milliseconds). While it is set, ReceiveByte reports no byte and SendBytes
    // sends nothing and reports failure, so a transaction in progress fails at its
    // next step and returns its failure code. The cancel stays set until cleared;
    // clear it before the next transaction. Only this link's work is cancelled.
    void SetLinkCancel(bool cancel);
    bool LinkCancelled() const { return cancel_.load(); }

    // The errno of a failure of the port itself since it was last opened: an I/O
    // error of a read or write, or a hang-up (POLLHUP, POLLERR, end of file; EIO when
    // the system gave no errno of its own), such as an adapter pulled out or the
    // other end of a pseudo-terminal closed. 0 while there was none. A read that
    // merely times out is no failure. Once set, every transfer on the port fails at
    // once.
    int LinkFault() const { return fault_.load(); }

    // A network port whose connection has ended (LinkFault() set): the last line of
    // plain text the server sent before, such as ser2net's "Port already in use";
    // empty when it sent none, or the port is no network port.
    std::string ServerWords() const;

  private:
    using Clock = std::chrono::steady_clock;
    enum class Wait { Ready, TimedOut, Cancelled, Failed };

    // Channel.cpp: the byte channel.
    // A port has just been opened at `speed` bit/s: no fault yet; the trace file set
    // (if any) is opened for appending.
    void ChannelOpened(int32_t speed);
    // The port is about to be closed: the trace is written out and closed.
    void ChannelClosing();
    void ClearWake();
    void NoteSent(Clock::time_point handedFrom, std::size_t count);
    Clock::time_point WaitStart() const;
    void NoteFault(int error);
    Wait WaitFor(int fd, short events, Clock::time_point deadline);
    bool ReceiveByteBy(uint8_t *byte, Clock::time_point deadline);
    void DropInput(Clock::duration quiet, Clock::time_point from, Clock::time_point limit);
    // Hands `count` data bytes to the port in at most `maxWrites` writes (0: as many
    // as the deadline allows), as they go on its connection; the line time, the
    // traffic and the trace count the data bytes, each once the whole of it has been
    // handed over.
    bool WriteBy(const uint8_t *bytes, std::size_t count, Clock::time_point deadline,
                 int maxWrites);
    bool Usable() const;
    void Traced(bool toRegister, const uint8_t *bytes, std::size_t count);
    // Data bytes received: on a port that may carry a server's own words, the last of
    // them are kept for ServerWords().
    void Heard(const uint8_t *bytes, std::size_t count);
    // The last line of plain text among them; empty if none.
    std::string LastWords() const;

    // Port.cpp: opening and closing.
    // The transport of the open port (State().handle). A handle put in the state by
    // other means than an open is taken for a serial device's.
    Transport &Port();
    // The last steps of every open that succeeded, device or network: the modem
    // lines, the channel's state, and the report.
    int32_t Opened(int32_t port, int32_t speed, const char *path);
    void ChangeModemLine(Transport &port, ModemLine change);
    void DropLeftoverHandle();
    // Notes how the open of `path` ended.
    int32_t Report(int32_t result, const char *path, PortStep step, int error);
    // The state of a port that did not open: `handle` (kInvalidHandle after a failed
    // open of a device, kNullHandle when it was closed again), status -1, no transport.
    int32_t NotOpened(int32_t result, const char *path, PortStep step, int error, int handle);
    int32_t OpenDevice(const char *path, int32_t port, int32_t speed, const char *mode);

    // Network.cpp: network ports.
    int32_t OpenNetwork(const char *path, int32_t speed);
    int Connect(const NetworkPort &address, Clock::time_point deadline, PortStep *step);
    // Agrees COM-PORT-OPTION with the server and has it confirm the line settings.
    // True when done; else false with errno set.
    bool NegotiateTelnet(Rfc2217Port &port, int32_t speed, Clock::time_point deadline);

    // Station.cpp.
    bool SendSelectionCommand();
    bool ReceiveStatusLine();

    LinkRecord state_;
    ReplyLine reply_{};
    PriorityCount priorities_;

    std::atomic<bool> cancel_{false};
    int wake_ = -1;  // eventfd that wakes the waits on the port when the cancel is set
    std::atomic<int> fault_{0};
    LinkTraffic traffic_;
    // The speed that the line time counts by until a port opens at its own.
    static constexpr int32_t kSpeedBeforeOpen = 9600;
    int32_t speed_ = kSpeedBeforeOpen;
    // When everything handed to the port will have left the line. A serial port
    // takes bytes into its queues at once and sends them at the line speed
    // afterwards, so the waits that follow a send count from here, not from when
    // write() returned.
    Clock::time_point lineIdle_{};

    std::string tracePath_;
    int traceFd_ = -1;                  // the trace file, open while a port is
    std::unique_ptr<LineTrace> trace_;  // null: no trace, and no cost

    ModemLineHook modemLineHook_;
    PortError portError_;
    // What carries the open port's bytes (link/Transport.h); chosen when it opens.
    std::unique_ptr<Transport> transport_;
    std::string heard_;  // the last data bytes a network port received
};

}  // namespace vedla
