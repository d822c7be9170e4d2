// The main window's run of an operation: each planned step on the line worker, every
// record shown as it finishes, the record-error question, "Стоп", and the completion
// box, the journal and the controls once the last step has ended.
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>

#include "app/ArticleGrid.h"
#include "app/MainWindow.h"
#include "app/MainWindowFront.h"
#include "app/MainWindowText.h"
#include "app/RecordErrorDialog.h"
#include "operations/History.h"
#include "operations/Journal.h"
#include "operations/LineWorker.h"
#include "operations/WritePlan.h"
#include "table/RecordList.h"
#include "table/RecordText.h"

namespace vedla {
namespace {

// What the register did when three records in a row failed every attempt.
QString UselessText(vedla::ReplyFault reply) {
    switch (reply) {
        case vedla::ReplyFault::Refusal:
            return QStringLiteral("\nЭККА отказывает в каждой записи");
        case vedla::ReplyFault::ErrorLine:
            return QStringLiteral("\nЭККА отвечает строками ошибок");
        case vedla::ReplyFault::Unreadable:
            return QStringLiteral("\nОтветы ЭККА не читаются");
        default:
            return QStringLiteral("\nЭККА отвечает, но записи не проходят");
    }
}

}  // namespace

void MainWindow::BeginRun(Operation operation) {
    stopButton->setEnabled(true);
    for (QPushButton *b :
         {closeButton, saveButton, openButton, writeButton, clearButton, readButton, aboutButton}) {
        b->setEnabled(false);
    }
    EnableConnecting(false);
    operation_ = operation;
    stopClicked_ = false;
    lastRecord_ = 0;
    mainSummary_ = {};
    mainRan_ = false;
    verified_ = false;
    differences_.clear();
    written_.clear();
    severalSteps_ = false;
    stepsRun_ = 0;
    runDone_ = 0;
    runTotal_ = 0;
    runElapsed_ = {};
    counterPlace_ = stepCounter->geometry();
    notStartedWhy_.clear();
    // The grid stays readable and scrollable, but not editable, while the line works.
    articleGrid->SetEditing(false);
    followTop_ = -1;
    // The memory enters the operation in the history: the grid's table is what a
    // write writes, and what a read fills.
    engine_->Memory().BeginOperation(
        operation == Operation::Read    ? vedla::HistoryKind::Read
        : operation == Operation::Write ? vedla::HistoryKind::Write
                                        : vedla::HistoryKind::Clear,
        operation == Operation::Clear ? vedla::ArticleTable{} : articleGrid->Table());
}

const char *MainWindow::StepName() const {
    switch (step_) {
        case Step::Read:
            return "read";
        case Step::ReadBefore:
            return operation_ == Operation::Clear ? "read before clear" : "read before write";
        case Step::Write:
            return "write";
        case Step::Verify:
            return "verify";
        case Step::Clear:
            return "clear";
    }
    return "none";
}

QString MainWindow::StepTitle() const {
    switch (step_) {
        case Step::Read:
            return QStringLiteral("Чтение");
        case Step::ReadBefore:
            return operation_ == Operation::Clear ? QStringLiteral("Чтение перед очисткой")
                                                  : QStringLiteral("Чтение перед записью");
        case Step::Write:
            return QStringLiteral("Запись");
        case Step::Verify:
            return QStringLiteral("Проверка");
        case Step::Clear:
            return QStringLiteral("Очистка");
    }
    return {};
}

int MainWindow::EstimatedRecords(const PlannedStep &step) {
    auto sent = [](const std::vector<RecordJob> &jobs) {
        return static_cast<int>(std::count_if(
            jobs.begin(), jobs.end(), [](const RecordJob &job) { return job.refusal.empty(); }));
    };
    switch (step.step) {
        case Step::Write:
            // After a read of the whole register: the rows that differ now.
            return step.changedWhenStarted ? static_cast<int>(ChangedRows().size())
                                           : static_cast<int>(step.jobs.size());
        case Step::Verify: {
            // What the write sends is read back.
            for (const PlannedStep &planned : steps_) {
                if (planned.step == Step::Write) {
                    return planned.changedWhenStarted ? EstimatedRecords(planned)
                                                      : sent(planned.jobs);
                }
            }
            return static_cast<int>(
                std::count_if(written_.begin(), written_.end(),
                              [](const auto &entry) { return !entry.second.empty(); }));
        }
        case Step::Read:
        case Step::ReadBefore:
        case Step::Clear:
            break;
    }
    return static_cast<int>(step.jobs.size());
}

const char *MainWindow::OperationName() const {
    switch (operation_) {
        case Operation::Read:
            return "read";
        case Operation::Write:
            return "write";
        case Operation::Clear:
            return "clear";
        case Operation::None:
            break;
    }
    return "none";
}

vedla::EngineSettings &MainWindow::LineEngineSettings() {
    return engine_->Settings();
}

void MainWindow::RunNextStep() {
    PlannedStep next = std::move(steps_.front());
    steps_.pop_front();
    step_ = next.step;
    ++stepsRun_;
    stepTotal_ = 0;
    stepDone_ = 0;
    stepStarted_ = std::chrono::steady_clock::now();
    if (step_ == Step::Verify) {
        // Only what the write put into the register is read back, each record with
        // the text written, which the memory compares with what comes back.
        const std::vector<int32_t> &missed = mainSummary_.notTransferred;
        for (const auto &[record, text] : written_) {
            if (std::find(missed.begin(), missed.end(), record) == missed.end()) {
                next.jobs.push_back(RecordJob{record, text, {}});
            }
        }
    }
    if (step_ == Step::Write && next.changedWhenStarted) {
        // After a read of the whole register: the rows that differ from it.
        next.jobs = vedla::PlanWrite(articleGrid->Table(), ChangedRows()).jobs;
        if (next.jobs.empty()) {
            mainRan_ = true;
            CompleteStep(vedla::OperationSummary{});
            return;
        }
    }
    if (step_ == Step::Write) {
        for (const RecordJob &job : next.jobs) {
            written_[job.record] = job.text;
        }
    }
    engine_->ClearStop();
    stepTotal_ = static_cast<int>(next.jobs.size());
    severalSteps_ = severalSteps_ || stepsRun_ + static_cast<int>(steps_.size()) > 1;
    runTotal_ = runDone_ + stepTotal_;
    for (const PlannedStep &planned : steps_) {
        runTotal_ += EstimatedRecords(planned);
    }
    progressBar->setMaximum(std::max(severalSteps_ ? runTotal_ : stepTotal_, 1));
    progressBar->setValue(severalSteps_ ? runDone_ : 0);
    progressBar->setFormat(QString());
    progressBar->setTextVisible(true);
    QString start = QStringLiteral("start %1, %2, %3 records")
                        .arg(QString::fromLatin1(StepName()), StationOnPort())
                        .arg(stepTotal_);
    // The caption holds blanks until a file has been opened or saved.
    if (const QString file = fileLabel->text().trimmed(); step_ == Step::Write && !file.isEmpty()) {
        start += QStringLiteral(", the table of %1").arg(file);
    }
    vedla::Journal(start.toStdString());
    const vedla::RunPurpose purpose = step_ == Step::Write        ? vedla::RunPurpose::Write
                                      : step_ == Step::Clear      ? vedla::RunPurpose::Clear
                                      : step_ == Step::ReadBefore ? vedla::RunPurpose::ReadBefore
                                      : step_ == Step::Verify     ? vedla::RunPurpose::ReadBack
                                                                  : vedla::RunPurpose::Read;
    worker_->Post([this, purpose, station = connectedStation_, jobs = std::move(next.jobs)] {
        const vedla::OperationSummary summary = engine_->Run(purpose, station, jobs, *front_);
        QMetaObject::invokeMethod(
            this, [this, summary] { CompleteStep(summary); }, Qt::QueuedConnection);
    });
}

void MainWindow::ShowRecord(const RecordResult &result) {
    lastRecord_ = result.record;
    ++stepDone_;
    auto elapsed = std::chrono::steady_clock::now() - stepStarted_;
    int done = stepDone_;
    int total = stepTotal_;
    if (severalSteps_) {
        // One count over the steps; the time left goes by the pace of the whole run.
        elapsed += runElapsed_;
        done += runDone_;
        runTotal_ = std::max(runTotal_, done);
        total = runTotal_;
        progressBar->setMaximum(std::max(total, 1));
    }
    progressBar->setValue(done);
    if (severalSteps_) {
        stepCounter->setText(QStringLiteral("%1 %2 / %3, всего %4 / %5")
                                 .arg(StepTitle())
                                 .arg(stepDone_)
                                 .arg(stepTotal_)
                                 .arg(done)
                                 .arg(total));
        stepCounter->setCursorPosition(0);
        FitCounter();
    } else {
        stepCounter->setText(QStringLiteral("%1 / %2").arg(stepDone_).arg(stepTotal_));
    }
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(elapsed * (total - done) /
                                                                       std::max(done, 1));
    progressBar->setFormat(QStringLiteral("осталось %1:%2")
                               .arg(left.count() / 60)
                               .arg(left.count() % 60, 2, 10, QLatin1Char('0')));
    if (result.outcome != RecordOutcome::Transferred) {
        return;
    }
    // What each record brought is the engine's memory's to learn; the window shows it.
    switch (step_) {
        case Step::Read:
            ScrollToRecord(result.record);
            vedla::StoreRecordLine(articleGrid->Table(), result.record, result.line);
            articleGrid->RowsReplaced(result.record, result.record);
            update();  // painted before the next record: its answer waits a turn
            break;
        case Step::Write:
            ScrollToRecord(result.record);
            break;
        case Step::Verify:
            if (result.differs) {
                differences_.push_back(result.record);
            }
            break;
        case Step::ReadBefore:
        case Step::Clear:
            break;
    }
}

void MainWindow::FitCounter() {
    // The counter of a run of several steps names its step: it grows to the left, over
    // the free room beside "Стоп", to show its text whole; where even that room is
    // short, the text is set smaller.
    constexpr int kMargins = 12;
    constexpr int kSmallestPixels = 8;
    const int right = counterPlace_.x() + counterPlace_.width();
    const int room = right - (stopButton->x() + stopButton->width() + 8);
    QFont font = this->font();
    int needed = QFontMetrics(font).horizontalAdvance(stepCounter->text()) + kMargins;
    if (needed > room && font.pixelSize() > 0) {
        font.setPixelSize(
            std::max(kSmallestPixels, font.pixelSize() * (room - kMargins) / (needed - kMargins)));
        needed = room;
    }
    stepCounter->setFont(font);
    // It keeps the widest it has been, so that it does not flicker as digits come and go.
    const int width = std::clamp(std::max(needed, stepCounter->width()), counterPlace_.width(),
                                 std::max(room, counterPlace_.width()));
    stepCounter->setGeometry(right - width, stepCounter->y(), width, stepCounter->height());
}

void MainWindow::ScrollToRecord(int32_t record) {
    // The grid follows the records until the operator scrolls it elsewhere.
    if (followTop_ != -1 && articleGrid->TopRow() != followTop_) {
        return;
    }
    if (record > 5) {
        articleGrid->SetTopRow(record - 5);
    }
    followTop_ = articleGrid->TopRow();
}

bool MainWindow::AskToContinue() {
    if (recordErrorDialog->AskToContinue()) {
        return true;
    }
    // "Завершить операцию": the cells are the operator's again at once.
    articleGrid->SetEditing(true);
    return false;
}

void MainWindow::onStopClicked() {
    stopClicked_ = true;
    articleGrid->SetEditing(true);
    // Pauses and repeats of the record under way end at once; the operation ends
    // before the next record.
    engine_->RequestStop();
}

void MainWindow::CompleteStep(const vedla::OperationSummary &summary) {
    runDone_ += stepDone_;
    runElapsed_ += std::chrono::steady_clock::now() - stepStarted_;
    stepDone_ = 0;
    const bool stopped = summary.stopped || stopClicked_;
    vedla::Journal(vedla::OperationEndLine(StepName(), summary, stopped));
    switch (step_) {
        case Step::ReadBefore:
            if (stopped) {
                // Nothing is replaced that was not read first.
                mainSummary_ = summary;
                steps_.clear();
                FinishOperation();
                return;
            }
            if (onlyChanged_ && !steps_.empty() && !steps_.front().changedWhenStarted &&
                !engine_->Memory().LastCheck().Passed() && !AskAfterStaleCheck()) {
                steps_.clear();
                stopClicked_ = true;
                notStartedWhy_ = QStringLiteral("таблица в ЭККА не совпадает с известной");
                FinishOperation();
                return;
            }
            break;
        case Step::Verify:
            verifySummary_ = summary;
            verified_ = true;
            if (!differences_.empty()) {
                vedla::Journal("verify: " + std::to_string(differences_.size()) +
                               " differ: " + vedla::RangeList(differences_));
            }
            break;
        case Step::Read:
        case Step::Write:
        case Step::Clear:
            mainSummary_ = summary;
            mainRan_ = true;
            if (stopped) {
                steps_.clear();
            }
            break;
    }
    if (steps_.empty()) {
        FinishOperation();
    } else {
        RunNextStep();
    }
}

void MainWindow::FinishOperation() {
    const vedla::OperationSummary &summary = mainSummary_;
    const std::vector<int32_t> skipped = SkippedRecords();
    const bool stopped = summary.stopped || stopClicked_;
    const bool verifyFailed =
        verified_ && (verifySummary_.stopped || !verifySummary_.notTransferred.empty());
    const bool clean = !stopped && skipped.empty() && differences_.empty() && !verifyFailed;
    engine_->Memory().EndOperation();
    const QString text = CompletionText(skipped, stopped, clean);
    if (!endingOnSignal_) {
        CurrentDialogs().Message(this, text, ProgramCaption(),
                                 clean ? MsgIcon::None : MsgIcon::Warning, MsgButtons::Ok);
    }
    // A table that the register now holds throughout is not left unsaved.
    if (!stopped && skipped.empty() &&
        (operation_ == Operation::Read || operation_ == Operation::Write) &&
        ChangedRows().empty()) {
        tableChanged_ = false;
    }
    RestoreControlsAfterRun(summary.linkLost);
    if (endingOnSignal_) {
        EndProgram();
    }
}

std::vector<int32_t> MainWindow::SkippedRecords() const {
    // Every record of the operation that did not go through: those that failed or
    // were refused, and, when it ended early, those it never reached.
    std::vector<int32_t> skipped = mainSummary_.notTransferred;
    std::sort(skipped.begin(), skipped.end());
    skipped.erase(std::unique(skipped.begin(), skipped.end()), skipped.end());
    return skipped;
}

QString MainWindow::CompletionText(const std::vector<int32_t> &skipped, bool stopped, bool clean) {
    const vedla::OperationSummary &summary = mainSummary_;
    QString text = stopped ? QStringLiteral("Операция прервана")
                   : clean ? QStringLiteral("Операция завершена успешно")
                           : QStringLiteral("Операция завершена с ошибками");
    if (!mainRan_) {
        text += NotStartedText();
    }
    if (summary.linkLost) {
        text += QStringLiteral("\nСвязь с ЭККА потеряна");
    } else if (summary.useless) {
        text += UselessText(summary.uselessReply);
    }
    if (mainRan_) {
        text += QStringLiteral("\nПередано записей: %1 из %2")
                    .arg(summary.tally.Transferred())
                    .arg(summary.tally.Transferred() + static_cast<int>(skipped.size()));
    }
    if (!skipped.empty()) {
        text += QStringLiteral("\nНе передано записей: %1\nНомера: %2")
                    .arg(skipped.size())
                    .arg(NumberList(skipped));
    }
    if (verified_) {
        text += VerifyText();
    }
    return text;
}

QString MainWindow::NotStartedText() const {
    QString text = operation_ == Operation::Clear ? QStringLiteral("\nОчистка не начата: ")
                                                  : QStringLiteral("\nЗапись не начата: ");
    text += !notStartedWhy_.isEmpty() ? notStartedWhy_
            : operation_ == Operation::Clear
                ? QStringLiteral("таблица ЭККА не прочитана")
                : QStringLiteral("записи, которые она заменит, не прочитаны");
    return text;
}

QString MainWindow::VerifyText() {
    QString text =
        QStringLiteral("\nПроверено чтением записей: %1").arg(verifySummary_.tally.Transferred());
    if (!differences_.empty()) {
        std::sort(differences_.begin(), differences_.end());
        text += QStringLiteral("\nОтличаются после записи: %1\nНомера: %2")
                    .arg(differences_.size())
                    .arg(NumberList(differences_));
    }
    if (!verifySummary_.notTransferred.empty()) {
        text +=
            QStringLiteral("\nНе проверено записей: %1").arg(verifySummary_.notTransferred.size());
    }
    return text;
}

void MainWindow::RestoreControlsAfterRun(bool linkLost) {
    stepCounter->clear();
    stepCounter->setFont(QFont());
    stepCounter->setGeometry(counterPlace_.x(), stepCounter->y(), counterPlace_.width(),
                             stepCounter->height());
    progressBar->setTextVisible(false);
    progressBar->setFormat(QString());
    operation_ = Operation::None;
    stopClicked_ = false;
    articleGrid->SetEditing(true);
    stopButton->setEnabled(false);
    for (QPushButton *b :
         {writeButton, clearButton, readButton, closeButton, saveButton, openButton, aboutButton}) {
        b->setEnabled(true);
    }
    progressBar->setValue(0);
    articleGrid->SetTopRow(1);
    UpdateMarks();
    ReportKeepingFailures();
    EnableConnecting(true);
    if (linkLost) {
        // The operator reconnects once the cash register is back.
        connectedStation_ = -1;
        ShowNotConnected(stateLabel);
        for (QPushButton *b : {writeButton, clearButton, readButton}) {
            b->setEnabled(false);
        }
    }
}

// ---------------------------------------------------------------------------
// The window's side of the engine's operation

void MainWindow::WindowFront::RecordFinished(const RecordResult &result) {
    (void)OnWindow([this, result] {
        window_->ShowRecord(result);
        return true;
    });
}

bool MainWindow::WindowFront::ContinueAfterFailure(const RecordResult &) {
    return OnWindow([this] { return window_->AskToContinue(); });
}

bool MainWindow::WindowFront::OnWindow(std::function<bool()> call) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (abandoned_) {
        return false;
    }
    waiting_ = true;
    QMetaObject::invokeMethod(
        window_,
        [this, call = std::move(call)] {
            const bool answer = call();
            // Events that came meanwhile, such as a click on "Стоп", are handled
            // before the worker goes on.
            QMetaObject::invokeMethod(
                window_, [this, answer] { Answer(answer); }, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
    answered_.wait(lock, [this] { return !waiting_ || abandoned_; });
    return !abandoned_ && answer_;
}

void MainWindow::WindowFront::Answer(bool answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
    waiting_ = false;
    answered_.notify_all();
}

void MainWindow::WindowFront::Abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    answered_.notify_all();
}

// ---------------------------------------------------------------------------
// Ending on a signal

void MainWindow::EndOnSignal(int signalNumber) {
    vedla::Journal(vedla::SignalLine(signalNumber));
    endingOnSignal_ = true;
    if (operation_ != Operation::None) {
        onStopClicked();
        // A record-error question open now is put away; the stop ends the operation.
        if (recordErrorDialog->isVisible()) {
            recordErrorDialog->reject();
        }
        return;  // FinishOperation ends the program
    }
    EndProgram();
}

void MainWindow::EndProgram() {
    closeAllowed_ = true;
    close();
    closeAllowed_ = false;
    QCoreApplication::quit();
}

}  // namespace vedla
