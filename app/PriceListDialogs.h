// The Qt side of the questions of opening a spreadsheet or a price list: the sheet of
// a workbook and the columns of a list whose headings the program does not know.
#pragma once

#include <QString>

#include "app/Dialogs.h"

namespace vedla {

// Why a column choice cannot be taken, in the operator's words, or an empty text:
// the code column must be chosen, and no column of the table twice.
QString ColumnChoiceProblem(const ColumnChoiceRequest &request);

}  // namespace vedla
