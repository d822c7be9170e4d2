// The main window's connection and table-operation handlers: connecting to the
// cash register, the three whole-table operations (read, write, clear) that run one
// record per tick of stepTimer, stopping, and the record-error dialog. The line work
// itself runs on the line worker; its results come back to the window's thread.
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <utility>

#include "app/ArticleGrid.h"
#include "app/Forms.h"
#include "app/MainWindow.h"
#include "app/RecordErrorDialog.h"
#include "exchange/Exchange.h"
#include "link/Link.h"
#include "operations/Folders.h"
#include "operations/Journal.h"
#include "operations/LineWorker.h"
#include "table/Cp1251.h"
#include "table/History.h"
#include "table/RecordText.h"

using vedla::CurrentDialogs;
using vedla::MsgAnswer;
using vedla::MsgButtons;
using vedla::MsgIcon;
using vedla::OperationKind;
using vedla::RecordJob;
using vedla::RecordOutcome;
using vedla::RecordResult;

namespace {

const QString kCaption = QStringLiteral("VedlaPrg");
const QString kPortCaption = QStringLiteral("Последовательный \nпорт:");

void SetStateLabel(QLabel *label, const QString &text, const QColor &color) {
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->adjustSize();  // labels size themselves to their text
}

QString RowText(const std::string &cp1251) {
    return QString::fromStdString(vedla::ToUtf8(cp1251));
}

}  // namespace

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
    return QStringLiteral("ЭККА № %1 на %2").arg(ConnectedStation).arg(connectedPort_);
}

// The first line of the reason why a row gives no record.
static QString RefusalText(int row, const vedla::BuiltRecord &built) {
    if (built.status == vedla::BuiltRecord::Status::BadNumber) {
        return QStringLiteral("Строка %1: \"%2\" в столбце \"%3\" не является числом.")
            .arg(row)
            .arg(RowText(built.cell))
            .arg(RowText(vedla::ArticleTable::Headers()[static_cast<std::size_t>(built.column)]));
    }
    return QStringLiteral("Строка %1: запись из %2 символов длиннее %3 допустимых.")
        .arg(row)
        .arg(built.length)
        .arg(vedla::kMaxWriteRecordText);
}

// "3, 5, 17" for at most the first 20 numbers, then "…".
static QString NumberList(const std::vector<int32_t> &numbers) {
    QStringList parts;
    for (std::size_t i = 0; i < numbers.size() && i < 20; ++i) {
        parts << QString::number(numbers[i]);
    }
    QString list = parts.join(QStringLiteral(", "));
    if (numbers.size() > 20) {
        list += QStringLiteral(", …");
    }
    return list;
}

bool MainWindow::CheckRowsBeforeWrite() {
    std::vector<int32_t> failing;
    QString firstReason;
    for (int row = 1; row <= vedla::kRecordCount; ++row) {
        const vedla::BuiltRecord built = vedla::BuildRecordText(articleGrid->Table(), row);
        if (built.status != vedla::BuiltRecord::Status::Ok) {
            if (failing.empty()) {
                firstReason = RefusalText(row, built);
            }
            failing.push_back(row);
        }
    }
    if (failing.empty()) {
        return true;
    }
    const QString text = QStringLiteral(
                             "Строк, которые нельзя записать в ЭККА: %1\nСтроки: %2\n%3\n"
                             "Записать остальные строки?")
                             .arg(failing.size())
                             .arg(NumberList(failing))
                             .arg(firstReason);
    return CurrentDialogs().Message(this, text, kCaption, MsgIcon::Warning,
                                    MsgButtons::YesNoDefaultNo) == MsgAnswer::Yes;
}

bool MainWindow::AskToSaveChanges() {
    if (!tableChanged_) {
        return true;
    }
    switch (CurrentDialogs().Message(
        this, QStringLiteral("Таблица изменена. Сохранить изменения в файл?"), kCaption,
        MsgIcon::Warning, MsgButtons::YesNoCancel)) {
        case MsgAnswer::Yes:
            return SaveTableToFile();
        case MsgAnswer::No:
            return true;
        default:
            return false;
    }
}

void MainWindow::SaveToHistory(bool partial) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string name = vedla::HistoryFileName(local, ConnectedStation, WriteMode, partial);
    std::string error;
    if (!vedla::SaveHistory(articleGrid->Table(), vedla::HistoryFolder(), name, vedla::kHistoryKeep,
                            &error)) {
        static bool reported = false;
        if (!reported) {
            reported = true;
            std::fprintf(stderr, "vedlaprg: the history was not saved: %s\n", error.c_str());
        }
    }
}

bool MainWindow::LineBusy() const {
    return worker_->Busy();
}

