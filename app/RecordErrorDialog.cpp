#include "app/RecordErrorDialog.h"

#include "app/Application.h"
#include "app/ArticleGrid.h"
#include "app/Forms.h"
#include "app/MainWindow.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

using vedla::DesignFont;

RecordErrorDialog::RecordErrorDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Ошибка чтения/записи"));
    setFont(DesignFont(11));
    // 398 x 107 outer at 192, 107 on the screen: the client is 390 x 80.
    move(192, 107);
    resize(390, 80);

    portLabel =
        new QLabel(QStringLiteral("Ошибка записи/чтения таблицы ЭККА - запись пропущена"), this);
    QFont labelFont = DesignFont(15);
    labelFont.setItalic(true);
    portLabel->setFont(labelFont);
    // The stand-in for MS Sans Serif may run wider than the design's 386 pixels: the
    // label and the dialog widen so that the message is never cut off.
    const int labelWidth = std::max(386, portLabel->sizeHint().width());
    portLabel->setGeometry(1, 16, labelWidth, 16);
    resize(std::max(390, labelWidth + 4), 80);

    closeButton = new QPushButton(QStringLiteral("Пропустить"), this);
    closeButton->setGeometry(80, 48, 75, 25);
    saveButton = new QPushButton(QStringLiteral("Завершить операцию"), this);
    saveButton->setGeometry(248, 48, 139, 25);
    setTabOrder(closeButton, saveButton);
    closeButton->setFocus();
    closeButton->setAutoDefault(false);
    saveButton->setAutoDefault(false);

    connect(closeButton, &QPushButton::clicked, this, &RecordErrorDialog::onCloseClicked);
    connect(saveButton, &QPushButton::clicked, this, &RecordErrorDialog::onSaveClicked);
}

void RecordErrorDialog::onCloseClicked() {
    close();
}

void RecordErrorDialog::onSaveClicked() {
    Form1->StopRequested = true;
    Form1->articleGrid->SetEditing(true);
    close();
}
