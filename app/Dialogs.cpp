/*
 * Carries the program's questions to the operator and leaves a trace of them in the journal.
 * CurrentDialogs returns one JournalingDialogs, which writes the question, passes the call to
 * Target() and then writes the answer; the two file dialogs pass through without an entry, and
 * ShowModal records only the title. Target() is the implementation given to SetDialogs or, without
 * one, a QtDialogs, whose message boxes are built in the second half. The pointer `installed` is
 * the only state they share.
 */
#include "app/Dialogs.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <vector>

#include "operations/Journal.h"

namespace vedla {

namespace {

// Not owned, so the object has to outlive its use here; null stands for QtDialogs.
Dialogs *installed = nullptr;

// Puts every message the operator is shown into the journal, then hands the
// request to the implementation in use.
class JournalingDialogs : public Dialogs {
  public:
    // The text is journaled before the box opens, so the entry is there while the operator is
    // still deciding.
    MsgAnswer Message(QWidget *parent, const QString &text, const QString &caption, MsgIcon icon,
                      MsgButtons buttons) override {
        // Both values go into one arg call, which fills the places in a single pass: a "%2" inside
        // the caption is not taken for a place.
        Journal(QStringLiteral("message \"%1\": %2").arg(caption, text).toStdString());
        const MsgAnswer answer = Target().Message(parent, text, caption, icon, buttons);
        // A box with only OK leaves nothing to decide, so its answer is not journaled.
        if (buttons != MsgButtons::Ok) {
            Journal(QStringLiteral("answer: %1").arg(AnswerText(answer)).toStdString());
        }
        return answer;
    }
    int Choose(QWidget *parent, const QString &text, const QString &caption, MsgIcon icon,
               const QStringList &choices, int defaultChoice) override {
        Journal(QStringLiteral("message \"%1\": %2 [%3]")
                    .arg(caption, text, choices.join(QStringLiteral(" | ")))
                    .toStdString());
        const int choice = Target().Choose(parent, text, caption, icon, choices, defaultChoice);
        // value() gives an empty string for an index outside the list, such as the -1 that
        // QtDialogs::Choose returns when there are no choices.
        Journal(QStringLiteral("answer: %1").arg(choices.value(choice)).toStdString());
        return choice;
    }
    bool OpenFile(QWidget *parent, FileDialogRequest &request) override {
        return Target().OpenFile(parent, request);
    }
    bool SaveFile(QWidget *parent, FileDialogRequest &request) override {
        return Target().SaveFile(parent, request);
    }
    // The title has to be set before this call. The outcome is left to the dialog's owner to
    // journal, as ConfirmDialog::Ask does.
    void ShowModal(QDialog *dialog) override {
        Journal(QStringLiteral("dialog \"%1\"").arg(dialog->windowTitle()).toStdString());
        Target().ShowModal(dialog);
    }
    bool ChooseSheet(QWidget *parent, SheetChoiceRequest &request) override {
        Journal(QStringLiteral("sheet choice for %1: %2")
                    .arg(request.fileName, request.sheets.join(QStringLiteral(" | ")))
                    .toStdString());
        const bool chosen = Target().ChooseSheet(parent, request);
        // After a cancel request.chosen has no meaning, so the caption of the cancel is written
        // instead of a sheet.
        Journal(QStringLiteral("answer: %1")
                    .arg(chosen ? request.sheets.value(request.chosen) : QStringLiteral("Отмена"))
                    .toStdString());
        return chosen;
    }
    bool ChooseColumns(QWidget *parent, ColumnChoiceRequest &request) override {
        Journal(QStringLiteral("column choice for %1: %2")
                    .arg(request.fileName, request.headings.join(QStringLiteral(" | ")))
                    .toStdString());
        const bool chosen = Target().ChooseColumns(parent, request);
        QStringList answer;
        // Turns each heading's index into the caption of its column, in the order of the headings:
        // chosen {2, 0} gives columns[2], then columns[0]. The text is used only if the operator
        // did not cancel.
        for (std::size_t i = 0; i < request.chosen.size(); ++i) {
            answer << request.columns.value(request.chosen[i]);
        }
        Journal(QStringLiteral("answer: %1")
                    .arg(chosen ? answer.join(QStringLiteral(" | ")) : QStringLiteral("Отмена"))
                    .toStdString());
        return chosen;
    }
    bool ConfirmMerge(QWidget *parent, MergePreviewRequest &request) override {
        // A refusal takes the place of the summary. Only the byCode plan is journaled here;
        // whether new codes were added shows in the answer.
        Journal(QStringLiteral("update preview for %1: %2")
                    .arg(request.fileName, request.byCode.refusal.isEmpty()
                                               ? request.byCode.summary
                                               : request.byCode.refusal)
                    .toStdString());
        const bool applied = Target().ConfirmMerge(parent, request);
        // addNew is read only after Target() has returned, because the implementation sets it.
        Journal(QStringLiteral("answer: %1")
                    .arg(!applied ? QStringLiteral("Отмена")
                         : request.addNew ? QStringLiteral("Применить, с новыми кодами")
                                          : QStringLiteral("Применить"))
                    .toStdString());
        return applied;
    }

