#include "app/RecordErrorDialog.h"

#include "app/Application.h"
#include "app/Dialogs.h"
#include "operations/Journal.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <string>

namespace vedla {

RecordErrorDialog::RecordErrorDialog(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Ошибка чтения/записи"));
    setFont(DesignFont(11));
    // 398 x 107 outer at 192, 107 on the screen: the client is 390 x 80.
    move(192, 107);
    resize(390, 80);

    messageLabel =
        new QLabel(QStringLiteral("Ошибка записи/чтения таблицы ЭККА - запись пропущена"), this);
    QFont labelFont = DesignFont(15);
    labelFont.setItalic(true);
    messageLabel->setFont(labelFont);
    // The stand-in for MS Sans Serif may run wider than the design's 386 pixels: the
    // label and the dialog widen so that the message is never cut off.
    const int labelWidth = std::max(386, messageLabel->sizeHint().width());
    messageLabel->setGeometry(1, 16, labelWidth, 16);
    resize(std::max(390, labelWidth + 4), 80);

    skipButton = new QPushButton(QStringLiteral("Пропустить"), this);
    skipButton->setGeometry(80, 48, 75, 25);
    endButton = new QPushButton(QStringLiteral("Завершить операцию"), this);
    endButton->setGeometry(248, 48, 139, 25);
    setTabOrder(skipButton, endButton);
    skipButton->setFocus();
    skipButton->setAutoDefault(false);
    endButton->setAutoDefault(false);

    connect(skipButton, &QPushButton::clicked, this, &RecordErrorDialog::onSkipClicked);
    connect(endButton, &QPushButton::clicked, this, &RecordErrorDialog::onEndClicked);
}

void RecordErrorDialog::onSkipClicked() {
    close();
}

void RecordErrorDialog::onEndClicked() {
    endChosen_ = true;
    close();
}

bool RecordErrorDialog::AskToContinue() {
    endChosen_ = false;
    vedla::CurrentDialogs().ShowModal(this);
    vedla::Journal(std::string("answer: ") + (endChosen_ ? "Завершить операцию" : "Пропустить"));
    return !endChosen_;
}

}  // namespace vedla
