// The file that a save replaces, kept in the history (operations/History.h): made
// before the save takes the file's place, told afterwards whether it did.
#pragma once

#include <string>

#include "operations/History.h"

namespace vedla {

class ReplacedFile {
  public:
    // Holds what the file at `path` holds now, when there is one.
    ReplacedFile(const History &history, std::string path);
    // A held file that SaveEnded did not take goes.
    ~ReplacedFile();
    ReplacedFile(const ReplacedFile &) = delete;
    ReplacedFile &operator=(const ReplacedFile &) = delete;

    // After the save: `replaced` when it put a new file in the old one's place.
    void SaveEnded(bool replaced);

    // Whether the save replaced a file.
    bool Replaced() const { return replaced_; }
    // The history's entry that keeps the replaced file; empty when none does.
    const std::string &Entry() const { return entry_; }
    // Why the replaced file is not kept (or kept outside the ledger); empty when it is.
    const std::string &Problem() const { return problem_; }
    // For the journal's line of the save: "; the file it replaced is kept in the
    // history as NAME" (or "is in the history as NAME" for bytes an entry held
    // already, or "could not be kept in the history: WHY"); empty when the save
    // replaced no file.
    std::string JournalText() const;

  private:
    const History &history_;
    std::string path_;
    std::string held_;
    bool replaced_ = false;
    bool already_ = false;
    std::string entry_;
    std::string problem_;
};

}  // namespace vedla
