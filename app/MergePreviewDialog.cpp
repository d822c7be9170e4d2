/*
 * Shows what a table update by code would change and lets the user apply or cancel it. The request
 * carries two ready previews, one matching by code alone and one also adding new codes, and the
 * checkbox picks which is on show. Each switch refills the same labels and lists, and decides
 * whether applying is possible. The caller runs the dialog modally and gets back the answer, with
 * the checkbox state written into its request.
 */
#include "app/MergePreviewDialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vedla {

namespace {

// A titled list of lines; the title counts them.
QGroupBox *ListBox(QWidget *parent, QListWidget *&list) {
    // The list is handed back through the reference, while the box owns it as its Qt parent.
    auto *box = new QGroupBox(parent);
    auto *layout = new QVBoxLayout(box);
    list = new QListWidget(box);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // A line longer than the list is wide is wrapped, not cut.
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideNone);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setResizeMode(QListView::Adjust);
    layout->addWidget(list);
    return box;
}

void Fill(QGroupBox *box, QListWidget *list, const QString &title, const QStringList &lines) {
    // Three lines under "Изменятся" give "Изменятся (3)".
    box->setTitle(QStringLiteral("%1 (%2)").arg(title).arg(lines.size()));
    list->clear();
    list->addItems(lines);
    // An empty group disappears, title included, leaving its room to the others.
    box->setVisible(!lines.isEmpty());
}

}  // namespace

MergePreviewDialog::MergePreviewDialog(const MergePreviewRequest &request, QWidget *parent)
    : QDialog(parent), request_(request) {
    setWindowTitle(QStringLiteral("Обновление таблицы по коду"));
    auto *layout = new QVBoxLayout(this);
    fileLabel = new QLabel(QStringLiteral("Список цен: %1").arg(request.fileName), this);
    fileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    summaryLabel = new QLabel(this);
    summaryLabel->setWordWrap(true);
    refusalLabel = new QLabel(this);
    refusalLabel->setWordWrap(true);
    refusalLabel->setStyleSheet(QStringLiteral("color: #b00000;"));
    changesBox = ListBox(this, changesList);
    missingBox = ListBox(this, missingList);
    refusedBox = ListBox(this, refusedList);
    addNewBox = new QCheckBox(QStringLiteral("Добавить новые коды в пустые записи"), this);
    // Decided once, from the preview without additions, so the box stays usable for unticking
    // whatever the other preview holds.
    addNewBox->setEnabled(!request.byCode.missing.isEmpty());

    applyButton = new QPushButton(QStringLiteral("Применить"), this);
    cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    // Without this, focus on the button would make it the default, and Enter would apply the
    // update instead of cancelling.
    applyButton->setAutoDefault(false);
    cancelButton->setDefault(true);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(applyButton);
    buttons->addWidget(cancelButton);

    layout->addWidget(fileLabel);
    layout->addWidget(summaryLabel);
    layout->addWidget(refusalLabel);
    layout->addWidget(changesBox, 3);
    layout->addWidget(missingBox, 1);
    layout->addWidget(refusedBox, 1);
    layout->addWidget(addNewBox);
    layout->addLayout(buttons);

    connect(applyButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(addNewBox, &QCheckBox::toggled, this,
            [this](bool on) { ShowPreview(on ? request_.addingNew : request_.byCode); });
    // An unticked box emits no toggled signal at the start, so the first preview is shown by hand,
    // after every widget it touches exists.
    ShowPreview(request_.byCode);
    resize(720, 520);
}

bool MergePreviewDialog::AddNew() const {
    return addNewBox->isChecked();
}

// Sets every part that depends on the preview, so nothing from the previously shown one remains.
void MergePreviewDialog::ShowPreview(const MergePreview &preview) {
    summaryLabel->setText(preview.summary);
    refusalLabel->setText(preview.refusal);
    refusalLabel->setVisible(!preview.refusal.isEmpty());
    Fill(changesBox, changesList, QStringLiteral("Изменятся"), preview.changes);
    Fill(missingBox, missingList, QStringLiteral("Нет в таблице"), preview.missing);
    Fill(refusedBox, refusedList, QStringLiteral("Не приняты"), preview.refused);
    // Nothing to apply, or an update that cannot be made, leaves only "Отмена".
    applyButton->setEnabled(preview.refusal.isEmpty() && !preview.changes.isEmpty());
}

bool QtDialogs::ConfirmMerge(QWidget *parent, MergePreviewRequest &request) {
    MergePreviewDialog dialog(request, parent);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    // Written only on acceptance; after a cancel the caller's request keeps its earlier value.
    request.addNew = dialog.AddNew();
    return true;
}

}  // namespace vedla
