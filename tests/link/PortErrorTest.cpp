// Why a port cannot be opened, who holds a busy one, opening by device path, and the
// serial devices present.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "link/Link.h"
#include "tests/link/LinkTestSupport.h"

namespace vedla::test {
namespace {

// The process id in the name keeps two test programs running at once from sharing files. In
// process 4711, "closed" becomes a path ending in vedla-link-4711-closed.
std::string TempPath(const std::string &name) {
    return ::testing::TempDir() + "vedla-link-" + std::to_string(getpid()) + "-" + name;
}

// The command name of this process, as /proc shows it.
std::string OwnCommandName() {
    // The file ends in a newline, which getline drops, so the result can be compared directly with
    // a holder's name.
    std::ifstream comm("/proc/self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Adds to the simulator fixture the cleanup that these tests need: a port opened by path and the
// variables that point port numbers at devices.
class PortErrorTest : public SimulatorTest {
  protected:
    void TearDown() override {
        // A port opened by path carries kPathPort instead of a number. The test that opens one
        // closes it itself, so this takes effect when an ASSERT ends that test early.
        if (link_.State().portNumber == kPathPort) {
            link_.ClosePort(kPathPort);
        }
        // The environment belongs to the process, so a variable left set would redirect port 2 or
        // 3 in later tests. Unsetting a variable that was not set does no harm, so tests need not
        // say which they used.
        for (const char *variable : {"VEDLAPRG_COM2", "VEDLAPRG_COM3"}) {
            unsetenv(variable);
        }
        SimulatorTest::TearDown();
    }
};

// The variable points port 2 at a path that does not exist, so the open call itself fails. A
// failure there leaves kInvalidHandle, whereas a device that opens and is then refused leaves
// kNullHandle.
TEST_F(PortErrorTest, AMissingDeviceKeepsENOENTAndItsPath) {
    setenv("VEDLAPRG_COM2", "/dev/ttyUSB-not-there", 1);
    EXPECT_EQ(link_.OpenPort(2, 9600), kOpenNoPort);
    const PortError &error = link_.LastPortError();
    EXPECT_EQ(error.result, kOpenNoPort);
    EXPECT_EQ(error.error, ENOENT);
    EXPECT_STREQ(error.call, "open");
    EXPECT_EQ(error.step, PortStep::Open);
    EXPECT_STREQ(error.path, "/dev/ttyUSB-not-there");
    EXPECT_EQ(PortProblemOf(error), PortProblem::NoDevice);
    EXPECT_EQ(link_.State().handle, kInvalidHandle) << "the result code is as before";
}

// Port 0 stands for no device, so there is no path to report and the path field carries the port's
// name instead.
TEST_F(PortErrorTest, APortNumberWithoutADeviceIsNamedByItsNumber) {
    EXPECT_EQ(link_.OpenPort(0, 9600), kOpenNoPort);
    EXPECT_EQ(link_.LastPortError().error, ENODEV);
    EXPECT_STREQ(link_.LastPortError().path, "COM0");
    EXPECT_EQ(PortProblemOf(link_.LastPortError()), PortProblem::NoDevice);
}

TEST_F(PortErrorTest, ABusyPortNamesTheProcessHoldingIt) {
    // A flock lock belongs to one open of the file, not to the process. This second open in the
    // same program therefore shuts the link out just as another program would. O_NOCTTY keeps the
    // line from becoming the controlling terminal.
    const int other = open(sim_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(link_.OpenPort(1, 9600), kOpenNoPort);
    const PortError &error = link_.LastPortError();
    EXPECT_EQ(error.error, EWOULDBLOCK);
    EXPECT_STREQ(error.call, "flock");
    EXPECT_EQ(error.step, PortStep::Flock);
    EXPECT_EQ(std::string(error.path), sim_.SlavePath());
    EXPECT_EQ(PortProblemOf(error), PortProblem::Busy);

    // The holder is this test program: both the simulator and `other` have it open.
    PortHolder holder;
    ASSERT_TRUE(FindPortHolder(error.path, &holder));
    EXPECT_EQ(holder.pid, static_cast<int32_t>(getpid()));
    EXPECT_EQ(std::string(holder.name), OwnCommandName());
    close(other);
}

// A child process named `name` that opens `path`, takes its lock when `lock` is
// set, says so on a pipe and waits to be killed. Returns its pid once it holds.
pid_t StartHolder(const std::string &path, const char *name, bool lock) {
    // The pipe lets the parent block until the child has reported, so the tests need no sleeps and
    // know that the port is open, and locked if asked, when this returns.
    int ready[2];
    if (pipe(ready) != 0) {
        return -1;
    }
    const pid_t child = fork();
    if (child == 0) {
        // Named before the port is opened, so that whoever finds the child holding it sees this
        // name. The kernel keeps 15 characters of it, which "bystander" and "lockholder" fit.
        prctl(PR_SET_NAME, name);
        const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
        // Without `lock` the flock call is skipped and an open descriptor is enough for 'y'. With
        // it, both the open and the lock must succeed.
        const char held = fd >= 0 && (!lock || flock(fd, LOCK_EX | LOCK_NB) == 0) ? 'y' : 'n';
        (void)!write(ready[1], &held, 1);
        // The child keeps its descriptor until it is killed, and the loop keeps it from returning
        // into the test code copied by fork.
        for (;;) {
            pause();
        }
    }
    // With the parent's copy of the write end closed, the read below ends at once if the child
    // dies without reporting. Otherwise it would wait for good.
    close(ready[1]);
    char held = 'n';
    const bool told = read(ready[0], &held, 1) == 1;
    close(ready[0]);
    if (!told || held != 'y') {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}

TEST_F(PortErrorTest, ABusyPortNamesTheProgramHoldingItsLockNotOneThatOnlyHasItOpen) {
    // The bystander opens the port first, so it is the first process found with it
    // open; the lock holder comes later.
    const pid_t bystander = StartHolder(sim_.SlavePath(), "bystander", false);
    ASSERT_GT(bystander, 0);
    const pid_t locker = StartHolder(sim_.SlavePath(), "lockholder", true);
    ASSERT_GT(locker, 0);

    EXPECT_EQ(link_.OpenPort(1, 9600), kOpenNoPort);
    EXPECT_EQ(PortProblemOf(link_.LastPortError()), PortProblem::Busy);
    PortHolder holder;
    ASSERT_TRUE(FindPortHolder(link_.LastPortError().path, &holder));
    // Both children have the port open, so finding the locker shows that the lock decides and not
    // the mere open.
    EXPECT_EQ(holder.pid, static_cast<int32_t>(locker));
    EXPECT_STREQ(holder.name, "lockholder");

    // SIGKILL ends the pause loop. Once waitpid returns, the child's descriptor and lock are gone
    // too.
    for (pid_t child : {bystander, locker}) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

TEST_F(PortErrorTest, NoHolderOfAFileNobodyHasOpen) {
    const std::string path = TempPath("closed");
    // The temporary stream closes at the end of this statement, so the test itself does not count
    // as a holder.
    std::ofstream(path) << "x";
    PortHolder holder;
    EXPECT_FALSE(FindPortHolder(path.c_str(), &holder));
    EXPECT_FALSE(FindPortHolder("/dev/ttyUSB-not-there", &holder));
    std::remove(path.c_str());
}

// Both paths can be opened and locked, so the failure comes at the first terminal call, tcgetattr,
// with ENOTTY. That is why the result is kOpenRefused and not kOpenNoPort.
TEST_F(PortErrorTest, APathThatIsNoSerialDeviceKeepsTheSystemsError) {
    const std::string regular = TempPath("regular");
    std::ofstream(regular) << "not a port";
    for (const std::string &path : {std::string("/dev/null"), regular}) {
        // The last argument allows overwriting, without which the second pass would still try
        // /dev/null.
        setenv("VEDLAPRG_COM3", path.c_str(), 1);
        EXPECT_EQ(link_.OpenPort(3, 9600), kOpenRefused) << path;
        const PortError &error = link_.LastPortError();
        EXPECT_EQ(error.error, ENOTTY) << path;
        EXPECT_STREQ(error.call, "tcgetattr") << path;
        EXPECT_EQ(std::string(error.path), path);
        EXPECT_EQ(PortProblemOf(error), PortProblem::NotSerial) << path;
        EXPECT_EQ(link_.State().handle, kNullHandle) << "closed again, as before";
    }
    std::remove(regular.c_str());
}

TEST(PortPermission, APortWithoutPermissionKeepsEACCES) {
    const std::string path = TempPath("forbidden");
    std::ofstream(path) << "x";
    // Mode 0 denies the owner as well, so an ordinary user running the tests is refused on their
    // own file.
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    // Nothing stops root, so as root the open is tried by a child that has become
    // nobody.
    auto attempt = [&path]() {
        // The outcome is returned as a bool and not checked with EXPECT, because a failure
        // recorded in a forked child would not reach the parent's test results.
        Link link;
        const int32_t result = link.OpenPortPath(path.c_str(), 9600);
        const PortError &error = link.LastPortError();
        return result == kOpenNoPort && error.error == EACCES &&
               std::strcmp(error.call, "open") == 0 &&
               PortProblemOf(error) == PortProblem::NoPermission;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(attempt());
    } else {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group has to go first: once the user id is given up, the process may no longer
            // change its group.
            const bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
            // The exit status carries the outcome: 2 when the privileges could not be dropped, 0
            // when the open failed as expected, 1 when it did not. _exit leaves without running
            // the exit handlers inherited from the parent.
            _exit(!dropped ? 2 : attempt() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // GTEST_SKIP returns from the test, so the file has to be removed before it.
        if (WEXITSTATUS(status) == 2) {
            std::remove(path.c_str());
            GTEST_SKIP() << "cannot drop root privileges here";
        }
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the open as nobody did not end in EACCES";
    }
    std::remove(path.c_str());
}

// No system call has failed here, so the error number stays 0 and the result code alone tells the
// cause.
TEST_F(PortErrorTest, ASpeedRefusalIsReportedAsSuch) {
    EXPECT_EQ(link_.OpenPort(1, 14400), kOpenBadSpeed);
    EXPECT_EQ(link_.LastPortError().result, kOpenBadSpeed);
    EXPECT_EQ(link_.LastPortError().error, 0);
    EXPECT_EQ(PortProblemOf(link_.LastPortError()), PortProblem::BadSpeed);
}

TEST_F(PortErrorTest, ASuccessfulOpenClearsTheCause) {
    // A failure is recorded first, so that the checks below show it being replaced. The path is
    // filled in after a success too and names the device that was opened.
    setenv("VEDLAPRG_COM2", "/dev/ttyUSB-not-there", 1);
    ASSERT_EQ(link_.OpenPort(2, 9600), kOpenNoPort);
    OpenLink();
    EXPECT_EQ(link_.LastPortError().result, kOpenOk);
    EXPECT_EQ(link_.LastPortError().error, 0);
    EXPECT_EQ(std::string(link_.LastPortError().path), sim_.SlavePath());
    EXPECT_EQ(PortProblemOf(link_.LastPortError()), PortProblem::None);
}

// Opening by path must give the same line as opening by number, with kPathPort in place of the
// number both in the state and in the call to ClosePort.
TEST_F(PortErrorTest, ADevicePathOpensAsItIs) {
    ASSERT_EQ(link_.OpenPortPath(sim_.SlavePath().c_str(), 19200), kOpenOk);
    EXPECT_EQ(link_.State().portNumber, kPathPort);
    EXPECT_EQ(link_.State().status, 1);
    termios tio{};
    ASSERT_EQ(tcgetattr(link_.State().handle, &tio), 0);
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B19200));
    // VTIME counts tenths of a second, so a read waits 0.3 s for a byte.
    EXPECT_EQ(tio.c_cc[VTIME], 3);
    EXPECT_NE(tio.c_cflag & CSTOPB, 0U);
    EXPECT_EQ(link_.SelectStation(), kSelectOk);
    ASSERT_EQ(link_.ClosePort(kPathPort), kCloseOk);
    const Bytes expected = Selection(1) + Acknowledge() + Release();
    // The bytes reach the simulator some time after they are written, so the test waits for the
    // full count before comparing.
    ASSERT_TRUE(sim_.WaitForBytes(expected.size()));
    EXPECT_EQ(Bytes(sim_.Received()), expected);
}

TEST_F(PortErrorTest, ADevicePathFailsAsAPortNumberDoes) {
    EXPECT_EQ(link_.OpenPortPath("/dev/ttyUSB-not-there", 9600), kOpenNoPort);
    EXPECT_EQ(link_.LastPortError().error, ENOENT);
    EXPECT_EQ(link_.OpenPortPath("/dev/null", 9600), kOpenRefused);
    // The path is a working one here, so the speed alone explains the refusal.
    EXPECT_EQ(link_.OpenPortPath(sim_.SlavePath().c_str(), 14400), kOpenBadSpeed);
    EXPECT_EQ(link_.OpenPortPath("", 9600), kOpenNoPort);
    EXPECT_EQ(link_.OpenPortPath(nullptr, 9600), kOpenNoPort);
    EXPECT_EQ(link_.State().portNumber, -1);
}

// A device folder made up for the test.
class DeviceFolder {
  public:
    DeviceFolder() : root_(TempPath("dev")) { std::filesystem::create_directories(root_); }
    ~DeviceFolder() { std::filesystem::remove_all(root_); }
    void Node(const std::string &name) { std::ofstream(root_ + "/" + name) << ""; }
    void ById(const std::string &name, const std::string &target) {
        std::filesystem::create_directories(root_ + "/serial/by-id");
        // The target is stored as written and resolved from the folder of the link: ../../ttyUSB1
        // in serial/by-id leads back to ttyUSB1 in the root.
        std::filesystem::create_symlink(target, root_ + "/serial/by-id/" + name);
    }
    const std::string &Root() const { return root_; }

  private:
    std::string root_;
};

// Compared as text, ttyUSB10 would come before ttyUSB2, so the order shows that the numbers are
// compared. A bare ttyUSB without a number is left out, as are ttyS0, tty1 and null.
TEST(SerialDevices, AdaptersInNumericOrderWithoutOtherDevices) {
    DeviceFolder dev;
    for (const char *name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyUSB", "tty1", "null"}) {
        dev.Node(name);
    }
    const std::string &r = dev.Root();
    EXPECT_EQ(ListSerialDevices(r.c_str()),
              (std::vector<std::string>{r + "/ttyACM0", r + "/ttyUSB2", r + "/ttyUSB10"}));
}

// An adapter with a by-id link is listed under that link and not a second time under its plain
// name. Here ttyUSB0 has no link and keeps its own path after the by-id names, and the link to the
// absent ttyUSB7 is dropped.
TEST(SerialDevices, ByIdNamesStandForTheirAdapters) {
    DeviceFolder dev;
    for (const char *name : {"ttyUSB0", "ttyUSB1", "ttyACM0"}) {
        dev.Node(name);
    }
    dev.ById("usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0", "../../ttyUSB1");
    dev.ById("usb-Prolific_PL2303-if00-port0", "../../ttyACM0");
    dev.ById("usb-Gone_Adapter-if00-port0", "../../ttyUSB7");  // no such device
    const std::string &r = dev.Root();
    EXPECT_EQ(ListSerialDevices(r.c_str()),
              (std::vector<std::string>{
                  r + "/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0",
                  r + "/serial/by-id/usb-Prolific_PL2303-if00-port0", r + "/ttyUSB0"}));
}

TEST(SerialDevices, NoneInAnEmptyOrMissingFolder) {
    DeviceFolder dev;
    EXPECT_TRUE(ListSerialDevices(dev.Root().c_str()).empty());
    EXPECT_TRUE(ListSerialDevices((dev.Root() + "/missing").c_str()).empty());
}

// One row for PortStepName: `name` becomes the end of the test's name, so it must be unique and
// made of letters and digits, and `call` is the text expected for the step.
struct StepCase {
    const char *name;
    PortStep step;
    const char *call;
};

class PortStepTest : public ::testing::TestWithParam<StepCase> {};

// The text of a step is what PortError::call shows and the messages print.
TEST_P(PortStepTest, NamesTheStepAsItsCallShowsIt) {
    EXPECT_STREQ(PortStepName(GetParam().step), GetParam().call);
}

// A step without a row here goes unchecked, so a new PortStep needs one. The function at the end
// names the tests, as in Steps/PortStepTest.NamesTheStepAsItsCallShowsIt/Flock.
INSTANTIATE_TEST_SUITE_P(
    Steps, PortStepTest,
    ::testing::Values(
        StepCase{"None", PortStep::None, ""}, StepCase{"Speed", PortStep::Speed, "speed"},
        StepCase{"Port", PortStep::Port, "port"}, StepCase{"Open", PortStep::Open, "open"},
        StepCase{"Flock", PortStep::Flock, "flock"}, StepCase{"Mode", PortStep::Mode, "mode"},
        StepCase{"Cfsetspeed", PortStep::Cfsetspeed, "cfsetspeed"},
        StepCase{"Tcgetattr", PortStep::Tcgetattr, "tcgetattr"},
        StepCase{"Tcsetattr", PortStep::Tcsetattr, "tcsetattr"},
        StepCase{"Fcntl", PortStep::Fcntl, "fcntl"},
        StepCase{"Address", PortStep::Address, "address"},
        StepCase{"Getaddrinfo", PortStep::Getaddrinfo, "getaddrinfo"},
        StepCase{"Socket", PortStep::Socket, "socket"},
        StepCase{"Connect", PortStep::Connect, "connect"},
        StepCase{"Rfc2217", PortStep::Rfc2217, "rfc2217"}),
    [](const ::testing::TestParamInfo<StepCase> &tested) {
        return std::string(tested.param.name);
    });

}  // namespace
}  // namespace vedla::test
