// The whole program against the simulated cash register: the main window as
// start-up creates it, the simulator serving COM1 on a pseudo-terminal, scripted
// operator dialogs, and the record and retry pauses shortened.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ArticleGrid.h"
#include "app/ConfirmDialog.h"
#include "app/MainWindow.h"
#include "app/RecordErrorDialog.h"
#include "link/Link.h"
#include "operations/Folders.h"
#include "sim/Simulator.h"
#include "table/Cp1251.h"
#include "tests/support/ScriptedDialogs.h"

namespace vedla::test {

// What the operator chooses in a write or clear confirmation.
struct ConfirmChoice {
    bool onlyChanged = false;  // else the whole table
    bool backup = false;       // read the whole register into the history first
    bool verify = false;       // read back what was written
};

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test's window starts as a first start does: nothing remembered, no
        // register known.
        std::filesystem::remove(SettingsPath());
        std::filesystem::remove_all(HistoryFolder());
        StartWindow();
    }

    // A window as start-up makes it, which takes the user's folders as the
    // environment names them now.
    void StartWindow() {
        owned_.reset();
        owned_ = std::make_unique<MainWindow>();
        window = owned_.get();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        window->LineEngineSettings().recordPause = std::chrono::milliseconds(0);
        window->LineEngineSettings().retryPause = std::chrono::milliseconds(0);
        QObject::connect(window->stepCounter, &QLineEdit::textChanged,
                         [this](const QString &text) { stepTexts.push_back(text); });
    }

    void TearDown() override {
        window->LineEngine().Disconnect();
        owned_.reset();
        sim.reset();
    }

    // Starts the simulated cash register on COM1.
    void StartSim(SimOptions options = {}) {
        sim = std::make_unique<Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
        setenv("VEDLAPRG_COM1", sim->SlavePath().c_str(), 1);
    }

    // Chooses port, speed and station as the operator would and presses "Подключить".
    void Connect(const QString &port = "COM1", const QString &speed = "38400",
                 const QString &station = "1") {
        window->portBox->setCurrentText(port);
        window->speedBox->setCurrentText(speed);
        window->stationBox->setCurrentText(station);
        window->connectButton->click();
        WaitForLine();
    }

    // Lets the event loop run until the line work under way has ended and its
    // result has reached the window.
    void WaitForLine() {
        QElapsedTimer clock;
        clock.start();
        while (window->LineBusy()) {
            ASSERT_LT(clock.elapsed(), 60000) << "the line work did not end";
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        QCoreApplication::processEvents();
    }

    void ConnectToSim() {
        Connect();
        ASSERT_EQ(window->ConnectedStation(), 1);
    }

    bool Running() const { return window->CurrentOperation() != MainWindow::Operation::None; }

    // Lets the event loop run the operation's ticks until it completes. `onTick`, when
    // given, runs between ticks (where an operator's click would be handled).
    void RunOperation(const std::function<void()> &onTick = {}) {
        QElapsedTimer clock;
        clock.start();
        while (Running()) {
            ASSERT_LT(clock.elapsed(), 120000) << "operation did not end";
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
            if (onTick) {
                onTick();
            }
        }
    }

    // The texts of `row`, columns 1..11, as UTF-8.
    std::vector<std::string> Row(int row) {
        std::vector<std::string> cells;
        for (int col = 1; col <= kFieldCount; ++col) {
            cells.push_back(ToUtf8(window->articleGrid->Cell(col, row)));
        }
        return cells;
    }

    void FillRow(int row, const std::vector<std::string> &cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            window->articleGrid->SetCell(static_cast<int>(i) + 1, row, ToCp1251(cells[i]));
        }
    }

    // Answers the next write or clear confirmation with "Да", having chosen the whole
    // table or only the changed rows, and whether to read a backup first and to read
    // back after the write.
    void ConfirmNext(ConfirmChoice choice = {}) {
        dialogs.modalActions.push_back([this, choice](QDialog *dialog) {
            ASSERT_EQ(dialog, window->confirmDialog);
            (choice.onlyChanged ? window->confirmDialog->changedButton
                                : window->confirmDialog->wholeButton)
                ->setChecked(true);
            window->confirmDialog->backupBox->setChecked(choice.backup);
            window->confirmDialog->verifyBox->setChecked(choice.verify);
            window->confirmDialog->yesButton->click();
        });
    }

    // How often the record-error dialog was shown.
    std::size_t RecordErrorsShown() const {
        return static_cast<std::size_t>(std::count(
            dialogs.modalsShown.begin(), dialogs.modalsShown.end(), window->recordErrorDialog));
    }

    // The last message shown, UTF-8 text.
    std::string LastMessage() const {
        return dialogs.messages.empty() ? std::string()
                                        : dialogs.messages.back().text.toStdString();
    }

    MainWindow *window = nullptr;
    std::unique_ptr<MainWindow> owned_;
    ScriptedDialogs dialogs;
    std::unique_ptr<Simulator> sim;
    std::vector<QString> stepTexts;  // every text stepCounter showed, in order
};

}  // namespace vedla::test
