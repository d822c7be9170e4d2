// Fuzz target: reading the cash register's replies. The input is everything the
// register sends during one read-record or write-record transaction: it goes into a
// pipe whose read end stands in for the port, so every read past its end finds no
// byte at once, and what the transaction sends to the read end is lost.
//
// The first input byte chooses the transaction; the rest are the register's bytes.
// Checked (beyond what the sanitizers catch): the result is one of the stated codes,
// a read's output is a zero-terminated line of fewer than 100 bytes and nothing
// past its terminating zero is written, and a failed read leaves the output alone.
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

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

constexpr std::size_t kMaxInput = 4096;  // well inside a pipe's buffer
constexpr char kUntouched = '\x5A';
const char kRecordText[] = "12;MILK;1.50;2.000;1;1;1;1;0;100000;0;";

bool IsFailureCode(int32_t result) {
    return result == vedla::kRecordNoSelection || result == vedla::kRecordNoAnswer ||
           result == vedla::kRecordErrorLines;
}

// The register's side of the line: the bytes in a pipe, the pipe's read end as the
// link's port for the lifetime of the object.
class PipeLine {
  public:
    PipeLine(const uint8_t *data, std::size_t size) {
        int fds[2];
        FUZZ_CHECK(::pipe2(fds, O_CLOEXEC) == 0);
        std::size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fds[1], data + done, size - done);
            FUZZ_CHECK(n > 0);
            done += static_cast<std::size_t>(n);
        }
        ::close(fds[1]);
        readEnd_ = fds[0];
        vedla::LinkState.handle = readEnd_;
        vedla::LinkState.status = 1;
        vedla::LinkState.portNumber = 1;
    }
    ~PipeLine() {
        vedla::LinkState.handle = vedla::kNullHandle;
        vedla::LinkState.status = -1;
        vedla::LinkState.portNumber = -1;
        ::close(readEnd_);
    }
    PipeLine(const PipeLine &) = delete;
    PipeLine &operator=(const PipeLine &) = delete;

  private:
    int readEnd_ = -1;
};

void Read(int32_t station, int32_t record) {
    std::array<char, vedla::kReadOutputSize + 16> output{};
    output.fill(kUntouched);
    const int32_t result = vedla::ReadRecord(station, 0, record, output.data(), 0);
    if (result < 0) {
        FUZZ_CHECK(IsFailureCode(result));
        for (char c : output) {
            FUZZ_CHECK(c == kUntouched);
        }
        return;
    }
    const auto length = static_cast<std::size_t>(result);
    FUZZ_CHECK(length < vedla::kReadOutputSize);
    FUZZ_CHECK(output[length] == '\0');
    for (std::size_t i = length + 1; i < output.size(); ++i) {
        FUZZ_CHECK(output[i] == kUntouched);
    }
}

void Write(int32_t station, int32_t record) {
    const int32_t result = vedla::WriteRecord(station, 0, record, kRecordText, 0);
    if (result < 0) {
        FUZZ_CHECK(IsFailureCode(result));
        return;
    }
    // "W0;<record>;" and the text, framed.
    char head[16];
    const int headLength = std::snprintf(head, sizeof head, "W0;%d;", static_cast<int>(record));
    FUZZ_CHECK(static_cast<std::size_t>(result) ==
               static_cast<std::size_t>(headLength) + std::strlen(kRecordText) + 4);
}

}  // namespace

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
    const PipeLine line(data + 1, size - 1);
    // Station 1..99 and a record number with one to four digits.
    const int32_t station = 1 + (choice >> 1) % 99;
    const int32_t record = (choice & 0x40) != 0 ? 3000 : 7;
    if ((choice & 1) == 0) {
        Read(station, record);
    } else {
        Write(station, record);
    }
    return 0;
}
