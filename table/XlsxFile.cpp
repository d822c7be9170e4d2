#include "table/XlsxFile.h"

#include <cerrno>

namespace vedla {

bool IsXlsxName(std::string_view path) {
    constexpr std::string_view suffix = ".xlsx";
    if (path.size() < suffix.size()) {
        return false;
    }
    const std::string_view tail = path.substr(path.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != suffix[i]) {
            return false;
        }
    }
    return true;
}

FileResult ExportXlsxFile(const std::string &, const ArticleTable &, const RowDone &) {
    FileResult result;
    result.end = FileEnd::WriteFailure;
    result.error = ENOSYS;  // not built yet
    return result;
}

}  // namespace vedla
