// The main window's connection and table-operation handlers: connecting to the
// cash register, the three whole-table operations (read, write, clear), stopping,
// and the record-error dialog. The engine runs the line work on the line worker;
// its results come back to the window's thread.
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <string>
#include <utility>

#include "app/ArticleGrid.h"
#include "app/ConfirmDialog.h"
#include "app/MainWindow.h"
#include "app/MainWindowFront.h"
#include "app/RecordErrorDialog.h"
#include "exchange/Exchange.h"
#include "link/Link.h"
#include "operations/Folders.h"
#include "operations/HeldRecord.h"
#include "operations/History.h"
#include "operations/Journal.h"
#include "operations/LineWorker.h"
#include "operations/PortAdvice.h"
#include "operations/PortChoice.h"
#include "operations/WritePlan.h"
#include "table/ArticleFile.h"
#include "table/Cp1251.h"
#include "table/RecordList.h"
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
// PortOpened puts this caption back on the label in which ConnectFinished shows "Ошибка
// подключения" after a failed open.
const QString kPortCaption = QStringLiteral("Последовательный \nпорт:");

// Works on a copy of the label's own palette and replaces just the text colour, so the label's
// other colours stay as they were.
void SetStateLabel(QLabel *label, const QString &text, const QColor &color) {
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->adjustSize();  // labels size themselves to their text
}

// Table cells hold Cp1251 bytes, so text taken from them must pass through here before it goes
// into a message; read directly as UTF-8, Cyrillic letters would come out garbled.
QString RowText(const std::string &cp1251) {
    return QString::fromStdString(vedla::ToUtf8(cp1251));
}

}  // namespace

// Gives the station typed or picked in the box, or 0 when the text is not a plain decimal number
// between kFirstStation and kLastStation. Blanks around the number are dropped; an empty box and a
// number too large for int both give 0.
int32_t MainWindow::ChosenStation() const {
    bool whole = false;
    const QString text = stationBox->currentText().trimmed();
    const int station = text.toInt(&whole, 10);
    // toInt alone would accept a sign, so "+5" would pass as 5. The digit test turns it away,
    // while leading zeros still pass: "007" gives 7.
    const bool digitsOnly = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c >= QLatin1Char('0') && c <= QLatin1Char('9');
    });
    return whole && digitsOnly && station >= vedla::kFirstStation && station <= vedla::kLastStation
               ? station
               : 0;
}

// Names the register in confirmations and journal lines. Both values are the remembered ones, not
// the present text of the boxes, which the operator may change after connecting.
QString MainWindow::StationOnPort() const {
    return QStringLiteral("ЭККА № %1 на %2").arg(connectedStation_).arg(connectedPort_);
}

// The first line of the reason why a row gives no record.
static QString RefusalText(int row, const vedla::BuiltRecord &built) {
    // A BadNumber row is explained by its cell and column heading; any other status is reported as
    // a record that is too long, so a new refusal status needs its own branch here.
    if (built.status == vedla::BuiltRecord::Status::BadNumber) {
        return QStringLiteral("Строка %1: \"%2\" в столбце \"%3\" не является числом.")
            .arg(row)
            .arg(RowText(built.cell))
            .arg(RowText(vedla::ArticleTable::Headers()[static_cast<std::size_t>(
                vedla::ColumnIndex(built.column))]));
    }
    return QStringLiteral("Строка %1: запись из %2 символов длиннее %3 допустимых.")
        .arg(row)
        .arg(built.length)
        .arg(vedla::kMaxWriteRecordText);
}

// "3, 5, 17–19, 121–3000", at most 20 items, then "…".
static QString NumberList(const std::vector<int32_t> &numbers) {
    // The limit of 20 counts items, not records: a range such as 121–3000 takes one place, which
    // keeps a message box readable even when thousands of records are listed.
    return QString::fromStdString(vedla::RangeList(numbers, 20));
}

// What the register did when three records in a row failed every attempt.
static QString UselessText(vedla::ReplyFault reply) {
    switch (reply) {
        case vedla::ReplyFault::Refusal:
            return QStringLiteral("\nЭККА отказывает в каждой записи");
        case vedla::ReplyFault::ErrorLine:
            return QStringLiteral("\nЭККА отвечает строками ошибок");
        case vedla::ReplyFault::Unreadable:
            return QStringLiteral("\nОтветы ЭККА не читаются");
        // Covers the remaining reply faults: the register does answer, but the fault has no
        // sentence of its own.
        default:
            return QStringLiteral("\nЭККА отвечает, но записи не проходят");
    }
}

// Returns true when the write may go on: either the plan refused no row, or the operator agreed to
// write the others. The message gives the number of refused rows, their list and the reason for
// the first one alone. "No" is the default button, so a hasty Enter does not start a partial
// write.
bool MainWindow::CheckRowsBeforeWrite(const vedla::WritePlan &plan) {
    std::vector<int32_t> failing;
    for (const vedla::RefusedRow &row : plan.refused) {
        failing.push_back(row.record);
    }
    // The emptiness test guards front(), which is undefined on an empty vector. Both lists are
    // filled in the same order, so their first elements describe the same row.
    const QString firstReason =
        failing.empty() ? QString() : RefusalText(failing.front(), plan.refused.front().built);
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

// True means the caller may replace the table. With unsaved changes, "Yes" passes on the result of
// the save, so a save that returns false also holds the caller back; "No" gives the changes up.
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
        // Cancel and any answer other than Yes or No keep the table and stop the caller.
        default:
            return false;
    }
}

