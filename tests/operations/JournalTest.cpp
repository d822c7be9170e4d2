// The journal: whole lines or none, and the system's own reason when one cannot be
// written.
#include "operations/Journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestFiles.h"

namespace vedla::test {
namespace {

namespace fs = std::filesystem;

// The journal's place follows XDG_STATE_HOME, so the test points it at a folder of its own and
// leaves the user's journal untouched.
TEST(JournalTest, ALineThatDoesNotFitIsTakenBackAndItsReasonGiven) {
    const fs::path state = fs::temp_directory_path() / ("journal-" + std::to_string(getpid()));
    fs::remove_all(state);
    const char *saved = std::getenv("XDG_STATE_HOME");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string previous = saved != nullptr ? saved : "";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    Journal("the first line");
    ASSERT_EQ(JournalFailure(), "");
    const std::string first = ReadFile(JournalPath());
    ASSERT_TRUE(first.ends_with("the first line\n")) << first;
    {
        // The disk fills up in the middle of the next line.
        FileSizeLimit limit(first.size() + 20);
        ASSERT_TRUE(limit.Ok());
        Journal("a line far longer than the twenty bytes that are left on the disk");
    }
    // EFBIG is the error a write meets at the file size limit.
    EXPECT_EQ(JournalFailure(), JournalPath() + ": " + std::strerror(EFBIG));
    EXPECT_EQ(ReadFile(JournalPath()), first) << "no line cut short";
    Journal("the disk has room again");
    // A line that is written clears the reason left by the one before.
    EXPECT_EQ(JournalFailure(), "");
    EXPECT_TRUE(ReadFile(JournalPath()).ends_with("the disk has room again\n"));
    if (saved != nullptr) {
        setenv("XDG_STATE_HOME", previous.c_str(), 1);
    } else {
        unsetenv("XDG_STATE_HOME");
    }
    fs::remove_all(state);
}

}  // namespace
}  // namespace vedla::test
