// Whole-table read and write against vedla-sim pacing its line at a real speed, with
// the window's real 50 ms record pause. Prints, per operation, the time taken against
// the floor that the line and the pause set: the time the exchanged bytes take on
// the line (11 bits a byte) plus 50 ms per record.
//
//   bench_operations [--baud B] [--sim PATH] [--stop-only]
//                                      (defaults: 38400, vedla-sim beside it)
//
// A whole-table operation at 38400 bit/s takes about five minutes. Then, against a
// second simulated register that refuses record 3, how soon "Стоп" ends a write
// while that record is retried (--stop-only measures this alone).

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "link/Link.h"
#include "sim/SimProcess.h"
#include "table/ArticleTable.h"

namespace {

// Answers every question with Yes or OK and prints what it was asked.
class AnsweringDialogs : public vedla::Dialogs {
  public:
    vedla::MsgAnswer Message(QWidget *, const QString &text, const QString &, vedla::MsgIcon,
                             vedla::MsgButtons buttons) override {
        std::printf("  message: %s\n", text.toUtf8().constData());
        return buttons == vedla::MsgButtons::YesNo ? vedla::MsgAnswer::Yes : vedla::MsgAnswer::Ok;
    }
    bool OpenFile(QWidget *, vedla::FileDialogRequest &) override { return false; }
    bool SaveFile(QWidget *, vedla::FileDialogRequest &) override { return false; }
    void ShowModal(QDialog *) override { std::printf("  record-error dialog shown\n"); }
};

bool Running(const MainWindow *window) {
    return window->CurrentOperation() != MainWindow::Operation::None;
}

void Measure(MainWindow *window, const char *name, QPushButton *start, long baud) {
    const vedla::LinkTraffic before = window->Line().Traffic();
    QElapsedTimer clock;
    clock.start();
    start->click();
    while (Running(window)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const vedla::LinkTraffic after = window->Line().Traffic();
    const uint64_t bytes = (after.sent - before.sent) + (after.received - before.received);
    const double lineSeconds =
        static_cast<double>(bytes) * vedla::kBitsPerByte / static_cast<double>(baud);
    const double floorSeconds = lineSeconds + vedla::kRecordCount * 0.050;
    std::printf(
        "%-6s %8.2f s measured, %8.2f s floor (%llu bytes on the line: %.2f s; "
        "pauses: %.2f s), ratio %.4f\n",
        name, seconds, floorSeconds, static_cast<unsigned long long>(bytes), lineSeconds,
        vedla::kRecordCount * 0.050, seconds / floorSeconds);
    std::fflush(stdout);
}

// A write to a register that refuses record 3: "Стоп" is pressed at several points
// of that record's attempts and pauses. Prints the longest time from the press to the
// end of the operation.
void MeasureStop(MainWindow *window) {
    qint64 longest = 0;
    for (const int after : {300, 700, 1200, 1900, 2600, 3300}) {
        QElapsedTimer clock;
        clock.start();
        window->writeButton->click();
        while (clock.elapsed() < after) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        }
        QElapsedTimer sinceStop;
        sinceStop.start();
        window->stopButton->click();
        while (Running(window)) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        const qint64 took = sinceStop.elapsed();
        longest = std::max(longest, took);
        std::printf("stop   %5d ms into the write: ended %lld ms after the press\n", after,
                    static_cast<long long>(took));
    }
    std::printf("stop   longest %lld ms\n", static_cast<long long>(longest));
    std::fflush(stdout);
}

bool Connect(MainWindow *window, const char *port, long baud) {
    window->portBox->setCurrentText(port);
    window->speedBox->setCurrentText(QString::number(baud));
    window->stationBox->setCurrentText("1");
    window->connectButton->click();
    while (window->LineBusy()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    QCoreApplication::processEvents();
    if (window->ConnectedStation() != 1) {
        std::fprintf(stderr, "the simulated cash register on %s was not found\n", port);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    vedla::Application app(argc, argv);
    long baud = 38400;
    std::string simPath = QCoreApplication::applicationDirPath().toStdString() + "/vedla-sim";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--baud") {
            baud = std::strtol(argv[i + 1], nullptr, 10);
        } else if (option == "--sim") {
            simPath = argv[i + 1];
        }
    }
    const bool stopOnly = argc > 1 && std::string(argv[argc - 1]) == "--stop-only";

    const std::string baudText = std::to_string(baud);
    // COM1 answers everything; COM2 refuses every request for record 3.
    vedla::SimProcess answering;
    vedla::SimProcess refusing;
    for (const auto &[port, sim, extra] :
         {std::tuple<const char *, vedla::SimProcess *, std::vector<std::string>>{
              "COM1", &answering, {}},
          {"COM2", &refusing, {"--nak-at", "3"}}}) {
        std::vector<std::string> args = {"--baud", baudText};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        if (!sim->Start(simPath, args, {}, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        setenv((std::string("VEDLAPRG_") + port).c_str(), sim->SlavePath().c_str(), 1);
    }

    AnsweringDialogs dialogs;
    vedla::SetDialogs(&dialogs);
    MainWindow owned;
    MainWindow *window = &owned;
    window->show();
    QCoreApplication::processEvents();
    int rc = 0;
    if (!stopOnly) {
        if (!Connect(window, "COM1", baud)) {
            rc = 1;
        } else {
            std::printf("whole-table operations at %ld bit/s, record pause %d ms\n", baud,
                        static_cast<int>(window->LineSettings().recordPause.count()));
            Measure(window, "read", window->readButton, baud);
            Measure(window, "write", window->writeButton, baud);
        }
    }
    if (rc == 0) {
        if (!Connect(window, "COM2", baud)) {
            rc = 1;
        } else {
            MeasureStop(window);
        }
    }
    vedla::SetDialogs(nullptr);
    return rc;
}
