// The serial link to the cash register.
//
// One RS-232 port at a time, opened and configured by OpenPort and closed by
// ClosePort, described by the global LinkState. On that port: the frame builder and
// its check bytes (BuildFrame), station selection (SelectStation), the presence
// check (PollStation, DetectStation) and the line-release sequence (ReleaseLine).
// The byte channel below them (SendBytes, ReceiveByte, ...) and the priority raise
// (PriorityRaise) are offered to the record exchange as well. For a front end that
// lets the operator pick a port: the serial devices present (ListSerialDevices), the
// cause of a failed open (LastPortError) and who holds a busy port (FindPortHolder).
//
// All of it runs on one thread at a time (a front end's line worker); LinkState and
// ReplyBuffer are not locked. Only the cancel below may be set from another thread. Nothing here
// throws: failures are negative result codes, named below once per routine family.
//
// The port "COMn" (n = 1..9) is the device named by the environment variable
// VEDLAPRG_COMn when it is set, else /dev/ttyS(n-1). Port 0 names no device.
//
// With VEDLAPRG_TRACE=FILE in the environment when a port is opened, every byte sent
// and received on it is appended to FILE in the form of link/Trace.h (that of
// vedla-sim --trace). Without it the trace costs one test of a pointer per transfer.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vedla {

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
    uint8_t nak = kNak;                        // the protocol's refusal; never sent
    std::array<uint8_t, 2> station{'0', '1'};  // ASCII tens and units digits
};

// The one link of the program.
extern LinkRecord LinkState;

// Receives status lines and the write transaction's reply line, up to and including
// their CR; no terminating zero. At most 243 line bytes and the CR.
inline constexpr std::size_t kReplyBufferSize = 244;
extern std::array<uint8_t, kReplyBufferSize> ReplyBuffer;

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

// Opens port "COM<port>" at `speed` bit/s, 8 data bits, no parity, 2 stop bits, no
// flow control, reads ending after 300 ms; raises DTR and lowers RTS. Sends nothing.
// A handle that an earlier OpenPort left in LinkState is closed first (quietly: no
// bytes, no state change), so that no port is ever left open out of reach.
// After -4 or -5 the port is closed again: LinkState shows the handle null, the
// status -1 and the port number unchanged.
int32_t OpenPort(int32_t port, int32_t speed);

// The port number that LinkState shows for a port opened by its device path; it
// closes with ClosePort(kPathPort).
inline constexpr int32_t kPathPort = 10;

// Opens the device at `path` (such as /dev/ttyUSB0 or a /dev/serial/by-id/ name) as
// OpenPort opens "COMn", with the same steps, results and LinkState changes; on
// success LinkState.portNumber is kPathPort. A null or empty path names no device.
int32_t OpenPortPath(const char *path, int32_t speed);

// When `port` is the open port: sends the line-release sequence, waits until it has
// been transmitted, lowers DTR, restores the device's earlier settings and closes it.
int32_t ClosePort(int32_t port);

// The device path of "COM<port>" into `out` (zero-terminated). False for a port
// that names no device (anything but 1..9) or a path that does not fit.
bool PortDevicePath(int32_t port, char *out, std::size_t outSize);

// Why the last OpenPort or OpenPortPath ended as it did, kept beside its result code
// until the next open. The device path is the one tried ("COM<n>" for a port number
// that names no device); `error` is the errno of the call that failed, and `call`
// names that call:
//
//   result         call          error, and what it means for the operator
//   kOpenOk        ""            0
//   kOpenBadSpeed  "speed"       0: the speed is not an accepted one; nothing opened
//   kOpenNoPort    "port"        ENODEV: the port number names no device
//   kOpenNoPort    "open"        ENOENT (no such device), EACCES or EPERM (no
//                                permission), EBUSY (held exclusively by another
//                                program), ENAMETOOLONG, ...
//   kOpenNoPort    "flock"       EWOULDBLOCK: another program holds the port locked
//   kOpenBadMode   "mode"        EINVAL: the mode text does not parse
//   kOpenRefused   "tcgetattr"   ENOTTY: not a serial device (a regular file,
//                  "tcsetattr"   /dev/null, ...); or the settings are refused
//                  "fcntl"
//
// PortProblemOf() sorts these for a message; strerror(error) gives the system's own
// text for the rest.
inline constexpr std::size_t kPortPathSize = 256;
struct PortError {
    int32_t result = 0;          // the open's result code
    int error = 0;               // errno of the failing call; 0 when none failed
    const char *call = "";       // the failing call, as tabled above
    char path[kPortPathSize]{};  // the device path tried, zero-terminated (cut to fit)
};
const PortError &LastPortError();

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
// Looks through /proc/<pid>/fd of every process for one that has the device at
// `devicePath` open (the same device, whatever name it was opened by). Another
// process is preferred to this one; this one is reported when it is the only holder.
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

