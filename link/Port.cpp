// The serial port: LinkState, opening and closing, the byte channel.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/Link.h"
#include "link/ResultText.h"

namespace vedla {

LinkRecord LinkState;
std::array<uint8_t, kReplyBufferSize> ReplyBuffer{};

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

// The speeds OpenPort accepts and the pieces they put into the mode text.
struct SpeedPiece {
    int32_t speed;
    const char *piece;
};
constexpr SpeedPiece kAcceptedSpeeds[] = {
    {1200, ":1200,"}, {2400, ":2400,"}, {4800, ":4800,"}, {9600, ":9600,"}, {38400, ":38400,"},
};

const char *SpeedPieceOf(int32_t speed) {
    for (const auto &entry : kAcceptedSpeeds) {
        if (entry.speed == speed) {
            return entry.piece;
        }
    }
    return nullptr;
}

ModemLineHook gModemLineHook = nullptr;
std::atomic<bool> gCancel{false};
std::atomic<int> gFault{0};
LinkTraffic gTraffic;

// The device's settings found at open, put back at close.
termios gSavedSettings{};
bool gHaveSavedSettings = false;

// Modem control changes are asked for and their failures ignored: pseudo-terminals
// and some adapters have no modem lines.
void ChangeModemLine(int fd, ModemLine change) {
    if (gModemLineHook != nullptr) {
        gModemLineHook(change);
    }
    int line = change == ModemLine::LowerRts ? TIOCM_RTS : TIOCM_DTR;
    unsigned long request = change == ModemLine::RaiseDtr ? TIOCMBIS : TIOCMBIC;
    (void)ioctl(fd, request, &line);
}

// The link's routines stay resident while the port is open, so that no page fault
// stretches the gap between two bytes of an exchange. Each routine's entry page and
// the page after it are locked; the results are ignored.
void LockLinkCode(bool lock) {
    using Routine = void (*)();
    const Routine routines[] = {
        reinterpret_cast<Routine>(&SendBytes),     reinterpret_cast<Routine>(&ReceiveByte),
        reinterpret_cast<Routine>(&ReceiveLine),   reinterpret_cast<Routine>(&SelectStation),
        reinterpret_cast<Routine>(&PollStation),   reinterpret_cast<Routine>(&ReleaseLine),
        reinterpret_cast<Routine>(&DetectStation), reinterpret_cast<Routine>(&BuildFrame),
        reinterpret_cast<Routine>(&FrameCrc),      reinterpret_cast<Routine>(&SendPriorityByte),
    };
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0) {
        return;
    }
    const auto page = static_cast<uintptr_t>(pageSize);
    for (Routine routine : routines) {
        uintptr_t start = reinterpret_cast<uintptr_t>(routine) & ~(page - 1);
        void *address = reinterpret_cast<void *>(start);
        if (lock) {
            (void)mlock(address, 2 * page);
        } else {
            (void)munlock(address, 2 * page);
        }
    }
}

// Closes `fd` after putting back the settings found at open; gives up the
// exclusive use taken there. Returns the result of close().
bool ReleaseDevice(int fd, bool restoreSettings) {
    if (restoreSettings && gHaveSavedSettings) {
        (void)tcsetattr(fd, TCSANOW, &gSavedSettings);
    }
    gHaveSavedSettings = false;
    (void)ioctl(fd, TIOCNXCL);
    (void)flock(fd, LOCK_UN);
    return close(fd) == 0;
}

// Raw 8-bit line: no echo, no line editing, no translation of CR or LF, no software
// or hardware flow control (DC1 and DC3 are ordinary data on this line), receiver
// on, modem status lines ignored. VMIN 0 with VTIME 3 makes every read return as
// soon as one byte is there, or with nothing 300 ms after it began: the read
// time-out of the protocol.
bool ApplySettings(int fd, const LineSettings &settings) {
    speed_t speed = B0;
    for (const auto &entry : kLineSpeeds) {
        if (entry.speed == settings.speed) {
            speed = entry.constant;
        }
    }
    if (speed == B0 || tcgetattr(fd, &gSavedSettings) != 0) {
        return false;
    }
    gHaveSavedSettings = true;
    termios tio = gSavedSettings;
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
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0 ||
        tcsetattr(fd, TCSANOW, &tio) != 0) {
        return false;
    }
    // Opened non-blocking so that a port without carrier does not hang the open; the
    // reads must block for VTIME to apply.
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return false;
    }
    // Nothing left over from an earlier user is taken for an answer. (Output is not
    // flushed: on a pseudo-terminal that would discard what an earlier user wrote
    // and the other side has not read yet.)
    (void)tcflush(fd, TCIFLUSH);
    return true;
}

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
    static constexpr ResultName kNames[] = {
        {kOpenOk, "port open"},
        {kOpenBadSpeed, "speed not accepted"},
        {kOpenNoPort, "port missing or in use"},
        {kOpenBadMode, "mode text does not parse"},
        {kOpenRefused, "port refuses the line settings"},
    };
    return NameOf(kNames, result);
}

const char *ClosePortResultText(int32_t result) {
    static constexpr ResultName kNames[] = {
        {kCloseOk, "port closed"},
        {kCloseFailed, "not the open port, or close failed"},
    };
    return NameOf(kNames, result);
}

void SetModemLineHook(ModemLineHook hook) {
    gModemLineHook = hook;
}