// Gathers up to three problems (journal, history, settings) into one warning. It is called after
// connecting and at the end of an operation, and is silent when nothing failed or while the
// program ends on a signal.
void MainWindow::ReportKeepingFailures() {
    const std::string journal = vedla::JournalFailure();
    const std::string history = engine_->Memory().KeepingProblem();
    if (endingOnSignal_ || keepingReported_ ||
        (journal.empty() && history.empty() && settingsFailure_.empty())) {
        return;
    }
    // Set before the box is shown, so a further call returns early. A problem that first appears
    // after this warning is therefore not shown in a box of its own.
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
    CurrentDialogs().Message(this, lines.join(QLatin1Char('\n')), kCaption, MsgIcon::Warning,
                             MsgButtons::Ok);
}

bool MainWindow::LineBusy() const {
    return worker_->Busy();
}

// Reads the boxes on the window's thread, then hands plain values to the worker, which must not
// touch widgets. The rest happens in PortOpened and ConnectFinished, both queued back to the
// window. The controls disabled here stay so until ConnectFinished decides which may be used.
void MainWindow::onConnectClicked() {
    if (worker_->Busy()) {
        return;  // a presence check is under way
    }
    // COM1..COM9 as mapped; any other entry or typed text that is a path from the
    // root is opened as it stands; anything else names no port (0).
    const QString portText = portBox->currentText().trimmed();
    const vedla::PortChoice choice = vedla::ParseRootedPortName(portText.toStdString());
    // Text that is not a number gives speed 0.
    const int32_t speed = speedBox->currentText().toInt();
    const int32_t station = ChosenStation();
    connectedPort_ = portText;
    // While this is set, UpdateMarks leaves the grid's marks alone; ConnectFinished clears it
    // before asking for new marks.
    connecting_ = true;
    // Until the answer is known nothing else goes to the line.
    EnableConnecting(false);
    for (QPushButton *b : {writeButton, readButton, clearButton}) {
        b->setEnabled(false);
    }
    worker_->Post([this, choice, speed, station] {
        // Passed to Connect to report the open port before the register itself has been found. A
        // negative value is a failed open, which is left to ConnectFinished. A call made before
        // Connect returns is queued ahead of ConnectFinished, so the interim state cannot
        // overwrite the final one.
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

// Turns a failed open into advice the operator can act on, while the path, the failing call and
// the system's reason go to stderr. Causes without advice of their own are shown as the system's
// error text.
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
            // Both places marked %2 receive the group name, because arg replaces each occurrence
            // of a marker.
            text = QStringLiteral(
                       "Нет доступа к %1. Добавьте пользователя в группу %2 (sudo usermod "
                       "-aG %2 $USER) и войдите в систему заново.")
                       .arg(path, group);
            break;
        }
        case vedla::PortAdvice::NameHolder:
            // This advice relies on failure.holder being set, since it is dereferenced here
            // without a test; a busy port whose holder is not known has to come as InUse.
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
    // An error number of 0 means that no system call failed: the port was there but did not take
    // the speed, so strerror would have nothing useful to say.
    std::fprintf(stderr, "vedlaprg: cannot open %s (%s): %s\n", error.path, error.call,
                 error.error != 0 ? std::strerror(error.error) : "speed not accepted");
    CurrentDialogs().Message(this, text, QStringLiteral("Ошибка подключения"), MsgIcon::Warning,
                             MsgButtons::Ok);
}

void MainWindow::PortOpened() {
    // A failed open earlier replaced the port caption; this one worked.
    portLabel->setText(kPortCaption);
    portLabel->adjustSize();
    // An interim state: the port is open, but the register has yet to answer. ConnectFinished
    // replaces it with the green or the red one.
    SetStateLabel(stateLabel, QStringLiteral("Порт подключен"), QColor(128, 0, 128));
}

// Ends what onConnectClicked began, in one of three ways: the port did not open, the port opened
// but no register was found, or the register is connected. Just the last enables reading, writing
// and clearing; in the other two those buttons stay disabled.
void MainWindow::ConnectFinished(const vedla::ConnectResult &result, int32_t station) {
    connecting_ = false;
    // Written before the boxes are enabled again, so the speed read from the box is still the one
    // that was tried.
    vedla::Journal(vedla::ConnectLine(connectedPort_.toStdString(), speedBox->currentText().toInt(),
                                      station, result));
    ReportKeepingFailures();
    EnableConnecting(true);  // another port or station may be chosen at any time
    // The state label is not touched on this path; the port caption and the error box carry the
    // news.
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
        SetStateLabel(stateLabel, QStringLiteral("Не подключена"), QColor(255, 0, 0));
        // A connection that ended, or a device that failed, is not a silent register:
        // the reason follows, in the system's and the server's words.
        QString text = QStringLiteral("Касса не обнаружена");
        // A silent register adds nothing to the message. A lost connection adds a second line with
        // the port and the reason.
        if (const std::string lost = vedla::ConnectionLostText(result); !lost.empty()) {
            text += QStringLiteral("\n%1: %2").arg(connectedPort_, QString::fromUtf8(lost));
        }
        CurrentDialogs().Message(this, text, QStringLiteral("Предупреждение"), MsgIcon::Error,
                                 MsgButtons::Ok);
        connectedStation_ = -1;
        return;
    }
    SetStateLabel(stateLabel, QStringLiteral("Ведла подключена"), QColor(0, 128, 0));
    // Must be set before the marks and the offer below, because RegisterKnown requires a station
    // above 0.
    connectedStation_ = station;
    writeButton->setEnabled(true);
    readButton->setEnabled(true);
    clearButton->setEnabled(true);
    SaveSettings();
    ReportKeepingFailures();  // a settings file that could not be written, too
    UpdateMarks();            // what is known of this register
    OfferRememberedTable();
}

