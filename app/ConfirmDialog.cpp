/*
 * Builds the question put to the operator before a write or a clear, and journals the answer.
 * PrepareWrite or PrepareClear has to run before Ask, since the constructor only creates the
 * widgets; each of them resets the choices, so one dialog can serve again. OnlyChanged() decides
 * whether changed_ or whole_ counts, and ShowScope, the click on a held cell, Backup and
 * AnswerLine all go by it, which keeps the text, the lists and the answer on the same scope. After
 * Ask the choices are still there to be read from the getters.
 */
#include "app/ConfirmDialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/WriteChangeText.h"
#include "operations/Journal.h"
#include "table/ArticleTable.h"

namespace vedla {

namespace {

const QString kOverwriteText =
    QStringLiteral("Таблица артикулов в ЭККА будет перезаписана. Продолжить ?");

// A list that scrolls, both ways: long lines are shown whole, never cut.
QListWidget *MakeList(QWidget *parent) {
    auto *list = new QListWidget(parent);
    // Fill relies on equal rows: it measures row 0 and multiplies.
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // The keyboard stays with the buttons and boxes; a held cell can still be clicked.
    list->setFocusPolicy(Qt::NoFocus);
    list->setTextElideMode(Qt::ElideNone);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return list;
}

// Fills `list` with `lines`, each also its tooltip, and makes it as tall as its lines,
// up to `mostLines` of them; hidden when there are none.
void Fill(QListWidget *list, const QStringList &lines, int mostLines) {
    list->clear();
    for (const QString &line : lines) {
        auto *item = new QListWidgetItem(line, list);
        item->setToolTip(line);
    }
    list->setVisible(!lines.isEmpty());
    // With no rows sizeHintForRow(0) gives -1, which would make a wrong height.
    if (lines.isEmpty()) {
        return;
    }
    // With mostLines 8, three lines give a list three rows tall, and twelve give eight rows with
    // the rest reached by scrolling.
    const int shown = std::min(static_cast<int>(lines.size()), mostLines);
    // Room for the horizontal bar is added whether or not it shows, so that it does not cover the
    // last row.
    const int scrollBar = list->horizontalScrollBar()->sizeHint().height();
    list->setFixedHeight(list->sizeHintForRow(0) * shown + 2 * list->frameWidth() + scrollBar);
}

}  // namespace

// Every widget is a child of the dialog, which deletes it. Both radio buttons share that parent,
// so Qt keeps them exclusive. The order of the addWidget calls is the order on the screen.
ConfirmDialog::ConfirmDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(ProgramCaption());
    setFont(vedla::DesignFont(11));
    messageLabel = new QLabel(this);
    changedButton = new QRadioButton(this);
    wholeButton = new QRadioButton(this);
    backupBox = new QCheckBox(QStringLiteral("Сначала прочитать всю таблицу ЭККА в историю"), this);
    verifyBox = new QCheckBox(QStringLiteral("Проверить записанное чтением из ЭККА"), this);
    yesButton = new QPushButton(QStringLiteral("Да"), this);
    noButton = new QPushButton(QStringLiteral("Нет"), this);
    changeList = MakeList(this);
    heldLabel = new QLabel(this);
    heldList = MakeList(this);
    heldList->setCursor(Qt::PointingHandCursor);
    heldHint = new QLabel(QStringLiteral("Щелчок по ячейке: не записывать и перейти к ней"), this);
    setMinimumWidth(600);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(yesButton);
    buttons->addWidget(noButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(messageLabel);
    layout->addWidget(changeList);
    layout->addWidget(heldLabel);
    layout->addWidget(heldList);
    layout->addWidget(heldHint);
    layout->addWidget(changedButton);
    layout->addWidget(wholeButton);
    layout->addWidget(backupBox);
    layout->addWidget(verifyBox);
    layout->addLayout(buttons);

    // Only "Нет" answers Enter; Escape closes as "Нет" does.
    yesButton->setAutoDefault(false);
    noButton->setAutoDefault(true);
    noButton->setDefault(true);
    connect(yesButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(noButton, &QPushButton::clicked, this, &QDialog::reject);
    // One connection is enough: choosing wholeButton unchecks changedButton, which toggles it too.
    // setChecked in the Prepare methods also fires this.
    connect(changedButton, &QRadioButton::toggled, this, [this] { ShowScope(); });
    // The row number is the index into heldCells, so the scope must be the one whose held lines
    // ShowScope put in the list. The cell is stored before reject() closes the dialog, and a line
    // without a matching cell just closes it.
    connect(heldList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int index = heldList->row(item);
        const WriteScope &scope = OnlyChanged() ? changed_ : whole_;
        if (index >= 0 && static_cast<std::size_t>(index) < scope.heldCells.size()) {
            cellToShow_ = scope.heldCells[static_cast<std::size_t>(index)];
        }
        reject();
    });
}

// The scopes, station_ and changedOffered_ are set before setChecked, because checking a button
// can run ShowScope at once through the toggled signal.
void ConfirmDialog::PrepareWrite(const QString &station, bool changedKnown,
                                 const WriteScope &changed, const WriteScope &whole,
                                 const QString &knownTable) {
    write_ = true;
    // Forgets a cell clicked the last time, which CellToShow would otherwise still return.
    cellToShow_.reset();
    station_ = station;
    knownTable_ = knownTable;
    changed_ = changed;
    whole_ = whole;
    changedButton->setText(
        QStringLiteral("Только изменённые записи (%1)").arg(changedKnown ? changed.records : 0));
    wholeButton->setText(QStringLiteral("Всю таблицу (%1)").arg(whole.records));
    changedOffered_ = changedKnown;
    // With the register's contents unknown there is nothing to choose, so both buttons are hidden
    // and wholeButton is checked.
    changedButton->setVisible(changedKnown);
    wholeButton->setVisible(changedKnown);
    (changedKnown ? changedButton : wholeButton)->setChecked(true);
    backupBox->setChecked(false);
    verifyBox->setVisible(true);
    verifyBox->setChecked(true);
    // Called explicitly because toggled does not fire when changedButton already had the wanted
    // state, and the new scopes would then not be shown.
    ShowScope();
    noButton->setFocus();
}

void ConfirmDialog::PrepareClear(const QString &station) {
    // Set first: checking wholeButton below may fire toggled, and ShowScope then returns without
    // replacing the text of the clear.
    write_ = false;
    cellToShow_.reset();
    changedOffered_ = false;
    for (QWidget *w : std::initializer_list<QWidget *>{changeList, heldLabel, heldList, heldHint}) {
        w->setVisible(false);
    }
    station_ = station;
    changedButton->setVisible(false);
    wholeButton->setVisible(false);
    wholeButton->setChecked(true);
    backupBox->setVisible(true);
    backupBox->setChecked(true);
    verifyBox->setVisible(false);
    verifyBox->setChecked(false);
    messageLabel->setText(
        kOverwriteText +
        QStringLiteral("\nБудут очищены все записи: %1\n%2").arg(vedla::kRecordCount).arg(station));
    noButton->setFocus();
}

// Rebuilds the message, the lists and the backup box for the scope now chosen. Optional lines are
// added only when they have text, and knownTable_ only for the changed rows.
void ConfirmDialog::ShowScope() {
    if (!write_) {
        return;
    }
    const WriteScope &scope = OnlyChanged() ? changed_ : whole_;
    QString text = kOverwriteText;
    if (!scope.changeLine.isEmpty()) {
        text += QLatin1Char('\n') + scope.changeLine;
    }
    text += OnlyChanged() ? QStringLiteral("\nБудет записано записей: %1").arg(scope.records)
                          : QStringLiteral("\nБудет записана вся таблица: %1").arg(scope.records);
    text += QLatin1Char('\n') + station_;
    if (OnlyChanged() && !knownTable_.isEmpty()) {
        text += QLatin1Char('\n') + knownTable_;
    }
    if (!scope.warning.isEmpty()) {
        text += QLatin1Char('\n') + scope.warning;
    }
    messageLabel->setText(text);
    Fill(changeList, scope.changes, 8);
    Fill(heldList, scope.held, 5);
    heldLabel->setText(HeldCountLine(static_cast<std::size_t>(scope.held.size())));
    heldLabel->setVisible(!scope.held.isEmpty());
    heldHint->setVisible(!scope.held.isEmpty());
    // A write of the changed rows always reads the records it replaces first.
    backupBox->setVisible(!OnlyChanged());
    // The lists and labels may have appeared, vanished or changed height, so the dialog is fitted
    // again.
    adjustSize();
}

bool ConfirmDialog::Ask() {
    // Starts from a refusal, so an implementation of ShowModal that returns without accepting the
    // dialog counts as "Нет", even after an earlier "Да".
    setResult(QDialog::Rejected);
    vedla::CurrentDialogs().ShowModal(this);
    const bool yes = result() == QDialog::Accepted;
    vedla::Journal(AnswerLine(yes));
    return yes;
}

// A write of the whole table with both boxes ticked gives "write confirmed: whole table (3000),
// backup read first, read back" when its scope has 3000 records.
std::string ConfirmDialog::AnswerLine(bool yes) const {
    std::string line = write_ ? "write " : "clear ";
    if (!yes) {
        return line + "declined";
    }
    line += "confirmed: ";
    std::vector<std::string> choices;
    if (write_) {
        const WriteScope &scope = OnlyChanged() ? changed_ : whole_;
        choices.push_back((OnlyChanged() ? "changed rows (" : "whole table (") +
                          std::to_string(scope.records) + ")");
    }
    if (Backup()) {
        // A clear without the backup says so outright; a write without it leaves the phrase out.
        choices.push_back("backup read first");
    } else if (!write_) {
        choices.push_back("no backup read");
    }
    if (Verify()) {
        choices.push_back("read back");
    }
    for (std::size_t i = 0; i < choices.size(); ++i) {
        line += (i == 0 ? "" : ", ") + choices[i];
    }
    return line;
}

// The check mark alone is not enough: the button also has to have been offered for this write.
bool ConfirmDialog::OnlyChanged() const {
    return write_ && changedOffered_ && changedButton->isChecked();
}

// A tick made for the whole table stays in the box when the operator switches to the changed rows
// and the box is hidden; it must not count then.
bool ConfirmDialog::Backup() const {
    return backupBox->isChecked() && (!write_ || !OnlyChanged());
}

bool ConfirmDialog::Verify() const {
    return write_ && verifyBox->isChecked();
}

}  // namespace vedla
