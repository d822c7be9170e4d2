// The serial port of a link: making and ending the link, opening and closing its
// port, the mode text.
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "link/Link.h"
#include "link/Telnet.h"
#include "link/Trace.h"

namespace vedla {
namespace {

// The speeds a mode text may name, with their termios constants.
struct SpeedEntry {
    uint32_t speed;
    speed_t constant;
};
constexpr SpeedEntry kLineSpeeds[] = {
    {110, B110},     {300, B300},     {600, B600},       {1200, B1200},
    {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The address of a member function's code. Under the Itanium C++ ABI (GCC and clang
// on Linux) a pointer to a non-virtual member function holds that address in its
// first word.
template <typename Member>
uintptr_t CodeOf(Member member) {
    static_assert(sizeof member == 2 * sizeof(uintptr_t));
    uintptr_t words[2] = {};
    std::memcpy(words, &member, sizeof words);
    return words[0];
}

// The link's routines stay resident once a port has been opened, so that no page
// fault stretches the gap between two bytes of an exchange. Each routine's entry page
// and the page after it are locked; the results are ignored. They stay locked until
// the program ends: locks do not nest, and another link may still have its port open.
void LockLinkCode() {
    const uintptr_t routines[] = {
        CodeOf(&Link::SendBytes),
        CodeOf(&Link::ReceiveByte),
        CodeOf(&Link::ReceiveLine),
        CodeOf(&Link::SelectStation),
        CodeOf(&Link::PollStation),
        CodeOf(&Link::ReleaseLine),
        CodeOf(&Link::DetectStation),
        reinterpret_cast<uintptr_t>(&BuildFrame),
        reinterpret_cast<uintptr_t>(&FrameCrc),
        CodeOf(&Link::SendPriorityByte),
    };
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) {
        return;
    }
    const auto page = static_cast<uintptr_t>(pageSize);
    for (uintptr_t routine : routines) {
        (void)mlock(reinterpret_cast<void *>(routine & ~(page - 1)), 2 * page);
    }
}

}  // namespace

Link::Link() : wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Link::~Link() {
    DropLeftoverHandle();
    if (wake_ >= 0) {
        close(wake_);
    }
}

// Modem control changes are asked for and their failures ignored: pseudo-terminals
// and some adapters have no modem lines. An rfc2217 server is asked to change its
// own; a raw network port has none.
void Link::ChangeModemLine(int fd, ModemLine change) {
    if (modemLineHook_) {
        modemLineHook_(change);
    }
    if (network_) {
        if (telnet_ != nullptr) {
            const Telnet::Control control = change == ModemLine::RaiseDtr ? Telnet::Control::DtrOn
                                            : change == ModemLine::LowerRts
                                                ? Telnet::Control::RtsOff
                                                : Telnet::Control::DtrOff;
            const std::vector<uint8_t> command = Telnet::ControlCommand(control);
            telnet_->Answers().insert(telnet_->Answers().end(), command.begin(), command.end());
            SendTelnetAnswers(fd);
        }
        return;
    }
    int line = change == ModemLine::LowerRts ? TIOCM_RTS : TIOCM_DTR;
    unsigned long request = change == ModemLine::RaiseDtr ? TIOCMBIS : TIOCMBIC;
    (void)ioctl(fd, request, &line);
}

// Closes `fd` after putting back the settings found at open; gives up the
// exclusive use taken there. Returns the result of close().
bool Link::ReleaseDevice(int fd, bool restoreSettings) {
    if (network_) {
        // Input left unread would make the close a reset, which may cost the server
        // the last bytes sent (the release): it is read first, and the sending side
        // ended before the close.
        uint8_t sink[256];
        while (recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        (void)shutdown(fd, SHUT_WR);
        network_ = false;
        telnet_.reset();
        return close(fd) == 0;
    }
    if (restoreSettings && savedSettings_ != nullptr) {
        (void)tcsetattr(fd, TCSANOW, savedSettings_.get());
    }
    savedSettings_.reset();
    (void)ioctl(fd, TIOCNXCL);
    (void)flock(fd, LOCK_UN);
    return close(fd) == 0;
}

// Raw 8-bit line: no echo, no line editing, no translation of CR or LF, no software
// or hardware flow control (DC1 and DC3 are ordinary data on this line), receiver
// on, modem status lines ignored. VMIN 0 with VTIME 3 makes every read return as
// soon as one byte is there, or with nothing 300 ms after it began: the read
// time-out of the protocol. Returns the call that failed (errno tells why), or null.
const char *Link::ApplySettings(int fd, const LineSettings &settings) {
    speed_t speed = B0;
    for (const auto &entry : kLineSpeeds) {
        if (entry.speed == settings.speed) {
            speed = entry.constant;
        }
    }
    if (speed == B0) {
        errno = EINVAL;
        return "cfsetspeed";
    }
    termios found{};
    if (tcgetattr(fd, &found) != 0) {
        return "tcgetattr";
    }
    savedSettings_ = std::make_unique<termios>(found);
    termios tio = found;
    cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= CLOCAL | CREAD;
    const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag |= sizes[settings.dataBits - 5];
    if (settings.parity != 'N') {
        tio.c_cflag |= PARENB;
        if (settings.parity == 'O') {
            tio.c_cflag |= PARODD;
        }
    }
    if (settings.stopBits == 2) {
        tio.c_cflag |= CSTOPB;
    }
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 3;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) {
        return "cfsetspeed";
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        return "tcsetattr";
    }
    // Opened non-blocking so that a port without carrier does not hang the open; the
    // port rests blocking, and only the writes switch it for their deadline.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return "fcntl";
    }
    // Nothing left over from an earlier user is taken for an answer. (Output is not
    // flushed: on a pseudo-terminal that would discard what an earlier user wrote
    // and the other side has not read yet.)
    (void)tcflush(fd, TCIFLUSH);
    return nullptr;
}

// A handle still in the state was left by an open that nothing closed; once an open
// overwrites it, nothing ever could. Closed quietly: no bytes, no state change.
void Link::DropLeftoverHandle() {
    if (state_.handle >= 0) {
        ChannelClosing();
        (void)ReleaseDevice(state_.handle, true);
        state_.handle = kNullHandle;
    }
}

// Notes how the open of `path` ended.
int32_t Link::Report(int32_t result, const char *path, const char *call, int error) {
    portError_.result = result;
    portError_.error = error;
    portError_.call = call;
    std::snprintf(portError_.path, sizeof portError_.path, "%s", path);
    portError_.said[0] = '\0';
    return result;
}

// Opens the device at `path` as port `port` with the line settings of `mode`
// (null: a mode text that did not build). What OpenPort and OpenPortPath share.
int32_t Link::OpenDevice(const char *path, int32_t port, int32_t speed, const char *mode) {
    DropLeftoverHandle();

    // Exclusive use: the advisory lock keeps out every program that asks for it the
    // same way (another instance of this one included), TIOCEXCL refuses further
    // opens of the device by unprivileged programs.
    const char *failedCall = "open";
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        failedCall = "flock";
        const int error = errno;
        close(fd);
        errno = error;
        fd = -1;
    }
    if (fd < 0) {
        state_.handle = kInvalidHandle;
        state_.status = -1;
        return Report(kOpenNoPort, path, failedCall, errno);
    }
    (void)ioctl(fd, TIOCEXCL);
    state_.handle = fd;

