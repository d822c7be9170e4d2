/*
 * Turns the computed changes of a table write into Russian text. ArticlesChangeLine sums up a list
 * of RecordChange in one line, ChangeLines spells the same list out by record, and HeldCountLine
 * and HeldLine do the like for cells the register stores differently. The helpers convert CP1251
 * table text to QString before it is quoted or joined. Nothing is kept between calls.
 */
#include "app/WriteChangeText.h"

#include "table/Cp1251.h"
#include "table/RecordList.h"

namespace vedla {
namespace {

const QString kArrow = QStringLiteral(" → ");

QString Text(const std::string &cp1251) {
    return QString::fromStdString(ToUtf8(cp1251));
}

// The column must be a valid index into the headers: a negative one would become a huge number in
// the cast.
QString Header(int column) {
    return Text(ArticleTable::Headers()[static_cast<std::size_t>(column)]);
}

QString Quoted(const QString &text) {
    return QStringLiteral("«") + text + QStringLiteral("»");
}

// A field's value as the list shows it: a name, an empty value and one with spaces
// at its ends between quotes, so that every space shows.
QString Value(int column, const std::string &cp1251) {
    const QString text = Text(cp1251);
    // The isEmpty test has to stay ahead of front and back, which need a non-empty string.
    if (column == ColumnIndex(Column::Name) || text.isEmpty() || text.front() == QLatin1Char(' ') ||
        text.back() == QLatin1Char(' ')) {
        return Quoted(text);
    }
    return text;
}

// "5 (код 5, «МОЛОКО»)": the record, with the code and name it is known by.
QString RecordName(int32_t record, const std::string &code, const std::string &name) {
    QString text = QString::number(record);
    if (code.empty() && name.empty()) {
        return text;
    }
    // Both values go into one arg call, so a "%1" or "%2" inside a code or name is not taken for a
    // placeholder.
    return text + QStringLiteral(" (код %1, %2)").arg(Text(code), Quoted(Text(name)));
}

QString RecordName(const RecordChange &change, const ArticleTable &table, const KnownTable &known) {
    // A known record that becomes empty has a blank row in the table, so its code and name come
    // from what was known before the write.
    const ArticleTable &source = change.becomesEmpty && change.known ? known.Table() : table;
    return RecordName(change.record, source.Cell(Column::Code, change.record),
                      source.Cell(Column::Name, change.record));
}

QString FieldsText(const RecordChange &change) {
    QStringList fields;
    for (const FieldChange &field : change.fields) {
        fields << Header(field.column) + QLatin1Char(' ') + Value(field.column, field.before) +
                      kArrow + Value(field.column, field.after);
    }
    return fields.join(QStringLiteral(", "));
}

}  // namespace

QString PluralForm(long long count, const QString &one, const QString &few, const QString &many) {
    const long long tens = count % 100;
    // The last digit picks the form, and the last two digits except the teens: 21 gives `one`, 11
    // gives `many`, 22 gives `few`, 112 gives `many`.
    const long long units = count % 10;
    if (units == 1 && tens != 11) {
        return one;
    }
    if (units >= 2 && units <= 4 && (tens < 12 || tens > 14)) {
        return few;
    }
    return many;
}

QString ArticlesChangeLine(const std::vector<RecordChange> &changes) {
    long long changed = 0;
    long long unread = 0;
    long long emptied = 0;
    // Each record counts as either changed or unread, and one that becomes empty is counted again
    // in emptied. Two known records, one of them becoming empty, and one unread give "Изменятся 2
    // артикула; 1 запись не прочитана из ЭККА; 1 запись станет пустой".
    for (const RecordChange &change : changes) {
        (change.known ? changed : unread) += 1;
        emptied += change.becomesEmpty ? 1 : 0;
    }
    QStringList parts;
    if (changed > 0) {
        parts << PluralForm(changed, QStringLiteral("Изменится %1 артикул"),
                            QStringLiteral("Изменятся %1 артикула"),
                            QStringLiteral("Изменятся %1 артикулов"))
                     .arg(changed);
    } else if (unread == 0) {
        // Said only when there are no unread records either, since nothing is known of how those
        // will change.
        parts << QStringLiteral("Ни один артикул не изменится");
    }
    if (unread > 0) {
        parts << PluralForm(unread, QStringLiteral("%1 запись не прочитана из ЭККА"),
                            QStringLiteral("%1 записи не прочитаны из ЭККА"),
                            QStringLiteral("%1 записей не прочитаны из ЭККА"))
                     .arg(unread);
    }
    if (emptied > 0) {
        parts << PluralForm(emptied, QStringLiteral("%1 запись станет пустой"),
                            QStringLiteral("%1 записи станут пустыми"),
                            QStringLiteral("%1 записей станут пустыми"))
                     .arg(emptied);
    }
    return parts.join(QStringLiteral("; "));
}

QStringList ChangeLines(const std::vector<RecordChange> &changes, const ArticleTable &table,
                        const KnownTable &known) {
    QStringList lines;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const RecordChange &change = changes[i];
        if (!change.known && change.becomesEmpty) {
            // Blank rows over records not read: one line for each run of them.
            std::size_t last = i;
            // A run grows only while neighbours in the list have consecutive numbers, so the list
            // must be in ascending order to be grouped fully. Records 7, 8, 9 and 11 give "7–9"
            // and a separate line for 11.
            while (last + 1 < changes.size() && !changes[last + 1].known &&
                   changes[last + 1].becomesEmpty &&
                   changes[last + 1].record == changes[last].record + 1) {
                ++last;
            }
            if (last == i) {
                lines << QStringLiteral("%1: не прочитана, станет пустой").arg(change.record);
            } else {
                lines << QStringLiteral("%1–%2: не прочитаны, станут пустыми")
                             .arg(change.record)
                             .arg(changes[last].record);
            }
            // Skips the records the run has covered; the loop's own increment then moves to the
            // one after it.
            i = last;
            continue;
        }
        const QString name = RecordName(change, table, known);
        if (!change.known) {
            lines << name + QStringLiteral(": не прочитана");
        } else if (change.becomesEmpty) {
            lines << name + QStringLiteral(": станет пустой");
        } else {
            lines << name + QStringLiteral(": ") + FieldsText(change);
        }
    }
    return lines;
}

QString HeldCountLine(std::size_t cells) {
    // After "В" the noun has one plural form, so `few` and `many` are the same text.
    return PluralForm(static_cast<long long>(cells),
                      QStringLiteral("В %1 ячейке ЭККА запишет иначе"),
                      QStringLiteral("В %1 ячейках ЭККА запишет иначе"),
                      QStringLiteral("В %1 ячейках ЭККА запишет иначе"))
        .arg(cells);
}

QString HeldLine(const HeldCell &cell) {
    // The cell texts are appended after the arg calls, so a percent sign typed in a cell stays as
    // it is.
    return QStringLiteral("%1, %2: ").arg(cell.record).arg(Header(cell.column)) +
           Quoted(Text(cell.typed)) + kArrow + Quoted(Text(cell.held));
}

}  // namespace vedla