// One line for the write confirmation that tells how old the remembered table is, such as
// "Известная таблица ЭККА: записана 05.03 14:20" in local time. It is empty when there is no base
// entry or nothing is known of the connected register.
QString MainWindow::KnownTableLine() const {
    const std::optional<vedla::LedgerLine> &base = engine_->Memory().Base();
    if (!base || !RegisterKnown()) {
        return {};
    }
    const char *verb = base->kind == vedla::HistoryKind::Write   ? "записана"
                       : base->kind == vedla::HistoryKind::Clear ? "очищена"
                                                                 : "прочитана";
    const QDateTime made = QDateTime::fromSecsSinceEpoch(base->time);
    return QStringLiteral("Известная таблица ЭККА: %1 %2")
        .arg(QString::fromUtf8(verb), made.toString(QStringLiteral("dd.MM HH:mm")));
}

// Offers to fill the grid from the history after connecting, but only if each of its rows is
// blank, so that nothing the operator typed or opened is replaced. Without a base entry or a known
// table it does nothing.
void MainWindow::OfferRememberedTable() {
    const std::optional<vedla::LedgerLine> &base = engine_->Memory().Base();
    if (!base || !RegisterKnown()) {
        return;
    }
    const vedla::ArticleTable &grid = articleGrid->Table();
    // Rows are numbered from 1, so the last one is kRecordCount itself.
    for (int row = 1; row <= vedla::kRecordCount; ++row) {
        if (!vedla::BlankRow(grid, row)) {
            return;  // the operator's table stays
        }
    }
    const QString when =
        QDateTime::fromSecsSinceEpoch(base->time).toString(QStringLiteral("dd.MM HH:mm"));
    if (CurrentDialogs().Message(
            this, QStringLiteral("Загрузить из истории таблицу ЭККА от %1?").arg(when), kCaption,
            MsgIcon::None, MsgButtons::YesNo) != MsgAnswer::Yes) {
        return;
    }
    const std::string path = engine_->Memory().Entries().Folder() + "/" + base->entry;
    // The file is read into a table of its own. If the import ends early, the grid, the file label
    // and the change flag stay as they were, and the journal holds the reason.
    vedla::ArticleTable loaded;
    loaded.WriteHeadersAndRowNumbers();
    const vedla::FileResult result = vedla::ImportArticleFile(path, loaded);
    vedla::Journal("open " + path + ": " +
                   (result.end == vedla::FileEnd::Complete ? std::string("loaded")
                                                           : vedla::FileProblemText(path, result)));
    if (result.end != vedla::FileEnd::Complete) {
        return;
    }
    articleGrid->ReplaceTable(std::move(loaded));
    fileLabel->setText(QString::fromStdString(path));
    fileLabel->adjustSize();
    // The grid now equals the file just loaded, so there is nothing to save; the marks are then
    // worked out against the new rows.
    tableChanged_ = false;
    UpdateMarks();
}

// Switches everything that chooses or starts a connection together, so that port, speed and
// station cannot change while the line is in use.
void MainWindow::EnableConnecting(bool on) {
    // The element type is spelled out because the list mixes buttons and boxes, from which a
    // common type cannot be deduced.
    for (QWidget *w :
         std::initializer_list<QWidget *>{connectButton, portBox, speedBox, stationBox}) {
        w->setEnabled(on);
    }
}

// A read overwrites the grid row by row, so unsaved changes are asked about first. Writing and
// clearing leave the grid's contents alone and skip this question.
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

// ---------------------------------------------------------------------------
// What the register is known to hold

bool MainWindow::RegisterKnown() const {
    // Three things must hold together: a station is connected, the memory is in use, and it knows
    // at least one record. Marks, the changed-rows write and the blanking warning all rest on this
    // test.
    return connectedStation_ > 0 && engine_->Memory().InUse() &&
           engine_->Memory().Known().Count() > 0;
}

// Lists the rows in which the grid differs from what the register is known to hold. An empty list
// can also mean that nothing is known, so a caller to whom this matters must ask RegisterKnown as
// well, as StartOperation does.
std::vector<int32_t> MainWindow::ChangedRows() {
    if (!RegisterKnown()) {
        return {};
    }
    return engine_->Memory().Known().Differing(articleGrid->Table(), vedla::AllRecords());
}

