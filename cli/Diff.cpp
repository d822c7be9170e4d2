// diff: two article files compared as the register would hold them.

#include "cli/RecordShown.h"
#include "cli/Session.h"
#include "operations/HeldRecord.h"

namespace vedla::cli {

int Session::Diff() {
    const std::string &pathA = options_.files[0];
    const std::string &pathB = options_.files[1];
    ArticleTable a;
    ArticleTable b;
    // The || stops at the first file that fails to load, so B is not read when A could not be.
    if (!Load(pathA, a) || !Load(pathB, b)) {
        return kExitUsage;
    }
    int differences = 0;
    for (int row = 1; row <= kRecordCount; ++row) {
        // Both sides go through the form held after a write, so each reported row shows what a
        // register would hold, not the text in the file.
        if (!SameWhenHeld(a, b, row)) {
            ++differences;
            Output("record " + std::to_string(row) + ": A holds " +
                   HeldShown(HeldAfterWrite(a, row), row) + ", B holds " +
                   HeldShown(HeldAfterWrite(b, row), row));
        }
    }
    if (differences > 0) {
        Note(Records(static_cast<std::size_t>(differences)) +
             (differences == 1 ? " differs." : " differ."));
        // One differing row is enough for this status; Note adds the count, as "differs." for 1
        // and "differ." from 2 on.
        return kExitDifferences;
    }
    Output("no record differs");
    return kExitOk;
}

}  // namespace vedla::cli
