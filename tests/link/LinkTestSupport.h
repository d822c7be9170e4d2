// Test support for the protocol suites: byte sequences that print in hex, the
// sequences the link puts on the line, and a fixture that serves a scripted
// simulator on a pseudo-terminal as COM1.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "link/Link.h"
#include "sim/Simulator.h"

namespace vedla::test {

// A byte sequence; gtest prints it in hex.
class Bytes : public std::vector<uint8_t> {
  public:
    using std::vector<uint8_t>::vector;
    Bytes(const std::vector<uint8_t> &bytes) : std::vector<uint8_t>(bytes) {}
};
void PrintTo(const Bytes &bytes, std::ostream *out);
Bytes operator+(Bytes left, const Bytes &right);

Bytes Fill(std::size_t count);      // count x 0xFF
Bytes Text(std::string_view text);  // the bytes of a text
Bytes Times(std::size_t count, const Bytes &bytes);
Bytes Release(std::size_t before, std::size_t after);  // before x FF, 13 13, after x FF
Bytes Release();                                       // 8 x FF, 13 13, 8 x FF
Bytes SelectionCommand(int32_t station);               // 11 11 tens units
Bytes Selection(int32_t station);                      // 10 x FF, command, 10 x FF
Bytes Acknowledge();                                   // ACK, 3 x FF
Bytes Frame(std::string_view text);                    // LF, text, CR, check bytes
// The first `length` bytes of the link's reply buffer.
Bytes ReplyBufferLine(const Link &link, std::size_t length);

// The calling thread's nice value, scheduling policy and priority.
struct Scheduling {
    int nice = 0;
    int policy = 0;
    int priority = 0;
    bool operator==(const Scheduling &) const = default;
};
Scheduling CurrentScheduling();
// True when this process may put a thread into real-time scheduling (the right to
// change priorities, or a real-time limit above 0): a raise then goes that far.
bool RealTimeAllowed();
void PrintTo(const Scheduling &scheduling, std::ostream *out);

// Number of file descriptors of this process open on `path`. Only that file is
// counted: another thread may open and close files of its own meanwhile.
int OpenDescriptorsOn(const std::string &path);

// Writes fill bytes to the link's open port, bypassing the link, until its output
// queue takes no more (the other side not reading); returns how many went in.
std::size_t FillOutputQueue(const Link &link);

// Runs `call` on a thread of its own and waits for it up to `limit`. When it has not
// returned by then, `unblock` is called so that the thread can end (it is joined
// before this returns) and the result is empty: the call hung.
template <typename Result>
std::optional<Result> ReturnsWithin(std::chrono::milliseconds limit, std::function<Result()> call,
                                    std::function<void()> unblock) {
    std::future<Result> done = std::async(std::launch::async, std::move(call));
    if (done.wait_for(limit) == std::future_status::ready) {
        return done.get();
    }
    unblock();
    done.wait();
    return std::nullopt;
}

// A simulator serving COM1 (VEDLAPRG_COM1 points at its slave side) and the link
// that opens it. Every test ends by checking that no priority raise of the link is
// left active and that the thread's scheduling is what it was when the test began.
class SimulatorTest : public ::testing::Test {
  protected:
    explicit SimulatorTest(SimOptions options = {}) : sim_(options) {}
    void SetUp() override;
    void TearDown() override;

    // Opens COM1 at 9600 bit/s.
    void OpenLink();
    // Closes COM1 and checks that the cash register received exactly `expected`
    // followed by ClosePort's 18 closing bytes.
    void ExpectOnLine(const Bytes &expected);

    Simulator sim_;
    Link link_;
    Scheduling before_;
};

}  // namespace vedla::test
