// Writing a whole piece of text to a file descriptor, however many write() calls
// it takes: the files of the article table, the history and the journal, and
// vedlactl's output all go through it.
#pragma once

#include <cstddef>
#include <string_view>

namespace vedla {

// Hands every byte of `bytes` to `fd`, going on after a short write or a signal.
// Returns 0, or the errno of the write that failed (EIO for one that took nothing).
// `*written`, when given, is how many bytes were handed over, all of them or those
// before the failure.
int WriteAll(int fd, std::string_view bytes, std::size_t *written = nullptr);

}  // namespace vedla
