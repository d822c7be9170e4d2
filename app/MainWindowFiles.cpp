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
#include <string>

#include "app/ArticleGrid.h"
#include "app/FileDialogs.h"
#include "app/MainWindow.h"
#include "table/ArticleFile.h"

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

using vedla::CurrentDialogs;
using vedla::FileEnd;
using vedla::MsgButtons;
using vedla::MsgIcon;

const QString kOpenFilter =
    QStringLiteral("Текстовые файлы (*.txt, *.csv)|*.TXT;*.CSV|Все файлы (*.*)|*.*");
const QString kSaveFilter = QStringLiteral(
    "Текстовые файлы (*.txt)|*.TXT|Текстовые файлы CSV (*.csv)|*.CSV|Все файлі (*.*)|*.*");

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

}  // namespace

void MainWindow::onOpenClicked() {
    if (!AskToSaveChanges()) {
        return;
    }
    openDialog.filter = kOpenFilter;
    StartIn(openDialog);
    if (!CurrentDialogs().OpenFile(this, openDialog)) {
        return;
    }
    RememberFolder(openDialog, saveDialog, openDialog.fileName);
    SaveSettings();

    vedla::FileResult result = vedla::ImportArticleFile(
        LocalPath(openDialog.fileName), articleGrid->Table(), ProgressOn(progressBar));
    if (result.end != FileEnd::OpenFailure) {
        articleGrid->CellsReplaced();
    }
    switch (result.end) {
        case FileEnd::Complete:
            progressBar->setValue(0);
            fileLabel->setText(openDialog.fileName);
            tableChanged_ = false;
            break;
        case FileEnd::OpenFailure:
            CurrentDialogs().Message(this, QStringLiteral("Ошибка открытия файла"),
                                     QStringLiteral("Файл отсутствует или неверный формат"),
                                     MsgIcon::None, MsgButtons::Ok);
            break;
        case FileEnd::EarlyEnd:
            CurrentDialogs().Message(
                this, QStringLiteral("Конец файла! \n В файле меньше 3000 записей!"),
                QStringLiteral("Незапланированный конец файла"), MsgIcon::None, MsgButtons::Ok);
            break;
        default:
            // A line that cannot be used, or the file failed while it was read: the
            // message names the line by its number.
            CurrentDialogs().Message(
                this, QStringLiteral("Ошибка чтения данных в файле, строка %1").arg(result.row),
                QStringLiteral("Неверный формат файла"), MsgIcon::None, MsgButtons::Ok);
            break;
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

    vedla::FileResult result = vedla::ExportArticleFile(
        LocalPath(saveDialog.fileName), articleGrid->Table(), ProgressOn(progressBar));
    switch (result.end) {
        case FileEnd::Complete:
            progressBar->setValue(0);
            tableChanged_ = false;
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
