#include "app/Application.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QString>
#include <exception>

#include "app/Dialogs.h"

namespace vedla {

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event) {
    // Enter on a focused push button presses it, in the window as in every dialog.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QPushButton *>(receiver);
        if (button != nullptr && button->hasFocus() && button->isEnabled() &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            button->click();
            return true;
        }
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        ShowError(error.what());
    } catch (...) {
        ShowError("Unknown error");
    }
    return false;
}

void ShowError(const char *what) {
    CurrentDialogs().Message(QApplication::activeWindow(), QString::fromUtf8(what),
                             ProgramCaption(), MsgIcon::Error, MsgButtons::Ok);
}

QFont DesignFont(int pixelSize) {
    // Where "MS Sans Serif" is missing, a face of the same proportions keeps the
    // captions inside their controls; without one, fontconfig's sans-serif serves.
    static const bool substituted = [] {
        QFont::insertSubstitutions(
            QStringLiteral("MS Sans Serif"),
            {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
             QStringLiteral("Arimo"), QStringLiteral("Arial")});
        return true;
    }();
    (void)substituted;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace vedla
