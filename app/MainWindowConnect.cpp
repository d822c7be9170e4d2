// The main window's connection to the cash register: the port, speed and station
// chosen, the presence check on the line worker, what it found, and why a port could
// not be opened.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/MainWindow.h"
#include "app/MainWindowText.h"
#include "exchange/Exchange.h"
#include "link/Link.h"
#include "operations/Folders.h"
#include "operations/Journal.h"
#include "operations/LineWorker.h"
#include "operations/PortAdvice.h"
#include "operations/PortChoice.h"

namespace vedla {

int32_t MainWindow::ChosenStation() const {
    bool whole = false;
    const QString text = stationBox->currentText().trimmed();
    const int station = text.toInt(&whole, 10);
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return whole && digitsOnly && station >= vedla::kFirstStation && station <= vedla::kLastStation
               ? station
               : 0;
}

QString MainWindow::StationOnPort() const {
    return QStringLiteral("ЭККА № %1 на %2").arg(connectedStation_).arg(connectedPort_);
}

bool MainWindow::LineBusy() const {
    return worker_->Busy();
}

void MainWindow::EnableConnecting(bool on) {
    for (QWidget *w :
         std::initializer_list<QWidget *>{connectButton, portBox, speedBox, stationBox}) {
        w->setEnabled(on);
    }
}

void MainWindow::onConnectClicked() {
    if (worker_->Busy()) {
        return;  // a presence check is under way
    }
    // COM1..COM9 as mapped; any other entry or typed text that is a path from the
    // root is opened as it stands; anything else names no port (0).
    const QString portText = portBox->currentText().trimmed();
    const vedla::PortChoice choice = vedla::ParseRootedPortName(portText.toStdString());
    const int32_t speed = speedBox->currentText().toInt();
    const int32_t station = ChosenStation();
    connectedPort_ = portText;
    connecting_ = true;
    // Until the answer is known nothing else goes to the line.
    EnableConnecting(false);
    for (QPushButton *b : {writeButton, readButton, clearButton}) {
        b->setEnabled(false);
    }
    worker_->Post([this, choice, speed, station] {
        const auto opened = [this](int32_t open) {
            if (open >= 0) {
                QMetaObject::invokeMethod(
                    this, [this] { PortOpened(); }, Qt::QueuedConnection);
            }
        };
        const vedla::ConnectResult result = engine_->Connect(choice, speed, station, opened);
        QMetaObject::invokeMethod(
            this, [this, result, station] { ConnectFinished(result, station); },
            Qt::QueuedConnection);
    });
}

void MainWindow::PortOpened() {
    // A failed open earlier replaced the port caption; this one worked.
    portLabel->setText(QString::fromUtf8(kPortCaption));
    portLabel->adjustSize();
    SetStateLabel(stateLabel, QStringLiteral("Порт подключен"), QColor(128, 0, 128));
}

void MainWindow::ConnectFinished(const vedla::ConnectResult &result, int32_t station) {
    connecting_ = false;
    vedla::Journal(vedla::ConnectLine(connectedPort_.toStdString(), speedBox->currentText().toInt(),
                                      station, result));
    ReportKeepingFailures();
    EnableConnecting(true);  // another port or station may be chosen at any time
    if (result.open < 0) {
        if (connectedStation_ > 0) {
            connectedStation_ = -1;  // the register connected before is let go
        }
        portLabel->setText(QStringLiteral("Ошибка подключения"));
        portLabel->adjustSize();
        ReportPortError(result.openError);
        return;
    }
    if (!result.Connected()) {
        writeButton->setEnabled(false);
        readButton->setEnabled(false);
        clearButton->setEnabled(false);
        ShowNotConnected(stateLabel);
        // A connection that ended, or a device that failed, is not a silent register:
        // the reason follows, in the system's and the server's words.
        QString text = QStringLiteral("Касса не обнаружена");
        if (const std::string lost = vedla::ConnectionLostText(result); !lost.empty()) {
            text += QStringLiteral("\n%1: %2").arg(connectedPort_, QString::fromUtf8(lost));
        }
        CurrentDialogs().Message(this, text, QStringLiteral("Предупреждение"), MsgIcon::Error,
                                 MsgButtons::Ok);
        connectedStation_ = -1;
        return;
    }
    SetStateLabel(stateLabel, QStringLiteral("Ведла подключена"), QColor(0, 128, 0));
    connectedStation_ = station;
    writeButton->setEnabled(true);
    readButton->setEnabled(true);
    clearButton->setEnabled(true);
    SaveSettings();
    ReportKeepingFailures();  // a settings file that could not be written, too
    UpdateMarks();            // what is known of this register
    OfferRememberedTable();
}

void MainWindow::ReportPortError(const vedla::PortError &error) {
    const vedla::PortFailure failure = vedla::AdviseOnPortError(error);
    const QString path = QString::fromLocal8Bit(failure.path.c_str());
    QString text;
    switch (failure.advice) {
        case vedla::PortAdvice::CheckCableAndPort:
            text = QStringLiteral("Устройство %1 не найдено. Проверьте кабель и выбор порта.")
                       .arg(path);
            break;
        case vedla::PortAdvice::JoinSerialGroup: {
            const QString group = QString::fromLatin1(vedla::kSerialGroup.data(),
                                                      static_cast<int>(vedla::kSerialGroup.size()));
            text = QStringLiteral(
                       "Нет доступа к %1. Добавьте пользователя в группу %2 (sudo usermod "
                       "-aG %2 $USER) и войдите в систему заново.")
                       .arg(path, group);
            break;
        }
        case vedla::PortAdvice::NameHolder:
            text = QStringLiteral("Порт %1 занят другой программой: %2 (процесс %3)")
                       .arg(path, QString::fromLocal8Bit(failure.holder->name))
                       .arg(failure.holder->pid);
            break;
        case vedla::PortAdvice::InUse:
            text = QStringLiteral("Порт %1 занят другой программой").arg(path);
            break;
        case vedla::PortAdvice::ChooseAnotherSpeed:
            text =
                QStringLiteral("Скорость %1 бит/с не поддерживается.").arg(speedBox->currentText());
            break;
        default:
            text = QStringLiteral("%1: %2").arg(
                path, QString::fromLocal8Bit(std::strerror(failure.error)));
            break;
    }
    if (const std::string said = vedla::ServerSaidText(error); !said.empty()) {
        text += QStringLiteral("\n") + QString::fromUtf8(said);  // the server's own words
    }
    std::fprintf(stderr, "vedlaprg: cannot open %s (%s): %s\n", error.path, error.call,
                 error.error != 0 ? std::strerror(error.error) : "speed not accepted");
    CurrentDialogs().Message(this, text, QStringLiteral("Ошибка подключения"), MsgIcon::Warning,
                             MsgButtons::Ok);
}

void MainWindow::ReportKeepingFailures() {
    const std::string journal = vedla::JournalFailure();
    const std::string history = engine_->Memory().KeepingProblem();
    if (endingOnSignal_ || keepingReported_ ||
        (journal.empty() && history.empty() && settingsFailure_.empty())) {
        return;
    }
    keepingReported_ = true;  // once per start: the operator knows, the work goes on
    QStringList lines;
    if (!journal.empty()) {
        std::fprintf(stderr, "vedlaprg: cannot write the journal %s\n", journal.c_str());
        lines << QStringLiteral("Журнал не записывается: %1").arg(QString::fromStdString(journal));
    }
    if (!history.empty()) {
        std::fprintf(stderr, "vedlaprg: the history was not saved: %s\n", history.c_str());
        lines << QStringLiteral("Таблицы не сохраняются в историю (%1): %2")
                     .arg(QString::fromStdString(vedla::HistoryFolder()),
                          QString::fromStdString(history));
    }
    if (!settingsFailure_.empty()) {
        lines << QStringLiteral("Настройки не сохраняются: %1")
                     .arg(QString::fromStdString(settingsFailure_));
    }
    lines << QStringLiteral("Работа с ЭККА продолжается.");
    CurrentDialogs().Message(this, lines.join(QLatin1Char('\n')), ProgramCaption(),
                             MsgIcon::Warning, MsgButtons::Ok);
}

}  // namespace vedla