void MainWindow::onConnectClicked() {
    if (worker_->Busy()) {
        return;  // a presence check is under way
    }
    // COM1..COM9 as mapped; any other entry or typed text that is a path is
    // opened as it stands; anything else names no port (0).
    const QString portText = portBox->currentText().trimmed();
    const int comIndex = portBox->findText(portText, Qt::MatchFixedString);
    const int32_t port = comIndex >= 0 && comIndex < kComPorts ? comIndex + 1 : 0;
    const std::string path =
        port == 0 && portText.startsWith(QLatin1Char('/')) ? portText.toStdString() : std::string();
    const int32_t speed = speedBox->currentText().toInt();
    const int32_t station = ChosenStation();
    connectedPort_ = portText;
    connectButton->setEnabled(false);  // until the answer is known
    worker_->Post([this, port, path, speed, station] {
        const auto opened = [this](int32_t open) {
            if (open >= 0) {
                QMetaObject::invokeMethod(
                    this, [this] { PortOpened(); }, Qt::QueuedConnection);
            }
        };
        const vedla::ConnectResult result = path.empty()
                                                ? engine_->Connect(port, speed, station, opened)
                                                : engine_->Connect(path, speed, station, opened);
        QMetaObject::invokeMethod(
            this, [this, result, station] { ConnectFinished(result, station); },
            Qt::QueuedConnection);
    });
}

void MainWindow::ReportPortError(const vedla::PortError &error) {
    const QString path = QString::fromLocal8Bit(error.path);
    const QString system = QString::fromLocal8Bit(std::strerror(error.error));
    QString text;
    switch (vedla::PortProblemOf(error)) {
        case vedla::PortProblem::NoDevice:
            text = QStringLiteral("Устройство %1 не найдено. Проверьте кабель и выбор порта.")
                       .arg(path);
            break;
        case vedla::PortProblem::NoPermission:
            text = QStringLiteral(
                       "Нет доступа к %1. Добавьте пользователя в группу dialout (sudo usermod "
                       "-aG dialout $USER) и войдите в систему заново.")
                       .arg(path);
            break;
        case vedla::PortProblem::Busy: {
            text = QStringLiteral("Порт %1 занят другой программой").arg(path);
            vedla::PortHolder holder;
            if (vedla::FindPortHolder(error.path, &holder)) {
                text += QStringLiteral(": %1 (процесс %2)")
                            .arg(QString::fromLocal8Bit(holder.name))
                            .arg(holder.pid);
            }
            break;
        }
        case vedla::PortProblem::BadSpeed:
            text =
                QStringLiteral("Скорость %1 бит/с не поддерживается.").arg(speedBox->currentText());
            break;
        default:
            text = QStringLiteral("%1: %2").arg(path, system);
            break;
    }
    std::fprintf(stderr, "vedlaprg: cannot open %s (%s): %s\n", error.path, error.call,
                 error.error != 0 ? std::strerror(error.error) : "speed not accepted");
    CurrentDialogs().Message(this, text, QStringLiteral("Ошибка подключения"), MsgIcon::Warning,
                             MsgButtons::Ok);
}

void MainWindow::PortOpened() {
    // A failed open earlier replaced the port caption; this one worked.
    portLabel->setText(kPortCaption);
    portLabel->adjustSize();
    SetStateLabel(stateLabel, QStringLiteral("Порт подключен"), QColor(128, 0, 128));
}

void MainWindow::ConnectFinished(const vedla::ConnectResult &result, int32_t station) {
    vedla::Journal(QStringLiteral("connect %1 at %2 bit/s, station %3: %4")
                       .arg(connectedPort_, speedBox->currentText())
                       .arg(station)
                       .arg(result.open < 0
                                ? QStringLiteral("port not opened (%1)").arg(result.open)
                            : result.Connected() ? QStringLiteral("connected")
                                                 : QStringLiteral("no answer"))
                       .toStdString());
    if (result.open < 0) {
        connectButton->setEnabled(true);
        portLabel->setText(QStringLiteral("Ошибка подключения"));
        portLabel->adjustSize();
        ReportPortError(result.openError);
        return;
    }
    if (!result.Connected()) {
        connectButton->setEnabled(true);
        writeButton->setEnabled(false);
        readButton->setEnabled(false);
        clearButton->setEnabled(false);
        SetStateLabel(stateLabel, QStringLiteral("Не подключена"), QColor(255, 0, 0));
        CurrentDialogs().Message(this, QStringLiteral("Касса не обнаружена"),
                                 QStringLiteral("Предупреждение"), MsgIcon::Error, MsgButtons::Ok);
        ConnectedStation = -1;
        return;
    }
    SetStateLabel(stateLabel, QStringLiteral("Ведла подключена"), QColor(0, 128, 0));
    ConnectedStation = station;
    connectButton->setEnabled(false);
    writeButton->setEnabled(true);
    readButton->setEnabled(true);
    clearButton->setEnabled(true);
    portBox->setEnabled(false);
    speedBox->setEnabled(false);
    stationBox->setEnabled(false);
}

