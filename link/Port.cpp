// The serial port of a link: making and ending the link, opening and closing its
// port, the mode text.
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "link/Ascii.h"
#include "link/Link.h"
#include "link/Trace.h"
#include "link/Transport.h"

namespace vedla {
namespace {

// The names of the steps of an open, in the order of PortStep.
constexpr char kStepNames[][12] = {
    "",          "speed", "port",    "open",        "flock",  "mode",    "cfsetspeed", "tcgetattr",
    "tcsetattr", "fcntl", "address", "getaddrinfo", "socket", "connect", "rfc2217",
};
static_assert(std::size(kStepNames) == static_cast<std::size_t>(PortStep::Rfc2217) + 1);

// The port status a link's state shows: open and configured, or not.
constexpr int32_t kStatusOpen = 1;
constexpr int32_t kStatusNotOpen = -1;
// The port number a link's state shows while no port is open.
constexpr int32_t kNoPortNumber = -1;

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

const char *PortStepName(PortStep step) {
    const auto index = static_cast<std::size_t>(step);
    return index < std::size(kStepNames) ? kStepNames[index] : "";
}

ssize_t Transport::ReadLeftover(uint8_t *, std::size_t) {
    return -1;
}

bool Transport::Encode(const uint8_t *, std::size_t, std::vector<uint8_t> *) const {
    return false;
}

std::size_t Transport::WireSize(uint8_t) const {
    return 1;
}

Transport &Link::Port() {
    if (transport_ == nullptr || transport_->Fd() != state_.handle) {
        transport_ = std::make_unique<SerialPort>(state_.handle);
    }
    return *transport_;
}

// Modem control changes are asked of the port, which may have none.
void Link::ChangeModemLine(Transport &port, ModemLine change) {
    if (modemLineHook_) {
        modemLineHook_(change);
    }
    port.ChangeModemLine(change);
}

// A handle still in the state was left by an open that nothing closed; once an open
// overwrites it, nothing ever could. Closed quietly: no bytes, no state change.
void Link::DropLeftoverHandle() {
    if (state_.handle >= 0) {
        ChannelClosing();
        (void)Port().Close();
        state_.handle = kNullHandle;
    }
    transport_.reset();
}

int32_t Link::Report(int32_t result, const char *path, PortStep step, int error) {
    portError_.result = result;
    portError_.error = error;
    portError_.step = step;
    portError_.call = PortStepName(step);
    std::snprintf(portError_.path, sizeof portError_.path, "%s", path);
    portError_.said[0] = '\0';
    return result;
}

int32_t Link::NotOpened(int32_t result, const char *path, PortStep step, int error, int handle) {
    state_.handle = handle;
    state_.status = kStatusNotOpen;
    transport_.reset();
    return Report(result, path, step, error);
}

// Opens the device at `path` as port `port` with the line settings of `mode`
// (null: a mode text that did not build). What OpenPort and OpenPortPath share.
int32_t Link::OpenDevice(const char *path, int32_t port, int32_t speed, const char *mode) {
    DropLeftoverHandle();
    PortStep step = PortStep::None;
    const int fd = SerialPort::OpenDevice(path, &step);
    if (fd < 0) {
        return NotOpened(kOpenNoPort, path, step, errno, kInvalidHandle);
    }
    state_.handle = fd;
    auto device = std::make_unique<SerialPort>(fd);

    LineSettings settings;
    int32_t failure = kOpenOk;
    int error = 0;
    if (mode == nullptr || !ParseModeText(mode, &settings)) {
        failure = kOpenBadMode;
        step = PortStep::Mode;
        error = EINVAL;
    } else if ((step = device->Apply(settings)) != PortStep::None) {
        failure = kOpenRefused;
        error = errno;
    }
    if (failure != kOpenOk) {
        // Closed again at once: the port number is not recorded on this path, so
        // ClosePort could never reach it.
        (void)device->Close();
        return NotOpened(failure, path, step, error, kNullHandle);
    }
    transport_ = std::move(device);
    return Opened(port, speed, path);
}

int32_t Link::Opened(int32_t port, int32_t speed, const char *path) {
    ChangeModemLine(Port(), ModemLine::RaiseDtr);
    ChangeModemLine(Port(), ModemLine::LowerRts);
    ChannelOpened(speed);
    state_.status = kStatusOpen;
    state_.portNumber = port;
    return Report(kOpenOk, path, PortStep::None, 0);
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
    if (port < kFirstComPort || port > kLastComPort) {
        return false;
    }
    char variable[24];
    std::snprintf(variable, sizeof variable, "VEDLAPRG_COM%d", static_cast<int>(port));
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
    if (!SerialSpeedKnown(value)) {
        return false;
    }
    settings.speed = value;
    const char parity = AsciiUpper(*p);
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
        return Report(kOpenBadSpeed, path, PortStep::Speed, 0);
    }
    if (!havePath) {
        DropLeftoverHandle();
        return NotOpened(kOpenNoPort, path, PortStep::Port, ENODEV, kInvalidHandle);
    }
    char mode[kModeTextSize];
    const bool haveMode = BuildModeText(port, speed, mode, sizeof mode);
    return OpenDevice(path, port, speed, haveMode ? mode : nullptr);
}

int32_t Link::OpenPortPath(const char *path, int32_t speed) {
    LockLinkCode();
    const char *devicePath = path != nullptr ? path : "";
    if (!IsAcceptedSpeed(speed)) {
        return Report(kOpenBadSpeed, devicePath, PortStep::Speed, 0);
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
    state_.status = kStatusNotOpen;
    state_.portNumber = kNoPortNumber;
    if (state_.handle < 0) {
        state_.handle = kNullHandle;
        return kCloseFailed;
    }
    Transport &open = Port();
    state_.handle = kNullHandle;
    // DTR falls only once the release sequence has left the line: the queue the port
    // shows first, then what the UART or an adapter may still hold of it, by its line
    // time.
    open.Drain();
    std::this_thread::sleep_until(
        std::min(LineIdleAt(), std::chrono::steady_clock::now() + LineTime(kLineReleaseBytes)));
    ChangeModemLine(open, ModemLine::LowerDtr);
    const bool closed = open.Close();
    transport_.reset();
    return closed ? kCloseOk : kCloseFailed;
}

}  // namespace vedla
