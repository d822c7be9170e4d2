// vedlaprg: reads, writes and clears the article table of a Ведла cash register.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

#include <QGuiApplication>
#include <QString>

#include "app/Application.h"
#include "app/FileDialogs.h"
#include "app/MainWindow.h"
#include "app/SignalWatch.h"

namespace {

constexpr const char *kUsage =
    "usage: vedlaprg [--help | --version]\n"
    "Reads, writes and clears the article table of a Vedla cash register over a\n"
    "serial line, and loads and saves it as an article text file. The window is\n"
    "in Russian.\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "Other arguments are Qt's own, such as -platform NAME.\n"
    "\n"
    "Environment:\n"
    "  VEDLAPRG_COM1..VEDLAPRG_COM9  device of the port COM1..COM9\n"
    "                 (default /dev/ttyS0../dev/ttyS8)\n"
    "  VEDLAPRG_TRACE=FILE  append every byte on the line to FILE\n"
    "  DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM  the display of the window\n"
    "\n"
    "Tables that passed through the cash register are kept in\n"
    "${XDG_DATA_HOME:-~/.local/share}/vedlaprg/history/, the journal in\n"
    "${XDG_STATE_HOME:-~/.local/state}/vedlaprg/vedlaprg.log.\n"
    "See vedlaprg(1).\n";

bool IsSet(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Whether Qt has a display to open the window on: a display server named in the
// environment, or a platform chosen explicitly. Without one, Qt aborts in the
// application's constructor.
bool HasDisplay(int argc, char **argv) {
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY") || IsSet("QT_QPA_PLATFORM")) {
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform") {
            return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("vedlaprg " VEDLAPRG_VERSION);
            return 0;
        }
    }
    if (!HasDisplay(argc, argv)) {
        std::fputs(
            "vedlaprg: no display to open the window on (DISPLAY and WAYLAND_DISPLAY are "
            "not set)\n",
            stderr);
        return 1;
    }

    // Lets the desktop match the window to the installed vedlaprg.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("vedlaprg"));
    vedla::Application app(argc, argv);
    // Qt's own dialogs and buttons speak Russian like the rest of the window.
    (void)vedla::LoadQtTranslations(app);
    try {
        vedla::MainWindow window;
        // A shutdown or a closed terminal ends the program as "Стоп" and "Закрыть" would.
        vedla::SignalWatch endSignals;
        QObject::connect(&endSignals, &vedla::SignalWatch::received, &window,
                         &vedla::MainWindow::EndOnSignal);
        window.show();
        app.exec();
    } catch (const std::exception &error) {
        vedla::ShowError(error.what());
    }
    return 0;
}