// Recomputes the marks of the whole grid. It has no effect while an operation or a connection
// attempt is under way, so callers must first clear operation_ or connecting_.
void MainWindow::UpdateMarks() {
    if (operation_ != Operation::None || connecting_) {
        return;  // done once the line work has ended
    }
    std::vector<bool> marks;
    if (RegisterKnown()) {
        // Indexed by record number, hence one element more than there are records; element 0 stays
        // unused. When nothing is known the vector stays empty and no row is marked.
        marks.assign(vedla::kRecordCount + 1, false);
        for (int32_t row : ChangedRows()) {
            marks[static_cast<std::size_t>(row)] = true;
        }
    }
    articleGrid->SetRowMarks(std::move(marks));
}

// Builds the warning about records that a write of the given rows would erase. Only blank grid
// rows count: over a record known to hold an article they lose it, and over an unread record they
// may. Blank rows over records known to be blank add nothing, so the result can be empty.
QString MainWindow::BlankingWarning(const std::vector<int32_t> &records) {
    const vedla::ArticleTable &table = articleGrid->Table();
    bool gridEmpty = true;
    for (int row = 1; row <= vedla::kRecordCount && gridEmpty; ++row) {
        gridEmpty = vedla::BlankRow(table, row);
    }
    // With nothing known and nothing on the screen, a list of numbers would tell the operator no
    // more than this one sentence.
    if (!RegisterKnown() && gridEmpty) {
        return QStringLiteral("Таблица на экране пуста: все записи ЭККА будут стёрты");
    }
    // Nothing known of the register: every blank row may erase an article.
    static const vedla::KnownTable nothing;
    const vedla::KnownTable &known = RegisterKnown() ? engine_->Memory().Known() : nothing;
    // Blank rows over records known to hold articles, and over records not read.
    std::vector<int32_t> lost;
    std::vector<int32_t> unread;
    for (int32_t record : records) {
        if (!vedla::BlankRow(table, record)) {
            continue;
        }
        // Asked before HoldsArticle, because the known table's contents mean something just for
        // records that were read or written.
        if (!known.Knows(record)) {
            unread.push_back(record);
        } else if (vedla::HoldsArticle(known.Table(), record)) {
            lost.push_back(record);
        }
    }
    // With 3 and 5 lost and 17–19 unread, the result is "Записи 3, 5 с товарами будут стёрты;
    // записи 17–19, не прочитанные из ЭККА, будут стёрты".
    QStringList parts;
    if (!lost.empty()) {
        parts << QStringLiteral("записи %1 с товарами будут стёрты").arg(NumberList(lost));
    }
    if (!unread.empty()) {
        parts << QStringLiteral("записи %1, не прочитанные из ЭККА, будут стёрты")
                     .arg(NumberList(unread));
    }
    if (parts.isEmpty()) {
        return {};
    }
    QString text = parts.join(QStringLiteral("; "));
    if (gridEmpty) {
        return QStringLiteral("Таблица на экране пуста: ") + text;
    }
    // The parts begin in lower case so that they can follow the colon above; standing alone, the
    // text needs a capital.
    text[0] = text[0].toUpper();
    return text;
}

// ---------------------------------------------------------------------------
// The operations

