#include "table/TableFile.h"

namespace vedla {

namespace {

const char *const kNotBuilt = "price lists and spreadsheets are not read yet";

}  // namespace

std::string HeaderKey(const std::vector<std::string> &headings) {
    std::string key;
    for (const std::string &heading : headings) {
        if (!key.empty()) {
            key += '\x1F';
        }
        key += heading;
    }
    return key;
}

std::string ProblemText(const std::string &path, const LoadedTable &loaded) {
    return path + ": " + loaded.problem;
}

LoadedTable LoadTableFile(const std::string &, const LoadOptions &) {
    LoadedTable loaded;
    loaded.problem = kNotBuilt;
    return loaded;
}

LoadedTable LoadTableBytes(std::string_view, const LoadOptions &) {
    LoadedTable loaded;
    loaded.problem = kNotBuilt;
    return loaded;
}

CellTake TakeCell(const SheetCell &, Column) {
    return {{}, kNotBuilt};
}

}  // namespace vedla
