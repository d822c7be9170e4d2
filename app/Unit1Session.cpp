// The main window's connection and table-operation handlers: connecting to the
// cash register, the three whole-table operations (read, write, clear) that run one
// record per tick of Timer1, stopping, and the record-error dialog. The line work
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

#include "app/Forms.h"
#include "app/StringGrid.h"
#include "app/Unit1.h"
#include "app/Unit3.h"
#include "exchange/Exchange.h"
#include "link/Link.h"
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

// Changes the text colour alone: the rest of the label's palette, such as a background set
// earlier, is carried over.
void SetStateLabel(QLabel *label, const QString &text, const QColor &color) {
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->adjustSize();  // labels size themselves to their text
}

// The table's cells hold Windows-1251 bytes; they go through UTF-8 to become text for a message.
QString RowText(const std::string &cp1251) {
    return QString::fromStdString(vedla::ToUtf8(cp1251));
}

}  // namespace

// Gives the typed station number, or 0 for whatever is not a plain number in range. toInt alone
// would take "+3" as 3, so the characters are checked for digits as well; a number too large for
// int fails through the whole flag.
int32_t TForm1::ChosenStation() const {
    bool whole = false;
    const QString text = ComboBox3->currentText().trimmed();
    const int station = text.toInt(&whole, 10);
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return whole && digitsOnly && station >= vedla::kFirstStation && station <= vedla::kLastStation
               ? station
               : 0;
}

