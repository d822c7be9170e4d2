// Fuzz target: reading the cash register's replies. The input is what the register
// sends during one read-record or write-record transaction. Its first byte chooses
// the transaction; the rest are chunks, each a length byte and that many bytes (the
// last may be cut short). The register's end of a socket pair stands in for the
// port's other side, and the register speaks when it is waited for: each time the
// link waits for input on an empty port, the next chunk arrives; an empty chunk is
// silence, and that wait ends at once as if its time had run out; once no chunk is
// left the line ends (a hang-up, which ends the transaction as a failure). So no
// run waits out a timeout, and bytes that come while nothing waits for them (input
// dropped before a selection, say) are left over as on a real line. The link's
// waits reach ppoll through the linker's --wrap, which this target is linked with.
//
// Checked (beyond what the sanitizers catch): the result is one of the stated codes,
// a read's output is a zero-terminated line of fewer than 100 bytes and nothing
// past its terminating zero is written, and a failed read leaves the output alone.
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "exchange/Exchange.h"
#include "link/Link.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

constexpr std::size_t kMaxInput = 4096;  // well inside a socket's buffer
constexpr char kUntouched = '\x5A';
const char kRecordText[] = "12;MILK;1.50;2.000;1;1;1;1;0;100000;0;";

bool IsFailureCode(int32_t result) {
    return result == vedla::kRecordNoSelection || result == vedla::kRecordNoAnswer ||
           result == vedla::kRecordErrorLines;
}

// The register's side of the line: the chunks of the input, and a socket pair whose
// one end is the port of a link of its own while the object lives. Each input gets
// a new link, its port as opening one leaves it, with no fault from the input before.
class RegisterLine {
  public:
    RegisterLine(const uint8_t *data, std::size_t size) : next_(data), end_(data + size) {
        int fds[2];
        FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0);
        port_ = fds[0];
        register_ = fds[1];
        vedla::LinkRecord &state = link_.State();
        state.handle = port_;
        state.status = 1;
        state.portNumber = 1;
        gLine = this;
    }
    ~RegisterLine() {
        gLine = nullptr;
        vedla::LinkRecord &state = link_.State();
        state.handle = vedla::kNullHandle;
        state.status = -1;
        state.portNumber = -1;
        ::close(port_);
        ::close(register_);
    }
    RegisterLine(const RegisterLine &) = delete;
    RegisterLine &operator=(const RegisterLine &) = delete;

    vedla::Link &Line() { return link_; }

    // The link is about to wait for input on `fd`. True when the register stays
    // silent for this wait.
    bool Waiting(int fd) {
        int pending = 0;
        if (fd != port_ || ended_ || ::ioctl(port_, FIONREAD, &pending) != 0 || pending > 0) {
            return false;
        }
        if (next_ == end_) {
            FUZZ_CHECK(::shutdown(register_, SHUT_WR) == 0);
            ended_ = true;
            return false;
        }
        const std::size_t stated = *next_++;
        const std::size_t length = std::min(stated, static_cast<std::size_t>(end_ - next_));
        if (length == 0) {
            return true;
        }
        FUZZ_CHECK(::write(register_, next_, length) == static_cast<ssize_t>(length));
        next_ += length;
        return false;
    }

    static RegisterLine *gLine;

  private:
    vedla::Link link_;  // at 9600 bit/s, as a new link is
    const uint8_t *next_;
    const uint8_t *end_;
    bool ended_ = false;
    int port_ = -1;
    int register_ = -1;
};

RegisterLine *RegisterLine::gLine = nullptr;

// Transactions run, and those that succeeded, for FuzzSeedsCheck.
std::size_t gRun = 0;
std::size_t gSucceeded = 0;