void MainWindow::onReadClicked() {
    if (!AskToSaveChanges()) {
        return;
    }
    StartOperation(Operation::Read);
}

void MainWindow::onWriteClicked() {
    StartOperation(Operation::Write);
}

void MainWindow::onClearClicked() {
    StartOperation(Operation::Clear);
}

void MainWindow::StartOperation(Operation operation) {
    if (operation != Operation::Clear) {
        articleGrid->SetTopRow(1);
    }
    if (ConnectedStation <= 0) {
        // Not reachable through the buttons, which connecting enables; the table on
        // the screen is kept rather than the program ended.
        CurrentDialogs().Message(this, QStringLiteral("ЭККА не подключен"), kCaption, MsgIcon::None,
                                 MsgButtons::Ok);
        return;
    }
    if (operation == Operation::Write && !CheckRowsBeforeWrite()) {
        return;
    }
    if (operation != Operation::Read &&
        CurrentDialogs().Message(
            this,
            QStringLiteral("Таблица артикулов в ЭККА будет перезаписана. Продолжить ?\n") +
                StationOnPort(),
            kCaption, MsgIcon::Warning, MsgButtons::YesNo) != MsgAnswer::Yes) {
        return;
    }
    stopButton->setEnabled(true);
    for (QPushButton *b : {closeButton, saveButton, openButton, writeButton, clearButton,
                           readButton, aboutButton, checkDataButton}) {
        b->setEnabled(false);
    }
    engine_->ClearStop();
    engine_->Settings().retryPause = std::chrono::milliseconds(RetryPauseMs);
    tally_ = vedla::OperationTally();
    linkLost_ = false;
    ReadMode = operation == Operation::Read;
    WriteMode = operation == Operation::Write;
    ClearMode = operation == Operation::Clear;
    StopRequested = false;
    StepCount = 0;
    CurrentRecord = 0;
    StepLimit = vedla::kRecordCount;
    if (operation == Operation::Clear) {
        articleGrid->SetEditing(false);
    } else {
        articleGrid->setEnabled(false);
    }
    progressBar->setMaximum(StepLimit);
    progressBar->setValue(0);
    vedla::Journal(QStringLiteral("start %1, %2")
                       .arg(QString::fromLatin1(OperationName()), StationOnPort())
                       .toStdString());
    stepTimer->start();
}

void MainWindow::onStopClicked() {
    StopRequested = true;
    articleGrid->SetEditing(true);
    // Pauses and repeats of the record under way end at once.
    engine_->RequestStop();
}

void MainWindow::onStepTimer() {
    stepTimer->stop();
    // A click on "Стоп" made during the previous step takes effect here.
    QCoreApplication::processEvents();
    ++CurrentRecord;
    ++StepCount;
    if (StepCount > StepLimit || StopRequested) {
        CompleteOperation();
        return;
    }
    if (ClearMode) {
        ClearStep();
    } else if (ReadMode) {
        ReadStep();
    } else if (WriteMode) {
        WriteStep();
    } else {
        CurrentDialogs().Message(
            this, QStringLiteral("Рассинхронизация - приложение аварийно завершено"),
            QStringLiteral("Фатальная ошибка"), MsgIcon::Error, MsgButtons::Ok);
        QCoreApplication::exit(0);
    }
}

void MainWindow::FinishStep(StepResult result) {
    if (result == StepResult::Done) {
        progressBar->setValue(progressBar->value() + 1);
        stepCounter->setText(QString::asprintf("%.4i", StepCount));
    }
    stepTimer->start();
}

const char *MainWindow::OperationName() const {
    return ReadMode ? "read" : WriteMode ? "write" : ClearMode ? "clear" : "none";
}

