// Spreadsheets and price lists opened in the main window.
//
// The table library tells what a file is (TableFile.h); here the operator is asked
// what the library cannot know: the sheet of a workbook with several, the columns of a
// list whose headings it does not know, and whether a price list replaces the table or
// updates it by article code. An update is shown before anything changes and is made
// as one undo step, so that the rows it changes are marked as edits are.
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QSettings>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/ArticleGrid.h"
#include "app/MainWindow.h"
#include "app/PriceListDialogs.h"
#include "operations/Folders.h"
#include "operations/Journal.h"
#include "table/Cp1251.h"
#include "table/Merge.h"
#include "table/Spreadsheet.h"
#include "table/TableFile.h"

namespace vedla {

namespace {

// The most lines of a list that a message names; the rest are counted.
constexpr int kMessageLines = 15;

// Encodes a path the way the system's file calls expect it, which is the form the table library
// gets. Journal lines and messages are made from the QString instead.
std::string LocalPath(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

// Cells, codes, names and column headings of a table are held in Windows-1251 and pass through
// here before they are shown. Sheet names, file headings and the library's reasons are read as
// UTF-8, so sending those through here would garble Cyrillic.
QString FromCp1251(const std::string &cp1251) {
    return QString::fromStdString(ToUtf8(cp1251));
}

QString Caption(Column column) {
    return FromCp1251(ArticleTable::Headers()[static_cast<std::size_t>(ColumnIndex(column))]);
}

// Writes one journal line of the form "open <path>: <outcome>". The update and the replacement of
// a table write their own lines with other first words.
void JournalOpen(const QString &path, const std::string &outcome) {
    Journal("open " + path.toStdString() + ": " + outcome);
}

// The first lines of `lines`, and how many more there are.
QString Shortened(const QStringList &lines) {
    // mid() stops at the end of the list, so a list of fifteen lines or fewer comes back whole.
    // With 18 lines the first 15 are kept and the line added below says "… и ещё 3".
    QStringList shown = lines.mid(0, kMessageLines);
    if (lines.size() > kMessageLines) {
        shown << QStringLiteral("… и ещё %1").arg(lines.size() - kMessageLines);
    }
    return shown.join(QLatin1Char('\n'));
}

// The column choices remembered for files of one header: settings key
// "priceListColumns/<hash of the header>", the column (0..11, 0 = not used) of each
// heading in order, joined by ",".
QString ColumnsKey(const std::vector<std::string> &headings) {
    // The hex digest gives a settings key of fixed length without separators or letters that the
    // INI format would escape, whatever the headings contain. The slash in the prefix puts all
    // these keys into one group of the settings file.
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(HeaderKey(headings)),
                                                     QCryptographicHash::Sha1);
    return QStringLiteral("priceListColumns/") + QString::fromLatin1(hash.toHex());
}

// Fills `map` from an earlier choice for the same header. On false `map` is left as it was, and
// LoadFileToOpen asks the operator instead. One bad entry rejects the whole remembered choice, so
// a half-read mapping is never used.
bool RememberedColumns(const std::vector<std::string> &headings, ColumnMap &map) {
    const std::string path = SettingsPath();
    if (path.empty()) {
        return false;
    }
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    // A missing key reads as an empty string, which splits into one empty item rather than none.
    // For a file with a single heading the count below therefore matches, and it is the failed
    // toInt that turns the entry down.
    const QStringList columns =
        settings.value(ColumnsKey(headings)).toString().split(QLatin1Char(','));
    if (columns.size() != static_cast<qsizetype>(headings.size())) {
        return false;
    }
    ColumnMap remembered;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        bool ok = false;
        const int column = columns.at(i).toInt(&ok);
        // The settings file can be edited by hand, so each number is checked before ColumnAt turns
        // it into a column.
        if (!ok || column < 0 || column >= kColumnCount) {
            return false;
        }
        // Headings that are not used get an entry too, with column 0, so the map has one entry for
        // every heading of the file.
        remembered.byIndex[static_cast<int>(i)] = ColumnAt(column);
    }
    map = std::move(remembered);
    return true;
}

// Stores one number per heading in the order of the file: the choices 2, 0, 5 become "2,0,5".
// RememberedColumns relies on that count and order. Without a settings path nothing is stored, and
// the choice serves this one load.
void RememberColumns(const std::vector<std::string> &headings, const std::vector<int> &chosen) {
    const std::string path = SettingsPath();
    if (path.empty()) {
        return;
    }
    QStringList columns;
    for (int column : chosen) {
        columns << QString::number(column);
    }
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    settings.setValue(ColumnsKey(headings), columns.join(QLatin1Char(',')));
    settings.sync();
}

// The question of the columns of a header, with the library's guess preselected.
ColumnChoiceRequest ColumnQuestion(const QString &path, const LoadedTable &loaded) {
    ColumnChoiceRequest request;
    request.fileName = path;
    request.columns << QStringLiteral("не использовать");
    // The position in this list is later taken as a column index by LoadFileToOpen. "не
    // использовать" therefore stands first, in the place of the row number column, and the others
    // must follow in the table's order without gaps.
    for (int column = ColumnIndex(Column::Code); column < kColumnCount; ++column) {
        request.columns << Caption(ColumnAt(column));
    }
    for (std::size_t i = 0; i < loaded.headings.size(); ++i) {
        request.headings << QString::fromStdString(loaded.headings[i]);
        // The library may give fewer guesses than there are headings. A heading without one starts
        // as the row number column, index 0, which the dialog shows as not used.
        const Column guess = i < loaded.guess.size() ? loaded.guess[i] : Column::RowNumber;
        request.chosen.push_back(ColumnIndex(guess));
    }
    return request;
}

// "Цена 10.00 → 12.50; Количество 1.000 → 3.000", or for a new article its cells.
QString CellsText(const ArticleChange &change) {
    // In the table's order of columns, whatever the list's.
    std::vector<vedla::MergedField> cells = change.cells;
    std::stable_sort(cells.begin(), cells.end(), [](const auto &a, const auto &b) {
        return ColumnIndex(a.column) < ColumnIndex(b.column);
    });
    QStringList parts;
    for (const vedla::MergedField &cell : cells) {
        if (change.added) {
            // The code and name of a new article already stand in the line that Preview puts
            // before this text, so they are not repeated. If the article has no other cells, the
            // result is empty.
            if (cell.column != Column::Code && cell.column != Column::Name) {
                parts << QStringLiteral("%1 %2").arg(Caption(cell.column), FromCp1251(cell.after));
            }
        } else {
            parts << QStringLiteral("%1 %2 → %3")
                         .arg(Caption(cell.column), FromCp1251(cell.before),
                              FromCp1251(cell.after));
        }
    }
    return parts.join(QStringLiteral("; "));
}

// Turns a plan into the texts of the preview and changes no table. The lists are filled for a
// refused plan too, so the operator can see which rows it concerns; the refusal affects the
// summary at the end.
MergePreview Preview(const MergePlan &plan) {
    MergePreview preview;
    if (plan.Refused()) {
        preview.refusal =
            QStringLiteral("Обновить нельзя: %1").arg(QString::fromStdString(plan.refusal));
    }
    int added = 0;
    for (const ArticleChange &change : plan.changes) {
        QString line;
        if (change.added) {
            ++added;
            // Code and name are put in by a single two-argument arg(). It replaces both markers in
            // one pass, so a name that itself contains "%3" is shown as written instead of being
            // filled in.
            line = QStringLiteral("Запись %1: новый артикул, код %2 «%3»")
                       .arg(change.record)
                       .arg(FromCp1251(change.code), FromCp1251(change.name));
        } else {
            line = QStringLiteral("Запись %1, код %2 «%3»")
                       .arg(change.record)
                       .arg(FromCp1251(change.code), FromCp1251(change.name));
        }
        const QString cells = CellsText(change);
        // A new article with nothing but a code and a name gives no cell text, and its line then
        // ends without the colon.
        preview.changes << (cells.isEmpty() ? line : line + QStringLiteral(": ") + cells);
    }
    for (const MissingCode &missing : plan.missing) {
        QString line = QStringLiteral("Строка %1 списка: код %2")
                           .arg(missing.place)
                           .arg(FromCp1251(missing.code));
        // A record number of 0 means that the plan names no record for this code, and the arrow is
        // left out.
        if (missing.record > 0) {
            line += QStringLiteral(" → запись %1").arg(missing.record);
        }
        preview.missing << line;
    }
    for (const RefusedListRow &row : plan.refused) {
        const QString reason = QString::fromStdString(row.reason);
        preview.refused << (row.code.empty()
                                ? QStringLiteral("Строка %1 списка: %2").arg(row.place).arg(reason)
                                : QStringLiteral("Строка %1 списка, код %2: %3")
                                      .arg(row.place)
                                      .arg(FromCp1251(row.code), reason));
    }
    // The counts would promise changes that a refused plan does not make, so they are replaced by
    // a plain statement.
    if (plan.Refused()) {
        preview.summary = QStringLiteral("Ничего не изменится.");
        return preview;
    }
    // New articles are part of the first number as well: three changed and two new ones read
    // "Изменятся записей: 5, из них новых: 2".
    preview.summary = QStringLiteral(
                          "Изменятся записей: %1, из них новых: %2. Без изменений: %3. "
                          "Кодов нет в таблице: %4. Строк не принято: %5.")
                          .arg(plan.changes.size())
                          .arg(added)
                          .arg(plan.unchanged)
                          .arg(plan.missing.size())
                          .arg(plan.refused.size());
    return preview;
}

}  // namespace

