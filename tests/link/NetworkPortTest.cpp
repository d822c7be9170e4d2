// Network ports against the real serial server ser2net, in front of the simulated
// register: the same bytes reach the register as through a local port.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "exchange/Exchange.h"
#include "link/Link.h"
#include "sim/Simulator.h"
#include "tests/link/LinkTestSupport.h"
#include "tests/link/ScriptedServer.h"
#include "tests/link/Ser2net.h"

namespace vedla::test {
namespace {

// Used by the tests whose cases bring no speed of their own.
constexpr int32_t kSpeed = 38400;

// Describes the last failed open as path, call and system error text. It is streamed into
// assertions, where it is evaluated only if the assertion fails.
std::string OpenFailure(const Link &link) {
    const PortError &error = link.LastPortError();
    return std::string(error.path) + ": " + error.call + ": " + std::strerror(error.error);
}

// The presence check of station 1 on `link`, as every scenario begins.
Bytes DetectBytes() {
    // These are 18 + 5 + 10 + 4 + 1 + 18 = 56 bytes. ClosePort's release is not among them, so a
    // caller that compares after closing adds another 18.
    return Release() + Fill(5) + Fill(10) + SelectionCommand(1) + Bytes{kAck} + Release();
}

// The caller sets `port`; Serve fills in the rest. Running it once per port gives two results that
// can be compared field by field.
struct Served {
    std::string port;  // what the link opens
    Bytes received;    // what the register received, ClosePort's bytes included
    int32_t detect = 0;
    int32_t written = 0;
    int32_t read = 0;
    std::string readBack;
    std::string stored;
};

// Opens `port` on `sim`'s line, checks for station 1, writes record 7 and reads it
// back, closes the port.
void Serve(Simulator &sim, Served *out) {
    // The ASSERT macros return from this function only, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. The link is local, so each run starts with
    // fresh traffic counters.
    Link link;
    ASSERT_EQ(link.OpenPortPath(out->port.c_str(), kSpeed), kOpenOk) << OpenFailure(link);
    out->detect = link.DetectStation(1);
    // The return values are stored without being checked here; the test judges them after both
    // runs.
    out->written = WriteRecord(link, 1, 7, "7;NETWORK;12.50;;1;1;1;1;;0;0;");
    char output[kReadOutputSize] = {};
    out->read = ReadRecord(link, 1, 7, output);
    out->readBack = output;
    ASSERT_EQ(link.ClosePort(kPathPort), kCloseOk);
    // Every byte the link handed over reaches the register.
    ASSERT_TRUE(sim.WaitForBytes(link.Traffic().sent)) << out->port;
    // Copied only after the wait, because bytes may still be on their way through the server when
    // ClosePort returns. The size check that follows also catches surplus bytes, which a wait for
    // a minimum count would let pass.
    out->received = Bytes(sim.Received());
    EXPECT_EQ(out->received.size(), link.Traffic().sent) << out->port;
    out->stored = sim.Record(7);
}

// Runs each test once per kind of accepter. The local and the remote register are separate
// simulators, so what one has received and stored cannot mix with the other's. Members are
// destroyed in reverse order, so the server goes before the simulator whose device it uses.
class NetworkPortTest : public ::testing::TestWithParam<Ser2net::Accepter> {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(local_.Start(&error)) << error;
        ASSERT_TRUE(remote_.Start(&error)) << error;
        // The server needs the slave path of remote_ as its device, so that simulator has to be
        // running first.
        ASSERT_TRUE(server_.Start(remote_.SlavePath(), GetParam(), &error)) << error;
    }