void MainWindow::CompleteOperation() {
    const std::vector<int32_t> &skipped = tally_.NotTransferred();
    const bool clean = !StopRequested && skipped.empty();
    if ((ReadMode || WriteMode) && tally_.Transferred() > 0) {
        SaveToHistory(!clean);
    }
    vedla::Journal(QStringLiteral("end %1: %2 records done%3%4%5")
                       .arg(QString::fromLatin1(OperationName()))
                       .arg(tally_.Transferred())
                       .arg(skipped.empty()
                                ? QString()
                                : QStringLiteral(", not transferred: %1").arg(NumberList(skipped)))
                       .arg(StopRequested ? QStringLiteral(", stopped") : QString())
                       .arg(linkLost_ ? QStringLiteral(", cash register lost") : QString())
                       .toStdString());

    QString text = StopRequested ? QStringLiteral("Операция прервана")
                   : skipped.empty() ? QStringLiteral("Операция завершена успешно")
                                     : QStringLiteral("Операция завершена с ошибками");
    if (linkLost_) {
        text += QStringLiteral("\nСвязь с ЭККА потеряна");
    }
    if (!skipped.empty()) {
        text += QStringLiteral("\nНе передано записей: %1\nНомера: %2")
                    .arg(skipped.size())
                    .arg(NumberList(skipped));
    }
    CurrentDialogs().Message(this, text, kCaption,
                             skipped.empty() && !linkLost_ ? MsgIcon::None : MsgIcon::Warning,
                             MsgButtons::Ok);
    // What went through the register in full matches it: nothing is left unsaved.
    if (clean && (ReadMode || WriteMode)) {
        tableChanged_ = false;
    }
    stepCounter->clear();
    StopRequested = false;
    ReadMode = false;
    WriteMode = false;
    ClearMode = false;
    articleGrid->SetEditing(true);
    articleGrid->setEnabled(true);
    stopButton->setEnabled(false);
    for (QPushButton *b : {writeButton, checkDataButton, clearButton, readButton, closeButton,
                           saveButton, openButton, aboutButton}) {
        b->setEnabled(true);
    }
    StepCount = 0;
    StepLimit = 0;
    progressBar->setValue(0);
    articleGrid->SetTopRow(1);
    if (linkLost_) {
        // The operator reconnects once the cash register is back.
        ConnectedStation = -1;
        SetStateLabel(stateLabel, QStringLiteral("Не подключена"), QColor(255, 0, 0));
        for (QPushButton *b : {writeButton, clearButton, readButton}) {
            b->setEnabled(false);
        }
        connectButton->setEnabled(true);
        portBox->setEnabled(true);
        speedBox->setEnabled(true);
        stationBox->setEnabled(true);
    }
}

void MainWindow::ScrollToCurrentRecord() {
    if (CurrentRecord > 5) {
        articleGrid->SetTopRow(CurrentRecord - 5);
    }
}

void MainWindow::ReadStep() {
    StartTransfer(OperationKind::Read, RecordJob{CurrentRecord, {}, {}});
}

void MainWindow::WriteStep() {
    const vedla::BuiltRecord built = vedla::BuildRecordText(articleGrid->Table(), CurrentRecord);
    if (built.status != vedla::BuiltRecord::Status::Ok ||
        built.text.size() >= sizeof(RecordBuffer)) {
        // Listed before the confirmation: the record stays as the cash register
        // holds it, and is counted as not transferred.
        RecordResult refused;
        refused.record = CurrentRecord;
        refused.outcome = RecordOutcome::Refused;
        tally_.Add(refused);
        FinishStep(StepResult::GivenUp);
        return;
    }
    std::memcpy(RecordBuffer, built.text.c_str(), built.text.size() + 1);
    StartTransfer(OperationKind::Write, RecordJob{CurrentRecord, built.text, {}});
}

void MainWindow::ClearStep() {
    const std::string &text = vedla::ClearRecordText(CurrentRecord);
    std::memcpy(RecordBuffer, text.c_str(), text.size() + 1);
    StartTransfer(OperationKind::Clear, RecordJob{CurrentRecord, {}, {}});
}

void MainWindow::StartTransfer(OperationKind kind, RecordJob job) {
    const int32_t station = ConnectedStation;
    const std::chrono::milliseconds step(stepTimer->interval());
    worker_->Post([this, kind, station, step, job = std::move(job)] {
        // The step's pause is the line's: on a slow line the record before is still
        // leaving the port when the tick comes, and the register must see the pause
        // after it. A short wait: the line time of what is still queued.
        if (step.count() > 0) {
            std::this_thread::sleep_until(vedla::LineIdleAt() + step);
        }
        RecordResult result = engine_->Transfer(kind, station, job);
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { RecordTransferred(result); },
            Qt::QueuedConnection);
    });
}

void MainWindow::RecordTransferred(const RecordResult &result) {
    const bool lost = tally_.Add(result);
    if (result.outcome == RecordOutcome::Transferred) {
        if (ReadMode) {
            std::memcpy(RecordBuffer, result.line.c_str(), result.line.size() + 1);
            ScrollToCurrentRecord();
            vedla::StoreRecordLine(articleGrid->Table(), CurrentRecord, RecordBuffer);
            articleGrid->CellsReplaced();
            repaint();
        } else if (WriteMode) {
            ScrollToCurrentRecord();
        }
        FinishStep(StepResult::Done);
        return;
    }
    if (lost) {
        // The cash register is gone: the operation ends at the next tick.
        linkLost_ = true;
        StopRequested = true;
        articleGrid->SetEditing(true);
    } else if (!result.stopped && !ClearMode) {
        CurrentDialogs().ShowModal(Form3);
    }
    FinishStep(StepResult::GivenUp);
}