void MainWindow::StartOperation(Operation operation) {
    // A read and a write move the grid along with the records, so they start from its top; a clear
    // does not scroll it.
    if (operation != Operation::Clear) {
        articleGrid->SetTopRow(1);
    }
    if (connectedStation_ <= 0) {
        // Not reachable through the buttons, which connecting enables; the table on
        // the screen is kept rather than the program ended.
        CurrentDialogs().Message(this, QStringLiteral("ЭККА не подключен"), kCaption, MsgIcon::None,
                                 MsgButtons::Ok);
        return;
    }
    // Each early return below comes before a step is queued, before the controls change and before
    // the history entry begins, so an operation called off in a dialog needs no clean-up.
    steps_.clear();
    onlyChanged_ = false;
    if (operation == Operation::Write) {
        // A cell still being edited is taken into the table first; otherwise the comparison and
        // the plan would use its old text.
        articleGrid->CommitOpenEditor();
        const bool known = RegisterKnown();
        const std::vector<int32_t> changed = ChangedRows();
        // Both scopes are prepared before the dialog opens, each with its record count and its own
        // blanking warning, so that the operator can compare them.
        ConfirmDialog::WriteScope changedScope{static_cast<int>(changed.size()),
                                               BlankingWarning(changed)};
        ConfirmDialog::WriteScope wholeScope{vedla::kRecordCount,
                                             BlankingWarning(vedla::AllRecords())};
        confirmDialog->PrepareWrite(StationOnPort(), known, changedScope, wholeScope,
                                    KnownTableLine());
        if (!confirmDialog->Ask()) {
            return;
        }
        onlyChanged_ = confirmDialog->OnlyChanged();
        const std::vector<int32_t> records = onlyChanged_ ? changed : vedla::AllRecords();
        // Reached with nothing to write just when the operator chose the changed rows and there
        // are none, since the other choice takes all records.
        if (records.empty()) {
            CurrentDialogs().Message(this,
                                     QStringLiteral("Изменённых записей нет: записывать нечего"),
                                     kCaption, MsgIcon::None, MsgButtons::Ok);
            return;
        }
        vedla::WritePlan plan = vedla::PlanWrite(articleGrid->Table(), records);
        if (!CheckRowsBeforeWrite(plan)) {
            return;
        }
        // What the write replaces is read into the history first: for the changed
        // rows always, together with a sample of the rest that checks the remembered
        // table; for the whole table when the operator asked for it.
        if (onlyChanged_ || confirmDialog->Backup()) {
            std::vector<int32_t> before = vedla::AllRecords();
            if (onlyChanged_) {
                // Joins the sample with the rows to be written, then sorts and removes repeats so
                // that no record is read twice: a sample of 10 and 200 with changed rows 5 and 200
                // gives 5, 10, 200.
                before = engine_->Memory().CheckRecords(records);
                before.insert(before.end(), records.begin(), records.end());
                std::sort(before.begin(), before.end());
                before.erase(std::unique(before.begin(), before.end()), before.end());
            }
            steps_.push_back(PlannedStep{Step::ReadBefore, vedla::RecordJobs(before)});
        }
        // The queue order is the order of work: read what will be replaced, write, verify.
        // CompleteStep relies on it when it looks at the front step after the read.
        steps_.push_back(PlannedStep{Step::Write, std::move(plan.jobs)});
        if (confirmDialog->Verify()) {
            // Queued without jobs, because which records went through is known only after the
            // write. RunNextStep fills them in from written_.
            steps_.push_back(PlannedStep{Step::Verify, {}});  // the records that went through
        }
    } else if (operation == Operation::Clear) {
        confirmDialog->PrepareClear(StationOnPort());
        if (!confirmDialog->Ask()) {
            return;
        }
        if (confirmDialog->Backup()) {
            steps_.push_back(PlannedStep{Step::ReadBefore, vedla::RecordJobs(vedla::AllRecords())});
        }
        steps_.push_back(PlannedStep{Step::Clear, vedla::RecordJobs(vedla::AllRecords())});
    } else {
        steps_.push_back(PlannedStep{Step::Read, vedla::RecordJobs(vedla::AllRecords())});
    }

    // From here on the operation is going ahead. Everything but "Стоп" is disabled until
    // FinishOperation turns the controls back.
    stopButton->setEnabled(true);
    for (QPushButton *b :
         {closeButton, saveButton, openButton, writeButton, clearButton, readButton, aboutButton}) {
        b->setEnabled(false);
    }
    EnableConnecting(false);
    // Set before the first step runs: StepName reads it, UpdateMarks holds back because of it, and
    // EndOnSignal uses it to tell whether line work must be stopped first.
    operation_ = operation;
    stopClicked_ = false;
    lastRecord_ = 0;
    // What the previous operation left must go, since FinishOperation builds its text from these
    // fields even when the main step did not run.
    mainSummary_ = {};
    mainRan_ = false;
    verified_ = false;
    differences_.clear();
    written_.clear();
    notStartedWhy_.clear();
    // The grid stays readable and scrollable, but not editable, while the line works.
    articleGrid->SetEditing(false);
    // -1 means that the grid has not yet been scrolled for this operation, so the first record may
    // move it wherever the operator left it.
    followTop_ = -1;
    // The memory enters the operation in the history: the grid's table is what a
    // write writes, and what a read fills.
    engine_->Memory().BeginOperation(
        operation == Operation::Read    ? vedla::HistoryKind::Read
        : operation == Operation::Write ? vedla::HistoryKind::Write
                                        : vedla::HistoryKind::Clear,
        operation == Operation::Clear ? vedla::ArticleTable{} : articleGrid->Table());
    // Needs at least one queued step; each of the three branches above has added one.
    RunNextStep();
}

// The step's name for the journal's start and end lines. A preliminary read is named after the
// operation it precedes, so operation_ must still be set when this is called.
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

