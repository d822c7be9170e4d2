/*
 * Turns a port's written name into a PortChoice, and a choice back into a name, a device path or
 * an identity. A choice holds either a COM number or, with number 0, a path or network address;
 * ParsePortName makes that split and the other functions branch on it. LineIdentity also resolves
 * symbolic links and host names, so that different spellings of one line can compare equal.
 */
#include "operations/PortChoice.h"

#include <arpa/inet.h>
#include <limits.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "link/Ascii.h"
#include "link/Link.h"

namespace vedla {

// Writes *out only on Ok; after any other result it keeps its old value.
PortNameCheck ParsePortName(std::string_view text, PortChoice *out) {
    if (text.empty()) {
        return PortNameCheck::Empty;
    }
    // Only "COM" in any case followed by nothing but digits is a COM number. "COM" alone and
    // "COM1x" are taken as paths.
    const bool comPrefix = text.size() > 3 && StartsWithIgnoringCase(text, "COM");
    bool digits = comPrefix;
    for (std::size_t i = 3; digits && i < text.size(); ++i) {
        digits = text[i] >= '0' && text[i] <= '9';
    }
    PortChoice port;
    if (IsNetworkPortName(text)) {
        NetworkPort address;
        if (!ParseNetworkPort(text, &address)) {
            return PortNameCheck::BadAddress;
        }
        port.path = std::string(text);
    } else if (digits) {
        // The number as written: no leading zero, and within the ports there are.
        const std::string_view written = text.substr(3);
        int32_t number = 0;
        const auto [end, error] =
            std::from_chars(written.data(), written.data() + written.size(), number);
        // "COM01" fails on its leading zero, and a number too big for int32_t fails in from_chars.
        if (error != std::errc() || end != written.data() + written.size() ||
            written.front() == '0' || number < kFirstComPort || number > kLastComPort) {
            return PortNameCheck::BadComNumber;
        }
        port.number = number;
    } else {
        port.path = std::string(text);
    }
    *out = std::move(port);
    return PortNameCheck::Ok;
}

// Accepts a COM number, an absolute path or a network address. A bare "ttyS0", which ParsePortName
// takes as a path, gives an empty choice here, just as a failed parse does.
PortChoice ParseRootedPortName(std::string_view text) {
    PortChoice port;
    if (ParsePortName(text, &port) != PortNameCheck::Ok ||
        (port.number == 0 && !port.path.starts_with('/') && !IsNetworkPortName(port.path))) {
        return {};
    }
    return port;
}

std::string PortDevice(const PortChoice &port) {
    if (port.number == 0) {
        return port.path;
    }
    char path[256];
    // An empty string means that no device path could be made for the number.
    return PortDevicePath(port.number, path, sizeof path) ? std::string(path) : std::string();
}

std::string PortName(const PortChoice &port) {
    return port.number != 0 ? "COM" + std::to_string(port.number) : port.path;
}

std::vector<std::string> ComPortNames() {
    std::vector<std::string> names;
    for (int32_t number = kFirstComPort; number <= kLastComPort; ++number) {
        names.push_back(PortName(PortChoice{number, {}}));
    }
    return names;
}

std::string ComPortRange() {
    return PortName(PortChoice{kFirstComPort, {}}) + ".." + PortName(PortChoice{kLastComPort, {}});
}

namespace {

// The address that names `host` for a line identity (see LineIdentity).
std::string HostIdentity(const std::string &host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Naming one socket type keeps getaddrinfo from listing each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        // A host that does not resolve is known by its name, lowered because host names ignore
        // case.
        return AsciiLowered(host);
    }
    std::vector<std::string> v4;
    std::vector<std::string> v6;
    bool local = false;
    for (const addrinfo *a = found; a != nullptr; a = a->ai_next) {
        char text[INET6_ADDRSTRLEN] = {};
        if (a->ai_family == AF_INET) {
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ai_addr);
            local = local || (ntohl(in->sin_addr.s_addr) >> 24) == 127;
            inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            v4.emplace_back(text);
        } else if (a->ai_family == AF_INET6) {
            const auto *in = reinterpret_cast<const sockaddr_in6 *>(a->ai_addr);
            local = local || IN6_IS_ADDR_LOOPBACK(&in->sin6_addr);
            inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            // Appended rather than "[" + ... : GCC 12 at -O2 reports a false overlap
            // (-Wrestrict) inside operator+ on a temporary.
            std::string bracketed(1, '[');
            bracketed.append(text);
            bracketed.push_back(']');
            v6.push_back(std::move(bracketed));
        }
    }
    freeaddrinfo(found);
    // One loopback address is enough, whatever else the name resolves to.
    if (local) {
        return "localhost";
    }
    // IPv6 addresses count only when there is no IPv4 one, so a host with both is named by its
    // IPv4 address.
    std::vector<std::string> &addresses = v4.empty() ? v6 : v4;
    if (addresses.empty()) {
        return AsciiLowered(host);
    }
    // Any one of them would do, as long as it is always the same one.
    return *std::min_element(addresses.begin(), addresses.end());
}

}  // namespace

// Gives "tcp localhost:4000" for port 4000 on this machine, or the resolved path of a device. A
// network identity needs a name lookup, so it can block and can change with the lookup's answer.
std::string LineIdentity(const PortChoice &port) {
    NetworkPort address;
    if (port.number == 0 && ParseNetworkPort(port.path, &address)) {
        std::string identity = "tcp ";
        identity.append(HostIdentity(address.host));
        identity.push_back(':');
        identity.append(address.service);
        return identity;
    }
    const std::string device = PortDevice(port);
    char resolved[PATH_MAX];
    // realpath follows symbolic links, so a link and its target give one identity. It fails when
    // the device is absent, and the path then stands as written.
    return realpath(device.c_str(), resolved) != nullptr ? std::string(resolved) : device;
}

}  // namespace vedla