// Modem control lines that the link changes, in the order it changes them. The
// hook, when set, is called just before each change is asked of the port (whether
// or not the port supports it); it is a diagnostic and test observation point.
enum class ModemLine { RaiseDtr, LowerRts, LowerDtr };
using ModemLineHook = void (*)(ModemLine change);
void SetModemLineHook(ModemLineHook hook);

// Bytes handed to the port and bytes read from it since the program started.
struct LinkTraffic {
    uint64_t sent = 0;
    uint64_t received = 0;
};
LinkTraffic Traffic();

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

// ---------------------------------------------------------------------------
// Station selection, presence check, line release

// SelectStation and PollStation results.
inline constexpr int32_t kSelectOk = 0;         // status line in ReplyBuffer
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
// Writes the address digits of `station` (1..99) into LinkState.
void SetStationAddress(int32_t station);

// Addresses the station in LinkState (up to 5 tries) and reads its status line into
// ReplyBuffer; ACK and 3 fill bytes on success, the release sequence after the last
// failed try. Input left over from earlier exchanges is discarded first (nothing
// between its tries). A send that fails (cancel, port fault, write deadline) ends it
// at once with kSelectNoAnswer, sending nothing more. Expects the port open.
int32_t SelectStation();

// The presence poll: 5 fill bytes, then up to 16 selections without trailing fill;
// on an answer the ACK goes out as a priority byte. Discards left-over input first;
// a failed send ends it as in SelectStation. Expects the port open.
int32_t PollStation();

// Sends the line-release sequence and waits until more than 1000 ms have passed since
// it left the line (reading the clock, not sleeping; a cancel ends the wait), at
// raised priority. The second counts from kReleaseMarginMs after LineIdleAt(): a USB
// adapter passes bytes on to its UART in frames of its own, a little after the port
// took them, and the register must see the whole second.
inline constexpr int32_t kReleaseMarginMs = 20;
int32_t ReleaseLine();

// Presence check of `station`: release, poll, release, at raised priority.
int32_t DetectStation(int32_t station);

// ---------------------------------------------------------------------------
// The byte channel on the open port (LinkState.handle)

// Line time. A serial port takes bytes into its queues (the kernel's, the UART's
// FIFO, a USB adapter's buffers) at once and sends them at the line speed, 11 bits a
// byte, afterwards. The link keeps when what it has sent will have left the line: the
// moment each write handed its bytes over, or the end of what was queued before
// them, plus their line time; no earlier than the write returned. Every wait that
// follows a send counts from then: the 300 ms for an answer's first byte, the second
// of quiet after a release, the settling after a failure, and a front end's pauses
// between sends (a pause of zero sends at once). tcdrain() alone would not do: it has
// no deadline, and the adapter still holds bytes after it returns.

// Bits a byte takes on the line: start bit, 8 data bits, 2 stop bits.
inline constexpr uint32_t kBitsPerByte = 11;

// The moment everything sent so far will have left the line (in the past once the
// line is idle).
std::chrono::steady_clock::time_point LineIdleAt();
// The time `count` bytes take on the line at the open port's speed.
std::chrono::steady_clock::duration LineTime(std::size_t count);