// Takes the front step off the queue, completes its job list, and posts it to the worker. It
// returns at once; CompleteStep, queued when the worker is done, either calls it again or ends the
// operation. The queue must not be empty, as front() would then be undefined.
void MainWindow::RunNextStep() {
    PlannedStep next = std::move(steps_.front());
    steps_.pop_front();
    step_ = next.step;
    if (step_ == Step::Verify) {
        // Only what the write put into the register is read back, each record with
        // the text written, which the memory compares with what comes back.
        const std::vector<int32_t> &missed = mainSummary_.notTransferred;
        // With records 5, 10 and 12 sent and 10 in the write's notTransferred list, records 5 and
        // 12 are read back. This needs mainSummary_ to be the write's, which CompleteStep stored
        // before starting this step.
        for (const auto &[record, text] : written_) {
            if (std::find(missed.begin(), missed.end(), record) == missed.end()) {
                next.jobs.push_back(RecordJob{record, text, {}});
            }
        }
    }
    if (step_ == Step::Write && next.changedWhenStarted) {
        // After a read of the whole register: the rows that differ from it.
        next.jobs = vedla::PlanWrite(articleGrid->Table(), ChangedRows()).jobs;
        // The register already holds the grid's table. No worker job will report the end, so
        // CompleteStep is called directly with an empty summary, and the completion text still
        // counts the write as done.
        if (next.jobs.empty()) {
            mainRan_ = true;
            CompleteStep(vedla::OperationSummary{});
            return;
        }
    }
    if (step_ == Step::Write) {
        // Remembered before the run, for every job of the step; those that fail are taken out
        // later, when the verify step chooses its records.
        for (const RecordJob &job : next.jobs) {
            written_[job.record] = job.text;
        }
    }
    // Comes before Post, so that an earlier stop request does not end this step, while a click on
    // "Стоп" from now on still reaches it.
    engine_->ClearStop();
    // Counted here because the jobs are moved into the worker's task below.
    stepTotal_ = static_cast<int>(next.jobs.size());
    stepDone_ = 0;
    stepStarted_ = std::chrono::steady_clock::now();
    // A verify step may have no jobs at all. A QProgressBar with both limits at 0 shows a moving
    // busy bar, so the maximum is kept at 1 or more.
    progressBar->setMaximum(std::max(stepTotal_, 1));
    progressBar->setValue(0);
    progressBar->setFormat(QString());
    progressBar->setTextVisible(true);
    QString start = QStringLiteral("start %1, %2, %3 records")
                        .arg(QString::fromLatin1(StepName()), StationOnPort())
                        .arg(stepTotal_);
    if (step_ == Step::Write && !fileLabel->text().isEmpty()) {
        start += QStringLiteral(", the table of %1").arg(fileLabel->text());
    }
    vedla::Journal(start.toStdString());
    const vedla::RunPurpose purpose = step_ == Step::Write        ? vedla::RunPurpose::Write
                                      : step_ == Step::Clear      ? vedla::RunPurpose::Clear
                                      : step_ == Step::ReadBefore ? vedla::RunPurpose::ReadBefore
                                      : step_ == Step::Verify     ? vedla::RunPurpose::ReadBack
                                                                  : vedla::RunPurpose::Read;
    // The task carries its own station, purpose and jobs and so does not read the window's fields
    // from the other thread. Its summary goes back as a copy in a queued call, which puts
    // CompleteStep on the window's thread.
    worker_->Post([this, purpose, station = connectedStation_, jobs = std::move(next.jobs)] {
        const vedla::OperationSummary summary = engine_->Run(purpose, station, jobs, *front_);
        QMetaObject::invokeMethod(
            this, [this, summary] { CompleteStep(summary); }, Qt::QueuedConnection);
    });
}

// Asks for the end and returns; the worker may still be busy with a record. The completion box
// appears later, through CompleteStep.
void MainWindow::onStopClicked() {
    // Kept beside the engine's own stop, because a click may come after the last record, when the
    // summary no longer says stopped. CompleteStep and FinishOperation accept either sign.
    stopClicked_ = true;
    articleGrid->SetEditing(true);
    // Pauses and repeats of the record under way end at once; the operation ends
    // before the next record.
    engine_->RequestStop();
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

vedla::EngineSettings &MainWindow::LineSettings() {
    return engine_->Settings();
}

// Runs on the window's thread while the worker waits in OnWindow, so records are shown one at a
// time and in order. A failed record moves the counter and the time left too, but goes no further.
void MainWindow::ShowRecord(const RecordResult &result) {
    lastRecord_ = result.record;
    ++stepDone_;
    progressBar->setValue(stepDone_);
    stepCounter->setText(QStringLiteral("%1 / %2").arg(stepDone_).arg(stepTotal_));
    const auto elapsed = std::chrono::steady_clock::now() - stepStarted_;
    // Projects the average pace so far over what remains: 30 s for 20 of 100 records gives 30 * 80
    // / 20 = 120 s, shown as 2:00. Multiplying before dividing avoids losing the fraction of a
    // single record's time.
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(
        elapsed * (stepTotal_ - stepDone_) / std::max(stepDone_, 1));
    // The seconds are padded to two digits, so 65 s reads 1:05 and not 1:5.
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
            // Just the Read step puts lines into the grid. A ReadBefore must not, because the grid
            // then holds the table that is about to be written.
            vedla::StoreRecordLine(articleGrid->Table(), result.record, result.line);
            articleGrid->RowsReplaced(result.record, result.record);
            update();  // painted before the next record: its answer waits a turn
            break;
        case Step::Write:
            ScrollToRecord(result.record);
            break;
        case Step::Verify:
            if (result.differs) {
                // Collected here for CompleteStep's journal line and for the completion text.
                differences_.push_back(result.record);
            }
            break;
        case Step::ReadBefore:
        case Step::Clear:
            break;
    }
}

// Called through the front while the worker waits for the answer; false is what the worker gets as
// the answer to its record error.
bool MainWindow::AskToContinue() {
    if (recordErrorDialog->AskToContinue()) {
        return true;
    }
    // "Завершить операцию": the cells are the operator's again at once.
    articleGrid->SetEditing(true);
    return false;
}

