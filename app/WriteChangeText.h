// What the write confirmation says of the change a write makes: how many articles
// change, the list of the records it changes, field by field, and the cells the
// register will hold otherwise than they stand in the grid.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "operations/HeldRecord.h"
#include "operations/RegisterMemory.h"
#include "operations/WritePlan.h"
#include "table/ArticleTable.h"

namespace vedla {

// The Russian word form for `count`: `one` (1, 21, 101...), `few` (2-4, 22-24...)
// or `many` (0, 5-20, 25-30...).
QString PluralForm(long long count, const QString &one, const QString &few, const QString &many);

// "Изменятся 17 артикулов", with the records not read and those that become empty:
// the line under the confirmation's question.
QString ArticlesChangeLine(const std::vector<RecordChange> &changes);

// The list's lines, one a record (a run of records not read that become empty is one
// line): "5 (код 5, «МОЛОКО»): Цена 1.00 → 2.50". A record is named by its row of
// `table`, or, for a blank row, by what `known` says the register holds.
QStringList ChangeLines(const std::vector<RecordChange> &changes, const ArticleTable &table,
                        const KnownTable &known);

// "В 4 ячейках ЭККА запишет иначе".
QString HeldCountLine(std::size_t cells);

// "5, Название: «Ёлка ёж» → « ЛКА  Ж»".
QString HeldLine(const HeldCell &cell);

}  // namespace vedla
