// Lines on stderr carry their priority as "<N>" when, and only when, stderr is the
// system journal's stream (JOURNAL_STREAM names its device and inode).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "cli/JournalStream.h"
#include "tests/cli/CliProcess.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

using cli::ForStream;
using cli::Priority;

// JOURNAL_STREAM set for the test's time, and put back after it.
class JournalStreamVariable {
  public:
    explicit JournalStreamVariable(const std::optional<std::string> &value) {
        if (const char *old = std::getenv("JOURNAL_STREAM"); old != nullptr) {
            old_ = old;
        }
        if (value) {
            setenv("JOURNAL_STREAM", value->c_str(), 1);
        } else {
            unsetenv("JOURNAL_STREAM");
        }
    }
    ~JournalStreamVariable() {
        if (old_) {
            setenv("JOURNAL_STREAM", old_->c_str(), 1);
        } else {
            unsetenv("JOURNAL_STREAM");
        }
    }

  private:
    std::optional<std::string> old_;
};

// "DEVICE:INODE" of an open file.
std::string StreamOf(int fd) {
    struct stat info {};
    EXPECT_EQ(fstat(fd, &info), 0);
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// An open file of the test's folder.
class OpenFile {
  public:
    OpenFile(const TempDir &dir, const std::string &name)
        : path_(dir.Path(name)), fd_(open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644)) {}
    ~OpenFile() { close(fd_); }
    int Fd() const { return fd_; }
    std::string Text() const { return ReadFile(path_); }

  private:
    std::string path_;
    int fd_;
};

struct StreamCase {
    const char *name;
    // JOURNAL_STREAM: "this" for the stream's own device and inode, "other" for
    // another file's; nullptr for unset.
    const char *variable;
    const char *expected;  // of "vedlactl: one\ntwo\n" at Warning
};

class JournalStreamPrefix : public ::testing::TestWithParam<StreamCase> {};

TEST_P(JournalStreamPrefix, IsPutBeforeEachLineOnlyForTheJournalsOwnStream) {
    TempDir dir;
    OpenFile stream(dir, "stderr");
    OpenFile other(dir, "other");
    std::optional<std::string> value;
    if (GetParam().variable != nullptr) {
        const std::string variable = GetParam().variable;
        value = variable == "this"    ? StreamOf(stream.Fd())
                : variable == "other" ? StreamOf(other.Fd())
                                      : variable;
    }
    JournalStreamVariable set(value);
    EXPECT_EQ(ForStream(stream.Fd(), Priority::Warning, "vedlactl: one\ntwo\n"),
              GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JournalStreamPrefix,
    ::testing::Values(StreamCase{"TheJournalsStream", "this", "<4>vedlactl: one\n<4>two\n"},
                      StreamCase{"AnotherFile", "other", "vedlactl: one\ntwo\n"},
                      StreamCase{"NoVariable", nullptr, "vedlactl: one\ntwo\n"},
                      StreamCase{"NoInode", "2049:", "vedlactl: one\ntwo\n"},
                      StreamCase{"NotNumbers", "dev:inode", "vedlactl: one\ntwo\n"},
                      StreamCase{"Empty", "", "vedlactl: one\ntwo\n"}),
    CaseName<StreamCase>);

TEST(JournalStream, ALastLineWithoutABreakGetsItsPrefixToo) {
    TempDir dir;
    OpenFile stream(dir, "stderr");
    JournalStreamVariable set(StreamOf(stream.Fd()));
    EXPECT_EQ(ForStream(stream.Fd(), Priority::Info, "a\nb"), "<6>a\n<6>b");
    EXPECT_EQ(ForStream(stream.Fd(), Priority::Error, ""), "");
}

TEST(JournalStream, VedlactlMarksAUsageErrorAsAnError) {
    TempDir dir;
    // A usage error, with stderr as the journal's stream: each of its lines an error.
    WriteFile(dir.Path("table.txt"), "");
    OpenFile err(dir, "stderr");
    JournalStreamVariable set(StreamOf(err.Fd()));
    const CliResult usage = RunCli({"merge", dir.Path("table.txt")}, -1, err.Fd());
    EXPECT_EQ(usage.status, 2);
    EXPECT_EQ(err.Text(),
              "<3>vedlactl: usage: vedlactl merge TABLE PRICELIST -o OUT ...\n"
              "<3>Try 'vedlactl --help' for more information.\n");
}

TEST(JournalStream, ATillsRunMarksItsNotesAsInformationAndItsErrorsAsErrors) {
    TempDir dir;
    WriteFile(dir.Path("tills.txt"), "front /dev/null/none 38400 1\n");
    WriteFile(dir.Path("prices.csv"), "Код;Цена\r\n7;2.50\r\n");
    // stdout and stderr one stream, as a service has them.
    OpenFile err(dir, "stderr");
    JournalStreamVariable set(StreamOf(err.Fd()));
    CliStart how;
    how.stderrFd = err.Fd();
    how.out = StdoutTo::Stderr;
    const CliResult result = RunCli(
        {"--tills", dir.Path("tills.txt"), "--yes", "write", "--merge", dir.Path("prices.csv")},
        how);
    EXPECT_EQ(result.status, 3) << err.Text();
    const std::string text = err.Text();
    EXPECT_NE(text.find("<6>front: no table of this register in the history"), std::string::npos)
        << text;
    EXPECT_NE(text.find("<3>vedlactl: front: "), std::string::npos) << text;
    // The till's result line, which failed.
    EXPECT_NE(text.find("<3>front: station 1 on /dev/null/none: "), std::string::npos) << text;
    // Every line carries its priority.
    std::size_t start = 0;
    while (start < text.size()) {
        EXPECT_EQ(text[start], '<') << text.substr(start, text.find('\n', start) - start);
        const std::size_t end = text.find('\n', start);
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

}  // namespace
}  // namespace vedla::test