LinkTraffic Traffic() {
    return gTraffic;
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
    const char *piece = SpeedPieceOf(speed);
    if (piece == nullptr) {
        return false;
    }
    // "COM" and one character: the callers pass 0..9. Any other number gives a
    // character that is no digit, which the parser then refuses.
    char name = port >= 0 && port <= 9 ? static_cast<char>('0' + port) : '?';
    int written = std::snprintf(out, outSize, "COM%c%sN,8,2", name, piece);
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

int32_t OpenPort(int32_t port, int32_t speed) {
    LockLinkCode(true);
    if (SpeedPieceOf(speed) == nullptr) {
        return kOpenBadSpeed;
    }
    char mode[kModeTextSize];
    char path[256];
    const bool haveMode = BuildModeText(port, speed, mode, sizeof mode);

    // A handle still here was left by an OpenPort that nothing closed; once this
    // call overwrites it, nothing ever could.
    if (LinkState.handle >= 0) {
        (void)ReleaseDevice(LinkState.handle, true);
        LinkState.handle = kNullHandle;
    }

    // Exclusive use: the advisory lock keeps out every program that asks for it the
    // same way (another instance of this one included), TIOCEXCL refuses further
    // opens of the device by unprivileged programs.
    int fd = -1;
    if (PortDevicePath(port, path, sizeof path)) {
        fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    }
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        LinkState.handle = kInvalidHandle;
        LinkState.status = -1;
        return kOpenNoPort;
    }
    (void)ioctl(fd, TIOCEXCL);
    LinkState.handle = fd;

    LineSettings settings;
    int32_t failure = 0;
    if (!haveMode || !ParseModeText(mode, &settings)) {
        failure = kOpenBadMode;
    } else if (!ApplySettings(fd, settings)) {
        failure = kOpenRefused;
    }
    if (failure != 0) {
        // Closed again at once: the port number is not recorded on this path, so
        // ClosePort could never reach it.
        (void)ReleaseDevice(fd, true);
        LinkState.handle = kNullHandle;
        LinkState.status = -1;
        return failure;
    }

    ChangeModemLine(fd, ModemLine::RaiseDtr);
    ChangeModemLine(fd, ModemLine::LowerRts);
    gFault.store(0);
    LinkState.status = 1;
    LinkState.portNumber = port;
    return kOpenOk;
}

int32_t ClosePort(int32_t port) {
    LockLinkCode(false);
    if (port != LinkState.portNumber) {
        return kCloseFailed;
    }
    SendLineRelease();
    LinkState.status = -1;
    LinkState.portNumber = -1;
    const int fd = LinkState.handle;
    LinkState.handle = kNullHandle;
    if (fd < 0) {
        return kCloseFailed;
    }
    // DTR falls only once the release sequence has left the port.
    (void)tcdrain(fd);
    ChangeModemLine(fd, ModemLine::LowerDtr);
    return ReleaseDevice(fd, true) ? kCloseOk : kCloseFailed;
}

void SetLinkCancel(bool cancel) {
    gCancel.store(cancel);
}

bool LinkCancelled() {
    return gCancel.load();
}

int LinkFault() {
    return gFault.load();
}

void SendBytes(const uint8_t *bytes, std::size_t count) {
    const int fd = LinkState.handle;
    if (fd < 0 || gCancel.load()) {
        return;
    }
    while (count > 0) {
        ssize_t written = write(fd, bytes, count);
        if (written > 0) {
            const auto done = static_cast<std::size_t>(written);
            gTraffic.sent += done;
            bytes += done;
            count -= done;
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            if (written < 0 && errno != EAGAIN) {
                gFault.store(errno);
            }
            return;  // the port failed; the missing answer will show it
        }
    }
}

void SendFill(std::size_t count) {
    static constexpr uint8_t kRun[16] = {kFill, kFill, kFill, kFill, kFill, kFill, kFill, kFill,
                                         kFill, kFill, kFill, kFill, kFill, kFill, kFill, kFill};
    while (count > 0) {
        std::size_t part = count < sizeof kRun ? count : sizeof kRun;
        SendBytes(kRun, part);
        count -= part;
    }
}

void SendLineRelease() {
    static constexpr uint8_t kPair[2] = {kDc3, kDc3};
    SendFill(8);
    SendBytes(kPair, sizeof kPair);
    SendFill(8);
}

bool SendPriorityByte(uint8_t byte) {
    const int fd = LinkState.handle;
    for (int attempt = 0; attempt < kPriorityByteTries && fd >= 0; ++attempt) {
        if (write(fd, &byte, 1) == 1) {
            ++gTraffic.sent;
            return true;
        }
    }
    return false;
}

bool ReceiveByte(uint8_t *byte) {
    const int fd = LinkState.handle;
    if (fd < 0 || gCancel.load()) {
        return false;
    }
    for (;;) {
        ssize_t got = read(fd, byte, 1);
        if (got == 1) {
            ++gTraffic.received;
            return true;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno != EAGAIN) {
            gFault.store(errno);
        }
        return false;  // 300 ms without a byte, or the port failed
    }
}

LineRead ReceiveLine(uint8_t *buffer, std::size_t size, bool keepFill, std::size_t *length) {
    std::size_t count = 0;
    for (;;) {
        uint8_t byte = 0;
        if (!ReceiveByte(&byte)) {
            *length = count;
            return LineRead::Missing;
        }
        if (byte == kFill) {
            if (keepFill && count < size) {
                buffer[count] = byte;
            }
            continue;
        }
        if (byte == kCr) {
            buffer[count] = kCr;
            *length = count;
            return LineRead::Complete;
        }
        if (count + 1 >= size) {
            *length = count;
            return LineRead::TooLong;
        }
        buffer[count++] = byte;
    }
}

}  // namespace vedla
