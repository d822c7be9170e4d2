// vedlactl on a network port: ser2net in front of the simulated register, reached
// through socket:// and rfc2217://, and a connection that nobody takes.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "link/Link.h"
#include "sim/Simulator.h"
#include "tests/cli/CliProcess.h"
#include "tests/cli/SimTables.h"
#include "tests/link/Ser2net.h"
#include "tests/support/RequestLog.h"

namespace vedla::test {
namespace {

// Line `row` of an article file, without its CR LF.
std::string FileLine(const std::string &bytes, int row) {
    std::size_t start = 0;
    for (int i = 1; i < row; ++i) {
        start = bytes.find("\r\n", start) + 2;
    }
    return bytes.substr(start, bytes.find("\r\n", start) - start);
}

class VedlactlNetworkTest : public ::testing::TestWithParam<Ser2net::Accepter> {
  protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim_.Start(&error)) << error;
        ASSERT_TRUE(server_.Start(sim_.SlavePath(), GetParam(), &error)) << error;
    }

    Simulator sim_;
    Ser2net server_;
};

TEST_P(VedlactlNetworkTest, ProbeSaysTheStationAnswersOnTheNetworkPort) {
    const CliResult result = RunCli({"--port", server_.Url(), "probe"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "station 1 answers on " + server_.Url() + " at 38400\n") << result.err;
}

TEST_P(VedlactlNetworkTest, ReadBringsTheRecordOverTheNetworkPort) {
    sim_.SetRecord(7, "7;NETWORK;12.50;;1;1;1;1;;0;0;");
    const CliResult result =
        RunCli({"--port", server_.Url(), "--pause", "0", "-q", "read", "--records", "7"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FileLine(result.out, 7), "7;NETWORK;12.50;0.000;1;1;1;1;0;0;0;");
}

TEST_P(VedlactlNetworkTest, AConnectionDroppedDuringAReadIsNamedAsTheCause) {
    std::promise<void> asked;
    std::atomic<bool> once{false};
    sim_.SetRequestObserver([&](std::string_view request) {
        if (request.starts_with("R0;5;") && !once.exchange(true)) {
            asked.set_value();
        }
    });
    CliProcess cli;
    cli.Start({"--port", server_.Url(), "--pause", "0", "-q", "read", "--records", "1-100"});
    ASSERT_EQ(asked.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    server_.Stop();
    const CliResult result = cli.Wait();
    sim_.SetRequestObserver({});
    EXPECT_EQ(result.status, 3) << result.err;
    const std::string lost = "vedlactl: station 1 stopped answering on " + server_.Url() + ": ";
    EXPECT_TRUE(result.err.find(lost + std::strerror(ECONNRESET)) != std::string::npos ||
                result.err.find(lost + std::strerror(EPIPE)) != std::string::npos)
        << result.err;
}

// ser2net serves one connection at a time; to a second it says so and closes. That
// is no silent register: the message names the closed connection and the words.
TEST_P(VedlactlNetworkTest, APortInUseAtTheServerIsNamedInTheServersWords) {
    Link holder;
    ASSERT_EQ(holder.OpenPortPath(server_.Url().c_str(), 38400), kOpenOk);
    ASSERT_EQ(holder.DetectStation(1), kDetectOk);  // the server has given it the device
    const CliResult result = RunCli({"--port", server_.Url(), "probe"});
    EXPECT_EQ(result.status, 3) << result.err;
    // The system's words for the end depend on whether a write or a read met it; the
    // server's words are lost when its close overtakes them as a reset.
    const std::string said = "; the server said \"Port already in use\"\n";
    const std::string reset = std::string(std::strerror(ECONNRESET)) + "\n";
    const std::string begins =
        GetParam() == Ser2net::Accepter::RawTcp
            ? "vedlactl: " + server_.Url() + ": the connection ended: "
            : "vedlactl: cannot open " + server_.Url() + ": RFC 2217 negotiation failed: ";
    EXPECT_TRUE(result.err.starts_with(begins) &&
                (result.err.ends_with(said) || result.err.ends_with(reset)))
        << result.err;
    EXPECT_EQ(holder.ClosePort(kPathPort), kCloseOk);
}

INSTANTIATE_TEST_SUITE_P(Accepters, VedlactlNetworkTest,
                         ::testing::Values(Ser2net::Accepter::RawTcp, Ser2net::Accepter::Rfc2217),
                         [](const ::testing::TestParamInfo<Ser2net::Accepter> &tested) {
                             return tested.param == Ser2net::Accepter::RawTcp ? "Socket"
                                                                              : "Rfc2217";
                         });

// A server port reached under two names of one host is one register: what was written
// through one name is known through the other.
TEST(VedlactlNetworkMemoryTest, OneServerPortUnderTwoHostNamesIsOneRegister) {
    Simulator sim;
    for (int32_t record = 1; record <= 1100; ++record) {
        sim.SetRecord(record, std::to_string(record) + ";ARTICLE;1.00;;1;1;1;1;;0;0;");
    }
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;
    Ser2net server;
    ASSERT_TRUE(server.Start(sim.SlavePath(), Ser2net::Accepter::Rfc2217, &error)) << error;
    RequestLog log;
    log.Attach(sim);
    TempDir dir;
    CliStart keep;
    keep.keepIn = dir.Path("keep");
    const std::string byAddress = server.Url();
    const std::string byName = "rfc2217://localhost" + byAddress.substr(byAddress.rfind(':'));

    const CliResult read =
        RunCli({"-p", byAddress, "--pause", "0", "-q", "read", "-o", dir.Path("read.txt")}, keep);
    ASSERT_EQ(read.status, 0) << read.err;
    // Twelve new prices, in a file that has record 200 as it was read.
    std::vector<CellChange> prices;
    for (int row = 1001; row <= 1012; ++row) {
        prices.push_back({row, 3, "2.50"});
    }
    const std::string file = RegisterTableFile(sim, dir.Path("prices.txt"), prices);
    // Record 200 changes through the other name.
    const CliResult other = RunCli(
        {"-p", byName, "--pause", "0", "-y", "write",
         RegisterTableFile(sim, dir.Path("other.txt"), {{200, 3, "5.55"}}), "--records", "200"},
        keep);
    ASSERT_EQ(other.status, 0) << other.err;
    const std::size_t before = log.Heads('W').size();
    const CliResult write =
        RunCli({"-p", byAddress, "--pause", "0", "-y", "write", file, "--only-changed"}, keep);
    EXPECT_EQ(write.status, 0) << write.err;
    const std::vector<std::string> heads = log.Heads('W');
    EXPECT_EQ(heads.size() - before, 13u) << write.err;
    EXPECT_EQ(heads[before], "W0;200;");
    EXPECT_EQ(sim.Record(200), "200;ARTICLE;1.00;0.000;1;1;1;1;0;0;0;");
}

class VedlactlRefusedNetworkTest : public ::testing::TestWithParam<const char *> {};

TEST_P(VedlactlRefusedNetworkTest, ARefusedConnectionGivesStatus3AndTheCause) {
    const int port = FreeLocalPort();
    ASSERT_GT(port, 0);
    const std::string url = std::string(GetParam()) + "://127.0.0.1:" + std::to_string(port);
    const CliResult result = RunCli({"--port", url, "probe"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.err, "vedlactl: cannot open " + url + ": Connection refused\n");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Schemes, VedlactlRefusedNetworkTest,
                         ::testing::Values("socket", "rfc2217"),
                         [](const ::testing::TestParamInfo<const char *> &tested) {
                             return std::string(tested.param);
                         });

}  // namespace
}  // namespace vedla::test
