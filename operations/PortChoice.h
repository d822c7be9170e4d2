// A serial port as a front end names it: one of the window's ports "COM1".."COM9"
// (the device of VEDLAPRG_COMn, else /dev/ttyS(n-1)), a device path, or a serial
// server's line over the network, socket://HOST:PORT or rfc2217://HOST:PORT (see
// NetworkPort in link/Link.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vedla {

// The line speed both front ends offer until told otherwise (the window's settings,
// vedlactl's -s).
inline constexpr int32_t kDefaultSpeed = 38400;

struct PortChoice {
    int32_t number = 0;  // n for "COMn"; 0 for a device path or a network port
    std::string path;    // the device path or network port name when number is 0
};

enum class PortNameCheck {
    Ok,
    Empty,         // no text
    BadComNumber,  // "COM" and digits that name no port of ComPortNames ("COM0", "COM12")
    BadAddress,    // socket:// or rfc2217:// without a HOST:PORT that parses
};

// "COM1".."COM9" in any case give the port number; socket://HOST:PORT and
// rfc2217://HOST:PORT are network ports; any other text that is not "COM" followed
// by digits or one of those schemes is a device path.
PortNameCheck ParsePortName(std::string_view text, PortChoice *out);

// The same names as the window's port box takes them, where a device path must
// start at the root ("/dev/ttyUSB0"): "COM1".."COM9" in any case give the port
// number, a path from the root or a network port gives the path, and any other text
// (an empty one, "COM0", "COM12", a relative name, a network port without HOST:PORT)
// names no port: number 0 and no path, which opens no device.
PortChoice ParseRootedPortName(std::string_view text);

// The device that `port` opens: the path, or the one PortDevicePath maps COMn to.
std::string PortDevice(const PortChoice &port);

// The port as the front ends name it: "COM1" for port 1, else the path.
std::string PortName(const PortChoice &port);

// The serial ports numbered kFirstComPort..kLastComPort (link/Link.h) by their
// names, "COM1" first.
std::vector<std::string> ComPortNames();
// Those ports as one text for the messages: "COM1..COM9".
std::string ComPortRange();

// The line that `port` reaches, whatever name it was given: two ports with one
// identity are one line. A device is its path once every symbolic link is followed
// ("COM1", /dev/serial/by-id/... and /dev/ttyUSB0 may all be /dev/ttyUSB0); a device
// that cannot be found keeps its path. A network port is "tcp HOST:PORT" with the
// scheme left out (socket:// and rfc2217:// to one server port are one line) and the
// host as an address: every name of this machine is "localhost", any other name the
// first of its IPv4 addresses in text order (else of its IPv6 addresses); a name that does not
// resolve stays as written, in small letters.
std::string LineIdentity(const PortChoice &port);

}  // namespace vedla
