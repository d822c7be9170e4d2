// The main window's connection and table-operation handlers: connecting to the
// cash register, the three whole-table operations (read, write, clear) that run one
// record per tick of Timer1, stopping, and the record-error dialog. The line work
// itself runs on the line worker; its results come back to the window's thread.
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <utility>

#include "app/Forms.h"
#include "app/StringGrid.h"
#include "app/Unit1.h"
#include "app/Unit3.h"
#include "exchange/Exchange.h"
#include "operations/LineWorker.h"
#include "table/Cp1251.h"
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

// The entry of an editable combo box that matches its text, as a number from 1; 0
// when the text matches no entry.
int32_t ChosenNumber(const QComboBox *box) {
    return box->findText(box->currentText(), Qt::MatchFixedString) + 1;
}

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

char RegionalDecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    // Windows-1251 holds the separators that locales use ("." and ","); anything
    // else is read as ".".
    return point.size() == 1 && point[0].unicode() < 0x80 ? static_cast<char>(point[0].unicode())
                                                          : '.';
}

bool TForm1::LineBusy() const {
    return worker_->Busy();
}

void TForm1::Button5Click() {
    if (worker_->Busy()) {
        return;  // a presence check is under way
    }
    const int32_t port = ChosenNumber(ComboBox1);
    const int32_t speed = ComboBox2->currentText().toInt();
    const int32_t station = ChosenNumber(ComboBox3);
    Button5->setEnabled(false);  // until the answer is known
    worker_->Post([this, port, speed, station] {
        const vedla::ConnectResult result =
            engine_->Connect(port, speed, station, [this](int32_t open) {
                if (open >= 0) {
                    QMetaObject::invokeMethod(
                        this, [this] { PortOpened(); }, Qt::QueuedConnection);
                }
            });
        QMetaObject::invokeMethod(
            this, [this, result, station] { ConnectFinished(result, station); },
            Qt::QueuedConnection);
    });
}

void TForm1::PortOpened() {
    SetStateLabel(Label3, QStringLiteral("Порт подключен"), QColor(128, 0, 128));
}

void TForm1::ConnectFinished(const vedla::ConnectResult &result, int32_t station) {
    if (result.open < 0) {
        Button5->setEnabled(true);
        Label1->setText(QStringLiteral("Ошибка подключения"));
        Label1->adjustSize();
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
    Button5->setEnabled(false);
    Button4->setEnabled(true);
    Button9->setEnabled(true);
    Button8->setEnabled(true);
    ComboBox1->setEnabled(false);
    ComboBox2->setEnabled(false);
    ComboBox3->setEnabled(false);
}

void TForm1::Button9Click() {
    StartOperation(Operation::Read);
}

void TForm1::Button4Click() {
    StartOperation(Operation::Write);
}

void TForm1::Button8Click() {
    StartOperation(Operation::Clear);
}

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
    if (operation != Operation::Read &&
        CurrentDialogs().Message(
            this, QStringLiteral("Таблица артикулов в ЭККА будет перезаписана. Продолжить ?"),
            kCaption, MsgIcon::Warning, MsgButtons::YesNo) != MsgAnswer::Yes) {
        return;
    }
    Button6->setEnabled(true);
    for (QPushButton *b :
         {Button1, Button2, Button3, Button4, Button8, Button9, Button10, Button7}) {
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
        StringGrid1->SetEditing(false);
    } else {
        StringGrid1->setEnabled(false);
    }
    ProgressBar1->setMaximum(StepLimit);
    ProgressBar1->setValue(0);
    Timer1->start();
}

void TForm1::Button6Click() {
    StopRequested = true;
    StringGrid1->SetEditing(true);
    // Pauses and repeats of the record under way end at once.
    engine_->RequestStop();
}

void TForm1::Timer1Timer() {
    Timer1->stop();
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

void TForm1::FinishStep(StepResult result) {
    if (result == StepResult::Done) {
        ProgressBar1->setValue(ProgressBar1->value() + 1);
        Edit1->setText(QString::asprintf("%.4i", StepCount));
    }
    Timer1->start();
}

void TForm1::CompleteOperation() {
    CurrentDialogs().Message(this,
                             StopRequested ? QStringLiteral("Операция прервана")
                                           : QStringLiteral("Операция завершена успешно"),
                             kCaption, MsgIcon::None, MsgButtons::Ok);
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
}

void TForm1::ScrollToCurrentRecord() {
    if (CurrentRecord > 5) {
        StringGrid1->SetTopRow(CurrentRecord - 5);
    }
}

void TForm1::ReadStep() {
    StartTransfer(OperationKind::Read, RecordJob{CurrentRecord, {}, {}});
}

void TForm1::WriteStep() {
    const vedla::BuiltRecord built =
        vedla::BuildRecordText(StringGrid1->Table(), CurrentRecord, RegionalDecimalSeparator());
    if (built.status != vedla::BuiltRecord::Status::Ok) {
        // The record stays as the cash register holds it; the operation goes on.
        QString text;
        if (built.status == vedla::BuiltRecord::Status::BadNumber) {
            text = QStringLiteral("Строка %1: \"%2\" в столбце \"%3\" не является числом.")
                       .arg(CurrentRecord)
                       .arg(RowText(built.cell))
                       .arg(RowText(
                           vedla::ArticleTable::Headers()[static_cast<std::size_t>(built.column)]));
        } else {
            text = QStringLiteral("Строка %1: запись из %2 символов длиннее %3 допустимых.")
                       .arg(CurrentRecord)
                       .arg(built.length)
                       .arg(vedla::kMaxWriteRecordText);
        }
        text += QStringLiteral("\nЗапись в ЭККА не изменена.");
        CurrentDialogs().Message(this, text, kCaption, MsgIcon::Error, MsgButtons::Ok);
        RecordResult refused;
        refused.record = CurrentRecord;
        refused.outcome = RecordOutcome::Refused;
        tally_.Add(refused);
        FinishStep(StepResult::GivenUp);
        return;
    }
    if (built.text.size() >= sizeof(RecordBuffer)) {
        FinishStep(StepResult::GivenUp);  // never the case for a text that passed the checks
        return;
    }
    std::memcpy(RecordBuffer, built.text.c_str(), built.text.size() + 1);
    StartTransfer(OperationKind::Write, RecordJob{CurrentRecord, built.text, {}});
}

void TForm1::ClearStep() {
    const std::string &text = vedla::ClearRecordText(CurrentRecord);
    std::memcpy(RecordBuffer, text.c_str(), text.size() + 1);
    StartTransfer(OperationKind::Clear, RecordJob{CurrentRecord, {}, {}});
}

void TForm1::StartTransfer(OperationKind kind, RecordJob job) {
    const int32_t station = ConnectedStation;
    worker_->Post([this, kind, station, job = std::move(job)] {
        RecordResult result = engine_->Transfer(kind, station, job);
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)] { RecordTransferred(result); },
            Qt::QueuedConnection);
    });
}

void TForm1::RecordTransferred(const RecordResult &result) {
    const bool lost = tally_.Add(result);
    if (result.outcome == RecordOutcome::Transferred) {
        if (ReadMode) {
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
        CurrentDialogs().ShowModal(Form3);
    }
    FinishStep(StepResult::GivenUp);
}
