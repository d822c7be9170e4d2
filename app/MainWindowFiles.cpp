// The main window's text file handlers: "Открыть" (import) and "Сохранить" (export).
//
// The reading and writing are done by the article file routines of the table; these
// handlers show the dialogs, drive the progress bar and turn how a transfer ended
// into the operator's messages.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/ArticleGrid.h"
#include "app/FileDialogs.h"
#include "app/MainWindow.h"
#include "operations/Engine.h"
#include "operations/Folders.h"
#include "operations/Journal.h"
#include "operations/RegisterMemory.h"
#include "operations/ReplacedFile.h"
#include "table/ArticleFile.h"
#include "table/TableFile.h"
#include "table/XlsxFile.h"

namespace vedla {

namespace {

// A failed save's message, with the file and the system's reason on a second line.
QString WithReason(const QString &message, const QString &path, const vedla::FileResult &result) {
    if (result.error == 0) {
        return message;
    }
    // The file library refuses anything but a regular file with ENODEV.
    QString reason = result.error == ENODEV ? QStringLiteral("не обычный файл")
                                            : QString::fromLocal8Bit(std::strerror(result.error));
    if (!result.folder.empty()) {
        reason = QStringLiteral("папка %1 не принимает новый файл: %2")
                     .arg(QFile::decodeName(result.folder.c_str()), reason);
    }
    return QStringLiteral("%1\n%2: %3").arg(message, path, reason);
}

// The text files' entries first, as ever; the spreadsheets' after them.
const QString kOpenFilter = QStringLiteral(
    "Текстовые файлы (*.txt, *.csv)|*.TXT;*.CSV|Все файлы (*.*)|*.*|"
    "Таблицы (*.xlsx, *.ods)|*.XLSX;*.ODS");
const QString kSaveFilter = QStringLiteral(
    "Текстовые файлы (*.txt)|*.TXT|Текстовые файлы CSV (*.csv)|*.CSV|Все файлі (*.*)|*.*|"
    "Таблица Excel (*.xlsx)|*.XLSX");

std::string LocalPath(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

QString FolderOf(const QString &path) {
    return QFileInfo(path).absolutePath();
}

// Both file dialogs open in the folder of the file last chosen in either of them,
// and in the user's home folder before any file has been chosen.
void StartIn(vedla::FileDialogRequest &dialog) {
    if (dialog.initialDir.isEmpty()) {
        dialog.initialDir = QDir::homePath();
    }
}
void RememberFolder(vedla::FileDialogRequest &open, vedla::FileDialogRequest &save,
                    const QString &chosen) {
    open.initialDir = save.initialDir = FolderOf(chosen);
}

// Sets the progress bar up when the file has been opened and moves it with each row.
vedla::RowDone ProgressOn(QProgressBar *bar) {
    return [bar](int row) {
        if (row == 0) {
            bar->setRange(0, vedla::kRecordCount);
        }
        bar->setValue(row);
    };
}

// The journal's line for a file opened or saved: "open PATH: loaded", or why not;
// `more` follows it.
void JournalFile(const char *verb, const QString &path, const vedla::FileResult &result,
                 const std::string &more = {}) {
    std::string outcome = result.end == FileEnd::Complete
                              ? std::string(std::strcmp(verb, "open") == 0 ? "loaded" : "saved")
                              : vedla::FileProblemText(LocalPath(path), result);
    if (result.end == FileEnd::Complete && result.laterLine > 0) {
        outcome += "; " + vedla::FileProblemText(LocalPath(path), result);
    }
    vedla::Journal(std::string(verb) + " " + path.toStdString() + ": " + outcome + more);
}

}  // namespace

void MainWindow::onOpenClicked() {
    if (!AskToSaveChanges() || !ChooseFileToOpen()) {
        return;
    }
    // The file is read into a table of its own: the grid takes it only when it loaded.
    // A spreadsheet or a price list asks its own questions (MainWindowPriceList.cpp).
    vedla::LoadedTable file;
    if (!LoadFileToOpen(openDialog.fileName, file)) {
        return;
    }
    if (file.kind == vedla::LoadedTable::Kind::PriceList) {
        OpenPriceList(openDialog.fileName, file.list);
        return;
    }
    vedla::ArticleTable &loaded = file.table;
    loaded.WriteHeadersAndRowNumbers();
    const vedla::FileResult &result = file.fileResult;
    JournalFile("open", openDialog.fileName, result);
    if (!ReportImportEnd(result)) {
        return;
    }
    articleGrid->ReplaceTable(std::move(loaded));  // one step that Ctrl+Z takes back
    progressBar->setValue(0);
    fileLabel->setText(openDialog.fileName);
    tableChanged_ = result.end != FileEnd::Complete;
    ReportImportNotes(result);
}

bool MainWindow::ChooseFileToOpen() {
    openDialog.filter = kOpenFilter;
    // The history of tables is one of the dialog's places: a table kept there opens
    // like any file.
    const std::string history = vedla::HistoryFolder();
    if (!history.empty()) {
        std::error_code ignored;
        std::filesystem::create_directories(history, ignored);
        openDialog.places = {QString::fromStdString(history)};
    }
    StartIn(openDialog);
    if (!CurrentDialogs().OpenFile(this, openDialog)) {
        return false;
    }
    RememberFolder(openDialog, saveDialog, openDialog.fileName);
    SaveSettings();
    return true;
}

bool MainWindow::ReportImportEnd(const vedla::FileResult &result) {
    switch (result.end) {
        case FileEnd::Complete:
            return true;
        case FileEnd::OpenFailure:
            // The system's reason under the message, as a failed save gives it.
            CurrentDialogs().Message(
                this,
                WithReason(QStringLiteral("Ошибка открытия файла"), openDialog.fileName, result),
                QStringLiteral("Файл отсутствует или неверный формат"), MsgIcon::None,
                MsgButtons::Ok);
            return false;
        case FileEnd::EarlyEnd:
            // The rows it has are loaded, and the rows after them are empty.
            CurrentDialogs().Message(
                this, QStringLiteral("Конец файла! \n В файле меньше 3000 записей!"),
                QStringLiteral("Незапланированный конец файла"), MsgIcon::None, MsgButtons::Ok);
            return true;
        default:
            // A line that cannot be used, or the file failed while it was read: the
            // grid and the caption stay as they were, and the message says why.
            // The line of the file, as the reason below counts it (a header line and
            // line breaks in quoted fields counted).
            CurrentDialogs().Message(this,
                                     QStringLiteral("Ошибка чтения данных в файле, строка %1\n%2")
                                         .arg(result.line > 0 ? result.line : result.row)
                                         .arg(QString::fromStdString(vedla::FileProblemText(
                                             LocalPath(openDialog.fileName), result))),
                                     QStringLiteral("Неверный формат файла"), MsgIcon::None,
                                     MsgButtons::Ok);
            progressBar->setValue(0);
            return false;
    }
}

void MainWindow::ReportImportNotes(const vedla::FileResult &result) {
    if (result.headerSkipped) {
        CurrentDialogs().Message(
            this, QStringLiteral("Первая строка файла называет столбцы: она пропущена"),
            ProgramCaption(), MsgIcon::None, MsgButtons::Ok);
    }
    if (result.laterLine > 0) {
        // The grid has 3000 rows: what the file holds after them is said, not lost unseen.
        CurrentDialogs().Message(
            this,
            QStringLiteral("В файле больше 3000 записей: строки с %1-й не загружены")
                .arg(result.laterLine),
            ProgramCaption(), MsgIcon::Warning, MsgButtons::Ok);
    }
}

void MainWindow::onSaveClicked() {
    (void)SaveTableToFile();
}

bool MainWindow::SaveTableToFile() {
    StartIn(saveDialog);
    saveDialog.filter = kSaveFilter;
    if (!CurrentDialogs().SaveFile(this, saveDialog)) {
        return false;
    }
    saveDialog.fileName = QString::fromStdString(
        vedla::AdjustExportName(saveDialog.fileName.toStdString(), saveDialog.filterIndex));
    RememberFolder(openDialog, saveDialog, saveDialog.fileName);
    SaveSettings();

    // A name ending in ".xlsx" is saved as a spreadsheet, any other as a text file. The
    // file a save replaces is asked about by no one, and kept in the history.
    const std::string target = LocalPath(saveDialog.fileName);
    vedla::ReplacedFile replaced(engine_->Memory().Entries(), target);
    vedla::FileResult result =
        vedla::IsXlsxName(target)
            ? vedla::ExportXlsxFile(target, articleGrid->Table(), ProgressOn(progressBar))
            : vedla::ExportArticleFile(target, articleGrid->Table(), ProgressOn(progressBar));
    replaced.SaveEnded(result.end == FileEnd::Complete);
    JournalFile("save", saveDialog.fileName, result, replaced.JournalText());
    switch (result.end) {
        case FileEnd::Complete:
            progressBar->setValue(0);
            fileLabel->setText(saveDialog.fileName);
            tableChanged_ = false;
            if (replaced.Replaced() && replaced.Entry().empty()) {
                CurrentDialogs().Message(
                    this,
                    QStringLiteral("Файл сохранён, но заменённый им файл не сохранён в истории "
                                   "(%1):\n%2")
                        .arg(QString::fromStdString(vedla::HistoryFolder()),
                             QString::fromStdString(replaced.Problem())),
                    ProgramCaption(), MsgIcon::Warning, MsgButtons::Ok);
            }
            return true;
        case FileEnd::OpenFailure:
            CurrentDialogs().Message(
                this,
                WithReason(QStringLiteral("Ошибка открытия файла"), saveDialog.fileName, result),
                QStringLiteral("Ошибка работы с файлом"), MsgIcon::None, MsgButtons::OkCancel);
            return false;
        default:
            CurrentDialogs().Message(this,
                                     WithReason(QStringLiteral("Ошибка записи данных в файл"),
                                                saveDialog.fileName, result),
                                     QStringLiteral("Ошибка работы с файлом"), MsgIcon::None,
                                     MsgButtons::OkCancel);
            return false;
    }
}

bool MainWindow::AskToSaveChanges() {
    if (!tableChanged_) {
        return true;
    }
    switch (CurrentDialogs().Message(
        this, QStringLiteral("Таблица изменена. Сохранить изменения в файл?"), ProgramCaption(),
        MsgIcon::Warning, MsgButtons::YesNoCancel)) {
        case MsgAnswer::Yes:
            return SaveTableToFile();
        case MsgAnswer::No:
            return true;
        default:
            return false;
    }
}

}  // namespace vedla
