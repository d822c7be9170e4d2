#include "operations/PortChoice.h"

#include "link/Link.h"

namespace vedla {

PortNameCheck ParsePortName(std::string_view text, PortChoice *out) {
    if (text.empty()) {
        return PortNameCheck::Empty;
    }
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    const bool comPrefix =
        text.size() > 3 && upper(text[0]) == 'C' && upper(text[1]) == 'O' && upper(text[2]) == 'M';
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
        if (text.size() != 4 || text[3] == '0') {
            return PortNameCheck::BadComNumber;
        }
        port.number = text[3] - '0';
    } else {
        port.path = std::string(text);
    }
    *out = std::move(port);
    return PortNameCheck::Ok;
}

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
    return PortDevicePath(port.number, path, sizeof path) ? std::string(path) : std::string();
}

}  // namespace vedla
