/*
 * Keeps calling write() from the first byte not yet taken until the text is out or a call fails.
 */
#include "table/WriteAll.h"

#include <unistd.h>

#include <cerrno>

namespace vedla {

int WriteAll(int fd, std::string_view bytes, std::size_t *written) {
    std::size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // A signal before any byte went out costs nothing: the same range is tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            error = n == 0 ? EIO : errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (written != nullptr) {
        *written = done;
    }
    return error;
}

}  // namespace vedla