    Simulator local_;
    Simulator remote_;
    Ser2net server_;
};

TEST_P(NetworkPortTest, DetectsTheStationWithTheBytesOfALocalPort) {
    Link link;
    ASSERT_EQ(link.OpenPortPath(server_.Url().c_str(), kSpeed), kOpenOk) << OpenFailure(link);
    // A port opened by path has no COM number; it is reported as kPathPort and closed under the
    // same value.
    EXPECT_EQ(link.State().portNumber, kPathPort);
    EXPECT_EQ(link.DetectStation(1), kDetectOk);
    ASSERT_EQ(link.ClosePort(kPathPort), kCloseOk);
    // The 56 bytes of the presence check and the 18 of the closing release: 74 in all. Telnet
    // bytes that leaked through to the register would break the equality.
    const Bytes expected = DetectBytes() + Release();
    ASSERT_TRUE(remote_.WaitForBytes(expected.size()));
    EXPECT_EQ(Bytes(remote_.Received()), expected);
}

TEST_P(NetworkPortTest, WritesARecordAndReadsItBackByteForByteAsALocalPort) {
    Served local;
    local.port = local_.SlavePath();
    // The local run comes first and sets the standard: the remote run is compared with its
    // results, not with a written-out byte sequence.
    ASSERT_NO_FATAL_FAILURE(Serve(local_, &local));
    Served remote;
    remote.port = server_.Url();
    ASSERT_NO_FATAL_FAILURE(Serve(remote_, &remote));

    EXPECT_EQ(remote.detect, kDetectOk);
    EXPECT_GT(remote.written, 0);
    EXPECT_EQ(remote.stored, "7;NETWORK;12.50;;1;1;1;1;;0;0;");
    // ReadRecord returns the length of the text it stored, the terminator not counted.
    EXPECT_EQ(remote.read, static_cast<int32_t>(remote.readBack.size()));
    EXPECT_EQ(remote.readBack, local.readBack);
    // rfind with position 0 matches only at the start, so this is a prefix check. The stored
    // record, itself beginning with "7;", comes back behind "0;7;".
    EXPECT_EQ(remote.readBack.rfind("0;7;7;NETWORK;12.50;", 0), 0U) << remote.readBack;
    // Everything the register received, to the last byte of the closing release.
    EXPECT_EQ(remote.received, local.received);
    EXPECT_EQ(remote.received.size(), local.received.size());
}

TEST_P(NetworkPortTest, AConnectionDroppedByTheServerIsThePortsFault) {
    Link link;
    ASSERT_EQ(link.OpenPortPath(server_.Url().c_str(), kSpeed), kOpenOk) << OpenFailure(link);
    // This first check has to succeed, so that the failure after Stop can be put down to the
    // dropped connection and not to a link that never worked.
    ASSERT_EQ(link.DetectStation(1), kDetectOk);
    server_.Stop();
    EXPECT_EQ(link.DetectStation(1), kDetectNoAnswer);
    // The presence check gives the same kDetectNoAnswer for a silent station. Only the fault tells
    // the two apart: it is 0 as long as the connection itself holds.
    const int fault = link.LinkFault();
    // Which of the two errors appears depends on whether the link notices the loss while reading
    // or while writing.
    EXPECT_TRUE(fault == ECONNRESET || fault == EPIPE) << fault << " " << std::strerror(fault);
    uint8_t byte = 0;
    // Once the fault is recorded, receiving and sending both fail, yet the port can still be
    // closed normally.
    EXPECT_FALSE(link.ReceiveByte(&byte));
    EXPECT_FALSE(link.SendFill(1));
    EXPECT_EQ(link.ClosePort(kPathPort), kCloseOk);
}

INSTANTIATE_TEST_SUITE_P(Accepters, NetworkPortTest,
                         ::testing::Values(Ser2net::Accepter::RawTcp, Ser2net::Accepter::Rfc2217),
                         [](const ::testing::TestParamInfo<Ser2net::Accepter> &tested) {
                             // The returned name becomes the last part of the test's name, so it
                             // may hold only letters, digits and underscores.
                             return tested.param == Ser2net::Accepter::RawTcp ? "Socket"
                                                                              : "Rfc2217";
                         });

// One pairing of server settings and link speed with the state expected of the device. The
// server's settings differ from what the link asks for, so the result shows whose settings won:
// with "38400n81" and a link at 9600, the device ends at B9600 over RFC 2217 and at B38400 over
// raw TCP.
struct SettingsCase {
    const char *name;
    Ser2net::Accepter accepter;
    const char *server;  // the server's own settings for its device
    int32_t speed;       // the link's
    // The server's device afterwards.
    speed_t deviceSpeed;
    tcflag_t dataBits;
    bool parity;
    bool twoStopBits;
};

class ServerLineSettingsTest : public ::testing::TestWithParam<SettingsCase> {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim_.Start(&error)) << error;
        // Unlike NetworkPortTest, this passes the server its own device settings as the last
        // argument.
        ASSERT_TRUE(server_.Start(sim_.SlavePath(), GetParam().accepter, &error, GetParam().server))
            << error;
    }

    Simulator sim_;
    Ser2net server_;
};

