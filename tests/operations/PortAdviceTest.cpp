// The advice that goes with a port that does not open, as both front ends give it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "operations/PortAdvice.h"

namespace vedla {
namespace {

// Builds the error that a failed open would leave, so no port is needed. The path is a fixed
// array: snprintf cuts a longer path and still ends it with a null.
PortError ErrorOf(int32_t result, const char *call, int error, const std::string &path) {
    PortError portError;
    portError.result = result;
    portError.call = call;
    portError.error = error;
    std::snprintf(portError.path, sizeof portError.path, "%s", path.c_str());
    return portError;
}

// The result, call and error go in; problem and advice are what must come out.
struct AdviceCase {
    const char *name;
    int32_t result;
    const char *call;
    int error;
    PortProblem problem;
    PortAdvice advice;
};

class PortAdviceTest : public ::testing::TestWithParam<AdviceCase> {};

// No process can have this path open, because it does not exist. The busy cases therefore end in
// InUse with no holder, and the path, call and error must come through unchanged.
TEST_P(PortAdviceTest, FollowsFromWhyTheOpenFailed) {
    const AdviceCase &c = GetParam();
    const PortFailure failure =
        AdviseOnPortError(ErrorOf(c.result, c.call, c.error, "/nonexistent/ttyUSB7"));
    EXPECT_EQ(failure.problem, c.problem);
    EXPECT_EQ(failure.advice, c.advice);
    EXPECT_EQ(failure.path, "/nonexistent/ttyUSB7");
    EXPECT_EQ(failure.call, c.call);
    EXPECT_EQ(failure.error, c.error);
    EXPECT_FALSE(failure.holder.has_value());
}

// Several errors lead to one problem: ENOENT, ENODEV and ENXIO all mean that no device is there.
// BadSpeed follows from the result alone, as its error is 0. For an error without advice of its
// own the system's words are given (SystemWords); where the error is 0 there are no such words,
// and only the result is left to show (ResultOnly). The names at the front become test names, so
// they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Failures, PortAdviceTest,
    ::testing::Values(AdviceCase{"Opened", kOpenOk, "", 0, PortProblem::None, PortAdvice::None},
                      AdviceCase{"SpeedNotAccepted", kOpenBadSpeed, "speed", 0,
                                 PortProblem::BadSpeed, PortAdvice::ChooseAnotherSpeed},
                      AdviceCase{"NoSuchFile", kOpenNoPort, "open", ENOENT, PortProblem::NoDevice,
                                 PortAdvice::CheckCableAndPort},
                      AdviceCase{"ComPortWithoutDevice", kOpenNoPort, "port", ENODEV,
                                 PortProblem::NoDevice, PortAdvice::CheckCableAndPort},
                      AdviceCase{"DeviceGone", kOpenNoPort, "open", ENXIO, PortProblem::NoDevice,
                                 PortAdvice::CheckCableAndPort},
                      AdviceCase{"NoAccess", kOpenNoPort, "open", EACCES, PortProblem::NoPermission,
                                 PortAdvice::JoinSerialGroup},
                      AdviceCase{"NotPermitted", kOpenNoPort, "open", EPERM,
                                 PortProblem::NoPermission, PortAdvice::JoinSerialGroup},
                      AdviceCase{"HeldExclusivelyByNoOneFound", kOpenNoPort, "open", EBUSY,
                                 PortProblem::Busy, PortAdvice::InUse},
                      AdviceCase{"LockedByNoOneFound", kOpenNoPort, "flock", EWOULDBLOCK,
                                 PortProblem::Busy, PortAdvice::InUse},
                      AdviceCase{"NoSerialDevice", kOpenRefused, "tcgetattr", ENOTTY,
                                 PortProblem::NotSerial, PortAdvice::NotSerial},
                      AdviceCase{"ModeRefused", kOpenBadMode, "mode", EINVAL, PortProblem::Other,
                                 PortAdvice::SystemWords},
                      AdviceCase{"NameTooLong", kOpenNoPort, "open", ENAMETOOLONG,
                                 PortProblem::Other, PortAdvice::SystemWords},
                      AdviceCase{"RefusedWithoutErrno", kOpenRefused, "tcsetattr", 0,
                                 PortProblem::Other, PortAdvice::ResultOnly}),
    [](const ::testing::TestParamInfo<AdviceCase> &test) { return std::string(test.param.name); });

// The test plays the process that holds the port: it keeps a plain file open and then reports that
// file as locked.
TEST(PortAdviceHolderTest, ABusyPortNamesTheProcessThatHoldsIt) {
    const std::string path = ::testing::TempDir() + "port-advice-" + std::to_string(getpid());
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // The descriptor must still be open here, since the holder is looked up during this call.
    const PortFailure failure = AdviseOnPortError(ErrorOf(kOpenNoPort, "flock", EWOULDBLOCK, path));
    // Closed and removed before the checks, so that a failed ASSERT leaves no file behind.
    close(fd);
    std::remove(path.c_str());
    EXPECT_EQ(failure.problem, PortProblem::Busy);
    EXPECT_EQ(failure.advice, PortAdvice::NameHolder);
    ASSERT_TRUE(failure.holder.has_value());
    EXPECT_EQ(failure.holder->pid, getpid());
    // This is the name of the running test program; if the program is renamed, this has to change
    // with it.
    EXPECT_STREQ(failure.holder->name, "operations_test");
}

}  // namespace
}  // namespace vedla
