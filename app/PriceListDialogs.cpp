/*
 * Asks the operator two modal questions, which sheet of a workbook to open and what each column of
 * a list holds. Both dialogs live on the stack, start from the choice already in the request and
 * write the answer back into it only after acceptance, so a false return leaves the request as it
 * was. The column dialog runs ColumnChoiceProblem after each change and keeps OK disabled while it
 * returns a text.
 */
#include "app/PriceListDialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

namespace vedla {

namespace {

// The index of the code column among ColumnChoiceRequest::columns.
constexpr int kCodeChoice = 1;

void ButtonTexts(QDialogButtonBox *buttons) {
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
}

}  // namespace

// Counts how often each entry of columns is chosen, then looks at the code column first and at
// repeats second. Entry 0 is not counted, so many file columns may share it: {1, 0, 0, 3} passes,
// while {1, 3, 3} is refused with the name of entry 3.
QString ColumnChoiceProblem(const ColumnChoiceRequest &request) {
    std::vector<int> uses(static_cast<std::size_t>(request.columns.size()), 0);
    for (int choice : request.chosen) {
        // An index outside the list, such as the -1 of a combo box without a selection, counts as
        // no choice and never reaches the array.
        if (choice > 0 && choice < request.columns.size()) {
            ++uses[static_cast<std::size_t>(choice)];
        }
    }
    // The size is tested first: with fewer than two entries there is no code column to look up.
    if (uses.size() <= kCodeChoice || uses[kCodeChoice] == 0) {
        return QStringLiteral("Выберите столбец с кодом товара");
    }
    for (std::size_t i = 1; i < uses.size(); ++i) {
        if (uses[i] > 1) {
            return QStringLiteral("Столбец «%1» выбран дважды")
                .arg(request.columns.at(static_cast<qsizetype>(i)));
        }
    }
    return {};
}

bool QtDialogs::ChooseSheet(QWidget *parent, SheetChoiceRequest &request) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Выбор листа"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QLabel(
        QStringLiteral("В книге %1 несколько листов. Какой открыть?").arg(request.fileName),
        &dialog);
    text->setWordWrap(true);
    auto *list = new QListWidget(&dialog);
    list->addItems(request.sheets);
    // Keeps the suggested row inside the list: 7 with three sheets becomes 2, and -1 becomes 0.
    // With no sheets no row gets selected, and the currentRow() test after exec() returns false.
    list->setCurrentRow(std::max(0, std::min(request.chosen, int(request.sheets.size()) - 1)));
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    ButtonTexts(buttons);
    layout->addWidget(text);
    layout->addWidget(list);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    if (dialog.exec() != QDialog::Accepted || list->currentRow() < 0) {
        return false;
    }
    request.chosen = list->currentRow();
    return true;
}

bool QtDialogs::ChooseColumns(QWidget *parent, ColumnChoiceRequest &request) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Столбцы списка"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *text =
        new QLabel(QStringLiteral("Заголовки файла %1 не совпадают с названиями столбцов таблицы. "
                                  "Укажите, что стоит в каждом столбце файла; "
                                  "выбор запомнится для файлов с такими заголовками.")
                       .arg(request.fileName),
                   &dialog);
    text->setWordWrap(true);
    layout->addWidget(text);
    auto *form = new QFormLayout;
    std::vector<QComboBox *> boxes;
    for (qsizetype i = 0; i < request.headings.size(); ++i) {
        auto *box = new QComboBox(&dialog);
        box->addItems(request.columns);
        const std::size_t at = static_cast<std::size_t>(i);
        // Headings beyond the end of the suggested choices start at entry 0.
        box->setCurrentIndex(at < request.chosen.size() ? request.chosen[at] : 0);
        const QString heading = request.headings.at(i).isEmpty()
                                    ? QStringLiteral("(столбец %1 без заголовка)").arg(i + 1)
                                    : request.headings.at(i);
        form->addRow(heading, box);
        boxes.push_back(box);
    }
    layout->addLayout(form);
    auto *problem = new QLabel(&dialog);
    problem->setStyleSheet(QStringLiteral("color: #b00000;"));
    layout->addWidget(problem);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    ButtonTexts(buttons);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);

    // The dialog works on a copy, so that cancelling leaves the caller's choice alone. The copy
    // gets one entry per heading, even where the request came with fewer.
    ColumnChoiceRequest answer = request;
    answer.chosen.assign(boxes.size(), 0);
    auto check = [&] {
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            answer.chosen[i] = boxes[i]->currentIndex();
        }
        const QString why = ColumnChoiceProblem(answer);
        problem->setText(why);
        buttons->button(QDialogButtonBox::Ok)->setEnabled(why.isEmpty());
    };
    for (QComboBox *box : boxes) {
        QObject::connect(box, &QComboBox::currentIndexChanged, &dialog, check);
    }
    // The boxes were filled before their signals were connected, so this first call sets the
    // message and the OK button, and takes over the suggested choices in case nothing is changed.
    check();
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    request.chosen = answer.chosen;
    return true;
}

}  // namespace vedla
