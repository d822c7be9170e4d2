// The Qt side of the file dialogs: how the program's filter lists become Qt's, where
// a dialog starts, the name a save takes from the filter entry chosen, and the
// Russian texts of Qt's own dialogs.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

class QApplication;

namespace vedla {

// Installs Qt's own Russian translations (Debian package qt6-translations-l10n) in
// the application, so that the file dialogs and the standard buttons speak Russian
// like the rest of the window, whatever the system's language. Returns false when
// they are not installed; the dialogs then keep Qt's English texts.
bool LoadQtTranslations(QApplication &app);

// The folder a file dialog opens in: `initialDir` when set, else the folder of
// `fileName` when it names one, else the user's home folder. Never the folder the
// program happens to run in.
QString DialogStartFolder(const QString &initialDir, const QString &fileName);

// The filter list "description|patterns|description|patterns..." (patterns separated
// by ";") as Qt name filters, one per entry: "description (pattern pattern)".
// The dialog matches them without regard to case, so they are handed over in lower
// case, the case the export gives a name it adjusts; "*.*" means every file and
// becomes "*", which also takes names without a dot. An entry without patterns
// takes every file.
QStringList QtNameFilters(const QString &filter);

// The name under which the export saves, given the name chosen in the save dialog
// and the filter entry selected there (1: "*.TXT", 2: "*.CSV", 3: all files, 4:
// "*.XLSX").
// The extension is the part of the name from its last "." to its end, where that "."
// stands after the last "/", "\" and ":" of the path. Entry 1 replaces an extension
// that is not ".txt" in any case by ".txt" (a name without one gets ".txt"), entry 2
// does the same with ".csv", entry 4 with ".xlsx"; any other entry keeps the name as
// entered.
std::string AdjustExportName(std::string_view name, int filterIndex);

}  // namespace vedla
