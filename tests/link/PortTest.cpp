/*
 * Tests how a link opens, sets up and closes its port, and what it reports when that fails. Most
 * of the tests use the simulator fixture: link_ opens the device that sim_ provides, and sim_
 * records the bytes that arrive, so a test can check the link's state, the device's settings and
 * the traffic on the line. Leaks are found by counting this process's descriptors before and
 * after. The mode text, the cancel flag and the result texts are tested without a simulator. The
 * order of events on closing is caught by a hook function that shares file-level variables with
 * its test.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "link/Link.h"
#include "tests/link/LinkTestSupport.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

// Compares field by field, so a failure names the field that differs. Tests take a copy of the
// state before a call and use this to show that a refused call changed nothing.
void ExpectLinkStateEq(const LinkRecord &actual, const LinkRecord &expected) {
    EXPECT_EQ(actual.portNumber, expected.portNumber);
    EXPECT_EQ(actual.status, expected.status);
    EXPECT_EQ(actual.handle, expected.handle);
    EXPECT_EQ(actual.ack, expected.ack);
    EXPECT_EQ(actual.station, expected.station);
}

using PortTest = SimulatorTest;

// Each line speed the link accepts, and the baud-rate constant the device gets.
struct SpeedCase {
    const char *name;
    int32_t speed;
    speed_t constant;
};

// Joins the simulator fixture with a speed as parameter, so each speed runs as a test of its own
// on a fresh fixture.
class PortSpeedTest : public SimulatorTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P(PortSpeedTest, OpensAtTheSpeedWithTheLineSetUpAndSelects) {
    const SpeedCase &c = GetParam();
    ASSERT_EQ(link_.OpenPort(1, c.speed), kOpenOk);
    EXPECT_EQ(link_.State().status, 1);
    EXPECT_EQ(link_.State().portNumber, 1);
    termios tio{};
    // The settings are read back from the device through the link's handle, so the checks below
    // see what the line really uses and not what the link believes it asked for.
    ASSERT_EQ(tcgetattr(link_.State().handle, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), c.constant);
    EXPECT_EQ(cfgetispeed(&tio), c.constant);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // CSTOPB means two stop bits, the final 2 of a mode text such as COM1:9600,N,8,2.
    EXPECT_NE(tio.c_cflag & CSTOPB, 0U);
    EXPECT_EQ(tio.c_cflag & (PARENB | CRTSCTS), 0U);
    // CLOCAL makes the line ignore the modem's carrier signal, and without CREAD nothing would be
    // received.
    EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    // Software flow control would swallow the XON and XOFF byte values, and the CR and NL
    // translations would change others. The line carries binary data, so these have to be off.
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | ICRNL | INLCR), 0U);
    // With ICANON set, input would be held back until a line end arrived. ECHO would send received
    // bytes back, and ISIG would turn some of them into signals.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0U);
    EXPECT_EQ(tio.c_oflag & OPOST, 0U);
    // With VMIN 0 and VTIME 3, a read returns as soon as a byte is there, or with nothing after
    // 0.3 s.
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 3);
    // On a non-blocking descriptor a read would return at once and the VTIME wait would have no
    // effect.
    EXPECT_EQ(fcntl(link_.State().handle, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    ExpectOnLine(Selection(1) + Acknowledge());
}

INSTANTIATE_TEST_SUITE_P(
    AcceptedSpeeds, PortSpeedTest,
    ::testing::Values(SpeedCase{"At1200", 1200, B1200}, SpeedCase{"At2400", 2400, B2400},
                      SpeedCase{"At4800", 4800, B4800}, SpeedCase{"At9600", 9600, B9600},
                      SpeedCase{"At19200", 19200, B19200}, SpeedCase{"At38400", 38400, B38400}),
    CaseName<SpeedCase>);

TEST_F(PortTest, RefusesOtherSpeedsAndChangesNothing) {
    OpenLink();
    // The speed has to be checked before the open port is touched. Otherwise a refused call would
    // cost the caller a working link.
    const LinkRecord before = link_.State();
    // 57600 and 115200 are real line speeds but outside the accepted set, 9601 is a near miss, and
    // -38400 is an accepted speed with the wrong sign.
    for (int32_t speed : {14400, 0, -1, 300, 57600, 115200, 9601, -38400}) {
        EXPECT_EQ(link_.OpenPort(1, speed), kOpenBadSpeed) << speed;
        ExpectLinkStateEq(link_.State(), before);
    }
    EXPECT_EQ(link_.SelectStation(), kSelectOk) << "the open link still works";
    ExpectOnLine(Selection(1) + Acknowledge());

    // Refused with no link open, too.
    const LinkRecord closed = link_.State();
    EXPECT_EQ(link_.OpenPort(1, 14400), kOpenBadSpeed);
    ExpectLinkStateEq(link_.State(), closed);
}

// Builds each text and parses it back, so the two functions are held to the same format. The port
// number is not judged here: COM0 gets a text although OpenPort refuses port 0.
TEST(ModeText, BuiltFromPortAndSpeed) {
    const struct {
        int32_t port;
        int32_t speed;
        const char *text;
    } cases[] = {
        {1, 9600, "COM1:9600,N,8,2"}, {1, 38400, "COM1:38400,N,8,2"},
        {9, 1200, "COM9:1200,N,8,2"}, {0, 4800, "COM0:4800,N,8,2"},
        {3, 2400, "COM3:2400,N,8,2"}, {2, 19200, "COM2:19200,N,8,2"},
    };
    for (const auto &c : cases) {
        char text[kModeTextSize];
        ASSERT_TRUE(BuildModeText(c.port, c.speed, text, sizeof text)) << c.text;
        EXPECT_STREQ(text, c.text);
        LineSettings settings;
        ASSERT_TRUE(ParseModeText(text, &settings)) << c.text;
        EXPECT_EQ(settings.speed, static_cast<uint32_t>(c.speed));
        EXPECT_EQ(settings.parity, 'N');
        EXPECT_EQ(settings.dataBits, 8);
        EXPECT_EQ(settings.stopBits, 2);
    }
    char text[kModeTextSize];
    EXPECT_FALSE(BuildModeText(1, 14400, text, sizeof text));
    // COM1:38400,N,8,2 has 16 characters, and the terminating zero makes 17. The buffer size
    // passed in has to cover that zero.
    EXPECT_FALSE(BuildModeText(1, 38400, text, 16)) << "17 bytes do not fit 16";
}

// Fixes both the contents and the order of the list, then checks that IsAcceptedSpeed and
// BuildModeText draw the line in the same place.
TEST(ModeText, AcceptsTheSixSpeedsFrom1200To38400AndNoOther) {
    EXPECT_EQ(std::vector<int32_t>(kAcceptedSpeeds.begin(), kAcceptedSpeeds.end()),
              (std::vector<int32_t>{1200, 2400, 4800, 9600, 19200, 38400}));
    for (int32_t speed : kAcceptedSpeeds) {
        EXPECT_TRUE(IsAcceptedSpeed(speed)) << speed;
    }
    for (int32_t speed : {0, -9600, 300, 600, 14400, 57600, 115200}) {
        EXPECT_FALSE(IsAcceptedSpeed(speed)) << speed;
        char text[kModeTextSize];
        EXPECT_FALSE(BuildModeText(1, speed, text, sizeof text)) << speed;
    }
}

// The parser takes more than BuildModeText writes: the port prefix may be missing, the parity may
// be in lower case, and 300 and 115200 pass. A prefix without a number, a missing field or a
// trailing comma is refused, and 96000000000, too large for 32 bits, must fail and not wrap round
// to some other speed.
TEST(ModeText, ParsesWhatDescribesALineAndNothingElse) {
    const struct {
        const char *text;
        bool parses;
    } cases[] = {
        {"COM1:9600,N,8,2", true},    {"9600,N,8,2", true},
        {"COM12:115200,e,7,1", true}, {"COM2:300,O,5,1", true},
        {"COM:9600,N,8,2", false},    {"COM?:9600,N,8,2", false},
        {"COM1:9601,N,8,2", false},   {"COM1:9600,X,8,2", false},
        {"COM1:9600,N,9,2", false},   {"COM1:9600,N,8,3", false},
        {"COM1:9600,N,8", false},     {"COM1:9600,N,8,2,", false},
        {"COM1 9600,N,8,2", false},   {"", false},
        {"COM1:,N,8,2", false},       {"COM1:96000000000,N,8,2", false},
    };
    for (const auto &c : cases) {
        LineSettings settings;
        EXPECT_EQ(ParseModeText(c.text, &settings), c.parses) << "\"" << c.text << "\"";
    }
}

TEST_F(PortTest, PortZeroAndMissingDevicesCannotBeOpened) {
    setenv("VEDLAPRG_COM0", sim_.SlavePath().c_str(), 1);  // COM0 still names no port
    setenv("VEDLAPRG_COM2", "/nonexistent/port", 1);
    // None of the four leads to a device: 0 despite its variable, 2 because its path does not
    // exist, and 10 and -1 with no variable set here.
    for (int32_t port : {0, 2, 10, -1}) {
        EXPECT_EQ(link_.OpenPort(port, 9600), kOpenNoPort) << port;
        EXPECT_EQ(link_.State().status, -1);
        EXPECT_EQ(link_.State().handle, kInvalidHandle);
        EXPECT_EQ(link_.State().portNumber, -1) << "kept from before";
    }
    // The environment outlives the test, so the variables are taken back here.
    unsetenv("VEDLAPRG_COM0");
    unsetenv("VEDLAPRG_COM2");
}

TEST_F(PortTest, APortHeldByAnotherProgramIsBusy) {
    const int other = open(sim_.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // The lock belongs to this separate open, so it keeps the link out although both are in the
    // same process. Closing `other` below gives it up.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(link_.OpenPort(1, 9600), kOpenNoPort);
    EXPECT_EQ(link_.State().status, -1);
    EXPECT_EQ(link_.State().handle, kInvalidHandle);
    close(other);
    EXPECT_EQ(link_.OpenPort(1, 9600), kOpenOk) << "free again once the other program let go";
}

TEST_F(PortTest, ADeviceRefusingTheSettingsIsClosedAgain) {
    setenv("VEDLAPRG_COM3", "/dev/null", 1);
    // The test program may have /dev/null open for its own use, for instance as standard input, so
    // the count is compared with this one and not with zero.
    const int descriptors = OpenDescriptorsOn("/dev/null");
    EXPECT_EQ(link_.OpenPort(3, 9600), kOpenRefused);
    EXPECT_EQ(link_.State().status, -1);
    EXPECT_EQ(link_.State().handle, kNullHandle);
    EXPECT_EQ(link_.State().portNumber, -1);
    EXPECT_EQ(OpenDescriptorsOn("/dev/null"), descriptors);
    unsetenv("VEDLAPRG_COM3");
}

TEST_F(PortTest, OpeningAgainWithoutClosingLeavesNothingOpen) {
    OpenLink();
    const int descriptors = OpenDescriptorsOn(sim_.SlavePath());
    // The link has to let go of its first handle before it locks the port anew, or its own lock
    // would make the port look busy.
    ASSERT_EQ(link_.OpenPort(1, 38400), kOpenOk) << "the first handle no longer holds the port";
    EXPECT_EQ(OpenDescriptorsOn(sim_.SlavePath()), descriptors);
    // The handle being replaced is closed without a release, so the line stays silent.
    ExpectOnLine({});
}

TEST_F(PortTest, ALinkGoingAwayClosesItsPortQuietly) {
    // A second descriptor that takes no lock, so the link can still open the port. Terminal
    // settings belong to the device and not to a descriptor, so this one sees what the link
    // changes and puts back.
    const int watch = open(sim_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    termios found{};
    ASSERT_EQ(tcgetattr(watch, &found), 0);
    // Counted with `watch` already open, so the link's own descriptor is the one that comes on
    // top.
    const int descriptors = OpenDescriptorsOn(sim_.SlavePath());
    {
        Link gone;
        ASSERT_EQ(gone.OpenPortPath(sim_.SlavePath().c_str(), 1200), kOpenOk);
        EXPECT_EQ(OpenDescriptorsOn(sim_.SlavePath()), descriptors + 1);
    }
    EXPECT_EQ(OpenDescriptorsOn(sim_.SlavePath()), descriptors);
    termios after{};
    ASSERT_EQ(tcgetattr(watch, &after), 0);
    close(watch);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&found)) << "the settings found are back";
    EXPECT_EQ(after.c_cflag, found.c_cflag);
    EXPECT_EQ(after.c_lflag, found.c_lflag);
    OpenLink();  // the port is free again
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    ExpectOnLine(Selection(1) + Acknowledge());  // nothing came from the link that went
}

// The number of eventfd descriptors this process has open.
int OpenEventDescriptors() {
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(dir)) {
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            char target[64];
            // readlink writes no terminating zero, so the text is built from the returned length.
            // Entries that are not links, such as "." and "..", give -1 and are skipped. A target
            // cut off at 64 bytes cannot equal the 20 characters looked for.
            const ssize_t length = readlink(link.c_str(), target, sizeof target);
            if (length > 0 &&
                std::string(target, static_cast<std::size_t>(length)) == "anon_inode:[eventfd]") {
                ++count;
            }
        }
        closedir(dir);
    }
    return count;
}

TEST(LinkCancel, EachLinkHasItsOwnAndClosesIt) {
    // Other parts of the process may hold eventfds, so the test goes by the difference: two more
    // while both links live, none left over afterwards.
    const int before = OpenEventDescriptors();
    {
        Link first;
        Link second;
        EXPECT_EQ(OpenEventDescriptors(), before + 2);
        first.SetLinkCancel(true);
        EXPECT_TRUE(first.LinkCancelled());
        EXPECT_FALSE(second.LinkCancelled());
    }
    EXPECT_EQ(OpenEventDescriptors(), before);
}

// The hook is a plain function that can capture nothing, so it shares these three with the test
// that installs it.
std::vector<ModemLine> gModemChanges;
Simulator *gWatched = nullptr;
std::size_t gReceivedWhenDtrFell = 0;

void RecordModemChange(ModemLine change) {
    gModemChanges.push_back(change);
    if (change == ModemLine::LowerDtr) {
        // Gives the 18 bytes of the release up to two seconds to arrive, then notes how many did.
        // If DTR fell before the release was sent, the count would stay below 18 and the test
        // would fail.
        gWatched->WaitForBytes(18, std::chrono::seconds(2));
        gReceivedWhenDtrFell = gWatched->Received().size();
    }
}

TEST_F(PortTest, ClosingSendsTheReleaseBeforeDtrFalls) {
    // The list keeps its contents between runs in the same process, so a repeated test would
    // otherwise start with old entries.
    gModemChanges.clear();
    gWatched = &sim_;
    // Installed before the port is opened, so the changes made during opening are recorded too,
    // and after gWatched is set, because the hook uses that pointer.
    link_.SetModemLineHook(&RecordModemChange);
    OpenLink();
    EXPECT_EQ(gModemChanges, (std::vector{ModemLine::RaiseDtr, ModemLine::LowerRts}));
    ASSERT_EQ(link_.ClosePort(1), kCloseOk);
    // Taken out again so that later changes on this link are not recorded.
    link_.SetModemLineHook(nullptr);
    EXPECT_EQ(gModemChanges,
              (std::vector{ModemLine::RaiseDtr, ModemLine::LowerRts, ModemLine::LowerDtr}));
    EXPECT_EQ(gReceivedWhenDtrFell, 18U);
    EXPECT_EQ(Bytes(sim_.Received()), Release());
    EXPECT_EQ(link_.State().portNumber, -1);
    EXPECT_EQ(link_.State().status, -1);
    EXPECT_EQ(link_.State().handle, kNullHandle);
}

// ClosePort acts when the number matches the open port. With port 1 open, 2 and 0 are refused
// without a byte being sent.
TEST_F(PortTest, ClosingAnotherNumberDoesNothing) {
    OpenLink();
    const LinkRecord before = link_.State();
    EXPECT_EQ(link_.ClosePort(2), kCloseFailed);
    EXPECT_EQ(link_.ClosePort(0), kCloseFailed);
    ExpectLinkStateEq(link_.State(), before);
    EXPECT_EQ(link_.SelectStation(), kSelectOk) << "the link is still open";
    ExpectOnLine(Selection(1) + Acknowledge());
}

TEST_F(PortTest, AfterClosingTheLinkReportsNotOpenAndSendsNothing) {
    OpenLink();
    ASSERT_EQ(link_.ClosePort(1), kCloseOk);
    // Raises() counts how often the priority was raised, so an unchanged count shows that
    // ReleaseLine gave up before that step. Active() at 0 shows that DetectStation left nothing
    // raised.
    const uint64_t raises = link_.Priorities().Raises();
    EXPECT_EQ(link_.ClosePort(1), kCloseFailed);
    EXPECT_EQ(link_.ReleaseLine(), kReleaseNotOpen);
    EXPECT_EQ(link_.Priorities().Raises(), raises) << "ReleaseLine raised nothing";
    EXPECT_EQ(link_.DetectStation(1), kDetectNotOpen);
    EXPECT_EQ(link_.Priorities().Active(), 0);
    // Only the first close's bytes: a reopen and close puts 18 more behind them.
    ASSERT_EQ(link_.OpenPort(1, 9600), kOpenOk);
    ASSERT_EQ(link_.ClosePort(1), kCloseOk);
    // Two releases of 18 bytes each. A byte sent by one of the refused calls would lie between
    // them and spoil the comparison.
    ASSERT_TRUE(sim_.WaitForBytes(36));
    EXPECT_EQ(Bytes(sim_.Received()), Release() + Release());
}

// Three full rounds on one simulator show that closing leaves neither the link nor the simulator
// in a state that stops the next open.
TEST_F(PortTest, TheSimulatorServesEveryNewOpen) {
    for (int round = 0; round < 3; ++round) {
        OpenLink();
        ASSERT_EQ(link_.SelectStation(), kSelectOk) << "round " << round;
        ASSERT_EQ(link_.ClosePort(1), kCloseOk);
    }
    const Bytes once = Selection(1) + Acknowledge() + Release();
    ASSERT_TRUE(sim_.WaitForBytes(3 * once.size()));
    EXPECT_EQ(Bytes(sim_.Received()), Times(3, once));
}

TEST_F(PortTest, APortThatDisappearsGivesFailuresNotHangs) {
    OpenLink();
    // Takes the far end away while the link is open. The calls below must come back with their
    // ordinary failure codes, and ClosePort still succeeds although nobody is left to receive the
    // release.
    sim_.Stop();
    EXPECT_EQ(link_.SelectStation(), kSelectNoAnswer);
    EXPECT_EQ(link_.PollStation(), kSelectNoAnswer);
    uint8_t byte = 0;
    EXPECT_FALSE(link_.ReceiveByte(&byte));
    EXPECT_EQ(link_.ClosePort(1), kCloseOk);
}

TEST(ResultTexts, NameEveryCode) {
    // Checks that these codes have a text of their own, without fixing the wording. The unused
    // code -99 shows what the fallback looks like.
    for (int32_t code : {kOpenOk, kOpenBadSpeed, kOpenNoPort, kOpenBadMode, kOpenRefused}) {
        EXPECT_STRNE(OpenPortResultText(code), "unknown result") << code;
    }
    EXPECT_STREQ(OpenPortResultText(-99), "unknown result");
    EXPECT_STRNE(ClosePortResultText(kCloseFailed), "unknown result");
    EXPECT_STRNE(SelectResultText(kSelectNoAnswer), "unknown result");
    EXPECT_STRNE(ReleaseResultText(kReleaseNotOpen), "unknown result");
    for (int32_t code : {kDetectNotOpen, kDetectBadStation, kDetectNoAnswer}) {
        EXPECT_STRNE(DetectResultText(code), "unknown result") << code;
    }
}

}  // namespace
}  // namespace vedla::test
