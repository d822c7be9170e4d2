// The file-open and file-save dialogs of QtDialogs.
//
// Qt's own dialog widget is used, not the desktop's: its name filters can be made to
// ignore case, and it behaves the same everywhere the program runs.
#include "app/FileDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QUrl>
#include <algorithm>

#include "app/Dialogs.h"
#include "link/Ascii.h"

namespace vedla {

// Turns "description|patterns" pairs into Qt's form: "Text|*.TXT;*.csv|All|*.*" becomes "Text
// (*.txt *.csv)" and "All (*)". Each description gives exactly one entry, so positions in the
// result match filterIndex, counted from 1.
QStringList QtNameFilters(const QString &filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    for (qsizetype i = 0; i < parts.size(); i += 2) {
        QStringList patterns;
        if (i + 1 < parts.size()) {
            for (const QString &pattern : parts.at(i + 1).split(QLatin1Char(';'))) {
                // Lower case here goes with RunFileDialog clearing QDir::CaseSensitive, so
                // LIST.TXT is listed for "*.txt".
                const QString p = pattern.trimmed().toLower();
                if (p.isEmpty()) {
                    continue;
                }
                // To Qt "*.*" asks for a dot in the name; "*" also shows files without an
                // extension.
                patterns << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
            }
        }
        // A description without patterns, such as an unpaired last one, shows all files.
        if (patterns.isEmpty()) {
            patterns << QStringLiteral("*");
        }
        result << parts.at(i) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                      QLatin1Char(')');
    }
    return result;
}

// Gives the name the extension of the chosen entry: "prices.csv" with entry 1 becomes
// "prices.txt", and "prices" with entry 4 becomes "prices.xlsx". For entry 3 or any other number
// the name is returned as it is.
std::string AdjustExportName(std::string_view name, int filterIndex) {
    const char *wanted = nullptr;
    if (filterIndex == 1) {
        wanted = ".txt";
    } else if (filterIndex == 2) {
        wanted = ".csv";
    } else if (filterIndex == 4) {
        wanted = ".xlsx";
    } else {
        return std::string(name);
    }
    std::size_t dot = name.rfind('.');
    std::size_t separator = name.find_last_of("/\\:");
    // A dot before the last separator belongs to a folder: in "a.b/prices" the dot is at 1 and the
    // slash at 3, so there is no extension and ".csv" is appended.
    if (dot != std::string_view::npos && separator != std::string_view::npos && dot < separator) {
        dot = std::string_view::npos;
    }
    std::string_view stem = name.substr(0, dot == std::string_view::npos ? name.size() : dot);
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    // "LIST.TXT" already fits entry 1 and keeps its own capitals.
    if (EqualIgnoringCase(extension, wanted)) {
        return std::string(name);
    }
    return std::string(stem) + wanted;
}

// The file dialogs here are Qt's own widgets, so their labels come from Qt's translation files.
// The translator has to live as long as it is installed, hence app as its parent; if loading fails
// it is deleted at once and false is returned.
bool LoadQtTranslations(QApplication &app) {
    auto *translator = new QTranslator(&app);
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

// An explicit folder wins, without a check that it exists. Next comes the folder of the file, if
// the path is absolute and the folder is there; a bare "x.csv" therefore leads to the home folder.
QString DialogStartFolder(const QString &initialDir, const QString &fileName) {
    if (!initialDir.isEmpty()) {
        return initialDir;
    }
    const QFileInfo file(fileName);
    if (!fileName.isEmpty() && file.isAbsolute() && file.absoluteDir().exists()) {
        return file.absolutePath();
    }
    return QDir::homePath();
}

namespace {

// The entry (from 1) of a name filter as the dialog reports it: whole, or, with the
// patterns hidden, its description alone. 0 when there is none.
int EntryOf(const QString &selected, const QStringList &filters) {
    // If two entries share a description, the first one is reported.
    for (qsizetype i = 0; i < filters.size(); ++i) {
        const QString &filter = filters.at(i);
        // Cuts at the last " (", the one QtNameFilters added, so "Text (old) (*.txt)" keeps the
        // description "Text (old)".
        const QString description = filter.left(filter.lastIndexOf(QLatin1String(" ("))).trimmed();
        if (selected == filter || selected == description) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

// Fills a Qt dialog from the request and writes the results back only after it was accepted, so a
// cancel leaves the request unchanged. The name comes back as chosen; no extension is adjusted
// here.
bool RunFileDialog(QWidget *parent, FileDialogRequest &request, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, request.title);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The entries show their descriptions only, as the program words them.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(mode);
    // Neither dialog insists that the file exists, and saving overwrites without asking.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (mode == QFileDialog::AcceptSave) {
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    dialog.setFilter(dialog.filter() & ~QDir::Filters(QDir::CaseSensitive));

    const QStringList filters = QtNameFilters(request.filter);
    int index = request.filterIndex;
    // An entry outside the list falls back to the first, which keeps filters.at(index - 1) within
    // range.
    if (index < 1 || index > filters.size()) {
        index = 1;
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        dialog.selectNameFilter(filters.at(index - 1));
    }

    // setSidebarUrls replaces the whole list, so the usual places are taken first and the
    // request's folders added after them.
    QList<QUrl> places = dialog.sidebarUrls();
    for (const QString &place : request.places) {
        places << QUrl::fromLocalFile(place);
    }
    dialog.setSidebarUrls(places);
    dialog.setDirectory(DialogStartFolder(request.initialDir, request.fileName));
    if (!request.fileName.isEmpty()) {
        // Only the name is selected; the folder was already settled by setDirectory.
        dialog.selectFile(QFileInfo(request.fileName).fileName());
    }

    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return false;
    }
    request.fileName = chosen.first();
    const int chosenIndex = EntryOf(dialog.selectedNameFilter(), filters);
    // If the dialog reports a filter that EntryOf does not recognise, the preselected entry stays.
    request.filterIndex = chosenIndex > 0 ? chosenIndex : index;
    return true;
}

}  // namespace

bool QtDialogs::OpenFile(QWidget *parent, FileDialogRequest &request) {
    return RunFileDialog(parent, request, QFileDialog::AcceptOpen);
}

// Differs from OpenFile in the accept mode, which also turns off the overwrite question.
bool QtDialogs::SaveFile(QWidget *parent, FileDialogRequest &request) {
    return RunFileDialog(parent, request, QFileDialog::AcceptSave);
}

}  // namespace vedla