// Names the port as it was when connecting began, from connectedPort_, not from the combo box.
QString TForm1::StationOnPort() const {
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
    // With 25 numbers the result holds the first 20 and the ellipsis, which keeps the message box
    // to a readable size when thousands of rows fail.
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

// Builds the record of each row once before anything is sent, so that the operator learns of all
// the failing rows in one question. True means the write may go on: no row fails, or the operator
// agreed to leave those rows out. WriteStep builds the records again and passes over the same
// rows.
bool TForm1::CheckRowsBeforeWrite() {
    std::vector<int32_t> failing;
    QString firstReason;
    for (int row = 1; row <= vedla::kRecordCount; ++row) {
        const vedla::BuiltRecord built = vedla::BuildRecordText(StringGrid1->Table(), row);
        if (built.status != vedla::BuiltRecord::Status::Ok) {
            // Just the first failing row is explained in full; the others appear by number.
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

// True means the caller may replace the table or close the window. After "Yes" the answer is that
// of the save itself, so a cancelled file dialog or a failed export also holds the caller back.
// "No" leaves tableChanged_ set, and the question comes again if the caller's action does not go
// through.
bool TForm1::AskToSaveChanges() {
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

// The file name is made from ConnectedStation and WriteMode, so this must run before
// CompleteOperation resets them.
void TForm1::SaveToHistory(bool partial) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string name = vedla::HistoryFileName(local, ConnectedStation, WriteMode, partial);
    std::string error;
    if (!vedla::SaveHistory(StringGrid1->Table(), vedla::HistoryFolder(), name, vedla::kHistoryKeep,
                            &error)) {
        // Static, so a history folder that cannot be written is reported once per run of the
        // program and not after every operation. The failure does not change how the operation
        // ends.
        static bool reported = false;
        if (!reported) {
            reported = true;
            std::fprintf(stderr, "vedlaprg: the history was not saved: %s\n", error.c_str());
        }
    }
}

bool TForm1::LineBusy() const {
    return worker_->Busy();
}

// Takes the settings from the controls, hands the connecting to the line worker and returns at
// once, so the window stays alive meanwhile. The outcome comes back through PortOpened and
// ConnectFinished.
void TForm1::Button5Click() {
    if (worker_->Busy()) {
        return;  // a presence check is under way
    }
    // COM1..COM9 as mapped; any other entry or typed text that is a path is
    // opened as it stands; anything else names no port (0).
    const QString portText = ComboBox1->currentText().trimmed();
    // The fixed-string match ignores case: "com3" is found at index 2 and gives port 3. A device
    // listed after the COM entries has a higher index, gets port 0 and is opened by its path if it
    // starts with a slash.
    const int comIndex = ComboBox1->findText(portText, Qt::MatchFixedString);
    const int32_t port = comIndex >= 0 && comIndex < kComPorts ? comIndex + 1 : 0;
    const std::string path =
        port == 0 && portText.startsWith(QLatin1Char('/')) ? portText.toStdString() : std::string();
    const int32_t speed = ComboBox2->currentText().toInt();
    const int32_t station = ChosenStation();
    connectedPort_ = portText;
    Button5->setEnabled(false);  // until the answer is known
    // Port, speed and station are captured by value, because the job runs on the worker's thread
    // and must not touch the widgets.
    worker_->Post([this, port, path, speed, station] {
        const auto opened = [this](int32_t open) {
            // A failed open is not reported from here: ConnectFinished gets the same failure in
            // result.open, together with its cause.
            if (open >= 0) {
                QMetaObject::invokeMethod(
                    this, [this] { PortOpened(); }, Qt::QueuedConnection);
            }
        };
        const vedla::ConnectResult result = path.empty()
                                                ? engine_->Connect(port, speed, station, opened)
                                                : engine_->Connect(path, speed, station, opened);
        // Queued, so that the labels, buttons and messages are handled on the window's thread.
        QMetaObject::invokeMethod(
            this, [this, result, station] { ConnectFinished(result, station); },
            Qt::QueuedConnection);
    });
}

// Turns the failure into advice the operator can follow and writes the technical details, the
// failed call and the system's error text, to stderr in every case.
void TForm1::ReportPortError(const vedla::PortError &error) {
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
            // If no holder can be found, the message just says that the port is taken.
            if (vedla::FindPortHolder(error.path, &holder)) {
                text += QStringLiteral(": %1 (процесс %2)")
                            .arg(QString::fromLocal8Bit(holder.name))
                            .arg(holder.pid);
            }
            break;
        }
        case vedla::PortProblem::BadSpeed:
            text = QStringLiteral("Скорость %1 бит/с не поддерживается.")
                       .arg(ComboBox2->currentText());
            break;
        // Causes without advice of their own show the path and the system's own error text.
        default:
            text = QStringLiteral("%1: %2").arg(path, system);
            break;
    }
    // An error number of 0 means that no system call failed; the speed was not accepted.
    std::fprintf(stderr, "vedlaprg: cannot open %s (%s): %s\n", error.path, error.call,
                 error.error != 0 ? std::strerror(error.error) : "speed not accepted");
    CurrentDialogs().Message(this, text, QStringLiteral("Ошибка подключения"), MsgIcon::Warning,
                             MsgButtons::Ok);
}

// Shows the state between the two answers: the port is open, but whether a cash register is there
// is not known until ConnectFinished.
void TForm1::PortOpened() {
    // A failed open earlier replaced the port caption; this one worked.
    Label1->setText(kPortCaption);
    Label1->adjustSize();
    SetStateLabel(Label3, QStringLiteral("Порт подключен"), QColor(128, 0, 128));
}

// Three outcomes: the port did not open, it opened but no cash register answered, or the
// connection stands. The first two enable Button5 again for another try; only the last stores the
// station, without which StartOperation refuses to run.
void TForm1::ConnectFinished(const vedla::ConnectResult &result, int32_t station) {
    vedla::Journal(QStringLiteral("connect %1 at %2 bit/s, station %3: %4")
                       .arg(connectedPort_, ComboBox2->currentText())
                       .arg(station)
                       .arg(result.open < 0
                                ? QStringLiteral("port not opened (%1)").arg(result.open)
                            : result.Connected() ? QStringLiteral("connected")
                                                 : QStringLiteral("no answer"))
                       .toStdString());
    if (result.open < 0) {
        Button5->setEnabled(true);
        Label1->setText(QStringLiteral("Ошибка подключения"));
        Label1->adjustSize();
        ReportPortError(result.openError);
        return;
    }
    if (!result.Connected()) {
        Button5->setEnabled(true);
        Button4->setEnabled(false);
        Button9->setEnabled(false);
        Button8->setEnabled(false);
        SetStateLabel(Label3, QStringLiteral("Не подключена"), QColor(255, 0, 0));
        CurrentDialogs().Message(this, QStringLiteral("Касса не обнаружена"),
                                 QStringLiteral("Предупреждение"), MsgIcon::Error, MsgButtons::Ok);
        ConnectedStation = -1;
        return;
    }
    SetStateLabel(Label3, QStringLiteral("Ведла подключена"), QColor(0, 128, 0));
    ConnectedStation = station;
    // While connected, the button and the three boxes stay disabled, so the settings on the screen
    // remain those of the connection. CompleteOperation enables them again when the cash register
    // is lost.
    Button5->setEnabled(false);
    Button4->setEnabled(true);
    Button9->setEnabled(true);
    Button8->setEnabled(true);
    ComboBox1->setEnabled(false);
    ComboBox2->setEnabled(false);
    ComboBox3->setEnabled(false);
}

// Reading replaces the cells on the screen, so unsaved changes are asked about first. Writing and
// clearing leave those cells alone and need no such question.
void TForm1::Button9Click() {
    if (!AskToSaveChanges()) {
        return;
    }
    StartOperation(Operation::Read);
}

void TForm1::Button4Click() {
    StartOperation(Operation::Write);
}

void TForm1::Button8Click() {
    StartOperation(Operation::Clear);
}

// Puts all checks and questions first, so that a refusal returns before any button, flag or
// counter has changed. Only then is the window locked, the state of the operation reset and Timer1
// started; its ticks do the rest.
void TForm1::StartOperation(Operation operation) {
    if (operation != Operation::Clear) {
        StringGrid1->SetTopRow(1);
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
    Button6->setEnabled(true);
    for (QPushButton *b :
         {Button1, Button2, Button3, Button4, Button8, Button9, Button10, Button7}) {
        b->setEnabled(false);
    }
    // Withdraws the stop that Button6Click may have asked of the engine during an earlier
    // operation.
    engine_->ClearStop();
    engine_->Settings().retryPause = std::chrono::milliseconds(RetryPauseMs);
    tally_ = vedla::OperationTally();
    linkLost_ = false;
    // Exactly one of the three flags is set from here until CompleteOperation; Timer1Timer and
    // RecordTransferred choose their path by them.
    ReadMode = operation == Operation::Read;
    WriteMode = operation == Operation::Write;
    ClearMode = operation == Operation::Clear;
    StopRequested = false;
    // Both counters start at 0 because the tick raises them before use: the first tick handles
    // record 1.
    StepCount = 0;
    CurrentRecord = 0;
    StepLimit = vedla::kRecordCount;
    // WriteStep builds each record from the table when its turn comes, and a read stores into it,
    // so the grid is disabled for both. Clearing does not use the cells, and there it is enough to
    // block editing.
    if (operation == Operation::Clear) {
        StringGrid1->SetEditing(false);
    } else {
        StringGrid1->setEnabled(false);
    }
    ProgressBar1->setMaximum(StepLimit);
    ProgressBar1->setValue(0);
    vedla::Journal(QStringLiteral("start %1, %2")
                       .arg(QString::fromLatin1(OperationName()), StationOnPort())
                       .toStdString());
    Timer1->start();
}

// Only asks for the end: the record under way still reports through RecordTransferred, and the
// tick after that sees StopRequested and completes the operation.
void TForm1::Button6Click() {
    StopRequested = true;
    StringGrid1->SetEditing(true);
    // Pauses and repeats of the record under way end at once.
    engine_->RequestStop();
}

// Each tick handles one record. The timer is stopped at once and started again only by FinishStep,
// after the record's result is in, so two records are never on their way together.
void TForm1::Timer1Timer() {
    Timer1->stop();
    // A click on "Стоп" made during the previous step takes effect here.
    QCoreApplication::processEvents();
    ++CurrentRecord;
    ++StepCount;
    // The count has already been raised: with a limit of 3000, ticks 1 to 3000 each start a record
    // and tick 3001 completes the operation.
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

// Ends the step of one record and starts the timer for the next. A record given up does not move
// the bar or the number shown, so the bar stays short of its end when records were skipped. The
// number has at least four digits: 7 is shown as 0007.
void TForm1::FinishStep(StepResult result) {
    if (result == StepResult::Done) {
        ProgressBar1->setValue(ProgressBar1->value() + 1);
        Edit1->setText(QString::asprintf("%.4i", StepCount));
    }
    Timer1->start();
}

const char *TForm1::OperationName() const {
    return ReadMode ? "read" : WriteMode ? "write" : ClearMode ? "clear" : "none";
}

// Records and reports how the operation ended, then brings the window back to rest. The history,
// the journal and the message all read the mode flags, StopRequested or the tally, so the resets
// must come after them.
void TForm1::CompleteOperation() {
    const std::vector<int32_t> &skipped = tally_.NotTransferred();
    // A lost cash register also counts as not clean, because RecordTransferred sets StopRequested
    // along with linkLost_.
    const bool clean = !StopRequested && skipped.empty();
    // An operation that moved no record leaves no history file, and neither does clearing, which
    // does not concern the table on the screen. Anything short of a clean end is saved as partial.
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
        // Storing the records of a read marks the table as changed; the mark is taken off here
        // only after a clean end, so a read stopped halfway still leads to the question about
        // saving.
        tableChanged_ = false;
    }
    Edit1->clear();
    StopRequested = false;
    ReadMode = false;
    WriteMode = false;
    ClearMode = false;
    StringGrid1->SetEditing(true);
    StringGrid1->setEnabled(true);
    Button6->setEnabled(false);
    for (QPushButton *b :
         {Button4, Button7, Button8, Button9, Button1, Button2, Button3, Button10}) {
        b->setEnabled(true);
    }
    StepCount = 0;
    StepLimit = 0;
    ProgressBar1->setValue(0);
    StringGrid1->SetTopRow(1);
    // Must follow the loop that enables all the buttons, since it disables three of them again.
    if (linkLost_) {
        // The operator reconnects once the cash register is back.
        ConnectedStation = -1;
        SetStateLabel(Label3, QStringLiteral("Не подключена"), QColor(255, 0, 0));
        for (QPushButton *b : {Button4, Button8, Button9}) {
            b->setEnabled(false);
        }
        Button5->setEnabled(true);
        ComboBox1->setEnabled(true);
        ComboBox2->setEnabled(true);
        ComboBox3->setEnabled(true);
    }
}

// Keeps five rows visible above the current one: record 6 gives top row 1 and record 20 gives 15.
// Up to record 5 the table stays at the row where StartOperation put it.
void TForm1::ScrollToCurrentRecord() {
    if (CurrentRecord > 5) {
        StringGrid1->SetTopRow(CurrentRecord - 5);
    }
}

void TForm1::ReadStep() {
    StartTransfer(OperationKind::Read, RecordJob{CurrentRecord, {}, {}});
}

void TForm1::WriteStep() {
    const vedla::BuiltRecord built = vedla::BuildRecordText(StringGrid1->Table(), CurrentRecord);
    // The size test leaves room for the closing zero: a text exactly as long as the buffer is
    // refused too. Such a row never reaches the worker or the record-error dialog.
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

// The job carries just the record number; the text is copied to RecordBuffer and is not passed
// along.
void TForm1::ClearStep() {
    const std::string &text = vedla::ClearRecordText(CurrentRecord);
    std::memcpy(RecordBuffer, text.c_str(), text.size() + 1);
    StartTransfer(OperationKind::Clear, RecordJob{CurrentRecord, {}, {}});
}

// Posts one record to the line worker and returns; the step is finished later, in
// RecordTransferred. The station and the timer's interval are read here, on the window's thread,
// and captured by value.
void TForm1::StartTransfer(OperationKind kind, RecordJob job) {
    const int32_t station = ConnectedStation;
    const std::chrono::milliseconds step(Timer1->interval());
    worker_->Post([this, kind, station, step, job = std::move(job)] {
        // The step's pause is the line's: on a slow line the record before is still
        // leaving the port when the tick comes, and the register must see the pause
        // after it. A short wait: the line time of what is still queued.
        if (step.count() > 0) {
            // Waits until one interval after the line falls idle. With an interval of 50 ms and 30
            // ms of data still queued, the wait is 80 ms; if that moment has already passed, there
            // is no wait.
            std::this_thread::sleep_until(vedla::LineIdleAt() + step);
        }
        RecordResult result = engine_->Transfer(kind, station, job);
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { RecordTransferred(result); },
            Qt::QueuedConnection);
    });
}

// Runs on the window's thread with Timer1 stopped, so CurrentRecord is still the record this
// result belongs to. Every path ends in FinishStep; without it the timer would not start again and
// the operation would hang.
void TForm1::RecordTransferred(const RecordResult &result) {
    const bool lost = tally_.Add(result);
    if (result.outcome == RecordOutcome::Transferred) {
        if (ReadMode) {
            // The extra byte copies the closing zero, so the buffer holds a complete C string for
            // StoreRecordLine.
            std::memcpy(RecordBuffer, result.line.c_str(), result.line.size() + 1);
            ScrollToCurrentRecord();
            vedla::StoreRecordLine(StringGrid1->Table(), CurrentRecord, RecordBuffer);
            StringGrid1->CellsReplaced();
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
        StringGrid1->SetEditing(true);
    } else if (!result.stopped && !ClearMode) {
        // Shown for a failed read or write that was not cut short by a stop. The timer is not
        // running meanwhile, so the next record waits until the dialog closes. Failures while
        // clearing are just counted and listed at the end.
        CurrentDialogs().ShowModal(Form3);
    }
    FinishStep(StepResult::GivenUp);
}
