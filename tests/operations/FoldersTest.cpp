// The user's folders for the history and the journal, by the XDG rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "operations/Folders.h"
#include "operations/Journal.h"

namespace vedla {
namespace {

// Sets or unsets an environment variable for its lifetime; puts back what was there.
class ScopedVariable {
  public:
    // Copies the old value into a string, because the pointer getenv returns need not stay good
    // once the variable is changed. The name is kept as a pointer only, so it has to outlive the
    // object; the string literals used here do.
    ScopedVariable(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) {
            old_ = old;
        }
        Set(value);
    }
    // A variable that was unset before is unset again and not left empty: old_ then holds nothing,
    // and Set gets a null pointer.
    ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }
    // A copy would put the old value back a second time, at a moment of its own.
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

  private:
    // Null and the empty string are two different things here: null removes the variable, while an
    // empty string sets it to nothing. The folder cases need both.
    void Set(const char *value) {
        if (value != nullptr) {
            setenv(name_, value, 1);
        } else {
            unsetenv(name_);
        }
    }
    const char *name_;
    std::optional<std::string> old_;
};

struct FolderCase {
    const char *name;
    const char *xdgData;   // XDG_DATA_HOME; null: unset
    const char *xdgState;  // XDG_STATE_HOME; null: unset
    const char *home;      // HOME; null: unset
    // An empty string is expected when neither the XDG variable nor HOME gives a usable path.
    const char *history;   // HistoryFolder()
    const char *journal;   // JournalPath()
};

class FoldersTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FoldersTest, FollowTheXdgVariablesElseTheHomeFolder) {
    const FolderCase &c = GetParam();
    // The three objects need names: an unnamed temporary would put the old value back at the end
    // of its own line, before the folders are asked for.
    const ScopedVariable data("XDG_DATA_HOME", c.xdgData);
    const ScopedVariable state("XDG_STATE_HOME", c.xdgState);
    const ScopedVariable home("HOME", c.home);
    EXPECT_EQ(HistoryFolder(), c.history);
    EXPECT_EQ(JournalPath(), c.journal);
}

// An XDG path counts only if it is absolute: data or an empty value leads to
// /home/op/.local/share, just as if the variable were unset. With absolute XDG paths HOME is not
// needed. A relative HOME is no fallback either, and the result is then empty.
INSTANTIATE_TEST_SUITE_P(
    Environments, FoldersTest,
    ::testing::Values(FolderCase{"XdgVariablesSet", "/x/data", "/x/state", "/home/op",
                                 "/x/data/vedlaprg/history", "/x/state/vedlaprg/vedlaprg.log"},
                      FolderCase{"OnlyHome", nullptr, nullptr, "/home/op",
                                 "/home/op/.local/share/vedlaprg/history",
                                 "/home/op/.local/state/vedlaprg/vedlaprg.log"},
                      FolderCase{"RelativeXdgPathsAreIgnored", "data", "state", "/home/op",
                                 "/home/op/.local/share/vedlaprg/history",
                                 "/home/op/.local/state/vedlaprg/vedlaprg.log"},
                      FolderCase{"EmptyXdgVariablesAreIgnored", "", "", "/home/op",
                                 "/home/op/.local/share/vedlaprg/history",
                                 "/home/op/.local/state/vedlaprg/vedlaprg.log"},
                      FolderCase{"XdgWithoutHome", "/x/data", "/x/state", nullptr,
                                 "/x/data/vedlaprg/history", "/x/state/vedlaprg/vedlaprg.log"},
                      FolderCase{"NeitherSet", nullptr, nullptr, nullptr, "", ""},
                      FolderCase{"RelativeHomeIsNoHome", nullptr, nullptr, "home/op", "", ""}),
    [](const ::testing::TestParamInfo<FolderCase> &test) { return std::string(test.param.name); });

TEST(UserFolderTest, TakesTheVariableAndFallbackItIsGiven) {
    const ScopedVariable cache("XDG_CACHE_HOME", "/x/cache");
    const ScopedVariable home("HOME", "/home/op");
    EXPECT_EQ(UserFolder("XDG_CACHE_HOME", ".cache"), "/x/cache/vedlaprg");
    // A second object for the same variable saves /x/cache. Being destroyed first, it puts that
    // back, and the first one then restores what was there before the test.
    const ScopedVariable noCache("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(UserFolder("XDG_CACHE_HOME", ".cache"), "/home/op/.cache/vedlaprg");
}

}  // namespace
}  // namespace vedla