// Reads the file up to twice: the first load may find headings it cannot place, and the second
// goes by the columns chosen for them. True means that `loaded` holds a table or a price list. On
// false the operator has cancelled or the failure has been reported, and `loaded` may still have
// been overwritten, so the caller must not use it.
bool MainWindow::LoadFileToOpen(const QString &path, LoadedTable &loaded) {
    const std::string local = LocalPath(path);
    LoadOptions options;
    QProgressBar *bar = progressBar;
    // Both loads below report to this same callback. A report of row 0 sets the range of the bar,
    // later ones just move it.
    options.rowDone = [bar](int row) {
        if (row == 0) {
            bar->setRange(0, kRecordCount);
        }
        bar->setValue(row);
    };

    // A workbook of several sheets: the operator says which.
    if (SpreadsheetKindOfFile(local) != SpreadsheetKind::None) {
        const SheetRead sheets = ReadSheetNames(local);
        // A workbook with one sheet needs no question. If the sheet names cannot be read, nothing
        // is said here: the load below runs without a sheet name and its result decides what the
        // operator is told.
        if (sheets.problem.empty() && sheets.names.size() > 1) {
            SheetChoiceRequest request;
            request.fileName = path;
            for (const std::string &name : sheets.names) {
                request.sheets << QString::fromStdString(name);
            }
            // The answer is checked against the list before it is used as an index.
            // `request.sheets` and `sheets.names` are filled in the same order, so the position
            // finds the library's own spelling of the name.
            if (!CurrentDialogs().ChooseSheet(this, request) || request.chosen < 0 ||
                request.chosen >= request.sheets.size()) {
                return false;
            }
            options.sheet = sheets.names[static_cast<std::size_t>(request.chosen)];
        }
    }

    loaded = LoadTableFile(local, options);
    if (loaded.kind == LoadedTable::Kind::Headings) {
        // Headings that name no column: the choice made for this header before, or
        // the operator's choice now, remembered for files of this header.
        const std::vector<std::string> headings = loaded.headings;
        // On success this has already put the columns into `options`, and the second load follows
        // without a question.
        if (!RememberedColumns(headings, options.columns)) {
            ColumnChoiceRequest request = ColumnQuestion(path, loaded);
            if (!CurrentDialogs().ChooseColumns(this, request)) {
                return false;
            }
            // A choice that does not pass is not remembered, so opening the file again asks again
            // instead of repeating the mistake from the settings.
            const QString problem = ColumnChoiceProblem(request);
            if (!problem.isEmpty()) {
                CurrentDialogs().Message(this, problem, ProgramCaption(), MsgIcon::Warning,
                                         MsgButtons::Ok);
                return false;
            }
            for (std::size_t i = 0; i < request.chosen.size(); ++i) {
                options.columns.byIndex[static_cast<int>(i)] = ColumnAt(request.chosen[i]);
            }
            RememberColumns(headings, request.chosen);
        }
        // `options` still carries the chosen sheet, so the columns are applied to the sheet whose
        // headings were shown. There is no third try: if the result is again Headings, it ends in
        // the error message below.
        loaded = LoadTableFile(local, options);
    }

    switch (loaded.kind) {
        case LoadedTable::Kind::Table:
        case LoadedTable::Kind::PriceList:
            return true;
        case LoadedTable::Kind::Refused:
            // Other refusals, including those of workbooks and text files that end in some other
            // way, leave the switch for the common message below.
            if (loaded.format == TableFileFormat::Text &&
                (loaded.fileResult.end == FileEnd::OpenFailure ||
                 loaded.fileResult.end == FileEnd::FormatError)) {
                // An article text file's failure is told as ever.
                JournalOpen(path, FileProblemText(local, loaded.fileResult));
                (void)ReportImportEnd(loaded.fileResult);
                return false;
            }
            break;
        case LoadedTable::Kind::Headings:
            break;
    }
    const std::string problem = ProblemText(local, loaded);
    JournalOpen(path, problem);
    CurrentDialogs().Message(
        this,
        QStringLiteral("Ошибка чтения данных в файле\n%1").arg(QString::fromStdString(problem)),
        QStringLiteral("Неверный формат файла"), MsgIcon::None, MsgButtons::Ok);
    return false;
}

