/*
 * Composes the byte sequences expected on the line, probes the process for its scheduling, rights
 * and open descriptors, and runs the simulator fixture. SetUp starts the simulator before
 * publishing its slave path in VEDLAPRG_COM1, then records the thread's scheduling, which TearDown
 * compares once the port is closed. ExpectOnLine closes the port itself, so it has to be a test's
 * last use of the open link.
 */
#include "tests/link/LinkTestSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vedla::test {

void PrintTo(const Bytes &bytes, std::ostream *out) {
    *out << bytes.size() << " bytes:";
    // Room for a space, two hex digits and the terminator.
    char hex[4];
    for (uint8_t byte : bytes) {
        std::snprintf(hex, sizeof hex, " %02X", byte);
        *out << hex;
    }
}

Bytes operator+(Bytes left, const Bytes &right) {
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

Bytes Fill(std::size_t count) {
    return Bytes(count, kFill);
}

Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes Times(std::size_t count, const Bytes &bytes) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out = out + bytes;
    }
    return out;
}

Bytes Release(std::size_t before, std::size_t after) {
    return Fill(before) + Bytes{kDc3, kDc3} + Fill(after);
}

Bytes Release() {
    return Release(8, 8);
}

Bytes SelectionCommand(int32_t station) {
    const std::array<uint8_t, 2> digits = StationDigits(station);
    return Bytes{kDc1, kDc1, digits[0], digits[1]};
}

Bytes Selection(int32_t station) {
    return Fill(10) + SelectionCommand(station) + Fill(10);
}

Bytes Acknowledge() {
    return Bytes{kAck} + Fill(3);
}

Bytes Frame(std::string_view text) {
    return SimFrame(text);
}

Bytes ReplyBufferLine(const Link &link, std::size_t length) {
    // The length is not checked here: it must not exceed the size of the reply buffer.
    const ReplyLine &reply = link.ReplyBuffer();
    return Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(length));
}

Scheduling CurrentScheduling() {
    Scheduling scheduling;
    errno = 0;
    // Linux keeps the nice value per thread, so the thread id is passed to read the caller's own.
    scheduling.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    sched_param param{};
    pthread_getschedparam(pthread_self(), &scheduling.policy, &param);
    scheduling.priority = param.sched_priority;
    return scheduling;
}

void PrintTo(const Scheduling &scheduling, std::ostream *out) {
    *out << "nice " << scheduling.nice << ", policy " << scheduling.policy << ", priority "
         << scheduling.priority;
}

bool RealTimeAllowed() {
    __user_cap_header_struct header{};
    // Version 3 of this interface fills two structures of 32 capabilities each; CAP_SYS_NICE lies
    // in the first.
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct caps[2]{};
    if (syscall(SYS_capget, &header, caps) == 0 &&
        (caps[0].effective & (1u << CAP_SYS_NICE)) != 0) {
        return true;
    }
    rlimit limit{};
    return getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0;
}

int OpenDescriptorsOn(const std::string &path) {
    // The links in /proc/self/fd show resolved paths, so a symbolic link given as `path` would
    // otherwise never match. A path that does not exist counts as 0.
    char *resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return 0;
    }
    const std::string target = resolved;
    std::free(resolved);
    int count = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        while (const dirent *entry = readdir(dir)) {
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            char buffer[4096];
            // readlink writes no terminator, hence the explicit length below. It fails on "." and
            // "..", which are skipped by the check for a positive length.
            const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
            if (length > 0 && std::string(buffer, static_cast<std::size_t>(length)) == target) {
                ++count;
            }
        }
        closedir(dir);
    }
    return count;
}

std::size_t FillOutputQueue(const Link &link) {
    const int fd = link.State().handle;
    const int flags = fcntl(fd, F_GETFL);
    // Without O_NONBLOCK a write to the full queue would block instead of reporting that there is
    // no room. The original flags are put back at the end.
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const Bytes run = Fill(4096);
    std::size_t total = 0;
    // At most 64 MiB: far beyond any terminal's queues. The terminal may make room
    // again shortly after it refused a write, as it moves bytes between its buffers;
    // full is when it has made none for 200 ms.
    for (int i = 0; i < 16384; ++i) {
        const ssize_t written = write(fd, run.data(), run.size());
        if (written > 0) {
            total += static_cast<std::size_t>(written);
            continue;
        }
        // A refused write alone does not end the loop; if room appears within 200 ms, the next
        // round writes again.
        pollfd room{fd, POLLOUT, 0};
        if (poll(&room, 1, 200) <= 0) {
            break;
        }
    }
    fcntl(fd, F_SETFL, flags);
    return total;
}

void SimulatorTest::SetUp() {
    std::string error;
    ASSERT_TRUE(sim_.Start(&error)) << error;
    setenv("VEDLAPRG_COM1", sim_.SlavePath().c_str(), 1);
    before_ = CurrentScheduling();
}

void SimulatorTest::TearDown() {
    // A test may have left the cancel set, so it is cleared before the port is closed.
    link_.SetLinkCancel(false);
    if (link_.State().portNumber == 1) {
        link_.ClosePort(1);
    }
    EXPECT_EQ(link_.Priorities().Active(), 0);
    EXPECT_EQ(CurrentScheduling(), before_);
    sim_.Stop();
}

void SimulatorTest::OpenLink() {
    ASSERT_EQ(link_.OpenPort(1, 9600), kOpenOk);
}

void SimulatorTest::ExpectOnLine(const Bytes &expected) {
    ASSERT_EQ(link_.ClosePort(1), kCloseOk);
    const Bytes all = expected + Release();
    // The result of the wait is not checked: if bytes are missing, the comparison below fails and
    // prints both sequences in hex.
    sim_.WaitForBytes(all.size());
    EXPECT_EQ(Bytes(sim_.Received()), all);
}

}  // namespace vedla::test
