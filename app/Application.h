// The program's application object.
#pragma once

#include <QApplication>
#include <QFont>

namespace vedla {

// A QApplication that reports an error escaping an event handler to the operator
// (an error box with the error's text, through CurrentDialogs()) and goes on with
// the next event; the rest of that handler is skipped. Enter on a focused push
// button presses it, wherever the button is.
class Application : public QApplication {
    Q_OBJECT
  public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};

// The windows' font: "MS Sans Serif" at a character height in pixels, falling back
// to the system's sans-serif font at the same pixel size.
QFont DesignFont(int pixelSize);

// Shows an error that escaped a handler or the start-up in the error box.
void ShowError(const char *what);

}  // namespace vedla