// Lets the operator decide what the list is for. An answer other than the first two choices leaves
// the table alone, and the journal then holds just the line about the opened list.
void MainWindow::OpenPriceList(const QString &path, const PriceList &list) {
    QStringList columns;
    for (Column column : list.columns) {
        columns << Caption(column);
    }
    JournalOpen(path, "a price list of " + std::to_string(list.rows.size()) + " rows");
    const QStringList choices{QStringLiteral("Обновить по коду"),
                              QStringLiteral("Заменить таблицу"), QStringLiteral("Отмена")};
    const int choice = CurrentDialogs().Choose(
        this,
        QStringLiteral("Файл %1 — список цен: строк %2, столбцы %3.\n"
                       "Обновить по коду артикулы таблицы или заменить всю таблицу списком?")
            .arg(path)
            .arg(list.rows.size())
            .arg(columns.join(QStringLiteral(", "))),
        ProgramCaption(), MsgIcon::None, choices, 0);
    if (choice == 0) {
        UpdateByCode(path, list);
    } else if (choice == 1) {
        ReplaceByList(path, list);
    }
}

// Merges the list into the rows that have the same codes. The merge is planned against the live
// table, shown, and carried out on a copy; the cells in which the copy differs are then handed to
// the grid. A refusal or a "no" at any point leaves the grid's rows as they were.
void MainWindow::UpdateByCode(const QString &path, const PriceList &list) {
    // Must come before the plan: a value still in the open cell editor would otherwise be missing
    // from the table that the list is compared with.
    articleGrid->CommitOpenEditor();
    const ArticleTable &table = articleGrid->Table();
    // With false, codes that the table lacks are listed as missing and not added. The second plan
    // below is made with true.
    const MergePlan plain = PlanMerge(table, list, false);
    if (plain.Refused()) {
        // One code in two rows: nothing is changed, and the rows are named.
        Journal("update from " + path.toStdString() + " refused: " + plain.refusal);
        CurrentDialogs().Message(
            this,
            QStringLiteral("Таблица не обновлена.\n%1").arg(QString::fromStdString(plain.refusal)),
            ProgramCaption(), MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    MergePreviewRequest request;
    request.fileName = path;
    request.byCode = Preview(plain);
    // Stays empty when the table has all the codes of the list. Both previews are then the same,
    // and the choice below has to fall on `plain`.
    MergePlan adding;
    if (!plain.missing.empty()) {
        adding = PlanMerge(table, list, true);
        request.addingNew = Preview(adding);
    } else {
        request.addingNew = request.byCode;
    }
    if (!CurrentDialogs().ConfirmMerge(this, request)) {
        Journal("update from " + path.toStdString() + ": not applied");
        return;
    }
    // The answer alone is not enough: with no missing codes `adding` was never planned, and
    // applying it would change nothing although the operator agreed to the update.
    const bool addNew = request.addNew && !plain.missing.empty();
    const MergePlan &plan = addNew ? adding : plain;
    // `plain` passed this check before the preview, so this one concerns the plan with new codes,
    // which can be refused when the plain one is not.
    if (plan.Refused()) {
        Journal("update from " + path.toStdString() + " refused: " + plan.refusal);
        CurrentDialogs().Message(
            this,
            QStringLiteral("Таблица не обновлена.\n%1").arg(QString::fromStdString(plan.refusal)),
            ProgramCaption(), MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    // The copy takes the changes while `table`, a reference to the grid's own table, keeps the old
    // values to compare with. The comparison therefore has to be finished before ChangeCells.
    ArticleTable merged = table;
    const std::vector<int> records = ApplyMerge(plan, merged);
    std::vector<ArticleGrid::NewCell> cells;
    for (int record : records) {
        for (int col = ColumnIndex(Column::Code); col < kColumnCount; ++col) {
            // A cell that already had the list's value is left out of the undo step. If a list
            // changes just the price of record 7, one cell is passed on, not the whole row.
            if (merged.Cell(col, record) != table.Cell(col, record)) {
                cells.push_back({col, record, merged.Cell(col, record)});
            }
        }
    }
    Journal("update from " + path.toStdString() + ": " + std::to_string(records.size()) +
            " records changed" + (addNew ? ", new codes added" : ""));
    // One step that Ctrl+Z takes back whole; the table's file stays named above the
    // grid, as after the operator's own edits.
    articleGrid->ChangeCells(
        cells, QStringLiteral("Обновление по коду из %1").arg(QFileInfo(path).fileName()));
}

// Builds the new table apart from the grid, so that a refusal or a cancelled question leaves the
// old one on the screen. Unlike an update, it then names the list as the table's file and counts
// the table as unchanged.
void MainWindow::ReplaceByList(const QString &path, const PriceList &list) {
    ArticleTable replaced;
    // The list's articles go into the free rows of an empty table, in the list's
    // order, with the checks of an update: one code twice, more than 3000 articles.
    const MergePlan plan = PlanMerge(replaced, list, true);
    if (plan.Refused()) {
        Journal("replace from " + path.toStdString() + " refused: " + plan.refusal);
        CurrentDialogs().Message(
            this,
            QStringLiteral("Таблица не заменена.\n%1").arg(QString::fromStdString(plan.refusal)),
            ProgramCaption(), MsgIcon::Warning, MsgButtons::Ok);
        return;
    }
    // Rows that the plan leaves out do not stop the replacement, but the operator has to agree to
    // lose them.
    if (!plan.refused.empty()) {
        const MergePreview preview = Preview(plan);
        if (CurrentDialogs().Message(
                this,
                QStringLiteral("Строки списка, которые не войдут в таблицу:\n%1\n"
                               "Заменить таблицу остальными?")
                    .arg(Shortened(preview.refused)),
                ProgramCaption(), MsgIcon::Warning, MsgButtons::OkCancel) != MsgAnswer::Ok) {
            return;
        }
    }
    ApplyMerge(plan, replaced);
    // Has to come before ReplaceTable, which moves the table away.
    replaced.WriteHeadersAndRowNumbers();
    Journal("replace from " + path.toStdString() + ": " + std::to_string(plan.changes.size()) +
            " articles");
    articleGrid->ReplaceTable(std::move(replaced));  // one step that Ctrl+Z takes back
    progressBar->setValue(0);
    fileLabel->setText(path);
    SetTableChanged(false);
}

}  // namespace vedla
