// vedlactl(1) describes the options that `vedlactl --help` lists, no more and no fewer:
// each option named in the help is the head of an item of the page's OPTIONS,
// COMMANDS or PRICE LISTS, and each option such an item names is in the help.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "tests/cli/CliProcess.h"

namespace vedla::test {
namespace {

// The options a text names: "-p", "--port", "--only-changed", standing after a blank,
// a bracket, a comma or a quote (so that "1-100" or "Ctrl-C" are none).
std::set<std::string> OptionsIn(const std::string &text) {
    static const std::regex option(R"((^|[\s\[,(|"])(--?[A-Za-z][A-Za-z0-9]*(-[A-Za-z0-9]+)*))");
    std::set<std::string> options;
    for (auto match = std::sregex_iterator(text.begin(), text.end(), option);
         match != std::sregex_iterator(); ++match) {
        options.insert((*match)[2].str());
    }
    return options;
}

// A line of the page as it reads: "\-" a hyphen, the font changes and special
// characters left out.
std::string Unescaped(const std::string &line) {
    std::string text = std::regex_replace(line, std::regex(R"(\\f[BIRP])"), "");
    text = std::regex_replace(text, std::regex(R"(\\\(..)"), " ");
    text = std::regex_replace(text, std::regex(R"(\\-)"), "-");
    return std::regex_replace(text, std::regex(R"(\\c)"), "");
}

// The heads of the items (the line after each ".TP") of the page's OPTIONS, COMMANDS
// and PRICE LISTS sections, as they read.
std::string ItemHeads(const std::string &page) {
    std::istringstream lines(page);
    std::string line;
    std::string heads;
    bool inSection = false;
    bool afterTp = false;
    while (std::getline(lines, line)) {
        if (line.rfind(".SH ", 0) == 0) {
            inSection =
                line == ".SH OPTIONS" || line == ".SH COMMANDS" || line == ".SH PRICE LISTS";
            afterTp = false;
            continue;
        }
        if (inSection && afterTp) {
            heads += Unescaped(line) + "\n";
        }
        afterTp = line == ".TP";
    }
    return heads;
}

std::string Listed(const std::set<std::string> &options) {
    std::string text;
    for (const std::string &option : options) {
        text += (text.empty() ? "" : " ") + option;
    }
    return text;
}

TEST(VedlactlManPageTest, DescribesEveryOptionTheHelpListsAndNoOther) {
    const CliResult help = RunCli({"--help"});
    ASSERT_EQ(help.status, 0);
    const std::set<std::string> listed = OptionsIn(help.out);
    ASSERT_TRUE(listed.count("--port") == 1 && listed.count("-o") == 1) << Listed(listed);
    const std::string page = ReadFile(VEDLACTL_MAN_PAGE);
    ASSERT_FALSE(page.empty()) << VEDLACTL_MAN_PAGE;
    const std::set<std::string> described = OptionsIn(ItemHeads(page));
    std::set<std::string> notDescribed;
    for (const std::string &option : listed) {
        if (described.count(option) == 0) {
            notDescribed.insert(option);
        }
    }
    std::set<std::string> notListed;
    for (const std::string &option : described) {
        if (listed.count(option) == 0) {
            notListed.insert(option);
        }
    }
    EXPECT_EQ(Listed(notDescribed), "") << "listed by --help, but no item of vedlactl(1)";
    EXPECT_EQ(Listed(notListed), "") << "items of vedlactl(1), but not listed by --help";
}

TEST(VedlactlManPageTest, FindsTheOptionsOfAPageItemAndOfAHelpLine) {
    struct Case {
        const char *name;
        std::string text;
        const char *options;
    } cases[] = {
        {"a global option with its short form", Unescaped(R"(.BR \-p ", " \-\-port " \fIport\fP")"),
         "--port -p"},
        {"the options of a command's synopsis",
         Unescaped(R"(.B read \fR[\fP\-o \fIfile\fP\fR] [\fP\-\-only\-changed\fR]\fP)"),
         "--only-changed -o"},
        {"ranges and key names are no options", "LIST is 1-100,250,3000 or A-B; Ctrl-C", ""},
        {"a help line", "  -y, --yes            do not ask before a write or clear", "--yes -y"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Listed(OptionsIn(c.text)), c.options) << c.text;
    }
}

}  // namespace
}  // namespace vedla::test
