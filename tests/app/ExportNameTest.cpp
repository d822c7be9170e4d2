// The name a save takes from the filter entry chosen in the save dialog.
#include <gtest/gtest.h>

#include "app/FileDialogs.h"

namespace vedla {
namespace {

// One save: the name chosen, the number of the filter entry, counted from 1, and the name the file
// must get.
struct NameCase {
    const char *name;
    int filterIndex;
    const char *expected;
};

TEST(AdjustExportName, ByFilterEntry) {
    // Entries 1, 2 and 4 force .txt, .csv and .xlsx; 0, 3 and 5 leave the name alone. Only the
    // last extension of the last path component is replaced: archive.tar.gz becomes
    // archive.tar.txt, while the dot in my.dir stays, with either kind of slash. A matching
    // extension keeps its letter case, and .profile counts as an extension with nothing before it.
    const NameCase cases[] = {
        {"data", 1, "data.txt"},
        {"data.csv", 1, "data.txt"},
        {"data.TXT", 1, "data.TXT"},
        {"data.Txt", 1, "data.Txt"},
        {"data.txt", 1, "data.txt"},
        {"archive.tar.gz", 1, "archive.tar.txt"},
        {"data.", 1, "data.txt"},
        {"/home/op/data.csv", 1, "/home/op/data.txt"},
        {"/home/op/my.dir/data", 1, "/home/op/my.dir/data.txt"},
        {"C:\\my.dir\\data", 1, "C:\\my.dir\\data.txt"},
        {"/home/op/a:b", 1, "/home/op/a:b.txt"},
        {"/home/op/.profile", 1, "/home/op/.txt"},
        {"/home/op/\xD1\x86\xD0\xB5\xD0\xBD\xD1\x8B.TxT", 1,
         "/home/op/\xD1\x86\xD0\xB5\xD0\xBD\xD1\x8B.TxT"},
        {"data.txt", 2, "data.csv"},
        {"data.CSV", 2, "data.CSV"},
        {"data", 2, "data.csv"},
        {"/tmp/x/prices.Csv", 2, "/tmp/x/prices.Csv"},
        {"data", 3, "data"},
        {"data.doc", 3, "data.doc"},
        {"data.doc", 0, "data.doc"},
        {"data", 4, "data.xlsx"},
        {"data.txt", 4, "data.xlsx"},
        {"data.XLSX", 4, "data.XLSX"},
        {"/home/op/my.dir/prices", 4, "/home/op/my.dir/prices.xlsx"},
        {"data.doc", 5, "data.doc"},
    };
    for (const NameCase &c : cases) {
        EXPECT_EQ(AdjustExportName(c.name, c.filterIndex), c.expected)
            << c.name << " entry " << c.filterIndex;
    }
}

}  // namespace
}  // namespace vedla
