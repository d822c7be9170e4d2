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
#include <string>

#include "app/StringGrid.h"
#include "app/Unit1.h"
#include "table/ArticleFile.h"
#include "table/Cp1251.h"

namespace {

using vedla::CurrentDialogs;
using vedla::FileEnd;
using vedla::MsgButtons;
using vedla::MsgIcon;

const QString kOpenFilter =
    QStringLiteral("Текстовые файлы (*.txt, *.csv)|*.TXT;*.CSV|Все файлы (*.*)|*.*");
const QString kSaveFilter = QStringLiteral(
    "Текстовые файлы (*.txt)|*.TXT|Текстовые файлы CSV (*.csv)|*.CSV|Все файлі (*.*)|*.*");

// The folder the program was started in; the program never changes its current
// directory, so this is where the save dialog opens before any file has been chosen.
const QString kStartFolder = QDir::currentPath();

std::string LocalPath(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

QString FolderOf(const QString &path) {
    return QFileInfo(path).absolutePath();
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

void TForm1::Button3Click() {
    if (!AskToSaveChanges()) {
        return;
    }
    OpenDialog1.filter = kOpenFilter;
    if (!CurrentDialogs().OpenFile(this, OpenDialog1)) {
        return;
    }
    // The save dialog opens next in the folder of the file chosen here.
    SaveDialog1.initialDir = FolderOf(OpenDialog1.fileName);

    vedla::FileResult result = vedla::ImportArticleFile(
        LocalPath(OpenDialog1.fileName), StringGrid1->Table(), ProgressOn(ProgressBar1));
    if (result.end != FileEnd::OpenFailure) {
        StringGrid1->CellsReplaced();
    }
    switch (result.end) {
        case FileEnd::Complete:
            ProgressBar1->setValue(0);
            Label5->setText(OpenDialog1.fileName);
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
        default: {
            // A line without its eleven fields, or the file failed while it was read.
            // The message names the line by its first character; a line that starts
            // with the separator has no first field to show.
            QString text = QStringLiteral("Ошибка чтения данных в файл ");
            if (!result.lineStart.empty() && result.lineStart[0] != ';' &&
                result.lineStart[0] != '\0') {
                text += QString::fromStdString(vedla::ToUtf8(result.lineStart.substr(0, 1)));
            }
            CurrentDialogs().Message(this, text, QStringLiteral("Неверный формат файла"),
                                     MsgIcon::None, MsgButtons::Ok);
            break;
        }
    }
}

void TForm1::Button2Click() {
    (void)SaveTableToFile();
}

bool TForm1::SaveTableToFile() {
    if (SaveDialog1.initialDir.isEmpty()) {
        SaveDialog1.initialDir = kStartFolder;
    }
    SaveDialog1.filter = kSaveFilter;
    if (!CurrentDialogs().SaveFile(this, SaveDialog1)) {
        return false;
    }
    SaveDialog1.fileName = QString::fromStdString(
        vedla::AdjustExportName(SaveDialog1.fileName.toStdString(), SaveDialog1.filterIndex));
    SaveDialog1.initialDir = FolderOf(SaveDialog1.fileName);

    vedla::FileResult result = vedla::ExportArticleFile(
        LocalPath(SaveDialog1.fileName), StringGrid1->Table(), ProgressOn(ProgressBar1));
    switch (result.end) {
        case FileEnd::Complete:
            ProgressBar1->setValue(0);
            tableChanged_ = false;
            return true;
        case FileEnd::OpenFailure:
            CurrentDialogs().Message(this, QStringLiteral("Ошибка открытия файла"),
                                     QStringLiteral("Ошибка работы с файлом"), MsgIcon::None,
                                     MsgButtons::OkCancel);
            return false;
        default:
            CurrentDialogs().Message(this, QStringLiteral("Ошибка записи данных в файл"),
                                     QStringLiteral("Ошибка работы с файлом"), MsgIcon::None,
                                     MsgButtons::OkCancel);
            return false;
    }
}
