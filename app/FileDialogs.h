// The Qt side of the file dialogs: how the program's filter lists become Qt's.
#pragma once

#include <QString>
#include <QStringList>

namespace vedla {

// The filter list "description|patterns|description|patterns..." (patterns separated
// by ";") as Qt name filters, one per entry: "description (pattern pattern)".
// The dialog matches them without regard to case, so they are handed over in lower
// case, the case the export gives a name it adjusts; "*.*" means every file and
// becomes "*", which also takes names without a dot. An entry without patterns
// takes every file.
QStringList QtNameFilters(const QString &filter);

}  // namespace vedla
