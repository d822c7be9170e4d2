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

#include "sim/Simulator.h"
#include "tests/cli/CliProcess.h"
#include "tests/link/Ser2net.h"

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

INSTANTIATE_TEST_SUITE_P(Accepters, VedlactlNetworkTest,
                         ::testing::Values(Ser2net::Accepter::RawTcp, Ser2net::Accepter::Rfc2217),
                         [](const ::testing::TestParamInfo<Ser2net::Accepter> &tested) {
                             return tested.param == Ser2net::Accepter::RawTcp ? "Socket"
                                                                              : "Rfc2217";
                         });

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
