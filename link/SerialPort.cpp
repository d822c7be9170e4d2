// A link's port on a serial device: exclusive use, the raw 8-bit line settings, the
// modem lines by ioctl, the settings found at open put back at close.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "link/Transport.h"

namespace vedla {
namespace {

// The speeds a mode text may name, with their termios constants.
struct SpeedConstant {
    uint32_t speed;
    speed_t constant;
};
constexpr SpeedConstant kSpeedConstants[] = {
    {110, B110},     {300, B300},     {600, B600},       {1200, B1200},
    {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200},
};
speed_t SpeedConstantOf(uint32_t speed) {
    for (const auto &entry : kSpeedConstants) {
        if (entry.speed == speed) {
            return entry.constant;
        }
    }
    return B0;
}

// Raw 8-bit line: no echo, no line editing, no translation of CR or LF, no software
// or hardware flow control (DC1 and DC3 are ordinary data on this line), receiver
// on, modem status lines ignored. VMIN 0 with VTIME at kByteWait makes every read
// return as soon as one byte is there, or with nothing kByteWait after it began: the
// read time-out of the protocol.
termios RawLine(termios tio, const LineSettings &settings) {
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
    tio.c_cc[VTIME] = static_cast<cc_t>(kByteWait.count() / 100);
    return tio;
}

}  // namespace

bool SerialSpeedKnown(uint32_t speed) {
    return SpeedConstantOf(speed) != B0;
}

// Exclusive use: the advisory lock keeps out every program that asks for it the
// same way (another instance of this one included), TIOCEXCL refuses further opens
// of the device by unprivileged programs.
int SerialPort::OpenDevice(const char *path, PortStep *step) {
    *step = PortStep::Open;
    int fd = open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *step = PortStep::Flock;
        const int error = errno;
        close(fd);
        errno = error;
        fd = -1;
    }
    if (fd >= 0) {
        (void)ioctl(fd, TIOCEXCL);
    }
    return fd;
}

SerialPort::SerialPort(int fd) : Transport(fd) {}

SerialPort::~SerialPort() = default;

PortStep SerialPort::Apply(const LineSettings &settings) {
    const speed_t speed = SpeedConstantOf(settings.speed);
    if (speed == B0) {
        errno = EINVAL;
        return PortStep::Cfsetspeed;
    }
    termios found{};
    if (tcgetattr(Fd(), &found) != 0) {
        return PortStep::Tcgetattr;
    }
    saved_ = std::make_unique<termios>(found);
    termios tio = RawLine(found, settings);
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) {
        return PortStep::Cfsetspeed;
    }
    if (tcsetattr(Fd(), TCSANOW, &tio) != 0) {
        return PortStep::Tcsetattr;
    }
    // Opened non-blocking so that a port without carrier does not hang the open; the
    // port rests blocking, and only the writes switch it for their deadline.
    int flags = fcntl(Fd(), F_GETFL);
    if (flags < 0 || fcntl(Fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return PortStep::Fcntl;
    }
    // Nothing left over from an earlier user is taken for an answer. (Output is not
    // flushed: on a pseudo-terminal that would discard what an earlier user wrote
    // and the other side has not read yet.)
    (void)tcflush(Fd(), TCIFLUSH);
    return PortStep::None;
}

ssize_t SerialPort::Read(uint8_t *bytes, std::size_t count) {
    return read(Fd(), bytes, count);
}

ssize_t SerialPort::Write(const uint8_t *wire, std::size_t count) {
    return write(Fd(), wire, count);
}

void SerialPort::ChangeModemLine(ModemLine change) {
    int line = change == ModemLine::LowerRts ? TIOCM_RTS : TIOCM_DTR;
    unsigned long request = change == ModemLine::RaiseDtr ? TIOCMBIS : TIOCMBIC;
    (void)ioctl(Fd(), request, &line);
}

void SerialPort::Drain() {
    (void)tcdrain(Fd());
}

bool SerialPort::Close() {
    if (saved_ != nullptr) {
        (void)tcsetattr(Fd(), TCSANOW, saved_.get());
    }
    saved_.reset();
    (void)ioctl(Fd(), TIOCNXCL);
    (void)flock(Fd(), LOCK_UN);
    return close(Fd()) == 0;
}

}  // namespace vedla
