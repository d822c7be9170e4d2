// What the connected cash register is known to hold, as the main window shows it:
// the rows of the grid that differ from it, the records a write would blank, the
// remembered table a write goes by and the offer of that table for an empty grid.
#include <QDateTime>
#include <QLabel>
#include <optional>
#include <string>
#include <utility>

#include "app/ArticleGrid.h"
#include "app/MainWindow.h"
#include "app/MainWindowText.h"
#include "operations/HeldRecord.h"
#include "operations/History.h"
#include "operations/Journal.h"
#include "operations/WritePlan.h"
#include "table/ArticleFile.h"
#include "table/RecordText.h"

namespace vedla {

// Decides whether the other methods here may go by the remembered table. One known record is
// enough for true, so a caller that needs a particular record must still ask Knows() about it.
bool MainWindow::RegisterKnown() const {
    return connectedStation_ > 0 && engine_->Memory().InUse() &&
           engine_->Memory().Known().Count() > 0;
}

// An empty result has two meanings: no row differs, or nothing is known of the register. A caller
// that must tell them apart asks RegisterKnown, as UpdateMarks does.
std::vector<int32_t> MainWindow::ChangedRows() {
    if (!RegisterKnown()) {
        return {};
    }
    return engine_->Memory().Known().Differing(articleGrid->Table(), vedla::AllRecords());
}

void MainWindow::UpdateMarks() {
    if (operation_ != Operation::None || connecting_) {
        return;  // done once the line work has ended
    }
    // Stays empty while the register is unknown, which differs from a full list of false, where
    // the register is known and every row agrees with it.
    std::vector<bool> marks;
    if (RegisterKnown()) {
        // Rows are numbered from 1 and used directly as indexes, hence one element more than there
        // are records; element 0 is unused.
        marks.assign(vedla::kRecordCount + 1, false);
        for (int32_t row : ChangedRows()) {
            marks[static_cast<std::size_t>(row)] = true;
        }
    }
    articleGrid->SetRowMarks(std::move(marks));
}

// Returns an empty string when no blank row among `records` would erase an article or an unread
// record. Whether the grid is empty is judged by all its rows, not just by `records`.
QString MainWindow::BlankingWarning(const std::vector<int32_t> &records) {
    const vedla::ArticleTable &table = articleGrid->Table();
    bool gridEmpty = true;
    for (int row = 1; row <= vedla::kRecordCount && gridEmpty; ++row) {
        gridEmpty = vedla::BlankRow(table, row);
    }
    // Without this early answer the warning would list every record as unread.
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
        // Knows() is asked first because the remembered table says nothing about a record that was
        // not read. If rows 4, 5 and 6 are blank, 4 is known to hold an article, 5 is unread and 6
        // is known to be empty, then 4 goes to `lost`, 5 to `unread`, and 6 is not mentioned.
        if (!known.Knows(record)) {
            unread.push_back(record);
        } else if (vedla::HoldsArticle(known.Table(), record)) {
            lost.push_back(record);
        }
    }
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
    // The parts begin in lower case to follow the colon above; standing alone, the text needs a
    // capital. It cannot be empty here, since `parts` is not.
    text[0] = text[0].toUpper();
    return text;
}

QString MainWindow::KnownTableLine() const {
    const std::optional<vedla::LedgerLine> &base = engine_->Memory().Base();
    if (!base || !RegisterKnown()) {
        return {};
    }
    // A kind other than a write or a clear is worded as a read.
    const char *verb = base->kind == vedla::HistoryKind::Write   ? "записана"
                       : base->kind == vedla::HistoryKind::Clear ? "очищена"
                                                                 : "прочитана";
    const QDateTime made = QDateTime::fromSecsSinceEpoch(base->time);
    return QStringLiteral("Известная таблица ЭККА: %1 %2")
        .arg(QString::fromUtf8(verb), made.toString(QStringLiteral("dd.MM HH:mm")));
}

// Fills an empty grid from the history file behind the remembered table, if the operator agrees.
// It returns without a question when no such table is known or when a single row of the grid is
// filled.
void MainWindow::OfferRememberedTable() {
    const std::optional<vedla::LedgerLine> &base = engine_->Memory().Base();
    if (!base || !RegisterKnown()) {
        return;
    }
    const vedla::ArticleTable &grid = articleGrid->Table();
    for (int row = 1; row <= vedla::kRecordCount; ++row) {
        if (!vedla::BlankRow(grid, row)) {
            return;  // the operator's table stays
        }
    }
    const QString when =
        QDateTime::fromSecsSinceEpoch(base->time).toString(QStringLiteral("dd.MM HH:mm"));
    if (CurrentDialogs().Message(
            this, QStringLiteral("Загрузить из истории таблицу ЭККА от %1?").arg(when),
            ProgramCaption(), MsgIcon::None, MsgButtons::YesNo) != MsgAnswer::Yes) {
        return;
    }
    const std::string path = engine_->Memory().Entries().Folder() + "/" + base->entry;
    vedla::ArticleTable loaded;
    loaded.WriteHeadersAndRowNumbers();
    const vedla::FileResult result = vedla::ImportArticleFile(path, loaded);
    vedla::Journal("open " + path + ": " +
                   (result.end == vedla::FileEnd::Complete ? std::string("loaded")
                                                           : vedla::FileProblemText(path, result)));
    // After an incomplete import the grid, the file name and the changed flag stay as they were;
    // the reason is in the journal.
    if (result.end != vedla::FileEnd::Complete) {
        return;
    }
    articleGrid->ReplaceTable(std::move(loaded));
    fileLabel->setText(QString::fromStdString(path));
    fileLabel->adjustSize();
    tableChanged_ = false;
    // Comes after ReplaceTable so that the marks compare the loaded rows, not the empty ones, with
    // what the register is known to hold.
    UpdateMarks();
}

}  // namespace vedla