TEST_P(ServerLineSettingsTest, TheServersDeviceRunsAtTheSettingsItWasGiven) {
    Link link;
    ASSERT_EQ(link.OpenPortPath(server_.Url().c_str(), GetParam().speed), kOpenOk)
        << OpenFailure(link);
    // The server has taken everything sent before the station's answer.
    ASSERT_EQ(link.DetectStation(1), kDetectOk);
    // Terminal settings belong to the device and not to a descriptor, so a second open of the
    // slave side reads what the server has set. O_NOCTTY keeps the device from becoming the
    // controlling terminal of the test process.
    const int fd = open(sim_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    termios settings{};
    const int got = tcgetattr(fd, &settings);
    // Closed before the result is asserted, since a failing ASSERT returns at once and would leave
    // the descriptor open.
    close(fd);
    ASSERT_EQ(got, 0) << std::strerror(errno);
    EXPECT_EQ(cfgetospeed(&settings), GetParam().deviceSpeed);
    EXPECT_EQ(settings.c_cflag & CSIZE, GetParam().dataBits);
    EXPECT_EQ((settings.c_cflag & PARENB) != 0, GetParam().parity);
    // With the speed, this is the check that can tell the cases apart: the link asks for two stop
    // bits, while the server's own "n81" has one.
    EXPECT_EQ((settings.c_cflag & CSTOPB) != 0, GetParam().twoStopBits);
    EXPECT_EQ(link.ClosePort(kPathPort), kCloseOk);
}

// Over RFC 2217 the link's speed and 8N2 replace whatever the server had; a raw TCP
// port leaves the server's own settings. (A pseudo-terminal keeps every speed and the
// stop bits it is given, but always shows 8 data bits and no parity.)
INSTANTIATE_TEST_SUITE_P(Settings, ServerLineSettingsTest,
                         ::testing::Values(SettingsCase{"Rfc2217At9600", Ser2net::Accepter::Rfc2217,
                                                        "38400n81", 9600, B9600, CS8, false, true},
                                           SettingsCase{"Rfc2217At1200", Ser2net::Accepter::Rfc2217,
                                                        "19200n81", 1200, B1200, CS8, false, true},
                                           SettingsCase{"RawTcpLeavesTheServersOwn",
                                                        Ser2net::Accepter::RawTcp, "38400n81", 9600,
                                                        B38400, CS8, false, false}),
                         [](const ::testing::TestParamInfo<SettingsCase> &tested) {
                             return std::string(tested.param.name);
                         });

TEST(Rfc2217WithoutTelnetTest, AServerThatNeverNegotiatesIsRefusedAfterTheConnectTimeout) {
    Simulator sim;
    Ser2net server;
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    ASSERT_TRUE(server.Start(sim.SlavePath(), Ser2net::Accepter::RawTcp, &error)) << error;
    // Swaps the scheme and keeps host and port, so a client that expects Telnet reaches an
    // accepter that passes bytes through raw.
    const std::string url = "rfc2217://" + server.Url().substr(std::string("socket://").size());
    Link link;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(link.OpenPortPath(url.c_str(), kSpeed), kOpenRefused);
    // The lower bound shows that the open waited for the negotiation and did not give up early;
    // 100 ms are allowed as tolerance.
    EXPECT_GE(std::chrono::steady_clock::now() - started,
              std::chrono::milliseconds(kConnectTimeoutMs - 100));
    EXPECT_STREQ(link.LastPortError().call, "rfc2217");
    EXPECT_EQ(link.LastPortError().error, ETIMEDOUT);
    // The connection was made and then given up, which is expected to leave kNullHandle. A
    // connection that is refused outright leaves kInvalidHandle instead, as RefusedNetworkPortTest
    // checks.
    EXPECT_EQ(link.State().handle, kNullHandle);
    EXPECT_EQ(link.State().status, -1);
}

// Servers that misbehave, played by a script.
std::string Rfc2217(const ScriptedServer &server) {
    // Address() carries no scheme, so a script can be reached through either kind of port.
    return "rfc2217://" + server.Address();
}

// A server that keeps sending Telnet commands keeps the port readable but sends no
// data: every wait keeps its deadline all the same, during the negotiation and after.
TEST(MisbehavingServerTest, ANopFloodAfterTheNegotiationEndsAsNoAnswer) {
    // The flood starts only after a completed negotiation, so the open succeeds and the presence
    // check is the call under load.
    ScriptedServer server([](int fd, const std::atomic<bool> &stop) {
        if (ScriptedServer::Negotiate(fd, stop)) {
            ScriptedServer::FloodNops(fd, stop);
        }
    });
    ASSERT_FALSE(server.Address().empty());
    Link link;
    ASSERT_EQ(link.OpenPortPath(Rfc2217(server).c_str(), kSpeed), kOpenOk) << OpenFailure(link);
    // The 30 s limit only guards against a hang. If it passes, the cancel makes the call return so
    // that its thread can be joined, and the empty result fails the test.
    const std::optional<int32_t> detect = ReturnsWithin<int32_t>(
        std::chrono::seconds(30), [&] { return link.DetectStation(1); },
        [&] { link.SetLinkCancel(true); });
    ASSERT_TRUE(detect.has_value()) << "the presence check did not end";
    EXPECT_EQ(*detect, kDetectNoAnswer);
    // The server is still connected, so the missing answer must not be recorded as a fault of the
    // port.
    EXPECT_EQ(link.LinkFault(), 0);
    EXPECT_EQ(link.ClosePort(kPathPort), kCloseOk);
}

TEST(MisbehavingServerTest, ANopFloodInsteadOfANegotiationEndsAtTheConnectTimeout) {
    // The flood is the whole script here: no option is ever answered, so the open itself has to
    // end by its deadline.
    ScriptedServer server(ScriptedServer::FloodNops);
    ASSERT_FALSE(server.Address().empty());
    Link link;
    const std::optional<int32_t> open = ReturnsWithin<int32_t>(
        std::chrono::seconds(30),
        [&] { return link.OpenPortPath(Rfc2217(server).c_str(), kSpeed); },
        [&] { link.SetLinkCancel(true); });
    ASSERT_TRUE(open.has_value()) << "the open did not end";
    EXPECT_EQ(*open, kOpenRefused);
    EXPECT_STREQ(link.LastPortError().call, "rfc2217");
    // The same error as for a server that stays silent: a steady stream of commands must not count
    // as progress.
    EXPECT_EQ(link.LastPortError().error, ETIMEDOUT);
}

// Settings the server confirms otherwise than asked would make the register deaf:
// the open is refused and names them.
TEST(MisbehavingServerTest, OtherLineSettingsConfirmedRefuseTheOpenAndAreNamed) {
    // The values stand for speed, data bits, parity and stop bits, and the 3 is even parity, as
    // the expected message spells out.
    ScriptedServer server([](int fd, const std::atomic<bool> &stop) {
        (void)ScriptedServer::Negotiate(fd, stop, {9600, 7, 3, 1});
    });
    ASSERT_FALSE(server.Address().empty());
    Link link;
    EXPECT_EQ(link.OpenPortPath(Rfc2217(server).c_str(), kSpeed), kOpenRefused);
    EXPECT_STREQ(link.LastPortError().call, "rfc2217");
    // EPROTO separates a wrong confirmation from a missing one, which gives ETIMEDOUT.
    EXPECT_EQ(link.LastPortError().error, EPROTO);
    EXPECT_STREQ(link.LastPortError().said,
                 "the server confirmed 9600 bit/s, 7 data bits, even parity, 1 stop bit, not "
                 "38400 bit/s, 8 data bits, no parity, 2 stop bits");
}

// What a server says before it closes (ser2net: "Port already in use", "Device open
// failure") is kept as its words.
TEST(MisbehavingServerTest, TheServersLastWordsBeforeItClosesAreKept) {
    // One script serves both halves of the test, so the same words arrive once on an open raw port
    // and once during a negotiation.
    const auto says = [](int fd, const std::atomic<bool> &stop) {
        // Once the client has spoken, so that the close is an orderly one and not a
        // reset that could overtake the words.
        ScriptedServer::Says(fd, stop, "\r\nPort already in use\r\n");
    };
    ScriptedServer raw(says);
    ASSERT_FALSE(raw.Address().empty());
    Link link;
    const std::string socketUrl = "socket://" + raw.Address();
    // A raw port has no negotiation, so the open succeeds although the server is about to close.
    // The loss shows only in the presence check that follows.
    ASSERT_EQ(link.OpenPortPath(socketUrl.c_str(), kSpeed), kOpenOk) << OpenFailure(link);
    EXPECT_EQ(link.DetectStation(1), kDetectNoAnswer);
    EXPECT_NE(link.LinkFault(), 0);
    // The line breaks around the text are stripped, and the words stay available on the link after
    // the failed check.
    EXPECT_EQ(link.ServerWords(), "Port already in use");
    EXPECT_EQ(link.ClosePort(kPathPort), kCloseOk);

    ScriptedServer telnet(says);
    ASSERT_FALSE(telnet.Address().empty());
    // Over Telnet the close falls into the negotiation, so here the open fails and the words are
    // found in the port error. The same Link is used again, which needs the ClosePort above.
    EXPECT_EQ(link.OpenPortPath(Rfc2217(telnet).c_str(), kSpeed), kOpenRefused);
    EXPECT_EQ(link.LastPortError().error, ECONNRESET);
    EXPECT_STREQ(link.LastPortError().said, "Port already in use");
}

struct RefusedCase {
    const char *name;
    const char *scheme;
};

class RefusedNetworkPortTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedNetworkPortTest, ReportsTheRefusedConnectionAsAPortThatDoesNotOpen) {
    // Kept in scope for the whole test, as its port has to go on refusing while the link connects.
    const RefusingLocalPort refusing;
    const int port = refusing.Port();
    ASSERT_GT(port, 0);
    const std::string url = std::string(GetParam().scheme) + "127.0.0.1:" + std::to_string(port);
    Link link;
    // A failed connect counts as kOpenNoPort; kOpenRefused is for servers that accept the
    // connection but fail the negotiation. Both schemes fail at the same step, before Telnet
    // matters.
    EXPECT_EQ(link.OpenPortPath(url.c_str(), kSpeed), kOpenNoPort);
    const PortError &error = link.LastPortError();
    EXPECT_STREQ(error.path, url.c_str());
    EXPECT_STREQ(error.call, "connect");
    EXPECT_EQ(error.step, PortStep::Connect);
    EXPECT_EQ(error.error, ECONNREFUSED);
    EXPECT_EQ(PortProblemOf(error), PortProblem::Other);
    EXPECT_EQ(link.State().status, -1);
    EXPECT_EQ(link.State().handle, kInvalidHandle);
}

