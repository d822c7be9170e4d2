// Shared pieces of the record transaction tests: the bytes each step puts on the
// line, and a fixture that watches the priorities during every request.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "exchange/Exchange.h"
#include "tests/link/LinkTestSupport.h"

namespace vedla::test {

// One attempt as the cash register sees it: the selection answered and
// acknowledged, 11 fill bytes, the request frame.
inline Bytes Attempt(const Bytes &frame) {
    return Selection(1) + Acknowledge() + Fill(11) + frame;
}
inline Bytes ReadClosing() {
    return Release(5, 5);
}
inline Bytes WriteClosing() {
    return Release(10, 15);
}

// A scripted reply to a request, named for the test's parameter listing.
struct ReplyCase {
    const char *name;
    SimReply reply;
};
inline void PrintTo(const ReplyCase &replyCase, std::ostream *out) {
    *out << replyCase.name;
}
// The case's name in the test's name: "cut before the LF" as "CutBeforeTheLF".
inline std::string ReplyCaseName(const ::testing::TestParamInfo<ReplyCase> &test) {
    std::string name;
    bool capital = true;
    for (const char *c = test.param.name; *c != '\0'; ++c) {
        const bool alphanumeric =
            (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9');
        if (!alphanumeric) {
            capital = true;
            continue;
        }
        name += capital && *c >= 'a' && *c <= 'z' ? static_cast<char>(*c - 'a' + 'A') : *c;
        capital = false;
    }
    return name;
}

class RecordTest : public SimulatorTest {
  protected:
    void SetUp() override {
        SimulatorTest::SetUp();
        OpenLink();
        const pid_t client = gettid();
        sim_.SetRequestObserver([this, client](std::string_view) {
            std::lock_guard lock(seenMutex_);
            activeAtRequest_.push_back(link_.Priorities().Active());
            policyAtRequest_.push_back(sched_getscheduler(client));
        });
    }
    // Every request was served while the client ran raised.
    void ExpectRaisedAtEveryRequest(std::size_t requests) {
        std::lock_guard lock(seenMutex_);
        EXPECT_EQ(activeAtRequest_, std::vector<int32_t>(requests, 1));
        if (RealTimeAllowed()) {
            EXPECT_EQ(policyAtRequest_, std::vector<int>(requests, SCHED_FIFO));
        }
    }

    std::mutex seenMutex_;
    std::vector<int32_t> activeAtRequest_;
    std::vector<int> policyAtRequest_;
};

}  // namespace vedla::test