  private:
    // Chosen afresh on every call, so SetDialogs takes effect at once, even for code that kept the
    // reference from CurrentDialogs.
    static Dialogs &Target() {
        static QtDialogs qtDialogs;
        return installed != nullptr ? *installed : qtDialogs;
    }
    static QString AnswerText(MsgAnswer answer) {
        switch (answer) {
            case MsgAnswer::Ok:
                return QStringLiteral("OK");
            case MsgAnswer::Cancel:
                return QStringLiteral("Отмена");
            case MsgAnswer::Yes:
                return QStringLiteral("Да");
            case MsgAnswer::No:
                return QStringLiteral("Нет");
        }
        return {};
    }
};

// A button of a message box: the buttons carry the Russian captions of the rest of
// the interface.
struct MessageChoice {
    QMessageBox::StandardButton button;
    // UTF-8; QtDialogs::Message decodes it with fromUtf8.
    const char *caption;
    MsgAnswer answer;
};

// The buttons of a message box, and in `onEscape` the answer that Escape gives.
std::vector<MessageChoice> MessageChoices(MsgButtons buttons, MsgAnswer &onEscape) {
    static const MessageChoice ok{QMessageBox::Ok, "OK", MsgAnswer::Ok};
    static const MessageChoice cancel{QMessageBox::Cancel, "Отмена", MsgAnswer::Cancel};
    static const MessageChoice yes{QMessageBox::Yes, "Да", MsgAnswer::Yes};
    static const MessageChoice no{QMessageBox::No, "Нет", MsgAnswer::No};
    switch (buttons) {
        case MsgButtons::Ok:
            onEscape = MsgAnswer::Ok;
            // The order matters: Message makes the first entry the default button, except for
            // YesNoDefaultNo.
            return {ok};
        case MsgButtons::OkCancel:
            onEscape = MsgAnswer::Cancel;
            return {ok, cancel};
        case MsgButtons::YesNo:
        // Both kinds have the same buttons and the same Escape; they differ only in the default,
        // which Message sets.
        case MsgButtons::YesNoDefaultNo:
            onEscape = MsgAnswer::No;
            return {yes, no};
        case MsgButtons::YesNoCancel:
            onEscape = MsgAnswer::Cancel;
            return {yes, no, cancel};
    }
    onEscape = MsgAnswer::Ok;
    return {};
}

}  // namespace

// Has a body, unlike Message or OpenFile, so an implementation may leave it out. The request stays
// as the caller filled it; the same holds for the two methods below.
bool Dialogs::ChooseSheet(QWidget *, SheetChoiceRequest &) {
    return false;
}

bool Dialogs::ChooseColumns(QWidget *, ColumnChoiceRequest &) {
    return false;
}

bool Dialogs::ConfirmMerge(QWidget *, MergePreviewRequest &) {
    return false;
}

// The front is created at the first call and stays the same object for the rest of the program.
Dialogs &CurrentDialogs() {
    static JournalingDialogs journaling;
    return journaling;
}

// Must not be given the object CurrentDialogs returns: Target() would then be the front itself,
// and each call would call itself without end.
void SetDialogs(Dialogs *dialogs) {
    installed = dialogs;
}

// Builds the box from the list of MessageChoices and turns the clicked button back into a
// MsgAnswer through the same list.
MsgAnswer QtDialogs::Message(QWidget *parent, const QString &text, const QString &caption,
                             MsgIcon icon, MsgButtons buttons) {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
        case MsgIcon::None:
            box.setIcon(QMessageBox::NoIcon);
            break;
        case MsgIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MsgIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
    }
    MsgAnswer onEscape = MsgAnswer::Ok;
    const std::vector<MessageChoice> choices = MessageChoices(buttons, onEscape);
    for (const MessageChoice &c : choices) {
        // Standard buttons keep their Qt role and can be found again with box.button(); only the
        // caption is replaced.
        box.addButton(c.button)->setText(QString::fromUtf8(c.caption));
    }
    // YesNo starts on "Да", YesNoDefaultNo on "Нет".
    box.setDefaultButton(buttons == MsgButtons::YesNoDefaultNo ? QMessageBox::No
                                                               : choices.front().button);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    for (const MessageChoice &c : choices) {
        if (clicked != nullptr && clicked == box.button(c.button)) {
            return c.answer;
        }
    }
    // Reached when no button of the list was clicked; for YesNo the answer is then No.
    return onEscape;
}

int QtDialogs::Choose(QWidget *parent, const QString &text, const QString &caption, MsgIcon icon,
                      const QStringList &choices, int defaultChoice) {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setIcon(icon == MsgIcon::Error     ? QMessageBox::Critical
                : icon == MsgIcon::Warning ? QMessageBox::Warning
                                           : QMessageBox::NoIcon);
    std::vector<QPushButton *> buttons;
    for (const QString &choice : choices) {
        // All choices get the same role, so Qt cannot tell by role which one Escape means;
        // setEscapeButton below names the last.
        buttons.push_back(box.addButton(choice, QMessageBox::ActionRole));
    }
    if (!buttons.empty()) {
        // An index outside the list is moved to its nearest end: with three choices 7 becomes 2
        // and -1 becomes 0.
        box.setDefaultButton(buttons[static_cast<std::size_t>(
            std::clamp(defaultChoice, 0, static_cast<int>(buttons.size()) - 1))]);
        box.setEscapeButton(buttons.back());
    }
    box.exec();
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return static_cast<int>(i);
        }
    }
    // Without a click on a known button the last choice counts, as for Escape. With an empty list
    // this is -1.
    return static_cast<int>(choices.size()) - 1;
}

// exec() returns once the dialog is closed; its return value is dropped, since the caller can ask
// the dialog for result().
void QtDialogs::ShowModal(QDialog *dialog) {
    dialog->exec();
}

}  // namespace vedla