INSTANTIATE_TEST_SUITE_P(Schemes, RefusedNetworkPortTest,
                         ::testing::Values(RefusedCase{"Socket", "socket://"},
                                           RefusedCase{"Rfc2217", "rfc2217://"}),
                         [](const ::testing::TestParamInfo<RefusedCase> &tested) {
                             return std::string(tested.param.name);
                         });

// The last three fields are compared only if `parses` is true, so the rejected addresses leave
// them blank.
struct AddressCase {
    const char *name;
    const char *text;
    bool parses;
    bool telnet;
    const char *host;
    const char *service;
};

class NetworkPortNameTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(NetworkPortNameTest, ParsesHostAndPort) {
    const AddressCase &c = GetParam();
    NetworkPort port;
    EXPECT_TRUE(IsNetworkPortName(c.text) || !c.parses);
    // Fatal on a mismatch, so the fields are not compared after an unexpected result.
    ASSERT_EQ(ParseNetworkPort(c.text, &port), c.parses);
    if (c.parses) {
        EXPECT_EQ(port.telnet, c.telnet);
        EXPECT_EQ(port.host, c.host);
        EXPECT_EQ(port.service, c.service);
    }
}

// The accepted names show that the scheme ignores case, that brackets are removed from an IPv6
// host ("[::1]" gives "::1") and that the port stays text. The rejected ones mark the limits:
// ports run from 1 to 65535, the host may not be empty, and an IPv6 address without brackets is
// refused because its colons hide where the port begins.
INSTANTIATE_TEST_SUITE_P(
    Names, NetworkPortNameTest,
    ::testing::Values(
        AddressCase{"Socket", "socket://127.0.0.1:2000", true, false, "127.0.0.1", "2000"},
        AddressCase{"Rfc2217", "rfc2217://server.lan:7000", true, true, "server.lan", "7000"},
        AddressCase{"SchemeInCapitals", "RFC2217://host:1", true, true, "host", "1"},
        AddressCase{"Ipv6InBrackets", "socket://[::1]:65535", true, false, "::1", "65535"},
        AddressCase{"NoPort", "socket://host", false, false, "", ""},
        AddressCase{"EmptyPort", "socket://host:", false, false, "", ""},
        AddressCase{"PortZero", "socket://host:0", false, false, "", ""},
        AddressCase{"PortBeyond65535", "socket://host:65536", false, false, "", ""},
        AddressCase{"PortNotANumber", "socket://host:http", false, false, "", ""},
        AddressCase{"NoHost", "rfc2217://:2000", false, false, "", ""},
        AddressCase{"Ipv6WithoutBrackets", "socket://::1:2000", false, false, "", ""},
        AddressCase{"DevicePath", "/dev/ttyUSB0", false, false, "", ""}),
    [](const ::testing::TestParamInfo<AddressCase> &tested) {
        return std::string(tested.param.name);
    });

TEST(NetworkPortOpenTest, AnAddressThatDoesNotParseOpensNothing) {
    Link link;
    // The result is the same as for a refused connection; the call name "address" and EINVAL show
    // that the text itself was at fault.
    EXPECT_EQ(link.OpenPortPath("socket://host", kSpeed), kOpenNoPort);
    EXPECT_STREQ(link.LastPortError().call, "address");
    EXPECT_EQ(link.LastPortError().error, EINVAL);
}

}  // namespace
}  // namespace vedla::test
