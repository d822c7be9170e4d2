#include "app/Dialogs.h"

#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <vector>

namespace vedla {

namespace {

Dialogs *installed = nullptr;

}  // namespace

Dialogs &CurrentDialogs() {
    static QtDialogs qtDialogs;
    return installed != nullptr ? *installed : qtDialogs;
}

void SetDialogs(Dialogs *dialogs) {
    installed = dialogs;
}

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
    // The buttons carry the Russian captions of the rest of the interface.
    struct Choice {
        QMessageBox::StandardButton button;
        const char *caption;
        MsgAnswer answer;
    };
    static const Choice ok{QMessageBox::Ok, "OK", MsgAnswer::Ok};
    static const Choice cancel{QMessageBox::Cancel, "Отмена", MsgAnswer::Cancel};
    static const Choice yes{QMessageBox::Yes, "Да", MsgAnswer::Yes};
    static const Choice no{QMessageBox::No, "Нет", MsgAnswer::No};
    std::vector<Choice> choices;
    MsgAnswer onEscape = MsgAnswer::Ok;
    switch (buttons) {
        case MsgButtons::Ok:
            choices = {ok};
            onEscape = MsgAnswer::Ok;
            break;
        case MsgButtons::OkCancel:
            choices = {ok, cancel};
            onEscape = MsgAnswer::Cancel;
            break;
        case MsgButtons::YesNo:
            choices = {yes, no};
            onEscape = MsgAnswer::No;
            break;
    }
    for (const Choice &c : choices) {
        box.addButton(c.button)->setText(QString::fromUtf8(c.caption));
    }
    box.setDefaultButton(choices.front().button);
    box.exec();
    QAbstractButton *clicked = box.clickedButton();
    for (const Choice &c : choices) {
        if (clicked != nullptr && clicked == box.button(c.button)) {
            return c.answer;
        }
    }
    return onEscape;
}

void QtDialogs::ShowModal(QDialog *dialog) {
    dialog->exec();
}

}  // namespace vedla
