// Signals caught into a pipe, as the window and vedlactl take them. raise() runs
// the handler on this thread before it returns, so each signal is in the pipe by
// the time it is looked for.
#include <gtest/gtest.h>

#include <poll.h>

#include <csignal>
#include <vector>

#include "operations/SignalPipe.h"

namespace vedla {
namespace {

volatile sig_atomic_t gEarlierHandled = 0;

void EarlierHandler(int) {
    gEarlierHandled = gEarlierHandled + 1;
}

bool Readable(int fd) {
    pollfd wait{fd, POLLIN, 0};
    return poll(&wait, 1, 0) == 1;
}

// Sets EarlierHandler on SIGUSR1 and SIGUSR2 for a test, and puts back what was
// there before.
class SignalPipeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gEarlierHandled = 0;
        struct sigaction action {};
        action.sa_handler = EarlierHandler;
        sigemptyset(&action.sa_mask);
        ASSERT_EQ(sigaction(SIGUSR1, &action, &before_[0]), 0);
        ASSERT_EQ(sigaction(SIGUSR2, &action, &before_[1]), 0);
    }
    void TearDown() override {
        sigaction(SIGUSR1, &before_[0], nullptr);
        sigaction(SIGUSR2, &before_[1], nullptr);
    }

  private:
    struct sigaction before_[2]{};
};

TEST_F(SignalPipeTest, CaughtSignalsMakeThePipeReadableAndComeInOrder) {
    SignalPipe pipe{SIGUSR1, SIGUSR2};
    ASSERT_TRUE(pipe.Catching());
    EXPECT_FALSE(Readable(pipe.ReadEnd())) << "nothing came yet";
    raise(SIGUSR2);
    raise(SIGUSR1);
    raise(SIGUSR2);
    EXPECT_TRUE(Readable(pipe.ReadEnd()));
    const SignalPipe::Taken taken = pipe.Take();
    EXPECT_EQ(taken.numbers, (std::vector<int>{SIGUSR2, SIGUSR1, SIGUSR2}));
    EXPECT_FALSE(taken.woken);
    EXPECT_EQ(gEarlierHandled, 0) << "the earlier handler is not called while caught";
    EXPECT_FALSE(Readable(pipe.ReadEnd())) << "a take empties the pipe";
    EXPECT_TRUE(pipe.Take().numbers.empty()) << "an empty pipe gives nothing, without waiting";
}

TEST_F(SignalPipeTest, AWakeIsNoSignal) {
    SignalPipe pipe{SIGUSR1};
    pipe.Wake();
    EXPECT_TRUE(Readable(pipe.ReadEnd()));
    raise(SIGUSR1);
    const SignalPipe::Taken taken = pipe.Take();
    EXPECT_TRUE(taken.woken);
    EXPECT_EQ(taken.numbers, std::vector<int>{SIGUSR1});
    EXPECT_FALSE(pipe.Take().woken) << "a wake is taken once";
}

TEST_F(SignalPipeTest, OnlyTheNamedSignalsAreCaught) {
    SignalPipe pipe{SIGUSR1};
    raise(SIGUSR2);
    EXPECT_EQ(gEarlierHandled, 1);
    EXPECT_TRUE(pipe.Take().numbers.empty());
}

TEST_F(SignalPipeTest, TheEarlierHandlingComesBackWhenCatchingStops) {
    {
        SignalPipe pipe{SIGUSR1, SIGUSR2};
        pipe.StopCatching();
        EXPECT_FALSE(pipe.Catching());
        raise(SIGUSR1);
        EXPECT_EQ(gEarlierHandled, 1) << "after StopCatching";
        EXPECT_TRUE(pipe.Take().numbers.empty());
    }
    { SignalPipe pipe{SIGUSR2}; }
    raise(SIGUSR2);
    EXPECT_EQ(gEarlierHandled, 2) << "after the pipe is gone";
}

}  // namespace
}  // namespace vedla
