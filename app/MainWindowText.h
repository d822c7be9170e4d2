// What the main window's handlers say alike: record number lists and the state of
// the connection.
#pragma once

#include <QColor>
#include <QLabel>
#include <QPalette>
#include <QString>
#include <cstdint>
#include <vector>

#include "table/RecordList.h"

namespace vedla {

// The caption of the port box; "Ошибка подключения" stands in its place after a
// failed open.
inline constexpr char kPortCaption[] = "Последовательный \nпорт:";

// "3, 5, 17–19, 121–3000", at most 20 items, then "…".
inline QString NumberList(const std::vector<int32_t> &numbers) {
    return QString::fromStdString(RangeList(numbers, 20));
}

// Shows the state of the connection in `label`, in `color`.
inline void SetStateLabel(QLabel *label, const QString &text, const QColor &color) {
    label->setText(text);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->adjustSize();  // labels size themselves to their text
}

// The state after the register stopped answering or was not found.
inline void ShowNotConnected(QLabel *label) {
    SetStateLabel(label, QStringLiteral("Не подключена"), QColor(255, 0, 0));
}

}  // namespace vedla
