// A Dialogs implementation for tests: records every message and dialog shown and
// answers from queues the test fills. An unscripted question gets the default answer
// (Ok for messages, cancel for file dialogs, "close" for modal dialogs).
#pragma once

#include <QDialog>
#include <deque>
#include <functional>
#include <vector>

#include "app/Dialogs.h"

namespace vedla::test {

struct ShownMessage {
    QString text;
    QString caption;
    MsgIcon icon;
    MsgButtons buttons;
};

class ScriptedDialogs : public Dialogs {
  public:
    ScriptedDialogs() { SetDialogs(this); }
    ~ScriptedDialogs() override { SetDialogs(nullptr); }
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    // Scripts.
    std::deque<MsgAnswer> messageAnswers;
    // A file answer: nullopt-like "cancel" is an answer with accept == false.
    struct FileAnswer {
        bool accept = true;
        QString fileName;
        int filterIndex = 1;
    };
    std::deque<FileAnswer> fileAnswers;
    // Called with the dialog while it is "shown"; it should click one of its buttons
    // or close it. Without a script the dialog is simply closed.
    std::deque<std::function<void(QDialog *)>> modalActions;
    // Answers to questions with choices, as indexes; an unscripted one gets its
    // default choice.
    std::deque<int> choiceAnswers;

    // Answers to the sheet choice (an index into the sheets, or -1 to cancel); an
    // unscripted one cancels.
    std::deque<int> sheetAnswers;
    // Answers to the column choice: a column (index into the request's `columns`) for
    // each heading; an empty answer cancels, and so does an unscripted question.
    std::deque<std::vector<int>> columnAnswers;
    // Answers to the preview of an update by code; an unscripted one cancels.
    struct MergeAnswer {
        bool apply = true;
        bool addNew = false;
    };
    std::deque<MergeAnswer> mergeAnswers;

    // Records.
    std::vector<ShownMessage> messages;
    std::vector<FileDialogRequest> fileRequests;  // as the handler asked
    std::vector<QDialog *> modalsShown;
    std::vector<QStringList> questionChoices;  // the choices of each question asked
    std::vector<SheetChoiceRequest> sheetRequests;
    std::vector<ColumnChoiceRequest> columnRequests;
    std::vector<MergePreviewRequest> mergeRequests;

    MsgAnswer Message(QWidget *, const QString &text, const QString &caption, MsgIcon icon,
                      MsgButtons buttons) override {
        messages.push_back({text, caption, icon, buttons});
        if (messageAnswers.empty()) {
            switch (buttons) {
                case MsgButtons::YesNo:
                    return MsgAnswer::Yes;
                case MsgButtons::YesNoDefaultNo:
                case MsgButtons::YesNoCancel:
                    return MsgAnswer::No;
                default:
                    return MsgAnswer::Ok;
            }
        }
        MsgAnswer a = messageAnswers.front();
        messageAnswers.pop_front();
        return a;
    }
    int Choose(QWidget *, const QString &text, const QString &caption, MsgIcon icon,
               const QStringList &choices, int defaultChoice) override {
        messages.push_back({text, caption, icon, MsgButtons::Ok});
        questionChoices.push_back(choices);
        if (choiceAnswers.empty()) {
            return defaultChoice;
        }
        const int answer = choiceAnswers.front();
        choiceAnswers.pop_front();
        return answer;
    }
    bool OpenFile(QWidget *, FileDialogRequest &request) override { return File(request); }
    bool SaveFile(QWidget *, FileDialogRequest &request) override { return File(request); }
    void ShowModal(QDialog *dialog) override {
        modalsShown.push_back(dialog);
        if (modalActions.empty()) {
            dialog->reject();
            return;
        }
        auto action = std::move(modalActions.front());
        modalActions.pop_front();
        action(dialog);
    }

    bool ChooseSheet(QWidget *, SheetChoiceRequest &request) override {
        sheetRequests.push_back(request);
        if (sheetAnswers.empty()) {
            return false;
        }
        const int answer = sheetAnswers.front();
        sheetAnswers.pop_front();
        if (answer < 0) {
            return false;
        }
        request.chosen = answer;
        return true;
    }
    bool ChooseColumns(QWidget *, ColumnChoiceRequest &request) override {
        columnRequests.push_back(request);
        if (columnAnswers.empty()) {
            return false;
        }
        std::vector<int> answer = std::move(columnAnswers.front());
        columnAnswers.pop_front();
        if (answer.empty()) {
            return false;
        }
        request.chosen = std::move(answer);
        return true;
    }
    bool ConfirmMerge(QWidget *, MergePreviewRequest &request) override {
        mergeRequests.push_back(request);
        if (mergeAnswers.empty()) {
            return false;
        }
        const MergeAnswer answer = mergeAnswers.front();
        mergeAnswers.pop_front();
        request.addNew = answer.addNew;
        return answer.apply;
    }

  private:
    bool File(FileDialogRequest &request) {
        fileRequests.push_back(request);
        if (fileAnswers.empty() || !fileAnswers.front().accept) {
            if (!fileAnswers.empty()) {
                fileAnswers.pop_front();
            }
            return false;
        }
        FileAnswer a = fileAnswers.front();
        fileAnswers.pop_front();
        request.fileName = a.fileName;
        request.filterIndex = a.filterIndex;
        return true;
    }
};

}  // namespace vedla::test