// Decides what follows a finished step: the next one in the queue, or the end of the operation.
// Each path ends in exactly one of FinishOperation and RunNextStep, which keeps BeginOperation and
// EndOperation paired.
void MainWindow::CompleteStep(const vedla::OperationSummary &summary) {
    const bool stopped = summary.stopped || stopClicked_;
    vedla::Journal(vedla::OperationEndLine(StepName(), summary, stopped));
    switch (step_) {
        case Step::ReadBefore:
            if (stopped) {
                // Nothing is replaced that was not read first.
                mainSummary_ = summary;
                // mainRan_ stays false on this path, which makes FinishOperation report that the
                // write or clear was not started.
                steps_.clear();
                FinishOperation();
                return;
            }
            // Concerns only a write of changed rows whose sample did not match the remembered
            // table. The changedWhenStarted test keeps the question from coming back after the
            // whole register has been read at the operator's choice. The question stands last, so
            // it is asked just when the other conditions hold.
            if (onlyChanged_ && !steps_.empty() && !steps_.front().changedWhenStarted &&
                !engine_->Memory().LastCheck().Passed() && !AskAfterStaleCheck()) {
                steps_.clear();
                // Makes FinishOperation call the operation interrupted, although "Стоп" itself was
                // not clicked.
                stopClicked_ = true;
                notStartedWhy_ = QStringLiteral("таблица в ЭККА не совпадает с известной");
                FinishOperation();
                return;
            }
            break;
        case Step::Verify:
            // Kept apart from mainSummary_, so that the completion text still gives the write's
            // own counts beside those of the check.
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
                // Drops a queued verify step, so after a stop nothing is read back.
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

// Explains why the changed rows alone may not be written, and rebuilds steps_ by the operator's
// answer. True means that the new queue is ready to run; false means that the write is given up,
// and CompleteStep then ends the operation.
bool MainWindow::AskAfterStaleCheck() {
    const vedla::MemoryCheck &check = engine_->Memory().LastCheck();
    const std::optional<vedla::LedgerLine> &base = engine_->Memory().Base();
    QString text = QStringLiteral("Таблица в ЭККА не совпадает с известной");
    if (base) {
        text += QStringLiteral(" (%1)").arg(QString::fromStdString(base->entry));
    }
    text += QLatin1Char(':');
    if (!check.differing.empty()) {
        text += QStringLiteral("\nОтличаются записи: %1").arg(NumberList(check.differing));
    }
    if (!check.unread.empty()) {
        text += QStringLiteral("\nНе прочитаны записи: %1").arg(NumberList(check.unread));
    }
    text += QStringLiteral(
        "\nЗаписать только изменённые записи нельзя: остальные записи ЭККА могут отличаться "
        "от таблицы на экране.");
    // The order of the buttons fixes the numbers tested below: 0 writes the whole table, 1 reads
    // the register first, and anything else gives up.
    const int choice = CurrentDialogs().Choose(
        this, text, kCaption, MsgIcon::Warning,
        {QStringLiteral("Записать всю таблицу"), QStringLiteral("Сначала прочитать таблицу ЭККА"),
         QStringLiteral("Стоп")},
        2);
    // Must be found out before the queue is cleared, or the operator's wish to verify would be
    // lost.
    const bool verify = std::any_of(steps_.begin(), steps_.end(), [](const PlannedStep &step) {
        return step.step == Step::Verify;
    });
    steps_.clear();
    switch (choice) {
        case 0: {
            vedla::WritePlan plan = vedla::PlanWrite(articleGrid->Table(), vedla::AllRecords());
            // Asked again because the plan now covers all rows, including ones that the plan of
            // changed rows did not look at.
            if (!CheckRowsBeforeWrite(plan)) {
                return false;
            }
            steps_.push_back(PlannedStep{Step::Write, std::move(plan.jobs)});
            break;
        }
        case 1:
            // The whole register into the memory (not the grid), then the rows that
            // differ from it.
            steps_.push_back(PlannedStep{Step::ReadBefore, vedla::RecordJobs(vedla::AllRecords())});
            // Its jobs stay empty for now: the rows to write depend on the read queued before it,
            // so RunNextStep plans them when the step starts.
            steps_.push_back(PlannedStep{Step::Write, {}, true});
            break;
        default:
            return false;
    }
    if (verify) {
        steps_.push_back(PlannedStep{Step::Verify, {}});
    }
    return true;
}

// The common end of an operation, whether it succeeded, failed, was stopped or did not get to its
// main step. It closes the history entry, reports the outcome, and then gives the controls back.
void MainWindow::FinishOperation() {
    const vedla::OperationSummary &summary = mainSummary_;
    // Every record of the operation that did not go through: those that failed or
    // were refused, and, when it ended early, those it never reached.
    std::vector<int32_t> skipped = summary.notTransferred;
    // unique removes only neighbouring repeats, so the sort comes first: 7, 3, 7 becomes 3, 7. The
    // ranges in the message and the totals depend on this list.
    std::sort(skipped.begin(), skipped.end());
    skipped.erase(std::unique(skipped.begin(), skipped.end()), skipped.end());
    const bool stopped = summary.stopped || stopClicked_;
    const bool verifyFailed =
        verified_ && (verifySummary_.stopped || !verifySummary_.notTransferred.empty());
    // A clean end needs all four: no stop, no record left out, no difference found on reading
    // back, and a verify step, if there was one, that read everything.
    const bool clean = !stopped && skipped.empty() && differences_.empty() && !verifyFailed;

    QString text = stopped ? QStringLiteral("Операция прервана")
                   : clean ? QStringLiteral("Операция завершена успешно")
                           : QStringLiteral("Операция завершена с ошибками");
    engine_->Memory().EndOperation();
    if (!mainRan_) {
        text += operation_ == Operation::Clear ? QStringLiteral("\nОчистка не начата: ")
                                               : QStringLiteral("\nЗапись не начата: ");
        text += !notStartedWhy_.isEmpty() ? notStartedWhy_
                : operation_ == Operation::Clear
                    ? QStringLiteral("таблица ЭККА не прочитана")
                    : QStringLiteral("записи, которые она заменит, не прочитаны");
    }
    // A lost link takes the place of the reason about useless replies, so the text names one cause
    // at most.
    if (summary.linkLost) {
        text += QStringLiteral("\nСвязь с ЭККА потеряна");
    } else if (summary.useless) {
        text += UselessText(summary.uselessReply);
    }
    if (mainRan_) {
        // The total is the sum of both lists: 2990 transferred and 10 left out read "2990 из
        // 3000".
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
        text += QStringLiteral("\nПроверено чтением записей: %1")
                    .arg(verifySummary_.tally.Transferred());
        if (!differences_.empty()) {
            // Sorted so that neighbouring records can be joined into ranges in the message.
            std::sort(differences_.begin(), differences_.end());
            text += QStringLiteral("\nОтличаются после записи: %1\nНомера: %2")
                        .arg(differences_.size())
                        .arg(NumberList(differences_));
        }
        if (!verifySummary_.notTransferred.empty()) {
            text += QStringLiteral("\nНе проверено записей: %1")
                        .arg(verifySummary_.notTransferred.size());
        }
    }
    // On a signal the program must end without waiting for someone to press "OK".
    if (!endingOnSignal_) {
        CurrentDialogs().Message(this, text, kCaption, clean ? MsgIcon::None : MsgIcon::Warning,
                                 MsgButtons::Ok);
    }
    // A table that the register now holds throughout is not left unsaved.
    if (!stopped && skipped.empty() &&
        (operation_ == Operation::Read || operation_ == Operation::Write) &&
        ChangedRows().empty()) {
        tableChanged_ = false;
    }
    const bool linkLost = summary.linkLost;
    stepCounter->clear();
    progressBar->setTextVisible(false);
    progressBar->setFormat(QString());
    // Cleared after the text above, which still needs the kind of operation, and before
    // UpdateMarks, which does nothing while an operation is set.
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
        SetStateLabel(stateLabel, QStringLiteral("Не подключена"), QColor(255, 0, 0));
        // Takes back three of the buttons enabled just above. Opening, saving and closing need no
        // register and stay available.
        for (QPushButton *b : {writeButton, clearButton, readButton}) {
            b->setEnabled(false);
        }
    }
    // Comes last, when the operation is over and its history entry closed; EndOnSignal left the
    // ending to this point.
    if (endingOnSignal_) {
        EndProgram();
    }
}

// Keeps the current record in view with five rows above it: record 20 puts row 15 at the top.
// Records 1 to 5 do not move the grid.
void MainWindow::ScrollToRecord(int32_t record) {
    // The grid follows the records until the operator scrolls it elsewhere.
    if (followTop_ != -1 && articleGrid->TopRow() != followTop_) {
        return;
    }
    if (record > 5) {
        articleGrid->SetTopRow(record - 5);
    }
    // Read back from the grid instead of taken from the request, so that a top row the grid
    // settled on by itself is not mistaken for the operator's scrolling.
    followTop_ = articleGrid->TopRow();
}

// ---------------------------------------------------------------------------
// The window's side of the engine's operation

void MainWindow::Front::RecordFinished(const RecordResult &result) {
    (void)OnWindow([this, result] {
        window_->ShowRecord(result);
        // The value exists only to fit OnWindow, and the caller drops it.
        return true;
    });
}

bool MainWindow::Front::ContinueAfterFailure(const RecordResult &) {
    return OnWindow([this] { return window_->AskToContinue(); });
}

// Runs the call on the window's thread and blocks the worker until its answer is in. It must not
// be called from the window's own thread, which would then wait for a call that it has to run
// itself. After Abandon it returns false without waiting.
bool MainWindow::Front::OnWindow(std::function<bool()> call) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (abandoned_) {
        return false;
    }
    // Set under the lock before the call is queued, so an answer cannot arrive ahead of it and be
    // overwritten.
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
    // Waiting releases the mutex, which Answer and Abandon need. The condition is tested on each
    // wake-up, so a spurious one does not let the worker go on.
    answered_.wait(lock, [this] { return !waiting_ || abandoned_; });
    // After Abandon, answer_ may be left from an earlier call, so the result is false whatever it
    // holds.
    return !abandoned_ && answer_;
}

// Runs on the window's thread, in a queued call of its own after the work is done, and releases
// the worker waiting in OnWindow.
void MainWindow::Front::Answer(bool answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
    waiting_ = false;
    answered_.notify_all();
}

// Frees a worker whose answer will not come, for instance when the window stops handling events.
// While the flag is set, further calls to OnWindow return false at once.
void MainWindow::Front::Abandon() {
    std::lock_guard<std::mutex> lock(mutex_);
    abandoned_ = true;
    answered_.notify_all();
}

// ---------------------------------------------------------------------------
// Ending on a signal

void MainWindow::EndOnSignal(int signalNumber) {
    vedla::Journal(vedla::SignalLine(signalNumber));
    // Set before the stop is requested, since FinishOperation reads it to skip its message box and
    // to end the program.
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

// Reached directly when no operation runs, otherwise from the end of FinishOperation.
void MainWindow::EndProgram() {
    // Raised just for the close() call and lowered right after it.
    closeAllowed_ = true;
    close();
    closeAllowed_ = false;
    QCoreApplication::quit();
}
