// Port names as the front ends take them: vedlactl's --port and the window's port
// box.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "operations/PortChoice.h"

namespace vedla {
namespace {

// Without a variable of its own, COM port n is the device ttyS(n-1), so COM4 is /dev/ttyS3.
TEST(PortChoiceTest, ComPortsMapAsTheWindowMapsThem) {
    PortChoice port;
    ASSERT_EQ(ParsePortName("COM4", &port), PortNameCheck::Ok);
    EXPECT_EQ(port.number, 4);
    // Cleared first, so that a setting in the user's environment does not decide the result.
    unsetenv("VEDLAPRG_COM4");
    EXPECT_EQ(PortDevice(port), "/dev/ttyS3");
    // The same PortChoice now gives another device: the variable is read when PortDevice is
    // called, not when the name is parsed.
    setenv("VEDLAPRG_COM4", "/dev/ttyUSB1", 1);
    EXPECT_EQ(PortDevice(port), "/dev/ttyUSB1");
    unsetenv("VEDLAPRG_COM4");
}

// Without digits behind it, COM is an ordinary path, and ./COM1 names a file that happens to be
// called so. With digits outside 1 to 9, as in COM0 or com12, the name is refused and not taken as
// a path.
TEST(PortChoiceTest, AnythingElseIsADevicePath) {
    PortChoice port;
    for (const char *path : {"/dev/ttyUSB0", "ttyS1", "COM", "COMX", "./COM1"}) {
        ASSERT_EQ(ParsePortName(path, &port), PortNameCheck::Ok) << path;
        EXPECT_EQ(port.number, 0) << path;
        EXPECT_EQ(PortDevice(port), path);
    }
    EXPECT_EQ(ParsePortName("", &port), PortNameCheck::Empty);
    EXPECT_EQ(ParsePortName("COM0", &port), PortNameCheck::BadComNumber);
    EXPECT_EQ(ParsePortName("com12", &port), PortNameCheck::BadComNumber);
}

TEST(PortChoiceTest, NetworkPortsAreTakenWholeAndRefusedWithoutHostAndPort) {
    PortChoice port;
    for (const char *name : {"socket://127.0.0.1:2000", "rfc2217://server.lan:7000"}) {
        ASSERT_EQ(ParsePortName(name, &port), PortNameCheck::Ok) << name;
        EXPECT_EQ(port.number, 0) << name;
        EXPECT_EQ(PortDevice(port), name);
    }
    // Refused in turn: no host at all, no port, port 0, and a port without a host.
    for (const char *name : {"socket://", "socket://host", "rfc2217://host:0", "rfc2217://:1"}) {
        EXPECT_EQ(ParsePortName(name, &port), PortNameCheck::BadAddress) << name;
    }
}

// Number 0 together with an empty path means that the text names no port.
struct RootedCase {
    const char *name;
    const char *text;
    int32_t number;
    const char *path;
};

class RootedPortNameTest : public ::testing::TestWithParam<RootedCase> {};

TEST_P(RootedPortNameTest, NamesAComPortAPathFromTheRootOrNoPort) {
    const PortChoice port = ParseRootedPortName(GetParam().text);
    EXPECT_EQ(port.number, GetParam().number);
    EXPECT_EQ(port.path, GetParam().path);
}

// This parser is stricter than ParsePortName: ttyS1, ./COM1 and COM, which count as paths there,
// give no port here. It has no error code either, so COM10, COM01 and an address without a port
// look the same as empty text.
INSTANTIATE_TEST_SUITE_P(
    Names, RootedPortNameTest,
    ::testing::Values(
        RootedCase{"FirstComPort", "COM1", 1, ""},
        RootedCase{"LastComPortInSmallLetters", "com9", 9, ""},
        RootedCase{"ComPortInMixedCase", "Com3", 3, ""},
        RootedCase{"DevicePath", "/dev/ttyUSB0", 0, "/dev/ttyUSB0"},
        RootedCase{"ByIdPath", "/dev/serial/by-id/usb-FTDI-if00", 0,
                   "/dev/serial/by-id/usb-FTDI-if00"},
        RootedCase{"PathThatLooksLikeAComPort", "/COM1", 0, "/COM1"},
        RootedCase{"RelativeName", "ttyS1", 0, ""}, RootedCase{"RelativePath", "./COM1", 0, ""},
        RootedCase{"ComWithoutNumber", "COM", 0, ""}, RootedCase{"ComZero", "COM0", 0, ""},
        RootedCase{"ComTen", "COM10", 0, ""}, RootedCase{"ComWithLeadingZero", "COM01", 0, ""},
        RootedCase{"Empty", "", 0, ""},
        RootedCase{"RawTcpServer", "socket://10.0.0.5:4001", 0, "socket://10.0.0.5:4001"},
        RootedCase{"Rfc2217Server", "rfc2217://ser2net.lan:2217", 0, "rfc2217://ser2net.lan:2217"},
        RootedCase{"NetworkPortWithoutPort", "socket://10.0.0.5", 0, ""}),
    [](const ::testing::TestParamInfo<RootedCase> &test) { return std::string(test.param.name); });

// Names that reach one line share its identity; lines apart have their own.
TEST(LineIdentityTest, EveryNameOfOneLineIsThatLine) {
    // The process id keeps test programs that run at the same time out of each other's folder.
    const std::string dir = ::testing::TempDir() + "line-identity-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    // A plain file is enough as the device, since only its path is resolved and nothing is opened
    // as a port. The link beside it and COM4, which leads to the link, are two more names for it.
    const std::string device = dir + "/ttyUSB0";
    { std::ofstream(device) << ""; }
    std::filesystem::create_symlink(device, dir + "/by-id");
    setenv("VEDLAPRG_COM4", (dir + "/by-id").c_str(), 1);
    auto identity = [](const std::string &name) {
        PortChoice port;
        EXPECT_EQ(ParsePortName(name, &port), PortNameCheck::Ok) << name;
        return LineIdentity(port);
    };
    // The temporary folder may itself be reached through a link, so the expected path is resolved
    // too.
    const std::string real = std::filesystem::canonical(device).string();
    EXPECT_EQ(identity(device), real);
    EXPECT_EQ(identity(dir + "/by-id"), real);
    EXPECT_EQ(identity("COM4"), real);
    EXPECT_EQ(identity("com4"), real);
    EXPECT_EQ(identity(dir + "/../" + std::filesystem::path(dir).filename().string() + "/ttyUSB0"),
              real);
    EXPECT_EQ(identity(dir + "/gone"), dir + "/gone") << "a missing device keeps its path";
    unsetenv("VEDLAPRG_COM4");
    std::filesystem::remove_all(dir);

    const std::string local = identity("socket://127.0.0.1:4001");
    EXPECT_EQ(local, "tcp localhost:4001");
    for (const char *name :
         {"rfc2217://127.0.0.1:4001", "socket://localhost:4001", "RFC2217://LOCALHOST:4001",
          "socket://[::1]:4001", "socket://127.0.1.1:4001"}) {
        EXPECT_EQ(identity(name), local) << name;
    }
    EXPECT_NE(identity("socket://127.0.0.1:4002"), local);
    EXPECT_EQ(identity("socket://10.0.0.5:4001"), "tcp 10.0.0.5:4001");
    // Names under .invalid are reserved and never resolve, so the result does not hang on the
    // network. Only the capitals change.
    EXPECT_EQ(identity("rfc2217://Till.Invalid:2217"), "tcp till.invalid:2217")
        << "a name that does not resolve stays as written";
}

}  // namespace
}  // namespace vedla
