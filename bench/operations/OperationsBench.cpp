// Whole-table read and write against vedla-sim pacing its line at a real speed, with
// the window's real 50 ms record pause. Prints, per operation, the time taken against
// the floor that the line and the pause set: the time the exchanged bytes take on
// the line (11 bits a byte) plus 50 ms per record.
//
//   bench_operations [--baud B] [--sim PATH] [--stop-only]
//                                      (defaults: 38400, vedla-sim beside it)
//
// A whole-table operation at 38400 bit/s takes about five minutes. After them, 12
// rows are changed and only those are written and read back, as an operator's daily
// price change is; its time is printed against the whole-table write (target: under
// 3 %). Then, against a second simulated register that refuses record 3, how soon
// "Стоп" ends a write while that record is retried (--stop-only measures this alone).

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "app/Application.h"
#include "app/ArticleGrid.h"
#include "app/ConfirmDialog.h"
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "link/Link.h"
#include "sim/SimProcess.h"
#include "table/ArticleTable.h"

namespace {

using vedla::ArticleGrid;
using vedla::ConfirmDialog;
using vedla::MainWindow;

// Answers every question with Yes or OK and prints what it was asked; a write or
// clear confirmation with "Да" for the choice set in it.
class AnsweringDialogs : public vedla::Dialogs {
  public:
    bool onlyChanged = false;
    bool verify = false;

    vedla::MsgAnswer Message(QWidget *, const QString &text, const QString &, vedla::MsgIcon,
                             vedla::MsgButtons buttons) override {
        std::printf("  message: %s\n", text.toUtf8().constData());
        return buttons == vedla::MsgButtons::YesNo ? vedla::MsgAnswer::Yes : vedla::MsgAnswer::Ok;
    }
    int Choose(QWidget *, const QString &text, const QString &, vedla::MsgIcon, const QStringList &,
               int defaultChoice) override {
        std::printf("  question: %s\n", text.toUtf8().constData());
        return defaultChoice;
    }
    bool OpenFile(QWidget *, vedla::FileDialogRequest &) override { return false; }
    bool SaveFile(QWidget *, vedla::FileDialogRequest &) override { return false; }
    void ShowModal(QDialog *dialog) override {
        if (auto *confirm = qobject_cast<ConfirmDialog *>(dialog)) {
            (onlyChanged ? confirm->changedButton : confirm->wholeButton)->setChecked(true);
            confirm->backupBox->setChecked(false);
            confirm->verifyBox->setChecked(verify);
            confirm->yesButton->click();
            return;
        }
        std::printf("  record-error dialog shown\n");
    }
};

bool Running(const MainWindow *window) {
    return window->CurrentOperation() != MainWindow::Operation::None;
}

// Runs the operation that `start` begins to its end; returns its seconds.
double RunToEnd(MainWindow *window, QPushButton *start) {
    QElapsedTimer clock;
    clock.start();
    start->click();
    while (Running(window)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

double Measure(MainWindow *window, const char *name, QPushButton *start, long baud) {
    const vedla::LinkTraffic before = window->LineEngine().Traffic();
    const double seconds = RunToEnd(window, start);
    const vedla::LinkTraffic after = window->LineEngine().Traffic();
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
    return seconds;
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
    // The history and the journal go to a folder of the benchmark's, never the user's.
    QTemporaryDir keep;
    qputenv("XDG_DATA_HOME", (keep.path() + "/data").toUtf8());
    qputenv("XDG_STATE_HOME", (keep.path() + "/state").toUtf8());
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
                        static_cast<int>(window->LineEngineSettings().recordPause.count()));
            Measure(window, "read", window->readButton, baud);
            const double whole = Measure(window, "write", window->writeButton, baud);
            // The daily job: 12 prices changed, only those written, and read back.
            for (int i = 0; i < 12; ++i) {
                window->articleGrid->SetCell(vedla::Column::Price, 17 + 250 * i,
                                             std::to_string(10 + i) + ".50");
            }
            dialogs.onlyChanged = true;
            dialogs.verify = true;
            const double changed = RunToEnd(window, window->writeButton);
            dialogs.onlyChanged = false;
            dialogs.verify = false;
            std::printf(
                "12 changed rows written and verified: %.2f s, %.2f %% of the "
                "whole-table write (target under 3 %%)\n",
                changed, 100.0 * changed / whole);
            std::fflush(stdout);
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
