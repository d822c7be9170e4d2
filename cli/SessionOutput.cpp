// The session's input and output: messages on stderr, result lines on stdout, the
// journal, and the question before a write or a clear.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli/JournalStream.h"
#include "cli/Session.h"
#include "operations/Folders.h"
#include "operations/Journal.h"
#include "table/WriteAll.h"

namespace vedla::cli {

void Session::Log(const std::string &text) {
    if (!journaling_) {
        return;  // a run refused before it began leaves no trace
    }
    Journal(till_ != nullptr ? till_->name + ": " + text : text);
    // The first failure is kept, so later lines do not replace the original reason.
    if (journalFailure_.empty()) {
        journalFailure_ = JournalFailure();
    }
}

// Joins up to three troubles with "; " and is empty when there are none. The journal's comes
// first, then the history's, then that of a replaced file.
std::string Session::KeepingProblem() const {
    std::string text;
    if (!journalFailure_.empty()) {
        text = "the journal is not kept: " + journalFailure_;
    }
    if (const std::string &history = engine_.Memory().KeepingProblem(); !history.empty()) {
        // The std::string is needed: the conditional yields a plain character pointer, which
        // cannot be added to a literal.
        text += (text.empty() ? "" : "; ") + std::string("tables are not kept in the history (") +
                HistoryFolder() + "): " + history;
    }
    if (!replacedProblem_.empty()) {
        text += (text.empty() ? "" : "; ") + replacedProblem_;
    }
    return text;
}

// Silenced by the quiet option, unlike Error. The progress line is cleared first so that the
// message does not land in the middle of it.
void Session::Note(const std::string &text) {
    if (!options_.quiet) {
        screen_->Clear();
        WriteLines(streams_.err, Priority::Info,
                   (till_ != nullptr ? till_->name + ": " : "") + text + "\n");
    }
}

void Session::Error(const std::string &text) {
    screen_->Clear();
    // Searching backwards from position 0 tests the prefix alone, so "warning: " further inside a
    // text does not count. Warnings get their own priority and are not journaled here.
    const bool warning = text.rfind("warning: ", 0) == 0;
    WriteLines(streams_.err, warning ? Priority::Warning : Priority::Error,
               "vedlactl: " + (till_ != nullptr ? till_->name + ": " : "") + text + "\n");
    if (!warning) {
        Log("message: " + text);
    }
}

void Session::Problem(const std::string &text) {
    Error(text);
    // The first problem of a run stands as its result; later ones are still printed and journaled
    // through Error.
    if (result_.problem.empty()) {
        result_.problem = text;
    }
}

void Session::Output(const std::string &text) {
    screen_->Clear();
    if (till_ != nullptr) {
        // Standard output carries the tills' result lines only.
        WriteLines(streams_.err, Priority::Info, till_->name + ": " + text + "\n");
        return;
    }
    // After one failed write nothing more is sent to stdout, and the first error number is kept
    // for WithOutputChecked.
    if (outError_ == 0) {
        outError_ = WriteLines(streams_.out, Priority::Info, text + "\n");
    }
}

std::string Session::StdoutProblem() const {
    const int flags = fcntl(streams_.out, F_GETFL);
    if (flags < 0) {
        return std::strerror(errno);
    }
    // The access mode is a field of several bits, in which O_RDONLY is 0 on Linux, so it must be
    // masked and compared instead of tested as a flag. A descriptor open for reading gives the
    // error a write to it would give.
    return (flags & O_ACCMODE) == O_RDONLY ? std::strerror(EBADF) : std::string();
}

int Session::WithOutputChecked(int status) {
    if (outError_ == 0) {
        return status;
    }
    Error(std::string("standard output: writing failed: ") + std::strerror(outError_));
    // A failed output turns a good status, or one that reports differences, into kExitUsage. A
    // status that already tells of a failure is kept.
    return status == kExitOk || status == kExitDifferences ? kExitUsage : status;
}

// Arguments are joined with spaces and not quoted, so "write" and "my file" become "run: write my
// file".
std::string RunLine(const std::vector<std::string> &args) {
    std::string line = "run:";
    for (const std::string &arg : args) {
        line += ' ' + arg;
    }
    return line;
}

// Anything but a clear yes counts as no, including an empty line or the end of input.
Answer AskOnTerminal(Streams streams, const std::string &question, const InterruptWatch *watch) {
    if (isatty(streams.in) != 1) {
        return Answer::NoTerminal;
    }
    WriteAll(streams.err, question + " [y/N] ");
    std::string answer;
    for (;;) {
        if (watch != nullptr && watch->Interrupted()) {
            WriteAll(streams.err, "\n");
            return Answer::Interrupted;
        }
        pollfd in{streams.in, POLLIN, 0};
        // The 100 ms limit brings the loop back to the interrupt test even when nothing is typed.
        // A poll cut short by a signal takes the same path.
        if (poll(&in, 1, 100) <= 0) {
            continue;
        }
        char c = 0;
        const ssize_t got = read(streams.in, &c, 1);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // End of input or a read error ends the answer like a newline, and what was typed so far
        // is judged.
        if (got <= 0 || c == '\n') {
            break;
        }
        answer += c;
    }
    // The comparison is exact: "yes" with a space after it is a no.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES"
               ? Answer::Yes
               : Answer::No;
}

std::string AnswerRefusal(Answer answer, Command command) {
    switch (answer) {
        case Answer::NoTerminal:
            return "not asking without a terminal: give --yes to " +
                   std::string(CommandName(command)) + " without a question";
        case Answer::No:
            return "not confirmed; nothing done";
        case Answer::Yes:
        // Neither yields a text: a yes is no refusal, and the empty result makes Confirm print
        // nothing for an interruption.
        case Answer::Interrupted:
            break;
    }
    return {};
}

std::string AnswerText(Answer answer) {
    switch (answer) {
        case Answer::Yes:
            return "yes";
        case Answer::No:
            return "no";
        case Answer::NoTerminal:
            return "none, no terminal";
        case Answer::Interrupted:
            break;
    }
    return "none, interrupted";
}

// With --yes the terminal is not touched, but the question is still journaled. False covers a no,
// a missing terminal and an interruption alike.
bool Session::Confirm(const std::string &question) {
    if (options_.yes) {
        Log("question: " + question + " answered by --yes");
        return true;
    }
    const Answer answer = AskOnTerminal(streams_, question, watch_);
    Log("question: " + question + " answer: " + AnswerText(answer));
    if (const std::string refusal = AnswerRefusal(answer, options_.command); !refusal.empty()) {
        Error(refusal);
    }
    return answer == Answer::Yes;
}

}  // namespace vedla::cli
