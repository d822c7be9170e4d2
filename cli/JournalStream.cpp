/*
 * Marks lines with their priority when they go to the systemd journal, and leaves other output as
 * it is. IsJournalStream decides by comparing the descriptor with the device and inode in
 * JOURNAL_STREAM, ForStream adds the prefixes, and WriteLines sends the result.
 */
#include "cli/JournalStream.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "table/WriteAll.h"

namespace vedla::cli {

bool IsJournalStream(int fd) {
    const char *stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr) {
        return false;
    }
    const std::string_view text(stream);
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return false;
    }
    uintmax_t device = 0;
    uintmax_t inode = 0;
    const char *deviceEnd = text.data() + colon;
    const char *end = text.data() + text.size();
    auto [afterDevice, deviceError] = std::from_chars(text.data(), deviceEnd, device);
    auto [afterInode, inodeError] = std::from_chars(deviceEnd + 1, end, inode);
    // Each number must fill its whole side of the colon: "8:123" passes, while ":123", "8:" and
    // "8:12x" do not.
    if (colon == 0 || deviceError != std::errc() || afterDevice != deviceEnd ||
        colon + 1 == text.size() || inodeError != std::errc() || afterInode != end) {
        return false;
    }
    struct stat info {};
    // The variable is inherited even when the output is redirected, so only a match of both
    // numbers counts.
    return fstat(fd, &info) == 0 && static_cast<uintmax_t>(info.st_dev) == device &&
           static_cast<uintmax_t>(info.st_ino) == inode;
}

std::string ForStream(int fd, Priority priority, std::string_view text) {
    if (text.empty() || !IsJournalStream(fd)) {
        return std::string(text);
    }
    // Appended piece by piece: GCC 12's optimiser warns wrongly (-Wrestrict) about
    // "<" + std::string.
    std::string prefix(1, '<');
    prefix += std::to_string(static_cast<int>(priority));
    prefix += '>';
    std::string out;
    out.reserve(text.size() + prefix.size());
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        // Steps past the newline, so a final one starts no further line: with priority 4, "a\nb\n"
        // becomes "<4>a\n<4>b\n". A last line without a newline is prefixed too and gets none
        // added.
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        out += prefix;
        out.append(text.substr(start, next - start));
        start = next;
    }
    return out;
}

int WriteLines(int fd, Priority priority, std::string_view text) {
    return WriteAll(fd, ForStream(fd, priority, text));
}

}  // namespace vedla::cli
