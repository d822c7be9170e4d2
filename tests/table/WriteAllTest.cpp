// Writing a whole text to a file descriptor, as the article file, the history, the
// journal and vedlactl's output do.
#include "table/WriteAll.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"

namespace vedla {
namespace {

// `size` bytes that differ from one place to the next, so that a piece written
// twice or left out shows.
std::string Pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>('a' + i % 23);
    }
    return text;
}

class WriteAllTest : public ::testing::Test {
  protected:
    int Open(const std::string &name) {
        path_ = temp_.Path(name);
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        return fd_;
    }
    void TearDown() override {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    const test::TempDir temp_{"writeall"};
    std::string path_;
    int fd_ = -1;
};

TEST_F(WriteAllTest, EveryByteReachesTheFile) {
    const std::string text = Pattern(3 * 1024 * 1024 + 17);
    ASSERT_GE(Open("whole.txt"), 0);
    std::size_t written = 0;
    EXPECT_EQ(WriteAll(fd_, text, &written), 0);
    EXPECT_EQ(written, text.size());
    EXPECT_TRUE(test::ReadFile(path_) == text);
}

TEST_F(WriteAllTest, AWriteCutShortGoesOnAndThenGivesTheErrnoAndTheBytesHandedOver) {
    const std::string text = Pattern(4000);
    ASSERT_GE(Open("limited.txt"), 0);
    std::size_t written = 0;
    int error = 0;
    {
        test::FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.Ok());
        error = WriteAll(fd_, text, &written);
    }
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(written, 1000U) << "the first write took 1000 bytes, the next one none";
    EXPECT_EQ(test::ReadFile(path_), text.substr(0, 1000));
}

TEST_F(WriteAllTest, AFailedFirstWriteHandsOverNothing) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    std::size_t written = 99;
    EXPECT_EQ(WriteAll(full, "abc", &written), ENOSPC);
    EXPECT_EQ(written, 0U);
    ::close(full);
}

}  // namespace
}  // namespace vedla