    LineSettings settings;
    int32_t failure = kOpenOk;
    int error = 0;
    if (mode == nullptr || !ParseModeText(mode, &settings)) {
        failure = kOpenBadMode;
        failedCall = "mode";
        error = EINVAL;
    } else if ((failedCall = ApplySettings(fd, settings)) != nullptr) {
        failure = kOpenRefused;
        error = errno;
    }
    if (failure != kOpenOk) {
        // Closed again at once: the port number is not recorded on this path, so
        // ClosePort could never reach it.
        (void)ReleaseDevice(fd, true);
        state_.handle = kNullHandle;
        state_.status = -1;
        return Report(failure, path, failedCall, error);
    }

    return Opened(fd, port, speed, path);
}

int32_t Link::Opened(int fd, int32_t port, int32_t speed, const char *path) {
    ChangeModemLine(fd, ModemLine::RaiseDtr);
    ChangeModemLine(fd, ModemLine::LowerRts);
    ChannelOpened(speed);
    state_.status = 1;
    state_.portNumber = port;
    return Report(kOpenOk, path, "", 0);
}

namespace {

// Reads a decimal number of at most 9 digits from *text; advances past it.
bool ParseNumber(const char **text, uint32_t *value) {
    const char *p = *text;
    uint32_t number = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9' && digits < 9) {
        number = number * 10 + static_cast<uint32_t>(*p - '0');
        ++p;
        ++digits;
    }
    if (digits == 0 || (*p >= '0' && *p <= '9')) {
        return false;
    }
    *text = p;
    *value = number;
    return true;
}

