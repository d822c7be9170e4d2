// Planning the main window's operations: the confirmation before a write or a clear,
// the rows a write sends and the steps an operation runs (a read of what a write
// replaces first, a read back after it), and what a write of the changed rows does
// when the register turns out to hold another table than remembered.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "app/ArticleGrid.h"
#include "app/ConfirmDialog.h"
#include "app/MainWindow.h"
#include "app/MainWindowText.h"
#include "app/WriteChangeText.h"
#include "operations/HeldRecord.h"
#include "operations/History.h"
#include "operations/WritePlan.h"
#include "table/Cp1251.h"
#include "table/RecordText.h"

namespace vedla {
namespace {

QString RowText(const std::string &cp1251) {
    return QString::fromStdString(vedla::ToUtf8(cp1251));
}

// The first line of the reason why a row gives no record.
QString RefusalText(int row, const vedla::BuiltRecord &built) {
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

// What the write confirmation says of a write of `records` of `table` to a register
// known to hold `known`.
ConfirmDialog::WriteScope ScopeOfWrite(const vedla::ArticleTable &table,
                                       const vedla::KnownTable &known,
                                       const std::vector<int32_t> &records, QString warning) {
    ConfirmDialog::WriteScope scope;
    scope.records = static_cast<int>(records.size());
    scope.warning = std::move(warning);
    const std::vector<vedla::RecordChange> changes = vedla::WriteChanges(table, known, records);
    scope.changeLine = ArticlesChangeLine(changes);
    scope.changes = ChangeLines(changes, table, known);
    for (const vedla::HeldCell &cell : vedla::HeldOtherwise(table, records)) {
        scope.held << HeldLine(cell);
        scope.heldCells.emplace_back(cell.record, cell.column);
    }
    return scope;
}

}  // namespace

MainWindow::PlannedStep MainWindow::PlannedStep::OfWholeRegister(Step step) {
    return PlannedStep{step, vedla::RecordJobs(vedla::AllRecords())};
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
    if (connectedStation_ <= 0) {
        // Not reachable through the buttons, which connecting enables; the table on
        // the screen is kept rather than the program ended.
        CurrentDialogs().Message(this, QStringLiteral("ЭККА не подключен"), ProgramCaption(),
                                 MsgIcon::None, MsgButtons::Ok);
        return;
    }
    steps_.clear();
    onlyChanged_ = false;
    const bool planned = operation == Operation::Write   ? PlanWriteSteps()
                         : operation == Operation::Clear ? PlanClearSteps()
                                                         : PlanReadSteps();
    if (planned) {
        // Only a run moves the grid: a question answered "Нет" leaves it as it was.
        if (operation != Operation::Clear) {
            articleGrid->SetTopRow(1);
        }
        BeginRun(operation);
        RunNextStep();
    }
}

bool MainWindow::PlanReadSteps() {
    steps_.push_back(PlannedStep::OfWholeRegister(Step::Read));
    return true;
}

bool MainWindow::PlanClearSteps() {
    confirmDialog->PrepareClear(StationOnPort());
    if (!confirmDialog->Ask()) {
        return false;
    }
    if (confirmDialog->Backup()) {
        steps_.push_back(PlannedStep::OfWholeRegister(Step::ReadBefore));
    }
    steps_.push_back(PlannedStep::OfWholeRegister(Step::Clear));
    return true;
}

bool MainWindow::PlanWriteSteps() {
    articleGrid->CommitOpenEditor();
    const std::vector<int32_t> changed = ChangedRows();
    if (!ConfirmWrite(changed)) {
        return false;
    }
    onlyChanged_ = confirmDialog->OnlyChanged();
    const std::vector<int32_t> records = onlyChanged_ ? changed : vedla::AllRecords();
    if (records.empty()) {
        CurrentDialogs().Message(this, QStringLiteral("Изменённых записей нет: записывать нечего"),
                                 ProgramCaption(), MsgIcon::None, MsgButtons::Ok);
        return false;
    }
    vedla::WritePlan plan = vedla::PlanWrite(articleGrid->Table(), records);
    if (!CheckRowsBeforeWrite(plan)) {
        return false;
    }
    // What the write replaces is read into the history first: for the changed rows
    // always, for the whole table when the operator asked for it.
    if (onlyChanged_ || confirmDialog->Backup()) {
        steps_.push_back(
            PlannedStep{Step::ReadBefore, vedla::RecordJobs(RecordsBeforeWrite(records))});
    }
    steps_.push_back(PlannedStep{Step::Write, std::move(plan.jobs)});
    if (confirmDialog->Verify()) {
        steps_.push_back(PlannedStep{Step::Verify, {}});  // the records that went through
    }
    return true;
}

bool MainWindow::ConfirmWrite(const std::vector<int32_t> &changed) {
    static const vedla::KnownTable nothing;
    const vedla::KnownTable &known = RegisterKnown() ? engine_->Memory().Known() : nothing;
    const std::vector<int32_t> all = vedla::AllRecords();
    confirmDialog->PrepareWrite(
        StationOnPort(), RegisterKnown(),
        ScopeOfWrite(articleGrid->Table(), known, changed, BlankingWarning(changed)),
        ScopeOfWrite(articleGrid->Table(), known, all, BlankingWarning(all)), KnownTableLine());
    if (confirmDialog->Ask()) {
        return true;
    }
    // A click on a cell the register would hold otherwise: the operator sees to it.
    if (const std::optional<ConfirmDialog::Cell> cell = confirmDialog->CellToShow()) {
        articleGrid->GoToRow(cell->first, cell->second);
        articleGrid->setFocus();
    }
    return false;
}

std::vector<int32_t> MainWindow::RecordsBeforeWrite(const std::vector<int32_t> &records) {
    if (!onlyChanged_) {
        return vedla::AllRecords();
    }
    // The changed rows, together with a sample of the rest that checks the
    // remembered table.
    std::vector<int32_t> before = engine_->Memory().CheckRecords(records);
    before.insert(before.end(), records.begin(), records.end());
    std::sort(before.begin(), before.end());
    before.erase(std::unique(before.begin(), before.end()), before.end());
    return before;
}

bool MainWindow::CheckRowsBeforeWrite(const vedla::WritePlan &plan) {
    std::vector<int32_t> failing;
    for (const vedla::RefusedRow &row : plan.refused) {
        failing.push_back(row.record);
    }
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
    return CurrentDialogs().Message(this, text, ProgramCaption(), MsgIcon::Warning,
                                    MsgButtons::YesNoDefaultNo) == MsgAnswer::Yes;
}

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
    const int choice = CurrentDialogs().Choose(
        this, text, ProgramCaption(), MsgIcon::Warning,
        {QStringLiteral("Записать всю таблицу"), QStringLiteral("Сначала прочитать таблицу ЭККА"),
         QStringLiteral("Стоп")},
        2);
    const bool verify = std::any_of(steps_.begin(), steps_.end(), [](const PlannedStep &step) {
        return step.step == Step::Verify;
    });
    steps_.clear();
    switch (choice) {
        case 0: {
            vedla::WritePlan plan = vedla::PlanWrite(articleGrid->Table(), vedla::AllRecords());
            if (!CheckRowsBeforeWrite(plan)) {
                return false;
            }
            steps_.push_back(PlannedStep{Step::Write, std::move(plan.jobs)});
            break;
        }
        case 1:
            // The whole register into the memory (not the grid), then the rows that
            // differ from it.
            steps_.push_back(PlannedStep::OfWholeRegister(Step::ReadBefore));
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

}  // namespace vedla