void Read(vedla::Link &link, int32_t station, int32_t record) {
    std::array<char, vedla::kReadOutputSize + 16> output{};
    output.fill(kUntouched);
    const int32_t result = vedla::ReadRecord(link, station, record, output.data());
    ++gRun;
    if (result < 0) {
        FUZZ_CHECK(IsFailureCode(result));
        for (char c : output) {
            FUZZ_CHECK(c == kUntouched);
        }
        return;
    }
    ++gSucceeded;
    const auto length = static_cast<std::size_t>(result);
    FUZZ_CHECK(length < vedla::kReadOutputSize);
    FUZZ_CHECK(output[length] == '\0');
    for (std::size_t i = length + 1; i < output.size(); ++i) {
        FUZZ_CHECK(output[i] == kUntouched);
    }
}

void Write(vedla::Link &link, int32_t station, int32_t record) {
    const int32_t result = vedla::WriteRecord(link, station, record, kRecordText);
    ++gRun;
    if (result < 0) {
        FUZZ_CHECK(IsFailureCode(result));
        return;
    }
    ++gSucceeded;
    // "W0;<record>;" and the text, framed.
    char head[16];
    const int headLength = std::snprintf(head, sizeof head, "W0;%d;", static_cast<int>(record));
    FUZZ_CHECK(static_cast<std::size_t>(result) ==
               static_cast<std::size_t>(headLength) + std::strlen(kRecordText) + 4);
}

}  // namespace

// The seeds hold good conversations and failing ones: both must come out so, or
// the target no longer reaches the reading of a reply.
extern "C" int FuzzSeedsCheck() {
    std::printf("%zu of %zu transactions succeeded\n", gSucceeded, gRun);
    return gSucceeded > 0 && gSucceeded < gRun ? 0 : 1;
}

extern "C" int __real_ppoll(pollfd *fds, nfds_t count, const timespec *timeout,
                            const sigset_t *mask);

// Every ppoll of the process comes here first: a wait for input on the port (not a
// look that does not wait) lets the register speak.
extern "C" int __wrap_ppoll(pollfd *fds, nfds_t count, const timespec *timeout,
                            const sigset_t *mask) {
    const bool waits = timeout == nullptr || timeout->tv_sec != 0 || timeout->tv_nsec != 0;
    if (RegisterLine::gLine != nullptr && count > 0 && (fds[0].events & POLLIN) != 0 && waits &&
        RegisterLine::gLine->Waiting(fds[0].fd)) {
        for (nfds_t i = 0; i < count; ++i) {
            fds[i].revents = 0;
        }
        return 0;  // the time of the wait has run out
    }
    return __real_ppoll(fds, count, timeout, mask);
}

// Each transaction raises the thread's priority as far as it is allowed, which for a
// privileged process is real-time: a fuzzer running millions of transactions must
// not hold a processor that way. It gives up the right to raise, keeping the right
// to come back to the nice value it runs at, so that each transaction's raise and
// restore leave it where it started.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0) {
        const rlimit limit{static_cast<rlim_t>(20 - nice), static_cast<rlim_t>(20 - nice)};
        (void)::setrlimit(RLIMIT_NICE, &limit);
    }
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    __user_cap_data_struct caps[2]{};
    static_assert(CAP_SYS_NICE < 32, "in the first word of the sets");
    constexpr uint32_t kSysNice = 1u << CAP_SYS_NICE;
    if (::syscall(SYS_capget, &header, caps) == 0) {
        caps[0].effective &= ~kSysNice;
        caps[0].permitted &= ~kSysNice;
        caps[0].inheritable &= ~kSysNice;
        (void)::syscall(SYS_capset, &header, caps);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0 || size > kMaxInput) {
        return 0;
    }
    const uint8_t choice = data[0];
    RegisterLine line(data + 1, size - 1);
    // Station 1..99 and a record number with one to four digits.
    const int32_t station = 1 + (choice >> 1) % 99;
    const int32_t record = (choice & 0x40) != 0 ? 3000 : 7;
    if ((choice & 1) == 0) {
        Read(line.Line(), station, record);
    } else {
        Write(line.Line(), station, record);
    }
    return 0;
}
