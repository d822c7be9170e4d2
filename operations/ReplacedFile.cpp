/*
 * Sets aside the file a save is about to replace, then enters it in the history or drops it once
 * SaveEnded tells how the save went.
 */
#include "operations/ReplacedFile.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

namespace vedla {

// Keeps a reference to `history`, which must outlive this object since the destructor calls it.
ReplacedFile::ReplacedFile(const History &history, std::string path)
    : history_(history), path_(std::move(path)) {
    std::string error;
    if (std::optional<std::string> held = history_.HoldReplaced(path_, &error)) {
        held_ = std::move(*held);
    }
    problem_ = std::move(error);
}

ReplacedFile::~ReplacedFile() {
    history_.DropHeld(held_);
}

void ReplacedFile::SaveEnded(bool replaced) {
    // Emptying held_ here hands the held file to this call, so the destructor does not drop it a
    // second time.
    const std::string held = std::exchange(held_, std::string());
    if (!replaced) {
        // Nothing was replaced: the file is still where it was.
        history_.DropHeld(held);
        problem_.clear();
        return;
    }
    if (held.empty()) {
        // A file was there only when holding it failed.
        replaced_ = !problem_.empty();
        return;
    }
    replaced_ = true;
    std::string error;
    if (const std::optional<History::KeptFile> kept = history_.EnterReplaced(held, path_, &error)) {
        entry_ = kept->entry;
        already_ = kept->already;
    }
    // Set even when an entry was made, in which case JournalText adds it in brackets after the
    // entry's name.
    problem_ = std::move(error);
}

std::string ReplacedFile::JournalText() const {
    if (!replaced_) {
        return {};
    }
    if (entry_.empty()) {
        return "; the file it replaced could not be kept in the history: " + problem_;
    }
    std::string text = already_ ? "; the file it replaced is in the history as " + entry_
                                : "; the file it replaced is kept in the history as " + entry_;
    if (!problem_.empty()) {
        text += " (" + problem_ + ")";
    }
    return text;
}

}  // namespace vedla
