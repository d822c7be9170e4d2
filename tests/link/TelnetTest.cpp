// The Telnet client side of rfc2217:// ports, byte by byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "link/Telnet.h"
#include "tests/link/LinkTestSupport.h"

namespace vedla::test {
namespace {

// Written out as numbers and not taken from link/Telnet.h, so that a wrong constant there makes
// these tests fail.
constexpr uint8_t kIac = 0xFF, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253,
                  kDont = 254;

// The data bytes `telnet` leaves of `received`.
Bytes Data(Telnet &telnet, Bytes received) {
    // TakeAll moves the data bytes to the front of the same buffer and returns how many there are;
    // the resize cuts off the rest.
    received.resize(telnet.TakeAll(received.data(), received.size()));
    return received;
}

TEST(TelnetTest, DoublesEveryIacInData) {
    std::vector<uint8_t> out;
    // Three of the five bytes are FF, so eight come out.
    const Bytes data{0x11, 0xFF, 0x13, 0xFF, 0xFF};
    Telnet::Escape(data.data(), data.size(), &out);
    EXPECT_EQ(Bytes(out), (Bytes{0x11, 0xFF, 0xFF, 0x13, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(TelnetTest, UndoublesIacAndDropsCommandsFromReceivedBytes) {
    Telnet telnet;
    // Inside the subnegotiation the first two of the three IACs are a doubled data byte, and the
    // third, with SE, ends it. Reading the second IAC as the start of a command would lose the
    // end.
    EXPECT_EQ(Data(telnet, {'A', kIac, kIac, 'B', kIac, 241 /* NOP */, 'C', kIac, kSb, 44, 107, 0,
                            kIac, kIac, kIac, kSe, 'D'}),
              (Bytes{'A', 0xFF, 'B', 'C', 'D'}));
    EXPECT_TRUE(telnet.Answers().empty());
}

TEST(TelnetTest, ACommandSplitAcrossReadsIsStillTakenWhole) {
    Telnet telnet;
    // The parser's state lives in `telnet` between calls. The IAC held back here pairs with the
    // first of the next read to give one FF; the second opens a command that gets its DO in the
    // third read and its option 44 in the fourth.
    EXPECT_EQ(Data(telnet, {'A', kIac}), (Bytes{'A'}));
    EXPECT_EQ(Data(telnet, {kIac, kIac}), (Bytes{0xFF}));
    EXPECT_EQ(Data(telnet, {kDo}), Bytes{});
    EXPECT_EQ(Data(telnet, {44, 'Z'}), (Bytes{'Z'}));
    EXPECT_TRUE(telnet.ComPortAgreed());
}

TEST(TelnetTest, GreetsWithBinarySuppressGoAheadAndComPortOption) {
    Telnet telnet;
    EXPECT_EQ(Bytes(telnet.Greeting()),
              (Bytes{kIac, kWill, 0, kIac, kWill, 3, kIac, kWill, 44, kIac, kDo, 0, kIac, kDo, 3}));
}

struct NegotiationCase {
    // Becomes part of the test's name, so it must be unique and hold no blanks or punctuation.
    const char *name;
    Bytes received;  // after the greeting
    Bytes answers;
};

class TelnetNegotiationTest : public ::testing::TestWithParam<NegotiationCase> {};

// Answering only changes keeps two sides from acknowledging each other without end. So the second
// of two equal withdrawals gets no reply.
TEST_P(TelnetNegotiationTest, AnswersOnlyWhatChangesTheOptionsState) {
    // The greeting has to come first: it makes a later DO 0 an agreement to an offer, where it
    // would otherwise be a new request.
    Telnet telnet;
    (void)telnet.Greeting();
    EXPECT_EQ(Data(telnet, GetParam().received), Bytes{});
    EXPECT_EQ(Bytes(telnet.Answers()), GetParam().answers);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, TelnetNegotiationTest,
    ::testing::Values(
        NegotiationCase{"AgreementToWhatWasOfferedIsNotAnswered",
                        {kIac, kDo, 0, kIac, kWill, 0, kIac, kDo, 44, kIac, kWill, 3},
                        {}},
        NegotiationCase{"EchoIsRefused", {kIac, kWill, 1}, {kIac, kDont, 1}},
        NegotiationCase{"AnUnknownRequestIsRefused", {kIac, kDo, 24}, {kIac, kWont, 24}},
        NegotiationCase{"ARefusalOfWhatIsNotInForceIsNotAnswered", {kIac, kDont, 1}, {}},
        NegotiationCase{
            "AWithdrawalIsAcknowledgedOnce", {kIac, kWont, 0, kIac, kWont, 0}, {kIac, kDont, 0}}),
    [](const ::testing::TestParamInfo<NegotiationCase> &tested) {
        return std::string(tested.param.name);
    });

TEST(TelnetTest, TheLineSettingsAreSpeedEightDataBitsNoParityTwoStopBits) {
    // The speed goes as four bytes, highest first: 38400 is 0x9600, hence 00 00 96 00. The other
    // three settings take one byte each.
    EXPECT_EQ(Bytes(Telnet::LineSettingCommands(38400)),
              (Bytes{kIac, kSb, 44, 1, 0x00, 0x00, 0x96, 0x00, kIac, kSe,  // SET-BAUDRATE
                     kIac, kSb, 44, 2, 8,    kIac, kSe,                    // SET-DATASIZE
                     kIac, kSb, 44, 3, 1,    kIac, kSe,                    // SET-PARITY none
                     kIac, kSb, 44, 4, 2,    kIac, kSe}));                 // SET-STOPSIZE 2
}

TEST(TelnetTest, TheLineSettingsCountAsSetOnceTheServerConfirmsAllFour) {
    Telnet telnet;
    // The server confirms with the client's command number plus 100, so 101 to 103 cover speed,
    // data size and parity. The stop size, 104, is still open.
    const Bytes confirmations{kIac, kSb, 44, 101,  0,   0,    0x96, 0,  kIac, kSe, kIac, kSb,
                              44,   102, 8,  kIac, kSe, kIac, kSb,  44, 103,  1,   kIac, kSe};
    EXPECT_EQ(Data(telnet, confirmations), Bytes{});
    EXPECT_FALSE(telnet.LineSettingsConfirmed());
    EXPECT_EQ(Data(telnet, {kIac, kSb, 44, 104, 2, kIac, kSe}), Bytes{});
    EXPECT_TRUE(telnet.LineSettingsConfirmed());
}

TEST(TelnetTest, ARefusedComPortOptionIsNoted) {
    Telnet telnet;
    (void)telnet.Greeting();
    // The greeting offered option 44, so this refusal changes its state and is acknowledged with
    // WONT. A refusal of something never offered gets no answer.
    EXPECT_EQ(Data(telnet, {kIac, kDont, 44}), Bytes{});
    EXPECT_TRUE(telnet.ComPortRefused());
    EXPECT_FALSE(telnet.ComPortAgreed());
    EXPECT_EQ(Bytes(telnet.Answers()), (Bytes{kIac, kWont, 44}));
}

}  // namespace
}  // namespace vedla::test