bool Expect(const char **text, char c) {
    if (**text != c) {
        return false;
    }
    ++*text;
    return true;
}

}  // namespace

const char *OpenPortResultText(int32_t result) {
    switch (result) {
        case kOpenOk:
            return "port open";
        case kOpenBadSpeed:
            return "speed not accepted";
        case kOpenNoPort:
            return "port missing or in use";
        case kOpenBadMode:
            return "mode text does not parse";
        case kOpenRefused:
            return "port refuses the line settings";
        default:
            return result >= 0 ? "success" : "unknown result";
    }
}

const char *ClosePortResultText(int32_t result) {
    switch (result) {
        case kCloseOk:
            return "port closed";
        case kCloseFailed:
            return "not the open port, or close failed";
        default:
            return result >= 0 ? "success" : "unknown result";
    }
}

void Link::SetModemLineHook(ModemLineHook hook) {
    modemLineHook_ = std::move(hook);
}

bool PortDevicePath(int32_t port, char *out, std::size_t outSize) {
    if (port < 1 || port > 9) {
        return false;
    }
    char variable[] = "VEDLAPRG_COM0";
    variable[sizeof variable - 2] = static_cast<char>('0' + port);
    const char *fromEnvironment = std::getenv(variable);
    int written = fromEnvironment != nullptr ? std::snprintf(out, outSize, "%s", fromEnvironment)
                                             : std::snprintf(out, outSize, "/dev/ttyS%d", port - 1);
    return written > 0 && static_cast<std::size_t>(written) < outSize;
}

bool BuildModeText(int32_t port, int32_t speed, char *out, std::size_t outSize) {
    if (!IsAcceptedSpeed(speed)) {
        return false;
    }
    // "COM" and one character: the callers pass 0..9. Any other number gives a
    // character that is no digit, which the parser then refuses.
    char name = port >= 0 && port <= 9 ? static_cast<char>('0' + port) : '?';
    int written = std::snprintf(out, outSize, "COM%c:%d,N,8,2", name, static_cast<int>(speed));
    return written > 0 && static_cast<std::size_t>(written) < outSize;
}