// Hands every byte to the port, retrying short and interrupted writes, within a
// deadline: the time the bytes and those queued ahead of them need at the line speed
// plus kWriteMargin. True when all were handed over; false when the deadline passed (the
// other side takes no more), the link is cancelled, the port failed (LinkFault) or
// no port is open. Bytes handed over before a failure stay sent.
inline constexpr int32_t kWriteMarginMs = 1000;
bool SendBytes(const uint8_t *bytes, std::size_t count);
// Sends `count` fill bytes, in writes of at most 16.
bool SendFill(std::size_t count);
// `before` x 0xFF, 0x13 0x13, `after` x 0xFF in three writes: how every exchange
// ends. Stops at the first write that fails.
bool SendRelease(std::size_t before, std::size_t after);
// The line-release sequence: SendRelease(8, 8), kLineReleaseBytes in all.
inline constexpr std::size_t kLineReleaseBytes = 18;
bool SendLineRelease();
// Sends one byte ahead of the exchange, as a priority character; a port that
// refuses it is offered it again, at most kPriorityByteTries times in all, within
// the deadline of SendBytes.
inline constexpr int kPriorityByteTries = 10;
bool SendPriorityByte(uint8_t byte);

// Reads one byte. False when none arrived within 300 ms of the later of the call and
// LineIdleAt(), the link is cancelled or the port failed.
bool ReceiveByte(uint8_t *byte);

// Drops every byte received and not yet read: what an earlier exchange left behind
// must not be taken for the answer to the next. Costs one poll when there is none.
void DiscardInput();
// After a failed attempt: drops what has arrived and whatever goes on arriving,
// until the line has been quiet for kSettleQuietMs (at least three byte times), for
// at most kSettleLimitMs in all; both counted from LineIdleAt() when that is later.
// A cancel or a port fault ends it at once.
inline constexpr int32_t kSettleQuietMs = 20;
inline constexpr int32_t kSettleLimitMs = 1000;
void SettleInput();

// Cancelling the line work from another thread (a front end's stop). Setting the
// cancel wakes a wait for a byte or for room in the output queue at once (within a
// few milliseconds). While it is set, ReceiveByte reports no byte and SendBytes
// sends nothing and reports failure, so a transaction in progress fails at its next
// step and returns its failure code. The cancel stays set until cleared; clear it
// before the next transaction.
void SetLinkCancel(bool cancel);
bool LinkCancelled();

// The errno of a failure of the port itself since it was last opened: an I/O error
// of a read or write, or a hang-up (POLLHUP, POLLERR, end of file; EIO when the
// system gave no errno of its own), such as an adapter pulled out or the other end
// of a pseudo-terminal closed. 0 while there was none. A read that merely times out
// is no failure. Once set, every transfer on the port fails at once.
int LinkFault();

// Reads the line of a frame after its LF: every byte up to CR into `buffer`, then
// the CR. A fill byte 0xFF is not counted: with `keepFill` it is stored at the next
// position (and overwritten by the byte after it), without it it is not stored at
// all. At most size - 1 line bytes fit; the line length goes to *length.
// Fill bytes do not keep a line alive: it ends when no byte other than fill has come
// for 300 ms, or when it has lasted kLineLimitMs plus the time `size` bytes need at
// the line speed.
inline constexpr int32_t kLineLimitMs = 2000;
enum class LineRead {
    Complete,  // the CR arrived; buffer[*length] is the CR
    Missing,   // no byte at all came for 300 ms before the CR
    TooLong,   // a line byte arrived with no room left for it and the CR
    Overdue,   // only fill bytes for 300 ms, or the line went on past its limit
};
LineRead ReceiveLine(uint8_t *buffer, std::size_t size, bool keepFill, std::size_t *length);

// ---------------------------------------------------------------------------
// Priorities

// Raises the calling thread as far as the process is allowed for the guard's
// lifetime: nice to the lowest value permitted, then SCHED_FIFO at its highest
// priority (at the RLIMIT_RTPRIO ceiling when that is lower). Failures are
// ignored. The nice value, policy and priority found at construction come back on
// Restore() or destruction, whichever is first.
class PriorityRaise {
  public:
    PriorityRaise();
    ~PriorityRaise();
    PriorityRaise(const PriorityRaise &) = delete;
    PriorityRaise &operator=(const PriorityRaise &) = delete;

    void Restore();

    // Guards that have raised and not yet restored, in the whole process.
    static int32_t Active();
    // Guards constructed since the program started.
    static uint64_t Raises();

  private:
    int savedNice_ = 0;
    int savedPolicy_ = 0;
    int savedPriority_ = 0;
    bool niceKnown_ = false;
    bool schedKnown_ = false;
    bool active_ = true;
};

}  // namespace vedla