bool ParseModeText(const char *text, LineSettings *out) {
    const char *p = text;
    if (std::strncmp(p, "COM", 3) == 0) {
        p += 3;
        uint32_t number = 0;
        if (!ParseNumber(&p, &number) || !Expect(&p, ':')) {
            return false;
        }
    }
    LineSettings settings;
    uint32_t value = 0;
    if (!ParseNumber(&p, &value) || !Expect(&p, ',')) {
        return false;
    }
    bool knownSpeed = false;
    for (const auto &entry : kLineSpeeds) {
        knownSpeed = knownSpeed || entry.speed == value;
    }
    if (!knownSpeed) {
        return false;
    }
    settings.speed = value;
    char parity = *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p;
    if (parity != 'N' && parity != 'E' && parity != 'O') {
        return false;
    }
    settings.parity = parity;
    ++p;
    if (!Expect(&p, ',') || !ParseNumber(&p, &value) || value < 5 || value > 8 ||
        !Expect(&p, ',')) {
        return false;
    }
    settings.dataBits = static_cast<uint8_t>(value);
    if (!ParseNumber(&p, &value) || (value != 1 && value != 2) || *p != '\0') {
        return false;
    }
    settings.stopBits = static_cast<uint8_t>(value);
    *out = settings;
    return true;
}

int32_t Link::OpenPort(int32_t port, int32_t speed) {
    LockLinkCode();
    char path[kPortPathSize];
    const bool havePath = PortDevicePath(port, path, sizeof path);
    if (!havePath) {
        std::snprintf(path, sizeof path, "COM%d", static_cast<int>(port));
    }
    if (!IsAcceptedSpeed(speed)) {
        return Report(kOpenBadSpeed, path, "speed", 0);
    }
    if (!havePath) {
        DropLeftoverHandle();
        state_.handle = kInvalidHandle;
        state_.status = -1;
        return Report(kOpenNoPort, path, "port", ENODEV);
    }
    char mode[kModeTextSize];
    const bool haveMode = BuildModeText(port, speed, mode, sizeof mode);
    return OpenDevice(path, port, speed, haveMode ? mode : nullptr);
}

int32_t Link::OpenPortPath(const char *path, int32_t speed) {
    LockLinkCode();
    const char *devicePath = path != nullptr ? path : "";
    if (!IsAcceptedSpeed(speed)) {
        return Report(kOpenBadSpeed, devicePath, "speed", 0);
    }
    if (IsNetworkPortName(devicePath)) {
        return OpenNetwork(devicePath, speed);
    }
    // The mode text without a port name: "19200,N,8,2".
    char mode[kModeTextSize];
    const int written = std::snprintf(mode, sizeof mode, "%d,N,8,2", static_cast<int>(speed));
    const bool haveMode = written > 0 && static_cast<std::size_t>(written) < sizeof mode;
    return OpenDevice(devicePath, kPathPort, speed, haveMode ? mode : nullptr);
}

PortProblem PortProblemOf(const PortError &error) {
    if (error.result == kOpenOk) {
        return PortProblem::None;
    }
    if (error.result == kOpenBadSpeed) {
        return PortProblem::BadSpeed;
    }
    switch (error.error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return PortProblem::NoDevice;
        case EACCES:
        case EPERM:
            return PortProblem::NoPermission;
        case EBUSY:
        case EWOULDBLOCK:
            return PortProblem::Busy;
        case ENOTTY:
            return PortProblem::NotSerial;
        default:
            return PortProblem::Other;
    }
}

int32_t Link::ClosePort(int32_t port) {
    if (port != state_.portNumber) {
        return kCloseFailed;
    }
    (void)SendLineRelease();
    ChannelClosing();
    state_.status = -1;
    state_.portNumber = -1;
    const int fd = state_.handle;
    state_.handle = kNullHandle;
    if (fd < 0) {
        return kCloseFailed;
    }
    // DTR falls only once the release sequence has left the line: the kernel's queue
    // first, then what the UART or an adapter may still hold of it, by its line time.
    // A network port's drain is not seen from here: its line time alone counts.
    if (!network_) {
        (void)tcdrain(fd);
    }
    std::this_thread::sleep_until(
        std::min(LineIdleAt(), std::chrono::steady_clock::now() + LineTime(kLineReleaseBytes)));
    ChangeModemLine(fd, ModemLine::LowerDtr);
    return ReleaseDevice(fd, true) ? kCloseOk : kCloseFailed;
}

}  // namespace vedla
